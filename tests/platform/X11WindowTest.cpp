/*
 * Opens a window on a private X server and checks from outside what reaches the screen and what
 * comes back as events. The fixture pairs the window under test with a second connection, `probe`,
 * which reads pixels and properties from the server and sends it requests as another program
 * would. Input goes from xdotool through the server into the main run loop, then to a recording
 * view whose list the tests inspect. Nothing arrives or is repainted unless the loop turns, so
 * tests act, call turn() until a condition holds, then assert. Pixel checks compare the server's
 * copy with the same picture drawn offscreen.
 */
#include "platform/cocoa/Event.h"
#include "platform/cocoa/Input.h"
#include "platform/cocoa/Pasteboard.h"
#include "platform/cocoa/RunLoop.h"
#include "platform/cocoa/Window.h"
#include "platform/cocoa/X11Window.h"
#include "tests/support/Xvfb.h"

#include <cairo.h>
#include <gtest/gtest.h>
#include <xcb/xcb.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#if defined(__SANITIZE_ADDRESS__)
// Declared by hand under the same condition as its one call in reuseFreedMemory(); the two guards
// have to stay alike.
extern "C" void __sanitizer_purge_allocator();
#endif

using namespace Platform::Cocoa;

namespace {

// Records every event that reaches it and uses them all.
class Recorder : public View
{
public:
    using View::View;
    // The handlers share one list, so `seen` keeps the order of arrival across kinds of event. The
    // tests also count on a bare pointer move reaching one of them: input() waits for an event
    // after a plain mousemove.
    bool keyDown(const Event& e) override { return note(e); }
    bool keyUp(const Event& e) override { return note(e); }
    bool mouseDown(const Event& e) override { return note(e); }
    bool mouseDragged(const Event& e) override { return note(e); }
    bool mouseUp(const Event& e) override { return note(e); }
    bool scrollWheel(const Event& e) override { return note(e); }
    std::vector<Event> seen;

private:
    bool note(const Event& e)
    {
        // Stores a copy. Growing the vector may move its elements, so a pointer into `seen` holds
        // only until the next event or clear().
        seen.push_back(e);
        return true;
    }
};

// A picture with something different at every probe: bands of colour and a diagonal.
void paint(cairo_t* cr, double w, double h)
{
    // Red rises and green falls across the bands while blue cycles through 0, 0.5 and 1. At width
    // 320, band 4 covers x 160 to 200 with red 4/7, green 3/7 and blue 0.5.
    for (int band = 0; band < 8; ++band) {
        cairo_set_source_rgb(cr, band / 7.0, 1 - band / 7.0, (band % 3) / 2.0);
        cairo_rectangle(cr, w * band / 8, 0, w / 8, h);
        cairo_fill(cr);
    }
    // Drawn last, over the bands. The bands alone are the same in every row; the diagonal makes
    // the picture depend on y too.
    cairo_set_source_rgb(cr, 1, 1, 1);
    cairo_set_line_width(cr, 6);
    cairo_move_to(cr, 0, 0);
    cairo_line_to(cr, w, h);
    cairo_stroke(cr);
}

// The server's pixels of the window against the same picture drawn offscreen, at probes over it.
void expectShowsThePicture(xcb_connection_t* probe, uint32_t id, int w, int h)
{
    cairo_surface_t* expected = cairo_image_surface_create(CAIRO_FORMAT_RGB24, w, h);
    cairo_t* cr = cairo_create(expected);
    paint(cr, w, h);
    cairo_destroy(cr);
    // Cairo requires a flush before the surface's bytes are read directly.
    cairo_surface_flush(expected);
    auto* image = xcb_get_image_reply(
        probe, xcb_get_image(probe, XCB_IMAGE_FORMAT_Z_PIXMAP, id, 0, 0, uint16_t(w), uint16_t(h), ~0u),
        nullptr);
    ASSERT_TRUE(image);
    // Four bytes a pixel and no padding between rows, 256000 bytes for 320 × 200. The index into
    // `got` below relies on it, while cairo's side goes by its own stride.
    ASSERT_EQ(xcb_get_image_data_length(image), w * h * 4);
    const uint8_t* got = xcb_get_image_data(image);
    const uint8_t* want = cairo_image_surface_get_data(expected);
    const int stride = cairo_image_surface_get_stride(expected);
    for (int i = 0; i < 20; ++i) {
        // The steps scatter the probes and the remainders keep them inside the picture: at 320 ×
        // 200, i = 0 gives (5, 3) and i = 9 gives (338 % 320, 480 % 200) = (18, 80).
        const int x = (i * 37 + 5) % w, y = (i * 53 + 3) % h;
        // Three colour bytes are compared; the fourth byte of an RGB24 pixel is unused. A
        // difference of up to 2 passes as rounding.
        for (int c = 0; c < 3; ++c)
            EXPECT_NEAR(got[(y * w + x) * 4 + c], want[y * stride + x * 4 + c], 2) << x << "," << y;
    }
    std::free(image);
    cairo_surface_destroy(expected);
}

int run(const std::string& display, const std::string& command)
{
    // Blocks until the shell ends, and the loop doesn't turn meanwhile. The DISPLAY assignment
    // covers just the first command of the string, so a pipeline has to be wrapped in its own `sh
    // -c`.
    return std::system(("DISPLAY=" + display + " " + command + " >/dev/null 2>&1").c_str());
}

class X11WindowTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Skipping here also skips the test body, but TearDown() still runs, with the window, view
        // and probe still null.
        if (!server.running()) GTEST_SKIP() << server.reason();
        if (run(server.display(), "xdotool version") != 0) GTEST_SKIP() << "xdotool is not installed";
        RunLoop::main().reset();
        resetEventState();
        resetInputState();
        window = std::make_unique<Window>(NSRect{40, 30, 320, 200},
                                          kWindowTitled | kWindowClosable | kWindowResizable);
        // Fills the content area from its origin, so a click at 100, 50 in the window has the same
        // coordinates in the view. The fixture keeps ownership and deletes it in TearDown().
        content = new Recorder(NSRect{0, 0, 320, 200});
        window->contentView()->addSubview(content);
        std::string error;
        desktop = DesktopWindow::open(
            *window, "Quorvalen \xE2\x80\x93 test",
            [this](cairo_t* cr, const NSRect&) {
                // Read anew at each paint, so the picture follows a resize. The rectangle passed
                // in is ignored and the whole picture is drawn each time.
                const NSRect r = window->contentRect();
                paint(cr, r.width, r.height);
                if (square) {
                    cairo_set_source_rgb(cr, 1, 0, 0);
                    // Columns 100 to 109 and rows 50 to 59 lie within the tile spanning 64 to 127
                    // by 0 to 63, which is why tests can bound a repaint by 64 * 64 = 4096 pixels.
                    cairo_rectangle(cr, 100, 50, 10, 10);
                    cairo_fill(cr);
                }
                ++paints;
            },
            server.display().c_str(), error);
        ASSERT_TRUE(desktop) << error;
        probe = xcb_connect(server.display().c_str(), nullptr);
        ASSERT_FALSE(xcb_connection_has_error(probe));
        // Lets the opening events and first paint pass before a test starts counting.
        turn(200);
    }
    void TearDown() override
    {
        // Taken down in reverse of how they were built: the desktop window refers to the window,
        // and the window's view tree refers to `content`.
        desktop.reset();
        window.reset();
        delete content;
        if (probe) xcb_disconnect(probe);
        RunLoop::main().reset();
        resetEventState();
    }

    // Runs the main loop for a while, repainting after each turn.
    void turn(int ms, const std::function<bool()>& done = {})
    {
        const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
        while (std::chrono::steady_clock::now() < until) {
            RunLoop::main().runOnce(10);
            desktop->display();
            // Tested after the repaint, so a condition sees the effects of the whole turn. Running
            // out of time is not reported; callers assert the outcome themselves.
            if (done && done()) return;
        }
    }

    // Sends input through the X server and waits until n more events have arrived.
    void input(const std::string& args, size_t n)
    {
        // Counted before xdotool runs, so events already recorded don't satisfy the wait. A failed
        // assertion leaves just this helper, hence the ASSERT_NO_FATAL_FAILURE around the calls.
        const size_t before = content->seen.size();
        ASSERT_EQ(run(server.display(), "xdotool " + args), 0) << args;
        turn(2000, [&] { return content->seen.size() >= before + n; });
        ASSERT_GE(content->seen.size(), before + n) << args;
    }

    std::string property(const char* name)
    {
        auto* atom = xcb_intern_atom_reply(
            probe, xcb_intern_atom(probe, 0, uint16_t(std::strlen(name)), name), nullptr);
        auto* reply = xcb_get_property_reply(
            probe,
            xcb_get_property(probe, 0, desktop->windowId(), atom->atom, XCB_GET_PROPERTY_TYPE_ANY, 0, 1024),
            nullptr);
        // Copied by length before the reply is freed: the value lies inside the reply and has no
        // terminating zero.
        std::string value(static_cast<const char*>(xcb_get_property_value(reply)),
                          size_t(xcb_get_property_value_length(reply)));
        std::free(atom);
        std::free(reply);
        return value;
    }

    QxTest::Xvfb server;
    std::unique_ptr<Window> window;
    Recorder* content = nullptr;
    std::unique_ptr<DesktopWindow> desktop;
    xcb_connection_t* probe = nullptr;
    int paints = 0;
    bool square = false;
};

