/*
 * Puts a C++ object behind a plain table of function pointers. A host gets a closed record from
 * the factory, opens it to construct the object, then looks up entries by selector and calls them
 * with the record as first argument. Apart from opening and closing, an entry resolves the record
 * to its object through the open flag and forwards its arguments inside an exception barrier. That
 * flag, stored behind the object, decides both whether calls reach the object and whether closing
 * destroys it. Closing must come last, because it frees the record itself.
 */
#pragma once
// The glue between a host and a music-device class T (derived from ausdk::AUBase and
// ausdk::AUMIDIBase): the interface record a factory returns, with T's storage after it in the
// same allocation, and the selector table. Every entry catches the SDK's exceptions and turns
// them into their status; an entry of a record whose object is not open answers
// kAudioUnitErr_Uninitialized and touches nothing.
#include "platform/audiounit/AUBase.h"

#include <atomic>
#include <cstdlib>
#include <new>

namespace ausdk {

// Has static members only: the compiler makes one set of entries per T, and per-instance state
// lives in the record's allocation. T must be constructible from an AudioComponentInstance and
// offer the methods that the entries forward to.
template <class T> class MusicDeviceFactory
{
public:
    // A new record; null when memory runs out. The host gives it back through Close.
    static AudioComponentPlugInInterface* Factory(const AudioComponentDescription*)
    {
        // calloc aligns for max_align_t and no further, so a more strictly aligned T would land on
        // a misaligned address.
        static_assert(alignof(T) <= alignof(std::max_align_t), "the object sits at the record's alignment");
        void* memory = std::calloc(1, kAllocation);
        if (!memory) return nullptr;
        auto* record = new (memory)
            AudioComponentPlugInInterface{&Open, &Close, &Lookup, nullptr, &Construct, &Destruct};
        // Starts false because T's storage is still raw bytes here; the entries must not reach it
        // until Open has run the constructor.
        new (openFlag(record)) std::atomic<bool>(false);
        return record;
    }

    // The object of an open record; null otherwise.
    static T* Object(void* self)
    {
        // This acquire load pairs with the release store in Open, so a thread that reads true also
        // sees the fully constructed object. A null self gives null as well, which the forwarding
        // entries report as kAudioUnitErr_Uninitialized.
        return self && openFlag(self)->load(std::memory_order_acquire) ? static_cast<T*>(storage(self))
                                                                       : nullptr;
    }

private:
    // The object directly after the record, then the open flag.
    static constexpr size_t kFlagOffset =
        (kPlugInStorageOffset + sizeof(T) + alignof(std::atomic<bool>) - 1) / alignof(std::atomic<bool>) *
        alignof(std::atomic<bool>);
    // With a storage offset of 48, a T of 100 bytes and a one-byte flag, the flag sits at 148 and
    // the block is 149 bytes long.
    static constexpr size_t kAllocation = kFlagOffset + sizeof(std::atomic<bool>);

    static void* storage(void* self) { return static_cast<char*>(self) + kPlugInStorageOffset; }
    // The offset depends on sizeof(T), so self must come from the Factory of this same T; a record
    // made for another class would have its flag elsewhere.
    static std::atomic<bool>* openFlag(void* self)
    {
        return reinterpret_cast<std::atomic<bool>*>(static_cast<char*>(self) + kFlagOffset);
    }

    // Runs the call and returns its status, or the status carried by an AUException. The specific
    // handler has to stand before the catch-all, or that status would be lost to
    // kAudio_ParamError.
    template <typename Call> static OSStatus guarded(Call&& call)
    {
        try {
            return call();
        } catch (const AUException& e) {
            return e.status;
        } catch (...) {
            // Nothing may unwind into the host.
            return kAudio_ParamError;
        }
    }

    static void Construct(void* memory, AudioComponentInstance instance) { new (memory) T(instance); }
    static void Destruct(void* memory) { static_cast<T*>(memory)->~T(); }

    static OSStatus Open(void* self, AudioComponentInstance instance)
    {
        if (!self) return kAudio_ParamError;
        // Opening twice succeeds without constructing again, which would overwrite a live object.
        if (openFlag(self)->load()) return noErr;
        auto* record = static_cast<AudioComponentPlugInInterface*>(self);
        // If T's constructor throws, the status comes back and the flag stays false. The record
        // then remains closed, and Close will free it without running a destructor.
        const OSStatus status = guarded([&] {
            record->Construct(storage(self), instance);
            return noErr;
        });
        // Set only after construction has finished, since other entries start using the object as
        // soon as they see the flag.
        if (status == noErr) openFlag(self)->store(true, std::memory_order_release);
        return status;
    }

    static OSStatus Close(void* self)
    {
        if (!self) return kAudio_ParamError;
        auto* record = static_cast<AudioComponentPlugInInterface*>(self);
        // The exchange clears the flag and tells whether an object exists, so a record that was
        // never opened, or whose Open failed, skips Destruct. The destructor must run before the
        // free, as the object lives in the same block.
        if (openFlag(self)->exchange(false)) record->Destruct(storage(self));
        openFlag(self)->~atomic();
        std::free(self);
        return noErr;
    }

    static OSStatus Initialize(void* self)
    {
        T* unit = Object(self);
        return unit ? guarded([&] { return unit->DoInitialize(); }) : kAudioUnitErr_Uninitialized;
    }

    static OSStatus Uninitialize(void* self)
    {
        T* unit = Object(self);
        if (!unit) return kAudioUnitErr_Uninitialized;
        // The lambda supplies noErr itself, so the answer is success unless DoCleanup throws.
        return guarded([&] {
            unit->DoCleanup();
            return noErr;
        });
    }

    static OSStatus GetPropertyInfo(void* self, AudioUnitPropertyID id, AudioUnitScope scope,
                                    AudioUnitElement element, UInt32* size, bool* writable)
    {
        T* unit = Object(self);
        return unit ? guarded(
                          [&] { return unit->DispatchGetPropertyInfo(id, scope, element, size, writable); })
                    : kAudioUnitErr_Uninitialized;
    }

    static OSStatus GetProperty(void* self, AudioUnitPropertyID id, AudioUnitScope scope,
                                AudioUnitElement element, void* data, UInt32* size)
    {
        T* unit = Object(self);
        return unit ? guarded([&] { return unit->DispatchGetProperty(id, scope, element, data, size); })
                    : kAudioUnitErr_Uninitialized;
    }

    static OSStatus SetProperty(void* self, AudioUnitPropertyID id, AudioUnitScope scope,
                                AudioUnitElement element, const void* data, UInt32 size)
    {
        T* unit = Object(self);
        return unit ? guarded([&] { return unit->DispatchSetProperty(id, scope, element, data, size); })
                    : kAudioUnitErr_Uninitialized;
    }

    static OSStatus GetParameter(void* self, AudioUnitParameterID id, AudioUnitScope scope,
                                 AudioUnitElement element, AudioUnitParameterValue* value)
    {
        T* unit = Object(self);
        if (!unit) return kAudioUnitErr_Uninitialized;
        // Checked here because the pointer is dereferenced to form the argument. The open check
        // comes first, so a closed record answers kAudioUnitErr_Uninitialized even for a null
        // value.
        if (!value) return kAudio_ParamError;
        return guarded([&] { return unit->GetParameter(id, scope, element, *value); });
    }

    static OSStatus SetParameter(void* self, AudioUnitParameterID id, AudioUnitScope scope,
                                 AudioUnitElement element, AudioUnitParameterValue value, UInt32 frameOffset)
    {
        T* unit = Object(self);
        return unit ? guarded([&] { return unit->SetParameter(id, scope, element, value, frameOffset); })
                    : kAudioUnitErr_Uninitialized;
    }

    static OSStatus Reset(void* self, AudioUnitScope scope, AudioUnitElement element)
    {
        T* unit = Object(self);
        return unit ? guarded([&] { return unit->Reset(scope, element); }) : kAudioUnitErr_Uninitialized;
    }

    static OSStatus Render(void* self, AudioUnitRenderActionFlags* flags, const AudioTimeStamp* timeStamp,
                           UInt32 bus, UInt32 frames, AudioBufferList* buffers)
    {
        T* unit = Object(self);
        return unit ? guarded([&] { return unit->DoRender(flags, timeStamp, bus, frames, buffers); })
                    : kAudioUnitErr_Uninitialized;
    }

    static OSStatus MIDIEvent(void* self, UInt32 status, UInt32 data1, UInt32 data2, UInt32 offset)
    {
        T* unit = Object(self);
        return unit ? guarded([&] { return unit->MIDIEvent(status, data1, data2, offset); })
                    : kAudioUnitErr_Uninitialized;
    }

    static OSStatus SysEx(void* self, const uint8_t* data, UInt32 length)
    {
        T* unit = Object(self);
        return unit ? guarded([&] { return unit->SysEx(data, length); }) : kAudioUnitErr_Uninitialized;
    }

    static OSStatus StartNote(void* self, MusicDeviceInstrumentID instrument, UInt32 group,
                              NoteInstanceID* note, UInt32 offset, const MusicDeviceNoteParams* params)
    {
        T* unit = Object(self);
        if (!unit) return kAudioUnitErr_Uninitialized;
        // The params are dereferenced for the call, so null is refused here; the note pointer is
        // passed on as it came.
        if (!params) return kAudio_ParamError;
        return guarded([&] { return unit->StartNote(instrument, group, note, offset, *params); });
    }

    static OSStatus StopNote(void* self, UInt32 group, NoteInstanceID note, UInt32 offset)
    {
        T* unit = Object(self);
        return unit ? guarded([&] { return unit->StopNote(group, note, offset); })
                    : kAudioUnitErr_Uninitialized;
    }

    // Erases the entry's type so that all fit one table. A caller must cast the pointer back to
    // the entry's exact signature before calling it.
    template <typename F> static AudioComponentMethod method(F f)
    {
        return reinterpret_cast<AudioComponentMethod>(f);
    }

    // Takes no record, so entries can be looked up before Open; they check the flag when called. A
    // new entry needs a case here and a signature that matches the one listed beside its selector.
    static AudioComponentMethod Lookup(SInt16 selector)
    {
        switch (selector) {
        case kAudioUnitInitializeSelect:
            return method(&Initialize);
        case kAudioUnitUninitializeSelect:
            return method(&Uninitialize);
        case kAudioUnitGetPropertyInfoSelect:
            return method(&GetPropertyInfo);
        case kAudioUnitGetPropertySelect:
            return method(&GetProperty);
        case kAudioUnitSetPropertySelect:
            return method(&SetProperty);
        case kAudioUnitGetParameterSelect:
            return method(&GetParameter);
        case kAudioUnitSetParameterSelect:
            return method(&SetParameter);
        case kAudioUnitResetSelect:
            return method(&Reset);
        case kAudioUnitRenderSelect:
            return method(&Render);
        case kMusicDeviceMIDIEventSelect:
            return method(&MIDIEvent);
        case kMusicDeviceSysExSelect:
            return method(&SysEx);
        case kMusicDeviceStartNoteSelect:
            return method(&StartNote);
        case kMusicDeviceStopNoteSelect:
            return method(&StopNote);
        default:
            // Null marks a selector without an entry; callers must test for it before calling.
            return nullptr;
        }
    }
};

} // namespace ausdk
