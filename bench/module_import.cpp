// Module import: gd-cancn.it (299 KB), every pingus module, every heroes XM and tecnoballz MOD
// read from memory, each beside libopenmpt loading the same bytes, and import plus the first
// 30 s rendered through the engine's blocks beside libopenmpt loading and rendering 30 s of
// float stereo from the same bytes, and beside `openmpt123 --render` writing 30 s of a copy to
// a WAV file (a process of its own, start-up included); then, as whole processes, `qxhost
// render` of a module beside `openmpt123 --render` of the same file, and of the demo song beside
// `openmpt123 --render` of pingus-1.it (processor and wall time, peak memory, and the host's own
// clock of its first block and of the file written). The files come from Debian's
// pingus-data, heroes-sound-tracks and tecnoballz-data.
#include "bench/EngineBench.h"
#include "base/MemoryFile.h"
#include "base/RenderThread.h"
#include "import/ITImport.h"
#include "import/Import.h"
#include "import/MODImport.h"
#include "import/S3MImport.h"
#include "import/XMImport.h"

#include <benchmark/benchmark.h>
#include <libopenmpt/libopenmpt.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;

constexpr int kRate = 44100;
constexpr int kBlock = 512;
constexpr double kSeconds = 30.0;
const std::string kMusic = "/usr/share/games/pingus/data/music/";
const std::string kHeroes = "/usr/share/games/heroes/mod/";
const std::string kTecnoballz = "/usr/share/games/tecnoballz/musics/";
const std::string kNjam = "/usr/share/games/njam/data/";

// A module file and the Debian package that installs it.
struct BenchModule
{
    std::string path, package;
    std::string name() const { return path.substr(path.rfind('/') + 1); }
};

BenchModule pingus(const std::string& name)
{
    return {kMusic + name, "pingus-data"};
}

std::vector<uint8_t> readBytes(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

int importBytes(const std::vector<uint8_t>& bytes, Qx::PelornModule& song, const std::string& name)
{
    Qx::CMemoryFile file(bytes.data(), uint32_t(bytes.size()));
    if (name.ends_with(".s3m")) return Qx::ScreamTracker::load(file, song, Qx::PelornPreferences());
    if (name.ends_with(".xm")) return Qx::FastTracker::load(file, song);
    if (name.ends_with(".mod")) return Qx::ProTracker::load(file, song);
    return Qx::ImpulseTracker::load(file, song);
}

void Import(benchmark::State& state, const BenchModule& m)
{
    const std::vector<uint8_t> bytes = readBytes(m.path);
    if (bytes.empty()) {
        state.SkipWithError(("missing " + m.name() + ": install the Debian package " + m.package).c_str());
        return;
    }
    auto song = std::make_unique<Qx::PelornModule>();
    for (auto _ : state)
        benchmark::DoNotOptimize(importBytes(bytes, *song, m.name()));
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(bytes.size()));
}

// libopenmpt's load of the same bytes, the peer of Import.
void LibopenmptLoad(benchmark::State& state, const BenchModule& m)
{
    const std::vector<uint8_t> bytes = readBytes(m.path);
    if (bytes.empty()) {
        state.SkipWithError(("missing " + m.name() + ": install the Debian package " + m.package).c_str());
        return;
    }
    for (auto _ : state) {
        openmpt_module* mod = openmpt_module_create_from_memory2(bytes.data(), bytes.size(), nullptr, nullptr,
                                                                 nullptr, nullptr, nullptr, nullptr, nullptr);
        benchmark::DoNotOptimize(mod);
        openmpt_module_destroy(mod);
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(bytes.size()));
}

