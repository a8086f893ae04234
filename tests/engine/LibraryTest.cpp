// The library loader thread over an engine: archive instruments, MIDI-out, synthesiser and
// guitar instruments, the working patches they play, their refill after a reset, and a reader
// that plays the render thread's part while the loader runs. Also the product's own archive.
#include <atomic>
#include <chrono>
#include <cstring>
#include <memory>
#include <pthread.h>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "base/MemoryFile.h"
#include "base/System.h"
#include "engine/Library.h"
#include "engine/Pelorn.h"
#include "platform/foundation/Bundle.h"
#include "tests/engine/EngineFixture.h"
#include "tests/support/LibraryArchive.h"

using namespace Qx;
using namespace QxTest;

namespace {

// Instrument names sit in a field of 25 characters filled with spaces, so an expected name needs
// the same filling before it can be compared. "Virtual Guitar 1" has 16 characters and gains 9
// spaces; a name longer than 25 would be cut by the same resize.
std::string padded(const char* name)
{
    std::string s(name);
    s.resize(25, ' ');
    return s;
}

// Bank patch p of the image the tests build: every byte says which patch it belongs to.
void fillBank(V2::Presets& bank)
{
    for (int p = 0; p < V2::kPrograms; p++) {
        V2::PatchBinary& patch = bank.patch(p);
        // Patch 2 holds 13 in parameter 3, since 2 * 5 + 3 = 13. The remainder keeps the stored
        // bytes within 0 to 127, so the negative markers used by the reload test cannot come from
        // the bank.
        for (int k = 0; k < V2::kStoredParams; k++)
            patch.params[k] = uint8_t((p * 5 + k) % 128);
        patch.count = uint8_t(p % 20);
        // The middle byte is the patch number itself, so a modulation copied from the wrong patch
        // shows up even where the other two bytes happen to agree.
        for (int m = 0; m < V2::kStoredModulations; m++)
            patch.modulations[m] = {uint8_t(m % 13), uint8_t(p), uint8_t((m + p) % 88)};
    }
}

// The working patch that bank patch p becomes.
V2::Patch expectedPatch(const V2::Presets& bank, int p)
{
    V2::Patch patch;
    // The assignment turns the stored bytes into the working form, whose parameters are floats.
    // The test thereby relies on the same conversion operator and checks which patch was chosen
    // and what was changed afterwards.
    patch = bank.patch(p);
    // Bank patch 14 is the one the loader alters. Its stored parameter 21 is 14 * 5 + 21 = 91 and
    // must become 98; parameter 50 is 120 and must become 70.
    if (p == 14) {
        patch.params[21] = 98.0f;
        patch.params[22] = 90.0f;
        patch.params[47] = 14.0f;
        patch.params[50] = 70.0f;
    }
    return patch;
}

// Compares member by member, so padding between members plays no part. The whole modulation array
// counts, also the entries beyond count, which catches leftovers of an earlier patch.
bool samePatch(const V2::Patch& a, const V2::Patch& b)
{
    return std::memcmp(a.params, b.params, sizeof a.params) == 0 && a.count == b.count &&
           std::memcmp(a.modulations, b.modulations, sizeof a.modulations) == 0;
}

// Gives each test an engine whose patch bank has known contents and a resource folder of its own.
// A test decides whether an archive lies in that folder, runs the loader and then inspects the
// engine's library and working patches.
class LibraryLoaderTest : public EngineFixture
{
protected:
    void SetUp() override
    {
        // The base fixture has to come first: the folder and the engine used on the next two lines
        // belong to it.
        EngineFixture::SetUp();
        Platform::Foundation::setBundleResourceFolder(dir.path());
        fillBank(engine->midi.synth.presets);
    }
    void TearDown() override
    {
        // The resource folder is a setting of the whole process, so it is put back before the next
        // test can look into this one's folder.
        Platform::Foundation::setBundleResourceFolder("");
        EngineFixture::TearDown();
    }

