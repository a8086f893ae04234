#pragma once
// Our stand-in for the plug-in SDK's base classes. `ausdk::AUBase` keeps the elements (the
// global scope with its indexed parameters, the output elements with their stream formats; no
// inputs), the initialised state, the property dispatcher, parameter storage, the class
// information that is the plug-in's state, the render entry and the host's callbacks; a
// component derives from it and overrides what it does differently. `ausdk::AUMIDIBase` adds
// the music device's MIDI, SysEx and note entries.
#include "platform/audiounit/AudioUnit.h"

#include <vector>

namespace ausdk {

// Thrown where the SDK checks fail inside a constructor or an accessor; the entry points turn
// it into its status.
struct AUException
{
    OSStatus status;
};

class AUElement
{
public:
    // Parameters 0..count-1, each 0.0.
    void UseIndexedParameters(UInt32 count) { parameters.assign(count, 0.0f); }
    UInt32 ParameterCount() const { return UInt32(parameters.size()); }
    bool HasParameter(AudioUnitParameterID id) const { return id < parameters.size(); }
    // Throws AUException(kAudioUnitErr_InvalidParameter) for an unknown parameter.
    AudioUnitParameterValue GetParameter(AudioUnitParameterID id) const;
    void SetParameter(AudioUnitParameterID id, AudioUnitParameterValue value);

    const AudioStreamBasicDescription& GetStreamFormat() const { return format; }
    void SetStreamFormat(const AudioStreamBasicDescription& f) { format = f; }

    // The host's buffers during a render call; null otherwise.
    AudioBufferList* GetBufferList() const { return buffers; }
    void SetBufferList(AudioBufferList* list) { buffers = list; }

private:
    std::vector<AudioUnitParameterValue> parameters;
    AudioStreamBasicDescription format{};
    AudioBufferList* buffers = nullptr;
};

class AUBase
{
public:
    static constexpr Float64 kDefaultSampleRate = 44100.0;
    static constexpr UInt32 kDefaultMaxFramesPerSlice = 1156;

    // The elements exist once CreateElements has run (the component's constructor calls it).
    AUBase(AudioComponentInstance instance, UInt32 numInputs, UInt32 numOutputs, UInt32 numGroups = 0);
    virtual ~AUBase();
    AUBase(const AUBase&) = delete;
    AUBase& operator=(const AUBase&) = delete;

    // ---- elements ---------------------------------------------------------------------------
    virtual void CreateElements();
    AUElement* Globals() { return &global; }
    // Throws AUException(kAudioUnitErr_InvalidElement) when the element does not exist.
    AUElement* Output(UInt32 element);
    UInt32 OutputCount() const { return UInt32(outputs.size()); }
    // The format of an element of the output (or, with none here, input) scope; throws for a
    // missing element or another scope.
    const AudioStreamBasicDescription& GetStreamFormat(AudioUnitScope scope, AudioUnitElement element);
    // The first output's rate.
    Float64 GetSampleRate();
    UInt32 GetMaxFramesPerSlice() const { return maxFramesPerSlice; }

    // ---- lifecycle --------------------------------------------------------------------------
    // Initialize once; the unit counts as initialised only when it returns 0.
    OSStatus DoInitialize();
    void DoCleanup();
    bool IsInitialized() const { return initialized; }
    virtual OSStatus Initialize() { return noErr; }
    virtual void Cleanup() {}
    virtual OSStatus Reset(AudioUnitScope, AudioUnitElement) { return noErr; }

    // ---- properties -------------------------------------------------------------------------
    // The dispatcher: class information, sample rate, stream format, maximum frames per slice,
    // host callbacks, parameter list and information and channel configurations are answered
    // here; every other identifier goes to the overrides below. Sizes are checked here
    // (kAudioUnitErr_InvalidPropertyValue for wrong sizes and null data).
    OSStatus DispatchGetPropertyInfo(AudioUnitPropertyID id, AudioUnitScope scope, AudioUnitElement element,
                                     UInt32* size, bool* writable);
    // size: in, the room at data; out, the bytes written.
    OSStatus DispatchGetProperty(AudioUnitPropertyID id, AudioUnitScope scope, AudioUnitElement element,
                                 void* data, UInt32* size);
    OSStatus DispatchSetProperty(AudioUnitPropertyID id, AudioUnitScope scope, AudioUnitElement element,
                                 const void* data, UInt32 size);

    virtual OSStatus GetPropertyInfo(AudioUnitPropertyID, AudioUnitScope, AudioUnitElement, UInt32& size,
                                     bool& writable);
    virtual OSStatus GetProperty(AudioUnitPropertyID, AudioUnitScope, AudioUnitElement, void* data);
    virtual OSStatus SetProperty(AudioUnitPropertyID, AudioUnitScope, AudioUnitElement, const void* data,
                                 UInt32 size);

