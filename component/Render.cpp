// The host's render call: one engine block into the host's buffers, the level limit, the block
// size with the MIDI output delay, and the host time record the engine reads each block.
#include "component/PelornPlugin.h"
#include "dsp/Silence.h"
#include "engine/Pelorn.h"
#include "platform/accelerate/Accelerate.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace Qx {

namespace {

// Flags grouped by the host callback whose success vouches for them, so getHostTime sets each
// group whole or not at all.
constexpr int32_t kPositionAndTempo = Time::kPositionValid | Time::kTempoValid;
constexpr int32_t kBarSignatureClock = Time::kBarValid | Time::kSignatureValid | Time::kClockValid;

// Frame-rate codes by SMPTE type 1..11; a clear bit of the mask over (type - 1) gives 0.
constexpr int32_t kFrameRates[11] = {1, 5, 3, 2, 4, 13, 12, 10, 10, 10, 10};
// Bits 0 to 6 and 10 are set: types 1 to 7 and 11 read the table, while 8, 9 and 10 give 0
// whatever the table holds.
constexpr uint32_t kFrameRateMask = 0x47F;

constexpr int kMaxChannels = 2;

int32_t frameRateCode(UInt32 type)
{
    // The range test must come first: type 0 would wrap in type - 1 and make the shift undefined.
    if (type < 1 || type > 11 || !(kFrameRateMask >> (type - 1) & 1)) return 0;
    return kFrameRates[type - 1];
}

} // namespace

OSStatus PelornPlugin::Render(AudioUnitRenderActionFlags& flags, const AudioTimeStamp& stamp, UInt32 frames)
{
    // Kept before the engine runs, since getHostTime builds its record from this stamp.
    timeStamp = stamp;
    // Stands in for a missing buffer list: with no buffers in it, the block still goes through
    // ProcessBufferLists but writes nothing to the host.
    AudioBufferList none{};
    AudioBufferList* out = Output(0)->GetBufferList();
    return ProcessBufferLists(flags, none, out ? *out : none, frames);
}

OSStatus PelornPlugin::ProcessBufferLists(AudioUnitRenderActionFlags&, const AudioBufferList&,
                                          AudioBufferList& out, UInt32 frames)
{
    Silence::ScopedNoDenormals noDenormals; // the level limit after the block too
    float* host[kMaxChannels] = {};
    UInt32 room[kMaxChannels] = {};
    for (UInt32 b = 0; b < out.numberBuffers; ++b) {
        AudioBuffer& buffer = out.buffers[b];
        // Zeroed up front so that the early return below, channels past the second and any frames
        // not rendered are heard as silence.
        if (buffer.data && buffer.dataByteSize) std::memset(buffer.data, 0, buffer.dataByteSize);
        if (b < kMaxChannels) {
            host[b] = static_cast<float*>(buffer.data);
            // Room in samples, not bytes: 2048 bytes hold 512. It bounds each later write to this
            // buffer.
            room[b] = buffer.data ? buffer.dataByteSize / UInt32(sizeof(float)) : 0;
        }
    }
    const int32_t hostBuffers = int32_t(std::min<UInt32>(out.numberBuffers, kMaxChannels));
    Pelorn& e = *engine;

    // Sets e.blockFrames, which the code below relies on, and clears the ready flag, so prepare is
    // called for each block.
    setBlockSize(long(frames));

    // setBlockSize has just cleared the buses for the old channel count. When the host goes from
    // one buffer to two, the second bus still holds old samples, so the buses are cleared again
    // for the new count.
    if (hostBuffers != e.output.hostChannels) {
        e.outputBus.ready = false;
        e.output.hostChannels = hostBuffers;
        e.output.channels = std::min(hostBuffers, kMaxChannels);
        e.outputBus.channels = e.output.channels;
        if (e.blockFrames > 0 && e.output.channels >= 1) {
            std::memset(e.outputBus.bus[0], 0, sizeof(float) * size_t(e.blockFrames));
            if (e.output.channels != 1)
                std::memset(e.outputBus.bus[1], 0, sizeof(float) * size_t(e.blockFrames));
        }
    }

    if (!e.outputBus.ready) {
        // The minimum is taken unsigned, before the cast, so a huge frame count cannot turn
        // negative.
        e.prepare(int(std::min<UInt32>(frames, UInt32(Pelorn::kMaxBlock))));
        // Song lock busy or another reason: the host hears silence for this block.
        if (!e.outputBus.ready) return noErr;
    }

    const int n = std::max(0, std::min<int>(e.blockFrames, int(std::min<UInt32>(frames, Pelorn::kMaxBlock))));
    const int channels = std::clamp(int(e.output.channels), 0, kMaxChannels);
    // The host's copy is made in the same pass as the check; the limiter, when the block goes
    // above full scale or its gain is still coming back, makes it again.
    bool copied[kMaxChannels] = {};
    float* buses[kMaxChannels] = {};
    float loudest = 0.0f;
    for (int c = 0; c < channels; ++c) {
        // One bad sample would hold the limiter's gain at 0 or NaN.
        copied[c] = host[c] && int(room[c]) >= n;
        // The host buffer is passed only when it holds all n samples; a shorter one is filled by
        // the last loop, as far as it has room.
        const float peak =
            Platform::Vector::clearNonFinite(e.outputBus.bus[c], copied[c] ? host[c] : nullptr, n);
        // Stored before the limiter runs, so this is the level of the unlimited block and may
        // exceed full scale.
        e.outputBus.peak[c] = peak;
        loudest = std::max(loudest, peak);
        buses[c] = e.outputBus.bus[c];
    }
    // Both channels go through one call with the louder peak. When it reports a change, the copies
    // already made are out of date and the loop below overwrites them.
    const bool scaled = limiter.process(buses, channels, n, loudest, e.sampleRate);
    for (int c = 0; c < channels; ++c)
        if (host[c] && (scaled || !copied[c]))
            Platform::Vector::addScalar(e.outputBus.bus[c], 0.0f, host[c], std::min(n, int(room[c])));
    e.outputBus.ready = false;
    return noErr;
}

