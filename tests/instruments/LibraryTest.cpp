// The library's tables, the set's library loader on archives the tests write, and the library
// builder on a small SoundFont bank and instrument archives.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <memory>
#include <set>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "base/Lockable.h"
#include "instruments/Library.h"
#include "instruments/PelornInstruments.h"
#include "platform/foundation/Bundle.h"
#include "tests/instruments/SetSupport.h"
#include "tests/support/LibraryArchive.h"
#include "tests/support/SoundFontWriter.h"
#include "tests/support/TempDir.h"

using namespace Qx;
using namespace QxTest;
using W = SoundFontWriter;

namespace {

// Stored names are 25 characters wide and filled with spaces. Longer text is cut, just as a long
// name is.
std::string padded(const char* name)
{
    std::string s(name);
    s.resize(25, ' ');
    return s;
}

} // namespace

// ---- tables -------------------------------------------------------------------------------------

TEST(LibraryTables, SelectionRowsInOrderWithTheirCategories)
{
    std::set<std::string> codes;
    for (const Library::Selection& row : Library::selections) {
        EXPECT_EQ(std::strlen(row.code), 2u);
        // insert() reports false in second when the code is already there, so a duplicate fails at
        // its own row.
        EXPECT_TRUE(codes.insert(row.code).second) << row.code;
    }
    EXPECT_EQ(codes.size(), size_t(Library::kSelections));
    struct Spot
    {
        int row;
        const char* code;
        const char* name;
        int bank, program;
    } spots[] = {{0, "Pn", "Grand Piano", 1, 1},
                 {1, "PP", "Pop Piano", 1, 1},
                 {34, "Va", "Viola", 1, 42},
                 {40, "S1", "Strings (Arco)", 4, 1},
                 {98, "DR", "Standard Drum Kit", 6, 0},
                 {104, "DO", "Orchestral Percussion", 6, 6},
                 {117, "LA", "Drum Loop 12 (Amen @ 137bpm)", 5, 11}};
    for (const Spot& s : spots) {
        const Library::Selection& row = Library::selections[s.row];
        EXPECT_STREQ(row.code, s.code);
        EXPECT_STREQ(row.name, s.name);
        EXPECT_EQ(row.bank, s.bank) << s.code;
        EXPECT_EQ(row.program, s.program) << s.code;
    }
    // Inclusive row numbers. A category may own several separate blocks, so it cannot be derived
    // from one start and end.
    struct Range
    {
        int first, last;
        const char* category;
    } ranges[] = {{0, 4, "Keyboard"},          {12, 17, "Keyboard"},
                  {5, 11, "Tuned Percussion"}, {95, 97, "Tuned Percussion"},
                  {18, 18, "Woodwind"},        {60, 75, "Woodwind"},
                  {19, 32, "Guitar / Bass"},   {92, 94, "Guitar / Bass"},
                  {33, 36, "Strings"},         {44, 45, "Strings"},
                  {37, 43, "Orchestral"},      {48, 48, "Orchestral"},
                  {54, 57, "Orchestral"},      {46, 47, "Vocal"},
                  {49, 53, "Brass"},           {58, 59, "Brass"},
                  {76, 91, "Electronic"},      {98, 105, "Drums / Percussion"},
                  {106, 117, "Drum Loops"}};
    // Counts the rows visited. The blocks do not overlap, so a total of 118, the number of rows,
    // means that none was left out.
    int covered = 0;
    for (const Range& r : ranges)
        for (int i = r.first; i <= r.last; i++, covered++)
            EXPECT_STREQ(Library::selections[i].category, r.category) << i;
    EXPECT_EQ(covered, Library::kSelections);
}

