// Alerts, file panels and menus asked in windows of the X display: answered with the keys and
// the mouse through the server, and the keys kept from the editor's monitors meanwhile; the
// close box of a hosted view's window asks the view.
#include "platform/cocoa/Event.h"
#include "platform/cocoa/HostWindow.h"
#include "platform/cocoa/RunLoop.h"
#include "platform/cocoa/X11Alert.h"
#include "platform/cocoa/X11Menu.h"
#include "tests/support/TempDir.h"
#include "tests/support/Xvfb.h"

#include <cairo.h>
#include <xcb/xcb.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>

using namespace Platform::Cocoa;

namespace {

int run(const std::string& display, const std::string& command)
{
    return std::system(("export DISPLAY=" + display + "; { " + command + "; } >/dev/null 2>&1").c_str());
}

// A person who acts on the window titled like the pattern once it is there (the window's id in
// $w). If the window still waits five seconds after, the server goes, which ends the wait
// instead of a hang. The window's answer is taken before the person leaves.
class Person
{
public:
    Person(QxTest::Xvfb& server, const std::string& title, const std::string& input)
        : thread([this, &server, display = server.display(), title, input] {
              run(display, "w=$(xdotool search --sync --name '" + title + "') && " + input);
              for (int i = 0; i < 500 && !answered; ++i)
                  std::this_thread::sleep_for(std::chrono::milliseconds(10));
              if (!answered) server.stop();
          })
    {
    }
    ~Person()
    {
        answered = true;
        thread.join();
    }

private:
    std::atomic<bool> answered{false};
    std::thread thread;
};

TEST(X11Alert, APersonAnswersTheQuestion)
{
    QxTest::Xvfb server;
    if (!server.running()) GTEST_SKIP() << server.reason();
    if (run(server.display(), "xdotool version") != 0) GTEST_SKIP() << "xdotool is not installed";

    // A one-line message and no informative text put the buttons at y 54..82, the default
    // (first) one rightmost at x 340..420, the second at 250..330.
    struct Case
    {
        const char* what;
        std::string input; // shell commands for the alert's window, $w
        bool field;
        int button;
        const char* text;
    };
    const Case cases[] = {
        {"Return", "xdotool key --window $w Return", false, 0, ""},
        {"Escape", "xdotool key --window $w Escape", false, 2, ""},
        {"a click on the second button", "xdotool mousemove --window $w 290 68 click --window $w 1", false, 1,
         ""},
        // type takes every word after it as text, so the keys go in a command of their own.
        {"typing into the field",
         "xdotool type --window $w 'ab c' && xdotool key --window $w BackSpace Return", true, 0, "ab "},
    };
    int monitored = 0;
    const int monitor = addLocalKeyMonitor([&](const Event&) { ++monitored; });
    int asked = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A title of its own, so that the person never finds the window of the case before.
        const std::string title = "Save " + std::to_string(++asked);
        Alert alert;
        alert.messageText = title;
        alert.addButton("Yes");
        alert.addButton("No");
        alert.addButton("Cancel");
        if (c.field) alert.setTextField(200, 24);
        const std::string display = server.display();
        std::string error;
        std::optional<AlertAnswer> answer;
        {
            Person person(server, "^" + title + "$", c.input);
            answer = runAlertWindow(alert, display.c_str(), error);
        }
        ASSERT_TRUE(answer) << error;
        EXPECT_EQ(answer->button, c.button);
        EXPECT_EQ(answer->text, c.text);
    }
    removeMonitor(monitor);
    EXPECT_EQ(monitored, 0) << "keys meant for an alert reach no monitor";

    // No display: no window, and the reason.
    Alert alert;
    alert.messageText = "Save?";
    std::string error;
    EXPECT_FALSE(runAlertWindow(alert, ":999", error));
    EXPECT_NE(error.find(":999"), std::string::npos) << error;
}

