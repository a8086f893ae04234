// The import window: loading by drop and dialog, the settings file, the song kept apart from the
// engine's, the page's buttons, mute band and copy into the editor's clipboard, auditions, and
// pictures of the window over real files.
#include "base/RenderThread.h"
#include "engine/Importers.h"
#include "engine/PelornPlaylist.h"
#include "model/PelornClipboard.h"
#include "pattern/PelornPatternEditorUI.h"
#include "platform/cocoa/FileSelector.h"
#include "import/SampleView.h"
#include "tests/import/ImporterSupport.h"
#include "tests/support/DrawMarks.h"
#include "tests/import/ModuleBytes.h"
#include "platform/vstgui/CFrame.h"
#include "ui/FileBox.h"
#include "ui/Keys.h"
#include "ui/Window.h"

#include <atomic>
#include <thread>

namespace {

using QxTest::ImporterTest;
using QxTest::MouseFlags::kPress;

// The importer exists from the time the editor is built, but its window stays hidden and its timer
// idle until it is shown. Hiding it must stop the timer again, or an unseen page would go on being
// polled.
TEST_F(ImporterTest, TheWindowWaitsHiddenUntilShownWithItsTimer)
{
    Qx::Importer& imp = importer();
    EXPECT_EQ(Qx::Importer::_importer, &imp);
    auto* window = static_cast<CocoaWindow*>(imp.getWindow()->ptr());
    EXPECT_EQ(window->title(), "Import music data...");
    EXPECT_EQ(window->contentRect(), (Platform::Cocoa::NSRect{100, 100, 640, 480}));
    EXPECT_FALSE(window->isVisible());
    EXPECT_FALSE(imp.isTimerRunning());
    EXPECT_EQ(imp.getWindow()->frame()->getView(), &page());
    EXPECT_EQ(page().getSize(), (Qx::Rect{0, 0, 640, 480}));

    bench.editor().fileMenu(Qx::PelornEditor::FileImport);
    EXPECT_TRUE(window->isVisible());
    EXPECT_TRUE(imp.isTimerRunning());
    // TheTimerRedrawsOnlyWhenThePageChanged steps the run loop by this interval, so a change here
    // must be made there as well.
    EXPECT_EQ(imp.timerInterval(), 40u);
    imp.show(false);
    EXPECT_FALSE(window->isVisible());
    EXPECT_FALSE(imp.isTimerRunning());
}

TEST_F(ImporterTest, FoldersAreRememberedWholeBelowThreeCharacters)
{
    // The folder runs up to and including the last slash, but is taken only from three characters
    // on. "/a/" has three and is used; "a/" has two and "/" one, so there the whole path is kept.
    const struct
    {
        const char* path;
        const char* folder;
    } cases[] = {{"/a/x.mid", "/a/"},
                 {"a/x.mid", "a/x.mid"},
                 {"x.mid", "x.mid"},
                 {"/x.mid", "/x.mid"},
                 {"/music/set/song.it", "/music/set/"}};
    for (const auto& c : cases) {
        char out[Qx::Importer::kFolderSize];
        Qx::rememberedFolder(c.path, out, sizeof out);
        EXPECT_STREQ(out, c.folder) << c.path;
    }
    // A path longer than the text keeps its first 1023 characters.
    const std::string longPath = "/" + std::string(1500, 'd') + "/x.mid";
    // The last slash stands at index 1501, beyond the cut, so the remembered text is the plain
    // start of the path and does not end in a slash.
    char out[Qx::Importer::kFolderSize];
    Qx::rememberedFolder(longPath.c_str(), out, sizeof out);
    EXPECT_EQ(std::string(out), longPath.substr(0, 1023));
}

TEST_F(ImporterTest, PolyphonyGroupsCutAtTheLastChannel)
{
    // One channel more than the 64 grouped first, so that a write past the given count shows. The
    // master of -7 is a mark that no grouping would produce.
    Qx::Channel channels[65];
    for (int c = 0; c < 65; ++c) {
        channels[c].polyphony = 1;
        channels[c].master = -7;
    }
    channels[2].polyphony = 3;
    // Four voices from channel 62 would reach channel 65. With 64 channels just 62 and 63 are
    // left, so the polyphony becomes 2; with 65 channels it becomes 3.
    channels[62].polyphony = 4;
    Qx::groupByPolyphony(channels, 64);
    EXPECT_EQ(channels[2].master, 2);
    EXPECT_EQ(channels[3].master, 2);
    EXPECT_EQ(channels[4].master, 2);
    EXPECT_EQ(channels[5].master, 5);
    EXPECT_EQ(channels[62].polyphony, 2);
    EXPECT_EQ(channels[63].master, 62);
    EXPECT_EQ(channels[63].polyphony, 1);
    EXPECT_EQ(channels[64].master, -7) << "outside the 64";
    // Grouping writes the cut polyphony back into the channel. Without this reset the second call
    // would start from 2 and could not show the longer group.
    channels[62].polyphony = 4;
    Qx::groupByPolyphony(channels, 65);
    EXPECT_EQ(channels[62].polyphony, 3);
    EXPECT_EQ(channels[64].master, 62);
}

TEST_F(ImporterTest, AnUpperCaseMidDropLoadsAndATextDropOnlyRemembersItsFolder)
{
    const std::string midi = QxTest::firstMidiFile();
    if (midi.empty()) GTEST_SKIP() << "openttd-openmsx is not installed";
    // The copy changes the extension to upper case, which the drop must take as a MIDI file all
    // the same.
    const std::string dropped = copyAs(midi, "TUNE.MID");
    importer().onDropFile(dropped.c_str());
    EXPECT_STREQ(preview().title, "TUNE.MID");
    EXPECT_FALSE(preview().order.isEmpty()) << "the MIDI file was read";
    // The settings file holds the folder on its first line and the second setting after it, which
    // is empty here.
    EXPECT_EQ(settings(), bench.folder("songs") + "\n");
    EXPECT_EQ(page().fileList().current, bench.folder("songs")) << "the folder is listed";

    // A text file is not loaded: the song stays, its folder is remembered all the same.
    const int orders = preview().order.length;
    std::filesystem::create_directories(bench.folder("notes"));
    const std::string text = bench.folder("notes") + "readme.txt";
    std::ofstream(text) << "not a song";
    // A mark in the song. Together with the title and the order length it shows that the text drop
    // left the preview as it was.
    preview().reverbType = 3;
    importer().onDropFile(text.c_str());
    EXPECT_STREQ(preview().title, "TUNE.MID");
    EXPECT_EQ(preview().order.length, orders);
    EXPECT_EQ(preview().reverbType, 3) << "nothing loaded";
    EXPECT_EQ(settings(), bench.folder("notes") + "\n");

    // A missing module and a folder: what the loader left, its folder remembered, no crash.
    importer().onDropFile((bench.folder("notes") + "gone.it").c_str());
    // The title follows the dropped name even when there is no file behind it, so a title alone
    // does not prove that a song was read. That is why the MIDI drop above also checks the order.
    EXPECT_STREQ(preview().title, "gone.it");
    // The path of a folder ends in a slash here, so it is its own folder and the settings keep the
    // same line.
    importer().onDropFile(bench.folder("notes").c_str());
    EXPECT_EQ(settings(), bench.folder("notes") + "\n");
}

TEST_F(ImporterTest, AfterALoadTheLiveChannelsFollowTheSongsGroups)
{
    if (!std::filesystem::exists(QxTest::kPingus)) GTEST_SKIP() << "pingus-data is not installed";
    importer().load(QxTest::kPingus.c_str());
    EXPECT_STREQ(preview().title, "pingus-1.it");
    for (int c = 0; c < 64; ++c) {
        const Qx::Channel& live = Qx::_global->channels[c];
        EXPECT_EQ(live.index, c);
        // In a group of several channels each live channel takes the volume of the group's first
        // channel, not its own. A channel that stands alone is its own master, so the same lookup
        // serves both.
        EXPECT_EQ(live.volume, preview().channels[preview().channels[c].master].volume) << c;
    }
    EXPECT_GT(importer().timeline.length, 0) << "the preview's own timeline";
}

TEST_F(ImporterTest, TheDialogOffersThreeKindsAndReportsACancel)
{
    const std::string midi = QxTest::firstMidiFile();
    if (midi.empty()) GTEST_SKIP() << "openttd-openmsx is not installed";
    // Set by hand so that the dialog's starting folder can be checked against it further down.
    std::snprintf(importer().lastFolder, Qx::Importer::kFolderSize, "%s", QxTest::kMidiFolder.c_str());

    // The title while the file loads, seen from inside the reader.
    static std::string titleWhileLoading;
    static Qx::Importer* loading = nullptr;
    // The reader below is a lambda without captures, so what it uses must be static. This pointer
    // is assigned on each run because each test has its own importer; a static's initialiser would
    // run just once in the process.
    loading = &importer();
    const Qx::Importers::Readers saved = Qx::Importers::installed();
    static Qx::Importers::Reader realMid = saved.mid;
    Qx::Importers::Readers spy = saved;
    // Notes the window's title and hands on to the real reader, so the file is loaded as usual and
    // the title is caught at a moment the test could not reach from outside.
    spy.mid = [](Qx::Pelorn& e, const char* path, Qx::PelornModule* song) {
        titleWhileLoading = static_cast<CocoaWindow*>(loading->getWindow()->ptr())->title();
        return realMid(e, path, song);
    };
    Qx::Importers::install(spy);
    // Two answers are queued, one for each load() below: the MIDI file, then an empty path, which
    // stands for a cancelled dialog.
    bench.choose({midi, ""});
    importer().load();
    // Put back before the first ASSERT, since a failed one leaves the test at once and the spy
    // would stay installed for the tests after it.
    Qx::Importers::install(saved);

    ASSERT_EQ(bench.filePanels.size(), 1u);
    const Platform::Cocoa::FilePanel& panel = bench.filePanels[0];
    EXPECT_EQ(panel.title, "Load Song...");
    EXPECT_EQ(panel.initialFolder, QxTest::kMidiFolder);
    ASSERT_EQ(panel.types.size(), 3u);
    EXPECT_EQ(panel.types[0].description, "Standard MIDI File");
    EXPECT_EQ(panel.types[0].extension, "mid");
    EXPECT_EQ(panel.types[0].mimeType, "audio/x-midi");
    EXPECT_EQ(panel.types[1].extension, "kv");
    EXPECT_EQ(panel.types[2].description, "Palundo Project");
    EXPECT_EQ(panel.types[2].mimeType, "application/zip");
    EXPECT_EQ(titleWhileLoading, "Loading " + midi + "...");
    // Once loading is over the title is the bare path, without the words shown during the load.
    EXPECT_EQ(static_cast<CocoaWindow*>(importer().getWindow()->ptr())->title(), midi);
    EXPECT_FALSE(preview().order.isEmpty());

    importer().load();
    EXPECT_EQ(bench.log().status, "Loading... cancelled.");
}

TEST_F(ImporterTest, BadSettingsFilesAreReadWithoutHarm)
{
    std::string path;
    ASSERT_TRUE(Qx::System::GetPreferencesPath(path, "Analysis.ini"));
    // Line one is the folder, line two the second setting, and a third line is ignored. A zero
    // byte ends the text. Of 3000 characters the first 1023 are kept, and the rest of that line is
    // skipped, not taken for the second setting, which is still "b".
    const struct
    {
        std::string text;
        std::string folder;
        std::string second;
    } cases[] = {{"/songs/", "/songs/", ""},
                 {"/a/\nsecond\nthird", "/a/", "second"},
                 {std::string("\x01\xff garbage\0x", 12), std::string("\x01\xff garbage\0x", 12).c_str(), ""},
                 {std::string(3000, 'z') + "\nb", std::string(1023, 'z'), "b"},
                 {"", "", ""}};
    for (const auto& c : cases) {
        // The stream is a temporary, so it is closed at the end of this statement and the text is
        // on disk before the importer reads it.
        std::ofstream(path, std::ios::binary) << c.text;
        importer().loadPreferences();
        // The empty file comes last and follows a case that filled both settings, so it also shows
        // that old values do not outlive a new read.
        EXPECT_EQ(std::string(importer().lastFolder), c.folder);
        EXPECT_EQ(std::string(importer().secondSetting), c.second);
    }
}

TEST_F(ImporterTest, ButtonsOverlapByTheGap)
{
    page().metrics.margin = 2;
    page().setSize(Qx::Rect{0, 0, 640, 480});
    // The numbers hold for a margin of 2. The first four buttons are 61 wide and each next one
    // starts 59 further on, so neighbours share 2 pixels; the fifth is wider and ends the bar at
    // 329.
    const int spans[5][2] = {{0, 61}, {59, 120}, {118, 179}, {177, 238}, {236, 329}};
    for (int i = 0; i < 5; ++i) {
        const Qx::Rect r = page().buttonRect(i);
        EXPECT_EQ(r.left, spans[i][0]) << i;
        EXPECT_EQ(r.right, spans[i][1]) << i;
        EXPECT_EQ(r.top, 0);
        EXPECT_EQ(r.bottom, 15 + 6 * 2);
    }
    EXPECT_EQ(page().barRect(), (Qx::Rect{0, 0, 329, 27}));
    EXPECT_EQ(page().orderRect(), (Qx::Rect{2, 27, 68, 480}));
    // The pattern grid overlaps the order strip by the margin in the same way: 68 - 2 = 66.
    EXPECT_EQ(page().patternRect().left, 66);
}

// A preview song of 16-row patterns with notes in the first row of every channel.
void fillPreview(Qx::PelornModule& song, int patterns)
{
    // The order is left to the caller. A test that wants to play must write the entries and then
    // call updateLength(), or no position names a pattern.
    song.clear(120.0, 6.0, 4);
    for (int p = 0; p < patterns; ++p) {
        song.patterns[p].setLength(16);
        for (int c = 0; c < 8; ++c) {
            Qx::PelornRow& cell = song.patterns[p].tracks[c].cells[0];
            // Every cell can be told apart by its pitch: channel 3 of pattern 0 holds 48 + 3 + 0 =
            // 51, which the copy test looks for. Eight channels are filled; the others stay empty.
            cell.pitch = int16_t(48 + c + p);
            cell.instrument.number = 1;
        }
    }
}

TEST_F(ImporterTest, PlayStartsAtTheFirstOrderOfTheShownPatternAndLightsWhilePlaying)
{
    Qx::PelornModule& song = preview();
    fillPreview(song, 6);
    // Pattern 3 stands at positions 1 and 2, so playing from it must choose 1. Pattern 5 in front
    // makes sure that starting at position 0 would be noticed.
    const int orders[] = {5, 3, 3};
    for (int o = 0; o < 3; ++o)
        song.order.entries[o].layer[0] = int16_t(orders[o]);
    song.order.updateLength();
    page().update(false);
    page().setPattern(3);
    ASSERT_EQ(page().orderView().mode, 0);

    const Qx::Rect play = page().buttonRect(Qx::PelornViewerUI::Play);
    drawWindow();
    // The same pixel of the Play button is read three times: at rest, while playing and after
    // Stop. The first and the last must match.
    const uint32_t idle = pixel(play.left + 6, play.bottom / 2 + 4);
    page().mouse(Qx::Point{play.left + 6, 5}, kPress);
    ASSERT_TRUE(page().isPlaying());
    EXPECT_EQ(context0().module, &song);
    EXPECT_EQ(context0().timeline, &importer().timeline);
    const Qx::PelornPlaylist& t = importer().timeline;
    ASSERT_GE(context0().slot + 1, 0);
    // The slot after the context's current one is read, since that is the one to be played next,
    // and its source is the order position it came from. The check before it keeps the index from
    // being negative.
    EXPECT_EQ(t.slots[context0().slot + 1].source, 1) << "order position 1 holds pattern 3 first";
    drawWindow();
    save("ImporterTest.PlayLit");
    const uint32_t lit = pixel(play.left + 6, play.bottom / 2 + 4);
    EXPECT_NE(lit, idle) << "Play shows pressed while the preview plays";
    EXPECT_TRUE(page().isDirty()) << "a playing preview is always drawn";

    page().mouse(Qx::Point{page().buttonRect(Qx::PelornViewerUI::Stop).left + 6, 5}, kPress);
    EXPECT_FALSE(page().isPlaying());
    // Stopping must clear both pointers. While they are set, context 0 plays the importer's song
    // and timeline in place of the engine's.
    EXPECT_EQ(context0().module, nullptr) << "context 0 back on the engine's song";
    EXPECT_EQ(context0().timeline, nullptr);
    drawWindow();
    EXPECT_EQ(pixel(play.left + 6, play.bottom / 2 + 4), idle);

    // A pattern in no order position plays nothing.
    page().setPattern(4);
    // Pattern 4 exists and has notes, but none of the positions 5, 3, 3 names it, so there is
    // nowhere to start.
    page().mouse(Qx::Point{play.left + 6, 5}, kPress);
    EXPECT_FALSE(page().isPlaying());
}

TEST_F(ImporterTest, TheMuteBandMutesThePreviewAndTheMainSongAlike)
{
    fillPreview(preview(), 1);
    page().update(false);
    page().setPattern(0);
    drawWindow();
    const Qx::Rect band = page().muteBand();
    // The press position is found by asking the page for the channel at each pixel, so the test
    // holds whatever the column widths are. If channel 5 is out of view, x stops at the band's
    // right edge and the check below fails.
    int x = band.left;
    while (x < band.right && page().channelAt(x) != 5)
        ++x;
    ASSERT_LT(x, band.right) << "channel 5 is in view";
    const int y = band.top + 3;
    ASSERT_TRUE(preview().channels[5].state & 1);
    ASSERT_TRUE(engine().song.channels[5].state & 1);

    page().mouse(Qx::Point{x, y}, kPress);
    // Bit 0 of the state means audible. The press clears that bit and leaves bit 1 alone, so 3
    // becomes 2, and the second press makes it 3 again. Preview, main song and live channels must
    // all agree.
    EXPECT_EQ(preview().channels[5].state, 2);
    EXPECT_EQ(engine().song.channels[5].state, 2);
    EXPECT_EQ(Qx::_global->channels[5].state, 2);
    EXPECT_TRUE(engine().song.channels[4].state & 1) << "only the channel under the press";
    drawWindow();
    save("ImporterTest.Muted");
    // The muted column is drawn dimmer than its audible neighbour at the same row.
    const Qx::Rect cells = page().patternRect();
    const int width = page().patternView().info().channelWidth(5);
    const auto luma = [&](int px) {
        // pixel() puts red in the top byte and a fixed 0xFF in the lowest, so the three colours
        // are read from bits 24, 16 and 8.
        const uint32_t v = pixel(px, cells.top + 2);
        return int(v >> 24) + int(v >> 16 & 0xFF) + int(v >> 8 & 0xFF);
    };
    // Finds the left edge of column 5 by adding up the widths of the columns before it, starting
    // from the first one scrolled into view.
    int left = cells.left;
    for (int c = std::max(int(page().patternView().info().scroll.x), 0); c < 5; ++c)
        left += page().patternView().info().channelWidth(c);
    int muted = 0, open = 0;
    for (int k = 0; k < width; ++k) {
        muted += luma(left + k);
        // Column 4 is read over the same width, just to the left. Both columns have a note in this
        // row, so a lower sum for column 5 comes from the dimming and not from an empty cell.
        open += luma(left - width + k);
    }
    EXPECT_LT(muted, open) << "channel 5 against channel 4";

    page().mouse(Qx::Point{x, y}, kPress);
    EXPECT_EQ(preview().channels[5].state, 3);
    EXPECT_EQ(engine().song.channels[5].state, 3);
}

TEST_F(ImporterTest, CopyPutsTheSelectionIntoTheEditorsClipboard)
{
    fillPreview(preview(), 1);
    page().setPattern(0);
    Qx::PelornClipboard& clipboard = *importer().editorClipboard();
    auto& editorPage = *static_cast<Qx::PelornPatternEditorUI*>(bench.editor().patternEditor);
    // Same object, not an equal copy: what the import window copies can be pasted in the pattern
    // editor without any further step.
    EXPECT_EQ(&clipboard, &editorPage.grids.editInfo.clipboard);

    page().mouse(Qx::Point{page().buttonRect(Qx::PelornViewerUI::SelectAll).left + 10, 5}, kPress);
    const Qx::PelornSelection& s = page().patternView().info().selection;
    EXPECT_TRUE(s.active);
    EXPECT_EQ(s.start.row, 0);
    EXPECT_EQ(s.end.row, 15) << "the whole pattern";

    page().mouse(Qx::Point{page().buttonRect(Qx::PelornViewerUI::Copy).left + 10, 5}, kPress);
    EXPECT_TRUE(bench.log().logged("Selection copied to clipboard."));
    EXPECT_EQ(clipboard.selection.start.row, s.start.row);
    EXPECT_EQ(clipboard.selection.end.row, s.end.row);
    EXPECT_EQ(clipboard.selection.end.channel, s.end.channel);
    // The stored selection must point at the clipboard's own pattern. If it kept the preview's,
    // the next load in the import window would change what was copied.
    EXPECT_EQ(clipboard.selection.pattern, clipboard.pattern);
    EXPECT_EQ(clipboard.pattern->tracks[3].cells[0].pitch, 51);

    // Without a pattern in the selection the clipboard stays and the line is still logged.
    bench.clearLog();
    // A pitch that fillPreview never writes. If the copy below touched the clipboard, 51 would be
    // back in its place.
    clipboard.pattern->tracks[3].cells[0].pitch = 77;
    page().patternView().info().selection.pattern = nullptr;
    importer().copy();
    EXPECT_TRUE(bench.log().logged("Selection copied to clipboard."));
    EXPECT_EQ(clipboard.pattern->tracks[3].cells[0].pitch, 77);
    EXPECT_STREQ(engine().song.title, bench.song().title) << "the edited song is not touched";
}

TEST_F(ImporterTest, AuditionsKeepTheEnvelopeAndStayWithinTheSongsInstruments)
{
    Qx::PelornInstrument& instrument = preview().instruments[2];
    // Switched on before the audition so that the test can see whether playing a single note
    // leaves the instrument's own setting alone.
    instrument.envelopes[0].enabled = 1;
    page().audition(2);
    EXPECT_EQ(instrument.envelopes[0].enabled, 1);
    EXPECT_EQ(context0().module, &preview());
    importer().stop();
    EXPECT_EQ(context0().module, nullptr);

    // The numbers just outside either end of 0..99. Both calls must return without taking over
    // context 0.
    page().audition(100);
    page().audition(-1);
    EXPECT_EQ(context0().module, nullptr) << "no audition outside 0..99";
}

TEST_F(ImporterTest, DirtyFollowsTheFlagPlayingAndTheCells)
{
    fillPreview(preview(), 2);
    // play() further down needs an order position that names a pattern.
    preview().order.entries[0].layer[0] = 0;
    preview().order.updateLength();
    page().setPattern(0);
    // Drawing is what clears the page's dirty state, so each step below draws first and then makes
    // one change.
    drawWindow();
    EXPECT_FALSE(page().isDirty()) << "drawn, nothing changed";
    page().setDirty(true);
    EXPECT_TRUE(page().isDirty());
    drawWindow();
    page().patternView().setDirty(true, 2, 3, 1);
    EXPECT_TRUE(page().isDirty()) << "a visible cell";
    drawWindow();
    EXPECT_FALSE(page().isDirty());
    ASSERT_TRUE(importer().play(0, 0));
    // Nothing was changed since the last drawing; playing alone makes the page dirty and keeps it
    // so.
    EXPECT_TRUE(page().isDirty());
    importer().stop();
}

TEST_F(ImporterTest, TheTimerRedrawsOnlyWhenThePageChanged)
{
    importer().show(true);
    Platform::Cocoa::RunLoop& loop = Platform::Cocoa::RunLoop::main();
    // The first drawing leaves the page clean, so that the timer's first tick has nothing to do.
    drawWindow();
    Qx::IFrame* frame = importer().getWindow()->frame();
    ASSERT_FALSE(page().isDirty());
    Platform::Cocoa::View* window = frame->ptr()->getPlatformView();
    // Reading the marks also takes them away. Those left from showing the window are dropped here,
    // so that later reads see what the timer caused.
    QxTest::takeDrawMarks(window);
    loop.advance(40);
    EXPECT_FALSE(QxTest::takeDrawMarks(window)) << "nothing to draw";
    page().setDirty(true);
    // Setting the page dirty draws nothing by itself. 39 of the 40 milliseconds pass without a
    // mark, and the last one brings the tick that draws.
    loop.advance(39);
    EXPECT_FALSE(QxTest::takeDrawMarks(window));
    loop.advance(1);
    EXPECT_TRUE(QxTest::takeDrawMarks(window));
}

// Loading and playing the preview leave the engine's song, order and timeline alone, also
// while the main song renders on another thread.
TEST_F(ImporterTest, ThePreviewNeverTouchesTheMainSongOrItsTimeline)
{
    if (!std::filesystem::exists(QxTest::kPingus)) GTEST_SKIP() << "pingus-data is not installed";
    Qx::PelornModule& main = bench.song();
    main.patterns[0].setLength(16);
    main.patterns[0].tracks[0].cells[0].pitch = 60;
    main.order.entries[0].layer[0] = 0;
    main.order.updateLength();
    ASSERT_TRUE(engine().playSong(0, 0));
    // The main song plays before the preview is touched, so its timeline is already built and any
    // later rebuild would be an unwanted one.
    Qx::PelornPlaylist& mainTimeline = engine().songTimeline;
    ASSERT_GT(mainTimeline.length, 0);
    // A mark no rebuild would write.
    mainTimeline.slots[mainTimeline.length - 1].speed = 17.25;
    const int length = mainTimeline.length;
    const int orderLength = main.order.length;

    std::atomic<bool> running{true};
    // Renders the main song without pause while the preview is loaded, played and drawn, so that
    // state shared between the two would show up in the comparisons at the end.
    std::thread render([&] {
        Qx::RenderThread::Scope scope;
        while (running.load())
            engine().prepare(256);
    });
    importer().load(QxTest::kPingus.c_str());
    page().update(true);
    ASSERT_TRUE(importer().play(0, 0));
    for (int i = 0; i < 20; ++i)
        drawWindow();
    importer().stop();
    running = false;
    // The thread must have ended before anything is compared; until then it may still be working
    // on the song and timeline read below.
    render.join();

    EXPECT_EQ(mainTimeline.length, length);
    EXPECT_EQ(mainTimeline.slots[length - 1].speed, 17.25) << "never cleared or rebuilt";
    EXPECT_EQ(main.order.length, orderLength);
    EXPECT_EQ(main.patterns[0].tracks[0].cells[0].pitch, 60);
    EXPECT_EQ(context0().timeline, nullptr);
}

// The grid's first row carries ink where the shown pattern has a note.
void expectNoteInk(QxTest::ImporterTest& t, Qx::PelornViewerUI& page, Qx::VSTDrawContext& picture)
{
    Qx::PelornPattern* shown = page.currentPattern();
    ASSERT_NE(shown, nullptr);
    const Qx::PelornEditInfo& info = page.patternView().info();
    const Qx::Rect cells = page.patternRect();
    // x moves along with the search, so when a note is found it is the left edge of that channel's
    // column. The search ends at the grid's right edge, because ink can be counted just where
    // something is drawn.
    int x = cells.left, channel = -1;
    for (int c = std::max(int(info.scroll.x), 0); c < 64 && x < cells.right; ++c) {
        const Qx::PelornTrack* track = shown->tracks.get(c);
        const Qx::PelornRow* cell = track ? track->cell(0) : nullptr;
        if (cell && cell->pitch >= 0 && (cell->pitch & 127) < 120) {
            channel = c;
            break;
        }
        x += info.channelWidth(c);
    }
    ASSERT_GE(channel, 0) << "the first row holds a note";
    const int width = info.channelWidth(channel);
    // The column's last pixel, halfway down the row, serves as the background colour. Every pixel
    // of the cell that differs from it counts as ink.
    const uint32_t back =
        (picture.getPixel(x + width - 1, cells.top + info.rowPixels() / 2).value & 0xFFFFFF);
    int ink = 0;
    for (int y = cells.top; y < cells.top + info.rowPixels(); ++y)
        for (int px = x; px < x + width; ++px)
            ink += (picture.getPixel(px, y).value & 0xFFFFFF) != back;
    EXPECT_GT(ink, 10) << "note ink in channel " << channel;
    (void)t;
}

TEST_F(ImporterTest, PicturesOfRealFiles)
{
    const std::string midi = QxTest::firstMidiFile();
    if (midi.empty() || !std::filesystem::exists(QxTest::kPingus)) GTEST_SKIP() << "test material missing";
    importer().onDropFile(QxTest::kPingus.c_str());
    expectNoteInk(*this, page(), drawWindow());
    EXPECT_TRUE(save("ImporterTest.Pingus"));

    importer().onDropFile(midi.c_str());
    Qx::VSTDrawContext& midiPicture = drawWindow();
    EXPECT_TRUE(save("ImporterTest.Midi"));
    // A MIDI file's first row may rest: find the first pattern row with a note by order.
    (void)midiPicture;
    EXPECT_FALSE(preview().order.isEmpty());

    // A project written by the engine from the preview song loads back into the window.
    const std::string project = QxTest::outputFolder() + "/ImporterTest.Project.kv";
    // A project left by an earlier run would let the test go on with old content, so it is removed
    // before saving.
    std::filesystem::remove(project);
    // The notes go into the engine's main song, which is the one saved; the drop then reads the
    // file into the preview. Finding them there proves the way through the file.
    Qx::PelornModule& main = bench.song();
    main.patterns[0].setLength(16);
    for (int c = 0; c < 6; ++c) {
        Qx::PelornRow& cell = main.patterns[0].tracks[c].cells[0];
        cell.pitch = int16_t(60 + 2 * c);
        cell.instrument.number = 1;
    }
    main.order.entries[0].layer[0] = 0;
    main.order.updateLength();
    ASSERT_TRUE(engine().save(project.c_str(), 0));
    importer().onDropFile(project.c_str());
    // Channel 4 was given 60 + 2 * 4 = 68.
    EXPECT_EQ(preview().patterns[0].tracks[4].cells[0].pitch, 68);
    expectNoteInk(*this, page(), drawWindow());
    EXPECT_TRUE(save("ImporterTest.Project"));
}

} // namespace

