#include "platform/cocoa/HostWindow.h"
#include "platform/cocoa/View.h"
#include "tests/support/TempDir.h"
#include "tests/support/Xvfb.h"
#include "tools/qxhost/Host.h"
#include "tools/qxhost/ViewHost.h"

#include <cairo.h>
#include <gtest/gtest.h>
#include <xcb/xcb.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

// qxhost edit in a process of its own, with DISPLAY set as given ("" unsets it).
class EditRun
{
public:
    EditRun(const std::string& display, const std::vector<std::string>& args, const QxTest::TempDir& dir,
            const std::string& windowSystem = "")
        : err(dir.file("edit.err"))
    {
        pid = ::fork();
        if (pid != 0) return;
        if (display.empty())
            ::unsetenv("DISPLAY");
        else
            ::setenv("DISPLAY", display.c_str(), 1);
        if (!windowSystem.empty()) ::setenv("QX_DISPLAY", windowSystem.c_str(), 1);
        const int e = ::open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        ::dup2(e, 2);
        std::vector<char*> argv{const_cast<char*>(QX_QXHOST), const_cast<char*>("edit")};
        for (const std::string& a : args)
            argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        ::execv(QX_QXHOST, argv.data());
        ::_exit(127);
    }
    ~EditRun()
    {
        if (pid > 0 && ::waitpid(pid, nullptr, WNOHANG) == 0) {
            ::kill(pid, SIGKILL);
            ::waitpid(pid, nullptr, 0);
        }
    }
    // The exit code, or -1 when it did not end in time.
    int wait(int ms)
    {
        for (int i = 0; i < ms / 10; ++i) {
            int status = 0;
            if (::waitpid(pid, &status, WNOHANG) == pid) {
                pid = -1;
                return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return -1;
    }
    std::string errors() const { return QxTest::readFile(err); }

private:
    pid_t pid = -1;
    std::string err;
};

xcb_atom_t atom(xcb_connection_t* c, const char* name)
{
    auto* r = xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, uint16_t(std::strlen(name)), name), nullptr);
    const xcb_atom_t a = r ? r->atom : XCB_NONE;
    std::free(r);
    return a;
}

// The top-level windows titled so.
std::vector<xcb_window_t> windowsTitled(xcb_connection_t* c, const std::string& title)
{
    std::vector<xcb_window_t> found;
    xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(c)).data;
    auto* tree = xcb_query_tree_reply(c, xcb_query_tree(c, screen->root), nullptr);
    if (!tree) return found;
    const xcb_atom_t name = atom(c, "_NET_WM_NAME");
    xcb_window_t* children = xcb_query_tree_children(tree);
    for (int i = 0; i < xcb_query_tree_children_length(tree); ++i) {
        auto* p = xcb_get_property_reply(
            c, xcb_get_property(c, 0, children[i], name, XCB_GET_PROPERTY_TYPE_ANY, 0, 256), nullptr);
        if (p && std::string(static_cast<const char*>(xcb_get_property_value(p)),
                             size_t(xcb_get_property_value_length(p))) == title)
            found.push_back(children[i]);
        std::free(p);
    }
    std::free(tree);
    return found;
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
    QxTest::Xvfb server;
    QxTest::TempDir dir;
    xcb_connection_t* probe = nullptr;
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
        EditRun run(c.display, c.args, dir, c.windowSystem);
        EXPECT_EQ(run.wait(60000), 2) << c.says;
        EXPECT_NE(run.errors().find(c.says), std::string::npos) << run.errors();
    }
}

// The editor in a window of the display, drawn as the offscreen view draws at the same moment,
// and laid out anew when the server resizes the window.
TEST_F(Edit, TheWindowShowsTheViewAsDrawnOffscreen)
{
    QxHost::Settings settings;
    settings.component = QX_COMPONENT_BUNDLE;
    QxHost::Host host(settings);
    std::string error;
    ASSERT_TRUE(host.load(error) && host.initialise(error)) << error;
    auto view = QxHost::openView(*host.plugIn(), error);
    ASSERT_TRUE(view) << error;
    const Platform::Cocoa::NSRect size = view->view()->frame();
    ASSERT_TRUE(view->openWindow(server.display().c_str(), "Quorvalen", error)) << error;
    for (int i = 0; i < 20; ++i)
        ASSERT_EQ(view->runWindow(20, error), Platform::Cocoa::kViewWindowOpen) << error;

    const std::vector<xcb_window_t> windows = windowsTitled(probe, "Quorvalen");
    ASSERT_EQ(windows.size(), 1u);
    EXPECT_EQ(windows[0], view->windowId());
    auto* geometry = xcb_get_geometry_reply(probe, xcb_get_geometry(probe, windows[0]), nullptr);
    ASSERT_TRUE(geometry);
    EXPECT_EQ(geometry->width, size.width);
    EXPECT_EQ(geometry->height, size.height);
    const int w = geometry->width, h = geometry->height;
    std::free(geometry);

    // The server's pixels and the offscreen picture, between two turns.
    auto* image = xcb_get_image_reply(
        probe,
        xcb_get_image(probe, XCB_IMAGE_FORMAT_Z_PIXMAP, windows[0], 0, 0, uint16_t(w), uint16_t(h), ~0u),
        nullptr);
    ASSERT_TRUE(view->snapshot(dir.file("view.png")));
    ASSERT_TRUE(image);
    cairo_surface_t* offscreen = cairo_image_surface_create_from_png(dir.file("view.png").c_str());
    ASSERT_EQ(cairo_surface_status(offscreen), CAIRO_STATUS_SUCCESS);
    ASSERT_EQ(cairo_image_surface_get_width(offscreen), w);
    const uint8_t* got = xcb_get_image_data(image);
    const uint8_t* want = cairo_image_surface_get_data(offscreen);
    const int stride = cairo_image_surface_get_stride(offscreen);
    for (int i = 0; i < 20; ++i) {
        const int x = (i * 97 + 11) % w, y = (i * 61 + 7) % h;
        for (int c = 0; c < 3; ++c)
            EXPECT_NEAR(got[(y * w + x) * 4 + c], want[y * stride + x * 4 + c], 2) << x << "," << y;
    }
    std::free(image);
    cairo_surface_destroy(offscreen);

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

TEST_F(Edit, TheCloseBoxEndsTheProgram)
{
    EditRun run(server.display(), {QX_DEMO_SONG, "--device", "null"}, dir);
    std::vector<xcb_window_t> windows;
    for (int i = 0; i < 600 && windows.empty(); ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        windows = windowsTitled(probe, "Quorvalen");
    }
    ASSERT_EQ(windows.size(), 1u) << run.errors();
    // The song plays for a moment while the window is open.
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    xcb_client_message_event_t m{};
    m.response_type = XCB_CLIENT_MESSAGE;
    m.format = 32;
    m.window = windows[0];
    m.type = atom(probe, "WM_PROTOCOLS");
    m.data.data32[0] = atom(probe, "WM_DELETE_WINDOW");
    xcb_send_event(probe, 0, m.window, XCB_EVENT_MASK_NO_EVENT, reinterpret_cast<const char*>(&m));
    xcb_flush(probe);
    // Within a second (the sanitised build takes its time tearing down, so a little more).
    EXPECT_EQ(run.wait(5000), 0) << run.errors();
    EXPECT_TRUE(windowsTitled(probe, "Quorvalen").empty());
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
    const int code = run.wait(30000);
    EXPECT_EQ(code, 1) << run.errors();
    EXPECT_NE(run.errors().find("qxhost edit: "), std::string::npos) << run.errors();
}

} // namespace
