#include "base/IPlugin.h"
#include "engine/Pelorn.h"
#include "platform/cocoa/HostWindow.h"
#include "platform/cocoa/Input.h"
#include "platform/cocoa/View.h"
#include "tests/support/Drawing.h"
#include "tests/support/TempDir.h"
#include "tests/qxhost/EditRun.h"
#include "tests/qxhost/EditorWindow.h"
#include "tests/qxhost/WindowPicture.h"
#include "tests/qxhost/XWindows.h"
#include "tests/support/Xvfb.h"
#include "tools/qxhost/Host.h"
#include "tools/qxhost/SongArchive.h"
#include "tools/qxhost/ViewHost.h"

#include <cairo.h>
#include <gtest/gtest.h>
#include <xcb/xcb.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <fcntl.h>
#include <string>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

using QxTest::atom;
using QxTest::documentOf;
using QxTest::EditRun;
using QxTest::windowsTitled;

// Waits (running the view's turns) until the editor's instrument library has loaded on its
// thread: until then the splash takes every key. Then a key sends the splash away and it fades.
void dismissSplash(QxHost::Instance& instance, const std::function<void(int ms)>& turn,
                   const std::function<void()>& key)
{
    Qx::IPlugin* plugin = nullptr;
    UInt32 size = sizeof plugin;
    ASSERT_EQ(instance.getProperty(64000, kAudioUnitScope_Global, 0, &plugin, &size), noErr);
    Qx::Pelorn* engine = plugin->getEngine();
    for (int i = 0; i < 1200 && !engine->library.loaded.load(); ++i)
        turn(50);
    ASSERT_TRUE(engine->library.loaded.load()) << "the library loads";
    key();
    turn(1500);
}

// xdotool on the display: real key presses (XTEST) to the window under the pointer, or sent to
// a window given with --window.
bool xdotool(const std::string& display, const std::string& args)
{
    return std::system(("DISPLAY=" + display + " xdotool " + args + " >/dev/null 2>&1").c_str()) == 0;
}

class Edit : public ::testing::Test
{
protected:
    void SetUp() override
    {
        if (!server.running()) GTEST_SKIP() << server.reason();
        probe = xcb_connect(server.display().c_str(), nullptr);
        ASSERT_FALSE(xcb_connection_has_error(probe));
    }
    void TearDown() override
    {
        if (probe) xcb_disconnect(probe);
    }
    // The server's pixels and the offscreen picture, between two turns, at 20 probes. The server
    // takes the editor's connection and this one in no set order, so it is given a while to
    // catch up with what the editor sent before the pixels count.
    void expectShowsTheOffscreenView(QxHost::PluginView& view, int w, int h)
    {
        ASSERT_TRUE(view.snapshot(dir.file("view.png")));
        cairo_surface_t* offscreen = cairo_image_surface_create_from_png(dir.file("view.png").c_str());
        ASSERT_EQ(cairo_surface_status(offscreen), CAIRO_STATUS_SUCCESS);
        ASSERT_EQ(cairo_image_surface_get_width(offscreen), w);
        const uint8_t* want = cairo_image_surface_get_data(offscreen);
        const int stride = cairo_image_surface_get_stride(offscreen);
        struct Probe
        {
            int x, y, c;
            uint8_t got, want;
        };
        std::vector<Probe> probes;
        for (int i = 0; i < 20; ++i)
            for (int c = 0; c < 3; ++c) {
                const int x = (i * 97 + 11) % w, y = (i * 61 + 7) % h;
                probes.push_back({x, y, c, 0, want[y * stride + x * 4 + c]});
            }
        const auto agree = [&] {
            auto* image = xcb_get_image_reply(probe,
                                              xcb_get_image(probe, XCB_IMAGE_FORMAT_Z_PIXMAP, view.windowId(),
                                                            0, 0, uint16_t(w), uint16_t(h), ~0u),
                                              nullptr);
            if (!image) return false;
            const uint8_t* got = xcb_get_image_data(image);
            bool all = true;
            for (Probe& p : probes) {
                p.got = got[(p.y * w + p.x) * 4 + p.c];
                all = all && std::abs(int(p.got) - int(p.want)) <= 2;
            }
            std::free(image);
            return all;
        };
        for (int i = 0; i < 100 && !agree(); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        for (const Probe& p : probes)
            EXPECT_NEAR(p.got, p.want, 2) << p.x << "," << p.y;
        cairo_surface_destroy(offscreen);
    }

    // A key to the view, down and up.
    void press(uint16_t key, uint32_t modifiers = 0)
    {
        view->key(true, "", key, modifiers);
        view->key(false, "", key, modifiers);
    }
    // Runs the window until the library is in and a key has sent the splash away, then until
    // nothing is drawn for ten turns in a row (each long enough for one of the editor's ticks):
    // what moves under the welcome page (the information bar sliding in) changes nothing on the
    // screen, but is drawn. The splash goes once the library's samples are in too: it is asked
    // again while the screen still changes.
    void settle()
    {
        constexpr uint16_t kF8 = 100;
        std::string error;
        dismissSplash(
            *host->plugIn(),
            [&](int ms) {
                for (int t = 0; t < ms / 20; ++t)
                    view->runWindow(20, error);
            },
            [&] { press(kF8); });
        if (HasFatalFailure()) return;
        int quiet = 0;
        for (int i = 0; i < 400 && quiet < 10; ++i) {
            if (i % 50 == 49 && quiet == 0) press(kF8);
            ASSERT_EQ(view->runWindow(40, error), Platform::Cocoa::kViewWindowOpen) << error;
            quiet = view->drawnPixels() == 0 ? quiet + 1 : 0;
        }
        EXPECT_EQ(quiet, 10) << "the window kept drawing";
    }

    // WM_DELETE_WINDOW, as the window manager sends it for the close box.
    void closeByTheWindowManager(xcb_window_t window)
    {
        xcb_client_message_event_t m{};
        m.response_type = XCB_CLIENT_MESSAGE;
        m.format = 32;
        m.window = window;
        m.type = atom(probe, "WM_PROTOCOLS");
        m.data.data32[0] = atom(probe, "WM_DELETE_WINDOW");
        xcb_send_event(probe, 0, m.window, XCB_EVENT_MASK_NO_EVENT, reinterpret_cast<const char*>(&m));
        xcb_flush(probe);
    }

    // The editor of a fresh instance in a window of the display.
    void openEditor()
    {
        std::string error;
        ASSERT_TRUE(QxTest::openEditorWindow(server.display(), host, view, error)) << error;
    }

    QxTest::Xvfb server;
    QxTest::TempDir dir;
    xcb_connection_t* probe = nullptr;
    std::unique_ptr<QxHost::Host> host;
    std::unique_ptr<QxHost::PluginView> view;
};

TEST(EditWithoutADisplay, SaysWhichDisplayOrDeviceFailed)
{
    QxTest::TempDir dir;
    struct Case
    {
        const char* display;
        const char* windowSystem;
        std::vector<std::string> args;
        const char* says;
    };
    const Case cases[] = {
        {"", "", {}, "qxhost edit: cannot open the display (DISPLAY is not set)"},
        {":998", "", {"--device", "null"}, "qxhost edit: cannot open the display \":998\""},
        {":998",
         "offscreen",
         {"--device", "null"},
         "qxhost edit: cannot open the display (QX_DISPLAY is offscreen)"},
        {":998", "", {"--device", "no_such_device"}, "\"no_such_device\""},
    };
    for (const Case& c : cases) {
        EditRun run(c.display, c.args, dir, {{"QX_DISPLAY", c.windowSystem}});
        EXPECT_EQ(run.wait(60000), 2) << c.says;
        EXPECT_NE(run.errors().find(c.says), std::string::npos) << run.errors();
    }
}

// The editor's keys drive the host's transport as `qxhost edit` sets the host up: the pattern
// key starts the transport (which then moves on, with the song heard) and stopping the pattern
// stops it, and the sound with it. A host that takes no requests leaves the editor to play by itself while
// its transport stands.
TEST(EditTransport, TheEditorsPlayAndStopDriveTheHostsTransport)
{
    constexpr uint16_t kF6 = 97, kF8 = 100;
    constexpr UInt32 kPeriod = 256;
    QxHost::Song demo;
    std::string error;
    ASSERT_EQ(QxHost::readSong(QX_DEMO_SONG, demo, error), QxHost::SongError::None) << error;
    for (const bool offered : {true, false}) {
        QxHost::Settings settings;
        settings.component = QX_COMPONENT_BUNDLE;
        settings.block = kPeriod;
        QxHost::Host host(settings);
        host.keepAudio = false;
        ASSERT_TRUE(host.load(error) && host.initialise(error)) << error;
        if (offered) {
            ASSERT_TRUE(host.offerTransportRequests(error)) << error;
        }
        auto view = QxHost::openView(*host.plugIn(), error);
        ASSERT_TRUE(view) << error;
        // The loudest sample of some periods.
        auto loudest = [&host](int periods) {
            float peak = 0.0f;
            for (int p = 0; p < periods; ++p) {
                EXPECT_EQ(host.renderCall(kPeriod, 2), noErr);
                for (UInt32 f = 0; f < kPeriod; ++f)
                    peak = std::max(peak, std::fabs(host.buffer(0)[f]));
            }
            return peak;
        };
        auto press = [&view](uint16_t key, uint32_t modifiers = 0) {
            view->key(true, "", key, modifiers);
            view->key(false, "", key, modifiers);
            view->drain();
        };
        auto turn = [&view](int ms) {
            view->tick(uint64_t(ms));
            std::this_thread::sleep_for(std::chrono::milliseconds(ms));
        };
        dismissSplash(*host.plugIn(), turn, [&] { press(kF8); });
        if (::testing::Test::HasFatalFailure()) return;
        // A song handed over brings the splash up again; the library is in by now.
        ASSERT_TRUE(host.restoreSong(demo.bytes, error, demo.kind)) << error;
        host.transport.setTempo(demo.tempo > 0.0 ? demo.tempo : 120.0);
        for (int i = 0; i < 3; ++i) {
            turn(300);
            press(kF8);
        }
        turn(1500);
        EXPECT_EQ(loudest(8), 0.0f) << offered;

        press(kF6);
        const double from = host.transport.quarters();
        const float playing = loudest(400);
        EXPECT_EQ(host.transport.playing(), offered);
        if (offered)
            EXPECT_GT(host.transport.quarters(), from + 2.0) << "the transport runs";
        else
            EXPECT_EQ(host.transport.quarters(), from) << "the transport stands";
        EXPECT_GT(playing, 0.01f) << offered;

        // Ctrl-F6 stops the pattern it plays.
        press(kF6, Platform::Cocoa::kModifierControl);
        loudest(1);
        EXPECT_FALSE(host.transport.playing()) << offered;
        // The notes ring out and then nothing sounds.
        float tail = 1.0f;
        for (int i = 0; i < 100 && tail > 1e-4f; ++i)
            tail = loudest(20);
        EXPECT_LE(tail, 1e-4f) << offered;
    }
}

// The editor in a window of the display, drawn as the offscreen view draws at the same moment,
// and laid out anew when the server resizes the window.
TEST_F(Edit, TheWindowShowsTheViewAsDrawnOffscreen)
{
    openEditor();
    if (HasFatalFailure()) return;
    const Platform::Cocoa::NSRect size = view->view()->frame();
    std::string error;
    for (int i = 0; i < 20; ++i)
        ASSERT_EQ(view->runWindow(20, error), Platform::Cocoa::kViewWindowOpen) << error;
    // The splash moves on at every drawing, the offscreen one too: the pictures are compared
    // once it has gone.
    settle();
    if (HasFatalFailure()) return;

    const std::vector<xcb_window_t> windows = windowsTitled(probe, "Quorvalen");
    ASSERT_EQ(windows.size(), 1u);
    EXPECT_EQ(windows[0], view->windowId());
    auto* geometry = xcb_get_geometry_reply(probe, xcb_get_geometry(probe, windows[0]), nullptr);
    ASSERT_TRUE(geometry);
    EXPECT_EQ(geometry->width, size.width);
    EXPECT_EQ(geometry->height, size.height);
    const int w = geometry->width, h = geometry->height;
    std::free(geometry);

    expectShowsTheOffscreenView(*view, w, h);

    const std::string resize = "DISPLAY=" + server.display() + " xdotool windowsize " +
                               std::to_string(view->windowId()) + " 800 600 >/dev/null 2>&1";
    if (std::system("command -v xdotool >/dev/null") == 0) {
        ASSERT_EQ(std::system(resize.c_str()), 0);
        for (int i = 0; i < 100 && view->view()->frame().width != 800; ++i)
            view->runWindow(20, error);
        EXPECT_EQ(view->view()->frame().width, 800);
        EXPECT_EQ(view->view()->frame().height, 600);
    }
    view->closeWindow();
    EXPECT_TRUE(windowsTitled(probe, "Quorvalen").empty());
}

// Once the editor has settled (the splash faded out after the key that sent it away), its ticks
// draw nothing and send nothing to the server; a key that moves the cursor draws again until
// the page settles, and the window still shows what the view draws.
TEST_F(Edit, AnIdleTickSendsNothing)
{
    openEditor();
    if (HasFatalFailure()) return;
    const Platform::Cocoa::NSRect size = view->view()->frame();
    std::string error;
    settle();
    if (HasFatalFailure()) return;
    // Nor is anything drawn: no page marks itself whole at every tick.
    long drawnWhileSettled = 0;
    for (int i = 0; i < 10; ++i) {
        view->runWindow(40, error);
        drawnWhileSettled += view->drawnPixels();
    }
    EXPECT_EQ(drawnWhileSettled, 0);

    // The cursor moves under the welcome page, which covers the grid: the page draws again,
    // and the window still shows what the view draws.
    constexpr uint16_t kDown = 125;
    press(kDown);
    long drawn = 0;
    int quiet = 0;
    for (int i = 0; i < 200 && quiet < 5; ++i) {
        view->runWindow(40, error);
        drawn += view->drawnPixels();
        quiet = drawn > 0 && view->drawnPixels() == 0 ? quiet + 1 : 0;
    }
    EXPECT_GT(drawn, 0) << "the cursor moved";
    EXPECT_EQ(quiet, 5) << "and the page settled again";
    expectShowsTheOffscreenView(*view, int(size.width), int(size.height));
    view->closeWindow();
}

// The demo song's pattern played and stopped with the keys, through the server: while it plays
// the toolbar's File button gives way to the output meter, and once it stops the button is back,
// drawn by the frames that follow the stop and not only by a later edit. The window is read as
// it stands, never asked to draw itself whole first.
TEST_F(Edit, TheToolbarsFileButtonComesBackWhenThePatternStops)
{
    if (std::system("command -v xdotool >/dev/null") != 0) GTEST_SKIP() << "xdotool is not installed";
    EditRun run(server.display(), {QX_DEMO_SONG, "--paced", "--device", "null", "--verbose"}, dir);
    std::vector<xcb_window_t> windows;
    for (int i = 0; i < 600 && windows.empty(); ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        windows = windowsTitled(probe, " - Quorvalen");
    }
    ASSERT_EQ(windows.size(), 1u) << run.errors();
    for (int i = 0; i < 1200 && run.errors().find("Instrument library loaded.") == std::string::npos; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    const xcb_window_t window = windows[0];
    const std::filesystem::path shots = std::filesystem::path(QxTest::outputFolder()) / "window";
    std::filesystem::create_directories(shots);
    const auto look = [&](const std::string& name) {
        return QxTest::WindowPicture::grab(probe, window, 1024, 700, (shots / (name + ".png")).string());
    };
    // The File button's face, halfway between the blue-grey and the formula blue, at its left and
    // right end and low in it, where the output meter's bars stand.
    const auto fileShows = [](const QxTest::WindowPicture& p) {
        if (p.w == 0) return false;
        for (auto [x, y] : {std::pair{10, 10}, {50, 10}, {20, 25}, {50, 25}}) {
            const QxTest::WindowPicture::Colour c = p.at(x, y);
            if (std::abs(c.r - 123) > 8 || std::abs(c.g - 149) > 8 || std::abs(c.b - 168) > 8) return false;
        }
        return true;
    };
    const auto within = [&](int ms, bool shown, const std::string& name) {
        for (int waited = 0; waited <= ms; waited += 100) {
            if (fileShows(look(name)) == shown) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
        return false;
    };
    ASSERT_TRUE(xdotool(server.display(), "mousemove --window " + std::to_string(window) + " 300 300"));
    // A key sends the splash away.
    bool shown = false;
    for (int i = 0; i < 20 && !shown; ++i) {
        xdotool(server.display(), "key F8");
        shown = within(1000, true, "toolbar-at-rest");
    }
    ASSERT_TRUE(shown) << "the page with its toolbar shows";
    // The tail of the notes is still loud at the stop in most of the song: a few rounds.
    for (int round = 0; round < 3; ++round) {
        const std::string at = std::to_string(round);
        ASSERT_TRUE(xdotool(server.display(), "key F6"));
        EXPECT_TRUE(within(5000, false, "toolbar-playing-" + at)) << "the output meter in its place " << at;
        std::this_thread::sleep_for(std::chrono::milliseconds(1200 + 300 * round));
        ASSERT_TRUE(xdotool(server.display(), "key F8"));
        EXPECT_TRUE(within(5000, true, "toolbar-stopped-" + at)) << "the File button is back " << at;
    }
    EXPECT_TRUE(run.running()) << run.errors();
}

TEST_F(Edit, TheCloseBoxEndsTheProgram)
{
    EditRun run(server.display(), {QX_DEMO_SONG, "--device", "null"}, dir);
    std::vector<xcb_window_t> windows;
    for (int i = 0; i < 600 && windows.empty(); ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        windows = windowsTitled(probe, "Quorvalen");
    }
    ASSERT_EQ(windows.size(), 1u) << run.errors();
    // The song plays for a moment while the window is open, and the library loads behind it:
    // the close stops the loader rather than waiting for the rest of the library.
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    closeByTheWindowManager(windows[0]);
    // Within a second (the sanitised build takes its time tearing down, so a little more).
    EXPECT_EQ(run.wait(5000), 0) << run.errors();
    EXPECT_TRUE(windowsTitled(probe, "Quorvalen").empty());
}

// A song given on the command line reaches the component before the editor's first tick: the
// library behind it loads all the same, and the window closes at once once it has.
TEST_F(Edit, TheLibraryLoadsBehindASongGivenOnTheCommandLine)
{
    // The component's console messages go to standard error.
    EditRun run(server.display(), {QX_DEMO_SONG, "--device", "null", "--verbose"}, dir);
    const std::string loaded = "Instrument library loaded.";
    for (int i = 0; i < 1200 && run.errors().find(loaded) == std::string::npos; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_NE(run.errors().find(loaded), std::string::npos);
    const std::vector<xcb_window_t> windows = windowsTitled(probe, "Quorvalen");
    ASSERT_EQ(windows.size(), 1u) << run.errors();
    closeByTheWindowManager(windows[0]);
    EXPECT_EQ(run.wait(5000), 0) << run.errors();
}

TEST_F(Edit, ALostDisplayEndsTheProgramWithAMessage)
{
    EditRun run(server.display(), {"--device", "null"}, dir);
    bool shown = false;
    for (int i = 0; i < 600 && !shown; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        shown = !windowsTitled(probe, "Quorvalen").empty();
    }
    ASSERT_TRUE(shown) << run.errors();
    xcb_disconnect(probe);
    probe = nullptr;
    server.stop();
    // It ends once the instrument library it started loading is in, which a checked build on a
    // loaded machine takes a while over.
    const int code = run.wait(120000);
    EXPECT_EQ(code, 1) << run.errors();
    EXPECT_NE(run.errors().find("qxhost edit: "), std::string::npos) << run.errors();
}

// The song named on the command line is the editor's document, through real key presses: its
// name and the unsaved mark in the title, Save writes that file itself (the host's hand-over
// copy is no document), and Save As's dialog takes a typed path, says so and stays for a folder,
// asks again after a folder that is not there, and the title follows what it wrote.
TEST_F(Edit, SaveWritesTheSongItOpenedAndSaveAsThePathTypedInItsDialog)
{
    if (std::system("command -v xdotool >/dev/null && command -v unzip >/dev/null") != 0)
        GTEST_SKIP() << "xdotool or unzip is not installed";
    const std::string song = dir.file("Song.kv");
    {
        std::FILE* f = std::fopen(song.c_str(), "wb");
        ASSERT_TRUE(f);
        const std::string bytes = QxTest::readFile(QX_DEMO_SONG);
        std::fwrite(bytes.data(), 1, bytes.size(), f);
        std::fclose(f);
    }
    const std::string original = documentOf(song);
    ASSERT_FALSE(original.empty());
    EditRun run(server.display(), {song, "--device", "null", "--verbose"}, dir);
    const auto waitFor = [&](const std::string& title, bool present = true) {
        for (int i = 0; i < 600; ++i) {
            if (windowsTitled(probe, title, true).empty() != present) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        return false;
    };
    ASSERT_TRUE(waitFor("Song.kv - Quorvalen")) << run.errors();
    for (int i = 0; i < 1200 && run.errors().find("Instrument library loaded.") == std::string::npos; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    const xcb_window_t window = windowsTitled(probe, " - Quorvalen").at(0);
    ASSERT_TRUE(xdotool(server.display(), "mousemove --window " + std::to_string(window) + " 300 300"));
    // A key sends the splash away; a note typed then marks the song unsaved.
    bool marked = false;
    for (int i = 0; i < 20 && !marked; ++i) {
        xdotool(server.display(), "key F8");
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
        xdotool(server.display(), "key Down q");
        for (int k = 0; k < 20 && !marked; ++k) {
            marked = !windowsTitled(probe, "*Song.kv - Quorvalen").empty();
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
    }
    ASSERT_TRUE(marked) << "the title marks the unsaved note";

    ASSERT_TRUE(xdotool(server.display(), "key super+s"));
    ASSERT_TRUE(waitFor("Song.kv - Quorvalen")) << "the mark goes with the save";
    const std::string saved = documentOf(song);
    EXPECT_FALSE(saved.empty());
    EXPECT_NE(saved, original) << "the opened file holds the edit";
    const std::string data = std::string(std::getenv("HOME")) + "/.local/share/Quorvalen/";
    EXPECT_EQ(QxTest::readFile(data + "RecentDocuments").substr(0, song.size() + 1), song + "\n");
    std::system(("ls -A '" + data + "HostState' > '" + dir.file("state.txt") + "' 2>/dev/null").c_str());
    EXPECT_EQ(QxTest::readFile(dir.file("state.txt")), "") << "no copy is left in the host's folder";

    // Save As: a folder is refused in the dialog, which stays open.
    // Save As through its function key: the Super form depends on how a key scheme that an
    // earlier run saved reads back.
    ASSERT_TRUE(xdotool(server.display(), "key F10"));
    ASSERT_TRUE(waitFor("Save Project...")) << run.errors();
    auto dialog = [&] { return std::to_string(windowsTitled(probe, "Save Project...").at(0)); };
    const auto answer = [&](const std::string& path) {
        ASSERT_TRUE(xdotool(server.display(), "key --window " + dialog() + " ctrl+u"));
        ASSERT_TRUE(xdotool(server.display(), "type --window " + dialog() + " '" + path + "'"));
        ASSERT_TRUE(xdotool(server.display(), "key --window " + dialog() + " Return"));
    };
    answer(dir.path() + "/");
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    ASSERT_FALSE(windowsTitled(probe, "Save Project...").empty()) << "the dialog stays";
    // A folder that is not there: the save fails with its alert and the dialog asks again.
    answer(dir.path() + "/missing/Second.kv");
    ASSERT_TRUE(waitFor("Quorvalen Error"));
    ASSERT_TRUE(
        xdotool(server.display(),
                "key --window " + std::to_string(windowsTitled(probe, "Quorvalen Error").at(0)) + " Return"));
    ASSERT_TRUE(waitFor("Quorvalen Error", false));
    ASSERT_TRUE(waitFor("Save Project..."));
    answer(dir.path() + "/Second");
    ASSERT_TRUE(waitFor("Second.kv - Quorvalen")) << "the title follows";
    EXPECT_EQ(documentOf(dir.file("Second.kv")), saved);
    EXPECT_NE(::access(dir.file(".kv").c_str(), F_OK), 0) << "nothing written for the folder";
    EXPECT_NE(::access(dir.file("missing").c_str(), F_OK), 0);

    // Open's dialog refuses a file that is not there and opens the one typed; the title follows.
    ASSERT_TRUE(xdotool(server.display(), "key F9"));
    ASSERT_TRUE(waitFor("Open Project...")) << run.errors();
    const auto openDialog = [&] {
        return std::to_string(windowsTitled(probe, "Open Project...", true).at(0));
    };
    for (const std::string& path : {dir.path() + "/nothere.kv", song}) {
        ASSERT_TRUE(xdotool(server.display(), "key --window " + openDialog() + " ctrl+u"));
        ASSERT_TRUE(xdotool(server.display(), "type --window " + openDialog() + " '" + path + "'"));
        ASSERT_TRUE(xdotool(server.display(), "key --window " + openDialog() + " Return"));
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
    }
    ASSERT_TRUE(waitFor("Song.kv - Quorvalen")) << "the opened song names the window";

    closeByTheWindowManager(window);
    EXPECT_EQ(run.wait(10000), 0) << run.errors();
}

// A display lost while a dialog of the editor waits for its answer ends the program with its
// message too.
TEST_F(Edit, ALostDisplayUnderADialogEndsTheProgramWithAMessage)
{
    if (std::system("command -v xdotool >/dev/null") != 0) GTEST_SKIP() << "xdotool is not installed";
    EditRun run(server.display(), {"--device", "null", "--verbose"}, dir);
    for (int i = 0; i < 1200 && run.errors().find("Instrument library loaded.") == std::string::npos; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    const std::vector<xcb_window_t> windows = windowsTitled(probe, "Untitled - Quorvalen", true);
    ASSERT_EQ(windows.size(), 1u) << run.errors();
    ASSERT_TRUE(xdotool(server.display(), "mousemove --window " + std::to_string(windows[0]) + " 300 300"));
    bool asked = false;
    for (int i = 0; i < 20 && !asked; ++i) {
        xdotool(server.display(), "key F8"); // the splash goes on a key
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
        xdotool(server.display(), "key F10");
        for (int k = 0; k < 20 && !asked; ++k) {
            asked = !windowsTitled(probe, "Save Project...", true).empty();
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
    }
    ASSERT_TRUE(asked) << run.errors();
    xcb_disconnect(probe);
    probe = nullptr;
    server.stop();
    EXPECT_EQ(run.wait(120000), 1) << run.errors();
    EXPECT_NE(run.errors().find("qxhost edit: "), std::string::npos) << run.errors();
}

// Paced by the clock on a device that takes sound as fast as it comes, the editor's render
// thread keeps to the real rate instead of running flat out.
TEST_F(Edit, PacedPlaysAFileDeviceAtTheRealRate)
{
    const std::string raw = dir.file("paced.raw");
    const auto size = [&raw] {
        struct stat s;
        return ::stat(raw.c_str(), &s) == 0 ? size_t(s.st_size) : size_t(0);
    };
    EditRun run(server.display(), {"--paced", "--device", "file:FILE=" + raw + ",FORMAT=raw"}, dir);
    for (int i = 0; i < 1200 && size() == 0; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    const auto start = std::chrono::steady_clock::now();
    const size_t first = size();
    ASSERT_GT(first, 0u) << run.errors();
    std::this_thread::sleep_for(std::chrono::seconds(2));
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    const double played = double(size() - first) / (44100.0 * 8);
    // Flat out it writes minutes of sound a second; a device period's slack either way.
    EXPECT_LT(played, seconds * 1.5 + 0.1);
    const std::vector<xcb_window_t> windows = windowsTitled(probe, "Quorvalen");
    ASSERT_EQ(windows.size(), 1u);
    closeByTheWindowManager(windows[0]);
    EXPECT_EQ(run.wait(10000), 0) << run.errors();
}

} // namespace
