// The editor's play and stop through a host's transport: a host that takes the requests starts,
// stops and moves its transport and the engine follows it; one that refuses, or offers none,
// leaves the editor to play by itself.
#include "tests/editor/EditorShellSupport.h"

#include <algorithm>
#include <cmath>

namespace {

using Request = Qx::IPlugin::TransportRequest;

class HostTransport : public QxTest::Shell
{
protected:
    HostTransport()
    {
        engine->setSampleRate(44100.0f);
        Qx::PelornSample& s = engine->song.instruments.samples()[0];
        EXPECT_TRUE(s.data.create(1, 16, 44100, 44100));
        std::fill(s.data.data.data[0], s.data.data.data[0] + 44100, 0.25f);
        // A note where the tests start: row 8 of pattern 0, the first row of pattern 1.
        for (int p = 0; p < 2; ++p) {
            engine->song.patterns[p].clear(64);
            Qx::PelornRow& cell = engine->song.patterns[p].tracks[0].cells[p == 0 ? 8 : 0];
            cell.pitch = 60;
            cell.instrument.number = 1;
        }
        engine->song.order.reset();
        engine->song.order.entries[0].layer[0] = 0;
        engine->song.order.entries[1].layer[0] = 1;
        engine->song.order.updateLength();
        make();
        record.sampleRate = 44100.0;
        record.tempo = 120.0;
        record.numerator = 4;
        record.denominator = 4;
        plugin.hostTime = &record;
        engine->plugin = &plugin;
        engine->followHostTime = true;
        plugin.transport = [this](Request r, double quarters) {
            if (!accepts) return false;
            pending = r;
            pendingQuarters = quarters;
            return true;
        };
    }
    ~HostTransport() override { engine->plugin = nullptr; }

    // One block of the host: the request waiting is carried out first, then the engine renders
    // with the host's record and the transport moves on. The block's peak.
    float block()
    {
        if (pending == Request::Stop) {
            playing = false;
            changed = true;
        } else if (pending == Request::Start || pending == Request::Locate) {
            if (pendingQuarters >= 0.0) quarters = pendingQuarters;
            playing = playing || pending == Request::Start;
            changed = true;
        }
        pending = Request(0);
        record.position = quarters;
        record.flags = Qx::Time::kTempoValid | Qx::Time::kPositionValid |
                       (playing ? Qx::Time::kTransportPlaying : 0) |
                       (changed ? Qx::Time::kTransportChanged : 0);
        EXPECT_EQ(engine->prepare(kBlock), Qx::Pelorn::Rendered);
        engine->outputBus.ready = false;
        changed = false;
        if (playing) quarters += kBlock * record.tempo / (60.0 * record.sampleRate);
        float peak = 0.0f;
        for (int f = 0; f < kBlock; ++f)
            peak = std::max(peak, std::fabs(engine->outputBus.bus[0][f]));
        return peak;
    }
    const Qx::PelornPlayback& main() const { return *engine->playbacks.contexts[0]; }
    int perQuarter() const { return engine->song.rowsPerQuarter; }

    static constexpr int kBlock = 512;
    Qx::Time record;
    bool accepts = true;
    Request pending = Request(0);
    double pendingQuarters = -1.0;
    bool playing = false;
    bool changed = false;
    double quarters = 0.0;
};

TEST_F(HostTransport, ThePatternPlaysAndStopsWithTheHostsTransport)
{
    editor->playPattern(0, 8);
    ASSERT_EQ(pending, Request::Start);
    EXPECT_DOUBLE_EQ(pendingQuarters, 8.0 / perQuarter()) << "the host starts at the row";
    float loudest = block();
    EXPECT_TRUE(playing);
    EXPECT_EQ(engine->playMode.load(), Qx::kPlayPattern) << "the host's start keeps the pattern";
    EXPECT_EQ(main().row, 8);
    // Rows follow the running host round the pattern's end (the last block may cross a row).
    for (int b = 0; b < 800; ++b)
        loudest = std::max(loudest, block());
    ASSERT_GT(perQuarter() * record.position, 64.0);
    const int expected = int(std::floor(perQuarter() * record.position + 1e-9)) % 64;
    EXPECT_NEAR(main().row, expected, 1);
    EXPECT_GT(loudest, 0.01f);

    EXPECT_TRUE(editor->dispatcher(Qx::Stop));
    EXPECT_EQ(pending, Request::Stop);
    EXPECT_EQ(engine->playMode.load(), Qx::kPlayPattern) << "the engine waits for the host's stop";
    block();
    EXPECT_FALSE(playing);
    float tail = 1.0f;
    for (int b = 0; b < 200 && tail > 0.0f; ++b)
        tail = block();
    EXPECT_EQ(tail, 0.0f) << "the host's stop ends the sound";
    EXPECT_LE(engine->playMode.load(), Qx::kPlayHalted);
}

TEST_F(HostTransport, TheSongStartsWhereTheHostStartsAtTheOrderEntry)
{
    editor->playSong(1, 0);
    ASSERT_EQ(pending, Request::Start);
    EXPECT_DOUBLE_EQ(pendingQuarters, 64.0 / perQuarter()) << "order entry 1 starts at row 64";
    EXPECT_NE(engine->playMode.load(), Qx::kPlaySong) << "the host leads";
    block();
    block();
    EXPECT_EQ(engine->playMode.load(), Qx::kPlaySong);
    EXPECT_EQ(engine->playPosition().order, 1);
}

// A host that refuses, or offers no requests at all: the editor plays and stops by itself.
TEST_F(HostTransport, WithoutTheRequestTheEditorPlaysByItself)
{
    for (const bool offered : {true, false}) {
        accepts = false;
        if (!offered) plugin.transport = nullptr;
        editor->playPattern(0, 8);
        EXPECT_EQ(engine->playMode.load(), Qx::kPlayPattern) << offered;
        float loudest = 0.0f;
        for (int b = 0; b < 20; ++b)
            loudest = std::max(loudest, block());
        EXPECT_FALSE(playing);
        EXPECT_EQ(engine->playMode.load(), Qx::kPlayPattern);
        EXPECT_GT(loudest, 0.01f);
        EXPECT_TRUE(editor->dispatcher(Qx::Stop));
        EXPECT_EQ(engine->playMode.load(), Qx::kPlayStopped) << "stopped at once";
        for (int b = 0; b < 200; ++b)
            block();
        EXPECT_FALSE(engine->hostStartKeepsPattern);
    }
}

} // namespace