TEST(LibraryTables, SynthesiserAndLoopRows)
{
    const auto& rows = Library::synth_selections;
    EXPECT_STREQ(rows[0].name, "BA_AnaBass");
    EXPECT_EQ(rows[0].program, 2);
    EXPECT_STREQ(rows[0].code, "02");
    EXPECT_STREQ(rows[23].name, "PA_Tovinesque");
    EXPECT_EQ(rows[23].program, 15);
    EXPECT_STREQ(rows[32].name, "SY_yasg");
    EXPECT_EQ(rows[32].program, 83);
    // The table starts with 33 synthesiser rows, 0 to 32. Their programs count from 1 and the
    // patches from 0, so program 2 of the first row is patch 1.
    for (int j = 0; j < Library::kSynthRows; j++) {
        EXPECT_STREQ(rows[j].category, "Synthesiser");
        EXPECT_EQ(rows[j].bank, 5);
        EXPECT_EQ(Library::synthPatch(j), rows[j].program - 1);
    }
    // The twelve loop rows follow at 33 to 44 and share their codes with rows 106 to 117 of the
    // main table. Their programs count from 0, unlike those of the synthesiser rows.
    for (int k = 0; k < 12; k++) {
        const Library::Selection& loop = rows[Library::kSynthRows + k];
        EXPECT_STREQ(loop.code, Library::selections[106 + k].code);
        EXPECT_STREQ(loop.category, "Drum Loops");
        EXPECT_EQ(loop.program, k);
    }
    EXPECT_STREQ(rows[44].name, "Loop 12 (Amen @ 137bpm)");
    // Rows that name no bank patch: none, a loop row, or a program outside the bank.
    for (int row : {-1, 33, 44, 45})
        EXPECT_EQ(Library::synthPatch(row), -1) << row;
    for (int program : {0, 129, -5})
        EXPECT_EQ(Library::patchOf({"99", "Broken", "Synthesiser", 5, program}), -1) << program;
    // Program 128 is the upper edge of what is accepted and gives patch 127, while 129 above gives
    // -1.
    EXPECT_EQ(Library::patchOf({"99", "Edge", "Synthesiser", 5, 128}), 127);
}

TEST(LibraryTables, GeneralMIDIMapAndLookups)
{
    EXPECT_STREQ(Library::GMLibraryMap[0], "Pn");
    EXPECT_STREQ(Library::GMLibraryMap[40], "Va");
    // Two programs may share one code: 40 and 41 both lead to the viola.
    EXPECT_STREQ(Library::GMLibraryMap[41], "Va");
    EXPECT_STREQ(Library::GMLibraryMap[53], "Oh");
    EXPECT_STREQ(Library::GMLibraryMap[115], "Wb");
    // Programs without a counterpart hold a null pointer, so a caller has to test the entry before
    // using it as text.
    for (int p = 96; p <= 103; p++)
        EXPECT_EQ(Library::GMLibraryMap[p], nullptr) << p;
    for (int p = 116; p <= 127; p++)
        EXPECT_EQ(Library::GMLibraryMap[p], nullptr) << p;
    EXPECT_EQ(Library::findInstrument("Va"), 34);
    // Only the first two characters are looked at.
    EXPECT_EQ(Library::findInstrument("Va and more"), 34);
    // The map names this code for program 53, but the selection table has no such row. A code in
    // the map is thus no promise of an instrument.
    EXPECT_EQ(Library::findInstrument("Oh"), -1);
    EXPECT_EQ(Library::findInstrument(""), -1);
    EXPECT_EQ(Library::findInstrument(nullptr), -1);
    EXPECT_EQ(Library::gmRow(40), 34);
    // Three different reasons for -1: 53 has a code without a row, 96 has no code, and -1 and 128
    // are outside the map.
    for (int p : {53, 96, -1, 128})
        EXPECT_EQ(Library::gmRow(p), -1) << p;
}

// ---- the set's library loader -------------------------------------------------------------------

namespace {

// Points the bundle's resource folder at a temporary directory, so that loadLibrary finds the
// Instruments.zip written there by the test, or none.
struct LibraryLoadTest : ::testing::Test
{
    TempDir dir;
    SharedLog log;
    std::unique_ptr<PelornInstruments> set = std::make_unique<PelornInstruments>(163, 2000);

    LibraryLoadTest() { Platform::Foundation::setBundleResourceFolder(dir.path()); }
    // The folder is a global setting and the temporary directory goes with the fixture, so it is
    // reset for the tests that follow.
    ~LibraryLoadTest() override { Platform::Foundation::setBundleResourceFolder(""); }

    // With close set to false the archive ends early, after the given number of rows. The ASSERT
    // leaves only this helper, not the test that called it.
    void write(const PelornInstruments& rows, int count, bool close = true)
    {
        ASSERT_TRUE(writeLibrary(dir.file("Instruments.zip"), rows, count, close));
    }
    // Checks ten MIDI instruments in a row, the first in slot `first`. The size check comes before
    // the loop because it indexes the set directly.
    void expectMIDIOutsFrom(int first)
    {
        ASSERT_LE(first + 10, set->count());
        for (int n = 1; n <= 10; n++) {
            const PelornInstrument& in = (*set)[first + n - 1];
            SCOPED_TRACE(n);
            EXPECT_EQ(std::string(in.name), padded(("MIDI Out (Ch " + std::to_string(n) + ")").c_str()));
            EXPECT_EQ(in.label[0], 'M');
            // The label has one digit for the channel, so channel 10 becomes M0.
            EXPECT_EQ(in.label[1], char('0' + n % 10));
            EXPECT_EQ(in.category, "External / MIDI");
            EXPECT_EQ(in.midiOut, 1);
            EXPECT_EQ(in.midiPortName, "(Plugin Host)");
            EXPECT_EQ(in.midiPortIndex, 0);
            EXPECT_EQ(in.midiChannel, n);
            // Channels count from 1 and programs from 0, so channel 1 carries program 0.
            EXPECT_EQ(in.midiProgram, n - 1);
            EXPECT_EQ(in.newNoteAction, 2);
            EXPECT_EQ(in.duplicateCheck, 1);
            EXPECT_EQ(in.duplicateAction, 1);
        }
    }
};

} // namespace