    // ---- stream formats ---------------------------------------------------------------------
    virtual bool StreamFormatWritable(AudioUnitScope scope, AudioUnitElement element);
    // Applies the new format to the element.
    virtual OSStatus ChangeStreamFormat(AudioUnitScope scope, AudioUnitElement element,
                                        const AudioStreamBasicDescription& previous,
                                        const AudioStreamBasicDescription& format);
    // The configurations {inputs, outputs}; their count (0: any).
    virtual UInt32 SupportedNumChannels(const AUChannelInfo** out);

    // ---- parameters -------------------------------------------------------------------------
    virtual OSStatus GetParameterInfo(AudioUnitScope scope, AudioUnitParameterID id,
                                      AudioUnitParameterInfo& info);
    virtual OSStatus GetParameterValueStrings(AudioUnitScope scope, AudioUnitParameterID id,
                                              CFTypeRef* strings);
    virtual bool CanScheduleParameters() const = 0;
    // Global scope only; kAudioUnitErr_InvalidParameter for another scope or identifier.
    OSStatus GetParameter(AudioUnitParameterID id, AudioUnitScope scope, AudioUnitElement element,
                          AudioUnitParameterValue& value);
    OSStatus SetParameter(AudioUnitParameterID id, AudioUnitScope scope, AudioUnitElement element,
                          AudioUnitParameterValue value, UInt32 frameOffset);

    // ---- state ------------------------------------------------------------------------------
    // A new dictionary {"version" 0, "type", "subtype", "manufacturer", "data" (the global
    // parameter values as bytes), "name"} that the caller releases.
    virtual OSStatus SaveState(CFPropertyListRef* out);
    // kAudioUnitErr_InvalidPropertyValue for anything but a dictionary of this component's type,
    // subtype and manufacturer at version 0; the parameters come back only when "data" is there.
    virtual OSStatus RestoreState(CFPropertyListRef state);

    // ---- rendering --------------------------------------------------------------------------
    // The host's render call: checks the unit, lends the host's buffers to the first output
    // element and hands the time stamp to Render.
    OSStatus DoRender(AudioUnitRenderActionFlags* flags, const AudioTimeStamp* timeStamp, UInt32 bus,
                      UInt32 frames, AudioBufferList* buffers);
    virtual OSStatus Render(AudioUnitRenderActionFlags& flags, const AudioTimeStamp& timeStamp,
                            UInt32 frames);

    // ---- the host ---------------------------------------------------------------------------
    const HostCallbackInfo& HostCallbacks() const { return callbacks; }
    AudioComponentInstance GetComponentInstance() const { return instance; }
    // The component's registered description; zeros without a registered component.
    AudioComponentDescription GetComponentDescription() const;
    virtual UInt32 Version() { return 0; }
    // Seconds by which the unit's output lags what it was asked to play (global, read only).
    virtual Float64 GetLatency() { return 0.0; }

private:
    OSStatus setFormat(AudioUnitScope scope, AudioUnitElement element,
                       const AudioStreamBasicDescription& format);

    AudioComponentInstance instance;
    UInt32 outputCount;
    AUElement global;
    std::vector<AUElement> outputs;
    UInt32 maxFramesPerSlice = kDefaultMaxFramesPerSlice;
    HostCallbackInfo callbacks{};
    bool initialized = false;
};

class AUMIDIBase
{
public:
    explicit AUMIDIBase(AUBase& base) : unit(base) {}
    virtual ~AUMIDIBase();
    AUMIDIBase(const AUMIDIBase&) = delete;
    AUMIDIBase& operator=(const AUMIDIBase&) = delete;

    // Takes the event and does nothing with it.
    virtual OSStatus MIDIEvent(UInt32 status, UInt32 data1, UInt32 data2, UInt32 offsetSampleFrame);
    // kAudioUnitErr_Uninitialized while the unit is not initialised, else the handler's answer.
    virtual OSStatus SysEx(const uint8_t* data, UInt32 length);
    virtual OSStatus HandleSysEx(const uint8_t*, UInt32) { return noErr; }
    // Neither is carried out here.
    virtual OSStatus StartNote(MusicDeviceInstrumentID, UInt32 group, NoteInstanceID* note, UInt32 offset,
                               const MusicDeviceNoteParams& params);
    virtual OSStatus StopNote(UInt32 group, NoteInstanceID note, UInt32 offset);

private:
    AUBase& unit;
};

} // namespace ausdk
