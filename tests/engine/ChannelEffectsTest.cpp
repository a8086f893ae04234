/*
 * Runs blocks of sine through a channel's effects and checks the samples, the peak meter, the
 * compressor, the reverb send and the release of speech voices. Processing works in place, so
 * tests copy the input beforehand or refill it between calls. The channel reads its record anew on
 * each block, which lets a test change a field and simply process again. The reverb bus is a
 * static of ReverbS: it is pointed at the test's own buffers and must be put back before those are
 * freed.
 */
#include "dsp/Compressor.h"
#include "dsp/Faust.h"
#include "dsp/Sends.h"
#include "engine/ChannelX.h"
#include "engine/PelornNotes.h"
#include "engine/PelornOutput.h"
#include "model/Channel.h"
#include "tests/support/AllocCounter.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <vector>

namespace {

using namespace Qx;

// One channel runtime on a record of its own, a two-channel block and a reverb bus of the test.
struct ChannelStage : ::testing::Test
{
    ChannelStage()
    {
        record.clear(3);
        settings.clear(3);
        saved = ReverbS::_bus;
        // The first two of the four buffers are the channel's block, the last two the left and
        // right of the bus.
        ReverbS::_bus = Buffers{Buffer::kSamples, 2, &storage[2]};
    }
    // This body runs before the members are destroyed, so the static never points at freed
    // storage.
    ~ChannelStage() override { ReverbS::_bus = saved; }

    // At 0.1 radian a sample, 256 samples hold about four periods, enough to come very near the
    // peak. The second channel is one radian ahead, so the two sides differ.
    void fill(float peak)
    {
        for (int c = 0; c < 2; ++c)
            for (int i = 0; i < 256; ++i)
                storage[c][i] = peak * float(std::sin(0.1 * i + c));
    }
    float bus(int c, int i) const { return storage[2 + c][i]; }

