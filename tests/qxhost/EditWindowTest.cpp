// The editor in a window of a real X server, driven through the server with xdotool as a person
// drives it, and judged from the window's pixels: the help pop-up docked beside the page and
// hidden and shown from the toolbar, a link of the welcome page followed and the page scrolled,
// the whole view laid out anew at every size the server gives the window, and the Ctrl keys of a
// Linux desktop. Every picture is written to the test's output folder (its "window" folder) for a
// person to look at.
#include "base/IPlugin.h"
#include "engine/Pelorn.h"
#include "platform/cocoa/HostWindow.h"
#include "platform/cocoa/View.h"
#include "tests/support/Drawing.h"
#include "tests/qxhost/EditorWindow.h"
#include "tests/qxhost/WindowPicture.h"
#include "tests/support/Xvfb.h"
#include "tools/qxhost/Host.h"
#include "tools/qxhost/ViewHost.h"

#include <cairo.h>
#include <gtest/gtest.h>
#include <xcb/xcb.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>
#include <vector>

namespace {

using Picture = QxTest::WindowPicture;
using Colour = Picture::Colour;
using QxTest::helpDocked;
using QxTest::helpGone;
using QxTest::kHelpWidth;

class EditWindow : public ::testing::Test
{
protected:
    void SetUp() override
    {
        if (!server.running()) GTEST_SKIP() << server.reason();
        if (std::system("command -v xdotool >/dev/null 2>&1") != 0)
            GTEST_SKIP() << "xdotool is not installed (scripts/setup installs it)";
        probe = xcb_connect(server.display().c_str(), nullptr);
        ASSERT_FALSE(xcb_connection_has_error(probe));
        std::string error;
        ASSERT_TRUE(QxTest::openEditorWindow(server.display(), host, view, error)) << error;
        std::filesystem::create_directories(shots);
        settle();
    }
    void TearDown() override
    {
        if (view) view->closeWindow();
        if (probe) xcb_disconnect(probe);
    }

    // xdotool on the display; in the background for what a menu or dialog, which runs inside a
    // turn of the window, waits for.
    void xdo(const std::string& args, bool background = false)
    {
        const std::string command = "DISPLAY=" + server.display() + " xdotool " + args + " >/dev/null 2>&1";
        if (background)
            ASSERT_EQ(std::system(("(" + command + ") &").c_str()), 0);
        else
            ASSERT_EQ(std::system(command.c_str()), 0) << args;
    }
    void turns(int ms)
    {
        std::string error;
        for (int i = 0; i < ms / 20; ++i)
            ASSERT_EQ(view->runWindow(20, error), Platform::Cocoa::kViewWindowOpen) << error;
    }
    // Turns until the window has drawn nothing for a while.
    void quiet()
    {
        std::string error;
        int still = 0;
        for (int i = 0; i < 300 && still < 8; ++i) {
            view->runWindow(40, error);
            still = view->drawnPixels() == 0 ? still + 1 : 0;
        }
    }
    // Waits for the instrument library (the splash takes every key until it is in), sends the
    // splash away with a key through the server and waits until the page stands still.
    void settle()
    {
        Qx::IPlugin* plugin = nullptr;
        UInt32 size = sizeof plugin;
        ASSERT_EQ(host->plugIn()->getProperty(64000, kAudioUnitScope_Global, 0, &plugin, &size), noErr);
        Qx::Pelorn* engine = plugin->getEngine();
        for (int i = 0; i < 600 && !engine->library.loaded.load(); ++i)
            turns(100);
        ASSERT_TRUE(engine->library.loaded.load()) << "the library loads";
        for (int i = 0; i < 3; ++i) {
            xdo("mousemove 300 300 key F8");
            turns(600);
        }
        quiet();
    }

