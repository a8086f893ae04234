// Imported modules played through the engine: a sine sample at its C-5 speed sounds at the pitch
// libopenmpt plays it at, every real file lasts as long as libopenmpt says, and an import into
// another song never keeps the engine's render thread from its song.
#include <gtest/gtest.h>

#include <libopenmpt/libopenmpt.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <future>
#include <map>
#include <thread>

#include "base/RenderThread.h"
#include "engine/Pelorn.h"
#include "import/Import.h"
#include "platform/coremidi/MIDIBackend.h"
#include "tests/import/RealModules.h"
#include "tests/import/ModuleEngine.h"
#include "tests/import/TrackerBytes.h"
#include "tests/support/Measure.h"
#include "tests/support/SharedObjectHold.h"
#include "tests/support/TempDir.h"

using namespace QxTest;

namespace {

constexpr int kRate = 44100;
constexpr int kBlock = 512;

// A stereo render, its two sides one after the other.
struct Stereo
{
    std::vector<float> left, right;
};

class PlayedModules : public ModuleEngine
{
protected:
    // Plays the song from its first order entry for `seconds`, the left output bus.
    std::vector<float> playSong(double seconds)
    {
        EXPECT_TRUE(engine->playSong(0, 0));
        std::vector<float> left;
        Qx::RenderThread::Scope renderThread;
        for (int done = 0; done < int(seconds * kRate); done += kBlock) {
            EXPECT_EQ(engine->prepare(kBlock), Qx::Pelorn::Rendered);
            left.insert(left.end(), engine->outputBus.bus[0], engine->outputBus.bus[0] + kBlock);
            engine->outputBus.ready = false;
        }
        engine->stopNow();
        return left;
    }

    // Plays the song from its first order entry for `seconds`, both output buses.
    Stereo playStereo(double seconds)
    {
        EXPECT_TRUE(engine->playSong(0, 0));
        Stereo s;
        Qx::RenderThread::Scope renderThread;
        for (int done = 0; done < int(seconds * kRate); done += kBlock) {
            EXPECT_EQ(engine->prepare(kBlock), Qx::Pelorn::Rendered);
            s.left.insert(s.left.end(), engine->outputBus.bus[0], engine->outputBus.bus[0] + kBlock);
            s.right.insert(s.right.end(), engine->outputBus.bus[1], engine->outputBus.bus[1] + kBlock);
            engine->outputBus.ready = false;
        }
        engine->stopNow();
        s.left.resize(size_t(seconds * kRate));
        s.right.resize(size_t(seconds * kRate));
        return s;
    }
};

// A note expected from..to seconds into both renders, at hz.
struct Note
{
    double from, to, hz;
};

// Each note sounds at its frequency in libopenmpt's render and at libopenmpt's pitch in ours,
// both within 0.5 %, measured inside the note away from its start and end.
template <size_t N>
void expectPitches(const std::vector<float>& ours, const std::vector<float>& theirs, const Note (&notes)[N])
{
    for (const Note& n : notes) {
        const size_t from = size_t(n.from * kRate), count = size_t((n.to - n.from) * kRate);
        const double mine = autocorrelationFrequency(&ours[from], count, kRate, 100.0, 1000.0);
        const double reference = autocorrelationFrequency(&theirs[from], count, kRate, 100.0, 1000.0);
        EXPECT_NEAR(reference, n.hz, n.hz * 0.005);
        EXPECT_NEAR(mine, reference, reference * 0.005) << "note of " << n.hz << " Hz";
    }
}

Bytes readBytes(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), {});
}

// libopenmpt's default render of the bytes (its first sub-song), stereo float.
Stereo openmptStereo(const Bytes& bytes, double seconds)
{
    openmpt_module* mod = openmpt_module_create_from_memory2(bytes.data(), bytes.size(), nullptr, nullptr,
                                                             nullptr, nullptr, nullptr, nullptr, nullptr);
    Stereo s{std::vector<float>(size_t(seconds * kRate)), std::vector<float>(size_t(seconds * kRate))};
    size_t done = 0;
    if (mod) openmpt_module_select_subsong(mod, 0);
    while (mod && done < s.left.size()) {
        const size_t n =
            openmpt_module_read_float_stereo(mod, kRate, s.left.size() - done, &s.left[done], &s.right[done]);
        if (n == 0) break;
        done += n;
    }
    openmpt_module_destroy(mod);
    return s;
}