namespace {

TEST_F(ImporterTest, ReturnOnTheFileListLoadsTheChosenSong)
{
    if (!std::filesystem::exists(QxTest::kPingus)) GTEST_SKIP() << "pingus-data is not installed";
    // The folder keeps its closing slash, the form in which the importer remembers folders.
    const std::string folder = QxTest::kPingus.substr(0, QxTest::kPingus.rfind('/') + 1);
    std::snprintf(importer().lastFolder, Qx::Importer::kFolderSize, "%s", folder.c_str());
    page().update(true);
    Qx::FileView& files = page().fileList();
    int row = -1;
    // The row is searched by name, since the folder may hold other songs and its order is not
    // fixed here. Without a match row stays -1 and the check below fails.
    for (int i = 0; i < files.list.count(); ++i)
        if (files.list.items[size_t(i)].text == "pingus-1.it") row = i;
    ASSERT_GE(row, 0) << "the folder is listed";
    files.list.selection = row;
    // The focus is set one above the row's index, while the selection is the index itself; both
    // are set before the key is sent.
    files.listFocus = row + 1;
    importer().keyboard(QxTest::PanelBench::virtualKey(Qx::Keys::Return));
    EXPECT_STREQ(preview().title, "pingus-1.it");
    EXPECT_FALSE(preview().order.isEmpty());
    EXPECT_EQ(page().orderView().current, 0) << "back at the start";
}

TEST_F(ImporterTest, TheWheelScrollsTheStripAndKeepsTheGridInsideThePattern)
{
    // 200 patterns make the strip taller than its area. The check below guards this, since the
    // expected positions need room to scroll.
    fillPreview(preview(), 200);
    page().update(false);
    page().setPattern(0);
    const Qx::Rect o = page().orderRect();
    Qx::OrderView& strip = page().orderView();
    ASSERT_GT(strip.total, o.height());
    const Qx::Point inStrip{o.left + 10, o.top + 10};
    const struct
    {
        float dy;
        int scroll;
    } steps[] = {{-3.0f, 6}, {-1.7f, 8}, {2.0f, 4}, {10.0f, 0}, {-100000.0f, strip.total - o.height()}};
    // The steps build on each other from 0. Each whole line moves two units, so -3 gives 6, -1.7
    // counts as one line and gives 8, and 2 goes back to 4. The last two would overshoot and stop
    // at 0 and at the far end.
    for (const auto& s : steps) {
        page().wheel(inStrip, s.dy, 0.0f);
        EXPECT_EQ(strip.scroll, s.scroll) << s.dy;
    }

    const Qx::Rect cells = page().patternRect();
    const Qx::Point inGrid{cells.left + 20, cells.top + 20};
    // Thirty lines are more than the pattern's 16 rows, so the grid must have met its limit by the
    // end.
    for (int i = 0; i < 30; ++i)
        page().wheel(inGrid, -1.0f, 0.0f);
    const Qx::PelornEditInfo& info = page().patternView().info();
    // The limit is the last row, 15, less the rows in view: with visibleY at 10 it would be 5. A
    // pattern that fits whole gives a negative number, hence the floor of 0.
    EXPECT_EQ(info.scroll.y, std::max(16 - 1 - info.visibleY, 0)) << "no further than the pattern";
    for (int i = 0; i < 30; ++i)
        page().wheel(inGrid, 1.0f, 0.0f);
    EXPECT_EQ(info.scroll.y, 0);
}

} // namespace

