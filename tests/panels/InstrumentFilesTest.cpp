// The instrument editor's whole-instrument operations: clearing with its prompt, saving through
// the save panel (checked with unzip and xmllint, and read back), loading a SoundFont preset of
// TimGM6mb, an SFZ over WAVs that sox wrote, an instrument of a song, ZIP entries and sample
// files, the damaged and hostile inputs, and swapping instruments with their notes.
#include "tests/panels/InstrumentEditorFixture.h"

#include "model/PelornModule.h"
#include "panels/PelornEnvelopeGraph.h"
#include "tests/support/TempDir.h"

#include <cstring>
#include <filesystem>

namespace {

using QxTest::InstrumentEditor;
using QxTest::PanelBench;
namespace fs = std::filesystem;

// The cases below draw the line between the two texts: kCorrupt answers a path or entry that names
// nothing loadable, such as an unknown extension, a missing ZIP entry or a bank without a preset,
// while kNothing answers a file of a known kind that yields no instrument.
const char* const kCorrupt = "ERROR: Corrupt or unsupported instrument file.";
const char* const kNothing = "ERROR: No instruments found in file.";
const char* const kBank = "/usr/share/sounds/sf2/TimGM6mb.sf2";

// Counts the files and folders below the given folder whose name starts with "~zelk"; the ZIP test
// expects 0 after each load, whether it succeeded or failed.
size_t leftovers(const std::string& folder)
{
    size_t n = 0;
    // rfind with position 0 can match only at the start of the name, so the comparison is a prefix
    // test and adds 1 or 0.
    for (const auto& e : fs::recursive_directory_iterator(folder))
        n += e.path().filename().string().rfind("~zelk", 0) == 0;
    return n;
}

// Hands the command to the shell and returns what std::system gives; callers compare it with 0
// only, as other values are encoded by the platform. Paths inside the commands are put in single
// quotes so that spaces in them do no harm.
int run(const std::string& command)
{
    return std::system(command.c_str());
}

// Adds to the editor page a loader that goes through the page and a writer of a known, rich
// instrument file. Instrument numbers here count from 1, as in the fixture.
class InstrumentFiles : public InstrumentEditor
{
protected:
    // The path ends in a slash, so callers append a file name directly.
    std::string folder() const { return bench.folder("instruments"); }

    // Loads into a working copy of instrument n and stores it, as the page's handlers do.
    void load(const std::string& path, int n = 9, bool keepView = false)
    {
        panel->setCurrentInstrument(n, false);
        Qx::PelornInstrument copy(instrument(n));
        // The label bytes are copied by hand so that the working copy carries the slot's label
        // whatever the copy constructor does with it.
        std::memcpy(copy.label, instrument(n).label, sizeof copy.label);
        panel->loadInstrument(path.c_str(), copy, keepView);
        // The exchange runs after a failed load too. The tests that expect the old name after an
        // error therefore prove that loadInstrument left the working copy as it was.
        instrument(n).exchange(copy);
    }