TEST_F(LibraryLoadTest, CompleteArchiveGetsCategoriesFixUpsLoopNamesAndMIDIOuts)
{
    write(*libraryRows(Library::kSelections), Library::kSelections);
    EXPECT_TRUE(set->loadLibrary());
    for (int i = 0; i < Library::kSelections; i++) {
        EXPECT_STREQ((*set)[i].label, Library::selections[i].code);
        EXPECT_EQ((*set)[i].category, Library::selections[i].category) << i;
    }
    // These values come from the fix-ups: the test of the archive that ends early reads the same
    // rows and finds a cutoff of -1 and the third envelope of slot 104 still enabled.
    EXPECT_EQ((*set)[0].cutoff, 20);
    EXPECT_EQ((*set)[0].filterVelocity, 100);
    EXPECT_EQ((*set)[104].envelopes[2].enabled, 0);
    // The envelope is switched off but keeps its two nodes.
    EXPECT_EQ((*set)[104].envelopes[2].count, 2u);
    // Loop row 33 of the second table names slot 33 - 33 + 106 = 106, and row 44 names slot 117.
    for (int row = Library::kSynthRows; row < Library::kSynthSelections; row++)
        EXPECT_EQ(std::string((*set)[row - Library::kSynthRows + 106].name),
                  padded(Library::synth_selections[row].name));
    // Slot 105 lies just before the loops and must keep the name from the archive.
    EXPECT_EQ(std::string((*set)[105].name), padded("Archive 105"));
    // The archive fills slots 0 to 117, so the ten MIDI instruments take 118 to 127 and slot 128
    // stays empty.
    expectMIDIOutsFrom(118);
    EXPECT_TRUE((*set)[128].isEmpty());
    // The workers kept the samples in the compact form.
    for (int i = 0; i < Library::kSelections; i++) {
        // In the compact form the 16-bit array is there and the other one is null.
        const PelornWave& wave = set->samples()[i].data.data;
        EXPECT_NE(wave.data16[0], nullptr) << i;
        EXPECT_EQ(wave.data[0], nullptr) << i;
    }
    // An empty status and a value of -1 show that the progress display was taken down at the end.
    EXPECT_EQ(log->getStatus(), "");
    EXPECT_EQ(log->getValue(), -1.0f);
}

TEST_F(LibraryLoadTest, MissingArchiveGivesOnlyMIDIOutsAndReportsNothing)
{
    // Counted before the load, so that messages posted earlier do not matter.
    const int messages = log->getCount();
    EXPECT_FALSE(set->loadLibrary());
    // False means that no library came in, yet the set is still usable: the MIDI instruments start
    // at slot 0.
    expectMIDIOutsFrom(0);
    EXPECT_TRUE((*set)[10].isEmpty());
    EXPECT_EQ(log->getCount(), messages);
    EXPECT_EQ(log->getStatus(), "");
    EXPECT_EQ(log->getValue(), -1.0f);
}

TEST_F(LibraryLoadTest, ArchiveEndingEarlyKeepsWhatWasReadWithoutFixUps)
{
    // Writes 110 of the 118 rows, so the last one read is slot 109 and the MIDI instruments begin
    // at 110.
    write(*libraryRows(Library::kSelections), 110, false);
    EXPECT_FALSE(set->loadLibrary());
    EXPECT_STREQ((*set)[109].label, "LF");
    EXPECT_EQ((*set)[0].cutoff, -1);
    EXPECT_EQ((*set)[104].envelopes[2].enabled, 1);
    // A loop slot that was read keeps its archive name, as the renaming belongs to the work left
    // out after an incomplete load.
    EXPECT_EQ(std::string((*set)[106].name), padded("Archive 106"));
    expectMIDIOutsFrom(110);
}

