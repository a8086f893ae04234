// A pattern block written as a Standard MIDI File: the exact bytes of the smallest file, the
// events midicsv reads from a block with notes, tempo and resolution changes, the round trip
// through the import, the pitch fluidsynth plays, write failures, and the song locks held.
#include <gtest/gtest.h>

#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cmath>
#include <chrono>
#include <csignal>
#include <thread>

#include "base/MemoryFile.h"
#include "engine/MIDIFile.h"
#include "engine/Pelorn.h"
#include "import/Import.h"
#include "import/MIDIImport.h"
#include "model/PelornSelection.h"
#include "tests/import/ImportSupport.h"
#include "tests/import/MidiFiles.h"
#include "tests/support/Child.h"
#include "tests/support/Measure.h"

using namespace QxTest;

namespace {

class MidiExport : public MidiEngineTest
{
protected:
    void SetUp() override { song->clear(120.0, 6.0, 4); }

    // Channels and rows of pattern 0 of the test's song, both ends inclusive.
    Qx::PelornSelection block(int firstChannel, int lastChannel, int firstRow, int lastRow)
    {
        Qx::PelornSelection s;
        s.active = 1;
        s.song = song.get();
        s.pattern = &song->patterns[0];
        s.start.channel = int16_t(firstChannel);
        s.end.channel = int16_t(lastChannel);
        s.start.row = int16_t(firstRow);
        s.end.row = int16_t(lastRow);
        return s;
    }
    Qx::PelornRow& cell(int channel, int row) { return song->patterns[0].tracks[channel].cells[row]; }
    void note(int channel, int row, int pitch, int volume = 65535)
    {
        cell(channel, row).pitch = int16_t(pitch);
        cell(channel, row).volume = uint16_t(volume);
    }
    void effect(int channel, int row, const char* text)
    {
        Qx::PelornSubrowData& d = cell(channel, row);
        d.type = text[0];
        d.parameter[0] = text[1];
        d.parameter[1] = text[2];
    }
    // The file saveMID writes for the selection, which midicsv must read.
    Bytes exported(const Qx::PelornSelection& selection)
    {
        EXPECT_EQ(engine->saveMID(path.c_str(), selection), 1);
        EXPECT_FALSE(midicsv(path).empty()) << "midicsv refuses the file";
        return readBytes(path);
    }