void PelornPlugin::setBlockSize(long frames)
{
    blockSize = int32_t(frames);
    Pelorn& e = *engine;
    const float rate = e.sampleRate;
    int32_t ms = e.preferences.midiDelay;
    // -1 selects an automatic delay, the length of e.lastFrames in whole milliseconds: 512 frames
    // at 44100 Hz last 11.6 ms, giving 11.
    if (ms == -1) {
        const double automatic = rate > 0.0f ? double(e.lastFrames) / (double(rate) * 0.001) : 0.0;
        // Converting a non-finite or too large double to int32_t is undefined, hence the test
        // before the cast.
        ms = std::isfinite(automatic) && automatic < 1.0e6 ? int32_t(automatic) : 0;
    }
    e.midi.setDelay(ms);
    // Reckoned from the delay the MIDI side now holds, not from ms. A held delay of 11 ms at 44100
    // Hz is 485.1, cut to 485 samples.
    const double samples = double(e.midi.delay) * 0.001 * double(rate);
    e.midi.delaySamples = std::isfinite(samples) && samples < 2.0e9 ? int32_t(samples) : 0;
    e.outputBus.ready = false;
    // Clamped so that it fits the 16-bit e.blockFrames; blockSize above keeps the host's own
    // figure.
    const int n = int(std::clamp<long>(frames, 0, Pelorn::kMaxBlock));
    e.blockFrames = int16_t(n);
    if (n > 0 && e.output.channels >= 1)
        for (int c = 0; c < std::min<int>(e.output.channels, kMaxChannels); ++c)
            std::memset(e.outputBus.bus[c], 0, sizeof(float) * size_t(n));
}

Time* PelornPlugin::getHostTime()
{
    // Starting from a fresh record keeps values of an earlier block from surviving when a callback
    // is missing or fails.
    hostTime = Time{};
    hostTime.smpteOffset = int32_t(timeStamp.smpteTime.subframes);
    hostTime.smpteFrameRate = frameRateCode(timeStamp.smpteTime.type);
    hostTime.flags = Time::kSMPTEValid;
    // Provisional: the transport callback's own sample position replaces it when that call
    // succeeds.
    hostTime.samplePosition = timeStamp.sampleTime;

    // A failing callback may have written into what it was given: only success is kept.
    const HostCallbackInfo& host = HostCallbacks();
    if (host.beatAndTempoProc) {
        Float64 beat = 0.0, tempo = 0.0;
        if (host.beatAndTempoProc(host.hostUserData, &beat, &tempo) == noErr) {
            hostTime.position = beat;
            hostTime.tempo = tempo;
            hostTime.flags |= kPositionAndTempo;
        }
    }
    if (host.musicalTimeLocationProc) {
        UInt32 toNextBeat = 0, denominator = 0;
        Float32 numerator = 0.0f;
        Float64 downBeat = 0.0;
        if (host.musicalTimeLocationProc(host.hostUserData, &toNextBeat, &numerator, &denominator,
                                         &downBeat) == noErr) {
            // The cast cuts toward zero, so the small addition rescues a numerator just under a
            // whole number: 3.9995 becomes 4.0005 and gives 4, not 3.
            const double n = double(numerator) + 0.001;
            hostTime.numerator = std::isfinite(n) && std::fabs(n) < 2.0e9 ? int32_t(n) : 0;
            hostTime.denominator = int32_t(denominator);
            hostTime.barStart = downBeat;
            hostTime.samplesToNextClock = int32_t(toNextBeat);
            hostTime.flags |= kBarSignatureClock;
        }
    }
    if (host.transportStateProc) {
        bool playing = false, changed = false, cycling = false;
        Float64 sample = 0.0, cycleStart = 0.0, cycleEnd = 0.0;
        if (host.transportStateProc(host.hostUserData, &playing, &changed, &sample, &cycling, &cycleStart,
                                    &cycleEnd) == noErr) {
            hostTime.samplePosition = sample;
            hostTime.cycleStart = cycleStart;
            hostTime.cycleEnd = cycleEnd;
            // The cycle bounds count as valid even while the host is not cycling; kCycleActive
            // alone tells whether it is.
            hostTime.flags |= Time::kCycleValid | (playing ? Time::kTransportPlaying : 0) |
                              (cycling ? Time::kCycleActive : 0) | (changed ? Time::kTransportChanged : 0);
        }
    }
    hostTime.sampleRate = GetSampleRate();
    // Must follow the transport callback, which may have changed the position. Sample 88200 at
    // 44100 Hz gives 2.0e9; a rate of 0 gives 0 instead of a division by zero.
    hostTime.nanoseconds =
        hostTime.sampleRate > 0.0 ? hostTime.samplePosition * 1.0e9 / hostTime.sampleRate : 0.0;
    // The record belongs to the plug-in and the next call overwrites it, so a caller that needs it
    // longer must copy it.
    return &hostTime;
}

} // namespace Qx