TEST_F(LibraryLoadTest, BadArchivesStayInRange)
{
    // Duplicate labels, a sample number past the set, and too few instruments.
    auto rows = libraryRows(60, [](PelornInstruments& s) {
        // Three bytes are the two letters and the NUL. Slot 7 now has the same label as slot 0.
        std::memcpy(s[7].label, "Pn", 3);
        s[8].keyMap.setKey(60, 60, 2500);
    });
    ASSERT_TRUE(
        writeScratchArchive(dir.file("Instruments.zip"), "Module.xml", [&](FILE* xml, const char* zip) {
            std::fprintf(xml, "<module>\n");
            for (int i = 0; i < 60; i++)
                (*rows)[i].save(i, xml, SAVE_BUNDLE);
            // The first argument is the number written into the archive. 2100 is past the set's
            // 2000 samples and must be ignored, while 1999 is the last slot and must arrive.
            rows->samples()[0].save(0, xml, zip, true);
            rows->samples()[1].save(2100, xml, zip, true);
            rows->samples()[2].save(1999, xml, zip, true);
            std::fprintf(xml, "<instrument index=\"400\" label=\"Zz\"/>\n</module>\n");
            return true;
        }));
    // The load counts as complete because the archive has its end tag, although it holds only 60
    // instruments.
    EXPECT_TRUE(set->loadLibrary());
    // The category follows the label, not the slot: row 7 of the table is tuned percussion, but
    // the label Pn belongs to a keyboard.
    EXPECT_EQ((*set)[7].category, "Keyboard");
    // Of two equal labels the lower slot answers.
    EXPECT_EQ(set->find("Pn"), 0);
    EXPECT_FALSE(set->samples()[1999].isEmpty());
    expectMIDIOutsFrom(60);
}

// Notes the sample total when the first sample step is posted, as the splash reads it.
struct TotalAtFirstStep : Listener
{
    // Must be set before the listener is installed, since notify reads through it at the first
    // step. The total belongs to the test.
    const std::atomic<int>* total = nullptr;
    // -1 means that no step has come yet, which a total of 0 could not express. Steps can come
    // from several workers, hence the atomic.
    std::atomic<int> seen{-1};
    void notify(std::string, Type type, float) override
    {
        // The exchange succeeds only while seen still holds -1, so the first step's total stays.
        // On failure it overwrites its expected value, which is why that is a fresh local for each
        // call.
        int none = -1;
        if (type == Step) seen.compare_exchange_strong(none, total->load());
    }
    static inline TotalAtFirstStep* current = nullptr;
};

TEST_F(LibraryLoadTest, TheSampleTotalCountsTheArchivesSamplesBeforeTheWorkersRun)
{
    struct Case
    {
        const char* what;
        int rows; // instruments with a sample each; -1 no archive
        bool close;
        int total;
    } cases[] = {
        {"complete", 12, true, 12},
        {"ending early", 7, false, 7},
        {"no archive", -1, true, 0},
    };
    auto rows = libraryRows(12);
    for (const Case& c : cases) {
        // Removes the archive of the previous case; without this the case with no archive would
        // load the one with seven rows.
        std::remove(dir.file("Instruments.zip").c_str());
        if (c.rows >= 0) write(*rows, c.rows, c.close);
        // A total left from an earlier load starts again from what this archive holds.
        std::atomic<int> total{99};
        TotalAtFirstStep probe;
        probe.total = &total;
        TotalAtFirstStep::current = &probe;
        // The lambda captures nothing and finds the probe through the static pointer, so that is
        // set first. After the load the hook goes before the pointer and the probe do.
        SharedObject::install(
            {nullptr, nullptr, nullptr, nullptr, []() -> Listener* { return TotalAtFirstStep::current; }});
        set->loadLibrary(&total);
        SharedObject::install({});
        TotalAtFirstStep::current = nullptr;
        EXPECT_EQ(total.load(), c.total) << c.what;
        // Without samples no step is posted and the probe still holds -1.
        EXPECT_EQ(probe.seen.load(), c.total > 0 ? c.total : -1) << c.what;
    }
}

// Raises the stop flag at a chosen sample step and counts the steps posted after it.
struct StopAtStep : Listener
{
    std::atomic<bool>* stop = nullptr;
    int at = 0;
    std::atomic<int> steps{0};
    std::atomic<int> after{0};
    // A plain string is enough, as a single thread posts status lines, whereas the step counters
    // are atomic for the workers.
    std::string status = "unset"; // the last status line, posted by the loading thread
    void notify(std::string text, Type type, float) override
    {
        if (type == Status) status = text;
        if (type != Step) return;
        // Tested before the flag is raised below, so the step that raises it is not counted among
        // those after it.
        if (stop->load()) ++after;
        // The count is at least 1 when compared, so an `at` of 0 never raises the flag. The case
        // that is stopped beforehand relies on this.
        if (++steps == at) stop->store(true);
    }
    static inline StopAtStep* current = nullptr;
};

