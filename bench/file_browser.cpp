// The file browser against the 16 ms frame budget: listing a folder of 10,000 files through the
// file box beside a bare readdir and stat pass over the same folder, and drawing a full list box
// frame of a 10,000-row list. "of_frame" is the share of a 16 ms frame one iteration takes.
#include "ui/FileBox.h"
#include "ui/VSTDrawContext.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <dirent.h>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr int kFiles = 10000;
constexpr double kFrame = 0.016;

// A folder of kFiles empty files, made once and removed at exit.
const std::string& folder()
{
    static const std::string path = [] {
        char name[] = "/tmp/qxbench-XXXXXX";
        std::string made = mkdtemp(name) ? name : "/tmp";
        for (int i = 0; i < kFiles; ++i)
            close(open((made + "/sample" + std::to_string(i) + ".txt").c_str(), O_CREAT | O_WRONLY, 0644));
        // The handler runs after the statics are gone: it keeps its own copy of the name.
        static char removal[64];
        std::snprintf(removal, sizeof removal, "rm -rf '%s'", made.c_str());
        std::atexit([] { std::system(removal); });
        return made;
    }();
    return path;
}

void perFrame(benchmark::State& state)
{
    state.counters["of_frame"] = benchmark::Counter(kFrame, benchmark::Counter::kIsIterationInvariantRate |
                                                                benchmark::Counter::kInvert);
}

} // namespace

static void FileBoxListing(benchmark::State& state)
{
    std::string path = folder();
    Qx::PelornFileBox box(Qx::Rect{0, 12, 600, 600}, path.data(), nullptr, Qx::PELORN_FILETYPE_SAMPLE);
    box.waitForListing();
    for (auto _ : state) {
        box.updatePath(path, false);
        benchmark::DoNotOptimize(box.list.count());
    }
    perFrame(state);
}
BENCHMARK(FileBoxListing)->Unit(benchmark::kMillisecond);

// The peer: the same folder read and examined entry by entry, nothing kept.
static void NativeListing(benchmark::State& state)
{
    const std::string path = folder() + "/";
    for (auto _ : state) {
        int n = 0;
        if (DIR* dir = opendir(path.c_str())) {
            while (dirent* e = readdir(dir)) {
                struct stat st;
                if (stat((path + e->d_name).c_str(), &st) == 0) ++n;
            }
            closedir(dir);
        }
        benchmark::DoNotOptimize(n);
    }
    perFrame(state);
}
BENCHMARK(NativeListing)->Unit(benchmark::kMillisecond);

// Every visible row of a 600 × 600 list (75 rows) drawn anew and copied into the frame.
static void ListBoxFullFrame(benchmark::State& state)
{
    Qx::PelornListBox list(Qx::Rect{0, 0, 600, 600});
    for (int i = 0; i < kFiles; ++i)
        list.addEntry(("sample" + std::to_string(i) + ".wav").c_str(), 3, Qx::COLOUR_WHITE,
                      "     12345 Sample  05/03/24 09:07");
    list.top = kFiles / 2;
    list.selection = kFiles / 2 + 3;
    Qx::VSTDrawContext frame(nullptr, 600, 600, Qx::COLOUR_BLACK);
    for (auto _ : state) {
        list.setDirty(true);
        list.draw(&frame, Qx::Value::None, true);
        benchmark::DoNotOptimize(frame.getPixel(300, 30));
    }
    perFrame(state);
}
BENCHMARK(ListBoxFullFrame)->Unit(benchmark::kMillisecond);