TEST_F(X11WindowTest, ShowsTheWindowAsDrawn)
{
    EXPECT_EQ(property("_NET_WM_NAME"), "Quorvalen \xE2\x80\x93 test");
    EXPECT_EQ(property("WM_NAME"), "Quorvalen \xE2\x80\x93 test");
    auto* geometry = xcb_get_geometry_reply(probe, xcb_get_geometry(probe, desktop->windowId()), nullptr);
    ASSERT_TRUE(geometry);
    EXPECT_EQ(geometry->width, 320);
    EXPECT_EQ(geometry->height, 200);
    std::free(geometry);
    EXPECT_GE(paints, 1);

    expectShowsThePicture(probe, desktop->windowId(), 320, 200);
}

TEST_F(X11WindowTest, InputThroughTheServerArrivesAsEvents)
{
    const std::string id = std::to_string(desktop->windowId());
    // Puts the pointer over the window, where xdotool's keys then go, and fixes the position the
    // later clicks report.
    ASSERT_NO_FATAL_FAILURE(input("mousemove --window " + id + " 100 50", 1));
    content->seen.clear();

    ASSERT_NO_FATAL_FAILURE(input("key a", 2));
    EXPECT_EQ(content->seen[0].type, EventType::KeyDown);
    EXPECT_EQ(content->seen[0].characters, "a");
    EXPECT_EQ(content->seen[1].type, EventType::KeyUp);
    content->seen.clear();

    // Three keys, each down and up, make six events. The press of b is searched for, so the order
    // of the modifiers doesn't matter.
    ASSERT_NO_FATAL_FAILURE(input("key shift+ctrl+b", 6));
    const Event* b = nullptr;
    for (const Event& e : content->seen)
        if (e.type == EventType::KeyDown && e.charactersIgnoringModifiers == "B") b = &e;
    ASSERT_TRUE(b);
    EXPECT_EQ(b->modifiers, uint32_t(kModifierShift | kModifierControl));
    // Control keeps the low five bits of the letter: 0x62 & 0x1f = 0x02. The form ignoring
    // modifiers still has Shift applied, hence "B".
    EXPECT_EQ(b->characters, "\x02");
    content->seen.clear();

    ASSERT_NO_FATAL_FAILURE(input("click 1", 2));
    EXPECT_EQ(content->seen[0].type, EventType::MouseDown);
    EXPECT_EQ(content->seen[0].x, 100);
    EXPECT_EQ(content->seen[0].y, 50);
    EXPECT_EQ(content->seen[0].buttons, uint32_t(kButtonLeft));
    EXPECT_EQ(content->seen[0].clickCount, 1);
    content->seen.clear();
    // Past the double-click interval, then a double click.
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    // Down, up, down, up: the presses are at index 0 and 2.
    ASSERT_NO_FATAL_FAILURE(input("click --repeat 2 --delay 50 1", 4));
    EXPECT_EQ(content->seen[0].clickCount, 1);
    EXPECT_EQ(content->seen[2].type, EventType::MouseDown);
    EXPECT_EQ(content->seen[2].clickCount, 2);
    content->seen.clear();

    ASSERT_NO_FATAL_FAILURE(input("mousedown 1 mousemove --window " + id + " 150 80 mouseup 1", 3));
    bool dragged = false;
    for (const Event& e : content->seen)
        dragged |= e.type == EventType::MouseDragged && e.buttons == kButtonLeft && e.x == 150 && e.y == 80;
    EXPECT_TRUE(dragged);
    EXPECT_EQ(content->seen.back().type, EventType::MouseUp);
    content->seen.clear();

    // X reports a wheel step down as button 5; it has to arrive as a scroll and not as a mouse
    // press.
    ASSERT_NO_FATAL_FAILURE(input("click 5", 1));
    EXPECT_EQ(content->seen[0].type, EventType::ScrollWheel);
    EXPECT_EQ(content->seen[0].axis, 0);
    EXPECT_EQ(content->seen[0].delta, -1.0f);
}

