// A person at a desktop: `qxhost edit` of the demo song on Xvfb, keys pressed through the X
// server's XTEST extension. The time from a key press (the cursor moving a row) to the first
// changed pixel the server holds for the window, median and worst over 200 keys, with the
// 16 ms frame beside them; and the program's main thread's processor time per second while
// the demo song plays, as a share of one core. QX_BENCH_DISPLAY names a display to use instead
// of a server of its own.
#include "tests/support/Xvfb.h"

#include <benchmark/benchmark.h>
#include <cairo.h>
#include <xcb/xcb.h>
#include <xcb/xcbext.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <memory>
#include <signal.h>
#include <sstream>
#include <string>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

// Taking an int keeps calls such as pause(50) apart from the pause() of unistd.h, which has no
// argument and sleeps until a signal.
void pause(int ms)
{
    std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

// The editor as a child process owned by this object: started in the constructor, killed and
// reaped in the destructor. The child's side of the fork does not return from the constructor,
// since it ends in execl or in _exit(127).
struct Program
{
    pid_t pid = -1;
    explicit Program(const std::string& display)
    {
        pid = ::fork();
        // The parent leaves here with the child's id, or with -1 when the fork failed; the child
        // goes on with 0.
        if (pid != 0) return;
        ::prctl(PR_SET_PDEATHSIG, SIGKILL);
        const int null = ::open("/dev/null", O_WRONLY);
        ::dup2(null, 1);
        ::dup2(null, 2);
        ::setenv("DISPLAY", display.c_str(), 1);
        ::execl(QX_QXHOST, QX_QXHOST, "edit", QX_DEMO_SONG, "--device", "null", static_cast<char*>(nullptr));
        ::_exit(127);
    }
    ~Program()
    {
        // A failed fork leaves -1, and kill with -1 would signal every process this user may
        // signal, so the test must stay. The waitpid keeps the killed child from remaining as a
        // zombie.
        if (pid > 0) {
            ::kill(pid, SIGKILL);
            ::waitpid(pid, nullptr, 0);
        }
    }
    // The main thread's user and system time in seconds.
    double mainThreadSeconds() const
    {
        // The thread whose id equals the process id is the main one, so time spent in other
        // threads is left out.
        std::ifstream in("/proc/" + std::to_string(pid) + "/task/" + std::to_string(pid) + "/stat");
        std::string line;
        std::getline(in, line);
        // The command name stands in parentheses and may itself hold spaces or brackets, so fields
        // are counted from the last closing one. Two characters further on is field 3. A stat file
        // that cannot be read gives an empty line and the result 0.
        const size_t close = line.rfind(')');
        if (close == std::string::npos) return 0;
        std::istringstream fields(line.substr(close + 2));
        std::string f;
        double utime = 0, stime = 0;
        // The index follows the field numbers of proc's stat: 14 is user time and 15 system time,
        // both in clock ticks. At 100 ticks a second, 250 and 50 ticks come to 3.0 seconds.
        for (int i = 3; i <= 15 && fields >> f; ++i) {
            if (i == 14) utime = std::atof(f.c_str());
            if (i == 15) stime = std::atof(f.c_str());
        }
        return (utime + stime) / double(::sysconf(_SC_CLK_TCK));
    }
};

// The display, the connection to it and the running editor. An empty error means that all of them
// and the window are there, so callers test it before using the rest.
struct Desk
{
    std::unique_ptr<QxTest::Xvfb> server;
    std::string display;
    xcb_connection_t* c = nullptr;
    xcb_window_t window = 0;
    uint8_t xtest = 0;
    std::unique_ptr<Program> program;
    std::string error;

    Desk()
    {
        if (const char* d = std::getenv("QX_BENCH_DISPLAY"); d && *d) {
            display = d;
        } else {
            server = std::make_unique<QxTest::Xvfb>(1280, 1024);
            if (!server->running()) {
                error = server->reason();
                return;
            }
            display = server->display();
        }
        c = xcb_connect(display.c_str(), nullptr);
        // xcb_connect does not return null on failure, so this test is what detects it. The failed
        // connection must still be released, which the destructor does.
        if (xcb_connection_has_error(c)) {
            error = "cannot open " + display;
            return;
        }
        // The server assigns an extension's major opcode at run time, so it has to be asked for; 5
        // is the length of the name.
        auto* ext = xcb_query_extension_reply(c, xcb_query_extension(c, 5, "XTEST"), nullptr);
        if (ext && ext->present) xtest = ext->major_opcode;
        std::free(ext);
        if (!xtest) {
            error = "the display has no XTEST";
            return;
        }
        program = std::make_unique<Program>(display);
        // 400 rounds of 50 ms give the program at least 20 seconds to show its window.
        for (int i = 0; i < 400 && !window; ++i) {
            pause(50);
            window = find();
        }
        if (!window) error = "qxhost edit showed no window";
    }
    ~Desk()
    {
        // The program is ended while its display is still up; a server of our own goes after this
        // body, with the members.
        program.reset();
        if (c) xcb_disconnect(c);
    }

    // Searches the root's direct children and returns the first whose name contains the text, or
    // 0, which is no valid window id.
    xcb_window_t find()
    {
        const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(c)).data->root;
        auto* tree = xcb_query_tree_reply(c, xcb_query_tree(c, root), nullptr);
        xcb_window_t found = 0;
        if (!tree) return 0;
        const xcb_window_t* kids = xcb_query_tree_children(tree);
        for (int i = 0; i < xcb_query_tree_children_length(tree) && !found; ++i) {
            // The length 256 counts four-byte units, so up to 1024 bytes of the name are fetched.
            auto* p = xcb_get_property_reply(
                c, xcb_get_property(c, 0, kids[i], XCB_ATOM_WM_NAME, XCB_ATOM_STRING, 0, 256), nullptr);
            if (p) {
                const std::string name(static_cast<const char*>(xcb_get_property_value(p)),
                                       size_t(xcb_get_property_value_length(p)));
                if (name.find("Quorvalen") != std::string::npos) found = kids[i];
                std::free(p);
            }
        }
        std::free(tree);
        return found;
    }

    // Returns the code of a key that carries the keysym in any of its columns, or 0 if there is
    // none; X keycodes start at 8.
    uint8_t keycode(uint32_t keysym)
    {
        const xcb_setup_t* setup = xcb_get_setup(c);
        const int first = setup->min_keycode, count = setup->max_keycode - setup->min_keycode + 1;
        auto* map = xcb_get_keyboard_mapping_reply(
            c, xcb_get_keyboard_mapping(c, uint8_t(first), uint8_t(count)), nullptr);
        uint8_t code = 0;
        if (map) {
            const xcb_keysym_t* syms = xcb_get_keyboard_mapping_keysyms(map);
            const int per = map->keysyms_per_keycode;
            // The table holds a run of per keysyms for each keycode. With first 8 and per 7, entry
            // 30 is k = 4, j = 2, which belongs to keycode 12.
            for (int k = 0; k < count && !code; ++k)
                for (int j = 0; j < per; ++j)
                    if (syms[k * per + j] == keysym) code = uint8_t(first + k);
            std::free(map);
        }
        return code;
    }

    // XTEST's FakeInput: a key down (2) or up (3) as if typed.
    void fake(uint8_t type, uint8_t code)
    {
        uint8_t request[36] = {};
        // The minor opcode of FakeInput. It is written by hand because the request is described
        // below without an extension record, and xcb then fills in just the major opcode and the
        // length.
        request[1] = 2;
        request[4] = type;
        request[5] = code;
        iovec parts[1] = {{request, sizeof request}};
        xcb_protocol_request_t how{1, nullptr, xtest, 1};
        xcb_send_request(c, 0, parts, &how);
    }
    void press(uint8_t code)
    {
        fake(2, code);
        fake(3, code);
        // xcb buffers requests, so without the flush the key could wait for some later call.
        xcb_flush(c);
    }

    // The window's raw pixels, or an empty vector when the geometry or the image cannot be had.
    // The size is asked anew each time, so a resized window is still read whole and compares as
    // different.
    std::vector<uint8_t> picture()
    {
        auto* g = xcb_get_geometry_reply(c, xcb_get_geometry(c, window), nullptr);
        if (!g) return {};
        auto* image = xcb_get_image_reply(
            c, xcb_get_image(c, XCB_IMAGE_FORMAT_Z_PIXMAP, window, 0, 0, g->width, g->height, ~0u), nullptr);
        std::free(g);
        if (!image) return {};
        const uint8_t* data = xcb_get_image_data(image);
        std::vector<uint8_t> bytes(data, data + xcb_get_image_data_length(image));
        std::free(image);
        return bytes;
    }

    // The window as a PNG picture in the folder QX_BENCH_SHOTS names, for a person to look at.
    void shoot(const char* name)
    {
        const char* folder = std::getenv("QX_BENCH_SHOTS");
        if (!folder || !*folder) return;
        auto* g = xcb_get_geometry_reply(c, xcb_get_geometry(c, window), nullptr);
        if (!g) return;
        const int w = g->width, h = g->height;
        std::free(g);
        // picture() asks for the size again, so the byte count is checked against the w and h read
        // above before cairo is given the buffer.
        std::vector<uint8_t> bytes = picture();
        if (bytes.size() < size_t(w) * size_t(h) * 4) return;
        // The server's 32-bit pixels are cairo's RGB24 on this byte order.
        cairo_surface_t* s =
            cairo_image_surface_create_for_data(bytes.data(), CAIRO_FORMAT_RGB24, w, h, w * 4);
        cairo_surface_write_to_png(s, (std::string(folder) + "/" + name + ".png").c_str());
        // cairo draws on the vector's memory without copying it, so the surface has to go before
        // bytes does.
        cairo_surface_destroy(s);
    }

    // Presses the stop key until the splash is gone and the window holds still.
    void settle()
    {
        const uint8_t stop = keycode(0xFFC5); // F8
        pause(3000);
        std::vector<uint8_t> was;
        // After the first 3 seconds come at most 40 rounds of 400 ms, with the key pressed in
        // every fourth. Two equal pictures in a row end the wait, but not before the ninth round,
        // about 6.6 seconds in. If the window keeps changing, the loop runs out and the benchmarks
        // go ahead.
        for (int i = 0; i < 40; ++i) {
            if (i % 4 == 0) press(stop);
            pause(400);
            std::vector<uint8_t> now = picture();
            if (i >= 8 && now == was) return;
            was = std::move(now);
        }
    }
};

