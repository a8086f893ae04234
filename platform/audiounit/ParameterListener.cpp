/*
 * Forwards calls to a unit through its selector table and tells interested listeners when a
 * parameter changes. A change marks each matching interest as queued and posts a small task to the
 * listener's run loop; when the task runs, it looks everything up again, reads the current value
 * and calls the listener's proc. Tasks carry a listener's id instead of its pointer, so one that
 * outlives its listener finds nothing and ends. The listener registry, the id counter and the
 * table of forced failures are shared without locks, so calls must stay on one thread.
 */
#include "platform/audiounit/ParameterListener.h"

#include "platform/cocoa/RunLoop.h"

#include <algorithm>
#include <array>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace {

using Platform::AudioUnit::Call;

// One status per Call enumerator, indexed by its value; 0 means the call works normally. Adding an
// enumerator means enlarging the array.
std::array<OSStatus, 7> gFailures{};

OSStatus failure(Call call)
{
    return gFailures[size_t(call)];
}

// Entry must be the exact function type behind the selector, because the cast back from the
// generic pointer is unchecked.
template <typename Entry> Entry entry(AudioUnit unit, SInt16 selector)
{
    return unit && unit->Lookup ? reinterpret_cast<Entry>(unit->Lookup(selector)) : nullptr;
}

bool sameParameter(const AudioUnitParameter& a, const AudioUnitParameter& b)
{
    return a.mAudioUnit == b.mAudioUnit && a.mParameterID == b.mParameterID && a.mScope == b.mScope &&
           a.mElement == b.mElement;
}

} // namespace

// Owned by the registry below; the references handed to callers are plain pointers into it.
struct QxAUListener
{
    struct Interest
    {
        void* object;
        AudioUnitParameter parameter;
        // True from the post until delivery. While it is set, further changes post nothing, which
        // is how repeated changes merge into one call.
        bool queued = false;
    };

    uint64_t id = 0;
    AUParameterListenerProc proc = nullptr;
    void* refCon = nullptr;
    // Not owned: it must outlive the listener, since each notification posts to it.
    Platform::Cocoa::RunLoop* runLoop = nullptr;
    std::string mode;
    Float32 interval = 0;
    std::vector<Interest> interests;
};

namespace {

// Live listeners by id: a queued notification finds its listener, or nothing once disposed.
std::map<uint64_t, std::unique_ptr<QxAUListener>>& listeners()
{
    static std::map<uint64_t, std::unique_ptr<QxAUListener>> all;
    return all;
}
// Ids only count up, so a late task cannot hit a newer listener, even one allocated at a disposed
// listener's address.
uint64_t gNextId = 1;

// A disposed listener's memory is gone: look for the pointer, never through it.
bool alive(const QxAUListener* listener)
{
    if (!listener) return false;
    for (const auto& [id, l] : listeners())
        if (l.get() == listener) return true;
    return false;
}

// The result points into the interests vector, so adding or removing an interest invalidates it.
QxAUListener::Interest* findInterest(QxAUListener& l, void* object, const AudioUnitParameter& parameter)
{
    for (auto& i : l.interests)
        if (i.object == object && sameParameter(i.parameter, parameter)) return &i;
    return nullptr;
}

// Runs on the run loop. Object and parameter are copies held by the task, so they stay valid even
// if the proc removes the interest or disposes the listener.
void deliver(uint64_t id, void* object, AudioUnitParameter parameter)
{
    auto it = listeners().find(id);
    if (it == listeners().end()) return;
    QxAUListener& l = *it->second;
    QxAUListener::Interest* interest = findInterest(l, object, parameter);
    // The interest may have been removed since the post, or removed and added again, which leaves
    // it unqueued; either way the task ends without a call.
    if (!interest || !interest->queued) return;
    // Cleared before the proc runs, so a change made inside the proc can queue a fresh
    // notification.
    interest->queued = false;
    AudioUnitParameterValue value = 0;
    // Read now and not at the time of the change: setting 0.2 and then 0.7 before the run loop
    // gets here gives one call with 0.7.
    AudioUnitGetParameter(parameter.mAudioUnit, parameter.mParameterID, parameter.mScope, parameter.mElement,
                          &value);
    l.proc(l.refCon, object, &parameter, value);
}

} // namespace

namespace {
// The unit's entry for the selector, called with the arguments as its signature takes them.
template <typename... Args> OSStatus callEntry(AudioUnit unit, SInt16 selector, Args... args)
{
    if (!unit) return kAudio_ParamError;
    auto f = entry<OSStatus (*)(void*, Args...)>(unit, selector);
    return f ? f(unit, args...) : kAudioUnitErr_Unimplemented;
}
} // namespace

OSStatus AudioUnitGetPropertyInfo(AudioUnit unit, AudioUnitPropertyID id, AudioUnitScope scope,
                                  AudioUnitElement element, UInt32* size, bool* writable)
{
    return callEntry(unit, kAudioUnitGetPropertyInfoSelect, id, scope, element, size, writable);
}

OSStatus AudioUnitGetProperty(AudioUnit unit, AudioUnitPropertyID id, AudioUnitScope scope,
                              AudioUnitElement element, void* data, UInt32* size)
{
    return callEntry(unit, kAudioUnitGetPropertySelect, id, scope, element, data, size);
}

OSStatus AudioUnitGetParameter(AudioUnit unit, AudioUnitParameterID id, AudioUnitScope scope,
                               AudioUnitElement element, AudioUnitParameterValue* value)
{
    // Also affects deliver, which reads its value through this function.
    if (OSStatus s = failure(Call::GetParameter)) return s;
    if (!value) return kAudio_ParamError;
    return callEntry(unit, kAudioUnitGetParameterSelect, id, scope, element, value);
}

OSStatus AudioUnitSetParameter(AudioUnit unit, AudioUnitParameterID id, AudioUnitScope scope,
                               AudioUnitElement element, AudioUnitParameterValue value, UInt32 bufferOffset)
{
    return callEntry(unit, kAudioUnitSetParameterSelect, id, scope, element, value, bufferOffset);
}

OSStatus AUListenerCreate(AUParameterListenerProc proc, void* refCon, Platform::Cocoa::RunLoop* runLoop,
                          const char* runLoopMode, Float32 notificationInterval,
                          AUParameterListenerRef* outListener)
{
    // A forced failure returns before anything else, so no listener is made and outListener keeps
    // its old value.
    if (OSStatus s = failure(Call::ListenerCreate)) return s;
    if (!proc || !runLoop || !outListener) return kAudio_ParamError;
    auto l = std::make_unique<QxAUListener>();
    l->id = gNextId++;
    l->proc = proc;
    l->refCon = refCon;
    l->runLoop = runLoop;
    l->mode = runLoopMode ? runLoopMode : "";
    l->interval = notificationInterval;
    *outListener = l.get();
    // The registry takes ownership here. std::move is only a cast, so the id is still readable for
    // the key; l is emptied by the assignment itself.
    listeners()[l->id] = std::move(l);
    return noErr;
}

OSStatus AUListenerDispose(AUParameterListenerRef listener)
{
    if (OSStatus s = failure(Call::ListenerDispose)) return s;
    if (!alive(listener)) return kAudio_ParamError;
    // Destroys the listener and its interests, so the caller's reference dangles from here on.
    // Tasks already posted still run, but find no such id.
    listeners().erase(listener->id);
    return noErr;
}

OSStatus AUListenerAddParameter(AUParameterListenerRef listener, void* object,
                                const AudioUnitParameter* parameter)
{
    if (OSStatus s = failure(Call::ListenerAddParameter)) return s;
    if (!alive(listener) || !parameter) return kAudio_ParamError;
    // An existing interest is left untouched, so its queued mark survives a second add.
    if (!findInterest(*listener, object, *parameter)) listener->interests.push_back({object, *parameter});
    return noErr;
}

OSStatus AUListenerRemoveParameter(AUParameterListenerRef listener, void* object,
                                   const AudioUnitParameter* parameter)
{
    if (OSStatus s = failure(Call::ListenerRemoveParameter)) return s;
    if (!alive(listener) || !parameter) return kAudio_ParamError;
    auto& list = listener->interests;
    auto it = std::find_if(list.begin(), list.end(), [&](const QxAUListener::Interest& i) {
        return i.object == object && sameParameter(i.parameter, *parameter);
    });
    if (it == list.end()) return kAudioUnitErr_InvalidParameter;
    // Drops the queued mark with the interest, so a notification still waiting for it is not
    // delivered.
    list.erase(it);
    return noErr;
}

namespace {
OSStatus notifyListeners(AUParameterListenerRef sendingListener, void* sendingObject,
                         const AudioUnitParameter* parameter);
}

OSStatus AUParameterSet(AUParameterListenerRef sendingListener, void* sendingObject,
                        const AudioUnitParameter* parameter, AudioUnitParameterValue value,
                        UInt32 bufferOffset)
{
    if (OSStatus s = failure(Call::ParameterSet)) return s;
    if (!parameter) return kAudio_ParamError;
    // The unit is set first; if it refuses the value, its status is returned and nobody is
    // notified.
    if (OSStatus s = AudioUnitSetParameter(parameter->mAudioUnit, parameter->mParameterID, parameter->mScope,
                                           parameter->mElement, value, bufferOffset))
        return s;
    // Calls the shared helper directly, so a failure forced on ListenerNotify does not affect this
    // path.
    return notifyListeners(sendingListener, sendingObject, parameter);
}

OSStatus AUParameterListenerNotify(AUParameterListenerRef sendingListener, void* sendingObject,
                                   const AudioUnitParameter* parameter)
{
    if (OSStatus s = failure(Call::ListenerNotify)) return s;
    return notifyListeners(sendingListener, sendingObject, parameter);
}

namespace {
// The sending listener is only compared, never dereferenced, so null is fine and simply excludes
// nobody.
OSStatus notifyListeners(AUParameterListenerRef sendingListener, void* sendingObject,
                         const AudioUnitParameter* parameter)
{
    if (!parameter) return kAudio_ParamError;
    for (auto& [id, l] : listeners()) {
        for (auto& interest : l->interests) {
            if (!sameParameter(interest.parameter, *parameter) || interest.queued) continue;
            // Both must match to be skipped: if objects A and B share a listener and A sends the
            // change, B is still notified.
            if (l.get() == sendingListener && interest.object == sendingObject) continue;
            // Set before the post so that the task finds the mark whenever it runs.
            interest.queued = true;
            l->runLoop->post([listenerId = id, object = interest.object, p = *parameter] {
                deliver(listenerId, object, p);
            });
        }
    }
    return noErr;
}

} // namespace

namespace Platform::AudioUnit {

void failCall(Call call, OSStatus status)
{
    gFailures[size_t(call)] = status;
}

void clearFailures()
{
    gFailures.fill(0);
}

int listenerCount()
{
    return int(listeners().size());
}

} // namespace Platform::AudioUnit