    std::unique_ptr<Qx::PelornModule> song = newSong();
    TempDir dir;
    std::string path = dir.file("Quorvalen.mid");
};

TEST_F(MidiExport, AnEmptyRowIsATempoAndTheEndOfTrack)
{
    const Bytes expected = {0x4D, 0x54, 0x68, 0x64, 0x00, 0x00, 0x00, 0x06, 0x00, 0x00, 0x00, 0x01,
                            0x03, 0xC0, 0x4D, 0x54, 0x72, 0x6B, 0x00, 0x00, 0x00, 0x0C, 0x00, 0xFF,
                            0x51, 0x03, 0x07, 0xA1, 0x20, 0x81, 0x70, 0xFF, 0x2F, 0x00};
    EXPECT_EQ(exported(block(0, 0, 0, 0)), expected);
    EXPECT_EQ(midicsv(path),
              (std::vector<std::string>{"0, 0, Header, 0, 1, 960", "1, 0, Start_track", "1, 0, Tempo, 500000",
                                        "1, 240, End_track", "0, 0, End_of_file"}));
    // A song tempo of 140 and a beat of 0 rows (taken as 1): 60000000 / 140, 160 ticks a subrow.
    song->tempo = 140.0;
    song->patterns[0].minorStep = 0;
    const Bytes fast = exported(block(0, 0, 0, 0));
    ASSERT_EQ(fast.size(), expected.size());
    EXPECT_EQ(Bytes(fast.begin() + 26, fast.end()), (Bytes{0x06, 0x8A, 0x1B, 0x87, 0x40, 0xFF, 0x2F, 0x00}));
}

TEST_F(MidiExport, VariableLengthNumbers)
{
    struct Case
    {
        uint32_t value;
        Bytes bytes;
    } cases[] = {{0, {0x00}},
                 {127, {0x7F}},
                 {200, {0x81, 0x48}},
                 {16383, {0xFF, 0x7F}},
                 {16384, {0x81, 0x80, 0x00}},
                 {0x0FFFFFFF, {0xFF, 0xFF, 0xFF, 0x7F}}};
    for (const Case& c : cases) {
        FILE* f = std::tmpfile();
        ASSERT_NE(f, nullptr);
        EXPECT_TRUE(Qx::fputvari(f, c.value));
        Bytes out(size_t(std::ftell(f)));
        std::rewind(f);
        EXPECT_EQ(std::fread(out.data(), 1, out.size(), f), out.size());
        std::fclose(f);
        EXPECT_EQ(out, c.bytes) << c.value;
    }
}

TEST_F(MidiExport, NotesTempoAndResolutionAsMidicsvReadsThem)
{
    note(0, 0, 60, 40);
    note(0, 1, 62);
    note(0, 2, 127);
    note(1, 2, 127); // nothing sounds there
    note(1, 3, 64, 0);
    effect(0, 4, "@8C");
    note(0, 5, 65, 64);
    effect(0, 5, "A03");
    Qx::PelornSubrow later(1);
    later.pitch = 67;
    cell(0, 5).addSubrow(1, later);
    note(2, 0, 70); // outside the block
    exported(block(0, 1, 0, 7));
    const std::vector<std::string> expected = {
        "0, 0, Header, 0, 1, 960",
        "1, 0, Start_track",
        "1, 0, Tempo, 500000",
        "1, 0, Note_on_c, 0, 60, 80",
        "1, 240, Note_off_c, 0, 60, 0",
        "1, 240, Note_on_c, 0, 62, 127",
        "1, 480, Note_off_c, 0, 62, 0",
        "1, 720, Note_on_c, 0, 64, 0",
        "1, 960, Tempo, 428571",
        "1, 1200, Note_on_c, 0, 65, 127",
        "1, 1280, Note_off_c, 0, 65, 0",
        "1, 1280, Note_on_c, 0, 67, 127",
        "1, 1920, Note_off_c, 0, 67, 0",
        "1, 1920, Note_off_c, 0, 64, 0",
        "1, 1920, End_track",
        "0, 0, End_of_file",
    };
    EXPECT_EQ(midicsv(path), expected);

    // Rows past the track's cells count as empty; two channels with one pitch both sound it.
    song->clear(120.0, 6.0, 4);
    note(0, 0, 48);
    note(3, 0, 48);
    song->patterns[0].tracks[0].setRows(1);
    exported(block(0, 3, 0, 1));
    EXPECT_EQ(midicsv(path),
              (std::vector<std::string>{"0, 0, Header, 0, 1, 960", "1, 0, Start_track", "1, 0, Tempo, 500000",
                                        "1, 0, Note_on_c, 0, 48, 127", "1, 0, Note_on_c, 0, 48, 127",
                                        "1, 480, Note_off_c, 0, 48, 0", "1, 480, Note_off_c, 0, 48, 0",
                                        "1, 480, End_track", "0, 0, End_of_file"}));
}

TEST_F(MidiExport, ANoteDelayedWithinItsRowKeepsItsTime)
{
    // The import writes a note half a row late into an empty cell as SD3 (speed 6): exported,
    // it sounds 120 ticks after its row, after a note of the row's second subrow elsewhere.
    note(0, 48, 60);
    effect(0, 48, "SD3");
    Qx::PelornSubrow second(1);
    second.pitch = 62;
    cell(1, 48).addSubrow(1, second);
    exported(block(0, 1, 48, 49));
    EXPECT_EQ(midicsv(path),
              (std::vector<std::string>{"0, 0, Header, 0, 1, 960", "1, 0, Start_track", "1, 0, Tempo, 500000",
                                        "1, 40, Note_on_c, 0, 62, 127", "1, 120, Note_on_c, 0, 60, 127",
                                        "1, 480, Note_off_c, 0, 60, 0", "1, 480, Note_off_c, 0, 62, 0",
                                        "1, 480, End_track", "0, 0, End_of_file"}));
}

TEST_F(MidiExport, RowsOfAFractionOfATickKeepEveryEventOnItsTick)
{
    // Seven rows a beat: a row is 960 / 7 = 137.14 ticks. A note on every row, a tempo change
    // every eighth: each event lies at its row's tick cut to a whole tick, the fractions cut at
    // the events before it not summed into a lag (64 rows would lose 9 ticks).
    song->patterns[0].minorStep = 7;
    for (int r = 0; r < 64; r++) {
        note(0, r, 40 + r % 2);
        if (r % 8 == 4) effect(1, r, "@78");
    }
    exported(block(0, 1, 0, 63));
    int notes = 0, tempos = 0;
    for (const std::string& line : midicsv(path)) {
        const std::vector<std::string> f = fields(line);
        if (f.size() < 3 || (f[2] != "Note_on_c" && f[2] != "Tempo") || f[1] == "0") continue;
        const double tick = std::stod(f[1]), rows = tick * 7 / 960;
        const int row = int(std::lround(rows));
        SCOPED_TRACE(line);
        EXPECT_LT(std::abs(tick - row * 960.0 / 7), 1.0);
        if (f[2] == "Note_on_c") {
            EXPECT_EQ(std::stoi(f[4]), 40 + row % 2);
            notes++;
        } else {
            EXPECT_EQ(row % 8, 4);
            tempos++;
        }
    }
    EXPECT_EQ(notes, 63);
    EXPECT_EQ(tempos, 8);
}

TEST_F(MidiExport, AnInactiveSelectionWritesNothing)
{
    Qx::PelornSelection idle = block(0, 0, 0, 3);
    idle.active = 0;
    EXPECT_EQ(engine->saveMID(path.c_str(), idle), 0);
    Qx::PelornSelection nowhere = block(0, 0, 0, 3);
    nowhere.pattern = nullptr;
    EXPECT_EQ(engine->saveMID(path.c_str(), nowhere), 0);
    EXPECT_EQ(engine->saveMID(dir.file("no/such/folder.mid").c_str(), block(0, 0, 0, 3)), 0);
    struct stat st;
    EXPECT_NE(::stat(path.c_str(), &st), 0);
}

TEST_F(MidiExport, AFileThatCannotBeWrittenWholeIsRemoved)
{
    for (int r = 0; r < 64; r++)
        note(0, r, 40 + r % 40);
    // In a child whose files may not grow past 40 bytes, so the stream's writes fail.
    const pid_t child = QxTest::forkChild();
    ASSERT_GE(child, 0);
    if (child == 0) {
        std::signal(SIGXFSZ, SIG_IGN);
        const rlimit limit{40, 40};
        setrlimit(RLIMIT_FSIZE, &limit);
        const int result = engine->saveMID(path.c_str(), block(0, 0, 0, 63));
        struct stat st;
        _exit(result == 0 && ::stat(path.c_str(), &st) != 0 ? 0 : 1);
    }
    const int status = QxTest::waitChild(child);
    ASSERT_NE(status, -1) << "the export did not end";
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0) << "a partial file was reported as written or left behind";
}