TEST_F(X11WindowTest, ARepaintSendsOnlyTheTilesThatChanged)
{
    auto red = [&] {
        // The probe is another connection, so the server must have handled the window's drawing
        // before the pixel is read.
        desktop->sync();
        auto* image = xcb_get_image_reply(
            probe, xcb_get_image(probe, XCB_IMAGE_FORMAT_Z_PIXMAP, desktop->windowId(), 105, 55, 1, 1, ~0u),
            nullptr);
        const uint8_t* p = image ? xcb_get_image_data(image) : nullptr;
        // Bytes run blue, green, red. Without the square, (105, 55) lies in band 2 with green near
        // 182 and blue at 255, so it can't pass for red.
        const bool is = p && p[2] > 200 && p[1] < 50 && p[0] < 50;
        std::free(image);
        return is;
    };
    struct Step
    {
        bool square;
        long most; // pixels the repaint may send
        bool red;
    };
    // The square lies inside one 64-pixel tile; an unchanged picture sends nothing.
    for (const Step& step : {Step{true, 64 * 64, true}, Step{true, 0, true}, Step{false, 64 * 64, false}}) {
        square = step.square;
        desktop->setNeedsDisplay();
        desktop->display();
        EXPECT_LE(desktop->lastCopiedPixels(), step.most);
        if (step.most) {
            EXPECT_GT(desktop->lastCopiedPixels(), 0);
        }
        EXPECT_EQ(red(), step.red);
    }
    // A new size sends the whole picture.
    window->setContentSize(300, 180);
    long sent = 0;
    // The count is kept at the moment it is reached, since a later turn with nothing to draw sets
    // it back to 0.
    turn(2000, [&] { return (sent = desktop->lastCopiedPixels()) >= 300 * 180; });
    EXPECT_GE(sent, 300 * 180);
    EXPECT_EQ(window->contentRect().width, 300);
}

