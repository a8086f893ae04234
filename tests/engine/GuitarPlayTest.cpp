// The guitar model played from a pattern through the engine's blocks.
#include "engine/Pelorn.h"
#include "tests/engine/TransportFixture.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace {

class GuitarPlay : public QxTest::TransportFixture
{
protected:
    void SetUp() override
    {
        TransportFixture::SetUp();
        Qx::PelornInstrument& guitar = song().instruments[0];
        guitar.midiOut = 1;
        guitar.midiPortIndex = Qx::MIDI::IO::kInternal;
        guitar.midiChannel = 2; // the first guitar model
    }

    void cellAt(int row, int pitch, uint16_t volume = 65535)
    {
        Qx::PelornRow& c = song().patterns[0].tracks[0].cells[row];
        c.pitch = int16_t(pitch);
        c.instrument.number = pitch < 120 ? 1 : 0;
        c.volume = volume;
    }

    Qx::Guitar& model() { return engine->midi.guitars[0]; }

    // Plays pattern 0 for `blocks` blocks of 512 frames; the master bus's peak per block.
    std::vector<float> play(int blocks)
    {
        engine->playPattern(0, 0);
        std::vector<float> peaks;
        for (int b = 0; b < blocks; ++b) {
            EXPECT_EQ(engine->prepare(512), Qx::Pelorn::Rendered);
            peaks.push_back(std::max(QxTest::peakOf(engine->outputBus.bus[0], 512),
                                     QxTest::peakOf(engine->outputBus.bus[1], 512)));
            engine->outputBus.ready = false;
        }
        return peaks;
    }
};

TEST_F(GuitarPlay, ANoteOffRowReleasesTheString)
{
    // Row 0 plucks; rows last 5292 frames at the default speed and tempo, so row 4 is in
    // block 41 and the string has rung for half a second more by block 90.
    cellAt(0, 57);
    const std::vector<float> ringing = play(90);
    const float resonance = model().strings[0].resonator.resonance;
    EXPECT_GT(ringing[40], 0.01f);
    engine->stopNow();

    struct Case
    {
        uint16_t volume;
        float resonanceFactor; // 1 - limit(2 x volume, 0, 127) / 127; 64 when the row has none
    };
    for (const Case c : {Case{65535, 1.0f - 64.0f / 127.0f}, Case{0, 1.0f}, Case{64, 0.0f}}) {
        SCOPED_TRACE(c.volume);
        cellAt(4, 127, c.volume);
        const std::vector<float> released = play(90);
        EXPECT_NEAR(model().strings[0].preset[2], resonance * c.resonanceFactor, 0.5f);
        if (c.resonanceFactor < 0.6f) {
            EXPECT_LT(released[89], 0.01f * ringing[89]);
        }
        engine->stopNow();
    }
}

} // namespace
