#pragma once
// Musical annotations of songs: the pitch record that the analysis measures and the preview
// shows, lists of pitches reduced by majority, the per-song records of the analysis corpus and
// the label tables of their values. Main thread; a corpus and its records belong to one owner.
#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace Analysis {

// 1 / ln 2: turns a natural logarithm into octaves.
constexpr double LOG2INV = 1.4426950408889634;

// A note as pitch class, octave and detune. Octaves 0-9 are valid; 10 and above mean invalid.
// The pitch number is octave * 12 + pitch class (60 = C5, 69 = A5 at 440 Hz).
struct Pitch
{
    std::uint8_t pitchclass = 0; // 0-11, 0 = C
    std::uint8_t octave = 0;
    std::int8_t detune = 0; // cents

    bool operator==(const Pitch&) const = default;
    // "A-5+12", "C#4-07", "---   " when invalid, "" for no pitch. The text lives in one static
    // buffer that the next call overwrites: main thread only.
    const char* text() const;
};
static_assert(sizeof(Pitch) == 3);

constexpr Pitch PitchNone{0, 0, 0};
constexpr Pitch PitchInvalid{8, 10, 0};

struct Pitches : std::vector<Pitch>
{
    using std::vector<Pitch>::vector;

    // The pitch class that more entries hold than any other, provided it holds at least
    // share * size() of all entries (invalid ones included); -1 otherwise, also on a tie.
    int pitchclass(double share) const;
    // The same over the octaves 0-9.
    int octave(double share) const;
};

// One value per timbre feature.
using Timbres = std::vector<float>;

using Tonic = int; // a row id of TONICS
using Mode = int;  // a row id of MODES

// A song identifier of up to N characters, ordered as C strings (unsigned bytes).
template <int N> struct ID
{
    static constexpr int kLength = N;
    char text[(N + 1 + 7) / 8 * 8] = {};

    ID() = default;
    // Takes the first N characters of `from` (null = empty).
    ID(const char* from)
    {
        for (int i = 0; from && i < N && from[i]; ++i)
            text[i] = from[i];
    }
    ID(const std::string& from) : ID(from.c_str()) {}
    bool operator<(const ID& other) const
    {
        const auto* a = reinterpret_cast<const unsigned char*>(text);
        const auto* b = reinterpret_cast<const unsigned char*>(other.text);
        int i = 0;
        while (a[i] && a[i] == b[i])
            ++i;
        return a[i] < b[i];
    }
};

// The annotations of one song: key and mode per pattern; timbre class, pitch and chord type per
// instrument.
template <int Patterns, int Instruments> struct SongType
{
    static constexpr int kPatterns = Patterns;
    static constexpr int kInstruments = Instruments;

    struct Key
    {
        Tonic tonic = 0;
        Mode mode = 0;
    };
    struct Instrument
    {
        int timbre = 0;       // a row id of TIMBRES
        Pitch pitch{0, 5, 0}; // C5 until annotated
        int chord = 0;        // a row id of CHORDS
    };

    char title[64] = {};
    std::int32_t value = 0; // set to 0 when the title is first filled; read by nothing here
    Key patterns[Patterns];
    Instrument instruments[Instruments];
    std::string text; // read by nothing here
};

using Song = SongType<200, 100>;

// The records of the songs inspected in one importer's life, by identifier. Records are never
// removed, so a record's address stays valid for the corpus's life.
class Corpus
{
public:
    // The record under the identifier, made with the defaults when there is none; never null.
    Song* getSong(ID<64> id);
    std::size_t size() const { return songs.size(); }

private:
    std::map<ID<64>, Song> songs;
};

// One row of a label table: the id equals the row number; a one-letter abbreviation is padded
// with a space; key 0 = no menu key.
struct Label
{
    int id;
    const char* name;
    char abbreviation[3];
    char key;
};

extern const Label TONICS[18];
extern const Label MODES[19];
extern const Label TIMBRES[10];
extern const Label CHORDS[13];

// Timbre classes that carry a pitch.
constexpr int kTimbreNote = 1;
constexpr int kTimbreChord = 2;

} // namespace Analysis
