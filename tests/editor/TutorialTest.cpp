// Tutorial and example packages among the bundle's resources, built here with `zip`: the
// question, the song they load, their page and their detection video.
#include "editor/PelornHelpUI.h"
#include "platform/foundation/Bundle.h"
#include "tests/editor/EditorShellSupport.h"
#include "ui/Overlay.h"

#include <filesystem>
#include <string>
#include <thread>

namespace fs = std::filesystem;

namespace {

// Points the process-wide bundle resource folder at a folder in the test's own directory, so a
// test has to build its package there before opening it.
class Tutorials : public QxTest::Shell
{
protected:
    Tutorials() : savedResources(Platform::Foundation::bundleResourceFolder())
    {
        make();
        resources = dir.path() + "/res";
        fs::create_directories(resources);
        Platform::Foundation::setBundleResourceFolder(resources);
        // currentTutorial is static and would carry over from an earlier test; its null name is
        // also what the tests of a refused load look for.
        Qx::PelornEditor::currentTutorial = VSTGUI::CResourceDescription();
        // With an old page file gone, finding it after a load shows that this load wrote it.
        std::remove(prefs("~zelktmp.htm").c_str());
    }
    ~Tutorials() override { Platform::Foundation::setBundleResourceFolder(savedResources); }

    Qx::PelornHelpUI& panel() { return *static_cast<Qx::PelornHelpUI*>(editor->help); }

    // A package: the song of a second engine whose pattern 0 has a note at row 5 of channel 1,
    // plus the named files.
    void package(const std::string& name, bool readme, const std::string& video = "")
    {
        // A separate engine keeps the note out of the engine under test, so a 48 found there came
        // from the package.
        auto other = std::make_unique<Qx::Pelorn>();
        other->song.patterns[0].tracks[1].setRows(64);
        other->song.patterns[0].tracks[1].cells[5].pitch = 48;
        const std::string work = dir.path() + "/work-" + name;
        fs::create_directories(work);
        ASSERT_TRUE(other->save((work + "/song.kv").c_str(), 0));
        // The saved song is itself a zip archive, so it becomes the package by a rename and zip
        // merely adds files to it.
        fs::rename(work + "/song.kv", resources + "/" + name);
        std::string files;
        if (readme) {
            QxTest::writeFile(work + "/readme.htm", "<html><body>Read me</body></html>");
            files += " readme.htm";
        }
        if (!video.empty()) {
            QxTest::writeFile(work + "/video.obj", video);
            files += " video.obj";
        }
        // zip runs inside the work folder so that the entries get bare names without a path.
        if (!files.empty())
            QxTest::run("cd '" + work + "' && zip -q '" + resources + "/" + name + "'" + files + " 2>&1");
        // Adding files must have kept the song's own entry. A failed ASSERT ends only this helper,
        // not the calling test.
        ASSERT_TRUE(QxTest::run("unzip -l '" + resources + "/" + name + "'").find("Module.xml") !=
                    std::string::npos);
    }
    // Channel and row count from 0. A channel without a track gives -1; the row is not checked
    // against the track's length.
    int pitchAt(int channel, int row)
    {
        Qx::PelornTrack* t = engine->song.patterns[0].tracks.get(channel);
        return t ? t->cells[row].pitch : -1;
    }
    void open(const char* name) { editor->loadTutorial(VSTGUI::CResourceDescription(name)); }

    std::string savedResources;
    std::string resources;
};

// Either field of the alert may hold the text, but it must match exactly, down to the trailing
// space of the tutorial question.
bool shows(const Platform::Cocoa::Alert& a, const std::string& title)
{
    return a.messageText == title || a.informativeText == title;
}

const std::string kVideo = "QXSNv00020003f1c00[500500200100]0.90f2";

} // namespace

TEST_F(Tutorials, YesLoadsTheSongAndShowsThePageAndReopeningOnlyShowsThePageAgain)
{
    package("Tutorial3.zip", true);
    // The answer is set up first because the question comes up inside open().
    answer({"Yes"});
    open("Tutorial3.zip");
    ASSERT_EQ(alerts().size(), 1u);
    EXPECT_TRUE(shows(alerts()[0], "Load interactive tutorial...? "));
    EXPECT_EQ(pitchAt(1, 5), 48) << "the package's song";
    EXPECT_STREQ(Qx::PelornEditor::currentTutorial.name, "Tutorial3.zip");
    EXPECT_TRUE(panel().text);
    EXPECT_EQ(panel().page, "Tutorial3.zip");
    EXPECT_TRUE(fs::exists(prefs("~zelktmp.htm")));
    EXPECT_TRUE(panel().visible);
    EXPECT_EQ(panel().getWidth(), Qx::PelornHelpUI::kTutorialWidth);

    // Hidden first, so that a visible panel afterwards is the work of the second open.
    panel().show(false);
    open("Tutorial3.zip");
    EXPECT_EQ(alerts().size(), 1u) << "no second question";
    EXPECT_TRUE(panel().visible);
}