TEST(X11Alert, FilePanelsAskForAPath)
{
    FilePanel save;
    save.kind = FilePanel::Save;
    save.initialFolder = "/songs";
    save.types = {{"Quorvalen Project", "kv", ""}, {"Compressed Archive", "zip", ""}};
    FilePanel open = save;
    open.kind = FilePanel::Open;
    const char* home = std::getenv("HOME");
    const std::string kept = home ? home : "";
    setenv("HOME", "/home/person", 1);
    struct Case
    {
        const FilePanel& panel;
        const char* typed;
        const char* path;
    } cases[] = {
        {save, "/songs/new", "/songs/new.kv"},    {save, "  tune.zip ", "/songs/tune.zip"},
        {save, "~/mine", "/home/person/mine.kv"}, {save, "/a.b/c", "/a.b/c.kv"},
        {open, "/songs/new", "/songs/new"},       {open, "", ""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(filePanelPath(c.panel, c.typed), c.path) << c.typed;
    if (home)
        setenv("HOME", kept.c_str(), 1);
    else
        unsetenv("HOME");

    // What the window refuses and says so, staying open.
    QxTest::TempDir dir;
    ASSERT_TRUE(QxTest::writeFile(dir.file("there.kv"), "x"));
    FilePanel folder = save;
    folder.kind = FilePanel::Folder;
    for (FilePanel* p : {&save, &open, &folder})
        p->initialFolder = dir.path();
    struct Refusal
    {
        const FilePanel& panel;
        std::string typed;
        const char* says;
    } refusals[] = {
        {save, "", "Type a path."},
        {save, "   ", "Type a path."},
        {save, dir.path(), "That is a folder: type a file's name."},
        {save, dir.path() + "/", "That is a folder: type a file's name."},
        {save, "caf\xe9.kv", "The path is not valid UTF-8."},
        {save, "\xc3(.kv", "The path is not valid UTF-8."},
        {save, "\xed\xa0\x80.kv", "The path is not valid UTF-8."}, // a surrogate
        {save, "\xc0\xaf.kv", "The path is not valid UTF-8."},     // an overlong "/"
        {save, "caf\xc3\xa9", ""},
        {save, "there.kv", ""},
        {open, "missing.kv", "There is no such file."},
        {open, dir.path(), "That is a folder: type a file's name."},
        {open, "there.kv", ""},
        {folder, "there.kv", "That is not a folder."},
        {folder, dir.path(), ""},
    };
    for (const Refusal& r : refusals)
        EXPECT_EQ(filePanelComplaint(r.panel, r.typed), r.says) << r.typed;
    for (FilePanel* p : {&save, &open})
        p->initialFolder = "/songs";

    QxTest::Xvfb server;
    if (!server.running()) GTEST_SKIP() << server.reason();
    if (run(server.display(), "xdotool version") != 0) GTEST_SKIP() << "xdotool is not installed";
    save.title = "Save Project...";
    save.defaultName = "x";
    const std::string display = server.display();
    // The field starts at the folder and the name: one more letter and Return.
    std::string error;
    std::vector<std::string> chosen;
    {
        Person person(server, "^Save Project",
                      "xdotool type --window $w y && xdotool key --window $w Return");
        chosen = runFilePanelWindow(save, display.c_str(), error);
    }
    ASSERT_EQ(chosen.size(), 1u) << error;
    EXPECT_EQ(chosen[0], "/songs/xy.kv");
}

// A view that may refuse to let its window close.
class Keeper : public View
{
public:
    using View::View;
    bool shouldCloseWindow() override
    {
        ++asked;
        return agree;
    }
    bool agree = false;
    int asked = 0;
};

TEST(X11Alert, TheCloseBoxAsksTheHostedView)
{
    QxTest::Xvfb server;
    if (!server.running()) GTEST_SKIP() << server.reason();
    RunLoop::main().reset();
    Keeper view(NSRect{0, 0, 200, 100});
    std::string error;
    ASSERT_TRUE(openViewWindow(
        &view, server.display().c_str(), "Keeper", [](cairo_t*, const NSRect&) {}, error))
        << error;
    xcb_connection_t* probe = xcb_connect(server.display().c_str(), nullptr);
    ASSERT_FALSE(xcb_connection_has_error(probe));
    auto atom = [&](const char* name) {
        auto* r = xcb_intern_atom_reply(probe, xcb_intern_atom(probe, 0, uint16_t(std::strlen(name)), name),
                                        nullptr);
        const xcb_atom_t a = r->atom;
        std::free(r);
        return a;
    };
    // WM_DELETE_WINDOW as a window manager sends it; turns until the view was asked.
    auto closeBox = [&] {
        xcb_client_message_event_t m{};
        m.response_type = XCB_CLIENT_MESSAGE;
        m.format = 32;
        m.window = viewWindowId();
        m.type = atom("WM_PROTOCOLS");
        m.data.data32[0] = atom("WM_DELETE_WINDOW");
        xcb_send_event(probe, 0, m.window, XCB_EVENT_MASK_NO_EVENT, reinterpret_cast<const char*>(&m));
        xcb_flush(probe);
        const int before = view.asked;
        int state = kViewWindowOpen;
        for (int turn = 0; turn < 200 && view.asked == before; ++turn)
            state = runViewWindow(10, error);
        return state;
    };
    EXPECT_EQ(closeBox(), kViewWindowOpen);
    EXPECT_EQ(view.asked, 1);
    view.agree = true;
    EXPECT_EQ(closeBox(), kViewWindowClosed);
    EXPECT_EQ(view.asked, 2);
    closeViewWindow();
    xcb_disconnect(probe);
    RunLoop::main().reset();
}

TEST(X11Alert, MenusAreChosenOneLevelAtATime)
{
    QxTest::Xvfb server;
    if (!server.running()) GTEST_SKIP() << server.reason();
    if (run(server.display(), "xdotool version") != 0) GTEST_SKIP() << "xdotool is not installed";
    auto item = [](const char* title) {
        MenuItem i;
        i.title = title;
        return i;
    };
    Menu menu;
    menu.items = {item("A"), item(""), item("B"), item("Sub"), item("Z"), item("C")};
    menu.items[1].separator = true;
    menu.items[2].enabled = false;
    menu.items[3].hasSubmenu = true;
    menu.items[3].submenu = {item("X"), item("Y")};
    menu.items[4].hidden = true;
    // Rows are 22 pixels from y 4: A, the separator, B, Sub, C (Z is hidden).
    struct Case
    {
        const char* what;
        std::string input;
        MenuPath path;
    } cases[] = {
        {"keys past the separator, the disabled item and into the submenu",
         "xdotool key --window $w Down Return Down Down Return",
         {3, 1}},
        {"back out of the submenu", "xdotool key --window $w Return Left Return", {0}},
        {"Escape", "xdotool key --window $w Escape", {}},
        {"a click on the last row", "xdotool mousemove --window $w 30 102 click --window $w 1", {5}},
        {"a click on the disabled item does nothing",
         "xdotool mousemove --window $w 30 58 click --window $w 1 && xdotool key --window $w Return",
         {0}},
    };
    const std::string display = server.display();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::string error;
        MenuPath chosen;
        {
            Person person(server, "^Menu$", c.input);
            chosen = runMenuWindow(menu, display.c_str(), error);
        }
        EXPECT_EQ(chosen, c.path) << error;
    }
}

// A menu opens at the pointer, or at its anchor in a window; it moves in to lie inside the
// window where it fits there, and always on the screen.
TEST(X11Alert, AMenuOpensAtThePointerOrItsAnchorInsideTheWindowAndTheScreen)
{
    QxTest::Xvfb server(1280, 1024);
    if (!server.running()) GTEST_SKIP() << server.reason();
    if (run(server.display(), "xdotool version") != 0) GTEST_SKIP() << "xdotool is not installed";
    const std::string display = server.display();
    // A window of the display, 600 × 500 at (100, 80), for the anchored menus.
    xcb_connection_t* c = xcb_connect(display.c_str(), nullptr);
    ASSERT_FALSE(xcb_connection_has_error(c));
    const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(c)).data;
    const xcb_window_t window = xcb_generate_id(c);
    const uint32_t overrideRedirect = 1;
    xcb_create_window(c, XCB_COPY_FROM_PARENT, window, screen->root, 100, 80, 600, 500, 0,
                      XCB_WINDOW_CLASS_INPUT_OUTPUT, screen->root_visual, XCB_CW_OVERRIDE_REDIRECT,
                      &overrideRedirect);
    xcb_map_window(c, window);
    std::free(xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr));

    auto entries = [](int n) {
        Menu m;
        for (int i = 0; i < n; i++) {
            MenuItem item;
            item.title = "Entry " + std::to_string(i);
            m.items.push_back(item);
        }
        return m;
    };
    struct Case
    {
        const char* what;
        int entries;
        bool anchored;
        double x, y;       // the anchor in the window
        double itemHeight; // of the item the anchor lies below
        int left, top;     // the menu's corner expected on the screen; -1: anywhere allowed
        int right, bottom; // its far corner expected on the screen; -1: anywhere allowed
        int inLeft, inTop, inRight, inBottom; // where it must lie whole
    };
    // Without room below, a menu opens upward from its item's top (at the pointer: from the
    // pointer, and leftward without room to the right), never over its item.
    const Case cases[] = {
        {"at the pointer near the screen's edge", 40, false, 0, 0, 0, -1, -1, 1270, 1015, 0, 0, 1280, 1024},
        {"at its anchor", 5, true, 20, 30, 20, 120, 110, -1, -1, 100, 80, 700, 580},
        {"below an item near the window's bottom", 5, true, 20, 470, 20, 120, -1, -1, 530, 100, 80, 700, 580},
        {"at its anchor near the window's corner", 5, true, 590, 490, 0, -1, -1, -1, 570, 100, 80, 700, 580},
        {"too tall for the window, on the screen", 40, true, 20, 30, 20, -1, -1, -1, -1, 0, 0, 1280, 1024},
    };
    QxTest::TempDir dir;
    const std::string geometry = dir.file("geometry");
    ASSERT_EQ(run(display, "xdotool mousemove 1270 1015"), 0);
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        Menu menu = entries(k.entries);
        menu.anchored = k.anchored;
        menu.x = k.x;
        menu.y = k.y;
        menu.itemHeight = k.itemHeight;
        std::string error;
        {
            Person person(server, "^Menu$",
                          "xdotool getwindowgeometry --shell $w > " + geometry +
                              " && xdotool key --window $w Escape");
            runMenuWindow(menu, display.c_str(), error, window);
        }
        int x = -1, y = -1, width = 0, height = 0;
        FILE* f = std::fopen(geometry.c_str(), "r");
        ASSERT_NE(f, nullptr) << error;
        char line[64];
        while (std::fgets(line, sizeof line, f)) {
            std::sscanf(line, "X=%d", &x);
            std::sscanf(line, "Y=%d", &y);
            std::sscanf(line, "WIDTH=%d", &width);
            std::sscanf(line, "HEIGHT=%d", &height);
        }
        std::fclose(f);
        ASSERT_GT(height, 22 * std::min(k.entries, 20)) << "the menu's rows";
        if (k.left >= 0) {
            EXPECT_EQ(x, k.left);
        }
        if (k.top >= 0) {
            EXPECT_EQ(y, k.top);
        }
        if (k.right >= 0) {
            EXPECT_EQ(x + width, k.right);
        }
        if (k.bottom >= 0) {
            EXPECT_EQ(y + height, k.bottom);
        }
        EXPECT_GE(x, k.inLeft);
        EXPECT_GE(y, k.inTop);
        EXPECT_LE(x + width, k.inRight);
        EXPECT_LE(y + height, k.inBottom);
    }
    xcb_destroy_window(c, window);
    xcb_disconnect(c);
}

} // namespace