// The RMS of both sides over each whole second.
std::vector<double> rmsContour(const Stereo& s)
{
    std::vector<double> contour;
    for (size_t at = 0; at + kRate <= s.left.size(); at += kRate) {
        const double l = rmsOf(&s.left[at], kRate), r = rmsOf(&s.right[at], kRate);
        contour.push_back(std::sqrt((l * l + r * r) / 2.0));
    }
    return contour;
}

double correlation(const std::vector<double>& a, const std::vector<double>& b)
{
    const size_t n = std::min(a.size(), b.size());
    double ma = 0.0, mb = 0.0;
    for (size_t i = 0; i < n; i++) {
        ma += a[i] / double(n);
        mb += b[i] / double(n);
    }
    double ab = 0.0, aa = 0.0, bb = 0.0;
    for (size_t i = 0; i < n; i++) {
        ab += (a[i] - ma) * (b[i] - mb);
        aa += (a[i] - ma) * (a[i] - ma);
        bb += (b[i] - mb) * (b[i] - mb);
    }
    return aa > 0.0 && bb > 0.0 ? ab / std::sqrt(aa * bb) : 1.0;
}

double stereoRms(const Stereo& s)
{
    const double l = rmsOf(s.left.data(), s.left.size()), r = rmsOf(s.right.data(), s.right.size());
    return std::sqrt((l * l + r * r) / 2.0);
}

// Samples at or above full scale on either side.
size_t clipped(const Stereo& s)
{
    size_t n = 0;
    for (const std::vector<float>* side : {&s.left, &s.right})
        for (float v : *side)
            n += std::fabs(v) >= 1.0f;
    return n;
}

} // namespace

TEST_F(PlayedModules, ASineSamplePlaysAtThePitchLibopenmptPlaysIt)
{
    // One sample of 64 periods of 32 frames at C-5 speed 8363 (261.3 Hz at C-5), looped; C-5 on
    // row 0 and A-5 on row 8 of a 16-row pattern at speed 6, tempo 125 (0.96 s per note).
    std::vector<int> sine;
    for (int i = 0; i < 64 * 32; i++)
        sine.push_back(int(std::lround(100.0 * std::sin(2.0 * M_PI * i / 32.0))));
    Bytes data;
    for (int v : sine)
        data.push_back(uint8_t(v));
    Bytes sample = itSample(uint32_t(sine.size()), kITLoop, 1, 8363);
    put32(sample, 56, uint32_t(sine.size()));
    ITSong s;
    s.instruments = {itInstrument("Sine", 1)};
    s.samples = {sample};
    s.sampleData = {data};
    std::vector<ITCell> rows(16);
    rows[0] = {60, 1};
    rows[8] = {69, 1};
    s.patterns = {itPattern(itPack(rows), 16)};
    const Bytes bytes = buildIT(s);
    ASSERT_TRUE(writeFile(dir.file("sine.it"), std::string(bytes.begin(), bytes.end())));
    ASSERT_EQ(engine->load(dir.file("sine.it").c_str()), 2);

    const std::vector<float> ours = playSong(1.9);
    const std::vector<float> theirs = openmptLeft(bytes, 1.9);
    const Note notes[] = {{0.15, 0.85, 8363.0 / 32.0}, {1.1, 1.8, 8363.0 / 32.0 * std::pow(2.0, 9.0 / 12.0)}};
    expectPitches(ours, theirs, notes);
}

TEST_F(PlayedModules, AnAmigaSinePlaysAtThePitchLibopenmptPlaysIt)
{
    // One sample of 32 frames per period, looped, twice: finetune 0 and finetune 5. Period 428 on
    // row 0 with the first, on row 8 with the second (0.96 s per note at speed 6, tempo 125).
    Bytes sine;
    for (int i = 0; i < 64 * 32; i++)
        sine.push_back(uint8_t(std::lround(100.0 * std::sin(2.0 * M_PI * i / 32.0))));
    MODSong s;
    s.samples = {{"Sine", 1024, 0, 64, 0, 1024}, {"Sine +5", 1024, 5, 64, 0, 1024}};
    Bytes pattern = s.pattern();
    s.put(pattern, 0, 0, modCell(1, 428));
    s.put(pattern, 8, 0, modCell(2, 428));
    s.put(pattern, 16, 0, modCell(0, 0, 0xB, 0)); // back to the start: no end of song
    s.patterns = {pattern};
    s.sampleData = {sine, sine};
    const Bytes bytes = buildMOD(s);
    ASSERT_TRUE(writeFile(dir.file("sine.mod"), std::string(bytes.begin(), bytes.end())));
    ASSERT_EQ(engine->load(dir.file("sine.mod").c_str()), 2);

    const std::vector<float> ours = playSong(1.9);
    const std::vector<float> theirs = openmptLeft(bytes, 1.9);
    // The Amiga's PAL clock over the period, and ProTracker's finetune 5 row (period 413).
    const double clock = 3546895.0;
    const Note notes[] = {{0.15, 0.85, clock / 428 / 32}, {1.1, 1.8, clock / 413 / 32}};
    expectPitches(ours, theirs, notes);
}

