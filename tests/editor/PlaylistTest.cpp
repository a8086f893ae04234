// Presentation playlists: the ".kvy" reader, the show's state machine and the editor running it.
#include "base/MemoryFile.h"
#include "base/Video.h"
#include "editor/Playlist.h"
#include "editor/PelornSplashUI.h"
#include "platform/cocoa/Input.h"
#include "tests/editor/EditorShellSupport.h"

#include <filesystem>
#include <string>
#include <unistd.h>
#include <vector>

namespace fs = std::filesystem;
using Playlist = Qx::PelornModule::Playlist;

namespace {

std::string fixture(const char* name)
{
    return std::string(QX_TEST_DATA_DIR) + "/playlist/" + name;
}

// Reads a list from memory, with "/shows" standing for the folder it lies in. Tests that compare a
// resulting path use absolute ones such as "/s/a.kv", so that folder does not enter the result.
bool loadText(Playlist& p, const std::string& text)
{
    Qx::CMemoryFile file(text.data(), uint32_t(text.size()));
    return p.load(file, "/shows");
}

// Frames instead of wall time while a test runs.
struct Frames
{
    // A rate other than 0 makes the playlist count ticks instead of reading its clock. The
    // destructor writes 0, not the earlier rate, so two of these must not overlap.
    explicit Frames(double fps) { Qx::Video::FPS = fps; }
    ~Frames() { Qx::Video::FPS = 0; }
};

} // namespace

TEST(PlaylistFile, TheFixturesAreWellFormedXML)
{
    // Standard error is merged into the output and the exit status is printed last, so "0\n" alone
    // means both that xmllint succeeded and that it had nothing to say.
    const std::string out = QxTest::run("xmllint --noout '" + fixture("show.kvy") + "' '" +
                                        fixture("Unclosed.kvy") + "' 2>&1; echo $?");
    EXPECT_EQ(out, "0\n");
}

TEST(PlaylistFile, EntriesResolveBesideTheListAndActionsNeedATimeAndSomethingToDo)
{
    Playlist p;
    ASSERT_TRUE(p.load(fixture("show.kvy").c_str()));
    ASSERT_EQ(p.size(), 3);
    const std::string folder = fs::path(fixture("show.kvy")).parent_path().string();
    EXPECT_EQ(p.entries[0].path, folder + "/first.kv");
    EXPECT_EQ(p.entries[1].path, "songs/second.kv") << "a path with a separator is used as written";
    EXPECT_EQ(p.entries[2].path, "");
    EXPECT_EQ(p.entries[0].caption, "First Song");
    EXPECT_EQ(p.entries[0].tagline, "played beside the list");
    EXPECT_EQ(p.entries[0].colour, 2);
    // Stored as read although the card has no such colour: the range is judged only when the card
    // is shown, as the Show test with colour 9 checks.
    EXPECT_EQ(p.entries[1].colour, 9);
    EXPECT_EQ(p.entries[0].style, 0);

    const auto& a = p.entries[0].actions;
    // Fatal, because the lines below index a[0] to a[3].
    ASSERT_EQ(a.size(), 4u) << "no time, or nothing to do: dropped";
    EXPECT_EQ(a[0].kind, Playlist::Action::Command);
    EXPECT_EQ(a[0].text, "PatternEditor.Pattern.SelectAll");
    EXPECT_EQ(a[1].kind, Playlist::Action::Code) << "code wins over command";
    EXPECT_EQ(a[1].text, "x = 1");
    EXPECT_DOUBLE_EQ(a[1].time, 1.5);
    EXPECT_EQ(a[2].kind, Playlist::Action::Position);
    EXPECT_EQ(a[2].x, 4);
    EXPECT_EQ(a[2].y, 0);
    EXPECT_EQ(a[3].x, 1);
    EXPECT_EQ(a[3].y, 7);
    EXPECT_EQ(p.index, 0);
    EXPECT_EQ(p.state, 0);
}

TEST(PlaylistFile, AListNamedWithoutAFolderIsFoundInTheCurrentOne)
{
    QxTest::TempDir dir;
    fs::copy_file(fixture("show.kvy"), dir.file("show.kvy"));
    const fs::path before = fs::current_path();
    fs::current_path(dir.path());
    Playlist p;
    // The result is kept and the working folder put back first, because ASSERT_TRUE returns from
    // the test at once and later tests would then run in a deleted folder.
    const bool loaded = p.load("show.kvy");
    fs::current_path(before);
    ASSERT_TRUE(loaded);
    // The current folder is reported with its links resolved, for example /private/tmp for /tmp on
    // macOS, so the expected path has to be resolved too.
    EXPECT_EQ(p.entries[0].path, fs::canonical(dir.path()).string() + "/first.kv");
}

