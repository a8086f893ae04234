#pragma once
// The host's scripted transport and the three host callbacks that report it to a component:
// beat and tempo, musical time location and transport state. Each callback can be present,
// absent or failing. The sample position advances by each rendered block while playing; the
// position in quarter notes follows the tempo and the bar start follows the signature. A
// plug-in may ask it to start, stop or locate (when the host accepts requests): the latest
// request waits for the next render call, which carries it out on the render thread.
#include "platform/audiounit/AudioUnit.h"

#include <atomic>

namespace QxHost {

class Transport
{
public:
    enum class Callback
    {
        Present,
        Absent,
        Failing
    };
    // What a failing callback answers.
    static constexpr OSStatus kFailure = -1;

    explicit Transport(double sampleRate = 44100.0) : rate(sampleRate) {}

    void setSampleRate(double sampleRate);
    // Ignored unless positive and finite.
    void setTempo(double bpm);
    // False (nothing changed) unless both are positive and the denominator is a power of two.
    bool setSignature(int numerator, int denominator);
    void play();
    void stop();
    // Moves to a position in quarter notes (0 or later).
    void locate(double quarters);
    void setCycle(bool on, double startQuarters, double endQuarters);

    // After a rendered block: the position moves on while playing (back to the cycle's start
    // at its end) and the transport-changed flag clears.
    void advance(UInt32 frames);

    // The callbacks record, pointing at this transport.
    HostCallbackInfo callbacks();
    // The request record a plug-in calls, pointing at this transport; refused unless
    // acceptsRequests.
    HostTransportRequestInfo requests();
    std::atomic<bool> acceptsRequests{false};
    // Any thread: the request waits for takeRequest; false for an unknown one or a locate to a
    // position that is not 0 or later.
    bool request(UInt32 what, double beat);
    // Render thread, before a render call: carries out the request waiting, if any.
    void takeRequest();
    Callback beatAndTempo = Callback::Present;
    Callback musicalTime = Callback::Present;
    Callback transportState = Callback::Present;

    double sampleRate() const { return rate; }
    double tempo() const { return bpm; }
    double quarters() const { return position; }
    double samplePosition() const { return samples; }
    bool playing() const { return isPlaying; }
    bool changed() const { return isChanged; }
    int numerator() const { return beats; }
    int denominator() const { return unit; }
    // Quarter notes per bar, and the start of the bar the position is in.
    double barLength() const { return beats * 4.0 / unit; }
    double barStart() const;

private:
    static OSStatus beatAndTempoProc(void* self, Float64* beat, Float64* tempo);
    static OSStatus musicalTimeProc(void* self, UInt32* toNextBeat, Float32* numerator, UInt32* denominator,
                                    Float64* downBeat);
    static OSStatus requestProc(void* self, UInt32 what, Float64 beat);
    static OSStatus transportStateProc(void* self, bool* playing, bool* changed, Float64* sample,
                                       bool* cycling, Float64* cycleStart, Float64* cycleEnd);
    double framesPerQuarter() const { return rate * 60.0 / bpm; }

    double rate;
    double bpm = 120.0;
    int beats = 4;
    int unit = 4;
    bool isPlaying = false;
    bool isChanged = false;
    bool cycling = false;
    double cycleStart = 0.0;
    double cycleEnd = 0.0;
    double position = 0.0; // quarter notes
    double samples = 0.0;  // the timeline's sample
    // The request waiting (0 none) and its position; the position is written first.
    std::atomic<UInt32> pending{0};
    std::atomic<double> pendingBeat{-1.0};
};

} // namespace QxHost
