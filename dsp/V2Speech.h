#pragma once
// The speech voice of a synthesiser channel record: a formant voice behind the channel chain's
// speech interface.
// render thread: no allocation, no waiting.
#include "dsp/Larynth.h"
#include "dsp/V2Channel.h"

namespace V2 {

class SpeechVoice : public Speech
{
public:
    bool speaking() const override { return voice.phrase[0] != 0; }
    void init() override { voice.init(); }
    void setSR(int rate) override { Larynth::Voice::setSR(rate); }
    void tick(int framesPerTick) override { voice.tick(framesPerTick); }
    void processStereo(StereoBuffer& frames, int n) override { voice.processStereo(frames.samples(), n); }

    Larynth::Voice voice;
};

} // namespace V2