// Turns in which timers run but no view marks anything draw and send nothing; a view's mark
// draws its rectangle alone and sends at most the tile under it.
TEST_F(X11WindowTest, OnlyWhatTheViewsMarkIsDrawn)
{
    // Does nothing but wake the loop, so the turns below are not merely idle waits.
    const RunLoop::TimerId tick = RunLoop::main().addTimer(10, true, [] {});
    const int before = paints;
    turn(200);
    EXPECT_EQ(paints, before);
    EXPECT_EQ(desktop->lastDrawnPixels(), 0);
    EXPECT_EQ(desktop->lastCopiedPixels(), 0);

    square = true;
    content->setNeedsDisplayInRect({100, 50, 10, 10});
    desktop->display();
    EXPECT_EQ(paints, before + 1);
    // 10 × 10 marked pixels. The callback paints the whole picture, so this counts the marked area
    // and not what the callback drew.
    EXPECT_EQ(desktop->lastDrawnPixels(), 100);
    EXPECT_GT(desktop->lastCopiedPixels(), 0);
    EXPECT_LE(desktop->lastCopiedPixels(), 64 * 64);
    desktop->display();
    EXPECT_EQ(paints, before + 1) << "a mark is drawn once";
    RunLoop::main().removeTimer(tick);
}

TEST_F(X11WindowTest, ResizeFromTheServerAndClampedSizes)
{
    const std::string id = std::to_string(desktop->windowId());
    ASSERT_EQ(run(server.display(), "xdotool windowsize " + id + " 400 260"), 0);
    // Waits on the width alone; the height is expected to arrive with the same change.
    turn(2000, [&] { return window->contentRect().width == 400; });
    EXPECT_EQ(window->contentRect().width, 400);
    EXPECT_EQ(window->contentRect().height, 260);
    EXPECT_EQ(window->contentView()->frame().width, 400);

    // From the program: a size beyond the screen is held to it, 0 × 0 to one pixel.
    window->setContentSize(20000, 20000);
    // 1280 × 1024 is the size of the test server's screen.
    turn(2000, [&] { return window->contentRect().width == 1280; });
    EXPECT_EQ(window->contentRect().width, 1280);
    EXPECT_EQ(window->contentRect().height, 1024);
    window->setContentSize(0, 0);
    turn(2000, [&] { return window->contentRect().width == 1; });
    EXPECT_EQ(window->contentRect().width, 1);
    EXPECT_EQ(desktop->state(), DesktopWindow::State::Open);
}