TEST(PlaylistFile, BadInputLoadsNothingOrWhatWasWhole)
{
    // Loading succeeds as soon as a playlist element is found; damage after it costs at most the
    // broken part. The unfinished action tag, for example, still leaves its file entry, so the
    // result is true with 1 entry, while a file tag without a playlist around it counts for
    // nothing.
    struct Case
    {
        const char* text;
        bool loaded;
        int entries;
    } cases[] = {
        {"", false, 0},
        {"<file path=\"a.kv\"/>", false, 0},
        {"<notaplaylist><file path=\"a.kv\"/></notaplaylist>", false, 0},
        {"<playlist/>", true, 0},
        {"<playlist><file caption=\"no path\"/></playlist>", true, 1},
        {"<playlist><file path=\"a.kv\"><action time=\"1\" command=\"Stop\"", true, 1},
        {"<playlist><file path=\"a.kv\" <<< ><action time=\"x\" x=\"1\"/></file>", true, 1},
        {"<playlist><<<<>>>></playlist>", true, 0},
        {"\x01\xff<playlist>\x01<file path=\"\x80\"/>", true, 1},
    };
    for (const Case& c : cases) {
        Playlist p;
        EXPECT_EQ(loadText(p, c.text), c.loaded) << c.text;
        EXPECT_EQ(p.size(), c.entries) << c.text;
    }
    Playlist missing;
    EXPECT_FALSE(missing.load("/no/such/show.kvy"));
    EXPECT_TRUE(missing.empty());
}

TEST(PlaylistMachine, TheWaitsCountFramesWhileAVideoIsExported)
{
    Frames frames(25);
    Playlist p;
    ASSERT_TRUE(loadText(
        p, "<playlist><file path=\"/s/a.kv\"><action time=\"0\" command=\"Stop\"/></file></playlist>"));
    std::vector<Playlist::Action> due;
    // The first tick asks for the card. The 50 silent ticks after it are 2 s at 25 frames per
    // second, and the next one hands out the file to load.
    EXPECT_EQ(p.tick(&due), Playlist::Show);
    for (int i = 0; i < 50; ++i)
        ASSERT_EQ(p.tick(&due), nullptr) << i;
    // The path itself is the signal here, so it is compared as text, while the fixed signals such
    // as Show and Play are compared by pointer.
    const Playlist::Signal file = p.tick(&due);
    ASSERT_NE(file, nullptr);
    EXPECT_STREQ(file, "/s/a.kv");
    int ticks = 0;
    while (p.tick(&due) == nullptr)
        ++ticks;
    EXPECT_EQ(ticks, 425) << "17 s at 25 frames per second";
    EXPECT_EQ(due.size(), 1u) << "the actions due at 0 come with the hide signal";
}

TEST(PlaylistMachine, ActionsComeDueByElapsedTimeAndTheShowEndsAfterTheLastEntry)
{
    // Static, because the clock is a plain function pointer and a lambda with a capture could not
    // be stored in it.
    static double now = 1000.0;
    double (*saved)() = Playlist::clock;
    Playlist::clock = [] { return now; };
    Playlist p;
    ASSERT_TRUE(loadText(p, "<playlist><file path=\"/s/a.kv\"><action time=\"0.5\" command=\"A\"/>"
                            "<action time=\"2\" command=\"B\"/></file></playlist>"));
    // Skips the card and its waits: from state 4 with nothing left to wait for, the next tick
    // starts playback.
    p.wait = 0;
    p.state = 4;
    std::vector<Playlist::Action> due;
    EXPECT_EQ(p.tick(&due), Playlist::Play);
    // One second after Play: past A's 0.5 s, short of B's 2 s.
    now += 1.0;
    EXPECT_EQ(p.tick(&due), Playlist::Stop);
    ASSERT_EQ(due.size(), 1u);
    EXPECT_EQ(due[0].text, "A");
    // Now 2.5 s after Play, so B is due as well. The test does not empty the vector between ticks,
    // so B is expected behind A.
    now += 1.5;
    EXPECT_EQ(p.tick(&due), Playlist::Stop);
    ASSERT_EQ(due.size(), 2u);
    EXPECT_EQ(due[1].text, "B");

    // Index 1 lies past the only entry, which is how the machine knows that the show has ended.
    ++p.index;
    p.restartEntry();
    EXPECT_EQ(p.tick(&due), Playlist::End);
    // The clock is shared by all playlists, so the real one must be back before the next test.
    Playlist::clock = saved;
}