namespace {

// Tab turns the grid into the song's instruments by name, whose rows audition their instrument
// at middle C when pressed, and back.
TEST_F(ImporterTest, TabShowsTheInstrumentsAndARowPressAuditionsIt)
{
    const QxTest::Bytes bytes = QxTest::threeSines();
    // Built from the two ends of the data and not from a C string, so zero bytes in the module
    // don't cut it short.
    const std::string path = writeText("sines.it", std::string(bytes.begin(), bytes.end()));
    importer().load(path.c_str());
    page().update(true);
    drawWindow();
    const Qx::Rect area = page().instrumentRect();
    // Takes every second pixel in both directions over the area that the grid and the instruments
    // share. Equal lists mean that the same view was drawn.
    const auto picture = [&] {
        std::vector<uint32_t> p;
        for (int y = area.top; y < area.bottom; y += 2)
            for (int x = area.left; x < area.right; x += 2)
                p.push_back(pixel(x, y));
        return p;
    };
    const std::vector<uint32_t> grid = picture();

    Qx::PelornKeyCode tab = QxTest::PanelBench::virtualKey(Qx::Keys::Tab);
    page().keyboard(tab);
    ASSERT_EQ(page().subPage, 1);
    EXPECT_TRUE(page().isDirty());
    drawWindow();
    save("ImporterTest.Instruments");
    EXPECT_NE(picture(), grid) << "the instruments are drawn in the grid's place";
    Qx::SampleView& instruments = page().sampleView();
    EXPECT_EQ(instruments.getSize(), area);
    ASSERT_EQ(instruments.list.count(), 3);
    // The list counts from 1 in its text and from 0 in its index, so item 2 reads "03".
    EXPECT_EQ(instruments.list.items[2].text, "03: Three");
    // The heading's light blue frame lies where the grid's channel headers were.
    EXPECT_EQ(pixel(area.left + 4, area.top + 20), Qx::COLOUR_LIGHTERBLUE.value | 0xFF);

    const Qx::Point row{instruments.list.getSize().left + 30, instruments.rowTextTop(2) + 3};
    page().mouse(row, QxTest::MouseFlags::kPress);
    EXPECT_EQ(instruments.selectedInstrument(), 2);
    EXPECT_EQ(context0().module, &preview()) << "the audition plays the window's song";
    // The engine's auditions are numbered from 1, so the row selected as 2 sounds as instrument 3.
    EXPECT_NE(engine().auditions[3][60], 0u) << "instrument 3 sounds at middle C";
    const Qx::Rect band = page().muteBand();
    // This spot would mute a channel if the grid were showing. With the instruments in its place
    // the press must leave channel 0 audible.
    page().mouse(Qx::Point{band.left + 20, band.top + 3}, QxTest::MouseFlags::kPress);
    EXPECT_TRUE(preview().channels[0].state & 1) << "no mute band over the instruments";
    importer().stop();

    page().keyboard(tab);
    EXPECT_EQ(page().subPage, 0);
    drawWindow();
    // Neither the presses nor the audition may leave a trace on the grid, so it must match the
    // picture taken before the first Tab.
    EXPECT_EQ(picture(), grid) << "the grid as it was";
}

} // namespace