    // Count sets how many instruments the archive holds, and with it where the made instruments
    // begin: with 20 in the archive, the MIDI-out slots start at 20 and the synthesisers at 30. A
    // failed assertion here ends this helper, not the calling test.
    void writeArchive(int count = Library::kSelections)
    {
        ASSERT_TRUE(writeLibrary(dir.file("Instruments.zip"), *libraryRows(Library::kSelections), count));
    }
    // Runs the loader thread to its end while this thread reads the log as the editor's update
    // does; true when it printed its last line.
    bool runLoader()
    {
        // The verdict rests on the text the loader prints, so capturing must start before the
        // thread does.
        testing::internal::CaptureStdout();
        pthread_t thread;
        EXPECT_EQ(pthread_create(&thread, nullptr, &Library::loadLibraryThread, engine.get()), 0);
        // The call answers nonzero while the thread still runs and joins it once it has ended, so
        // no separate join follows. Reading the log inside the loop makes the two threads overlap
        // on it.
        while (pthread_tryjoin_np(thread, nullptr) != 0) {
            _global->log.getStatus();
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        const std::string out = testing::internal::GetCapturedStdout();
        return out.find("Instrument library loaded.\n") != std::string::npos;
    }
    PelornInstruments& library() { return engine->library; }
    // Indexed by synthesiser row, not by bank patch; Library::synthPatch(j) gives the bank patch
    // that row j is made from.
    V2::Patch& working(int j) { return engine->midi.synth.synth.patches[j]; }
    const V2::Presets& bank() { return engine->midi.synth.presets; }

    // Checks the block of made instruments that starts at slot first: the synthesiser rows, then
    // the two guitars at offsets 33 and 34. The position is a parameter because it moves with the
    // size of the archive.
    void expectSynthesisers(int first)
    {
        for (int j = 0; j < Library::kSynthRows; j++) {
            const PelornInstrument& in = library()[first + j];
            SCOPED_TRACE(j);
            char label[3];
            std::snprintf(label, sizeof label, "%02d", j);
            EXPECT_STREQ(in.label, label);
            EXPECT_EQ(std::string(in.name), padded(Library::synth_selections[j].name));
            EXPECT_EQ(in.category, "Synthesiser");
            EXPECT_EQ(in.midiOut, 1);
            EXPECT_EQ(in.midiPortName, "(Internal Synth)");
            EXPECT_EQ(in.midiPortIndex, 1);
            EXPECT_EQ(in.midiChannel, 1);
            // The program number is the link between an instrument and its sound: row j plays
            // working patch j, which the last check of this loop compares with the bank.
            EXPECT_EQ(in.midiProgram, j);
            EXPECT_EQ(in.midiBankMSB, 0);
            EXPECT_EQ(in.newNoteAction, 2);
            EXPECT_EQ(in.duplicateCheck, 1);
            EXPECT_EQ(in.duplicateAction, 1);
            EXPECT_TRUE(samePatch(working(j), expectedPatch(bank(), Library::synthPatch(j))));
        }
        // Both guitars share the internal port and program 0 and differ by channel, which is what
        // the hub picks the guitar by. Unlike the synthesiser rows they expect a duplicateAction
        // of 0.
        struct
        {
            int offset;
            const char* name;
            const char* label;
            int channel;
        } guitars[] = {{33, "Virtual Guitar 1", "GX", 2}, {34, "Virtual Guitar 2", "GY", 3}};
        for (const auto& g : guitars) {
            const PelornInstrument& in = library()[first + g.offset];
            SCOPED_TRACE(g.name);
            EXPECT_STREQ(in.label, g.label);
            EXPECT_EQ(std::string(in.name), padded(g.name));
            EXPECT_EQ(in.category, "Physical Models");
            EXPECT_EQ(in.midiPortName, "(Internal Synth)");
            EXPECT_EQ(in.midiPortIndex, 1);
            EXPECT_EQ(in.midiChannel, g.channel);
            EXPECT_EQ(in.midiProgram, 0);
            EXPECT_EQ(in.duplicateAction, 0);
        }
    }
};

} // namespace

// Pins the full layout: archive instruments in slots 0 to 117, ten MIDI-out instruments in 118 to
// 127, synthesisers from 128 and the guitars at 161 and 162.
TEST_F(LibraryLoaderTest, CompleteArchiveFillsEverySlot)
{
    writeArchive();
    EXPECT_TRUE(runLoader());
    struct
    {
        int slot;
        const char* category;
    } categories[] = {
        {0, "Keyboard"}, {5, "Tuned Percussion"}, {98, "Drums / Percussion"}, {117, "Drum Loops"}};
    for (const auto& c : categories)
        EXPECT_EQ(library()[c.slot].category, c.category) << c.slot;
    EXPECT_EQ(library()[0].cutoff, 20);
    EXPECT_EQ(library()[0].filterVelocity, 100);
    EXPECT_EQ(library()[104].envelopes[2].enabled, 0);
    // The test archive calls its instruments "Archive 0", "Archive 1" and so on, so this name
    // shows that the loader renames the drum loops after reading them.
    EXPECT_EQ(std::string(library()[117].name), padded("Loop 12 (Amen @ 137bpm)"));
    EXPECT_STREQ(library()[118].label, "M1");
    EXPECT_EQ(std::string(library()[118].name), padded("MIDI Out (Ch 1)"));
    // The label keeps just the last digit of channel 10. Programs count from 0 and channels from
    // 1, hence program 9 on channel 10.
    EXPECT_STREQ(library()[127].label, "M0");
    EXPECT_EQ(library()[127].midiProgram, 9);
    EXPECT_EQ(library()[127].midiChannel, 10);
    expectSynthesisers(128);
    EXPECT_STREQ(library()[128].name, padded("BA_AnaBass").c_str());
    EXPECT_STREQ(library()[151].name, padded("PA_Tovinesque").c_str());
    EXPECT_STREQ(library()[160].label, "32");
    // Row 23 is the row made from bank patch 14, so it must show the altered values 98 and 70
    // instead of the stored 91 and 120.
    EXPECT_EQ(working(23).params[21], 98.0f);
    EXPECT_EQ(working(23).params[50], 70.0f);
    for (int i = 0; i < Library::kSelections; i++)
        EXPECT_NE(library().samples()[i].data.data.data16[0], nullptr) << i;
    EXPECT_EQ(_global->log.getStatus(), "");
    EXPECT_EQ(_global->log.getValue(), -1.0f);
    EXPECT_EQ(engine->library.sampleTotal.load(), Library::kSelections); // what the splash divides by
    // Through the song's set, library slot n is instrument n + 99 (numbered from 0).
    EXPECT_EQ(engine->song.instruments.find("Va"), 34 + 99);
}

// A missing archive is no failure: the loader still reaches its last line and the made instruments
// move to the front. Ten MIDI-out slots, then 35 synthesisers and guitars from slot 10, leave slot
// 45 as the first empty one.
TEST_F(LibraryLoaderTest, WithoutArchiveTheMadeInstrumentsComeFirst)
{
    EXPECT_TRUE(runLoader());
    EXPECT_STREQ(library()[0].label, "M1");
    EXPECT_STREQ(library()[9].label, "M0");
    expectSynthesisers(10);
    EXPECT_TRUE(library()[45].isEmpty());
    EXPECT_EQ(engine->library.sampleTotal.load(), 0);
}

TEST_F(LibraryLoaderTest, ReloadRestoresSynthesiserPatchesAndGuitarPresets)
{
    writeArchive(20);
    runLoader();
    // Slot 30 (row 0) is made to name no synthesiser row; slot 31 plays row 1; the guitars
    // (channels 2 and 3) play program 0 on the internal port but own no patch.
    ASSERT_STREQ(library()[30].label, "00");
    ASSERT_STREQ(library()[63].label, "GX");
    library()[30].midiProgram = 40;
    // The marker -7 cannot occur in the bank. Once slot 30 names program 40, no instrument plays
    // patch 0, and 40 is no synthesiser row, so those two must keep the marker while patch 1 is
    // restored.
    for (int j : {0, 1, 40})
        working(j).params[3] = -7.0f;
    for (Guitar& g : engine->midi.guitars)
        g.preset.values[Guitar::Gain] = -3.0f;

    EXPECT_TRUE(Library::reloadSynths(engine.get()));
    EXPECT_EQ(working(0).params[3], -7.0f);
    EXPECT_EQ(working(40).params[3], -7.0f);
    EXPECT_TRUE(samePatch(working(1), expectedPatch(bank(), Library::synthPatch(1))));
    for (Guitar& g : engine->midi.guitars)
        EXPECT_EQ(std::memcmp(g.preset.values, Guitar::presets[0].values, sizeof g.preset.values), 0);

    // With the library unhooked from the song's set, both calls must report that nothing was done.
    // The pointer is put back afterwards because the engine still uses it.
    PelornInstruments* chain = engine->song.instruments.chain;
    engine->song.instruments.chain = nullptr;
    EXPECT_FALSE(Library::reloadSynths(engine.get()));
    EXPECT_EQ(Library::loadSynths(engine.get()), 0);
    engine->song.instruments.chain = chain;
    EXPECT_FALSE(Library::reloadSynths(nullptr));
}

TEST_F(LibraryLoaderTest, ReaderUnderTheSongLockNeverSeesHalfWrittenSlots)
{
    writeArchive();
    // Copies taken before the loader starts. Under the lock a working patch may equal its old
    // state or its finished one; a mixture of the two counts as a fault.
    V2::Patch before[Library::kSynthRows];
    for (int j = 0; j < Library::kSynthRows; j++)
        before[j] = working(j);
    std::atomic<bool> done{false};
    std::atomic<int> faults{0};
    int passes = 0;
    // Plays the scheduler's part: a short timed wait for the song lock, then reads.
    std::thread reader([&] {
        auto pass = [&] {
            // A nonzero answer means the lock was not obtained in time. The pass is then given up
            // without counting, as there is nothing it may read.
            if (engine->song.getMutex().wait(10)) return;
            const PelornInstruments& set = library();
            for (int i = 0; i < set.count(); i++) {
                const PelornInstrument& in = set[i];
                const std::string name(in.name);
                // A slot is judged as soon as its label matches the selection's code. From then on
                // its name and key map must be complete too, whichever moment the lock was
                // obtained.
                if (i < Library::kSelections && std::strcmp(in.label, Library::selections[i].code) == 0) {
                    const bool archived = name == padded(("Archive " + std::to_string(i)).c_str());
                    const bool loop =
                        i >= 106 && name == padded(Library::synth_selections[i - 106 + 33].name);
                    faults += !(archived || loop);
                    // Key maps number samples from 1, so instrument i must point at sample i + 1.
                    faults += in.keyMap.keySample(60) != i + 1;
                }
                // The rfind call with position 0 is a test for the prefix. MIDI-out slots begin at
                // 118 with channel 1, so slot 127 must have channel 10.
                if (name.rfind("MIDI Out", 0) == 0) faults += in.midiOut != 1 || in.midiChannel != i - 117;
            }
            // Before the loader gives the set its slots the reader sees none of them.
            for (int s = 0; s < Library::kSelections && s < set.sampleCount(); s++) {
                const PelornSampleFile& f = set.samples()[s].data;
                const bool empty = f.data.empty() && f.length == 0;
                // A finished sample has its 16-bit data and no longer the other form. Both
                // present, or a length without data, would mean the reader caught a conversion
                // halfway.
                const bool compact =
                    f.data.data16[0] && !f.data.data[0] && f.length >= uint32_t(kLibraryFrames);
                faults += !(empty || compact);
            }
            for (int j = 0; j < Library::kSynthRows; j++)
                faults += !samePatch(working(j), before[j]) &&
                          !samePatch(working(j), expectedPatch(bank(), Library::synthPatch(j)));
            engine->song.getMutex().unlock();
            passes++;
        };
        // One pass per block period, as a host calls the scheduler.
        while (!done.load()) {
            pass();
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        // One more pass after the loader has ended looks at the finished state, and gives a very
        // quick load something to be counted.
        pass();
    });
    runLoader();
    done = true;
    reader.join();
    EXPECT_EQ(faults.load(), 0);
    EXPECT_GT(passes, 0);
    EXPECT_STREQ(library()[161].label, "GX");
}

// The archive the build generated from the Debian General MIDI banks.
TEST_F(LibraryLoaderTest, ProductArchiveLoadsComplete)
{
    Platform::Foundation::setBundleResourceFolder("");
    char path[4096];
    if (!System::GetResourcePath(path, "Instruments.zip", nullptr))
        GTEST_SKIP() << "the build has no Instruments.zip (the General MIDI banks are not installed)";
    {
        // The archive is read into a separate set first, so its rows can be compared with the
        // selection table before the loader changes names or adds instruments.
        auto rows = std::make_unique<PelornInstruments>(Pelorn::kLibraryInstruments, Pelorn::kLibrarySamples);
        CMemoryFile archive;
        ASSERT_TRUE(archive.open(path));
        ASSERT_EQ(rows->load(archive, true), 2);
        for (int i = 0; i < Library::kSelections; i++) {
            EXPECT_STREQ((*rows)[i].label, Library::selections[i].code) << i;
            EXPECT_EQ(std::string((*rows)[i].name), padded(Library::selections[i].name)) << i;
        }
        EXPECT_TRUE((*rows)[Library::kSelections].isEmpty());
    }
    // Runs the two loading steps directly on this thread, archive first, because the made
    // instruments are placed behind what it filled.
    EXPECT_TRUE(library().loadLibrary());
    Library::loadSynths(engine.get());
    EXPECT_STREQ(library()[118].label, "M1");
    EXPECT_STREQ(library()[128].label, "00");
    EXPECT_STREQ(library()[161].label, "GX");
    for (int i = 0; i < Library::kSelections; i++) {
        // An instrument passes if at least one of its samples has a length; the others may be
        // empty.
        bool sounds = false;
        library().forEachSample(i, [&](int, const PelornSample& s) { sounds = sounds || s.data.length > 0; });
        EXPECT_TRUE(sounds) << i;
    }
}