TEST_F(Tutorials, NoForAnExampleWithoutAPageHidesHelpAndLeavesTheSong)
{
    package("FurElise.zip", false);
    // The same cell as the package's note with another pitch: 7 afterwards means the song was left
    // alone, 48 that it was replaced.
    engine->song.patterns[0].tracks[1].setRows(64);
    engine->song.patterns[0].tracks[1].cells[5].pitch = 7;
    panel().show(true);
    answer({"No"});
    open("FurElise.zip");
    ASSERT_EQ(alerts().size(), 1u);
    EXPECT_TRUE(shows(alerts()[0], "Load example..."));
    EXPECT_EQ(pitchAt(1, 5), 7);
    EXPECT_FALSE(panel().visible);
    EXPECT_FALSE(panel().text);
    EXPECT_EQ(Qx::PelornEditor::currentTutorial.name, nullptr);

    // A package missing from the resources reads as empty: nothing is loaded, even with Yes.
    answer({"Yes"});
    open("NoSuchExample.zip");
    EXPECT_EQ(pitchAt(1, 5), 7);
}

TEST_F(Tutorials, ASongInUseIsReportedAndNothingChanges)
{
    package("Tutorial1.zip", true);
    std::atomic<bool> held{false}, release{false};
    std::thread holder([&] {
        ASSERT_TRUE(engine->song.lock(kLockForever));
        held = true;
        while (!release)
            std::this_thread::yield();
        engine->song.unlock();
    });
    // Opening before the other thread has the lock would let the load succeed.
    while (!held)
        std::this_thread::yield();
    answer({"Yes"});
    open("Tutorial1.zip");
    // Released only after open() has returned, so the song is locked for the whole attempt, and
    // before join(), which would otherwise never end.
    release = true;
    holder.join();
    EXPECT_EQ(newest(), "ERROR: Song in use - stop playback before loading a new file.");
    // The engine's own song has no track in channel 1; the package's would give 48.
    EXPECT_EQ(pitchAt(1, 5), -1);
    EXPECT_EQ(Qx::PelornEditor::currentTutorial.name, nullptr);
}

TEST_F(Tutorials, APackageVideoDrivesTheOverlayAndWritesDetectionsIntoAnnotatedRows)
{
    package("Tutorial15.zip", true, kVideo);
    // Refusing the song does not refuse the video: the detections are loaded all the same.
    answer({"No"});
    open("Tutorial15.zip");
    EXPECT_EQ(newest(), "Object detections loaded successfully.");
    ASSERT_EQ(panel().getVideo(), &editor->vision.video);
    EXPECT_TRUE(panel().overlay);
    EXPECT_EQ(editor->vision.video.frames.size(), 2u);

    // No target annotation in pattern 0: only the overlay is redrawn.
    Qx::PelornPattern before = engine->song.patterns[0];
    Platform::Cocoa::RunLoop::main().drain();
    panel().event("VFRM 1");
    for (int c = 0; c < 64; ++c) {
        const Qx::PelornTrack* now = engine->song.patterns[0].tracks.get(c);
        const Qx::PelornTrack* was = before.tracks.get(c);
        // A track made or removed by the event counts as a change too, so presence is compared
        // before contents.
        ASSERT_EQ(now == nullptr, was == nullptr) << c;
        if (now) {
            EXPECT_FALSE(*now != *was) << c;
        }
    }
    EXPECT_TRUE(host.getOverlay()->needsRedraw());

    // A "persons" annotation (found ignoring case) takes the person count and the clusters.
    Qx::Annotation a;
    a.start.channel = 2;
    a.start.row = 8;
    a.end.channel = 2;
    a.end.row = 14;
    a.text = "persons";
    engine->song.patterns[0].annotations.add(a);
    panel().event("VFRM 0");
    Qx::PelornTrack* track = engine->song.patterns[0].tracks.get(2);
    ASSERT_NE(track, nullptr);
    EXPECT_EQ(track->cells[8].parameterValue(), 1) << "one person in frame 1";

    // A damaged video gives the panel none, without a message.
    package("ExerciseVelk1.1.zip", true, "QXSNv00020003f2");
    answer({"No"});
    const std::string last = newest();
    open("ExerciseVelk1.1.zip");
    // The previous package's video was valid, so null also shows that it does not stay attached to
    // the panel.
    EXPECT_EQ(panel().getVideo(), nullptr);
    EXPECT_EQ(newest(), last);
}
