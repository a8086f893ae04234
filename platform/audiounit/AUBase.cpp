/*
 * Answers the calls a host makes on an audio unit: each request is checked for scope, element and
 * size, then served from the unit's own fields or passed to a virtual function. A property read
 * first runs the size query, so the rules for reading sit in one place, and both ways of changing
 * a format meet in setFormat. Parameter values live in the global element, which SaveState packs
 * into bytes and RestoreState fills again. CreateElements has to run before an output or its
 * format can be used, and DoInitialize has to succeed before DoRender renders. A missing output
 * element makes the accessors throw AUException, while the dispatchers report their own refusals
 * as status codes.
 */
#include "platform/audiounit/AUBase.h"

#include "platform/audiounit/Registry.h"

#include <cmath>
#include <cstring>

namespace ausdk {

namespace {

// The callers treat the result as a constant string and never release it. Swapping in a
// CFStringCreate call would hand them a reference that nobody gives back.
CFStringRef key(const char* name)
{
    return CFStringMakeConstant(name);
}

// Stores the value as a 32-bit CFNumber, the same width numberIs reads back. The local reference
// is released after the insertion, so the dictionary has to hold its own.
void setNumber(CFMutableDictionaryRef dictionary, const char* name, int32_t value)
{
    CFNumberRef number = CFNumberCreate(kCFAllocatorDefault, kCFNumberSInt32Type, &value);
    CFDictionarySetValue(dictionary, key(name), number);
    CFRelease(number);
}

// The type test has to come before the cast, because CFNumberGetValue expects a real CFNumber. A
// number that cannot be read as 32 bits counts as no match.
bool numberIs(CFDictionaryRef dictionary, const char* name, int32_t expected)
{
    CFTypeRef value = CFDictionaryGetValue(dictionary, key(name));
    int32_t n = 0;
    return CFGetTypeID(value) == CFNumberGetTypeID() &&
           CFNumberGetValue(static_cast<CFNumberRef>(value), kCFNumberSInt32Type, &n) && n == expected;
}

// Only 32-bit float, non-interleaved linear PCM at a usable rate is taken.
bool usable(const AudioStreamBasicDescription& f)
{
    // Frames and packets are 4 bytes whatever the channel count: non-interleaved audio keeps each
    // channel in its own buffer, so a frame there is a single float. Stereo therefore still has
    // bytesPerFrame 4, not 8. The finite test keeps out an infinite rate, which would pass the
    // test against zero.
    return f.formatID == kAudioFormatLinearPCM && (f.formatFlags & kAudioFormatFlagIsFloat) &&
           (f.formatFlags & kAudioFormatFlagIsNonInterleaved) && f.bitsPerChannel == 32 &&
           f.framesPerPacket == 1 && f.bytesPerFrame == 4 && f.bytesPerPacket == 4 &&
           std::isfinite(f.sampleRate) && f.sampleRate > 0.0 && f.channelsPerFrame <= 64;
}

// Compares the whole record byte for byte, so a difference in any field counts as a new format and
// leads setFormat on to ChangeStreamFormat.
bool sameFormat(const AudioStreamBasicDescription& a, const AudioStreamBasicDescription& b)
{
    return std::memcmp(&a, &b, sizeof a) == 0;
}

} // namespace

AudioUnitParameterValue AUElement::GetParameter(AudioUnitParameterID id) const
{
    // Identifiers are indexes into the vector, so this bound is what keeps the access below inside
    // it. AUBase's own entry points test HasParameter first and answer with a status, so the throw
    // is for code that uses the element directly.
    if (!HasParameter(id)) throw AUException{kAudioUnitErr_InvalidParameter};
    return parameters[id];
}

void AUElement::SetParameter(AudioUnitParameterID id, AudioUnitParameterValue value)
{
    if (!HasParameter(id)) throw AUException{kAudioUnitErr_InvalidParameter};
    parameters[id] = value;
}

// Only the number of outputs is kept here. The elements are not made yet, so Output throws for
// every index until CreateElements has run.
AUBase::AUBase(AudioComponentInstance inst, UInt32 /*numInputs: none here*/, UInt32 numOutputs, UInt32)
    : instance(inst), outputCount(numOutputs)
{
}

AUBase::~AUBase() = default;

void AUBase::CreateElements()
{
    // A repeated call leaves the existing elements alone. Resetting them would lose formats the
    // host has set.
    if (!outputs.empty()) return;
    outputs.resize(outputCount);
    for (AUElement& e : outputs)
        e.SetStreamFormat(CanonicalFormat(kDefaultSampleRate, 2));
}

AUElement* AUBase::Output(UInt32 element)
{
    if (element >= outputs.size()) throw AUException{kAudioUnitErr_InvalidElement};
    return &outputs[element];
}

// The reference points into the element itself, so a later format change shows through it. Callers
// that need the old format afterwards have to copy it.
const AudioStreamBasicDescription& AUBase::GetStreamFormat(AudioUnitScope scope, AudioUnitElement element)
{
    if (scope != kAudioUnitScope_Output) throw AUException{kAudioUnitErr_InvalidElement};
    return Output(element)->GetStreamFormat();
}

Float64 AUBase::GetSampleRate()
{
    return Output(0)->GetStreamFormat().sampleRate;
}

// Calling this on an initialised unit succeeds without running Initialize again. When Initialize
// fails the flag stays false and DoCleanup will skip Cleanup, so an override has to release
// whatever it took before returning an error.
OSStatus AUBase::DoInitialize()
{
    if (initialized) return noErr;
    const OSStatus status = Initialize();
    initialized = status == noErr;
    return status;
}

void AUBase::DoCleanup()
{
    if (!initialized) return;
    // The flag is cleared only afterwards, so an override of Cleanup still sees IsInitialized
    // return true.
    Cleanup();
    initialized = false;
}

// ---- properties -----------------------------------------------------------------------------

OSStatus AUBase::DispatchGetPropertyInfo(AudioUnitPropertyID id, AudioUnitScope scope,
                                         AudioUnitElement element, UInt32* size, bool* writable)
{
    // The answers are gathered in locals and copied out at the end, so a refused query leaves the
    // caller's size and writable untouched. Either pointer may be null when the caller does not
    // want that answer.
    UInt32 n = 0;
    bool w = false;
    switch (id) {
    case kAudioUnitProperty_ClassInfo:
        if (scope != kAudioUnitScope_Global) return kAudioUnitErr_InvalidProperty;
        n = sizeof(CFPropertyListRef);
        w = true;
        break;
    case kAudioUnitProperty_SampleRate:
    case kAudioUnitProperty_StreamFormat:
        // Called only for its check: it throws for a scope other than output or for a missing
        // element, before any size is reported.
        GetStreamFormat(scope, element);
        n = id == kAudioUnitProperty_SampleRate ? sizeof(Float64) : sizeof(AudioStreamBasicDescription);
        w = StreamFormatWritable(scope, element);
        break;
    case kAudioUnitProperty_MaximumFramesPerSlice:
        if (scope != kAudioUnitScope_Global) return kAudioUnitErr_InvalidProperty;
        n = sizeof(UInt32);
        w = true;
        break;
    case kAudioUnitProperty_HostCallbacks:
        if (scope != kAudioUnitScope_Global) return kAudioUnitErr_InvalidProperty;
        n = sizeof(HostCallbackInfo);
        w = true;
        break;
    case kAudioUnitProperty_Latency:
        if (scope != kAudioUnitScope_Global) return kAudioUnitErr_InvalidProperty;
        n = sizeof(Float64);
        break;
    case kAudioUnitProperty_ParameterList:
        // Three parameters give 3 * 4 = 12 bytes. Other scopes have no parameters, which is
        // reported as an empty list of 0 bytes and not as an error.
        n = scope == kAudioUnitScope_Global ? global.ParameterCount() * UInt32(sizeof(AudioUnitParameterID))
                                            : 0;
        break;
    case kAudioUnitProperty_ParameterInfo: {
        AudioUnitParameterInfo info{};
        // For this property the element argument carries the parameter identifier, not an element
        // index.
        const OSStatus status = GetParameterInfo(scope, element, info);
        if (status != noErr) return status;
        n = sizeof info;
        break;
    }
    case kAudioUnitProperty_SupportedNumChannels: {
        if (scope != kAudioUnitScope_Global) return kAudioUnitErr_InvalidProperty;
        // A null argument asks for the count alone. Zero means the component declares no
        // restriction, and the property is then reported as not existing.
        const UInt32 count = SupportedNumChannels(nullptr);
        if (count == 0) return kAudioUnitErr_InvalidProperty;
        n = count * UInt32(sizeof(AUChannelInfo));
        break;
    }
    default: {
        // Identifiers not handled above go to the component, which fills in n and w itself. The
        // size it gives is what DispatchGetProperty later demands of the host's buffer.
        const OSStatus status = GetPropertyInfo(id, scope, element, n, w);
        if (status != noErr) return status;
    }
    }
    if (size) *size = n;
    if (writable) *writable = w;
    return noErr;
}

OSStatus AUBase::DispatchGetProperty(AudioUnitPropertyID id, AudioUnitScope scope, AudioUnitElement element,
                                     void* data, UInt32* size)
{
    UInt32 needed = 0;
    bool writable = false;
    // The size query also does the scope and element checks, so the cases below need not repeat
    // them.
    const OSStatus info = DispatchGetPropertyInfo(id, scope, element, &needed, &writable);
    if (info != noErr) return info;
    // A larger buffer is accepted, and size is then lowered to the bytes really written. With 16
    // bytes of room for a Float64 the host gets 8 back. On a refusal size keeps the host's value.
    if (!data || !size || *size < needed) return kAudioUnitErr_InvalidPropertyValue;
    switch (id) {
    case kAudioUnitProperty_ClassInfo: {
        // What is written to data is a reference to a new property list, which the host then has
        // to release.
        const OSStatus status = SaveState(static_cast<CFPropertyListRef*>(data));
        if (status != noErr) return status;
        break;
    }
    case kAudioUnitProperty_SampleRate: {
        const Float64 rate = GetStreamFormat(scope, element).sampleRate;
        std::memcpy(data, &rate, sizeof rate);
        break;
    }
    case kAudioUnitProperty_StreamFormat:
        std::memcpy(data, &GetStreamFormat(scope, element), sizeof(AudioStreamBasicDescription));
        break;
    case kAudioUnitProperty_MaximumFramesPerSlice:
        std::memcpy(data, &maxFramesPerSlice, sizeof(UInt32));
        break;
    case kAudioUnitProperty_HostCallbacks:
        std::memcpy(data, &callbacks, sizeof callbacks);
        break;
    case kAudioUnitProperty_Latency: {
        const Float64 seconds = GetLatency();
        std::memcpy(data, &seconds, sizeof seconds);
        break;
    }
    case kAudioUnitProperty_ParameterList: {
        auto* ids = static_cast<AudioUnitParameterID*>(data);
        // The count comes from the size found above: 12 bytes give the identifiers 0, 1 and 2. For
        // a scope other than global needed is 0 and nothing is written.
        for (UInt32 i = 0; i < needed / sizeof(AudioUnitParameterID); ++i)
            ids[i] = i;
        break;
    }
    case kAudioUnitProperty_ParameterInfo: {
        AudioUnitParameterInfo parameter{};
        // The status can be passed over because the size query made this same call and returned
        // early if it failed. An override therefore has to answer both calls alike.
        GetParameterInfo(scope, element, parameter);
        std::memcpy(data, &parameter, sizeof parameter);
        break;
    }
    case kAudioUnitProperty_SupportedNumChannels: {
        const AUChannelInfo* configurations = nullptr;
        const UInt32 count = SupportedNumChannels(&configurations);
        if (!configurations) return kAudioUnitErr_InvalidProperty;
        // The host receives a copy, and the table itself stays with the component.
        std::memcpy(data, configurations, count * sizeof(AUChannelInfo));
        break;
    }
    default: {
        // GetProperty is not told how much room there is. An override must write no more than the
        // size its GetPropertyInfo gave for the same identifier.
        const OSStatus status = GetProperty(id, scope, element, data);
        if (status != noErr) return status;
    }
    }
    *size = needed;
    return noErr;
}

OSStatus AUBase::DispatchSetProperty(AudioUnitPropertyID id, AudioUnitScope scope, AudioUnitElement element,
                                     const void* data, UInt32 size)
{
    switch (id) {
    case kAudioUnitProperty_ClassInfo:
        if (scope != kAudioUnitScope_Global) return kAudioUnitErr_InvalidProperty;
        if (!data || size != sizeof(CFPropertyListRef)) return kAudioUnitErr_InvalidPropertyValue;
        return RestoreState(*static_cast<const CFPropertyListRef*>(data));
    case kAudioUnitProperty_SampleRate:
    case kAudioUnitProperty_StreamFormat: {
        // Looked up before the data is examined, so a wrong scope or element throws even when the
        // size is wrong too.
        const AudioStreamBasicDescription previous = GetStreamFormat(scope, element);
        AudioStreamBasicDescription format = previous;
        // A new rate is handled as the current format with one field replaced, so it passes the
        // same checks as a full format. Setting 48000 on a 44100 stereo output keeps its two
        // channels and its layout.
        if (id == kAudioUnitProperty_SampleRate) {
            if (!data || size != sizeof(Float64)) return kAudioUnitErr_InvalidPropertyValue;
            std::memcpy(&format.sampleRate, data, sizeof(Float64));
        } else {
            if (!data || size != sizeof format) return kAudioUnitErr_InvalidPropertyValue;
            std::memcpy(&format, data, sizeof format);
        }
        return setFormat(scope, element, format);
    }
    case kAudioUnitProperty_MaximumFramesPerSlice: {
        if (scope != kAudioUnitScope_Global) return kAudioUnitErr_InvalidProperty;
        if (!data || size != sizeof(UInt32)) return kAudioUnitErr_InvalidPropertyValue;
        UInt32 frames = 0;
        std::memcpy(&frames, data, sizeof frames);
        // A limit of zero would make DoRender refuse every request of one frame or more.
        if (frames == 0) return kAudioUnitErr_InvalidPropertyValue;
        maxFramesPerSlice = frames;
        return noErr;
    }
    case kAudioUnitProperty_HostCallbacks:
        if (scope != kAudioUnitScope_Global) return kAudioUnitErr_InvalidProperty;
        // An older host may hand a shorter record; what it leaves out stays absent.
        if (!data || size == 0 || size > sizeof callbacks) return kAudioUnitErr_InvalidPropertyValue;
        // Cleared first so that callbacks from an earlier, longer record do not survive behind a
        // shorter one.
        callbacks = HostCallbackInfo{};
        std::memcpy(&callbacks, data, size);
        return noErr;
    case kAudioUnitProperty_ParameterList:
    case kAudioUnitProperty_ParameterInfo:
    case kAudioUnitProperty_SupportedNumChannels:
        // These exist but are read only, which the host can tell apart from a property that is
        // unknown.
        return kAudioUnitErr_PropertyNotWritable;
    default:
        return SetProperty(id, scope, element, data, size);
    }
}

OSStatus AUBase::setFormat(AudioUnitScope scope, AudioUnitElement element,
                           const AudioStreamBasicDescription& format)
{
    // A copy, not a reference: ChangeStreamFormat overwrites the element's format, and the old one
    // must still be readable while it runs.
    const AudioStreamBasicDescription previous = GetStreamFormat(scope, element);
    // This test comes before the comparison, so while formats are locked even setting the current
    // format again is refused. Once they are writable, an unchanged format succeeds without
    // calling ChangeStreamFormat.
    if (!StreamFormatWritable(scope, element)) return kAudioUnitErr_PropertyNotWritable;
    if (!usable(format)) return kAudioUnitErr_FormatNotSupported;
    if (sameFormat(previous, format)) return noErr;
    return ChangeStreamFormat(scope, element, previous, format);
}

OSStatus AUBase::GetPropertyInfo(AudioUnitPropertyID, AudioUnitScope, AudioUnitElement, UInt32&, bool&)
{
    return kAudioUnitErr_InvalidProperty;
}

OSStatus AUBase::GetProperty(AudioUnitPropertyID, AudioUnitScope, AudioUnitElement, void*)
{
    return kAudioUnitErr_InvalidProperty;
}

OSStatus AUBase::SetProperty(AudioUnitPropertyID, AudioUnitScope, AudioUnitElement, const void*, UInt32)
{
    return kAudioUnitErr_InvalidProperty;
}

// Formats are frozen from a successful DoInitialize until DoCleanup, so what Initialize prepared
// for a rate or channel count stays valid while rendering. An override changes both what the size
// query reports and what setFormat allows.
bool AUBase::StreamFormatWritable(AudioUnitScope, AudioUnitElement)
{
    return !initialized;
}

// The previous format is there for overrides. A status other than noErr goes back to the host as
// the answer to its request.
OSStatus AUBase::ChangeStreamFormat(AudioUnitScope scope, AudioUnitElement element,
                                    const AudioStreamBasicDescription&,
                                    const AudioStreamBasicDescription& format)
{
    if (scope != kAudioUnitScope_Output) return kAudioUnitErr_InvalidElement;
    Output(element)->SetStreamFormat(format);
    return noErr;
}

UInt32 AUBase::SupportedNumChannels(const AUChannelInfo** out)
{
    // The pointer is cleared so that a caller passing one never reads a stale table, and
    // DispatchGetProperty takes null as no configurations.
    if (out) *out = nullptr;
    return 0;
}

// ---- parameters -----------------------------------------------------------------------------

OSStatus AUBase::GetParameterInfo(AudioUnitScope, AudioUnitParameterID, AudioUnitParameterInfo&)
{
    return kAudioUnitErr_InvalidParameter;
}

OSStatus AUBase::GetParameterValueStrings(AudioUnitScope, AudioUnitParameterID, CFTypeRef*)
{
    return kAudioUnitErr_InvalidProperty;
}

OSStatus AUBase::GetParameter(AudioUnitParameterID id, AudioUnitScope scope, AudioUnitElement,
                              AudioUnitParameterValue& value)
{
    // Tested here so that an unknown identifier gives the host a status and does not reach the
    // element's throw.
    if (scope != kAudioUnitScope_Global || !global.HasParameter(id)) return kAudioUnitErr_InvalidParameter;
    value = global.GetParameter(id);
    return noErr;
}

// The frame offset is ignored: the value applies at once, not at a position inside the next render
// call.
OSStatus AUBase::SetParameter(AudioUnitParameterID id, AudioUnitScope scope, AudioUnitElement,
                              AudioUnitParameterValue value, UInt32)
{
    if (scope != kAudioUnitScope_Global || !global.HasParameter(id)) return kAudioUnitErr_InvalidParameter;
    global.SetParameter(id, value);
    return noErr;
}

// ---- state ----------------------------------------------------------------------------------

AudioComponentDescription AUBase::GetComponentDescription() const
{
    AudioComponentDescription d{};
    if (instance && !AudioComponentGetDescription(instance->component, &d)) d = AudioComponentDescription{};
    return d;
}

OSStatus AUBase::SaveState(CFPropertyListRef* out)
{
    if (!out) return kAudioUnitErr_InvalidPropertyValue;
    const AudioComponentDescription d = GetComponentDescription();
    // Starts with one reference, which passes to the caller through out, so there is no release
    // here.
    CFMutableDictionaryRef state = CFDictionaryCreateMutable(kCFAllocatorDefault, 0);
    setNumber(state, "version", 0);
    // The codes are unsigned and are stored as signed 32-bit numbers. RestoreState applies the
    // same cast before comparing, so a code with its top bit set still matches.
    setNumber(state, "type", int32_t(d.componentType));
    setNumber(state, "subtype", int32_t(d.componentSubType));
    setNumber(state, "manufacturer", int32_t(d.componentManufacturer));
    // The global parameters as identifier and value pairs, each a 32-bit word.
    std::vector<uint8_t> bytes;
    // Each parameter takes 8 bytes, in the machine's own byte order. Parameter 1 holding 0.5
    // starts at byte 8: its identifier fills bytes 8 to 11 and its value bytes 12 to 15.
    for (AudioUnitParameterID id = 0; id < global.ParameterCount(); ++id) {
        const AudioUnitParameterValue value = global.GetParameter(id);
        const size_t at = bytes.size();
        bytes.resize(at + 8);
        std::memcpy(&bytes[at], &id, 4);
        std::memcpy(&bytes[at + 4], &value, 4);
    }
    CFDataRef data = CFDataCreate(kCFAllocatorDefault, bytes.data(), CFIndex(bytes.size()));
    CFDictionarySetValue(state, key("data"), data);
    // The dictionary has its own hold on the data by now, so the local reference is dropped.
    CFRelease(data);
    CFDictionarySetValue(state, key("name"), key("Untitled"));
    *out = state;
    return noErr;
}

OSStatus AUBase::RestoreState(CFPropertyListRef state)
{
    if (CFGetTypeID(state) != CFDictionaryGetTypeID()) return kAudioUnitErr_InvalidPropertyValue;
    auto dictionary = static_cast<CFDictionaryRef>(state);
    const AudioComponentDescription d = GetComponentDescription();
    // Everything that identifies the state is compared before any parameter is touched, so a state
    // belonging to another component leaves the current values as they were.
    if (!numberIs(dictionary, "version", 0) || !numberIs(dictionary, "type", int32_t(d.componentType)) ||
        !numberIs(dictionary, "subtype", int32_t(d.componentSubType)) ||
        !numberIs(dictionary, "manufacturer", int32_t(d.componentManufacturer)))
        return kAudioUnitErr_InvalidPropertyValue;
    CFTypeRef data = CFDictionaryGetValue(dictionary, key("data"));
    // An entry of some other type is not an error: the state is accepted and the parameters keep
    // their values.
    if (CFGetTypeID(data) != CFDataGetTypeID()) return noErr;
    const uint8_t* bytes = CFDataGetBytePtr(static_cast<CFDataRef>(data));
    const CFIndex length = CFDataGetLength(static_cast<CFDataRef>(data));
    // Only whole 8-byte pairs are read. With 20 bytes the pairs at 0 and 8 are taken, and at 16
    // the loop stops because 24 exceeds 20.
    for (CFIndex at = 0; bytes && at + 8 <= length; at += 8) {
        AudioUnitParameterID id = 0;
        AudioUnitParameterValue value = 0.0f;
        std::memcpy(&id, bytes + at, 4);
        std::memcpy(&value, bytes + at + 4, 4);
        // Identifiers this unit does not have are skipped, so a state with more parameters still
        // loads. Parameters the data does not mention keep their present values, as nothing is
        // reset beforehand.
        if (global.HasParameter(id)) global.SetParameter(id, value);
    }
    return noErr;
}

// ---- rendering ------------------------------------------------------------------------------

OSStatus AUBase::DoRender(AudioUnitRenderActionFlags* flags, const AudioTimeStamp* timeStamp, UInt32 bus,
                          UInt32 frames, AudioBufferList* buffers)
{
    if (!initialized) return kAudioUnitErr_Uninitialized;
    if (!timeStamp || !buffers) return kAudio_ParamError;
    if (bus >= outputs.size()) return kAudioUnitErr_InvalidElement;
    // The limit itself is allowed: with the default of 1156, a request for 1156 frames passes and
    // one for 1157 is refused. A component can therefore size its work buffers from
    // GetMaxFramesPerSlice.
    if (frames > maxFramesPerSlice) return kAudioUnitErr_TooManyFramesToProcess;
    AudioUnitRenderActionFlags none = 0;
    AUElement& output = outputs[bus];
    // Render is not told the bus. The element lent the buffers is the one whose GetBufferList is
    // not null, and the loan ends when Render returns, so the pointer must not be kept.
    output.SetBufferList(buffers);
    // Both sides of the choice are variables, so Render gets a reference to the host's own flags
    // and can change them. The local stands in when the host passed none.
    const OSStatus status = Render(flags ? *flags : none, *timeStamp, frames);
    output.SetBufferList(nullptr);
    return status;
}

// Reports success without writing to the buffers, so a component that makes sound has to override
// it.
OSStatus AUBase::Render(AudioUnitRenderActionFlags&, const AudioTimeStamp&, UInt32)
{
    return noErr;
}

// ---- MIDI -----------------------------------------------------------------------------------

AUMIDIBase::~AUMIDIBase() = default;

OSStatus AUMIDIBase::MIDIEvent(UInt32, UInt32, UInt32, UInt32)
{
    return noErr;
}

OSStatus AUMIDIBase::SysEx(const uint8_t* data, UInt32 length)
{
    // Tested here so that an override of HandleSysEx can count on an initialised unit when called
    // this way. MIDIEvent has no such test, and an override of it must make its own if it needs
    // one.
    if (!unit.IsInitialized()) return kAudioUnitErr_Uninitialized;
    return HandleSysEx(data, length);
}

// Refuses without writing to the note identifier, so the caller must not read one after this
// status.
OSStatus AUMIDIBase::StartNote(MusicDeviceInstrumentID, UInt32, NoteInstanceID*, UInt32,
                               const MusicDeviceNoteParams&)
{
    return kAudioUnitErr_Unimplemented;
}

OSStatus AUMIDIBase::StopNote(UInt32, NoteInstanceID, UInt32)
{
    return kAudioUnitErr_Unimplemented;
}

} // namespace ausdk