Desk& desk()
{
    // Both benchmarks share one desk, built on first use, so the editor is started and settled
    // once per run.
    static Desk d;
    static bool settled = false;
    if (d.error.empty() && !settled) {
        d.settle();
        settled = true;
        d.shoot("settled");
    }
    return d;
}

void BM_KeyToChangedPixels(benchmark::State& state)
{
    Desk& d = desk();
    if (!d.error.empty()) {
        state.SkipWithError(d.error.c_str());
        return;
    }
    const uint8_t down = d.keycode(0xFF54), up = d.keycode(0xFF52);
    std::vector<double> ms;
    int missed = 0;
    for (auto _ : state) {
        ms.clear();
        missed = 0;
        // The cursor goes down for keys 0 to 3, up for 4 to 7, and so on. Ten keys without effect
        // end the run, since each of them costs a full second of waiting.
        for (int k = 0; k < 200 && missed < 10; ++k) {
            // The reference picture is taken before the clock starts, so its own transfer is not
            // counted.
            const std::vector<uint8_t> before = d.picture();
            const auto start = Clock::now();
            // Down and up in turn, so that the cursor stays among the first rows.
            d.press((k / 4) % 2 ? up : down);
            bool changed = false;
            // Each turn fetches and compares the whole window, so the time found is no finer than
            // one such transfer.
            while (!changed && Clock::now() - start < std::chrono::seconds(1))
                changed = d.picture() != before;
            if (k == 0) d.shoot("first-key");
            if (!changed) {
                // A key without effect stays out of the times and shows up in the "unchanged"
                // counter instead.
                ++missed;
                continue;
            }
            ms.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
        }
    }
    std::sort(ms.begin(), ms.end());
    // With 200 times this is index 100, the upper of the two middle values.
    state.counters["median_ms"] = ms.empty() ? 0 : ms[ms.size() / 2];
    state.counters["worst_ms"] = ms.empty() ? 0 : ms.back();
    state.counters["frame_ms"] = 16;
    state.counters["unchanged"] = missed;
}
// One iteration already holds the 200 keys; the results are in the counters, not in the reported
// time.
BENCHMARK(BM_KeyToChangedPixels)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

// Ten seconds of the demo song playing after the play key.
void BM_MainThreadWhileTheDemoPlays(benchmark::State& state)
{
    Desk& d = desk();
    if (!d.error.empty()) {
        state.SkipWithError(d.error.c_str());
        return;
    }
    double share = 0;
    for (auto _ : state) {
        d.press(d.keycode(0xFFC2)); // F5
        // Lets the start of playback pass before the first reading.
        pause(1000);
        const double before = d.program->mainThreadSeconds();
        const auto start = Clock::now();
        pause(10000);
        // Processor time over measured wall time: 1.5 seconds used in 10 gives 0.15, reported as
        // 15.
        const double used = d.program->mainThreadSeconds() - before;
        share = used / std::chrono::duration<double>(Clock::now() - start).count();
        d.press(d.keycode(0xFFC5)); // F8
    }
    state.counters["cpu%"] = 100.0 * share;
}
BENCHMARK(BM_MainThreadWhileTheDemoPlays)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace
