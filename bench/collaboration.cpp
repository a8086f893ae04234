// The collaboration client: SHA-1 over 64 MiB beside coreutils sha1sum on the same bytes, and
// one sync round on loopback carrying a block that changes every row of a 64-track pattern.
// Wall time throughout: sha1sum works in a process of its own.
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "base/SHA1.h"
#include "live/Session.h"
#include "model/PelornModule.h"
#include "model/PelornPattern.h"
#include "platform/foundation/Foundation.h"
#include "platform/foundation/UserDefaults.h"
#include "tests/support/LoopbackHttp.h"

namespace {

// The two hash benchmarks share one input buffer, handed over in memory for the in-process hash
// and through a temporary file for the external tool. The sync benchmark runs a local HTTP server,
// points the session's settings at it, then edits, pushes and syncs one pattern per pass.
constexpr size_t kShaBytes = 64u << 20;

const std::vector<unsigned char>& shaInput()
{
    // Built on the first call and shared after that. The fixed seed gives the same bytes in every
    // run, and the cast keeps the low 8 bits of each draw.
    static const std::vector<unsigned char> bytes = [] {
        std::vector<unsigned char> b(kShaBytes);
        std::mt19937 random(64);
        for (unsigned char& c : b)
            c = static_cast<unsigned char>(random());
        return b;
    }();
    return bytes;
}

void SHA1Ours(benchmark::State& state)
{
    const auto& bytes = shaInput();
    unsigned digest[5] = {};
    for (auto _ : state) {
        // A new object per pass, so each digest covers the 64 MiB once and nothing from the pass
        // before.
        SHA1 sha;
        sha.Input(bytes.data(), static_cast<unsigned>(bytes.size()));
        sha.Result(digest);
        benchmark::DoNotOptimize(digest);
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(bytes.size()));
}
BENCHMARK(SHA1Ours)->Unit(benchmark::kMillisecond)->UseRealTime();

void SHA1Sha1sum(benchmark::State& state)
{
    const auto& bytes = shaInput();
    // mkstemp writes the real name over the X's, so this has to be a writable array and not a
    // pointer to a literal.
    char path[] = "/tmp/qx-sha1-bench-XXXXXX";
    const int fd = mkstemp(path);
    if (fd < 0) return state.SkipWithError("no temporary file");
    const bool written = write(fd, bytes.data(), bytes.size()) == static_cast<ssize_t>(bytes.size());
    close(fd);
    if (!written) return state.SkipWithError("temporary file not written");
    const std::string command = std::string("sha1sum ") + path;
    for (auto _ : state) {
        // The timed part includes starting a shell and the tool as well as the hashing. fgets
        // blocks until the digest line arrives, and pclose waits for the process to end.
        FILE* pipe = popen(command.c_str(), "r");
        char line[128] = {};
        if (!pipe || !std::fgets(line, sizeof line, pipe)) state.SkipWithError("sha1sum failed");
        if (pipe) pclose(pipe);
        benchmark::DoNotOptimize(line);
    }
    unlink(path);
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(bytes.size()));
}
BENCHMARK(SHA1Sha1sum)->Unit(benchmark::kMillisecond)->UseRealTime();

void SyncRoundOnLoopback(benchmark::State& state)
{
    char root[] = "/tmp/qx-collab-bench-XXXXXX";
    if (!mkdtemp(root)) return state.SkipWithError("no temporary folder");
    Platform::Foundation::setUserDataRoot(root);
    QxTest::LoopbackHttpServer server([](const QxTest::HttpRequest& r) {
        QxTest::HttpResponse response;
        // The reply is fixed, whatever the request carries: one text for the sync path, another
        // for every other path.
        response.body = r.path == "/live/sync.asp" ? "SYNCu00000001" : "CLBR";
        return response;
    });
    // The address has to be stored before Connect, so that the session finds the loopback server.
    Platform::Foundation::UserDefaults::standardUserDefaults().setString(server.url(),
                                                                         "Collaboration Service");

    auto song = std::make_unique<Qx::PelornModule>();
    Qx::PelornPattern& pattern = song->patterns[0];
    auto session = std::make_unique<Qx::Network::Session>();
    session->Connect("bench", 1);
    session->SetPattern(pattern);
    uint64_t blockBytes = 0;
    int round = 0;
    for (auto _ : state) {
        // Editing and pushing stay off the clock; only Sync is timed.
        state.PauseTiming();
        for (int ch = 0; ch < 64; ++ch)
            for (int row = 0; row < 64; ++row)
                pattern.tracks[ch].cells[row].pitch = static_cast<int16_t>(24 + (row + ch + round) % 72);
        ++round;
        session->Push(pattern);
        // The sizes are summed between Push and Sync, while the blocks are still waiting; the
        // check after the loop expects none to be left.
        for (const Qx::Memory& block : session->pendingBlocks())
            blockBytes += block.size;
        state.ResumeTiming();
        session->Sync();
    }
    if (!session->pendingBlocks().empty()) state.SkipWithError("blocks were not acknowledged");
    // The session ends here, before its data folder is deleted below and while the server and song
    // still exist.
    session.reset();
    // kAvgIterations divides the total by the number of passes, giving bytes per round.
    state.counters["block_bytes"] =
        benchmark::Counter(double(blockBytes), benchmark::Counter::kAvgIterations);
    std::system((std::string("rm -rf ") + root).c_str());
}
BENCHMARK(SyncRoundOnLoopback)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace
