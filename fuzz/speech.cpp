// Text into phonemes, and both the text and its phrase through a speaking voice: the translator
// and the voice's phrase reader take any bytes.
#include <cstdint>
#include <string>

#include "dsp/E2P.h"
#include "dsp/Larynth.h"
#include "dsp/LarynthTrace.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > 8192) return 0;
    const std::string text(reinterpret_cast<const char*>(data), size);
    char phrase[Larynth::Voice::kPhraseSize] = {};
    std::string whole;
    const bool translated = E2P::process(text.c_str(), phrase, sizeof phrase);
    if (translated != E2P::process(text.c_str(), whole)) __builtin_trap();
    if (translated && whole.compare(0, std::string::npos, phrase) != 0) __builtin_trap();

    float block[64] = {};
    for (const char* p : {text.c_str(), static_cast<const char*>(phrase)}) {
        Larynth::Voice voice;
        voice.setPhrase(p);
        voice.noteOn();
        for (int step = 0; step < 120; ++step) {
            voice.tick(1);
            voice.processMono(block, 8);
            if (step == 60) voice.noteOff();
        }
    }
    std::string out, err;
    Larynth::Trace::drainTo(out, err);
    return 0;
}
