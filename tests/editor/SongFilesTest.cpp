// Song files through the editor: the save and open dialogs, the unsaved-song rule, broken files,
// the recent files and the last-used folder; audio export judged by sox; the File and
// instrument menus.
#include "base/Palette.h"
#include "import/Import.h"
#include "model/Zip.h"
#include "tests/editor/EditorShellSupport.h"
#include "ui/Treeview.h"

#include <cmath>
#include <filesystem>
#include <fstream>

namespace {

using QxTest::Shell;
namespace fs = std::filesystem;

// Takes the direct children in order and does not descend, so the entries of a submenu need a
// second call on that child, as the instrument menu test does with its Folk node.
std::vector<std::string> labels(const Qx::Tree* node)
{
    std::vector<std::string> out;
    for (const Qx::Tree* child : node->GetChildren())
        out.push_back(child->label);
    return out;
}

// Walks the children as labels() does, so position n in both lists is the same row. Rows that
// carry no command show up as -1: in the plain File menu these are the separator at 4 and the
// "Export..." parent at 6, whose own commands sit one level down.
std::vector<int> ids(const Qx::Tree* node)
{
    std::vector<int> out;
    for (const Qx::Tree* child : node->GetChildren())
        out.push_back(child->id.value);
    return out;
}

// Each test starts from a made shell and a song with one known note. That note is a marker: pitch
// 60 still in the first cell means the song was kept or read back, another value means it was
// replaced.
class Files : public Shell
{
protected:
    void SetUp() override
    {
        make();
        // Written straight into the song and not through edit(), so it does not count as an
        // unsaved change: the closing test expects no question right after this set-up.
        engine->song.patterns[0].tracks[0].cells[0].pitch = 60;
    }
    // Position 0 is the path used last. The list is walked with std::advance, which does not check
    // the end, so n must be below recentFiles.size().
    std::string recent(int n) const
    {
        auto it = editor->recentFiles.begin();
        std::advance(it, n);
        return *it;
    }
    // A complete project file of the current song.
    std::string savedSong(const std::string& name)
    {
        const std::string path = dir.file(name);
        // Saves through the engine and not the editor, so the recent list stays empty; the
        // broken-files test counts on that. The check is an EXPECT because an ASSERT cannot be
        // used in a function that returns a value.
        EXPECT_TRUE(engine->save(path.c_str(), 0));
        return path;
    }
};

// ---- save ------------------------------------------------------------------------------------

TEST_F(Files, SaveWithoutAPathAsksWhereAndGivesNamesWithoutExtensionKv)
{
    // A name ending in kv or zip, in any mix of case shown here, is kept as typed. Anything else
    // gets ".kv" added at the end: "a" has no extension, and the kvu of "d.kvu" is not one of a
    // project, so it becomes "d.kvu.kv" instead of having its ending replaced.
    struct Case
    {
        const char* chosen;
        const char* written;
    } cases[] = {{"a", "a.kv"}, {"b.ZIP", "b.ZIP"}, {"c.Kv", "c.Kv"}, {"d.kvu", "d.kvu.kv"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.chosen);
        // An empty project path is what makes saveModule(false) ask. Without this line the second
        // round would update a.kv in place, and its queued answer would go unused.
        engine->projectPath[0] = 0;
        // Shown panels pile up, so they are cleared to let the count of one and panels()[0] speak
        // for this round.
        Platform::Cocoa::clearShownFilePanels();
        panelAnswers = {dir.file(c.chosen)};
        EXPECT_TRUE(editor->saveModule(false));
        ASSERT_EQ(panels().size(), 1u);
        const Platform::Cocoa::FilePanel& p = panels()[0];
        EXPECT_EQ(p.kind, Platform::Cocoa::FilePanel::Save);
        EXPECT_EQ(p.title, "Save Project...");
        ASSERT_EQ(p.types.size(), 2u);
        EXPECT_EQ(p.types[0].description, "Quorvalen Project");
        EXPECT_EQ(p.types[0].extension, "kv");
        EXPECT_EQ(p.types[1].description, "Compressed Archive");
        EXPECT_EQ(p.types[1].extension, "zip");
        EXPECT_TRUE(fs::exists(dir.file(c.written)));
        EXPECT_STREQ(engine->projectPath, dir.file(c.written).c_str());
        EXPECT_EQ(status(), "Saving... complete.");
        EXPECT_EQ(recent(0), dir.file(c.written));
    }
    // The folder is remembered with its closing slash, and all four rounds saved into the same
    // one.
    EXPECT_STREQ(editor->lastFolder, (dir.path() + "/").c_str());
}

TEST_F(Files, SavingAgainUpdatesInPlaceAndListsThePathOnce)
{
    // One answer for two saves: the first sets the project path, and the second finds it and shows
    // no dialog.
    panelAnswers = {dir.file("song.kv")};
    ASSERT_TRUE(editor->saveModule(false));
    ASSERT_TRUE(editor->saveModule(false));
    EXPECT_EQ(panels().size(), 1u) << "the second save goes to the current path";
    EXPECT_EQ(newest(), "Saving... complete (updated).");
    EXPECT_EQ(editor->recentFiles.size(), 1u);
    // The desktop's recent documents are a list apart from editor->recentFiles, and a save has to
    // reach both. The first entry is read below, so the list must not be empty.
    const std::vector<std::string> desktop =
        Platform::Cocoa::DocumentController::shared().recentDocumentPaths();
    ASSERT_FALSE(desktop.empty());
    EXPECT_EQ(desktop[0], dir.file("song.kv"));
}

TEST_F(Files, AFailingSaveTellsTheUserAndAsksAgainUntilCancelled)
{
    const std::string nowhere = dir.file("missing/folder/song.kv");
    // The parent folders do not exist, so both tries fail. The empty answer stands for Cancel and
    // ends the loop: three dialogs, with one alert after each of the two failures and none for the
    // cancel.
    panelAnswers = {nowhere, nowhere, ""};
    EXPECT_FALSE(editor->saveModule(true));
    EXPECT_EQ(panels().size(), 3u);
    ASSERT_EQ(alerts().size(), 2u);
    EXPECT_EQ(alerts()[0].informativeText,
              "File could not be saved.\nCheck location and file permissions and try again.");
    EXPECT_EQ(alerts()[0].messageText, "Quorvalen Error");
    EXPECT_EQ(status(), "Saving... cancelled.");
    // A failed or cancelled save leaves no trace: the path is neither listed nor made the current
    // one, so a later plain Save would still ask.
    EXPECT_TRUE(editor->recentFiles.empty());
    EXPECT_EQ(engine->projectPath[0], 0);

    // A name too long for the path buffer fails like an unwritable one.
    panelAnswers = {dir.file(std::string(1100, 'n')), ""};
    EXPECT_FALSE(editor->saveModule(true));
    // Alerts add up over the test: two from the first call and one for the long name.
    EXPECT_EQ(alerts().size(), 3u);
}

// A module is never written over by Save: its song is proposed as a project of the module's name
// in the module's folder, and a project read before it no longer takes the module's song.
TEST_F(Files, ASongReadFromAModuleIsProposedAsAProjectBesideIt)
{
    const fs::path tune = "/usr/share/games/tecnoballz/musics/tecnoballz.mod";
    if (!fs::exists(tune)) GTEST_SKIP() << "tecnoballz-data is not installed";
    Qx::Import::install();
    const std::string project = savedSong("earlier.kv");
    // Opening a project first gives projectPath a value, so that the empty path checked after the
    // module load proves it was cleared and not just unset from the start.
    ASSERT_EQ(editor->loadModule(project.c_str(), false), true);
    ASSERT_STREQ(engine->projectPath, project.c_str());

    fs::create_directories(dir.file("mods"));
    // The name holds a two-byte UTF-8 letter and a space, and both must come through to the
    // proposed name. The space also ends the second hex escape; a hex digit right behind it would
    // be read as part of the escape.
    const std::string module = dir.file("mods/Caf\xC3\xA9 tune.mod");
    fs::copy_file(tune, module);
    editor->loadModule(module.c_str(), false);
    EXPECT_EQ(status(), "Loading... complete.");
    EXPECT_EQ(engine->projectPath[0], 0) << "Save must not write the module's song over earlier.kv";
    EXPECT_STREQ(engine->modulePath, module.c_str());

    Platform::Cocoa::clearShownFilePanels();
    // Cancelling lets the test look at what the dialog proposed without writing anything. The
    // module path has to outlive the cancel, as the next save starts from the same state.
    panelAnswers = {""};
    EXPECT_FALSE(editor->saveModule(false));
    ASSERT_EQ(panels().size(), 1u);
    EXPECT_EQ(panels()[0].initialFolder, dir.file("mods") + "/");
    // The proposal is built from modulePath: its folder with a closing slash, and its name with
    // mod exchanged for kv.
    EXPECT_EQ(panels()[0].defaultName, "Caf\xC3\xA9 tune.kv");

    panelAnswers = {dir.file("mods/Caf\xC3\xA9 tune.kv")};
    EXPECT_TRUE(editor->saveModule(false));
    EXPECT_STREQ(engine->projectPath, dir.file("mods/Caf\xC3\xA9 tune.kv").c_str());
    EXPECT_EQ(engine->modulePath[0], 0) << "the project names the song now";
    // Compares the sizes of the copy and the installed tune, not their bytes.
    EXPECT_EQ(fs::file_size(module), fs::file_size(tune)) << "the module is untouched";

    // A new song names neither.
    editor->loadModule(module.c_str(), false);
    // The save above emptied modulePath, so the module is loaded again; otherwise the check after
    // clear() would pass without clear() doing anything.
    ASSERT_STREQ(engine->modulePath, module.c_str());
    engine->clear();
    EXPECT_EQ(engine->modulePath[0], 0);
}

// ---- open and new ----------------------------------------------------------------------------

TEST_F(Files, ACompleteLoadResetsTheHistoryAndIsListedAndRemembered)
{
    const std::string path = savedSong("song.kv");
    // Makes the song unsaved, which is what brings up the question before opening. "No" drops the
    // change and lets the load go on.
    edit();
    answer({"No"});
    panelAnswers = {path};
    editor->loadModule();
    ASSERT_EQ(alerts().size(), 1u);
    EXPECT_EQ(alerts()[0].informativeText, "Save previous document before opening?");
    EXPECT_EQ(panels()[0].title, "Open Project...");
    ASSERT_EQ(panels()[0].types.size(), 3u);
    EXPECT_EQ(panels()[0].types[2].extension, "kvy");
    EXPECT_EQ(status(), "Loading... complete.");
    // A complete load throws the old undo steps away and starts with a single entry for the song
    // as read. Compare the partly read file further down, which leaves three entries.
    EXPECT_EQ(history().count(), 1);
    EXPECT_NE(std::string(history().entry(0)->label).find("Original version."), std::string::npos);
    EXPECT_EQ(recent(0), path);
    EXPECT_STREQ(editor->lastFolder, (dir.path() + "/").c_str());
    EXPECT_EQ(engine->song.patterns[0].tracks[0].cells[0].pitch, 60);
}

TEST_F(Files, ClosingOverAnUnsavedSongAsksFirst)
{
    EXPECT_TRUE(editor->confirmClose()) << "an unchanged song closes without a question";
    EXPECT_TRUE(alerts().empty());

    const std::string path = dir.file("kept.kv");
    // The order of the rounds matters. The file is looked for after each one, so the round that
    // writes it has to be the last; an earlier one would leave it on disk and fail the rounds that
    // expect none.
    struct Case
    {
        const char* answer;
        // An empty queue means no save dialog is due, while a queue holding "" is a dialog that
        // the user cancels.
        std::deque<std::string> panel;
        bool closes;
        bool saved;
    } cases[] = {
        {"No", {}, true, false},
        {"Cancel", {}, false, false},
        {"Yes", {""}, false, false}, // the save dialog cancelled: the window stays
        {"Yes", {path}, true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.answer) + (c.panel.empty() ? "" : " then " + c.panel.front()));
        edit();
        // Alerts are not cleared between rounds, so the count before the call is kept and one more
        // is expected after it.
        const size_t asked = alerts().size();
        answer({c.answer});
        panelAnswers = c.panel;
        EXPECT_EQ(editor->confirmClose(), c.closes);
        ASSERT_EQ(alerts().size(), asked + 1);
        EXPECT_EQ(alerts().back().informativeText, "Save the song before closing?");
        EXPECT_EQ(alerts().back().messageText, "Close...");
        EXPECT_EQ(fs::exists(path), c.saved);
    }
    EXPECT_TRUE(editor->confirmClose()) << "a saved song closes without a question";
}