namespace {

// While an alert holds the input, the host window below shows its own picture where the
// alert uncovers it: moved aside, the alert leaves the window's colour, not the server's black.
TEST(X11Alert, TheWindowBelowShowsWhatAnAlertUncovers)
{
    QxTest::Xvfb server;
    if (!server.running()) GTEST_SKIP() << server.reason();
    if (run(server.display(), "xdotool version") != 0) GTEST_SKIP() << "xdotool is not installed";
    RunLoop::main().reset();
    View view(NSRect{0, 0, 600, 300});
    std::string error;
    ASSERT_TRUE(openViewWindow(
        &view, server.display().c_str(), "Under",
        [](cairo_t* cr, const NSRect&) {
            cairo_set_source_rgb(cr, 1, 0, 0);
            cairo_paint(cr);
        },
        error))
        << error;
    for (int i = 0; i < 10; ++i)
        runViewWindow(10, error);
    std::atomic<uint32_t> uncovered{0};
    std::thread person([&] {
        run(server.display(), "w=$(xdotool search --sync --name '^Over') && xdotool windowmove $w 300 0");
        // The window below's pixel where the alert was, once the server and the window caught up.
        xcb_connection_t* c = xcb_connect(server.display().c_str(), nullptr);
        for (int i = 0; i < 100 && uncovered.load() != 0xFF0000u; ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
            auto* image = xcb_get_image_reply(
                c, xcb_get_image(c, XCB_IMAGE_FORMAT_Z_PIXMAP, viewWindowId(), 20, 20, 1, 1, ~0u), nullptr);
            if (!image) continue;
            const uint8_t* p = xcb_get_image_data(image);
            uncovered = uint32_t(p[2]) << 16 | uint32_t(p[1]) << 8 | p[0];
            std::free(image);
        }
        xcb_disconnect(c);
        run(server.display(), "xdotool key --window $(xdotool search --name '^Over') Return");
    });
    Alert alert;
    alert.messageText = "Over";
    EXPECT_TRUE(runAlertWindow(alert, server.display().c_str(), error)) << error;
    person.join();
    EXPECT_EQ(uncovered.load(), 0xFF0000u);
    closeViewWindow();
}

} // namespace