    Picture grab(const std::string& name)
    {
        // What the editor sent is on the server before its pixels are read.
        view->redrawWindow(true);
        const Platform::Cocoa::NSRect f = view->view()->frame();
        const Picture p = Picture::grab(probe, view->windowId(), int(f.width), int(f.height),
                                        (shots / (name + ".png")).string());
        if (p.w == 0) ADD_FAILURE() << "no image of the window";
        return p;
    }
    // Turns until the condition holds on the window's pixels, at most ms.
    bool until(const std::function<bool(const Picture&)>& holds, int ms, const std::string& name)
    {
        for (int waited = 0;; waited += 200) {
            const Picture p = grab(name);
            if (holds(p)) return true;
            if (waited >= ms) return false;
            turns(200);
        }
    }

    // The Help button of the toolbar, then the first entry of its menu ("Hide Help" or "Show
    // Help"), with the mouse; the menu opens under the pointer.
    void helpEntryZero()
    {
        const int w = int(view->view()->frame().width);
        const int x = w - 15 - 18 - 3 - 30, y = 12;
        xdo("mousemove --window " + std::to_string(view->windowId()) + " " + std::to_string(x) + " " +
            std::to_string(y) + " click 1");
        xdo("sleep 1.5 mousemove_relative 20 14 sleep 0.3 click 1", true);
    }

    void resizeTo(int w, int h)
    {
        xdo("windowsize " + std::to_string(view->windowId()) + " " + std::to_string(w) + " " +
            std::to_string(h));
    }

