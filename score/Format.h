#pragma once
// A pattern selection as GUIDO Music Notation text: the base of the three score formats with
// its settings, the mapping of rows and pitches to GMN durations and note names, the meter,
// clef, margin, pickup and end-bar texts, the splitting of one event at beats and bars, and the
// conversion of a selection's notes into chords, voices and volta brackets.
// Main thread, or any one thread per format: a format and its stream belong to one conversion.
#include "platform/guido/Guido.h"

#include <cstdint>
#include <memory>
#include <ostream>
#include <sstream>
#include <string>

namespace Qx {

class PelornPattern;
struct PelornSelection;
struct Size;

namespace Score {

// A filter of channels and instruments: index = channel, or instrument - 1.
template <int Channels, int Instruments> struct PartType
{
    std::uint8_t instruments[Instruments];
    double transpose[Instruments]; // kept with the filter; no conversion reads it
    std::uint8_t channels[Channels];
};

using Part = PartType<64, 262>;

// The text a format writes. last() tells whether the next sequence needs a separator.
class Stream : public std::stringstream
{
public:
    // The last character written so far; 0 while nothing is written.
    char last();

private:
    char lastWritten = 0;
};

// Sets the page shade and the ink that contrasts with it (white ink on any page darker than
// white). Main thread only.
void setBackground(unsigned char shade);

// The clef names by index 1..5; index 0 (no notes) reads as "treble".
const char* clefName(int clef);

class Format
{
public:
    static constexpr int kChannels = 64;
    static constexpr int kInstruments = 262;
    static constexpr int kRows = 256;

    // Page margins in millimetres; all four 0 = the format's defaults. Called with a stream,
    // writes the margin attributes of a page format tag.
    struct Margins
    {
        std::int32_t left = 0;
        std::int32_t top = 0;
        std::int32_t right = 0;
        std::int32_t bottom = 0;

        void operator()(std::ostream& out, int defaultLeft, int defaultRight, int shift) const;
    };

    Format();
    virtual ~Format();
    Format(const Format&) = delete;
    Format& operator=(const Format&) = delete;

    // Appends the whole text of the selection; size is the view's in pixels, written as mm.
    virtual void convert(const PelornSelection& selection, const Size& size, Stream& out) = 0;
    // Appends the sequence that carries the page format of a staff.
    virtual void pageFormat(Stream& out, const Size& size, int staff, int lead) = 0;

    // False (nothing changed) when both equal what is set.
    bool setCursor(int row, bool playing);

    // The meter tag of a pattern's rows per bar and per beat; sets the ticks per row.
    std::string meter(int major, int minor);
    // Rows as a reduced fraction of a whole note.
    std::string midiTime2gmnTime(int rows) const;
    std::string duration(int rows) const { return midiTime2gmnTime(rows); }
    // The GMN note name of a pitch 0..127 ("c1" is pitch 48); "_" for no pitch.
    static std::string midiPitch2gmnPitch(int pitch);
    // The clef index of a mean pitch: 1 treble, 2 bass, 3 treble+8, 4 bass-8, 5 treble+15.
    static int clef(double mean);
    // The clef of the notes the part takes in the selection; 0 when it takes none.
    int clef(const Part& part, const PelornSelection& selection) const;
    // "\endBar " when the selection ends on its pattern's last row.
    static const char* end(const PelornSelection& selection);
    // Invisible events that fill the bar before a pickup of that many rows.
    void anacrusis(std::ostream& out, int rows) const;
    // One event of rows rows from row, cut at beats and bars; the pieces tied when asked.
    std::string event(const std::string& name, int rows, int row, bool tie) const;
    std::string gap(int rows, int row) const { return event("empty", rows, row, false); }
    std::string rest(int rows, int row) const { return event("_", rows, row, false); }
    std::string note(int pitch, int rows, int row, bool tie) const
    {
        return event(midiPitch2gmnPitch(pitch), rows, row, tie);
    }

    // The notes of the part's channels stacked into chords, row by row.
    void convertPartMinimal(const Part& part, const PelornSelection& selection, Stream& out, int unused);
    // One channel as one voice with ties; instrument 0 takes every note, another makes the
    // notes of other instruments rests.
    void convertTrack(int channel, const PelornSelection& selection, Stream& out, int instrument);
    // The annotations that start in the channel (-1: any) as volta brackets; true when any.
    bool convertLabels(const PelornSelection& selection, Stream& out, int staff, int channel);
    // One voice per channel with sustained notes tied across rows.
    void convertPart(const Part& part, const PelornSelection& selection, Stream& out, int unused);
    // Row numbers as fingerings under the notes; closes the open sequence and opens another.
    void rowNumbers(const PelornSelection& selection, Stream& out, int staff);

    std::unique_ptr<PelornPattern> scratch;
    std::uint8_t instruments[kInstruments];
    double transpose[kInstruments];
    Part* part = nullptr;
    std::int32_t minTicks = 1;
    std::int32_t ticksPerQuarter = 24;
    std::int32_t cursor = -1;
    std::int32_t ticksPerRow = 6;
    Margins margins;
    bool playing = false;
    GuidoLayoutSettings layout;

protected:
    // The selection's pattern, or an empty one for a selection without a pattern.
    static const PelornPattern& patternOf(const PelornSelection& selection);
    // The selection inside its pattern: channels 0..63, rows 0..length - 1.
    static PelornSelection bounded(const PelornSelection& selection);
    // Copies the pattern's steps into the scratch pattern, with its pickup when that reaches
    // past the start row. A step of 0 or less means no bar (one bar the selection's length)
    // or no beat (one beat a row).
    void prepareScratch(const PelornSelection& selection);
    // The transposition of an instrument 1..262 in whole semitones.
    int transposition(int instrument) const;
};

} // namespace Score
} // namespace Qx
