#pragma once
// A plug-in whose host reports scripted transport records, block after block.
#include "base/IPlugin.h"
#include "engine/Time.h"

namespace QxTest {

class FakeHost : public Qx::IPlugin
{
public:
    // Flag bits of a host record.
    static constexpr int32_t kChanged = Qx::Time::kTransportChanged, kPlaying = Qx::Time::kTransportPlaying,
                             kCycle = Qx::Time::kCycleActive, kPosition = Qx::Time::kPositionValid,
                             kTempo = Qx::Time::kTempoValid, kBar = Qx::Time::kBarValid,
                             kCycleValid = Qx::Time::kCycleValid;

    FakeHost()
    {
        record.sampleRate = 44100.0;
        record.tempo = 120.0;
        record.numerator = 4;
        record.denominator = 4;
        record.flags = kTempo;
    }

    Qx::Time* getHostTime() override { return &record; }
    int getBlockSize() override { return blockSize; }
    void setBlockSize(long frames) override { blockSize = int(frames); }
    bool isHostVendor(const char*) const override { return positionless; }

    Qx::Time record;
    int blockSize = 0;
    // The host's positions are not followed.
    bool positionless = false;
};

} // namespace QxTest