// A stopped load goes no further than the instrument or sample each worker is on, and takes
// back what it made: no instrument is left without its samples, no MIDI-out or fix-up is added.
TEST_F(LibraryLoadTest, AStoppedLoadEndsAtTheNextSampleAndLeavesTheSetEmpty)
{
    write(*libraryRows(Library::kSelections), Library::kSelections);
    struct Case
    {
        const char* what;
        bool stopFirst; // raised before the load starts
        int atStep;     // else raised when this sample step is posted
    } cases[] = {
        {"before the instruments", true, 0},
        {"at the first sample", false, 1},
        {"half way through the samples", false, Library::kSelections / 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // What an earlier load left goes too.
        set->edit(5, [](PelornInstrument& in) { in.setName("Left over"); });
        std::atomic<bool> stop{c.stopFirst};
        std::atomic<int> total{0};
        StopAtStep probe;
        probe.stop = &stop;
        probe.at = c.atStep;
        StopAtStep::current = &probe;
        SharedObject::install(
            {nullptr, nullptr, nullptr, nullptr, []() -> Listener* { return StopAtStep::current; }});
        // The flag is passed by address and can rise during the call, from within a notification.
        const bool complete = set->loadLibrary(&total, &stop);
        SharedObject::install({});
        StopAtStep::current = nullptr;
        EXPECT_FALSE(complete);
        // The other worker may finish the sample it was reading; then both end.
        EXPECT_LE(probe.after.load(), 1);
        // In the last case the flag rises at step 59 of 118, and one more step is tolerated, so
        // the load must end well short of the full count.
        EXPECT_LT(probe.steps.load(), Library::kSelections);
        // Slot 0 being free again shows that the instruments were taken back, and that no MIDI
        // instrument was put in their place.
        EXPECT_EQ(set->firstEmpty(), 0);
        EXPECT_TRUE(set->isEmpty());
        for (int i = 0; i < set->sampleCount(); i++)
            ASSERT_TRUE(set->samples()[i].isEmpty()) << i;
        EXPECT_EQ(total.load(), 0) << "nothing for the splash to count";
        EXPECT_EQ(probe.status, "") << "the status line is cleared";
    }
    // Not stopped, the same archive loads whole.
    std::atomic<bool> stop{false};
    EXPECT_TRUE(set->loadLibrary(nullptr, &stop));
    EXPECT_STREQ((*set)[117].label, "LA");
    expectMIDIOutsFrom(118);
}

TEST(LibraryStore, WritesTakeTheGuard)
{
    PelornLockable lock("Module");
    PelornInstruments set(2, 4);
    // The set keeps a pointer to the lock, so the lock is declared first and outlives it.
    set.guard = &lock;
    // A reader that holds the guard keeps the writer out until it lets go.
    ASSERT_TRUE(lock.lock(kLockForever));
    PelornInstrument in;
    in.setName("Written");
    // Written by the second thread and read by this one while both run, hence atomic.
    std::atomic<bool> stored{false};
    std::thread writer([&] {
        set.store(1, in);
        stored = true;
    });
    // Gives the writer time to reach the guard. Should it start late, the flag is still false, so
    // a slow machine cannot make the check fail.
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_FALSE(stored.load());
    // The lock must be released before the join, as the writer cannot finish while it waits for
    // it.
    lock.unlock();
    writer.join();
    EXPECT_EQ(std::string(set[1].name), padded("Written"));
    // store() gives the instrument the number of its slot; the local one was never numbered.
    EXPECT_EQ(set[1].index, 1);

    PelornSample sample;
    fillSample(sample, "Moved", 16);
    set.store(2, std::move(sample));
    EXPECT_EQ(set.samples()[2].data.length, 16u);
    // The frames changed owner instead of being copied, so the source holds no array any more.
    EXPECT_EQ(sample.data.data.data[0], nullptr);
    // Out-of-range slots are ignored.
    set.store(7, in);
    set.store(-1, PelornSample());
}

// ---- the builder --------------------------------------------------------------------------------

namespace {

// A bank: "Other" (0:5), "Variation" (1:0), "Piano" (0:0, two key zones) and "Four" (0:13, four
// key zones of samples S0..S3), in that record order.
SoundFontWriter smallBank(bool fourZones = true)
{
    // In the SoundFont format generator 41 of a preset names an instrument, 43 limits a zone to a
    // key range and 53 names a sample. The numbers refer to positions in the writer's lists, so
    // the order of the push_back calls matters.
    SoundFontWriter w;
    auto preset = [&](const char* name, int bank, int program, int instrument) {
        w.presets.push_back({name, uint16_t(bank), uint16_t(program), {{W::amount(41, instrument)}}});
    };
    auto sample = [&](const char* name, int16_t value) {
        W::Sample s;
        s.name = name;
        s.frames.assign(200, value);
        w.samples.push_back(s);
    };
    preset("Other", 0, 5, 0);
    preset("Variation", 1, 0, 0);
    preset("Piano", 0, 0, 1);
    // Without the four zones this preset plays instrument 0 with its single sample, which gives
    // the correction test a source that is too small.
    preset("Four", 0, 13, fourZones ? 2 : 0);
    sample("One", 1000);
    w.instruments.push_back({"Single", {{W::amount(53, 0)}}});
    w.instruments.push_back(
        {"Keys", {{W::range(43, 0, 59), W::amount(53, 0)}, {W::range(43, 60, 127), W::amount(53, 1)}}});
    sample("Two", 2000);
    W::Instrument four{"Four", {}};
    // Zones 0 and 1 reuse samples 0 and 1, and two more are added here as numbers 2 and 3. Each
    // zone spans 30 keys: 0-29, 30-59, 60-89 and 90-119.
    for (int z = 0; z < 4; z++) {
        if (z >= 2) sample(("S" + std::to_string(z)).c_str(), int16_t(3000 + z));
        four.zones.push_back({W::range(43, z * 30, z * 30 + 29), W::amount(53, z)});
    }
    w.instruments.push_back(four);
    return w;
}

struct LibraryBuilderTest : ::testing::Test
{
    TempDir dir;
    std::unique_ptr<PelornLibrary> set = std::make_unique<PelornLibrary>(163, 2000);

    LibraryBuilderTest()
    {
        const std::string bytes = smallBank().build();
        // The stream is a temporary and closes at the end of the statement, so the file is
        // complete before anything opens it.
        std::ofstream(dir.file("bank.sf2"), std::ios::binary)
            .write(bytes.data(), std::streamsize(bytes.size()));
        // The first three paths lead to the same small bank. The others stay as they are, and a
        // test that needs an archive sets its path itself.
        for (int b = 0; b < 3; b++)
            Library::libraries[b] = dir.file("bank.sf2");
    }
    // The paths are static and would otherwise point into the deleted directory when the next test
    // runs.
    ~LibraryBuilderTest() override
    {
        for (std::string& path : Library::libraries)
            path.clear();
    }
    int build(const Library::Selection& row, int slot) { return set->loadInstrument(*set, row, slot); }
};

} // namespace

TEST_F(LibraryBuilderTest, CreateCopiesPopPianoWithoutItsFilter)
{
    // The last row's archive is unset: it is finished unread all the same.
    EXPECT_EQ(set->create(*set), 1);
    const PelornInstrument &pn = (*set)[0], &pp = (*set)[1];
    EXPECT_STREQ(pn.label, "Pn");
    EXPECT_EQ(std::string(pn.name), padded("Grand Piano"));
    EXPECT_EQ(pn.cutoff, 36); // the tuned grand piano
    EXPECT_EQ(pn.envelopes[2].enabled, 0);
    // The piano has two key zones: keys 0 to 59 play its first sample and keys 60 to 127 its
    // second.
    EXPECT_EQ(pn.keyMap.keySample(30), 1);
    EXPECT_EQ(pn.keyMap.keySample(90), 2);
    EXPECT_STREQ(pp.label, "PP");
    EXPECT_EQ(std::string(pp.name), padded("Pop Piano"));
    // Equal maps mean that the second piano plays the same sample numbers, so no samples were
    // imported again for it.
    EXPECT_TRUE(pp.keyMap == pn.keyMap);
    EXPECT_EQ(pp.cutoff, -1);
    EXPECT_EQ(pp.resonance, 0);
    EXPECT_EQ(pp.filterVelocity, 0);
    // Programs 0 and 1 have a code each and find the slots that carry it.
    EXPECT_EQ(set->findGMInstrument(0), 0);
    EXPECT_EQ(set->findGMInstrument(1), 1);
    // Every row got its code, even those whose source was missing.
    EXPECT_STREQ((*set)[117].label, "LA");
}

TEST_F(LibraryBuilderTest, SoundFontRowsFindTheirPresetByBankAndProgram)
{
    SharedLog log;
    // Row programs count from 1 and run on past 128 into the next bank of the file: 129 is bank 1,
    // program 0. The bank in the row selects the file, not the preset's bank.
    EXPECT_EQ(build({"Xx", "Grand Piano", "Keyboard", 1, 129}, 3), 1);
    EXPECT_EQ(log->getStatus(), "Loading Instrument (Grand Piano)");
    EXPECT_EQ(log->getValue(), 0.0f);
    // Bank 1 preset 0 ("Variation") plays the single-sample instrument on every key.
    EXPECT_EQ((*set)[3].keyMap.keySample(90), 1);
    EXPECT_STREQ((*set)[3].label, "Xx");
    EXPECT_EQ((*set)[3].envelopes[2].enabled, 0);

    // A missing preset or an unreadable bank stops before the slot is cleared.
    (*set)[5].setName("Keep");
    // Program 77 asks for preset 76 of bank 0, which the small bank does not have.
    EXPECT_EQ(build({"Yy", "Nothing", "Keyboard", 2, 77}, 5), 0);
    // The SoundFont rows count their files from 1 and the paths count from 0, so bank 3 reads path
    // 2.
    Library::libraries[2] = dir.file("missing.sf2");
    EXPECT_EQ(build({"Yy", "Nothing", "Keyboard", 3, 1}, 5), 0);
    EXPECT_EQ(std::string((*set)[5].name), padded("Keep"));
    for (int slot : {-1, 163})
        EXPECT_EQ(build(Library::selections[0], slot), 0);
}

TEST_F(LibraryBuilderTest, GeneralMIDIProgramsOutsideTheMapBuildNothing)
{
    // 53 is in this list but not in the next: it has a code, only no row to build from, whereas 96
    // has no code at all.
    for (int program : {53, -1, 128, 96})
        EXPECT_EQ(set->loadGMInstrument(program, 0), 0) << program;
    for (int program : {-1, 128, 96})
        EXPECT_EQ(set->findGMInstrument(program), -1) << program;
    EXPECT_TRUE((*set)[0].isEmpty());
    EXPECT_EQ(set->loadGMInstrument(0, 2), 1);
    EXPECT_STREQ((*set)[2].label, "Pn");
    // The search goes by the label in the set, so it answers slot 2, where the instrument was put,
    // and not its table row 0.
    EXPECT_EQ(set->findGMInstrument(0), 2);
}

TEST_F(LibraryBuilderTest, CorrectionsAddressTheSamplesTheImportFilled)
{
    // Sample slot 1 belongs to another instrument: the import fills 0, 2, 3 and 4.
    fillSample(set->samples()[1], "Other", 32);
    // Program 14 leads to preset 13, the one with four key zones.
    EXPECT_EQ(build({"B?", "Four", "Guitar / Bass", 2, 14}, 0), 1);
    const PelornInstrument& in = (*set)[0];
    EXPECT_EQ(in.globalVolume, 80);
    EXPECT_EQ(in.cutoff, -1);
    EXPECT_EQ(set->samples()[1].data.length, 32u);
    // Map entries are slot numbers plus one: the first zone is in slot 0 and gives 1, the second
    // skipped the occupied slot 1, went to slot 2 and gives 3.
    EXPECT_EQ(in.keyMap.keySample(10), 1);
    EXPECT_EQ(in.keyMap.keySample(40), 3);
    // The fourth new sample (slot 4) is emptied and its keys play the third (slot 3).
    EXPECT_EQ(in.keyMap.keySample(70), 4);
    EXPECT_EQ(in.keyMap.keySample(100), 4);
    EXPECT_TRUE(set->samples()[4].isEmpty());

    // A source with fewer samples than the correction addresses: nothing is moved or emptied.
    const std::string bytes = smallBank(false).build();
    std::ofstream(dir.file("few.sf2"), std::ios::binary).write(bytes.data(), std::streamsize(bytes.size()));
    // In this bank the same preset has a single sample, so there is no fourth one to empty.
    Library::libraries[1] = dir.file("few.sf2");
    EXPECT_EQ(build({"B?", "Four", "Guitar / Bass", 2, 14}, 1), 1);
    EXPECT_EQ((*set)[1].globalVolume, 80);
    // Slot 4 was freed by the correction above and is the first free one, so the new sample lands
    // there as number 5 and must survive.
    EXPECT_EQ((*set)[1].keyMap.keySample(100), 5);
    EXPECT_FALSE(set->samples()[4].isEmpty());
}

TEST_F(LibraryBuilderTest, ArchiveRowsOfStringsAndKits)
{
    auto rows = libraryRows(2, [](PelornInstruments& s) {
        // Three nodes at ticks 0, 15 and 104, which the correction for this row moves to 0, 2 and
        // 10.
        PelornEnvelope& volume = s[0].envelopes[0];
        volume.enabled = 1;
        volume.insertNode(0, 64, 0);
        volume.insertNode(15, 32, 0);
        volume.insertNode(104, 0, 0);
        // Key 28 of the kit plays sample 2 only from a velocity region.
        s[1].keyMap.setKey(28, 28, 0);
        s[1].keyMap.regions[28].insert({0, 64, 2});
    });
    ASSERT_TRUE(writeLibrary(dir.file("strings.zip"), *rows, 2));
    // Both paths take the same file, so its first instrument serves the strings row and its second
    // the kit.
    Library::libraries[4] = dir.file("strings.zip");
    Library::libraries[6] = dir.file("strings.zip");

    EXPECT_EQ(build({"S2", "Strings (Staccato)", "Orchestral", 4, 0}, 0), 1);
    const PelornEnvelope& volume = (*set)[0].envelopes[0];
    ASSERT_EQ(volume.count, 3u);
    EXPECT_EQ(volume.nodes[1].tick, 2);
    EXPECT_EQ(volume.nodes[2].tick, 10);
    // The slopes must follow the moved ticks: (32 - 64) / 2 is -16 and (0 - 32) / 8 is -4. Slopes
    // left from the old ticks would miss the node values.
    EXPECT_FLOAT_EQ(volume.nodes[1].slope, (32.0f - 64.0f) / 2.0f);
    EXPECT_FLOAT_EQ(volume.nodes[2].slope, (0.0f - 32.0f) / 8.0f);
    EXPECT_EQ((*set)[0].globalVolume, 64);
    EXPECT_EQ((*set)[0].fadeOut, 75);
    EXPECT_STREQ((*set)[0].label, "S2");

    // Only bank 6 program 0 is normalised; its key 28's sample reaches the full scale of its own
    // 16-bit form (the raw depth's peak would make it 65534 times too loud).
    EXPECT_EQ(build({"DM", "Electronic Drum Kit", "Drums / Percussion", 6, 1}, 1), 1);
    // Looks the sample up by velocity because key 28 has no sample in its row; keySample() alone
    // would give 0.
    const int n = (*set)[1].keyMap.sample(28, 0, 0);
    ASSERT_GT(n, 0);
    // The stored value is the one fillSample wrote: (5 * 397 + 31) % 2001 - 1000 = -985, so this
    // kit was not scaled.
    EXPECT_EQ(storedValue(set->samples()[n - 1].data, 0, 5), (5 * 397 + 31) % 2001 - 1000);
    rows = libraryRows(2, [](PelornInstruments& s) { s[0].keyMap.setKey(28, 28, 2); });
    ASSERT_TRUE(writeLibrary(dir.file("kits.zip"), *rows, 2));
    Library::libraries[6] = dir.file("kits.zip");
    EXPECT_EQ(build({"DR", "Standard Drum Kit", "Drums / Percussion", 6, 0}, 3), 1);
    // The samples went to whatever slots were free, so the number is taken from the map. It counts
    // from 1, hence the k - 1 below.
    const int k = (*set)[3].keyMap.keySample(28);
    ASSERT_GT(k, 0);
    const PelornSampleFile& kit = set->samples()[k - 1].data;
    ASSERT_NE(kit.data.data[0], nullptr);
    float peak = 0.0f;
    // The peak is the largest absolute value, since the loudest frame may be a negative one.
    for (uint32_t i = 0; i < kit.length; i++)
        peak = std::max(peak, std::fabs(kit.data.data[0][i]));
    // Full scale is 32767 / 65536, just under one half, not 1.0.
    EXPECT_NEAR(peak, 32767.0f / 65536.0f, 1e-6f);
}

TEST_F(LibraryBuilderTest, UnreadableArchivesAndKitsWithoutKey28AreFinished)
{
    Library::libraries[7] = dir.file("missing.zip");
    // An unreadable archive still gives 1 with label and name set, whereas an unreadable SoundFont
    // gives 0 and leaves the slot alone.
    EXPECT_EQ(build({"BT", "Trumpet Section", "Orchestral", 7, 0}, 0), 1);
    EXPECT_STREQ((*set)[0].label, "BT");
    EXPECT_EQ(std::string((*set)[0].name), padded("Trumpet Section"));

    // Key 28 is the one whose sample guides the scaling of this kit. With no sample on it the
    // scaling is skipped, and the row still counts as built.
    auto rows = libraryRows(1, [](PelornInstruments& s) { s[0].keyMap.setKey(28, 28, 0); });
    ASSERT_TRUE(writeLibrary(dir.file("kits.zip"), *rows, 1));
    Library::libraries[6] = dir.file("kits.zip");
    EXPECT_EQ(build({"DR", "Standard Drum Kit", "Drums / Percussion", 6, 0}, 1), 1);
    EXPECT_EQ((*set)[1].keyMap.keySample(28), 0);
}