TEST_F(PlayedModules, EveryRealFileLastsAsLongAsLibopenmptsFirstSubsong)
{
    // The song's length as the host renders it (the timeline's rows up to where the song ends)
    // against libopenmpt's duration of its first sub-song, within 3 % and a second.
    std::vector<RealModule> modules = realModules();
    for (const RealModule& m : trackerModules())
        modules.push_back(m);
    std::printf("%-36s %10s %10s\n", "module", "ours (s)", "libopenmpt");
    forEachRealModule(modules, [&](const RealModule& m) {
        const std::string name = m.path.substr(m.path.rfind('/') + 1);
        const int loaded = engine->load(m.path.c_str());
        const Qx::PelornModule& song = engine->song;
        const double ours = loaded == 0 ? 0.0
                                        : engine->songTimeline.getLength(std::max(song.rowsPerQuarter, 1),
                                                                         song.trackerSpeed == 1);
        const Bytes bytes = readBytes(m.path);
        openmpt_module* mod = openmpt_module_create_from_memory2(bytes.data(), bytes.size(), nullptr, nullptr,
                                                                 nullptr, nullptr, nullptr, nullptr, nullptr);
        ASSERT_NE(mod, nullptr);
        openmpt_module_select_subsong(mod, 0);
        const double theirs = openmpt_module_get_duration_seconds(mod);
        openmpt_module_destroy(mod);
        std::printf("%-36s %10.1f %10.1f\n", name.c_str(), ours, theirs);
        EXPECT_NE(loaded, 0) << name;
        EXPECT_NEAR(ours, theirs, theirs * 0.03 + 1.0) << name;
    });
}

TEST_F(PlayedModules, EveryRealFileSoundsAsLibopenmptPlaysIt)
{
    // The song's first minute (all of it where shorter) through the engine beside libopenmpt's
    // default render: the RMS of each second follows libopenmpt's, the whole level is within
    // 3 dB, and no sample reaches full scale where libopenmpt's stays below it. A contour follows
    // when it correlates 0.9 or more; a song that keeps one level (each second within 3 dB of its
    // mean) correlates by chance, and follows when its seconds are within 1 dB RMS of libopenmpt's.
    // libopenmpt renders on a thread of its own while the engine plays.
    std::vector<RealModule> modules = realModules();
    for (const RealModule& m : trackerModules())
        modules.push_back(m);
    // Files whose faults are known and not yet mended: printed, not failed.
    const std::map<std::string, std::string> open = {};
    std::printf("%-34s %8s %8s %6s %6s %7s %9s %9s\n", "module", "ours (s)", "openmpt", "corr", "dB rms",
                "dB", "clip ours", "clip mpt");
    forEachRealModule(modules, [&](const RealModule& m) {
        const std::string name = m.path.substr(m.path.rfind('/') + 1);
        const Bytes bytes = readBytes(m.path);
        openmpt_module* mod = openmpt_module_create_from_memory2(bytes.data(), bytes.size(), nullptr, nullptr,
                                                                 nullptr, nullptr, nullptr, nullptr, nullptr);
        ASSERT_NE(mod, nullptr);
        openmpt_module_select_subsong(mod, 0);
        const double theirLength = openmpt_module_get_duration_seconds(mod);
        openmpt_module_destroy(mod);
        const double seconds = std::max(1.0, std::floor(std::min(60.0, theirLength)));
        std::future<Stereo> theirs = std::async(std::launch::async, openmptStereo, bytes, seconds);
        ASSERT_EQ(engine->load(m.path.c_str()), 2) << name;
        const Qx::PelornModule& song = engine->song;
        const double ourLength =
            engine->songTimeline.getLength(std::max(song.rowsPerQuarter, 1), song.trackerSpeed == 1);
        const Stereo ours = playStereo(seconds);
        const Stereo reference = theirs.get();
        const std::vector<double> a = rmsContour(ours), b = rmsContour(reference);
        const double r = correlation(a, b);
        // Each second's level against libopenmpt's, and libopenmpt's against its own mean.
        double apart = 0.0, spread = 0.0, mean = 0.0;
        for (double v : b)
            mean += 20.0 * std::log10(std::max(v, 1e-9)) / double(b.size());
        for (size_t i = 0; i < a.size() && i < b.size(); i++) {
            const double d = 20.0 * std::log10(std::max(a[i], 1e-9) / std::max(b[i], 1e-9));
            apart += d * d / double(a.size());
            spread = std::max(spread, std::fabs(20.0 * std::log10(std::max(b[i], 1e-9)) - mean));
        }
        apart = std::sqrt(apart);
        const double level =
            20.0 * std::log10(std::max(stereoRms(ours), 1e-9) / std::max(stereoRms(reference), 1e-9));
        const size_t ourClips = clipped(ours), theirClips = clipped(reference);
        const auto known = open.find(name);
        std::printf("%-34s %8.1f %8.1f %6.3f %6.2f %+7.2f %9zu %9zu%s%s\n", name.c_str(), ourLength,
                    theirLength, r, apart, level, ourClips, theirClips,
                    known == open.end() ? "" : "  open: ", known == open.end() ? "" : known->second.c_str());
        if (known != open.end()) return;
        const bool follows = r >= 0.9 || (spread <= 3.0 && apart <= 1.0);
        EXPECT_TRUE(follows) << name << ": correlation " << r << ", " << apart << " dB RMS apart";
        EXPECT_NEAR(level, 0.0, 3.0) << name;
        if (theirClips == 0) {
            EXPECT_EQ(ourClips, 0u) << name;
        }
    });
}

