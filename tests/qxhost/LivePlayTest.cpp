#include "platform/audio/PcmOutput.h"
#include "tests/support/AllocCounter.h"
#include "tests/support/TempDir.h"
#include "tools/qxhost/Host.h"
#include "tools/qxhost/LivePlay.h"
#include "tools/qxhost/SongArchive.h"

#include <gtest/gtest.h>
#include <sndfile.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cmath>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <sys/resource.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

// A qxhost run of its own, with its output in files and its environment added to.
class HostRun
{
public:
    HostRun(const std::vector<std::string>& args, const QxTest::TempDir& dir,
            const std::vector<std::string>& env = {})
        : out(dir.file("stdout")), err(dir.file("stderr"))
    {
        pid = ::fork();
        if (pid != 0) return;
        // Ends with the test: a host left playing would play on.
        ::prctl(PR_SET_PDEATHSIG, SIGKILL);
        for (const std::string& e : env)
            ::putenv(const_cast<char*>(e.c_str()));
        const int o = ::open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        const int e = ::open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        ::dup2(o, 1);
        ::dup2(e, 2);
        std::vector<char*> argv{const_cast<char*>(QX_QXHOST)};
        for (const std::string& a : args)
            argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        ::execv(QX_QXHOST, argv.data());
        ::_exit(127);
    }
    // The exit code; -1 when it did not end within the time (it is killed then).
    int wait(int seconds = 120)
    {
        for (int i = 0; i < seconds * 100; ++i) {
            int status = 0;
            struct rusage usage
            {
            };
            if (::wait4(pid, &status, WNOHANG, &usage) == pid) {
                peakKB = usage.ru_maxrss;
                return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        ::kill(pid, SIGKILL);
        ::waitpid(pid, nullptr, 0);
        return -1;
    }
    void interrupt() { ::kill(pid, SIGINT); }
    // The run's peak resident memory, once it ended.
    long peakKB = 0;
    std::string errors() const { return QxTest::readFile(err); }

private:
    pid_t pid = -1;
    std::string out, err;
};

std::vector<float> floatsOf(const std::string& bytes)
{
    std::vector<float> v(bytes.size() / 4);
    std::memcpy(v.data(), bytes.data(), v.size() * 4);
    return v;
}

std::vector<float> wavSamples(const std::string& path, int& channels)
{
    SF_INFO info{};
    SNDFILE* f = sf_open(path.c_str(), SFM_READ, &info);
    std::vector<float> v;
    if (!f) return v;
    v.resize(size_t(info.frames) * size_t(info.channels));
    sf_read_float(f, v.data(), sf_count_t(v.size()));
    sf_close(f);
    channels = info.channels;
    return v;
}

size_t firstSound(const std::vector<float>& v)
{
    for (size_t i = 0; i < v.size(); ++i)
        if (v[i] != 0) return i;
    return v.size();
}

// The device's stream against the offline render, aligned on the first sound (the device's
// stream keeps the component's latency in front): the largest difference over what both hold.
double largestDifference(const std::vector<float>& live, const std::vector<float>& offline, size_t& compared)
{
    const size_t a = firstSound(live), b = firstSound(offline);
    compared = 0;
    if (a == live.size() || b == offline.size() || a < b) return 1e9;
    double worst = 0;
    for (size_t i = b; i < offline.size() && i - b + a < live.size(); ++i, ++compared)
        worst = std::max(worst, double(std::fabs(live[i - b + a] - offline[i])));
    return worst;
}

// The render arguments that fit the demo song, beside it.
std::vector<std::string> demoArguments()
{
    std::string path = QX_DEMO_SONG;
    path = path.substr(0, path.rfind('/')) + "/Demo.args";
    std::istringstream words(QxTest::readFile(path));
    std::vector<std::string> args;
    for (std::string w; words >> w;)
        args.push_back(w);
    return args;
}

class LivePlay : public ::testing::Test
{
protected:
    QxTest::TempDir dir;
    const std::string song = QX_DEMO_SONG;
    // `qxhost render` of the demo song into the file, with its own arguments and these.
    int render(const std::string& wav, std::vector<std::string> more)
    {
        std::vector<std::string> args{"render", song, dir.file(wav)};
        args.insert(args.end(), more.begin(), more.end());
        for (const std::string& a : demoArguments())
            args.push_back(a);
        HostRun run(args, dir);
        const int code = run.wait();
        EXPECT_EQ(code, 0) << run.errors();
        return code;
    }
    std::string fileDevice(const std::string& name) { return "file:FILE=" + dir.file(name) + ",FORMAT=raw"; }
};

TEST_F(LivePlay, PlaysTheSamplesThatRenderWrites)
{
    HostRun play({"play", song, "--device", fileDevice("live.raw")}, dir);
    ASSERT_EQ(play.wait(), 0) << play.errors();
    ASSERT_EQ(render("offline.wav", {"--float"}), 0);
    int channels = 0;
    const std::vector<float> offline = wavSamples(dir.file("offline.wav"), channels);
    ASSERT_EQ(channels, 2);
    const std::vector<float> live = floatsOf(QxTest::readFile(dir.file("live.raw")));
    size_t compared = 0;
    EXPECT_LT(largestDifference(live, offline, compared), 1e-6);
    // All of the song and its tail were heard.
    EXPECT_GT(compared, offline.size() * 99 / 100);
}

TEST_F(LivePlay, RenderWritesAsItGoesSoItsMemoryDoesNotGrowWithTheLength)
{
    // 110 s more of stereo floats would be 39 MB if the song were held before writing.
    long peak[2] = {};
    const int seconds[2] = {10, 120};
    for (int k = 0; k < 2; ++k) {
        const std::string wav = "long" + std::to_string(k) + ".wav";
        HostRun run({"render", song, dir.file(wav), "--tempo", "120", "--seconds", std::to_string(seconds[k]),
                     "--tail", "0"},
                    dir);
        ASSERT_EQ(run.wait(300), 0) << run.errors();
        peak[k] = run.peakKB;
        SF_INFO info{};
        SNDFILE* f = sf_open(dir.file(wav).c_str(), SFM_READ, &info);
        ASSERT_NE(f, nullptr) << sf_strerror(nullptr);
        sf_close(f);
        EXPECT_EQ(info.channels, 2);
        EXPECT_EQ(info.frames, sf_count_t(seconds[k]) * 44100);
    }
    EXPECT_LT(peak[1] - peak[0], 12 * 1024) << peak[0] << " KB for 10 s, " << peak[1] << " KB for 120 s";
}

TEST_F(LivePlay, ADeviceOfIntegersGetsTheSameSamples)
{
    // A device that takes no floats: a 16-bit file behind ALSA's linear conversion.
    const std::string conf = dir.file("asound.conf");
    std::ofstream(conf) << "<confdir:alsa.conf>\npcm.sixteen {\n type linear\n slave {\n  pcm \""
                        << fileDevice("live16.raw") << "\"\n  format S16_LE\n }\n}\n";
    HostRun play({"play", song, "--device", "sixteen"}, dir, {"ALSA_CONFIG_PATH=" + conf});
    ASSERT_EQ(play.wait(), 0) << play.errors();
    ASSERT_EQ(render("offline16.wav", {}), 0);
    int channels = 0;
    const std::vector<float> offline = wavSamples(dir.file("offline16.wav"), channels);
    const std::string bytes = QxTest::readFile(dir.file("live16.raw"));
    std::vector<float> live(bytes.size() / 2);
    for (size_t i = 0; i < live.size(); ++i) {
        int16_t s;
        std::memcpy(&s, bytes.data() + 2 * i, 2);
        live[i] = float(s) / 32768.0f;
    }
    size_t compared = 0;
    EXPECT_LE(largestDifference(live, offline, compared), 1.0 / 32768 + 1e-9);
    EXPECT_GT(compared, offline.size() * 99 / 100);
}

TEST_F(LivePlay, CtrlCStopsWithTheDataWhole)
{
    HostRun play({"play", song, "--device", fileDevice("cut.raw"), "--paced"}, dir);
    // A second and a half after the first samples reached the device.
    for (int i = 0; i < 3000 && QxTest::readFile(dir.file("cut.raw")).empty(); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    std::this_thread::sleep_for(std::chrono::milliseconds(1500));
    play.interrupt();
    ASSERT_EQ(play.wait(10), 130) << play.errors();
    const std::string bytes = QxTest::readFile(dir.file("cut.raw"));
    // Paced at the real rate: about a second and a half was played, in whole frames.
    EXPECT_EQ(bytes.size() % 8, 0u);
    EXPECT_GT(bytes.size(), 44100u * 8);
    EXPECT_LT(bytes.size(), 44100u * 8 * 10);
    ASSERT_EQ(render("offline.wav", {"--float"}), 0);
    int channels = 0;
    size_t compared = 0;
    EXPECT_LT(largestDifference(floatsOf(bytes), wavSamples(dir.file("offline.wav"), channels), compared),
              1e-6);
    EXPECT_GT(compared, 0u);
}

TEST_F(LivePlay, PlaysFromAnOrderEntryToTheEnd)
{
    // Where the entry starts, as the component tells it.
    QxHost::Settings settings;
    settings.component = QX_COMPONENT_BUNDLE;
    QxHost::Host host(settings);
    QxHost::Song demo;
    std::string error;
    ASSERT_EQ(QxHost::readSong(song, demo, error), QxHost::SongError::None) << error;
    ASSERT_TRUE(host.load(error) && host.initialise(error)) << error;
    ASSERT_TRUE(host.restoreSong(demo.bytes, error, demo.kind)) << error;
    double seconds = 0, quarters = 0;
    ASSERT_TRUE(host.orderStart(1, seconds, quarters));
    ASSERT_GT(seconds, 0.5);
    EXPECT_FALSE(host.orderStart(250, seconds, quarters));

    HostRun whole({"play", song, "--device", fileDevice("whole.raw")}, dir);
    ASSERT_EQ(whole.wait(), 0) << whole.errors();
    HostRun later({"play", song, "--from", "1", "--device", fileDevice("later.raw")}, dir);
    ASSERT_EQ(later.wait(), 0) << later.errors();
    // The entry's start is left out, and nothing else: the song's end and its tail are heard.
    const std::vector<float> all = floatsOf(QxTest::readFile(dir.file("whole.raw")));
    const std::vector<float> part = floatsOf(QxTest::readFile(dir.file("later.raw")));
    const double missing = double(all.size() - part.size()) / 2.0 / 44100.0;
    EXPECT_NEAR(missing, seconds, 0.02);
    // It starts playing at once: sound within the first half second after the latency.
    EXPECT_LT(firstSound(part), size_t(2 * 44100 * 0.6));
}

TEST_F(LivePlay, BadDevicesAndArguments)
{
    struct Case
    {
        std::vector<std::string> args;
        int code;
        const char* says;
    };
    const Case cases[] = {
        {{"play", song, "--device", "no_such_device"}, 2, "\"no_such_device\""},
        {{"play", song, "--period", "3"}, 1, "--period"},
        {{"play"}, 1, "needs a song"},
        {{"play", dir.file("missing.kv"), "--device", "null"}, 3, "missing.kv"},
        {{"play", song, "--from", "256"}, 1, "--from takes an order entry"},
        {{"play", song, "--device", "null", "--from", "250"}, 1, "never plays order entry 250"},
    };
    for (const Case& c : cases) {
        HostRun run(c.args, dir);
        EXPECT_EQ(run.wait(), c.code) << c.args.back();
        EXPECT_NE(run.errors().find(c.says), std::string::npos) << run.errors();
    }
}

// The null device and the component playing one note through a live player, period by period.
struct LiveRig
{
    explicit LiveRig(bool paced)
    {
        Platform::Audio::PcmSettings pcm;
        pcm.device = "null";
        pcm.paced = paced;
        output = Platform::Audio::PcmOutput::open(pcm, error);
        if (!output) return;
        QxHost::Settings settings;
        settings.component = QX_COMPONENT_BUNDLE;
        settings.rate = output->rate();
        settings.block = settings.maxFrames = output->period();
        host = std::make_unique<QxHost::Host>(settings);
        host->keepAudio = false;
        if (!host->load(error) || !host->initialise(error)) return;
        host->transport.play();
        host->midi(0x90, 60, 100, 0);
        player = std::make_unique<QxHost::LivePlayer>(*host, 0, 0, false);
    }

    std::string error;
    std::unique_ptr<Platform::Audio::PcmOutput> output;
    std::unique_ptr<QxHost::Host> host;
    std::unique_ptr<QxHost::LivePlayer> player;
};

// The render thread of live play: after its first periods it allocates nothing, in the
// device writes, the host or the component playing a note. (The demo song's formulas are
// left out: cell formulas are still compiled where they are first met.)
TEST(LivePlayRenderThread, AllocatesNothingPerPeriod)
{
    LiveRig rig(false);
    ASSERT_TRUE(rig.player) << rig.error;
    auto& output = rig.output;
    auto& player = *rig.player;
    std::string error;

    constexpr int kPeriods = 400;
    static size_t counts[kPeriods];
    int period = 0;
    const unsigned channels = output->channels();
    ASSERT_TRUE(output->start(
        [&](float* const* buffers, unsigned frames) {
            counts[period] = QxTest::allocationsOnThisThread();
            const bool more = player.renderPeriod(buffers, channels, frames);
            return more && ++period < kPeriods;
        },
        error));
    while (output->running())
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    output->stop(true);
    ASSERT_EQ(period, kPeriods);
    // The first periods may warm lazily made state up; every later one counts the same.
    for (int i = 4; i < kPeriods; ++i)
        ASSERT_EQ(counts[i], counts[3]) << "period " << i;
    EXPECT_GT(player.position(), 0u);
    EXPECT_EQ(output->xruns(), 0u);
}

// What the render thread did in one period's render: its own processor time, and how often it
// gave the processor up (a wait on a lock, the disk or a sleep) rather than being preempted.
struct RenderCost
{
    uint64_t startNs = 0;
    uint64_t cpuNs = 0;
    long waits = 0;
};

uint64_t monotonicNs()
{
    timespec t{};
    ::clock_gettime(CLOCK_MONOTONIC, &t);
    return uint64_t(t.tv_sec) * 1000000000u + uint64_t(t.tv_nsec);
}

uint64_t threadCpuNs()
{
    timespec t{};
    ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return uint64_t(t.tv_sec) * 1000000000u + uint64_t(t.tv_nsec);
}

long voluntarySwitches()
{
    rusage r{};
    ::getrusage(RUSAGE_THREAD, &r);
    return r.ru_nvcsw;
}

// Live play keeps time on a real-time clock while the main thread is busy for 300 ms and
// another thread writes to the disk: the render thread never waits for either and renders each
// period inside its time. What is judged is the render thread's own work, not the device's
// late periods: on a loaded machine (a checked build among many) the thread may be woken late,
// which says nothing about live play.
TEST(LivePlayRenderThread, KeepsTimeWhileTheProgramIsBusy)
{
    QxTest::TempDir dir;
    LiveRig rig(true);
    ASSERT_TRUE(rig.player) << rig.error;
    auto& output = rig.output;
    auto& player = *rig.player;
    std::string error;
    const unsigned channels = output->channels();
    constexpr int kKept = 8192;
    static RenderCost costs[kKept];
    std::atomic<int> periods{0};
    ASSERT_TRUE(output->start(
        [&](float* const* buffers, unsigned frames) {
            const uint64_t begin = monotonicNs();
            const long waits = voluntarySwitches();
            const uint64_t cpu = threadCpuNs();
            const bool more = player.renderPeriod(buffers, channels, frames);
            const int i = periods.load(std::memory_order_relaxed);
            if (i < kKept) costs[i] = {begin, threadCpuNs() - cpu, voluntarySwitches() - waits};
            periods.store(i + 1, std::memory_order_release);
            return more;
        },
        error));
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    const int settled = periods.load(std::memory_order_acquire);
    const unsigned settledLate = output->xruns();
    const uint64_t from = player.position();
    const auto start = std::chrono::steady_clock::now();

    std::thread disk([&] {
        const std::string block(1 << 20, 'x');
        for (int i = 0; i < 32; ++i) {
            std::FILE* f = std::fopen(dir.file("slow.bin").c_str(), "ab");
            std::fwrite(block.data(), 1, block.size(), f);
            ::fsync(::fileno(f));
            std::fclose(f);
        }
    });
    const auto busyUntil = std::chrono::steady_clock::now() + std::chrono::milliseconds(300);
    while (std::chrono::steady_clock::now() < busyUntil) {
    }
    disk.join();
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    const int rendered = std::min(periods.load(std::memory_order_acquire), kKept);
    const uint64_t played = player.position() - from;
    output->stop(false);
    ASSERT_GT(rendered, settled);

    // A render thread that waited for the busy main thread or the disk would have given up the
    // processor in the periods it waited; one that spun for a lock would spend its time there.
    const double periodNs = 1e9 * output->period() / output->rate();
    long waits = 0;
    uint64_t longest = 0;
    double wokenLateNs = 0;
    for (int i = settled; i < rendered; ++i) {
        waits += costs[i].waits;
        longest = std::max(longest, costs[i].cpuNs);
        // The device's clock starts again after a late period, so the time a period was woken
        // late (by the machine's scheduler: the render itself is judged above) is lost to play.
        if (i > settled)
            wokenLateNs += std::max(0.0, double(costs[i].startNs - costs[i - 1].startNs) - periodNs);
    }
    const std::string seen = std::to_string(rendered - settled) + " periods, " +
                             std::to_string(output->xruns() - settledLate) + " of them late on the device, " +
                             std::to_string(int(wokenLateNs / 1e6)) + " ms woken late";
    EXPECT_EQ(waits, 0) << seen;
    EXPECT_LT(double(longest), periodNs) << seen;
    // Every period rendered moved the song on by its frames, and it went on playing at the
    // real rate through all of it, but for the time the thread was not woken.
    EXPECT_NEAR(double(played), double(rendered - settled) * output->period(), 2.0 * output->period())
        << seen;
    EXPECT_GT(double(played), 0.9 * (seconds - wokenLateNs / 1e9) * output->rate()) << seen;
}

} // namespace
