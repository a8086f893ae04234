// A person's whole session with `qxhost edit` of a copy of the demo song, on a real X server with
// real key presses and clicks (xdotool), sound going to ALSA's file device: each step is decided
// from what the window shows, from the files on disk and from the sound written. Every picture
// is written to the test's output folder (its "session" folder) for a person to look at.
#include "tests/support/Drawing.h"
#include "tests/support/TempDir.h"
#include "tests/qxhost/WindowPicture.h"
#include "tests/qxhost/EditRun.h"
#include "tests/qxhost/XWindows.h"
#include "tests/support/Xvfb.h"

#include <cairo.h>
#include <gtest/gtest.h>
#include <xcb/xcb.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {
namespace session {

constexpr int kRate = 44100;
constexpr size_t kFrameBytes = 2 * sizeof(float);

void pause(int ms)
{
    std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

// Waits for the condition, at most ms.
bool waitFor(const std::function<bool()>& holds, int ms)
{
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (!holds()) {
        if (std::chrono::steady_clock::now() > end) return false;
        pause(50);
    }
    return true;
}

size_t sizeOf(const std::string& path)
{
    struct stat s;
    return ::stat(path.c_str(), &s) == 0 ? size_t(s.st_size) : 0;
}

// The samples of a stereo float file from a frame on.
std::vector<float> samplesFrom(const std::string& path, size_t frame)
{
    std::vector<float> out;
    std::FILE* f = std::fopen(path.c_str(), "rb");
    if (!f) return out;
    std::fseek(f, long(frame * kFrameBytes), SEEK_SET);
    float buffer[4096];
    size_t n = 0;
    while ((n = std::fread(buffer, sizeof(float), 4096, f)) > 0)
        out.insert(out.end(), buffer, buffer + n);
    std::fclose(f);
    return out;
}

using Picture = QxTest::WindowPicture;
using QxTest::helpDocked;
using QxTest::helpGone;
using QxTest::kHelpWidth;

// Columns of a box in which some pixel stands out from the box's darkest cells: text.
int inkColumns(const Picture& p, int x0, int y0, int x1, int y1)
{
    int n = 0;
    for (int x = std::max(0, x0); x < std::min(p.w, x1); ++x)
        for (int y = std::max(0, y0); y < std::min(p.h, y1); ++y) {
            const Picture::Colour c = p.at(x, y);
            if (c.r + c.g + c.b > 3 * 120) {
                ++n;
                break;
            }
        }
    return n;
}

// The rows and pitches of a channel of the first pattern, as the song's archive holds them.
std::map<int, int> notesOf(const std::string& archive, int channel)
{
    const std::string text = QxTest::documentOf(archive);
    std::map<int, int> notes;
    const size_t pattern = text.find("<pattern index=\"0\">");
    if (pattern == std::string::npos) return notes;
    const size_t end = text.find("</pattern>", pattern);
    const size_t track = text.find("<track index=\"" + std::to_string(channel) + "\">", pattern);
    if (track == std::string::npos || track > end) return notes;
    const size_t trackEnd = text.find("</track>", track);
    for (size_t at = text.find("<row ", track); at < trackEnd; at = text.find("<row ", at + 1)) {
        const size_t close = text.find('>', at);
        const std::string row = text.substr(at, close - at);
        const size_t i = row.find("index=\""), p = row.find("pitch=\"");
        if (i == std::string::npos) continue;
        notes[std::atoi(row.c_str() + i + 7)] = p == std::string::npos ? -1 : std::atoi(row.c_str() + p + 7);
    }
    return notes;
}

class Session : public ::testing::Test
{
protected:
    void SetUp() override
    {
        if (!server.running()) GTEST_SKIP() << server.reason();
        if (std::system("command -v xdotool >/dev/null 2>&1 && command -v unzip >/dev/null 2>&1") != 0)
            GTEST_SKIP() << "xdotool or unzip is not installed (scripts/setup installs them)";
        probe = xcb_connect(server.display().c_str(), nullptr);
        ASSERT_FALSE(xcb_connection_has_error(probe));
        std::filesystem::create_directories(shots);
    }
    void TearDown() override
    {
        if (probe) xcb_disconnect(probe);
    }

    xcb_atom_t atom(const char* name) { return QxTest::atom(probe, name); }
    // The top-level windows whose title ends so, or is exactly so.
    std::vector<xcb_window_t> windowsTitled(const std::string& title, bool exactly = false)
    {
        return QxTest::windowsTitled(probe, title, exactly);
    }
    bool titled(const std::string& title) { return !windowsTitled(title, true).empty(); }

    void xdo(const std::string& args)
    {
        const std::string command = "DISPLAY=" + server.display() + " xdotool " + args + " >/dev/null 2>&1";
        EXPECT_EQ(std::system(command.c_str()), 0) << args;
    }
    void key(const std::string& keys) { xdo("key --delay 60 " + keys); }
    void click(int x, int y)
    {
        xdo("mousemove --window " + std::to_string(window) + " " + std::to_string(x) + " " +
            std::to_string(y) + " click 1");
    }

    // The window's pixels now, written as the named picture.
    Picture grab(const std::string& name, xcb_window_t of = 0)
    {
        if (!of) of = window;
        auto* g = xcb_get_geometry_reply(probe, xcb_get_geometry(probe, of), nullptr);
        if (!g) return Picture{};
        const int w = g->width, h = g->height;
        std::free(g);
        return Picture::grab(probe, of, w, h, (shots / (name + ".png")).string());
    }
    // Until the window's pixels show what is meant, at most ms; the last picture is kept.
    bool until(const std::function<bool(const Picture&)>& holds, int ms, const std::string& name)
    {
        bool held = false;
        waitFor(
            [&] {
                last = grab(name);
                return held = holds(last);
            },
            ms);
        return held;
    }
    // Until the window has not changed for a second.
    Picture still(const std::string& name)
    {
        Picture before = grab(name);
        for (int i = 0; i < 60; ++i) {
            pause(500);
            Picture now = grab(name);
            const bool same = now.w == before.w && now.bytes == before.bytes;
            before = std::move(now);
            if (same) break;
        }
        return before;
    }

    // The toolbar's Help button, then its first entry ("Hide Help" or "Show Help"), until the
    // help shows as meant.
    bool helpEntryZero(const std::function<bool(const Picture&)>& then, const std::string& name)
    {
        for (int attempt = 0; attempt < 3; ++attempt) {
            const int w = grab(name).w;
            click(w - 15 - 18 - 3 - 30, 12);
            pause(1500);
            xdo("mousemove_relative 20 14 sleep 0.3 click 1");
            if (until(then, 8000, name)) return true;
        }
        return false;
    }

    // WM_DELETE_WINDOW, as the window manager sends it for the close box.
    void closeBox()
    {
        xcb_client_message_event_t m{};
        m.response_type = XCB_CLIENT_MESSAGE;
        m.format = 32;
        m.window = window;
        m.type = atom("WM_PROTOCOLS");
        m.data.data32[0] = atom("WM_DELETE_WINDOW");
        xcb_send_event(probe, 0, m.window, XCB_EVENT_MASK_NO_EVENT, reinterpret_cast<const char*>(&m));
        xcb_flush(probe);
    }

    QxTest::Xvfb server{2048, 1200};
    QxTest::TempDir dir;
    std::filesystem::path shots = std::filesystem::path(QxTest::outputFolder()) / "session";
    xcb_connection_t* probe = nullptr;
    xcb_window_t window = 0;
    Picture last;
};

TEST_F(Session, APersonComposesPlaysSavesResizesAndCloses)
{
    const std::string song = dir.file("Song.kv"), sound = dir.file("sound.raw");
    std::filesystem::copy_file(QX_DEMO_SONG, song);
    const std::map<int, int> demoNotes = notesOf(song, 2);
    // Its home a folder of the test: no key scheme or recent list of another run reaches it. The
    // session judges the program's own exit code: the checked build's leak pass at exit, whose
    // tracer can fail on a loaded machine, is not part of what it judges (the editor's leaks are
    // checked in process by the editor's tests).
    const std::string home = dir.file("home");
    std::filesystem::create_directories(home);
    const char* asan = std::getenv("ASAN_OPTIONS");
    const std::string options = std::string(asan ? asan : "") + (asan && *asan ? ":" : "") + "detect_leaks=0";
    QxTest::EditRun editor(
        server.display(), {song, "--paced", "--device", "file:FILE=" + sound + ",FORMAT=raw", "--verbose"},
        dir, {{"HOME", home}, {"XDG_DATA_HOME", ""}, {"XDG_CONFIG_HOME", ""}, {"ASAN_OPTIONS", options}});
    const auto frames = [&] { return sizeOf(sound) / kFrameBytes; };

    // The window comes up named after the song, the instrument library loads behind the splash.
    ASSERT_TRUE(waitFor([&] { return titled("Song.kv - Quorvalen"); }, 60000)) << editor.errors();
    window = windowsTitled("Song.kv - Quorvalen", true).at(0);
    ASSERT_TRUE(waitFor(
        [&] { return editor.errors().find("Instrument library loaded.") != std::string::npos; }, 120000))
        << editor.errors();
    ASSERT_TRUE(waitFor([&] { return frames() > 0; }, 30000)) << "the device is written";
    // The splash lies over the page until a key: no help page shows through.
    EXPECT_FALSE(helpDocked(grab("01-splash")));

    // A key sends the splash away: the grid shows at the left with the help beside it.
    xdo("mousemove --window " + std::to_string(window) + " 300 300");
    // On a loaded machine the splash may take a while to be ready for its key: keys go on, within
    // a generous bound, until it has gone.
    bool shown = false;
    const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(120);
    while (!shown && std::chrono::steady_clock::now() < giveUp) {
        key("F8");
        shown = until(helpDocked, 3000, "02-grid-and-help");
    }
    ASSERT_TRUE(shown) << "the help docks beside the grid";
    const Picture first = still("02-grid-and-help");
    ASSERT_TRUE(helpDocked(first));
    EXPECT_LE(kHelpWidth, first.w * 2 / 5) << "the grid keeps 60 % of the view";
    EXPECT_TRUE(first.dark(first.w / 3, first.h / 2)) << "the grid is beside it";
    // The row numbers down the grid's left edge: text in the column left of the first channel.
    EXPECT_GT(inkColumns(first, 0, 80, 30, first.h - 80), 6) << "row numbers";

    // Hide Help from the toolbar: no help pixel left, the grid's cells to the right edge.
    ASSERT_TRUE(helpEntryZero(helpGone, "03-help-hidden")) << "Hide Help hides the help";
    const Picture wide = still("03-help-hidden");
    EXPECT_TRUE(helpGone(wide));
    for (int y = 60; y < wide.h - 60; y += 37)
        EXPECT_FALSE(wide.light(wide.w - 20, y)) << "help pixel at " << y;

    // Two notes typed into the empty third channel appear as text in their cells (the grid's
    // rows are 16 pixels apart from row 0 below the channel headers; the cursor's column, the
    // note's first letter, is left out), and mark the song.
    ASSERT_TRUE(demoNotes.empty()) << "the third channel of the demo's first pattern is empty";
    const auto cell = [](const Picture& p, int row) {
        return inkColumns(p, 404, 56 + 16 * row, 470, 70 + 16 * row);
    };
    const auto noted = [&](const Picture& p, int row) { return cell(p, row) >= 8; };
    const auto blank = [&](const Picture& p, int row) { return cell(p, row) <= 2; };
    key("Tab Tab Down Down");
    const Picture empty = still("04-cursor-in-channel-3");
    EXPECT_TRUE(blank(empty, 2) && blank(empty, 5)) << cell(empty, 2) << " " << cell(empty, 5);
    key("q");
    EXPECT_TRUE(until([&](const Picture& p) { return noted(p, 2); }, 10000, "05-first-note"))
        << "the first note shows, " << cell(last, 2);
    EXPECT_TRUE(waitFor([&] { return titled("*Song.kv - Quorvalen"); }, 10000)) << "the unsaved mark";
    key("Down Down e");
    EXPECT_TRUE(until([&](const Picture& p) { return noted(p, 2) && noted(p, 5); }, 10000, "06-second-note"))
        << "the second note shows, " << cell(last, 5);

    // The play key is heard; the stop key silences it within half a second of the frame the
    // device had reached when the key went to the server. The typed notes sounded as they were
    // typed: the device is silent again first.
    const auto silentFor = [&](size_t span) {
        const size_t now = frames();
        const std::vector<float> s = samplesFrom(sound, now > span ? now - span : 0);
        return std::all_of(s.begin(), s.end(), [](float v) { return std::fabs(v) < 1e-4f; });
    };
    EXPECT_TRUE(waitFor([&] { return silentFor(kRate / 2); }, 30000)) << "silent before the play key";
    const size_t beforePlay = frames();
    key("F6");
    float peak = 0.0f;
    ASSERT_TRUE(waitFor(
        [&] {
            const std::vector<float> s = samplesFrom(sound, beforePlay);
            for (float v : s)
                peak = std::max(peak, std::fabs(v));
            return peak > 0.01f && s.size() / 2 > size_t(kRate);
        },
        30000))
        << "the song is heard, peak " << peak;
    grab("07-playing");
    // The frame reached once the key is on the server, so a loaded machine's delay in sending
    // it does not count against the editor.
    key("ctrl+F6");
    const size_t atStop = frames();
    ASSERT_TRUE(waitFor([&] { return frames() > atStop + size_t(2 * kRate); }, 30000));
    const std::vector<float> after = samplesFrom(sound, atStop);
    size_t lastLoud = 0;
    for (size_t i = 0; i < after.size(); ++i)
        if (std::fabs(after[i]) > peak * 0.001f) lastLoud = i / 2;
    EXPECT_LE(lastLoud, size_t(kRate / 2)) << "sound " << double(lastLoud) / kRate << " s after the stop key";
    grab("08-stopped");

    // Ctrl+Z takes the second note away.
    key("ctrl+z");
    EXPECT_TRUE(until([&](const Picture& p) { return noted(p, 2) && blank(p, 5); }, 10000, "09-undone"))
        << "Ctrl+Z undoes the second note, " << cell(last, 5);

    // Ctrl+S writes the song file itself; read back, it holds the first note only.
    const std::string before = QxTest::readFile(song);
    key("ctrl+s");
    ASSERT_TRUE(waitFor([&] { return titled("Song.kv - Quorvalen"); }, 20000))
        << "the mark goes with the save";
    ASSERT_TRUE(waitFor([&] { return QxTest::readFile(song) != before; }, 20000));
    const std::map<int, int> saved = notesOf(song, 2);
    EXPECT_EQ(saved.size(), 1u) << "the typed note, not the undone one";
    EXPECT_EQ(saved.count(2), 1u);
    EXPECT_EQ(notesOf(song, 0), notesOf(QX_DEMO_SONG, 0)) << "the demo's own notes kept";
    grab("10-saved");
    // Written through a file beside it that took its place: none is left over.
    for (const auto& entry : std::filesystem::directory_iterator(dir.path()))
        EXPECT_TRUE(entry.path().filename().string().rfind("Song", 0) != 0 || entry.path() == song)
            << entry.path();

    // Ctrl+Shift+S's dialog: a path typed and Return writes a second file, and the title follows.
    key("ctrl+shift+s");
    ASSERT_TRUE(waitFor([&] { return !windowsTitled("Save Project...").empty(); }, 20000)) << editor.errors();
    const std::string dialog = std::to_string(windowsTitled("Save Project...").at(0));
    grab("11-save-as-dialog", windowsTitled("Save Project...").at(0));
    const std::string second = dir.file("Second.kv");
    xdo("key --window " + dialog + " ctrl+u");
    xdo("type --window " + dialog + " '" + second + "'");
    xdo("key --window " + dialog + " Return");
    ASSERT_TRUE(waitFor([&] { return titled("Second.kv - Quorvalen"); }, 20000)) << editor.errors();
    EXPECT_EQ(notesOf(second, 2), saved);

    // A resize to 1920x1080: the toolbar across the width, the grid to the edges with more
    // channels than before.
    xdo("windowsize " + std::to_string(window) + " 1920 1080");
    const auto laidOut = [](const Picture& p) {
        if (p.w != 1920 || p.h != 1080) return false;
        for (int x = 0; x < p.w; x += 23)
            if (p.bare(x, 4)) return false;
        for (int y = 30; y < p.h - 30; y += 29)
            for (int x = 0; x < p.w; x += 31)
                if (p.bare(x, y)) return false;
        return p.dark(1400, 900) && p.dark(p.w - 30, p.h / 2);
    };
    EXPECT_TRUE(until(laidOut, 20000, "12-resized-1920x1080")) << "laid out at the new size";
    const Picture big = still("12-resized-1920x1080");
    // Channel headers: their text along the header row, far beyond where the old window ended.
    EXPECT_GT(inkColumns(big, first.w, 40, big.w, 75), 40) << "more channel headers";

    // The File button's menu opens (a window of its own over the editor's).
    const auto screenWithMenu = [&] {
        xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(probe)).data;
        return grab("13-file-menu", screen->root);
    };
    const Picture closed = screenWithMenu();
    click(30, 12);
    EXPECT_TRUE(waitFor(
        [&] {
            const Picture open = screenWithMenu();
            return open.differences(closed, 0, 25, 300, 500) > 500;
        },
        10000))
        << "the File menu opens";
    key("Escape");
    pause(500);

    // One more note, left unsaved: the close box asks, Return answers, and the program ends.
    key("Down q");
    ASSERT_TRUE(waitFor([&] { return titled("*Second.kv - Quorvalen"); }, 10000)) << "the unsaved mark";
    closeBox();
    ASSERT_TRUE(
        waitFor([&] { return !windowsTitled("Close...", true).empty() || !editor.running(); }, 20000));
    const std::vector<xcb_window_t> asked = windowsTitled("Close...", true);
    ASSERT_FALSE(asked.empty()) << "the close box asks about the unsaved note";
    grab("14-close-question", asked[0]);
    // Yes, the middle one of its three buttons: the note goes into the file last saved.
    xdo("mousemove --window " + std::to_string(asked[0]) + " 290 95 click 1");
    EXPECT_EQ(editor.wait(60000), 0) << editor.errors();
    EXPECT_EQ(notesOf(second, 2).size(), 2u);
    EXPECT_EQ(notesOf(song, 2), saved) << "the first file as it was saved";
}

} // namespace session
} // namespace