    QxTest::Xvfb server{2048, 1200};
    std::filesystem::path shots = std::filesystem::path(QxTest::outputFolder()) / "window";
    xcb_connection_t* probe = nullptr;
    std::unique_ptr<QxHost::Host> host;
    std::unique_ptr<QxHost::PluginView> view;
};

TEST_F(EditWindow, TheHelpDocksBesideThePageAndTheToolbarHidesAndShowsIt)
{
    if (HasFatalFailure()) return;
    const Picture first = grab("help-beside-the-page");
    EXPECT_TRUE(helpDocked(first)) << "help from x " << first.lightFrom(first.h / 2) << " in " << first.w;
    EXPECT_LE(kHelpWidth, first.w * 2 / 5) << "the grid keeps 60 % of the view";
    EXPECT_TRUE(first.dark(first.w / 3, first.h / 2)) << "the grid is beside it";

    helpEntryZero();
    EXPECT_TRUE(until(helpGone, 10000, "help-hidden")) << "Hide Help leaves no help pixel";
    helpEntryZero();
    EXPECT_TRUE(until(helpDocked, 10000, "help-shown-again")) << "Show Help brings it back";

    // The strip just left of the pop-up is its grab handle: dragged 100 pixels to the left, the
    // pop-up is 100 pixels wider and the grid gives way.
    const int w = first.w, y = first.h / 2, edge = w - kHelpWidth - 2;
    const std::string window = std::to_string(view->windowId());
    xdo("mousemove --window " + window + " " + std::to_string(edge) + " " + std::to_string(y));
    turns(200);
    xdo("mousedown 1");
    turns(200);
    for (int step = 1; step <= 5; ++step) {
        xdo("mousemove --window " + window + " " + std::to_string(edge - 20 * step) + " " +
            std::to_string(y));
        turns(100);
    }
    xdo("mouseup 1");
    EXPECT_TRUE(
        until([&](const Picture& p) { return std::abs(p.lightFrom(y) - (w - kHelpWidth - 100)) <= 3; }, 5000,
              "help-dragged-wider"))
        << "the pop-up follows the strip";
}

// Changed help pixels between two pictures of the pop-up.
int helpChanges(const Picture& a, const Picture& b)
{
    int changed = 0;
    for (int y = 40; y < a.h - 40; y += 7)
        for (int x = a.w - kHelpWidth + 10; x < a.w - 10; x += 7)
            changed += a.light(x, y) != b.light(x, y);
    return changed;
}

TEST_F(EditWindow, TheWelcomePageScrollsAndFollowsALink)
{
    if (HasFatalFailure()) return;
    const Picture welcome = grab("welcome");
    ASSERT_TRUE(helpDocked(welcome));
    // The wheel scrolls the page under the pointer (the welcome page is longer than the pop-up).
    xdo("mousemove --window " + std::to_string(view->windowId()) + " " + std::to_string(welcome.w - 150) +
        " " + std::to_string(welcome.h / 2) + " click 5 click 5");
    EXPECT_TRUE(until([&](const Picture& p) { return helpChanges(p, welcome) > 40; }, 5000, "scrolled"))
        << "the wheel scrolls the page";
    EXPECT_TRUE(welcome.dark(welcome.w / 3, welcome.h / 2)) << "the grid stays";

    // The links are blue: the first line of them that is not the page's own heading link.
    const Picture before = grab("scrolled");
    int linkX = -1, linkY = -1;
    for (int y = 60; y < before.h - 60 && linkY < 0; ++y)
        for (int x = before.w - kHelpWidth; x < before.w; ++x) {
            const Colour c = before.at(x, y);
            if (c.b > 150 && c.r < 90 && c.g < 90) {
                linkX = x + 4;
                linkY = y + 2;
                break;
            }
        }
    ASSERT_GE(linkY, 0) << "a link on the welcome page";
    xdo("mousemove --window " + std::to_string(view->windowId()) + " " + std::to_string(linkX) + " " +
        std::to_string(linkY) + " click 1");
    EXPECT_TRUE(until([&](const Picture& p) { return helpChanges(p, before) > 40; }, 5000, "link-followed"))
        << "the linked page shows";
    const Picture linked = grab("link-followed");
    EXPECT_TRUE(helpDocked(linked)) << "in the same place";

    // The pop-up's back button, the left of the two in its top right corner, returns.
    int top = 0;
    while (top < linked.h && !linked.light(linked.w - 8, top))
        ++top;
    xdo("mousemove --window " + std::to_string(view->windowId()) + " " + std::to_string(linked.w - 41) + " " +
        std::to_string(top + 15) + " click 1");
    EXPECT_TRUE(
        until([&](const Picture& p) { return helpChanges(p, welcome) < 10; }, 5000, "back-to-welcome"))
        << "back shows the welcome page again";
}

TEST_F(EditWindow, ANewWindowSizeLaysTheWholeViewOut)
{
    if (HasFatalFailure()) return;
    // Nothing of the view is left as bare background: the toolbar spans the width, the grid
    // reaches where the old window ended, the help is docked at the new right edge.
    const auto laidOut = [](const Picture& p) {
        if (!helpDocked(p)) return false;
        for (int x = 0; x < p.w; x += 23)
            if (p.bare(x, 4)) return false;
        for (int y = 30; y < p.h - 30; y += 29)
            for (int x = 0; x < p.w - kHelpWidth - 4; x += 31)
                if (p.bare(x, y)) return false;
        return true;
    };
    struct Size
    {
        int w, h;
        const char* name;
    };
    for (const Size& s : {Size{1920, 1080, "resized-1920x1080"}, Size{1024, 700, "resized-back-1024x700"}}) {
        resizeTo(s.w, s.h);
        for (int i = 0; i < 100 && view->view()->frame().width != s.w; ++i)
            turns(40);
        ASSERT_EQ(view->view()->frame().width, s.w);
        ASSERT_EQ(view->view()->frame().height, s.h);
        quiet();
        EXPECT_TRUE(until(laidOut, 3000, s.name)) << s.name;
        if (s.w == 1920) {
            const Picture p = grab(s.name);
            EXPECT_TRUE(p.dark(1400, 900)) << "grid cells where the old window ended";
        }
    }

    // A size beyond the screen is held to it; one of nothing the server refuses, and the
    // window stays as it was.
    resizeTo(20000, 20000);
    for (int i = 0; i < 100 && view->view()->frame().width == 1024; ++i)
        turns(40);
    EXPECT_EQ(view->view()->frame().width, 2048);
    EXPECT_EQ(view->view()->frame().height, 1200);
    quiet();
    EXPECT_TRUE(until(laidOut, 3000, "resized-to-the-screen"));
    std::system(("DISPLAY=" + server.display() + " xdotool windowsize " + std::to_string(view->windowId()) +
                 " 0 0 >/dev/null 2>&1")
                    .c_str());
    turns(400);
    EXPECT_GE(view->view()->frame().width, 1);
    EXPECT_GE(view->view()->frame().height, 1);
    resizeTo(1024, 700);
    for (int i = 0; i < 100 && view->view()->frame().width != 1024; ++i)
        turns(40);
    EXPECT_EQ(view->view()->frame().width, 1024);
}

// Keys as a person presses them on a Linux desktop, through the server: a note typed into an
// empty channel shows, Ctrl+Z (the scheme's Cmd-z) takes it away again, and a question the
// editor asks is answered with Return.
TEST_F(EditWindow, CtrlZUndoesAndReturnAnswersTheCloseQuestion)
{
    if (HasFatalFailure()) return;
    // The grid left of the help, below the toolbar and above the information bar.
    const auto grid = [](const Picture& a, const Picture& b) {
        int differ = 0;
        for (int y = 45; y < a.h - 70; ++y)
            for (int x = 0; x < a.w - kHelpWidth - 8; ++x) {
                const Colour p = a.at(x, y), q = b.at(x, y);
                differ += p.r != q.r || p.g != q.g || p.b != q.b;
            }
        return differ;
    };
    xdo("mousemove --window " + std::to_string(view->windowId()) +
        " 300 300 key Tab Tab Down Down Down Down Down");
    turns(600);
    quiet();
    const Picture empty = grab("keys-cursor-in-channel-3");
    xdo("key Up Up Up q Down Down");
    turns(600);
    quiet();
    const Picture typed = grab("keys-note-typed");
    EXPECT_GT(grid(typed, empty), 50) << "the note shows";
    xdo("key ctrl+z");
    EXPECT_TRUE(until([&](const Picture& p) { return grid(p, empty) == 0; }, 5000, "keys-ctrl-z-undone"))
        << "Ctrl+Z takes the note away";

    // The changed song makes the close box ask first; Return takes the question's default
    // answer, and the window goes.
    xcb_intern_atom_reply_t* protocols =
        xcb_intern_atom_reply(probe, xcb_intern_atom(probe, 0, 12, "WM_PROTOCOLS"), nullptr);
    xcb_intern_atom_reply_t* deleteWindow =
        xcb_intern_atom_reply(probe, xcb_intern_atom(probe, 0, 16, "WM_DELETE_WINDOW"), nullptr);
    ASSERT_TRUE(protocols && deleteWindow);
    xcb_client_message_event_t m{};
    m.response_type = XCB_CLIENT_MESSAGE;
    m.format = 32;
    m.window = view->windowId();
    m.type = protocols->atom;
    m.data.data32[0] = deleteWindow->atom;
    std::free(protocols);
    std::free(deleteWindow);
    xdo("key w");
    turns(400);
    xcb_send_event(probe, 0, m.window, XCB_EVENT_MASK_NO_EVENT, reinterpret_cast<const char*>(&m));
    xcb_flush(probe);
    // The question's window takes the keyboard once it is up: Return is pressed while it shows
    // (a loaded machine may map it late). Should the key never reach it, its window goes after
    // a while, which cancels the question and fails the test instead of leaving it waiting.
    const std::string xdotool = "DISPLAY=" + server.display() + " xdotool ";
    ASSERT_EQ(std::system(("(seen=0; for i in $(seq 240); do if " + xdotool +
                           "search --onlyvisible --name '^Close' >/dev/null 2>&1; then seen=1; " + xdotool +
                           "key Return >/dev/null 2>&1; sleep 1; elif [ $seen = 1 ]; then break; "
                           "else sleep 0.5; fi; done) &")
                              .c_str()),
              0);
    // Generous bounds: a loaded machine running the checked build takes its time over both.
    xdo("sleep 80 search --name Close windowkill %1", true);
    std::string error;
    int state = Platform::Cocoa::kViewWindowOpen;
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(90);
    while (state == Platform::Cocoa::kViewWindowOpen && std::chrono::steady_clock::now() < until)
        state = view->runWindow(20, error);
    EXPECT_EQ(state, Platform::Cocoa::kViewWindowClosed) << error;
}

} // namespace