TEST_F(Files, BrokenFilesFailWithAStatusAndLeaveTheSongAndTheListAlone)
{
    const std::string whole = savedSong("whole.kv");
    const std::string bytes = QxTest::readFile(whole);
    // Makes sure that half of the file is still a real piece of a project and not the empty case
    // over again.
    ASSERT_GT(bytes.size(), 100u);
    // Changed after saving, so the file holds 60 and the song in memory 62. A load that copied
    // part of the file before failing, or cleared the song first, would not leave 62 here.
    engine->song.patterns[0].tracks[0].cells[0].pitch = 62;
    struct Case
    {
        const char* name;
        std::string content;
    } cases[] = {
        {"truncated.kv", bytes.substr(0, bytes.size() / 2)},
        {"garbage.kv", std::string(300, 'x')},
        {"empty.kv", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = dir.file(c.name);
        ASSERT_TRUE(QxTest::writeFile(path, c.content));
        EXPECT_FALSE(editor->loadModule(path.c_str(), false));
        EXPECT_EQ(status(), "Loading... failed.");
        EXPECT_EQ(engine->song.patterns[0].tracks[0].cells[0].pitch, 62) << "the current song stays";
        EXPECT_TRUE(editor->recentFiles.empty());
    }
    // A file that does not exist ends with the same status as a damaged one.
    EXPECT_FALSE(editor->loadModule(dir.file("gone.kv").c_str(), false));
    EXPECT_EQ(status(), "Loading... failed.");
}

TEST_F(Files, APartlyReadFileKeepsTheHistoryAndStaysOffTheList)
{
    // This archive opens and has the entry the loader looks for, but the document inside has a
    // foreign root element. That gives "error", a third outcome between "complete" and "failed".
    const std::string document = dir.file("Module.xml");
    ASSERT_TRUE(QxTest::writeFile(document, "<?xml version=\"1.0\"?>\n<other/>\n"));
    const std::string path = dir.file("partial.kv");
    ASSERT_TRUE(Qx::ZIP::zip(document, path, "Module.xml"));
    edit();
    answer({"No"});
    EXPECT_FALSE(editor->loadModule(path.c_str(), false));
    EXPECT_EQ(status(), "Loading... error.");
    // The entries from before the load are still there. A reset as after a complete load would
    // leave one.
    EXPECT_EQ(history().count(), 3);
    EXPECT_TRUE(editor->recentFiles.empty());
}

TEST_F(Files, AFileInTheRootFolderLeavesTheLastFolder)
{
    std::snprintf(editor->lastFolder, sizeof editor->lastFolder, "/kept/");
    // The folder part of this path is just "/", and that is not taken over as the last folder,
    // whether or not the file can be opened.
    editor->loadModule("/no-such-song.kv", false);
    EXPECT_STREQ(editor->lastFolder, "/kept/");
    // 1 + 1100 + 3 = 1104 characters. The load has to fail on the length and leave the remembered
    // folder whole.
    const std::string longPath = "/" + std::string(1100, 'p') + ".kv";
    EXPECT_FALSE(editor->loadModule(longPath.c_str(), false));
    EXPECT_STREQ(editor->lastFolder, "/kept/");
}

TEST_F(Files, NewAsksThenClearsTheSong)
{
    // New asks even though the song counts as unchanged here, where closing would not. "No" is the
    // first button, and choosing it keeps the note.
    answer({"No"});
    EXPECT_FALSE(editor->newModule());
    EXPECT_EQ(engine->song.patterns[0].tracks[0].cells[0].pitch, 60);
    ASSERT_EQ(alerts().size(), 1u);
    EXPECT_EQ(alerts()[0].informativeText, "This will erase all music data in the pattern. Are you sure?");
    EXPECT_EQ(alerts()[0].messageText, "New...");
    EXPECT_EQ(alerts()[0].buttons, (std::vector<std::string>{"No", "Yes"}));

    answer({"Yes"});
    EXPECT_TRUE(editor->newModule());
    EXPECT_NE(engine->song.patterns[0].tracks[0].cells[0].pitch, 60);
    EXPECT_EQ(newest(), "Project cleared.");
    // A cleared song has a filled order list and not one of zeros: entry 31 holds 31 in its first
    // layer.
    EXPECT_EQ(engine->song.order.entries[31].layer[0], 31);
}

TEST_F(Files, UnityBundlesKeepTheCurrentPathAndTheList)
{
    panelAnswers = {""};
    editor->saveUnity();
    EXPECT_EQ(status(), "Export to Unity... cancelled.");
    EXPECT_EQ(panels()[0].title, "Export to Unity...");
    // No file has been saved or opened yet in this test, so there is no last folder to propose.
    EXPECT_TRUE(panels()[0].initialFolder.empty());

    panelAnswers = {dir.file("game.kvu")};
    editor->saveUnity();
    EXPECT_EQ(status(), "Exporting to Unity... complete.");
    EXPECT_TRUE(fs::exists(dir.file("game.kvu")));
    // A bundle is an export and not the song's own file, so the next plain Save still has no path
    // to update.
    EXPECT_EQ(engine->projectPath[0], 0);
    EXPECT_TRUE(editor->recentFiles.empty());
}

// ---- audio export ----------------------------------------------------------------------------

class Export : public Files
{
protected:
    std::string capture() { return engine->getExportPath(); }
    // Writes the raw form saveAudio() reads: 32-bit floats, left and right in turn, with no
    // header. One stereo frame is 8 bytes, and extraBytes adds a tail that is not a whole sample.
    // A failing ASSERT in here leaves this helper but not the calling test.
    void writeCapture(const std::vector<float>& samples, size_t extraBytes = 0)
    {
        std::string bytes(reinterpret_cast<const char*>(samples.data()), samples.size() * sizeof(float));
        bytes.append(extraBytes, '\0');
        ASSERT_TRUE(QxTest::writeFile(capture(), bytes));
    }
    std::string info(const std::string& wav, const char* option)
    {
        std::string out = QxTest::run("sox --i " + std::string(option) + " '" + wav + "' 2>&1");
        // Removes the line end so that the text can be compared with "16" and the like. The cast
        // matters because std::isspace is undefined for negative char values.
        while (!out.empty() && std::isspace(uint8_t(out.back())))
            out.pop_back();
        return out;
    }
    double statOf(const std::string& wav, const char* line)
    {
        // The stat effect of sox prints to the error stream, so without the 2>&1 there would be no
        // text to search.
        const std::string out = QxTest::run("sox '" + wav + "' -n stat 2>&1");
        const size_t at = out.find(line);
        // -1 is no possible result for the peaks tested here, so a missing line or a failing sox
        // shows up as a wrong value. Otherwise the number behind the colon is read, with atof
        // skipping the blanks in front of it.
        if (at == std::string::npos) return -1.0;
        return std::atof(out.c_str() + out.find(':', at) + 1);
    }
};

TEST_F(Export, ArmingAndStoppingShowTheRecordIndicator)
{
    editor->setExporting(1);
    EXPECT_EQ(status(), "EXPORTING: Ready to record - start and stop playback to capture audio...");
    EXPECT_EQ(page().recordGlyph, 0xC5);
    EXPECT_EQ(page().recordColour, Qx::COLOUR_LIGHTERRED);
    EXPECT_EQ(engine->exportMode, 1);
    // The answer stands ready, but Stop must not use it: with no audio captured the export is
    // disarmed and the indicator goes back without a dialog.
    panelAnswers = {""};
    editor->dispatcher(Qx::Stop);
    EXPECT_EQ(engine->exportMode, 0);
    EXPECT_EQ(page().recordGlyph, 0xBC);
    EXPECT_EQ(page().recordColour, Qx::COLOUR_LIGHTGREY);
    EXPECT_TRUE(panels().empty()) << "nothing was captured: no dialog";
}

TEST_F(Export, CapturesBecomePeakNormalisedSixteenBitStereo)
{
    // half.wav has 6 floats, so 3 frames, and its peak of 0.5 is raised to full scale. Silence has
    // a peak of 0 and must stay 0. twelve.wav has 12 bytes, one frame and a half: the lone 0.5 is
    // dropped and must not count for the peak either, or the two 0.25 samples would reach just
    // half scale. short.wav has 4 + 3 = 7 bytes, less than one frame.
    struct Case
    {
        const char* name;
        std::vector<float> samples;
        size_t extra;
        int frames;  // -1: nothing written
        double peak; // sox's maximum amplitude
    } cases[] = {
        {"half.wav", {0.5f, -0.25f, 0.1f, 0.0f, -0.3f, 0.2f}, 0, 3, 32767.0 / 32768.0},
        {"silence.wav", {0.0f, 0.0f, 0.0f, 0.0f}, 0, 2, 0.0},
        {"twelve.wav", {0.25f, 0.25f, 0.5f}, 0, 1, 32767.0 / 32768.0},
        {"short.wav", {0.25f}, 3, -1, 0.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        writeCapture(c.samples, c.extra);
        Platform::Cocoa::clearShownFilePanels();
        const std::string wav = dir.file(c.name);
        panelAnswers = {wav};
        editor->saveAudio();
        // With less than a frame there is nothing to save, so not even the dialog appears.
        if (c.frames < 0) {
            EXPECT_TRUE(panels().empty());
            EXPECT_FALSE(fs::exists(wav));
            continue;
        }
        ASSERT_EQ(panels().size(), 1u);
        EXPECT_EQ(panels()[0].title, "Export to Audio...");
        EXPECT_EQ(panels()[0].types[0].extension, "wav");
        EXPECT_EQ(status(), "Exporting... complete.");
        EXPECT_FALSE(fs::exists(capture()));
        EXPECT_EQ(info(wav, "-b"), "16");
        EXPECT_EQ(info(wav, "-c"), "2");
        EXPECT_EQ(info(wav, "-r"), "44100");
        EXPECT_EQ(info(wav, "-s"), std::to_string(c.frames));
        EXPECT_NEAR(statOf(wav, "Maximum amplitude"), c.peak, 1e-6);
    }
}

TEST_F(Export, CancellingDeletesTheCapture)
{
    // Two floats are 8 bytes, exactly one frame and the least that brings up the dialog.
    writeCapture({0.5f, 0.5f});
    panelAnswers = {""};
    editor->saveAudio();
    EXPECT_EQ(status(), "Export... cancelled.");
    EXPECT_FALSE(fs::exists(capture()));
    // The capture went with the cancel, so this call finds no file and the panel count stays at
    // one.
    editor->saveAudio();
    EXPECT_EQ(panels().size(), 1u) << "nothing left to save";
}

TEST_F(Export, APlayedPatternIsWrittenWithEveryRenderedFrame)
{
    engine->setSampleRate(44100.0f);
    Qx::PelornSample& s = engine->song.instruments.samples()[0];
    ASSERT_TRUE(s.data.create(1, 16, 44100, 44100));
    std::fill(s.data.data.data[0], s.data.data.data[0] + 44100, 0.25f);
    Qx::PelornRow& cell = engine->song.patterns[0].tracks[0].cells[0];
    cell.pitch = 60;
    // Instrument numbers start at 1, with 0 for no instrument, so number 1 plays samples()[0].
    cell.instrument.number = 1;

    // Export has to be armed before playback starts, or the first blocks would be missing from the
    // capture.
    editor->setExporting(1);
    editor->playPattern(0, 0);
    int frames = 0;
    for (int b = 0; b < 20; ++b) {
        ASSERT_EQ(engine->prepare(512), Qx::Pelorn::Rendered);
        // The test stands in for the audio output and marks the block as taken before it asks for
        // the next. Twenty blocks of 512 give 10240 frames, the length sox must report.
        engine->outputBus.ready = false;
        frames += 512;
    }
    const std::string wav = dir.file("played.wav");
    panelAnswers = {wav};
    // Here Stop leads straight to the save dialog, since audio was captured.
    editor->dispatcher(Qx::Stop);
    ASSERT_TRUE(fs::exists(wav));
    EXPECT_EQ(info(wav, "-s"), std::to_string(frames));
    EXPECT_NEAR(statOf(wav, "Maximum amplitude"), 32767.0 / 32768.0, 1e-6);
}

// ---- menus -----------------------------------------------------------------------------------

TEST_F(Files, TheFileMenuInAHostAndInTheStandAloneHost)
{
    Qx::PelornDropList list(nullptr, Qx::Rect{0, 0, 100, 20}, nullptr);
    editor->buildFileMenu(list);
    const std::vector<std::string> fixed = {
        "New (\u2318N)", "Open... (\u2318O)", "Save/Update (\u2318S)", "Save As... (\u21e7\u2318S)", "-",
        "Import...",     "Export..."};
    EXPECT_EQ(labels(list.getRoot()), fixed) << "no separator without recent files";
    EXPECT_EQ(ids(list.getRoot()), (std::vector<int>{0, 1, 2, 3, -1, 4, -1}));
    EXPECT_EQ(ids(list.getRoot()->GetChildren()[6]), (std::vector<int>{5, 7}));

    plugin.product = "Quorvalen";
    // Added first, so it is the oldest entry. The recovery file is in the list but must not show
    // in the menu, which offers just a.kv and b.kv.
    editor->recentFiles.add(dir.file("~recovery.kv"));
    editor->recentFiles.add(dir.file("b.kv"));
    editor->recentFiles.add(dir.file("a.kv"));
    editor->buildFileMenu(list);
    const Qx::Tree* root = list.getRoot();
    std::vector<std::string> all = fixed;
    for (const char* more : {"-", "Settings", "-", "", "", "-", "Quit (\u2318Q)"})
        all.push_back(more);
    // The two blank places are filled here because the menu shows shortened paths that depend on
    // the temporary folder. The file added last comes first. Their ids count up from 13, after the
    // 12 of Quit.
    all[10] = Qx::System::File::GetShortPath(dir.file("a.kv").c_str());
    all[11] = Qx::System::File::GetShortPath(dir.file("b.kv").c_str());
    EXPECT_EQ(labels(root), all);
    EXPECT_EQ(ids(root), (std::vector<int>{0, 1, 2, 3, -1, 4, -1, -1, -1, -1, 13, 14, -1, 12}));
    const Qx::Tree* settings = root->GetChildren()[8];
    EXPECT_EQ(ids(settings), (std::vector<int>{8, -1, -1}));
    EXPECT_EQ(ids(settings->GetChildren()[2]), (std::vector<int>{10, 11}));

    editor->fileMenu(Qx::PelornEditor::FileQuit);
    editor->fileMenu(Qx::PelornEditor::FileInstallVST);
    // Both choices are passed to the host, in the order they were made.
    EXPECT_EQ(plugin.hostCommands, (std::vector<int>{9, 8}));
}

TEST_F(Files, OpeningARecentFileMovesItToTheFrontOrDropsIt)
{
    const std::string good = savedSong("good.kv");
    editor->recentFiles.add(good);
    editor->recentFiles.add(dir.file("gone.kv"));
    editor->recentFiles.add(dir.file("first.kv"));
    // Newest first, the list is first, gone, good, so 2 is good.kv. Loading it gives good, first,
    // gone.
    editor->loadRecent(2);
    EXPECT_EQ(status(), "Loading... complete.");
    EXPECT_EQ(editor->recentFiles.size(), 3u);
    EXPECT_EQ(recent(0), good);

    // Now 2 is gone.kv, which was never written: the load fails and the entry is dropped. first.kv
    // does not exist either but stays, since nobody tried to open it.
    editor->loadRecent(2);
    EXPECT_EQ(status(), "Loading... failed.");
    EXPECT_EQ(editor->recentFiles.size(), 2u);
    EXPECT_EQ(recent(0), good);
    EXPECT_EQ(recent(1), dir.file("first.kv"));
    // Positions outside the list are ignored and change nothing.
    editor->loadRecent(5);
    editor->loadRecent(-1);
    EXPECT_EQ(editor->recentFiles.size(), 2u);
}

TEST_F(Files, TheInstrumentMenuListsByCategoryWithInstrumentNumbersAsIds)
{
    // Takes the instrument number, which starts at 1, while edit() counts from 0. The code is
    // exactly two characters, copied without a terminator, so the third is set to zero by hand.
    auto make = [&](int n, const char* code, const char* name, const char* category) {
        engine->song.instruments.edit(n - 1, [&](Qx::PelornInstrument& in) {
            in.setName(name);
            std::memcpy(in.label, code, 2);
            in.label[2] = 0;
            in.category = category;
        });
    };
    make(1, "Pn", "Piano", "Keyboard");
    make(3, "Zi", "Zither", "Folk");
    make(5, "Vn", "Violin", "Strings");
    make(6, "$a", "Mine", "Found");
    make(7, "Bj", "Banjo", "Folk");

    Qx::PelornDropList list(nullptr, Qx::Rect{0, 0, 100, 20}, nullptr);
    editor->updateInstrumentMenu(&list, 5);
    const Qx::Tree* root = list.getRoot();
    // The built-in categories are listed even when no instrument uses them. Folk and Found are not
    // among them and follow at the end.
    std::vector<std::string> expected = {"00: (no instrument)",
                                         "-",
                                         "Keyboard",
                                         "Guitar / Bass",
                                         "Strings",
                                         "Woodwind",
                                         "Brass",
                                         "Orchestral",
                                         "Vocal",
                                         "Electronic",
                                         "Tuned Percussion",
                                         "Drums / Percussion",
                                         "Drum Loops",
                                         "-",
                                         "Synthesiser",
                                         "Physical Models",
                                         "External / MIDI",
                                         "-",
                                         "Imported Instruments",
                                         "User Samples",
                                         "Folk",
                                         "Found"};
    EXPECT_EQ(labels(root), expected);
    const Qx::Tree* folk = root->GetChildren()[20];
    // Entries follow the instrument number and not the name, so Zither comes before Banjo. The ids
    // are the numbers 3 and 7, which skip the places in between.
    EXPECT_EQ(labels(folk), (std::vector<std::string>{"Zi: Zither", "Bj: Banjo"}));
    EXPECT_EQ(ids(folk), (std::vector<int>{3, 7}));
    EXPECT_EQ(ids(root->GetChildren()[4]), (std::vector<int>{5}));
    // The current value is the id 5, not a position in the tree, and the cursor finds the entry
    // inside the Strings submenu.
    EXPECT_EQ(list.getCurrent(), 5);
    EXPECT_EQ(list.getCursor()->label, "Vn: Violin");
}

} // namespace