TEST_F(PlayedModules, ImportIntoAnotherSongLeavesTheEngineSongFree)
{
    const RealModule cancn{"pingus-data", "/usr/share/games/pingus/data/music/gd-cancn.it"};
    ASSERT_TRUE(cancn.present()) << "install the Debian package " << cancn.package;
    auto other = newSong();
    std::atomic<bool> importing{true};
    std::atomic<int> blocks{0}, refused{0};
    std::thread render([&] {
        Qx::RenderThread::Scope renderThread;
        while (importing.load()) {
            const int status = engine->prepare(kBlock);
            engine->outputBus.ready = false;
            blocks++;
            if (status == Qx::Pelorn::Locked) refused++;
        }
    });
    // Several imports, so that the render thread meets them however its blocks fall.
    for (int i = 0; i < 3; i++)
        EXPECT_EQ(engine->load(cancn.path.c_str(), other.get()), 2);
    importing = false;
    render.join();
    EXPECT_GT(blocks.load(), 0);
    EXPECT_EQ(refused.load(), 0) << "of " << blocks.load() << " blocks";
    EXPECT_EQ(other->order.entries[0].layer[0], 2);
}

TEST_F(PlayedModules, AnImportedModuleSavedAsAProjectPlaysAsTheModuleDid)
{
    // Instruments without a sample file of their own and samples no instrument names: a project
    // of sample files alone would reload them silent.
    const std::string modules[] = {"/usr/share/games/tecnoballz/musics/gardien-go.mod",
                                   "/usr/share/games/heroes/mod/menu.xm",
                                   "/usr/share/games/pingus/data/music/pingus-1.it"};
    for (const std::string& path : modules) {
        SCOPED_TRACE(path);
        ASSERT_EQ(engine->load(path.c_str()), 2);
        const std::vector<float> direct = playSong(6.0);
        const std::string project = dir.file("saved.kv");
        std::remove(project.c_str());
        ASSERT_TRUE(engine->save(project.c_str(), Qx::SAVE_NORMAL));

        engine = std::make_unique<Qx::Pelorn>();
        engine->setSampleRate(kRate);
        ASSERT_EQ(engine->load(project.c_str()), 2);
        const std::vector<float> reloaded = playSong(6.0);
        ASSERT_EQ(reloaded.size(), direct.size());
        EXPECT_GT(rmsOf(direct.data(), direct.size()), 1e-3);
        double worst = 0.0;
        for (size_t i = 0; i < direct.size(); i++)
            worst = std::max(worst, double(std::fabs(reloaded[i] - direct[i])));
        EXPECT_LT(worst, std::pow(10.0, -90.0 / 20.0));

        engine = std::make_unique<Qx::Pelorn>();
        engine->setSampleRate(kRate);
    }
}
