#pragma once
// A view's side of the plug-in SDK stand-in: calls on an open unit through its selector table,
// and parameter listeners. A listener belongs to a run loop; setting a parameter through
// AUParameterSet, or AUParameterListenerNotify, queues one notification per listener and
// parameter on that run loop (repeated changes before it runs are delivered once, with the
// value of the moment it runs); the sending listener and object are not notified. Every call
// can be made to fail for tests. Main thread.
#include "platform/audiounit/AudioUnit.h"

namespace Platform::Cocoa {
class RunLoop;
}

// An open unit as a host and its views hold it: the instance's record.
using AudioUnit = AudioComponentPlugInInterface*;

// The unit's selector entries; kAudioUnitErr_Unimplemented when the unit lacks the entry, and
// kAudio_ParamError for a null unit.
OSStatus AudioUnitGetPropertyInfo(AudioUnit unit, AudioUnitPropertyID id, AudioUnitScope scope,
                                  AudioUnitElement element, UInt32* size, bool* writable);
OSStatus AudioUnitGetProperty(AudioUnit unit, AudioUnitPropertyID id, AudioUnitScope scope,
                              AudioUnitElement element, void* data, UInt32* size);
OSStatus AudioUnitGetParameter(AudioUnit unit, AudioUnitParameterID id, AudioUnitScope scope,
                               AudioUnitElement element, AudioUnitParameterValue* value);
OSStatus AudioUnitSetParameter(AudioUnit unit, AudioUnitParameterID id, AudioUnitScope scope,
                               AudioUnitElement element, AudioUnitParameterValue value, UInt32 bufferOffset);

struct AudioUnitParameter
{
    AudioUnit mAudioUnit = nullptr;
    AudioUnitParameterID mParameterID = 0;
    AudioUnitScope mScope = 0;
    AudioUnitElement mElement = 0;
};

struct QxAUListener;
using AUParameterListenerRef = QxAUListener*;
using AUParameterListenerProc = void (*)(void* refCon, void* object, const AudioUnitParameter* parameter,
                                         AudioUnitParameterValue value);

// A listener whose notifications run on the run loop (the mode is the run loop's default; the
// interval, in seconds, is kept for the record). kAudio_ParamError for a null proc, run loop or
// out pointer.
OSStatus AUListenerCreate(AUParameterListenerProc proc, void* refCon, Platform::Cocoa::RunLoop* runLoop,
                          const char* runLoopMode, Float32 notificationInterval,
                          AUParameterListenerRef* outListener);
// Forgets the listener; its queued notifications are dropped.
OSStatus AUListenerDispose(AUParameterListenerRef listener);
// The object's interest in a parameter; adding twice is one interest.
OSStatus AUListenerAddParameter(AUParameterListenerRef listener, void* object,
                                const AudioUnitParameter* parameter);
// kAudioUnitErr_InvalidParameter when the object does not listen to that parameter.
OSStatus AUListenerRemoveParameter(AUParameterListenerRef listener, void* object,
                                   const AudioUnitParameter* parameter);
// Sets the parameter on its unit, then notifies as AUParameterListenerNotify does.
OSStatus AUParameterSet(AUParameterListenerRef sendingListener, void* sendingObject,
                        const AudioUnitParameter* parameter, AudioUnitParameterValue value,
                        UInt32 bufferOffset);
OSStatus AUParameterListenerNotify(AUParameterListenerRef sendingListener, void* sendingObject,
                                   const AudioUnitParameter* parameter);

namespace Platform::AudioUnit {

// The calls a test can make fail.
enum class Call
{
    ListenerCreate,
    ListenerAddParameter,
    ListenerRemoveParameter,
    ListenerDispose,
    GetParameter,
    ParameterSet,
    ListenerNotify,
};

// The call answers status (no effect) until failures are cleared; 0 clears that call's failure.
void failCall(Call call, OSStatus status);
void clearFailures();
// Listeners alive now (tests).
int listenerCount();

} // namespace Platform::AudioUnit
