/*
 * Keeps a host's musical timeline as a position in quarter notes and a matching sample count, and
 * answers a component's callbacks from it. Setters and locate place the timeline, advance moves it
 * after a block, and the static procs recover the object from the pointer the records carry.
 * Requests cross threads through two atomics, and takeRequest turns them into stop, locate and
 * play. The timeline fields are plain, so they need to stay with one thread at a time.
 */
#include "tools/qxhost/HostTransport.h"

#include <cmath>

namespace QxHost {

void Transport::setSampleRate(double sampleRate)
{
    if (std::isfinite(sampleRate) && sampleRate > 0.0) rate = sampleRate;
    // The musical position is the fixed point when the rate changes: at 120 BPM, quarter 2 is
    // sample 44100 at 44100 Hz and 48000 at 48000 Hz.
    samples = position * framesPerQuarter();
}

void Transport::setTempo(double tempo)
{
    if (!std::isfinite(tempo) || tempo <= 0.0) return;
    bpm = tempo;
}

bool Transport::setSignature(int numerator, int denominator)
{
    if (numerator < 1 || numerator > 64 || denominator < 1 || denominator > 64 ||
        (denominator & (denominator - 1)))
        return false;
    beats = numerator;
    unit = denominator;
    return true;
}

void Transport::play()
{
    isPlaying = true;
    isChanged = true;
}

void Transport::stop()
{
    isPlaying = false;
    isChanged = true;
}

void Transport::locate(double quarters)
{
    position = std::isfinite(quarters) && quarters > 0.0 ? quarters : 0.0;
    samples = position * framesPerQuarter();
    isChanged = true;
}

void Transport::setCycle(bool on, double startQuarters, double endQuarters)
{
    // Bounds that are refused switch cycling off, and the stored ones stay as they were.
    cycling = on && std::isfinite(startQuarters) && std::isfinite(endQuarters) &&
              endQuarters > startQuarters && startQuarters >= 0.0;
    if (cycling) {
        cycleStart = startQuarters;
        cycleEnd = endQuarters;
    }
}

void Transport::advance(UInt32 frames)
{
    isChanged = false;
    if (!isPlaying) return;
    samples += frames;
    position += frames / framesPerQuarter();
    if (cycling && position >= cycleEnd) {
        // fmod keeps the overshoot, even over several lengths: with a cycle of 4 to 8, position
        // 8.5 becomes 4.5 and 13 becomes 5.
        position = cycleStart + std::fmod(position - cycleStart, cycleEnd - cycleStart);
        samples = position * framesPerQuarter();
    }
}

double Transport::barStart() const
{
    // The tolerance counts a position a rounding error short of a bar line as on it.
    return std::floor(position / barLength() + 1e-9) * barLength();
}

HostCallbackInfo Transport::callbacks()
{
    // Absent becomes a null pointer fixed in the record; Failing is looked up at each call.
    return HostCallbackInfo{this, beatAndTempo == Callback::Absent ? nullptr : &beatAndTempoProc,
                            musicalTime == Callback::Absent ? nullptr : &musicalTimeProc,
                            transportState == Callback::Absent ? nullptr : &transportStateProc};
}

HostTransportRequestInfo Transport::requests()
{
    return HostTransportRequestInfo{this, &requestProc};
}

bool Transport::request(UInt32 what, double beat)
{
    if (what < kHostTransportRequestStart || what > kHostTransportRequestLocate || !std::isfinite(beat) ||
        (what == kHostTransportRequestLocate && beat < 0.0))
        return false;
    pendingBeat.store(beat, std::memory_order_relaxed);
    pending.store(what, std::memory_order_release);
    return true;
}

void Transport::takeRequest()
{
    // Reading and clearing in one exchange means a request is carried out once.
    const UInt32 what = pending.exchange(0, std::memory_order_acquire);
    if (what == 0) return;
    const double beat = pendingBeat.load(std::memory_order_relaxed);
    if (what == kHostTransportRequestStop) {
        stop();
        return;
    }
    // A negative beat keeps the present position, so a start can resume where it stopped.
    if (beat >= 0.0) locate(beat);
    if (what == kHostTransportRequestStart) play();
}

OSStatus Transport::requestProc(void* self, UInt32 what, Float64 beat)
{
    auto& t = *static_cast<Transport*>(self);
    return t.acceptsRequests.load() && t.request(what, beat) ? noErr : kFailure;
}

OSStatus Transport::beatAndTempoProc(void* self, Float64* beat, Float64* tempo)
{
    const Transport& t = *static_cast<Transport*>(self);
    if (t.beatAndTempo == Callback::Failing) return kFailure;
    if (beat) *beat = t.position;
    if (tempo) *tempo = t.bpm;
    return noErr;
}

OSStatus Transport::musicalTimeProc(void* self, UInt32* toNextBeat, Float32* numerator, UInt32* denominator,
                                    Float64* downBeat)
{
    const Transport& t = *static_cast<Transport*>(self);
    if (t.musicalTime == Callback::Failing) return kFailure;
    const double beat = 4.0 / t.unit;
    // On a beat the answer is 0 frames; in x/8 at position 1.2 the next beat is 1.5.
    const double next = std::ceil(t.position / beat - 1e-9) * beat;
    if (toNextBeat) *toNextBeat = UInt32(std::lround((next - t.position) * t.framesPerQuarter()));
    if (numerator) *numerator = Float32(t.beats);
    if (denominator) *denominator = UInt32(t.unit);
    if (downBeat) *downBeat = t.barStart();
    return noErr;
}

OSStatus Transport::transportStateProc(void* self, bool* playing, bool* changed, Float64* sample,
                                       bool* cycling, Float64* cycleStart, Float64* cycleEnd)
{
    const Transport& t = *static_cast<Transport*>(self);
    if (t.transportState == Callback::Failing) return kFailure;
    if (playing) *playing = t.isPlaying;
    if (changed) *changed = t.isChanged;
    if (sample) *sample = t.samples;
    if (cycling) *cycling = t.cycling;
    if (cycleStart) *cycleStart = t.cycling ? t.cycleStart : 0.0;
    if (cycleEnd) *cycleEnd = t.cycling ? t.cycleEnd : 0.0;
    return noErr;
}

} // namespace QxHost
