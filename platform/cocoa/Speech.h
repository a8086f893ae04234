#pragma once
// The speech synthesiser: espeak-ng turns a text into a voice, which plays through an ALSA PCM
// on the output's own thread while the caller goes on. Main thread only.
#include "platform/audio/PcmOutput.h"

#include <memory>
#include <string>
#include <vector>

namespace Platform::Cocoa {

class SpeechSynthesizer
{
public:
    SpeechSynthesizer() = default;
    // Stops what is being said.
    ~SpeechSynthesizer();
    SpeechSynthesizer(const SpeechSynthesizer&) = delete;
    SpeechSynthesizer& operator=(const SpeechSynthesizer&) = delete;

    // True while the voice still plays.
    bool isSpeaking() const;
    // Says the UTF-8 text from its start, after stopping what was being said. False, with a
    // line on standard error, when the speech engine or the output device cannot be had, and
    // for a text that gives no sound.
    bool startSpeaking(const std::string& text);
    // Silences the voice at once.
    void stopSpeaking();

    // Where every later start plays: the "default" device at the voice's own rate unless
    // changed.
    static Platform::Audio::PcmSettings& output();

private:
    std::unique_ptr<Platform::Audio::PcmOutput> pcm;
    // The voice at the output's rate, and how much of it has played (the output's thread).
    std::vector<float> voice;
    size_t played = 0;
};

} // namespace Platform::Cocoa