TEST(PlaylistMachine, PlayVideoBuildsTheTitleAndCreditsShow)
{
    Playlist p;
    p.playVideo();
    ASSERT_EQ(p.size(), 2);
    EXPECT_EQ(p.entries[0].path, "*");
    EXPECT_EQ(p.entries[0].style, 0x89);
    EXPECT_FALSE(p.entries[0].caption.empty());
    EXPECT_EQ(p.entries[1].path, "");
    EXPECT_EQ(p.entries[1].style, 0x1E);
    EXPECT_EQ(p.index, 0);
}

namespace {

// Runs playlists in a whole editor. The constructor saves the shell's song as song.kv in the
// temporary folder, where the tests also write their lists, so an entry with the path "song.kv"
// resolves to a file that loads.
class Show : public QxTest::Shell
{
protected:
    Show()
    {
        make();
        song = dir.file("song.kv");
        // EXPECT and not ASSERT: a fatal assertion returns from the function, which GoogleTest
        // does not allow in a constructor.
        EXPECT_TRUE(engine->save(song.c_str(), 0));
    }
    // Ticks the editor until the playlist's state is `state` (at most n ticks); whether it got there.
    bool runTo(int state, int n = 100)
    {
        // The state is looked at before each tick, so a playlist already there is not advanced,
        // and the last line covers an arrival on the final tick. An emptied playlist counts as not
        // reached, even if its state number matches.
        for (int i = 0; i < n && !editor->playlist.empty(); ++i) {
            if (editor->playlist.state == state) return true;
            editor->processPlaylist();
        }
        return editor->playlist.state == state && !editor->playlist.empty();
    }
    // At one frame per second, a wait of n seconds takes about n ticks: the card's 17 s pass well
    // within the 100 ticks runTo allows.
    Frames frames{1};
    std::string song;
};

} // namespace

TEST_F(Show, EntriesShowTheirCardLoadTheSongPlayAndEndTheShow)
{
    const std::string kvy = dir.file("show.kvy");
    QxTest::writeFile(kvy,
                      "<playlist><file path=\"song.kv\" caption=\"Hello\" tagline=\"world\" colour=\"3\">"
                      "<action time=\"0\" command=\"BaseOctaveUp\"/></file></playlist>");
    const int octave = editor->octave;
    ASSERT_TRUE(editor->loadModule(kvy.c_str(), false));
    ASSERT_EQ(editor->playlist.size(), 1);

    editor->processPlaylist(); // the card
    EXPECT_EQ(editor->splash->getCaption().text, "Hello");
    EXPECT_EQ(editor->splash->getText(), "world");
    EXPECT_EQ(editor->splash->getColour().value, 0x908070FFu);
    EXPECT_TRUE(editor->splash->isVisible());

    ASSERT_TRUE(runTo(4));
    EXPECT_EQ(page().grids.editInfo.layout, 0);
    EXPECT_TRUE(engine->preferences.followpattern);
    EXPECT_TRUE(engine->preferences.showdependencies);
    EXPECT_EQ(editor->octave, octave + 1) << "the action due at 0 ran";
    ASSERT_TRUE(runTo(5)) << "played after the card's fade";
    EXPECT_TRUE(engine->isSongPlaying() || engine->playMode.load() >= 4);

    // The song stops by itself: the next tick starts the next entry, and there is none.
    engine->stop();
    editor->processPlaylist();
    EXPECT_EQ(editor->playlist.index, 1);
    EXPECT_EQ(editor->playlist.state, 0);
    // Index 1 is past the only entry, so this tick ends the show, empties the list and sets the
    // index to -1.
    editor->processPlaylist();
    EXPECT_TRUE(editor->playlist.empty()) << "the show is over";
    EXPECT_EQ(editor->playlist.index, -1);

    // Later playback is no longer stopped by the show.
    editor->playPattern(-1, 0);
    editor->update();
    EXPECT_NE(engine->playMode.load(), 0);
}

TEST_F(Show, AColourOutsideTheTableKeepsTheCardColourAndAFailedLoadEndsTheShow)
{
    const std::string kvy = dir.file("bad.kvy");
    QxTest::writeFile(kvy, "<playlist><file path=\"missing.kv\" caption=\"X\" colour=\"9\"/></playlist>");
    // A value set beforehand shows that colour 9 leaves the card as it was, instead of giving it
    // some default.
    editor->splash->setColour(Qx::ColourRGB(0x12345678));
    ASSERT_TRUE(editor->loadModule(kvy.c_str(), false));
    editor->processPlaylist();
    EXPECT_EQ(editor->splash->getColour().value, 0x12345678u);
    // Bounded, so a show that fails to end gives a failed check and not an endless loop.
    for (int i = 0; i < 40 && !editor->playlist.empty(); ++i)
        editor->processPlaylist();
    EXPECT_TRUE(editor->playlist.empty());
    EXPECT_EQ(newest(), "ERROR: Loading '" + dir.path() + "/missing.kv' failed.");
}

TEST_F(Show, OpeningAnUppercaseKvyStartsTheShowWithoutStoppingPlaybackOrTouchingTheSong)
{
    const std::string kvy = dir.file("SHOW.KVY");
    QxTest::writeFile(kvy, "<playlist><file path=\"song.kv\"/></playlist>");
    // The pitch in row 3 marks the present song: loading another one in its place would lose it.
    engine->song.patterns[0].tracks[0].setRows(64);
    engine->song.patterns[0].tracks[0].cells[3].pitch = 50;
    editor->playPattern(-1, 0);
    const int mode = engine->playMode.load();
    ASSERT_TRUE(editor->loadModule(kvy.c_str(), false));
    EXPECT_EQ(editor->playlist.size(), 1);
    EXPECT_EQ(engine->playMode.load(), mode);
    EXPECT_EQ(engine->song.patterns[0].tracks[0].cells[3].pitch, 50);
}

// Play Video's key (with Shift) plays the grid without headers and runs no show; from the menu
// the show runs, and Escape leaves it for the page while the music goes on.
TEST_F(Show, PlayVideoWithShiftPlaysBareAndEscapeLeavesTheShowPlaying)
{
    engine->library.loaded = true;
    engine->song.patterns[0].tracks[0].setRows(64);
    engine->song.patterns[0].tracks[0].cells[0].pitch = 60;
    // The dispatcher takes Shift from this shared state and not from an argument, so it is cleared
    // right after the call; otherwise the second PlayVideo would run without its show too.
    Platform::Cocoa::setModifiers(Platform::Cocoa::kModifierShift);
    editor->dispatcher(Qx::PlayVideo);
    Platform::Cocoa::setModifiers(0);
    EXPECT_TRUE(editor->playlist.empty()) << "no show with Shift";
    EXPECT_EQ(page().headerFactor(), 0.0f);
    EXPECT_GE(engine->playMode.load(), 4);
    editor->dispatcher(Qx::Stop);

    editor->dispatcher(Qx::PlayVideo);
    ASSERT_EQ(editor->playlist.size(), 2);
    EXPECT_EQ(page().headerFactor(), 0.0f);
    // At one frame per second, five ticks bring the card up but do not use up its 17 s, so Escape
    // arrives while it is still visible.
    for (int i = 0; i < 5; ++i)
        editor->processPlaylist();
    ASSERT_TRUE(editor->splash->isVisible());
    // Started apart from the show, so there is music for Escape to leave alone.
    editor->playPattern(-1, 0);
    const int playing = engine->playMode.load();

    Qx::PelornKeyCode escape;
    escape.virt = 6;
    editor->onKeyDown(escape);
    EXPECT_TRUE(editor->playlist.empty()) << "the show is over";
    EXPECT_EQ(editor->splash->state, Qx::PelornSplashUI::Hiding);
    EXPECT_EQ(engine->playMode.load(), playing) << "the music goes on";
    // Runs the header's animation to its end, in at most 100 steps, so that the factor below is
    // exactly 1.
    for (int i = 0; i < 100 && page().grids.active().animate(); ++i) {
    }
    EXPECT_EQ(page().headerFactor(), 1.0f);
    // Thirty seconds of show time, longer than the card's waits, so a stop left pending by the
    // show would have come by now.
    for (int i = 0; i < 30; ++i)
        editor->processPlaylist();
    EXPECT_EQ(engine->playMode.load(), playing) << "nothing of the show stops it later";
}