// Our import and 30 s of the engine's blocks, then libopenmpt's load and 30 s render of the
// same bytes; the counters give both times and their ratio.
void ImportAndRender30s(benchmark::State& state, const BenchModule& m)
{
    const std::string& path = m.path;
    const std::vector<uint8_t> bytes = readBytes(path);
    if (bytes.empty()) {
        state.SkipWithError(("missing " + m.name() + ": install the Debian package " + m.package).c_str());
        return;
    }
    Qx::Import::install();
    Qx::Pelorn& engine = QxBench::engine();
    engine.setSampleRate(kRate);
    std::vector<float> left(kBlock), right(kBlock);
    double ours = 0.0, theirs = 0.0;
    for (auto _ : state) {
        const auto a = Clock::now();
        engine.load(path.c_str());
        engine.playSong(0, 0);
        {
            Qx::RenderThread::Scope renderThread;
            for (int done = 0; done < int(kSeconds * kRate); done += kBlock) {
                engine.prepare(kBlock);
                engine.outputBus.ready = false;
            }
        }
        engine.stopNow();
        const auto b = Clock::now();
        openmpt_module* mod = openmpt_module_create_from_memory2(bytes.data(), bytes.size(), nullptr, nullptr,
                                                                 nullptr, nullptr, nullptr, nullptr, nullptr);
        for (int done = 0; mod && done < int(kSeconds * kRate); done += kBlock)
            openmpt_module_read_float_stereo(mod, kRate, kBlock, left.data(), right.data());
        openmpt_module_destroy(mod);
        const auto c = Clock::now();
        ours += std::chrono::duration<double, std::milli>(b - a).count();
        theirs += std::chrono::duration<double, std::milli>(c - b).count();
    }
    // The command-line player on a copy, since it writes its WAV beside the module.
    const std::filesystem::path folder = std::filesystem::temp_directory_path() / "qx-bench-openmpt123";
    std::filesystem::create_directories(folder);
    const std::filesystem::path copy = folder / m.name();
    std::filesystem::copy_file(path, copy, std::filesystem::copy_options::overwrite_existing);
    const std::string command =
        "openmpt123 --quiet --render --end-time 30 --output-type wav '" + copy.string() + "' >/dev/null 2>&1";
    double player = 0.0;
    for (int i = 0; i < 3; i++) {
        std::filesystem::remove(copy.string() + ".wav");
        const auto a = Clock::now();
        const int status = std::system(command.c_str());
        player += std::chrono::duration<double, std::milli>(Clock::now() - a).count();
        if (status != 0) state.SkipWithError("openmpt123 failed: install the Debian package openmpt123");
    }
    std::filesystem::remove_all(folder);
    const double n = double(state.iterations());
    state.counters["openmpt123_ms"] = player / 3.0;
    state.counters["ours_ms"] = ours / n;
    state.counters["libopenmpt_ms"] = theirs / n;
    state.counters["ratio"] = theirs > 0.0 ? ours / theirs : 0.0;
}

struct Usage
{
    double cpuMs = 0.0;
    double wallMs = 0.0;
    double peakMB = 0.0;
    bool ok = false;
};

// Runs a program to its end with its output thrown away (standard output into `output` when
// given); its processor time and peak memory.
Usage runProcess(const std::vector<std::string>& arguments, const std::string& output = "")
{
    // A child's peak memory counts its parent's at the moment it was made (the copied or shared
    // pages count until it runs its program), so GNU time, small as it is, starts the program and
    // tells its peak.
    const std::string peakFile =
        (std::filesystem::temp_directory_path() / ("qx-bench-peak-" + std::to_string(::getpid()))).string();
    std::vector<std::string> timed = {"/usr/bin/time", "-f", "%M", "-o", peakFile};
    timed.insert(timed.end(), arguments.begin(), arguments.end());
    std::vector<char*> argv;
    for (const std::string& a : timed)
        argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, output.empty() ? "/dev/null" : output.c_str(),
                                     O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    pid_t child = 0;
    Usage usage;
    const auto start = std::chrono::steady_clock::now();
    const int spawned = posix_spawnp(&child, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0) return usage;
    int status = 0;
    struct rusage r
    {
    };
    if (::wait4(child, &status, 0, &r) != child) return usage;
    usage.wallMs =
        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    auto ms = [](const timeval& t) { return double(t.tv_sec) * 1000.0 + double(t.tv_usec) / 1000.0; };
    usage.cpuMs = ms(r.ru_utime) + ms(r.ru_stime);
    double peakKB = 0.0;
    std::ifstream(peakFile) >> peakKB;
    std::filesystem::remove(peakFile);
    usage.peakMB = peakKB / 1024.0;
    usage.ok = WIFEXITED(status) && WEXITSTATUS(status) == 0;
    return usage;
}