    // Declaration order matters here: view points into storage, and runtime is bound to record.
    std::unique_ptr<Buffer[]> storage{new Buffer[4]()};
    Buffers view{256, 2, &storage[0]};
    Buffers saved;
    Channel record, settings;
    ChannelX runtime{record};
};

TEST_F(ChannelStage, DefaultChannelPassesBitForBitAndIsMetered)
{
    fill(0.5f);
    std::vector<float> before(storage[1].data, storage[1].data + 256);
    // Null settings mean the bound record, and a null meter means the runtime's own level.
    runtime.processAudio(view, nullptr, nullptr);
    for (int i = 0; i < 256; ++i)
        ASSERT_EQ(storage[1][i], before[size_t(i)]) << i;
    EXPECT_EQ(runtime.level.channels, 2);
    // The tolerance is there because the samples need not hit the crest of the sine exactly.
    EXPECT_NEAR(runtime.level.right, 0.5f, 0.01f);
    EXPECT_EQ(bus(0, 10), 0.0f);
}

TEST_F(ChannelStage, SettingsRecordWinsOverTheBoundOne)
{
    record.eqlow = 0; // the bound record cuts the lows
    fill(0.5f);
    std::vector<float> before(storage[0].data, storage[0].data + 256);
    runtime.processAudio(view, &settings, nullptr);
    EXPECT_EQ(storage[0][100], before[100]);
    // No refill is needed: the first pass left the block as it was, so this one starts from the
    // same input.
    runtime.processAudio(view, nullptr, nullptr);
    EXPECT_NE(storage[0][100], before[100]);
}

TEST_F(ChannelStage, CompressorRunsWhenItHasARatioAndReportsItsLevel)
{
    record.ratio = 128;
    record.threshold = 0;
    record.attack = record.release = record.knee = 0;
    fill(0.9f);
    runtime.processAudio(view, nullptr, nullptr);
    EXPECT_LT(runtime.effects[0].compressor.level, -10.0f);
    EXPECT_EQ(runtime.effects[0].compressor.level,
              runtime.effects[0].compressor.effects[0].param("Compressor Level"));
    // The input peaks near 0.9, so this shows that the gain really fell and that the meter reads
    // the block after the compressor.
    EXPECT_LT(runtime.level.left, 0.5f);
}

TEST_F(ChannelStage, ReverbSendFollowsTheRecord)
{
    struct Case
    {
        int32_t reverb;
        bool on;
        float target;
    };
    // The low byte over 255 gives the target: -1 has the low byte 255, so 1.0, and 0x133 has 0x33
    // = 51, so 51 / 255 = 0.2.
    const Case cases[] = {{255, true, 1.0f}, {-1, true, 1.0f}, {0, false, 0.0f}, {0x133, true, 0.2f}};
    for (const Case& c : cases) {
        record.reverb = c.reverb;
        fill(0.5f);
        runtime.processAudio(view, nullptr, nullptr);
        EXPECT_EQ(runtime.effects[0].reverb.on, c.on) << c.reverb;
        EXPECT_EQ(runtime.effects[0].reverb.target, c.target) << c.reverb;
    }
    // While on, the block reaches the reverb bus.
    record.reverb = 255;
    // The cases above have already sent to the bus; cleared, it can hold only what the next block
    // adds.
    storage[2].clear();
    fill(0.5f);
    runtime.processAudio(view, nullptr, nullptr);
    EXPECT_NE(bus(0, 200), 0.0f);
}

TEST_F(ChannelStage, MeterHoldsHigherPeaksAndDecays)
{
    struct Step
    {
        float peak;
        float expected;
    };
    // A lower peak lets the meter fall by 10 %, a higher one replaces it: 0.5 * 0.9 = 0.45 beats
    // 0.1, 0.6 beats 0.405, and silence then leaves 0.54.
    const Step steps[] = {{0.5f, 0.5f}, {0.1f, 0.45f}, {0.6f, 0.6f}, {0.0f, 0.54f}};
    Level meter;
    for (const Step& s : steps) {
        fill(1.0f);
        for (int i = 0; i < 256; ++i)
            storage[0][i] = i == 7 ? s.peak : 0.0f;
        runtime.processAudio(view, nullptr, &meter);
        EXPECT_FLOAT_EQ(meter.left, s.expected) << s.peak;
    }
    // The floor is read on the peak before it falls: 0.00011 still falls by 10 %, and the
    // 0.000099 that leaves drops to 0.
    meter.left = 0.00011f;
    storage[0].clear();
    runtime.processAudio(view, nullptr, &meter);
    EXPECT_FLOAT_EQ(meter.left, 0.000099f);
    runtime.processAudio(view, nullptr, &meter);
    EXPECT_EQ(meter.left, 0.0f);

    // One channel: the second peak stays as it was.
    meter.right = 0.3f;
    Buffers mono{256, 1, &storage[0]};
    runtime.processAudio(mono, nullptr, &meter);
    EXPECT_EQ(meter.channels, 1);
    EXPECT_EQ(meter.right, 0.3f);
}

TEST_F(ChannelStage, NoteOffRowsReleaseTheSpeechOnlyWhileItIsOn)
{
    struct Case
    {
        bool speech;
        int16_t pitch;
        bool released;
    };
    const Case cases[] = {{true, 127, true},
                          {true, 126, true},
                          {true, 60, false},
                          {false, 127, false},
                          {true, int16_t(127 | 0x8000), false}}; // no note at all
    for (const Case& c : cases) {
        Note note;
        note.effects = &runtime;
        note.cell.pitch = c.pitch;
        runtime.speech = c.speech;
        // Every case starts its voices afresh, so a release seen below belongs to that case's
        // note.
        for (Larynth::Voice& voice : runtime.speechVoices) {
            voice.init();
            voice.setPhrase("hello there");
            voice.noteOn();
        }
        runtime.processEffects(note);
        for (const Larynth::Voice& voice : runtime.speechVoices)
            EXPECT_EQ(voice.state == Larynth::Voice::Released, c.released) << c.speech << " " << c.pitch;
    }
}

// 64 channels with both inserts and the reverb send, both reverb kinds and the master compressor:
// the render thread's whole channel stage allocates nothing.
TEST(ChannelStageRealTime, BlocksAllocateNothing)
{
    Faust::Context::SAMPLE_RATE = 48000;
    std::unique_ptr<Buffer[]> storage{new Buffer[4]()};
    const Buffers saved = ReverbS::_bus;
    ReverbUnit* const savedUnits = ReverbS::reverbs;
    ReverbS::_bus = Buffers{Buffer::kSamples, 2, &storage[2]};
    auto units = std::make_unique<ReverbUnit[]>(2);
    ReverbS::reverbs = units.get();
    ReverbS::setSampleRate(48000);
    auto records = std::make_unique<Channel[]>(64);
    // Held by pointer, so a runtime keeps its address while the vector grows.
    std::vector<std::unique_ptr<ChannelX>> runtimes;
    for (int c = 0; c < 64; ++c) {
        records[c].clear(c);
        records[c].eqmid = 90;
        records[c].ratio = 64;
        records[c].reverb = 128;
        runtimes.push_back(std::make_unique<ChannelX>(records[c]));
    }
    auto master = std::make_unique<CompressorS>();
    ReverbS shared;
    Buffers view{512, 2, &storage[0]};
    auto out = std::make_unique<PelornOutput>();
    out->clear(512);
    {
        // Opened only once everything is built, so the setup may allocate and the blocks may not.
        QxTest::NoAllocScope scope("channel stage");
        for (int block = 0; block < 8; ++block) {
            // Alternating the kind on each block puts the switch between reverbs under the
            // allocation check as well.
            shared.set(ReverbS::Settings{block % 2 ? 6 : 1, 200});
            for (auto& runtime : runtimes) {
                for (int i = 0; i < 512; ++i)
                    storage[0][i] = storage[1][i] = 0.2f * std::sin(0.03f * float(i + block));
                runtime->processAudio(view, nullptr, nullptr);
            }
            // The shared reverb follows all the channels, since it needs their sends complete, and
            // the master compressor comes last.
            shared.output(out.get());
            master->output(out.get());
            // Without this the next block's sends would pile up on this one's.
            storage[2].clear(512);
            storage[3].clear(512);
        }
    }
    for (int i = 0; i < 512; ++i)
        ASSERT_TRUE(std::isfinite(out->bus[0][i]));
    // The statics go back before the local buffers and units they point to are destroyed.
    ReverbS::_bus = saved;
    ReverbS::reverbs = savedUnits;
    Faust::Context::SAMPLE_RATE = 44100;
}

} // namespace