TEST_F(X11WindowTest, TheCloseBoxClosesTheWindow)
{
    // WM_DELETE_WINDOW as a window manager sends it.
    auto atom = [&](const char* name) {
        auto* r = xcb_intern_atom_reply(probe, xcb_intern_atom(probe, 0, uint16_t(std::strlen(name)), name),
                                        nullptr);
        const xcb_atom_t a = r->atom;
        std::free(r);
        return a;
    };
    xcb_client_message_event_t m{};
    m.response_type = XCB_CLIENT_MESSAGE;
    m.format = 32;
    m.window = desktop->windowId();
    m.type = atom("WM_PROTOCOLS");
    m.data.data32[0] = atom("WM_DELETE_WINDOW");
    // With an empty event mask the server delivers the message to the client that created the
    // window.
    xcb_send_event(probe, 0, m.window, XCB_EVENT_MASK_NO_EVENT, reinterpret_cast<const char*>(&m));
    // Requests are buffered, and turn() never touches this connection, so without the flush the
    // message could stay unsent.
    xcb_flush(probe);
    turn(2000, [&] { return desktop->state() != DesktopWindow::State::Open; });
    EXPECT_EQ(desktop->state(), DesktopWindow::State::Closed);
    EXPECT_TRUE(window->isClosed());
}

TEST_F(X11WindowTest, AWindowDestroyedUnderItFails)
{
    // The server lets any client destroy a window. This has to end as Failed, apart from the
    // orderly Closed of the close box.
    xcb_destroy_window(probe, desktop->windowId());
    xcb_flush(probe);
    turn(2000, [&] { return desktop->state() != DesktopWindow::State::Open; });
    EXPECT_EQ(desktop->state(), DesktopWindow::State::Failed);
    EXPECT_NE(desktop->error().find("destroyed"), std::string::npos);
}

TEST_F(X11WindowTest, TextPasteboardIsTheClipboard)
{
    if (run(server.display(), "xclip -version") != 0) GTEST_SKIP() << "xclip is not installed";
    Pasteboard& board = Pasteboard::general();
    board.clearContents();
    board.setData(Pasteboard::kTypeString, "copied in the editor");
    turn(50);
    // xclip waits for the answer, which the loop gives while it turns.
    std::string read;
    // On a thread of its own, because reading from xclip here would block the very loop that has
    // to answer it. The timeout bounds the join.
    std::thread reader([&] {
        std::FILE* p =
            popen(("DISPLAY=" + server.display() + " timeout 5 xclip -o -selection clipboard").c_str(), "r");
        char buffer[256];
        while (p && std::fgets(buffer, sizeof buffer, p))
            read += buffer;
        if (p) pclose(p);
    });
    turn(3000, [&] { return !read.empty(); });
    // Joined before comparing, so the thread has read xclip's output to its end.
    reader.join();
    EXPECT_EQ(read, "copied in the editor");

    // Another program's text comes in on the paste shortcut; xclip serves one request and ends.
    std::thread owner([&] {
        run(server.display(),
            "sh -c 'printf \"from xclip\" | timeout 5 xclip -quiet -l 1 -selection clipboard'");
    });
    // Gives xclip time to take the clipboard before the paste asks for it.
    turn(500);
    const std::string id = std::to_string(desktop->windowId());
    ASSERT_NO_FATAL_FAILURE(input("mousemove --window " + id + " 10 10", 1));
    ASSERT_NO_FATAL_FAILURE(input("key ctrl+v", 2));
    // The loop stands still here until xclip ends, after its one request or five seconds.
    owner.join();
    std::string pasted;
    EXPECT_TRUE(board.data(Pasteboard::kTypeString, pasted));
    EXPECT_EQ(pasted, "from xclip");
}

// The sanitizer holds freed memory back for a while; handed back at once, as the plain allocator
// does, a new connection to the display takes the place of the one just closed.
void reuseFreedMemory()
{
#if defined(__SANITIZE_ADDRESS__)
    __sanitizer_purge_allocator();
#endif
}

// Windows opened one after another in one process each show what they draw: nothing the drawing
// library kept for a closed window's connection is taken for the next one's.
TEST_F(X11WindowTest, AWindowOpenedAfterOneClosedShowsWhatItDraws)
{
    for (int k = 0; k < 4; ++k) {
        SCOPED_TRACE(k);
        // Declared before `shown`, so that on an early return too the desktop window goes before
        // the window it refers to.
        Window next(NSRect{40, 30, 320, 200}, kWindowTitled | kWindowClosable);
        std::string error;
        auto shown = DesktopWindow::open(
            next, "next", [](cairo_t* cr, const NSRect&) { paint(cr, 320, 200); }, server.display().c_str(),
            error);
        ASSERT_TRUE(shown) << error;
        shown->display();
        shown->sync();
        RunLoop::main().runOnce(10);
        EXPECT_EQ(shown->state(), DesktopWindow::State::Open) << shown->error();
        expectShowsThePicture(probe, shown->windowId(), 320, 200);
        // Closed before the memory is handed back, so that what its connection used is free for
        // the next round to take.
        shown.reset();
        reuseFreedMemory();
    }
}

} // namespace