// A 16-bit stereo WAV file's frames, left and right, as floats; empty when it is not one.
struct Wav
{
    std::vector<float> left, right;
};

Wav readWav(const std::string& path)
{
    const std::vector<uint8_t> b = readBytes(path);
    auto u16 = [&](size_t at) { return uint32_t(b[at] | b[at + 1] << 8); };
    auto u32 = [&](size_t at) { return u16(at) | u16(at + 2) << 16; };
    Wav w;
    if (b.size() < 12) return w;
    int channels = 0, bits = 0;
    for (size_t at = 12; at + 8 <= b.size();) {
        const uint32_t size = u32(at + 4);
        if (std::memcmp(&b[at], "fmt ", 4) == 0 && at + 24 <= b.size()) {
            channels = int(u16(at + 10));
            bits = int(u16(at + 22));
        } else if (std::memcmp(&b[at], "data", 4) == 0 && channels == 2 && bits == 16) {
            const size_t frames = std::min<size_t>(size, b.size() - at - 8) / 4;
            for (size_t i = 0; i < frames; i++) {
                const size_t f = at + 8 + 4 * i;
                w.left.push_back(float(int16_t(u16(f))) / 32768.0f);
                w.right.push_back(float(int16_t(u16(f + 2))) / 32768.0f);
            }
            break;
        }
        at += 8 + size + (size & 1);
    }
    return w;
}

// How the host's render sounds beside the player's: the correlation of the RMS of each second,
// the level of the whole in dB, and the samples at full scale of each, over `frames`.
struct Likeness
{
    double correlation = 0.0, decibels = 0.0;
    int64_t clippedOurs = 0, clippedTheirs = 0;
};

Likeness compare(const Wav& ours, const Wav& theirs, size_t frames)
{
    frames = std::min({frames, ours.left.size(), theirs.left.size()});
    std::vector<double> a, b;
    double sumA = 0.0, sumB = 0.0;
    Likeness l;
    for (size_t at = 0; at < frames; at += kRate) {
        double x = 0.0, y = 0.0;
        const size_t end = std::min(frames, at + kRate);
        for (size_t i = at; i < end; i++) {
            x += double(ours.left[i]) * ours.left[i] + double(ours.right[i]) * ours.right[i];
            y += double(theirs.left[i]) * theirs.left[i] + double(theirs.right[i]) * theirs.right[i];
            l.clippedOurs += (std::fabs(ours.left[i]) >= 32767.0f / 32768.0f) +
                             (std::fabs(ours.right[i]) >= 32767.0f / 32768.0f);
            l.clippedTheirs += (std::fabs(theirs.left[i]) >= 32767.0f / 32768.0f) +
                               (std::fabs(theirs.right[i]) >= 32767.0f / 32768.0f);
        }
        sumA += x;
        sumB += y;
        if (end - at == size_t(kRate)) {
            a.push_back(std::sqrt(x / double(2 * kRate)));
            b.push_back(std::sqrt(y / double(2 * kRate)));
        }
    }
    double ma = 0.0, mb = 0.0;
    for (size_t i = 0; i < a.size(); i++) {
        ma += a[i] / double(a.size());
        mb += b[i] / double(b.size());
    }
    double ab = 0.0, aa = 0.0, bb = 0.0;
    for (size_t i = 0; i < a.size(); i++) {
        ab += (a[i] - ma) * (b[i] - mb);
        aa += (a[i] - ma) * (a[i] - ma);
        bb += (b[i] - mb) * (b[i] - mb);
    }
    l.correlation = aa > 0.0 && bb > 0.0 ? ab / std::sqrt(aa * bb) : 1.0;
    l.decibels = sumA > 0.0 && sumB > 0.0 ? 10.0 * std::log10(sumA / sumB) : 0.0;
    return l;
}

