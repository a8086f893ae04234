/*
 * A text is synthesised whole before playback starts: the engine's callback gathers 16-bit
 * samples, startSpeaking converts them to floats at the device's rate, and the output's callback
 * hands them out block by block. That callback reads voice and advances played on another thread,
 * so the old output is stopped before either is rewritten. Calls into the engine are made under
 * engineLock.
 */
#include "platform/cocoa/Speech.h"

#include <espeak-ng/speak_lib.h>

#include <algorithm>
#include <cstdio>
#include <mutex>

namespace Platform::Cocoa {

namespace {

// The engine is one per process; its rate once it started, 0 when it cannot start.
std::mutex engineLock;

int engineRate()
{
    // Worked out once under the caller's lock. A failure is kept as well, so later calls return 0
    // without trying again.
    static const int rate = [] {
        // Synchronous mode keeps espeak_Synth from returning before the samples are delivered,
        // which matters because they go into a local vector. The option makes missing voice data
        // an error result instead of ending the process.
        const int r = espeak_Initialize(AUDIO_OUTPUT_SYNCHRONOUS, 0, nullptr, espeakINITIALIZE_DONT_EXIT);
        if (r <= 0) return 0;
        if (espeak_SetVoiceByName("en") != EE_OK) {
            espeak_Terminate();
            return 0;
        }
        return r;
    }();
    return rate;
}

int collect(short* wav, int samples, espeak_EVENT* events)
{
    auto* out = static_cast<std::vector<short>*>(events->user_data);
    // The engine passes a null wav when synthesis is complete.
    if (wav) out->insert(out->end(), wav, wav + samples);
    return 0;
}

// The text as 16-bit samples at the engine's rate; empty when the engine is not there.
std::vector<short> synthesise(const std::string& text, int& rate)
{
    std::vector<short> samples;
    std::lock_guard<std::mutex> hold(engineLock);
    rate = engineRate();
    if (!rate) return samples;
    espeak_SetSynthCallback(collect);
    // The size includes the terminating zero, and the address of samples comes back to collect as
    // user_data.
    espeak_Synth(text.c_str(), text.size() + 1, 0, POS_CHARACTER, 0, espeakCHARS_UTF8, nullptr, &samples);
    return samples;
}

} // namespace

Platform::Audio::PcmSettings& SpeechSynthesizer::output()
{
    static Platform::Audio::PcmSettings settings = [] {
        Platform::Audio::PcmSettings s;
        s.rate = 22050;
        s.channels = 1;
        s.period = 512;
        return s;
    }();
    return settings;
}

SpeechSynthesizer::~SpeechSynthesizer()
{
    // The output's callback holds this, so it must end before voice and played go away.
    stopSpeaking();
}

bool SpeechSynthesizer::isSpeaking() const
{
    return pcm && pcm->running();
}

void SpeechSynthesizer::stopSpeaking()
{
    if (pcm) pcm->stop(false);
    pcm.reset();
}

bool SpeechSynthesizer::startSpeaking(const std::string& text)
{
    stopSpeaking();
    int rate = 0;
    const std::vector<short> samples = synthesise(text, rate);
    if (!rate) {
        std::fprintf(stderr, "speech: the espeak-ng engine or its voice data is not available\n");
        return false;
    }
    // This is also true for no samples at all, which keeps samples.size() - 1 below from wrapping
    // around.
    if (std::all_of(samples.begin(), samples.end(), [](short s) { return s == 0; })) return false;

    Platform::Audio::PcmSettings settings = output();
    settings.rate = unsigned(rate);
    std::string error;
    pcm = Platform::Audio::PcmOutput::open(settings, error);
    if (!pcm) {
        std::fprintf(stderr, "speech: %s\n", error.c_str());
        return false;
    }
    // The device may take another rate: the voice follows it by linear interpolation.
    const double step = double(rate) / double(pcm->rate());
    // For 100 samples at 22050 on a 44100 device, step is 0.5 and frames is 99 / 0.5 + 1 = 199.
    // Frame 3 then lies at 1.5, halfway between samples 1 and 2.
    const size_t frames = size_t(double(samples.size() - 1) / step) + 1;
    voice.assign(frames, 0.0f);
    for (size_t i = 0; i < frames; ++i) {
        const double at = double(i) * step;
        const size_t k = std::min(size_t(at), samples.size() - 1);
        const size_t next = std::min(k + 1, samples.size() - 1);
        const double f = at - double(k);
        voice[i] = float((samples[k] * (1.0 - f) + samples[next] * f) / 32768.0);
    }
    // Set before start, because the callback may run as soon as the output does.
    played = 0;
    const bool started = pcm->start(
        [this](float* const* channels, unsigned n) {
            // The last block is usually only partly voice; the rest is filled with silence, and
            // each channel gets the same samples.
            const size_t take = std::min<size_t>(n, voice.size() - played);
            for (unsigned c = 0; c < pcm->channels(); ++c) {
                std::copy_n(voice.data() + played, take, channels[c]);
                std::fill(channels[c] + take, channels[c] + n, 0.0f);
            }
            played += take;
            return played < voice.size();
        },
        error);
    if (!started) {
        std::fprintf(stderr, "speech: %s\n", error.c_str());
        pcm.reset();
    }
    return started;
}

} // namespace Platform::Cocoa