    // Instrument 1 with a full key map over two samples and four envelopes, saved as a ".kvi".
    std::string saveRich(const std::string& name)
    {
        // Changes instrument 1 of the bench's song as well as writing the file, so a test can
        // compare a loaded instrument with instrument(1) afterwards.
        Qx::PelornInstrument& in = instrument(1);
        in.keyMap.reset(1);
        // Keys from 60 up go to sample 2 and the lower ones stay as reset(1) set them, so the
        // saved file has to carry both samples.
        for (int key = 60; key < Qx::PelornKeyMap::kKeys; ++key)
            in.keyMap.setKey(key, key, 2);
        // Adding e to the value makes the four envelopes differ, so one stored in another's place
        // fails the comparison. The last node of envelope 3, for example, is at 500 with the
        // values 5 * 11 + 3 = 58 and 5 * 7 = 35, both within 0 to 64.
        for (int e = 0; e < 4; ++e)
            for (int i = 0; i < 6; ++i)
                in.envelopes[e].insertNode(unsigned(i * 100), (i * 11 + e) % 65, (i * 7) % 65);
        in.midiProgram = 17;
        const std::string path = folder() + name;
        // This has to be EXPECT: the ASSERT macros return without a value and do not compile in a
        // function that returns a string.
        EXPECT_TRUE(in.saveRV(path.c_str(), bench.song().instruments.samples(), 0));
        return path;
    }
};

TEST_F(InstrumentFiles, NewAsksAndClearsOnlyAfterYes)
{
    // The answer is queued before the call because newInstrument asks and reads it before it
    // returns.
    bench.answer({"No"});
    panel->newInstrument();
    const auto asked = bench.alerts();
    ASSERT_EQ(asked.size(), 1u);
    EXPECT_EQ(asked[0].text, "This will erase the current instrument. Are you sure?");
    EXPECT_EQ(asked[0].title, "New Instrument...");
    EXPECT_EQ(instrument(1).trimmedName(), "Piano");

    // While another thread holds the song lock nothing is cleared, and nothing says it was.
    whileSongLocked([&] {
        bench.answer({"Yes"});
        panel->newInstrument();
    });
    EXPECT_EQ(instrument(1).trimmedName(), "Piano");
    EXPECT_FALSE(bench.log().logged("Instrument cleared."));

    bench.answer({"Yes"});
    panel->newInstrument();
    EXPECT_TRUE(instrument(1).isEmpty());
    // Clearing keeps the slot's own index, which counts from 0: instrument 1 has index 0.
    EXPECT_EQ(instrument(1).index, 0);
    EXPECT_EQ(bench.log().messages.front(), "Instrument cleared.");
}

TEST_F(InstrumentFiles, SaveWritesAnArchiveThatOutsideToolsAcceptAndThatLoadsBackEqual)
{
    // Called for what it does to instrument 1; the file it writes is not read here.
    saveRich("unused.kvi");
    // The target lies outside the instruments folder, so the folder the panel opened in and the
    // one remembered afterwards can be told apart.
    const std::string path = bench.folder("projects") + "saved.kvi";
    bench.choose({path});
    panel->saveInstrument();
    ASSERT_EQ(bench.filePanels.size(), 1u);
    const Platform::Cocoa::FilePanel& asked = bench.filePanels[0];
    EXPECT_EQ(asked.kind, Platform::Cocoa::FilePanel::Save);
    EXPECT_EQ(asked.title, "Save Instrument...");
    EXPECT_EQ(asked.initialFolder + (asked.initialFolder.back() == '/' ? "" : "/"), folder());
    ASSERT_FALSE(asked.types.empty());
    EXPECT_EQ(asked.types[0].description, "Quorvalen Instrument");
    EXPECT_EQ(asked.types[0].extension, "kvi");
    EXPECT_EQ(bench.log().status, "Instrument 'Piano' saved successfully.");
    // The chosen folder is where the next save starts.
    EXPECT_EQ(std::string(bench.editor().instrumentFolder), bench.folder("projects"));

    // The -t switch makes unzip check every entry against its stored checksum without extracting
    // it.
    ASSERT_EQ(run("unzip -tq '" + path + "' >/dev/null"), 0);
    // The entry holds the sample elements and then the instrument element, without an enclosing
    // element: each must be well formed, checked under a root of the test's own.
    ASSERT_EQ(run("(echo '<archive>'; unzip -p '" + path +
                  "' Instrument.xml | sed '1{/^<?xml/d}'; echo '</archive>') | xmllint --noout -"),
              0);

    // Reading into a separate, empty sample store means the frame counts checked below can come
    // only from the file, not from the song's own samples.
    Qx::PelornInstruments fresh(99, 2000);
    Qx::PelornInstrument back;
    ASSERT_EQ(back.loadRV(path.c_str(), fresh.samples(), 0), Qx::PelornInstrument::Loaded);
    const Qx::PelornInstrument& saved = instrument(1);
    EXPECT_EQ(back.trimmedName(), saved.trimmedName());
    EXPECT_TRUE(back.keyMap == saved.keyMap);
    for (int e = 0; e < 4; ++e)
        EXPECT_TRUE(back.envelopes[e] == saved.envelopes[e]) << e;
    EXPECT_EQ(back.midiProgram, 17);
    // The two samples take the first two slots in their old order, with the 2000 and 1000 frames
    // the fixture gave them.
    EXPECT_EQ(fresh.samples()[0].data.savedFrames(), 2000u);
    EXPECT_EQ(fresh.samples()[1].data.savedFrames(), 1000u);

    // A cancelled panel says so.
    bench.choose({""});
    panel->saveInstrument();
    EXPECT_EQ(bench.log().status, "Saving cancelled.");
}

TEST_F(InstrumentFiles, SoundFontPresetOfARealBank)
{
    ASSERT_TRUE(fs::exists(kBank));
    // The part after "::" names the entry inside the file, here the preset "0" of the bank.
    load(std::string(kBank) + "::0");
    EXPECT_EQ(bench.log().status, "Loading instrument(s)... completed.");
    EXPECT_EQ(bench.log().value, -1.0f);
    EXPECT_TRUE(bench.log().messages.empty() || bench.log().messages.front().rfind("ERROR", 0) != 0);
    EXPECT_EQ(instrument(9).trimmedName(), "Flute TB");
    std::map<int, int> used;
    instrument(9).getSampleMap(used);
    ASSERT_FALSE(used.empty());
    // The map's keys are sample numbers counted from 1, while samples() is indexed from 0.
    EXPECT_GT(bench.song().instruments.samples()[used.begin()->first - 1].data.length, 0u);

    struct Bad
    {
        std::string path;
        const char* message;
    } const bad[] = {
        {std::string(kBank) + "::Mr. Flute", kCorrupt}, // the kind test reads after the last '.'
        {kBank, kCorrupt},                              // a bank is not an instrument by itself
        {folder() + "broken.sf2::0", kCorrupt},
    };
    // The 20 bytes written are RIFF, its size, sfbk, LIST and its size. Read as little-endian, the
    // sizes are 0x0FFFFFF0 and 0x7FFFFFFF, far more than the file holds, so a reader that believed
    // them would run past its end.
    ASSERT_TRUE(QxTest::writeFile(folder() + "broken.sf2", std::string("RIFF\xF0\xFF\xFF\x0F"
                                                                       "sfbkLIST\xFF\xFF\xFF\x7F"
                                                                       "INFO",
                                                                       20)));
    for (const Bad& b : bad) {
        // All three cases expect the same text, so without clearing the log the message of one
        // round would satisfy the next.
        bench.clearLog();
        load(b.path);
        EXPECT_EQ(bench.log().messages.front(), b.message) << b.path;
        EXPECT_EQ(instrument(9).trimmedName(), "Flute TB") << b.path;
    }
}

TEST_F(InstrumentFiles, SFZOverWavsWrittenBySox)
{
    const std::string work = folder() + "sfz/";
    fs::create_directories(work);
    // At 44100 Hz, 0.2 s gives 8820 frames and the 0.1 s of the second file 4410, which is why the
    // check below can ask for more than 4000 of both.
    ASSERT_EQ(run("sox -n -r 44100 -b 16 '" + work + "low.wav' synth 0.2 sine 220 2>/dev/null"), 0);
    ASSERT_EQ(run("sox -n -r 44100 -b 16 '" + work + "high.wav' synth 0.1 sine 880 2>/dev/null"), 0);
    // The sample names are relative to the SFZ file, so the WAVs lie beside it. The key ranges
    // meet at 59 and 60 without overlap, and the map must end up with two samples.
    ASSERT_TRUE(QxTest::writeFile(work + "two.sfz",
                                  "<region> sample=low.wav lokey=0 hikey=59 pitch_keycenter=57\n"
                                  "<region> sample=high.wav lokey=60 hikey=127 pitch_keycenter=81\n"));
    load(work + "two.sfz");
    EXPECT_EQ(bench.log().status, "Instrument 'two.sfz' loaded successfully.");
    std::map<int, int> used;
    instrument(9).getSampleMap(used);
    ASSERT_EQ(used.size(), 2u);
    for (const auto& [number, order] : used)
        EXPECT_GT(bench.song().instruments.samples()[number - 1].data.length, 4000u) << number;

    ASSERT_TRUE(QxTest::writeFile(work + "missing.sfz", "<region> sample=nowhere.wav\n"));
    bench.clearLog();
    load(work + "missing.sfz", 10);
    // Asserted before front() is read, which is undefined on an empty list; the status is printed
    // to show what the load reported instead.
    ASSERT_FALSE(bench.log().messages.empty()) << bench.log().status;
    EXPECT_EQ(bench.log().messages.front(), kNothing);
    EXPECT_TRUE(instrument(10).isEmpty());
}

TEST_F(InstrumentFiles, AnInstrumentOfTheSongTheFileBoxOpened)
{
    bench.makeInstrument(7, "Seven", 2);
    const std::string song = folder() + "song.kv";
    ASSERT_TRUE(bench.pelorn().save(song.c_str(), 0));
    load(song + "::7");
    EXPECT_EQ(bench.log().messages.front(), kCorrupt); // the box has no song of its own yet
    ASSERT_TRUE(panel->fileBox->loadModule(song.c_str()));
    // The box's own song holds the listed song's instrument and its sample.
    Qx::PelornModule& own = *panel->fileBox->getSong();
    // Index 6 is instrument 7 and index 1 is sample 2, the one that instrument plays.
    own.instruments[6] = instrument(7);
    own.instruments.samples()[1] = bench.song().instruments.samples()[1];

    load(song + "::7", 9);
    EXPECT_EQ(bench.log().status, "Instrument 7 loaded successfully.");
    EXPECT_EQ(instrument(9).trimmedName(), "Seven");
    std::map<int, int> used;
    instrument(9).getSampleMap(used);
    ASSERT_EQ(used.size(), 1u);
    EXPECT_EQ(used.begin()->first, 3); // the first free slot of this song
    EXPECT_EQ(bench.song().instruments.samples()[2].data.length,
              bench.song().instruments.samples()[1].data.length);

    // The box still holds the right song, so only the entry can be at fault: numbers below and
    // above the range, text, nothing at all, and "7x", which shows that a valid number with
    // characters after it is not taken as 7.
    for (const char* entry : {"0", "100", "abc", "", "7x"}) {
        bench.clearLog();
        load(song + "::" + entry, 10);
        EXPECT_EQ(bench.log().messages.front(), kCorrupt) << entry;
        EXPECT_TRUE(instrument(10).isEmpty()) << entry;
    }
    bench.clearLog();
    // The path comes to 1030 characters, and must end in the usual error like any other that
    // cannot be loaded.
    load(std::string(1024, 'a') + ".kv::1", 10);
    EXPECT_EQ(bench.log().messages.front(), kCorrupt);
}

TEST_F(InstrumentFiles, ZipEntriesLoadWithTheirOwnExtensionAndLeaveNothingBehind)
{
    const std::string kvi = saveRich("rich.kvi");
    const std::string work = folder() + "zips/";
    fs::create_directories(work);
    const std::string archive = work + "x.zip";
    // The Python code uses single quotes only, because the shell passes it in double quotes. Each
    // good entry holds the same whole ".kvi", itself a ZIP archive, and "bad.kvi" only its first
    // 40 bytes.
    ASSERT_EQ(run("cd '" + work +
                  "' && python3 -c \"import zipfile\n"
                  "z=zipfile.ZipFile('x.zip','w')\n"
                  "k=open('" +
                  kvi +
                  "','rb').read()\n"
                  "z.writestr('inner.zip',k)\n"
                  "z.writestr('sub/inner.kvi',k)\n"
                  "z.writestr('../up.kvi',k)\n"
                  "z.writestr('bad.kvi',k[:40])\n"
                  "z.close()\""),
              0);
    for (const char* entry : {"inner.zip", "sub/inner.kvi", "../up.kvi"}) {
        SCOPED_TRACE(entry);
        bench.clearLog();
        load(archive + "::" + entry, 9);
        EXPECT_EQ(bench.log().status, "Instrument 'Piano' loaded successfully.");
        EXPECT_EQ(instrument(9).midiProgram, 17);
        EXPECT_EQ(leftovers(folder()), 0u);
        // The archive lies in "zips/", so an entry unpacked under its literal name "../up.kvi"
        // would land in the folder above, which is where this looks.
        EXPECT_FALSE(fs::exists(folder() + "up.kvi"));
        // Emptied so that the next entry cannot pass on what this one loaded.
        instrument(9).clear();
    }
    struct Bad
    {
        const char* entry;
        // The first entry is found but is too short to hold an instrument; the other two name no
        // entry of the archive. The messages differ accordingly.
        const char* message;
    } const bad[] = {{"bad.kvi", kNothing}, {"missing.kvi", kCorrupt}, {"", kCorrupt}};
    for (const Bad& b : bad) {
        bench.clearLog();
        load(archive + "::" + b.entry, 10);
        EXPECT_EQ(bench.log().messages.front(), b.message) << b.entry;
        EXPECT_EQ(leftovers(folder()), 0u) << b.entry;
        EXPECT_TRUE(instrument(10).isEmpty()) << b.entry;
    }
}

TEST_F(InstrumentFiles, DamagedArchivesSampleFilesAndFullSongs)
{
    const std::string kvi = saveRich("whole.kvi");
    const std::string whole = QxTest::readFile(kvi);
    // A ZIP archive keeps its directory at the end, so the first half has none.
    ASSERT_TRUE(QxTest::writeFile(folder() + "cut.kvi", whole.substr(0, whole.size() / 2)));
    ASSERT_EQ(run("cd '" + folder() +
                  "' && python3 -c \"import zipfile\n"
                  "z=zipfile.ZipFile('plain.zip','w')\nz.writestr('readme.txt','hi')\n"
                  "z.close()\""),
              0);
    ASSERT_EQ(run("sox -n -r 22050 -b 16 '" + folder() + "tone.wav' synth 0.1 sine 440 2>/dev/null"), 0);
    struct Case
    {
        std::string path;
        const char* message;
    } const cases[] = {
        {folder() + "cut.kvi", kNothing},
        {folder() + "plain.zip", kNothing},
        {folder() + "tone.wav::x", "ERROR: Corrupt or unsupported sample file."},
        {folder() + "nothing.xyz", kCorrupt},
    };
    for (const Case& c : cases) {
        bench.clearLog();
        load(c.path, 10);
        EXPECT_EQ(bench.log().messages.front(), c.message) << c.path;
        EXPECT_TRUE(instrument(10).isEmpty()) << c.path;
    }

    // A sample file becomes a single-sample instrument in the first free slot.
    bench.clearLog();
    load(folder() + "tone.wav", 10);
    EXPECT_EQ(bench.log().status, "Instrument 'tone.wav' loaded successfully.");
    std::map<int, int> used;
    instrument(10).getSampleMap(used);
    ASSERT_EQ(used.size(), 1u);
    EXPECT_EQ(used.begin()->first, 3);
    // 0.1 s at 22050 Hz is 2205 frames; one frame either way allows for rounding.
    EXPECT_NEAR(double(bench.song().instruments.samples()[2].data.length), 2205.0, 1.0);

    // With every sample slot taken: no message and the view stays.
    Qx::PelornSample* samples = bench.song().instruments.samples();
    // A name alone is enough to make a slot count as taken, so no sound data is needed.
    for (int s = 0; s < 2000; ++s)
        if (samples[s].isEmpty()) samples[s].setName("taken");
    // A completed load without keepView goes to General, tab 0, so starting on tab 2 shows whether
    // the view was moved.
    panel->setCurrentTab(2);
    bench.clearLog();
    load(kvi, 11);
    EXPECT_TRUE(bench.log().messages.empty());
    EXPECT_EQ(panel->tab, 2);
}

TEST_F(InstrumentFiles, ASampleFileInstrumentIsSavedWithItsSound)
{
    ASSERT_EQ(run("sox -n -r 22050 -b 16 '" + folder() + "tone.wav' synth 0.1 sine 440 2>/dev/null"), 0);
    load(folder() + "tone.wav", 10);
    const std::string project = bench.folder("projects") + "tone.kv";
    ASSERT_TRUE(bench.pelorn().save(project.c_str(), Qx::SAVE_NORMAL));

    // A second engine shares nothing with the bench's, so the sound found in it must have come
    // from the project file.
    auto fresh = std::make_unique<Qx::Pelorn>();
    ASSERT_EQ(fresh->load(project.c_str()), 2);
    const int slot = fresh->song.instruments.findSample("tone.wav");
    ASSERT_GE(slot, 0);
    // keySample counts from 1, so the number is checked to be at least 1 before it is used, less
    // 1, as an index.
    const int number = fresh->song.instruments[slot].keyMap.keySample(60);
    ASSERT_GE(number, 1);
    EXPECT_NEAR(double(fresh->song.instruments.samples()[number - 1].data.length), 2205.0, 1.0);
}

TEST_F(InstrumentFiles, ALoadReturnsToGeneralUnlessTheViewIsKeptAndFitsTheGraph)
{
    Qx::PelornInstrument& in = instrument(1);
    in.envelopes[0].insertNode(0, 10, 0);
    in.envelopes[0].insertNode(500, 20, 0);
    const std::string path = folder() + "long.kvi";
    ASSERT_TRUE(in.saveRV(path.c_str(), bench.song().instruments.samples(), 0));

    panel->setCurrentTab(1);
    bench.draw(*panel); // the graph shows the volume envelope
    load(path, 9, true);
    EXPECT_EQ(panel->tab, 1);
    auto* graph = dynamic_cast<Qx::PelornEnvelopeGraph2*>(panel->envelopeTab.control(1));
    // The last node stands at 500, and positions 0 to 500 make 501.
    EXPECT_EQ(graph->zoom[0], 501u);

    // Set to another value so that the 501 expected below has to come from the second load.
    graph->zoom[0] = 100;
    load(path, 9, false);
    EXPECT_EQ(panel->tab, 0);
    EXPECT_EQ(panel->previousTab, 1);
    EXPECT_EQ(graph->zoom[0], 501u);
}

TEST_F(InstrumentFiles, SwapExchangesRecordsAndWithRenumberEveryNoteOfThem)
{
    auto noteOf = [&](int pattern, int channel, int row) {
        return int(bench.song().patterns[pattern].tracks[channel].cells[row].instrument.number);
    };
    // Marks a note of instrument 3 in the last pattern; the check for 0 below shows that
    // renumbering also resets the cell's instrument code.
    bench.song().patterns[199].tracks[0].cells[0].instrument.code[0] = 'x';
    panel->swapInstruments(3, 5, true);
    EXPECT_EQ(instrument(3).trimmedName(), "Five");
    EXPECT_EQ(instrument(5).trimmedName(), "Three");
    // Each keeps playing its own sample from its new slot.
    std::map<int, int> used;
    instrument(5).getSampleMap(used);
    EXPECT_EQ(used.begin()->first, 1);
    // Both numbers have to change in one pass: turning 3 into 5 and then 5 into 3 would leave both
    // notes at 3. The note of instrument 7 belongs to neither and must stay.
    for (int pattern : {0, 199}) {
        EXPECT_EQ(noteOf(pattern, 0, 0), 5) << pattern;
        EXPECT_EQ(noteOf(pattern, 1, 4), 3) << pattern;
        EXPECT_EQ(noteOf(pattern, 2, 8), 7) << pattern;
    }
    EXPECT_EQ(bench.song().patterns[199].tracks[0].cells[0].instrument.code[0], 0);

    // Without renumbering only the records trade places, so the first note keeps the 5 it got from
    // the swap before.
    panel->swapInstruments(3, 5, false);
    EXPECT_EQ(instrument(3).trimmedName(), "Three");
    EXPECT_EQ(noteOf(0, 0, 0), 5);

    // Numbers below 1, one above the range and a pair of equal numbers must change neither records
    // nor notes. Renumbering is asked for each time, so a swap that went through would show in the
    // notes as well.
    struct Bad
    {
        int a, b;
    } const bad[] = {{0, 5}, {3, 100}, {4, 4}, {-1, 3}};
    for (const Bad& b : bad) {
        panel->swapInstruments(b.a, b.b, true);
        EXPECT_EQ(instrument(3).trimmedName(), "Three") << b.a << " " << b.b;
        EXPECT_EQ(noteOf(0, 0, 0), 5) << b.a << " " << b.b;
    }
}

} // namespace