// The whole song rendered by both programs to 16-bit WAV files in a folder of their own; with
// `demo`, qxhost renders the demo song instead, beside openmpt123 on a module of about its length.
// A module's two renders are also compared over the song (the host's tail of 2 s left out).
void WholeProcess(benchmark::State& state, const BenchModule& m, bool demo)
{
    const std::string name = m.name();
    const std::string& source = m.path;
    if (!std::filesystem::exists(source)) {
        state.SkipWithError(("missing " + name + ": install the Debian package " + m.package).c_str());
        return;
    }
    char pattern[] = "/tmp/qx-bench-XXXXXX";
    const char* folder = ::mkdtemp(pattern);
    if (!folder) {
        state.SkipWithError("no temporary folder");
        return;
    }
    const std::string copy = std::string(folder) + "/" + name;
    std::filesystem::copy_file(source, copy);
    std::vector<std::string> host = {QX_QXHOST,
                                     "render",
                                     demo ? QX_DEMO_SONG : copy,
                                     std::string(folder) + "/qxhost.wav",
                                     "--rate",
                                     std::to_string(kRate)};
    if (demo) {
        std::ifstream settings(QX_DEMO_ARGS);
        for (std::string word; settings >> word;)
            host.push_back(word);
        host.push_back("--timing");
    }
    // The host's own clock, from its main: when the first block came back and the file was done.
    const std::string report = std::string(folder) + "/qxhost.txt";
    double firstBlockMs = 0.0, writtenMs = 0.0;
    Usage ours, theirs;
    for (auto _ : state) {
        const Usage a = runProcess(host, report);
        if (demo) {
            std::ifstream lines(report);
            for (std::string line; std::getline(lines, line);) {
                double first = 0.0, written = 0.0;
                if (std::sscanf(line.c_str(), "timing: first block %lf ms, file written %lf ms", &first,
                                &written) == 2) {
                    firstBlockMs += first;
                    writtenMs += written;
                }
            }
        }
        const Usage b = runProcess({"openmpt123", "--render", "--quiet", "--force", "--no-float",
                                    "--samplerate", std::to_string(kRate), "--subsong", "0", copy});
        if (!a.ok || !b.ok) {
            state.SkipWithError(a.ok ? "openmpt123 failed: install the Debian package openmpt123"
                                     : "qxhost render failed");
            break;
        }
        ours.cpuMs += a.cpuMs;
        ours.wallMs += a.wallMs;
        theirs.cpuMs += b.cpuMs;
        theirs.wallMs += b.wallMs;
        ours.peakMB = std::max(ours.peakMB, a.peakMB);
        theirs.peakMB = std::max(theirs.peakMB, b.peakMB);
    }
    if (!demo) {
        const Wav a = readWav(std::string(folder) + "/qxhost.wav"), b = readWav(copy + ".wav");
        const size_t song = a.left.size() > size_t(2 * kRate) ? a.left.size() - size_t(2 * kRate) : 0;
        const Likeness l = compare(a, b, song);
        state.counters["qxhost_s"] = double(song) / kRate;
        state.counters["openmpt123_s"] = double(b.left.size()) / kRate;
        state.counters["correlation"] = l.correlation;
        state.counters["level_dB"] = l.decibels;
        state.counters["qxhost_clipped"] = double(l.clippedOurs);
        state.counters["openmpt123_clipped"] = double(l.clippedTheirs);
    }
    std::filesystem::remove_all(folder);
    const double n = double(std::max<int64_t>(state.iterations(), 1));
    state.counters["qxhost_cpu_ms"] = ours.cpuMs / n;
    state.counters["qxhost_wall_ms"] = ours.wallMs / n;
    state.counters["openmpt123_cpu_ms"] = theirs.cpuMs / n;
    state.counters["openmpt123_wall_ms"] = theirs.wallMs / n;
    state.counters["cpu_ratio"] = theirs.cpuMs > 0.0 ? ours.cpuMs / theirs.cpuMs : 0.0;
    if (demo) {
        state.counters["qxhost_first_block_ms"] = firstBlockMs / n;
        state.counters["qxhost_written_ms"] = writtenMs / n;
    }
    state.counters["qxhost_peak_MB"] = ours.peakMB;
    state.counters["openmpt123_peak_MB"] = theirs.peakMB;
    state.counters["peak_ratio"] = theirs.peakMB > 0.0 ? ours.peakMB / theirs.peakMB : 0.0;
}

