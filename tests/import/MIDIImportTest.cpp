// The Standard MIDI File import: the reader's messages and its answers to damaged files, the
// conductor pass that lays out the patterns, and the placing of notes, tempo changes and
// controllers into the cells.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>

#include "base/MemoryFile.h"
#include "base/Palette.h"
#include "engine/Pelorn.h"
#include "import/MIDIImport.h"
#include "instruments/PelornKeyMap.h"
#include "tests/import/ImportSupport.h"
#include "tests/import/MidiFiles.h"

using namespace QxTest;

namespace {

// Library slots the tests label, so that a found instrument differs from a failed lookup (99).
constexpr int kPianoSlot = 3; // "Pn", General MIDI program 0
constexpr int kDrumSlot = 7;  // "DR", the kit of MIDI channel 10
constexpr int kSitarSlot = 5; // "Si", General MIDI program 104

// ---- events, one delta time each ----------------------------------------------------------
Bytes ev(uint32_t delta, std::initializer_list<uint8_t> message)
{
    Bytes b = vlq(delta);
    b.insert(b.end(), message);
    return b;
}
Bytes on(uint32_t delta, int channel, int note, int velocity = 100)
{
    return ev(delta, {uint8_t(0x90 | channel), uint8_t(note), uint8_t(velocity)});
}
Bytes off(uint32_t delta, int channel, int note)
{
    return ev(delta, {uint8_t(0x80 | channel), uint8_t(note), 0});
}
Bytes meta(uint32_t delta, uint8_t type, const Bytes& data)
{
    Bytes b = ev(delta, {0xFF, type});
    append(b, vlq(uint32_t(data.size())));
    append(b, data);
    return b;
}
Bytes tempoEvent(uint32_t delta, uint32_t micro)
{
    return meta(delta, 0x51, {uint8_t(micro >> 16), uint8_t(micro >> 8), uint8_t(micro)});
}
Bytes track(std::initializer_list<Bytes> events)
{
    Bytes b;
    for (const Bytes& e : events)
        append(b, e);
    append(b, meta(0, 0x2F, {}));
    return b;
}

// Division 96: 24 ticks a row, 4 a subrow at speed 6.
constexpr int kDivision = 96;
constexpr uint32_t kRow = 24;

class MidiImport : public MidiEngineTest
{
protected:
    static void SetUpTestSuite()
    {
        MidiEngineTest::SetUpTestSuite();
        auto label = [](int slot, const char* code) {
            engine->library.edit(slot, [code](Qx::PelornInstrument& i) { std::memcpy(i.label, code, 3); });
        };
        label(kPianoSlot, "Pn");
        label(kDrumSlot, "DR");
        label(kSitarSlot, "Si");
    }

    // Imports the bytes into the cleared song as the loader would.
    int import(const Bytes& b)
    {
        song->clear(120.0, 6.0, 4);
        Qx::CMemoryFile file(b.data(), uint32_t(b.size()));
        return Qx::StandardMIDI::load(*engine, file, *song);
    }
    const Qx::PelornRow& cell(int channel, int row, int pattern = 0) const
    {
        return cellAt(*song, pattern, channel, row);
    }
    static std::string effect(const Qx::PelornSubrowData& d) { return std::string(1, d.type) + d.parameter; }