TEST_F(MidiExport, AnExportedChannelImportsWithItsPitchesOnItsRows)
{
    const int pitches[] = {60, 62, 64, 65, 67, 69, 71, 72};
    for (int i = 0; i < 8; i++)
        note(0, i * 2, pitches[i], 20 + 5 * i);
    exported(block(0, 0, 0, 15));
    auto back = newSong();
    ASSERT_EQ(Qx::Import::loadMID(*engine, path.c_str(), back.get()), 2);
    for (int i = 0; i < 8; i++) {
        const Qx::PelornRow& r = cellAt(*back, 0, 0, i * 2);
        EXPECT_EQ(r.pitch, pitches[i]) << i;
        EXPECT_EQ(r.volume, 20 + 5 * i) << i;
        EXPECT_EQ(cellAt(*back, 0, 0, i * 2 + 1).pitch, -1) << i;
    }
    EXPECT_EQ(cellAt(*back, 0, 0, 16).pitch, 127);
}

TEST_F(MidiExport, FluidsynthPlaysAnExportedNoteAtItsPitch)
{
    const char* bank = "/usr/share/sounds/sf2/TimGM6mb.sf2";
    struct stat st;
    ASSERT_EQ(::stat(bank, &st), 0) << "install the Debian package timgm6mb-soundfont";
    note(0, 0, 57); // A 220 Hz
    exported(block(0, 0, 0, 15));
    const std::string raw = dir.file("note.raw");
    const std::string command = "fluidsynth -n -i -q -r 44100 -T raw -O s16 -F '" + raw + "' '" + bank +
                                "' '" + path + "' >/dev/null 2>&1";
    ASSERT_EQ(std::system(command.c_str()), 0);
    const Bytes pcm = readBytes(raw);
    constexpr double kRate = 44100.0;
    std::vector<float> left;
    for (size_t i = 0; i + 3 < pcm.size(); i += 4)
        left.push_back(float(int16_t(pcm[i] | pcm[i + 1] << 8)) / 32768.0f);
    ASSERT_GT(left.size(), size_t(kRate));
    const size_t from = size_t(0.1 * kRate), n = size_t(0.5 * kRate);
    EXPECT_GT(rmsOf(left.data() + from, n), 0.001);
    EXPECT_NEAR(autocorrelationFrequency(left.data() + from, n, kRate, 100.0, 1000.0), 220.0, 2.2);
}

TEST_F(MidiExport, ImportAndExportHoldOnlyTheLockOfTheirSong)
{
    note(0, 0, 60);
    std::atomic<bool> held{false}, release{false};
    std::thread holder([&] {
        engine->song.lock(1000);
        held = true;
        while (!release)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        engine->song.unlock();
    });
    while (!held)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    // Both would give up (0) if they waited for the engine's lock, which is not released.
    EXPECT_EQ(engine->saveMID(path.c_str(), block(0, 0, 0, 3)), 1);
    auto other = newSong();
    EXPECT_EQ(engine->load(path.c_str(), other.get()), 2);
    EXPECT_EQ(cellAt(*other, 0, 0, 0).pitch, 60);
    // A block of the engine's own song waits for its lock and gives up.
    Qx::PelornSelection own = block(0, 0, 0, 3);
    own.song = nullptr;
    own.pattern = &engine->song.patterns[0];
    const std::string second = dir.file("second.mid");
    EXPECT_EQ(engine->saveMID(second.c_str(), own), 0);
    struct stat st;
    EXPECT_NE(::stat(second.c_str(), &st), 0);
    release = true;
    holder.join();
}

} // namespace