const std::vector<std::string>& pingusModules()
{
    static const std::vector<std::string> names = {
        "gd-ite.it",     "gd-matth.it",      "gd-myla.it",
        "goin_march.it", "pingus-1.it",      "pingus-2.it",
        "pingus-3.it",   "pingus-4.it",      "pingus-5.it",
        "pingus-6.it",   "pingus-7.it",      "pingus-8.it",
        "pingus-9.it",   "rough_journey.it", "sorcerer.it",
        "success_1.it",  "success_2.it",     "the_big_march_in_space.it",
        "gd-giirm.s3m"};
    return names;
}

const std::vector<BenchModule>& trackerModules()
{
    static const std::vector<BenchModule> modules = [] {
        std::vector<BenchModule> list;
        for (const char* name : {"endscroll.xm", "heroes01.xm", "heroes02.xm", "heroes03.xm", "heroes04.xm",
                                 "heroes05.xm", "heroes06.xm", "heroes07.xm", "heroes08.xm", "heroes09.xm",
                                 "heroes10.xm", "intro.xm", "menu.xm"})
            list.push_back({kHeroes + name, "heroes-sound-tracks"});
        for (const char* name : {"ritam.s3m", "dali.xm", "satisfy.xm"})
            list.push_back({kNjam + name, "njam-data"});
        for (const char* name :
             {"area1-game.mod", "area1-game2.mod", "area2-game.mod", "area3-game.mod", "area4-game.mod",
              "area5-game.mod", "fridge-in-space_from_reg-zbb.mod", "gardien-go.mod", "high-score.mod",
              "in-game-music-1_reg.mod", "mon-lapin_reg-zbb.mod", "over-theme.mod", "tecno-winn.mod",
              "tecnoballz.mod", "termigator_reg-zbb.mod"})
            list.push_back({kTecnoballz + name, "tecnoballz-data"});
        return list;
    }();
    return modules;
}

const bool registered = [] {
    std::vector<BenchModule> imports = {pingus("gd-cancn.it")};
    for (const std::string& name : pingusModules())
        imports.push_back(pingus(name));
    for (const BenchModule& m : trackerModules())
        imports.push_back(m);
    for (const BenchModule& m : imports) {
        benchmark::RegisterBenchmark(("Import/" + m.name()).c_str(), Import, m)
            ->Unit(benchmark::kMillisecond);
        benchmark::RegisterBenchmark(("LibopenmptLoad/" + m.name()).c_str(), LibopenmptLoad, m)
            ->Unit(benchmark::kMillisecond);
    }
    for (const BenchModule& m : {pingus("gd-cancn.it"), pingus("pingus-1.it"), pingus("gd-giirm.s3m"),
                                 BenchModule{kHeroes + "heroes01.xm", "heroes-sound-tracks"},
                                 BenchModule{kHeroes + "endscroll.xm", "heroes-sound-tracks"},
                                 BenchModule{kTecnoballz + "tecnoballz.mod", "tecnoballz-data"},
                                 BenchModule{kTecnoballz + "mon-lapin_reg-zbb.mod", "tecnoballz-data"}})
        benchmark::RegisterBenchmark(("ImportAndRender30s/" + m.name()).c_str(), ImportAndRender30s, m)
            ->Unit(benchmark::kMillisecond)
            ->Iterations(3);
    for (const BenchModule& m : imports)
        benchmark::RegisterBenchmark(("WholeProcess/" + m.name()).c_str(), WholeProcess, m, false)
            ->Unit(benchmark::kMillisecond)
            ->UseRealTime()
            ->Iterations(1);
    // The demo song (34 s) beside pingus-1.it (33 s).
    benchmark::RegisterBenchmark("WholeProcess/demo-vs-pingus-1.it", WholeProcess, pingus("pingus-1.it"),
                                 true)
        ->Unit(benchmark::kMillisecond)
        ->UseRealTime()
        ->Iterations(3);
    return true;
}();

} // namespace