    std::unique_ptr<Qx::PelornModule> song = newSong();
};

// The lists a file reads into, without layout or placing.
Qx::StandardMIDI::Lists readLists(const Bytes& b)
{
    Qx::CMemoryFile file(b.data(), uint32_t(b.size()));
    Qx::StandardMIDI::Header header;
    Qx::StandardMIDI::Lists lists;
    EXPECT_TRUE(Qx::StandardMIDI::validateHeader(file, header));
    EXPECT_EQ(Qx::StandardMIDI::readTracks(file, header, lists), Qx::StandardMIDI::Read);
    return lists;
}

// Kind, time and first data byte of every event of a list.
std::vector<std::string> kinds(const Qx::MidiTrack& list)
{
    std::vector<std::string> out;
    for (const Qx::MidiEvent& e : list.events) {
        char text[32];
        std::snprintf(text, sizeof text, "%02X@%u:%d,%d", e.kind, e.time, e.data[0], e.data[1]);
        out.push_back(text);
    }
    return out;
}

TEST_F(MidiImport, HeaderAndChunkFaultsAreReportedAndFailTheImport)
{
    const Bytes note = track({on(0, 0, 60), off(kRow, 0, 60)});
    Bytes longHeader = smfHeader(1, 1, kDivision);
    longHeader[7] = 7;
    longHeader.push_back(0);
    append(longHeader, chunk("MTrk", note));
    Bytes missingTrack = smf(1, kDivision, {note});
    missingTrack[11] = 2; // two tracks announced, one there
    Bytes strayChunk = smfHeader(1, 2, kDivision);
    append(strayChunk, chunk("MTrk", note));
    append(strayChunk, chunk("XFIH", {1, 2, 3}));
    append(strayChunk, chunk("MTrk", note));
    Bytes garbage = smf(1, kDivision, {note});
    garbage.insert(garbage.begin() + 14, {0x00, 0x01, 0x02, 0x03, 0, 0, 0, 0});

    struct Case
    {
        const char* name;
        Bytes bytes;
        int result;
        std::string message;
    } cases[] = {
        {"empty file", {}, 0, "ERROR: File is not Standard MIDI File."},
        {"three bytes", {'M', 'T', 'h'}, 0, "ERROR: File is not Standard MIDI File."},
        {"RIFF",
         {'R', 'I', 'F', 'F', 0, 0, 0, 6, 0, 1, 0, 1, 0, 96},
         0,
         "ERROR: File is not Standard MIDI File."},
        {"header length 7", longHeader, 0, "ERROR: File is not Standard MIDI File."},
        {"division 0", smf(1, 0, {note}), 0, "ERROR: File is not Standard MIDI File."},
        {"second track missing", missingTrack, 0, "ERROR: Track header not found."},
        {"garbage before the first track", garbage, 0, "ERROR: Track header not found."},
        {"65535 tracks, one there",
         [&] {
             Bytes b = smf(1, kDivision, {note});
             b[10] = b[11] = 0xFF;
             return b;
         }(),
         0, "ERROR: Track header not found."},
        {"format 1 without tracks", smfHeader(1, 0, kDivision), 2, "WARNING: File contains no track data."},
        {"format 0 without tracks", smfHeader(0, 0, kDivision), 2, ""},
        {"another chunk between the tracks", strayChunk, 2, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        LogWatch watch;
        EXPECT_EQ(import(c.bytes), c.result);
        EXPECT_EQ(watch.message(), c.message);
        if (c.result == 2 && !c.message.empty()) {
            EXPECT_EQ(song->order.length, 0);
        }
    }
    // Both tracks of the file with a chunk between them were read.
    ASSERT_EQ(import(strayChunk), 2);
    EXPECT_EQ(cell(0, 0).pitch, 60);
    EXPECT_EQ(cell(1, 0).pitch, 60);
}

TEST_F(MidiImport, ALoadThroughTheEngineRefusesAnotherFormatAndLeavesAnEmptySong)
{
    TempDir dir;
    const std::string path = dir.file("not-midi.mid");
    ASSERT_TRUE(writeFile(path, "IMPM and more"));
    auto other = newSong();
    other->patterns[3].tracks[0].cells[0].pitch = 40;
    LogWatch watch;
    EXPECT_EQ(engine->load(path.c_str(), other.get()), 0);
    EXPECT_EQ(watch.message(), "ERROR: File is not Standard MIDI File.");
    EXPECT_TRUE(other->patterns[3].isEmpty(true));
}

TEST_F(MidiImport, DamagedTracksAreReadAsFarAsTheyMakeSense)
{
    struct Case
    {
        const char* name;
        Bytes track;
        std::vector<std::string> list; // the first track's list (format 2)
    } cases[] = {
        {"tempo of length 2 ignored, the parse stays in step",
         track({meta(0, 0x51, {7, 0xA1}), on(0, 0, 60)}),
         {"90@0:60,100"}},
        {"tempo of length 5: three bytes read, two passed over",
         track({meta(0, 0x51, {7, 0xA1, 0x20, 0x90, 0x40}), on(0, 0, 61)}),
         {"51@0:7,161", "90@0:61,100"}},
        {"time signature 0/4 and 4/2^31 ignored",
         track({meta(0, 0x58, {0, 2, 24, 8}), meta(0, 0x58, {4, 31, 24, 8}), meta(0, 0x58, {3, 30, 24, 8})}),
         {"58@0:3,30"}},
        {"running status before any status skips the track", track({{0x00, 0x40, 0x40}, on(0, 0, 60)}), {}},
        {"0xF8 ends the track", track({on(0, 0, 60), ev(0, {0xF8}), on(0, 0, 62)}), {"90@0:60,100"}},
        {"sysex and escape clear the running status",
         track({on(0, 0, 60), ev(0, {0xF0, 2, 1, 0xF7}), {0x00, 0x40, 0x40}}),
         {"90@0:60,100"}},
        {"running status, note-off as velocity 0 before the note-on at its time",
         track({on(0, 1, 60), {0x18, 62, 100}, {0x00, 60, 0}}),
         {"91@0:60,100", "91@24:60,0", "91@24:62,100"}},
        {"notes from 120 dropped, data bytes kept to seven bits",
         track({on(0, 0, 120), off(0, 0, 127), ev(0, {0xB0, 0x87, 0xFF})}),
         {"B0@0:7,127"}},
        {"start marker", track({ev(5, {0xFA}), on(3, 0, 60)}), {"90@8:60,100"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Bytes file = smf(2, kDivision, {c.track, track({on(0, 2, 70)})});
        const Qx::StandardMIDI::Lists lists = readLists(file);
        ASSERT_EQ(lists.count, 2);
        const Qx::MidiTrack& first = lists.tracks[0];
        // Tempo events of the first chunk play from the second list.
        Qx::MidiTrack both = first;
        for (const Qx::MidiEvent& e : lists.tracks[1].events)
            if (e.kind == 0x51) both.events.insert(both.events.begin(), e);
        EXPECT_EQ(kinds(both), c.list);
        // The next chunk is found wherever the damaged one ended.
        EXPECT_EQ(kinds(lists.tracks[1]).back(), "92@0:70,100");
    }
    const Qx::StandardMIDI::Lists marked =
        readLists(smf(2, kDivision, {track({ev(5, {0xFA}), on(3, 0, 60)})}));
    EXPECT_TRUE(marked.hasStart);
    EXPECT_EQ(marked.start, 5u);
}

TEST_F(MidiImport, TruncatedFilesImportAsFarAsTheyGo)
{
    const Bytes whole =
        smf(1, kDivision, {track({on(0, 0, 60), off(kRow, 0, 60), on(0, 0, 62), off(kRow, 0, 62)})});
    for (size_t cut = 14; cut < whole.size(); cut++) {
        SCOPED_TRACE(cut);
        const Bytes part(whole.begin(), whole.begin() + long(cut));
        const int result = import(part);
        EXPECT_EQ(result, cut < 22 ? 0 : 2);
    }
    // A length past the end of the file, in the chunk header and in a meta event.
    Bytes runaway = smfHeader(1, 1, kDivision);
    append(runaway, {'M', 'T', 'r', 'k', 0x7F, 0xFF, 0xFF, 0xFF});
    append(runaway, on(0, 0, 60));
    append(runaway, {0x00, 0xFF, 0x03, 0x8F, 0xFF, 0xFF, 0x7F, 'a'});
    EXPECT_EQ(import(runaway), 2);
    EXPECT_EQ(cell(0, 0).pitch, 60);
}

// ---- conductor pass -------------------------------------------------------------------------

struct Layout
{
    int length, minorStep, majorStep;
};

Layout layoutOf(const Qx::PelornPattern& p)
{
    return {p.length(), p.minorStep, p.majorStep};
}

bool operator==(const Layout& a, const Layout& b)
{
    return a.length == b.length && a.minorStep == b.minorStep && a.majorStep == b.majorStep;
}

std::ostream& operator<<(std::ostream& out, const Layout& l)
{
    return out << l.length << " rows, steps " << l.majorStep << "/" << l.minorStep;
}

// Lays out a conductor list whose times are rows (scale 1).
void layOut(Qx::PelornModule& song, std::vector<Qx::MidiEvent> events)
{
    song.clear(120.0, 6.0, 4);
    Qx::MidiTrack list;
    list.events = std::move(events);
    Qx::StandardMIDI::layout(song, list, 1.0);
}

Qx::MidiEvent signature(uint32_t row, int numerator, int power)
{
    return {row, 0x58, {uint8_t(numerator), uint8_t(power), 0}};
}

TEST_F(MidiImport, TimeSignaturesSetBeatBarAndPatternLengths)
{
    struct Case
    {
        int numerator, power;
        int rowsPerBeat, rowsPerBar, barsPerPattern, length;
    } cases[] = {
        {4, 2, 4, 16, 16, 256}, {3, 4 - 2, 4, 12, 16, 192}, {2, 1, 8, 16, 8, 128},
        {3, 3, 2, 6, 32, 192},  {6, 3, 6, 12, 1, 12},       {7, 3, 2, 14, 1, 14},
        {12, 3, 6, 24, 1, 24},  {5, 5, 1, 5, 1, 5},         {9, 6, 3, 9, 1, 9},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.numerator) + "/" + std::to_string(1 << c.power));
        layOut(*song, {signature(0, c.numerator, c.power)});
        EXPECT_EQ(layoutOf(song->patterns[0]), (Layout{c.length, c.rowsPerBeat, c.rowsPerBar}));
        EXPECT_EQ(c.length / c.rowsPerBar, c.barsPerPattern);
        // Patterns after the last one closed keep the defaults.
        EXPECT_EQ(layoutOf(song->patterns[1]), (Layout{64, 4, 16}));
    }
    EXPECT_TRUE(Qx::IsCompoundTime(6, 8));
    EXPECT_TRUE(Qx::IsCompoundTime(12, 4));
    EXPECT_FALSE(Qx::IsCompoundTime(3, 8));
    EXPECT_FALSE(Qx::IsCompoundTime(8, 8));
}

TEST_F(MidiImport, PatternsFollowTheFirstNoteAndSignatureChanges)
{
    // The first note at row 20 ends the first pattern at the bar line after it.
    layOut(*song, {{20, 0x90, {60, 100, 0}}, {20, 0xFA, {}}});
    EXPECT_EQ(layoutOf(song->patterns[0]), (Layout{32, 4, 16}));
    EXPECT_EQ(layoutOf(song->patterns[1]), (Layout{256, 4, 16}));

    // A signature at the start of bar 3 closes the pattern after three bars; one in bar 2
    // closes nothing.
    layOut(*song, {signature(0, 4, 2), signature(32, 3, 2), signature(32 + 12 * 12, 4, 2)});
    EXPECT_EQ(layoutOf(song->patterns[0]), (Layout{48, 4, 16}));
    // The 4/4 in bar 11 of the 3/4 pattern closes it after eleven 3/4 bars.
    EXPECT_EQ(layoutOf(song->patterns[1]), (Layout{132, 4, 12}));
    EXPECT_EQ(layoutOf(song->patterns[2]), (Layout{256, 4, 16}));
    layOut(*song, {signature(0, 4, 2), signature(31, 3, 2)});
    EXPECT_EQ(layoutOf(song->patterns[0]), (Layout{192, 4, 12}));

    // Events far out fill the patterns up to 199 and no further.
    layOut(*song, {signature(0, 7, 3), {1000000, 0x90, {60, 100, 0}}, signature(1000001, 4, 2)});
    EXPECT_EQ(layoutOf(song->patterns[199]), (Layout{14, 2, 14}));
    EXPECT_TRUE(song->patterns[199].annotations.empty());
}

TEST_F(MidiImport, KeySignaturesAnnotateTheirPattern)
{
    struct Case
    {
        int sharps, minor;
        const char* text; // null: no annotation
    } cases[] = {
        {-3, 1, "# C Minor"}, {3, 0, "# A Major"}, {-7, 0, "# Cb Major"},
        {7, 5, "# A# Minor"}, {8, 0, nullptr},     {-8, 1, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.sharps);
        layOut(*song, {{0, 0x59, {uint8_t(int8_t(c.sharps)), uint8_t(c.minor), 0}}});
        const Qx::Annotations& a = song->patterns[0].annotations;
        if (!c.text) {
            EXPECT_TRUE(a.empty());
            continue;
        }
        ASSERT_EQ(a.size(), 1u);
        EXPECT_EQ(a[0].text, c.text);
        EXPECT_EQ(a[0].start.channel, 0);
        EXPECT_EQ(a[0].start.row, 0);
        EXPECT_EQ(a[0].end.row, 0);
        EXPECT_EQ(a[0].colour, Qx::COLOUR_LIGHTERRED);
    }
    // A key change in bar 3 goes to the pattern it opens.
    layOut(*song, {{0, 0x59, {0, 0, 0}}, {40, 0x59, {uint8_t(-1), 0, 0}}});
    EXPECT_EQ(song->patterns[1].annotations[0].text, "# F Major");
}

// ---- placing --------------------------------------------------------------------------------

TEST_F(MidiImport, NotesBecomePitchInstrumentAndVolume)
{
    // Channel 1: velocities 100, 127 and 1 with their note-offs, then program 96, for which the
    // library has no instrument: it plays the nearest program below that it has (the piano
    // here) rather than nothing. Channel 10: the drum kit.
    const Bytes file =
        smf(0, kDivision,
            {track({on(0, 0, 60, 100), on(0, 9, 36, 110), off(kRow, 0, 60), off(0, 9, 36),
                    on(kRow, 0, 62, 127), off(kRow, 0, 62), on(kRow, 0, 64, 1), ev(0, {0xC0, 96}),
                    off(kRow, 0, 64), on(kRow, 0, 65, 90), off(kRow, 0, 65)})});
    ASSERT_EQ(import(file), 2);
    struct Case
    {
        int channel, row, pitch, volume, instrument;
    } cases[] = {
        {0, 0, 60, 50, 100 + kPianoSlot}, {0, 1, 127, 65535, 0}, {0, 2, 62, 65535, 100 + kPianoSlot},
        {0, 4, 64, 1, 100 + kPianoSlot},  {0, 5, 127, 65535, 0}, {0, 6, 65, 45, 100 + kPianoSlot},
        {1, 0, 36, 55, 100 + kDrumSlot},  {1, 1, 127, 65535, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.channel) + ":" + std::to_string(c.row));
        const Qx::PelornRow& r = cell(c.channel, c.row);
        EXPECT_EQ(r.pitch, c.pitch);
        EXPECT_EQ(r.volume, c.volume);
        EXPECT_EQ(r.instrument.number, c.instrument);
    }
    EXPECT_EQ(song->channels[0].instrument, 100 + kPianoSlot);
    EXPECT_EQ(song->channels[1].instrument, 100 + kDrumSlot);
    EXPECT_EQ(song->order.length, 1);
}

TEST_F(MidiImport, VoicesTakeAdjacentChannelsAndSubrowsBecomeDelays)
{
    const uint32_t halfRow = kRow / 2;
    const Bytes file = smf(0, kDivision,
                           {track({on(0, 0, 60), on(0, 0, 64), on(0, 0, 67), off(kRow, 0, 64), on(0, 0, 65),
                                   off(4 * kRow + halfRow - kRow, 0, 60), off(0, 0, 65), off(0, 0, 67),
                                   on(0, 0, 72), off(4 * kRow, 0, 72)})});
    ASSERT_EQ(import(file), 2);
    // The chord: three channels; 65 replaces 64 in the voice that 64 left.
    EXPECT_EQ(cell(0, 0).pitch, 60);
    EXPECT_EQ(cell(1, 0).pitch, 64);
    EXPECT_EQ(cell(2, 0).pitch, 67);
    EXPECT_EQ(cell(1, 1).pitch, 65); // the note-off of 64 gave way to the new note at its time
    EXPECT_EQ(cell(3, 0).pitch, -1);
    // Row 4.5: subrow 3 of 6; the cells are empty, so the offs become delays in the rows, and
    // 72 takes the voice whose last note lies nearest: the delayed row is that voice's entry
    // at subrow 3, so the off there gives way to the note as at row 1.
    for (int c = 0; c < 3; c++) {
        EXPECT_EQ(effect(cell(c, 4)), "SD3") << c;
        EXPECT_EQ(cell(c, 4).pitch, c == 2 ? 72 : 127) << c;
        EXPECT_EQ(cell(c, 4).findSubrow(3), nullptr) << c;
    }
}

TEST_F(MidiImport, NotesMeetingInOneSubrowTakeChannelsOfTheirOwn)
{
    // One track of a format 1 file; at division 96 a subrow is 4 ticks, so ticks 0-1 share
    // subrow 0 and ticks 12-13 subrow 3.
    const int piano = 100 + kPianoSlot, drum = 100 + kDrumSlot, sitar = 100 + kSitarSlot;
    struct Note
    {
        int pitch, volume, instrument;
        const char* effect;
        int end = 127;      // row 1: the note-off
        int endSubrow = -1; // where a note-off that fell in the note's own subrow went instead
    };
    struct Case
    {
        const char* what;
        std::vector<Bytes> events;
        std::vector<Note> channels; // row 0 of channels 0, 1 ...; none after them
    } cases[] = {
        {"the same key on two MIDI channels (two instruments)",
         {on(0, 0, 36), on(0, 9, 36, 50), off(kRow, 0, 36), off(0, 9, 36)},
         {{36, 50, piano, ".00"}, {36, 25, drum, ".00"}}},
        {"a program change plays on its own MIDI channel",
         {ev(0, {0xC1, 104}), on(0, 0, 60), on(0, 1, 64), off(kRow, 0, 60), off(0, 1, 64)},
         {{60, 50, piano, ".00"}, {64, 50, sitar, ".00"}}},
        {"a note shorter than a subrow, and the next in the same subrow",
         {on(0, 0, 60), off(1, 0, 60), on(0, 0, 62), off(kRow, 0, 62)},
         {{60, 50, piano, ".00", -1, 1}, {62, 50, piano, ".00"}}},
        {"the same key struck again while it sounds, in the same subrow: one note",
         {on(0, 0, 60), on(1, 0, 60, 50), off(kRow, 0, 60)},
         {{60, 25, piano, ".00"}}},
        {"the same key ended and struck again in the same subrow: one note",
         {on(0, 0, 60), off(1, 0, 60), on(0, 0, 60, 50), off(kRow, 0, 60)},
         {{60, 25, piano, ".00"}}},
        {"two keys in subrow 3: two delayed rows",
         {on(12, 0, 60), off(1, 0, 60), on(0, 0, 62), off(kRow, 0, 62)},
         {{60, 50, piano, "SD3", -1, 4}, {62, 50, piano, "SD3"}}},
        {"a note ended in its own last subrow: the end in the next row",
         {on(20, 0, 60), off(1, 0, 60), on(2 * kRow, 0, 62), off(kRow, 0, 62)},
         {{60, 50, piano, "SD5", 127}}},
        {"the same key twice in subrow 3: one delayed row",
         {on(12, 0, 60), on(1, 0, 60, 50), off(kRow, 0, 60)},
         {{60, 25, piano, "SD3"}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Bytes events;
        for (const Bytes& e : c.events)
            append(events, e);
        append(events, meta(0, 0x2F, {}));
        ASSERT_EQ(import(smf(1, kDivision, {events})), 2);
        for (size_t ch = 0; ch < c.channels.size(); ch++) {
            const Note& n = c.channels[ch];
            const Qx::PelornRow& r = cell(int(ch), 0);
            EXPECT_EQ(r.pitch, n.pitch) << ch;
            EXPECT_EQ(r.volume, n.volume) << ch;
            EXPECT_EQ(r.instrument.number, n.instrument) << ch;
            EXPECT_EQ(effect(r), n.effect) << ch;
            EXPECT_EQ(r.findSubrow(3), nullptr) << ch;
            EXPECT_EQ(cell(int(ch), 1).pitch, n.end) << ch;
            const Qx::PelornSubrow* end = n.endSubrow > 0 ? r.findSubrow(n.endSubrow) : nullptr;
            EXPECT_EQ(end ? end->pitch : -1, n.endSubrow > 0 ? 127 : -1) << ch;
        }
        EXPECT_EQ(song->patterns[0].tracks.get(int(c.channels.size())), nullptr);
    }
}

TEST_F(MidiImport, ListsThatDoNotFitGetNoChannels)
{
    auto chord = [](int channel) {
        Bytes t;
        for (int n = 0; n < 32; n++)
            append(t, on(0, channel, 40 + n));
        for (int n = 0; n < 32; n++)
            append(t, off(n ? 0 : kRow, channel, 40 + n));
        append(t, meta(0, 0x2F, {}));
        return t;
    };
    ASSERT_EQ(import(smf(1, kDivision, {chord(0), chord(1), track({on(0, 2, 30)})})), 2);
    EXPECT_EQ(cell(31, 0).pitch, 71);
    for (int c = 32; c < 64; c++)
        EXPECT_EQ(song->patterns[0].tracks.get(c), nullptr) << c;
    EXPECT_EQ(song->channels[32].instrument, 0);
}

TEST_F(MidiImport, TempoChangesBecomeTempoEffects)
{
    // The first track's tempo map plays from the second track's block.
    const Bytes file = smf(1, kDivision,
                           {track({tempoEvent(0, 500000), tempoEvent(4 * kRow, 236220),
                                   tempoEvent(4 * kRow, 235294), tempoEvent(4 * kRow, 0)}),
                            track({on(0, 0, 60), off(kRow, 0, 60)})});
    ASSERT_EQ(import(file), 2);
    EXPECT_EQ(effect(cell(0, 0)), "@78");
    EXPECT_EQ(cell(0, 0).pitch, 60);
    EXPECT_EQ(effect(cell(0, 4)), "@FE");
    EXPECT_EQ(effect(cell(0, 8)), ".00"); // 255 BPM
    EXPECT_EQ(effect(cell(0, 12)), ".00");
    // Without a second track the tempo map is never placed.
    ASSERT_EQ(import(smf(1, kDivision, {track({tempoEvent(0, 500000), on(0, 0, 60)})})), 2);
    EXPECT_EQ(effect(cell(0, 0)), ".00");
}

TEST_F(MidiImport, ControllersAndPressureTakeTenMacroColumns)
{
    const int controllers[] = {1, 2, 7, 10, 11, 64, 65, 71, 72, 73, 74};
    Bytes events = on(0, 0, 60);
    for (int i = 0; i < 11; i++)
        append(events, ev(i ? kRow : 0, {0xB0, uint8_t(controllers[i]), uint8_t(0x40 + i)}));
    append(events, ev(kRow, {0xB0, 7, 0x7F}));
    append(events, meta(0, 0x2F, {}));
    ASSERT_EQ(import(smf(0, kDivision, {events})), 2);
    EXPECT_EQ(effect(cell(0, 0)), "040");
    EXPECT_EQ(effect(cell(0, 2)), "242"); // controller 7, seen third
    EXPECT_EQ(effect(cell(0, 9)), "949");
    EXPECT_EQ(effect(cell(0, 10)), ".00"); // the eleventh controller
    EXPECT_EQ(effect(cell(0, 11)), "27F");

    // Channel pressure on the block's first channel, key pressure on the note's voice.
    const Bytes pressure =
        smf(0, kDivision,
            {track({on(0, 0, 60), on(0, 0, 67), ev(kRow, {0xA0, 67, 0x30}), ev(kRow, {0xD0, 0x20})})});
    ASSERT_EQ(import(pressure), 2);
    EXPECT_EQ(effect(cell(1, 1)), "030");
    EXPECT_EQ(effect(cell(0, 2)), "120");
}

TEST_F(MidiImport, AnUpbeatShiftsTheSongOntoTheBarLines)
{
    Bytes events;
    uint32_t last = 0;
    for (int bar = 0; bar < 4; bar++) {
        const uint32_t at = (bar * 16 + 1) * kRow;
        append(events, on(at - last, 0, 60 + bar));
        append(events, off(kRow, 0, 60 + bar));
        last = at + kRow;
    }
    append(events, meta(0, 0x2F, {}));
    ASSERT_EQ(import(smf(0, kDivision, {events})), 2);
    // The first note lay at row 1; the first pattern ends at the bar line after it, and the 15
    // rows inserted put every note on a bar line of the second.
    EXPECT_EQ(song->patterns[0].length(), 16);
    for (int bar = 0; bar < 4; bar++)
        EXPECT_EQ(cell(0, bar * 16, 1).pitch, 60 + bar) << bar;
}

TEST_F(MidiImport, TrailingEmptyPatternsLeaveTheOrder)
{
    // The first pattern is laid out at 256 rows; those after it keep 64.
    const uint32_t pattern149 = (256 + 148 * 64) * kRow;
    ASSERT_EQ(
        import(smf(0, kDivision, {track({on(0, 0, 60), off(kRow, 0, 60), on(pattern149 - kRow, 0, 62)})})),
        2);
    EXPECT_EQ(song->order.length, 150);
    EXPECT_EQ(song->order.entries[149].layer[0], 149);
    EXPECT_EQ(song->order.entries[150].layer[0], -1);
    EXPECT_EQ(cell(0, 0, 149).pitch, 62);
}

TEST_F(MidiImport, InstrumentsPlayingThroughMidiOutAreFilledFromTheLibrary)
{
    // The library piano plays library sample 11, which holds sound.
    Qx::PelornSample sound;
    sound.setName("Piano C4");
    ASSERT_TRUE(sound.data.create(1, 16, 44100, 100));
    engine->library.store(10, std::move(sound));
    engine->library.edit(kPianoSlot, [](Qx::PelornInstrument& i) {
        i.setName("Library piano");
        for (int k = 0; k < Qx::PelornKeyMap::kKeys; k++)
            i.keyMap.setKey(k, k, 11);
    });
    song->clear(120.0, 6.0, 4);
    auto midiOut = [&](int slot, int channel, int program) {
        song->instruments.edit(slot, [&](Qx::PelornInstrument& i) {
            i.midiOut = 1;
            i.midiChannel = channel;
            i.midiProgram = program;
        });
    };
    midiOut(4, 1, 0);   // piano
    midiOut(5, 1, 96);  // a program without a library instrument
    midiOut(6, 10, 96); // the drum kit
    engine->fillMIDIInstruments(*song);
    const Qx::PelornInstrument& piano = song->instruments[4];
    EXPECT_EQ(piano.trimmedName(), "Library piano");
    EXPECT_EQ(piano.index, 4);
    const int sample = piano.keyMap.keySample(60);
    ASSERT_GE(sample, 1);
    EXPECT_EQ(song->instruments.samples()[sample - 1].data.length, 100u);
    EXPECT_EQ(song->instruments[5].midiProgram, 96);
    EXPECT_EQ(song->instruments[5].midiOut, 1);
    EXPECT_EQ(std::string(song->instruments[6].label), "DR");
}

// ---- files that csvmidi encodes ---------------------------------------------------------------

TEST_F(MidiImport, FormatZeroFillsOneListPerChannel)
{
    const Bytes file = csvmidi("0, 0, Header, 0, 1, 96\n"
                               "1, 0, Start_track\n"
                               "1, 0, Tempo, 500000\n"
                               "1, 0, Time_signature, 3, 2, 24, 8\n"
                               "1, 0, Key_signature, -3, \"minor\"\n"
                               "1, 0, Note_on_c, 0, 60, 100\n"
                               "1, 0, Note_on_c, 5, 64, 90\n"
                               "1, 0, System_exclusive, 3, 65, 16, 66\n"
                               "1, 0, Note_on_c, 15, 67, 80\n"
                               "1, 24, Note_off_c, 0, 60, 0\n"
                               "1, 24, Note_on_c, 5, 64, 0\n"
                               "1, 48, Control_c, 15, 7, 99\n"
                               "1, 48, Sequencer_specific, 3, 0, 0, 65\n"
                               "1, 72, System_exclusive_packet, 2, 1, 2\n"
                               "1, 72, Pitch_bend_c, 15, 9000\n"
                               "1, 96, End_track\n"
                               "0, 0, End_of_file\n");
    const Qx::StandardMIDI::Lists lists = readLists(file);
    ASSERT_EQ(lists.count, 17);
    EXPECT_EQ(kinds(lists.tracks[0]), (std::vector<std::string>{"58@0:3,2", "59@0:253,1"}));
    EXPECT_EQ(kinds(lists.tracks[1]), (std::vector<std::string>{"51@0:7,161", "90@0:60,100", "90@24:60,0"}));
    EXPECT_EQ(kinds(lists.tracks[6]), (std::vector<std::string>{"95@0:64,90", "95@24:64,0"}));
    EXPECT_EQ(kinds(lists.tracks[16]), (std::vector<std::string>{"9F@0:67,80", "BF@48:7,99", "EF@72:40,70"}));
    for (int i : {2, 3, 4, 5, 7, 15})
        EXPECT_TRUE(lists.tracks[size_t(i)].events.empty()) << i;

    // Placed: a 3/4 song in C minor, the lists in channel order, the tempo with MIDI channel 1.
    ASSERT_EQ(import(file), 2);
    EXPECT_EQ(layoutOf(song->patterns[0]), (Layout{192, 4, 12}));
    EXPECT_EQ(song->patterns[0].annotations[0].text, "# C Minor");
    EXPECT_EQ(effect(cell(0, 0)), "@78");
    EXPECT_EQ(cell(0, 0).pitch, 60);
    EXPECT_EQ(cell(1, 0).pitch, 64);
    EXPECT_EQ(cell(2, 0).pitch, 67);
    EXPECT_EQ(effect(cell(2, 2)), "063");
}

TEST_F(MidiImport, FormatTwoReadsEveryChunkIntoItsOwnList)
{
    const Bytes file = csvmidi("0, 0, Header, 2, 3, 96\n"
                               "1, 0, Start_track\n1, 0, Note_on_c, 3, 50, 100\n1, 24, Note_off_c, 3, 50, 0\n"
                               "1, 24, End_track\n"
                               "2, 0, Start_track\n2, 0, Tempo, 400000\n2, 0, Note_on_c, 3, 52, 100\n"
                               "2, 0, Note_on_c, 3, 55, 100\n2, 48, End_track\n"
                               "3, 0, Start_track\n3, 12, Note_on_c, 9, 38, 100\n3, 12, End_track\n"
                               "0, 0, End_of_file\n");
    const Qx::StandardMIDI::Lists lists = readLists(file);
    ASSERT_EQ(lists.count, 3);
    EXPECT_EQ(kinds(lists.tracks[0]), (std::vector<std::string>{"93@0:50,100", "93@24:50,0"}));
    EXPECT_EQ(kinds(lists.tracks[1]), (std::vector<std::string>{"51@0:6,26", "93@0:52,100", "93@0:55,100"}));
    EXPECT_EQ(kinds(lists.tracks[2]), (std::vector<std::string>{"99@12:38,100"}));
    ASSERT_EQ(import(file), 2);
    EXPECT_EQ(cell(0, 0).pitch, 50);
    EXPECT_EQ(cell(1, 0).pitch, 52);
    EXPECT_EQ(cell(2, 0).pitch, 55);
    EXPECT_EQ(effect(cell(1, 0)), "@96");
    EXPECT_EQ(effect(cell(3, 0)), "SD3");
    EXPECT_EQ(cell(3, 0).pitch, 38);
    EXPECT_EQ(cell(3, 0).instrument.number, 100 + kDrumSlot);
}

} // namespace
