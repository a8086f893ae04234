#pragma once
// An engine at 44100 Hz whose instrument 1 plays sample 1, a long constant tone, with the live
// channel records back to their defaults and a bus to render the contexts into.
#include "engine/PelornOutput.h"
#include "tests/engine/EngineFixture.h"
#include "tests/support/Measure.h"

namespace QxTest {

class TransportFixture : public EngineFixture
{
protected:
    static constexpr int kRate = 44100;
    static constexpr float kLevel = 0.25f;

    void SetUp() override
    {
        EngineFixture::SetUp();
        resetLivePlay();
        engine->setSampleRate(kRate);
        ASSERT_TRUE(sample(1).data.create(1, 16, kRate, kRate));
        float* data = sample(1).data.data.data[0];
        std::fill(data, data + kRate, kLevel);
    }

    void TearDown() override
    {
        engine->stopNow();
        EngineFixture::TearDown();
    }

    Qx::PelornModule& song() { return engine->song; }
    Qx::PelornSample& sample(int n) { return song().instruments.samples()[n - 1]; }
    Qx::Channel& live(int channel) { return Qx::_global->channels[channel]; }
    Qx::Note* head(int channel, int context = 0)
    {
        Qx::NoteGroup* g = engine->playbacks.contexts[context]->notes[channel].list.head;
        return g ? g->notes[0] : nullptr;
    }

    static Qx::PelornSubrow cell(int pitch, int instrument)
    {
        Qx::PelornSubrow c;
        c.pitch = int16_t(pitch);
        c.instrument.number = uint16_t(instrument);
        return c;
    }

    // Renders one block of the contexts through the engine's mixing; the bus's peak.
    float renderBlock(int frames = 512)
    {
        bus.clear(frames);
        for (int c = 0; c < Qx::PelornPlayback::kChannels; ++c)
            engine->playbacks.contexts[0]->prepareAudio(c, song(), 0);
        engine->playbacks.processAudio(&bus, frames);
        return std::max(peakOf(bus.bus[0], size_t(frames)), peakOf(bus.bus[1], size_t(frames)));
    }

    bool auditionTableEmpty() const
    {
        for (const auto& row : engine->auditions)
            for (uint32_t entry : row)
                if (entry) return false;
        return true;
    }

    Qx::PelornOutput bus{};
};

} // namespace QxTest
