#pragma once
// Our stand-in for the plug-in SDK's plain types: component descriptions, the plug-in interface
// record a factory returns, time stamps, buffer lists, stream formats, channel configurations,
// parameter information, host callbacks and the property records, with the status codes and
// the property and selector numbers a host and a component agree on.
#include "platform/foundation/CoreFoundation.h"

#include <cstddef>
#include <cstdint>

using OSType = uint32_t;
using Float32 = float;
using Float64 = double;
using UInt32 = uint32_t;
using SInt16 = int16_t;
using AudioUnitPropertyID = uint32_t;
using AudioUnitParameterID = uint32_t;
using AudioUnitScope = uint32_t;
using AudioUnitElement = uint32_t;
using AudioUnitParameterValue = float;
using AudioUnitRenderActionFlags = uint32_t;
using MusicDeviceInstrumentID = uint32_t;
using NoteInstanceID = uint32_t;

// A four-character code as one big-endian word: 'a' 'u' 'm' 'u' -> 0x61756D75.
constexpr OSType FourCharCode(const char (&code)[5])
{
    return OSType(uint8_t(code[0])) << 24 | OSType(uint8_t(code[1])) << 16 | OSType(uint8_t(code[2])) << 8 |
           OSType(uint8_t(code[3]));
}

constexpr OSType kAudioUnitType_MusicDevice = FourCharCode("aumu");
constexpr OSType kAudioFormatLinearPCM = FourCharCode("lpcm");

// ---- status codes ---------------------------------------------------------------------------
constexpr OSStatus fnfErr = -43; // file not found
constexpr OSStatus kAudioUnitErr_InvalidProperty = -10879;
constexpr OSStatus kAudioUnitErr_InvalidParameter = -10878;
constexpr OSStatus kAudioUnitErr_InvalidElement = -10877;
constexpr OSStatus kAudioUnitErr_FormatNotSupported = -10868;
constexpr OSStatus kAudioUnitErr_Uninitialized = -10867;
constexpr OSStatus kAudioUnitErr_InvalidPropertyValue = -10851;
constexpr OSStatus kAudioUnitErr_PropertyNotWritable = -10865;
constexpr OSStatus kAudioUnitErr_TooManyFramesToProcess = -10874;
constexpr OSStatus kAudio_ParamError = -50;
// Ours: a selector the component knows but does not carry out.
constexpr OSStatus kAudioUnitErr_Unimplemented = -4;

// ---- scopes and properties ------------------------------------------------------------------
enum : AudioUnitScope
{
    kAudioUnitScope_Global = 0,
    kAudioUnitScope_Input = 1,
    kAudioUnitScope_Output = 2,
};

enum : AudioUnitPropertyID
{
    kAudioUnitProperty_ClassInfo = 0,              // the state: a dictionary
    kAudioUnitProperty_SampleRate = 2,             // Float64, input or output scope
    kAudioUnitProperty_ParameterList = 3,          // AudioUnitParameterID per parameter of a scope
    kAudioUnitProperty_ParameterInfo = 4,          // AudioUnitParameterInfo, element = parameter
    kAudioUnitProperty_StreamFormat = 8,           // AudioStreamBasicDescription
    kAudioUnitProperty_Latency = 12,               // Float64 seconds the output lags its input
    kAudioUnitProperty_SupportedNumChannels = 13,  // AUChannelInfo per configuration
    kAudioUnitProperty_MaximumFramesPerSlice = 14, // UInt32
    kAudioUnitProperty_HostCallbacks = 27,         // HostCallbackInfo
    kAudioUnitProperty_CocoaUI = 31,               // AudioUnitCocoaViewInfo
    kAudioUnitProperty_AUHostIdentifier = 46,      // AUHostVersionIdentifier
};

// ---- component descriptions -----------------------------------------------------------------
struct AudioComponentDescription
{
    OSType componentType;
    OSType componentSubType;
    OSType componentManufacturer;
    UInt32 componentFlags;
    UInt32 componentFlagsMask;
};

// A registered component (see Registry.h) and a running instance of one.
struct QxAudioComponent;
using AudioComponent = QxAudioComponent*;
// What a host hands a component's Open: which registered component it is.
struct QxAudioComponentInstance
{
    AudioComponent component = nullptr;
};
using AudioComponentInstance = QxAudioComponentInstance*;

// An entry of the selector table; its real signature depends on the selector (below).
using AudioComponentMethod = OSStatus (*)(void* self, ...);

// What a factory returns: the host calls Open with the instance, looks entries up, and calls
// Close, which destroys the object and frees the record. The object is built by Construct in
// the storage that follows the record in the same allocation, and destroyed by Destruct.
struct AudioComponentPlugInInterface
{
    OSStatus (*Open)(void* self, AudioComponentInstance instance);
    OSStatus (*Close)(void* self);
    AudioComponentMethod (*Lookup)(SInt16 selector);
    void* reserved;
    void (*Construct)(void* storage, AudioComponentInstance instance);
    void (*Destruct)(void* storage);
};

// The object's storage starts here, past the record, at the strictest alignment.
constexpr size_t kPlugInStorageOffset =
    (sizeof(AudioComponentPlugInInterface) + alignof(std::max_align_t) - 1) / alignof(std::max_align_t) *
    alignof(std::max_align_t);

using AudioComponentFactoryFunction = AudioComponentPlugInInterface* (*)(const AudioComponentDescription*);

// Selectors and the signatures of their entries (self is the record).
enum : SInt16
{
    kAudioUnitInitializeSelect = 1,      // OSStatus (void*)
    kAudioUnitUninitializeSelect = 2,    // OSStatus (void*)
    kAudioUnitGetPropertyInfoSelect = 3, // OSStatus (void*, id, scope, element, UInt32* size, bool* writable)
    kAudioUnitGetPropertySelect = 4,     // OSStatus (void*, id, scope, element, void* data, UInt32* size)
    kAudioUnitSetPropertySelect = 5,  // OSStatus (void*, id, scope, element, const void* data, UInt32 size)
    kAudioUnitGetParameterSelect = 6, // OSStatus (void*, id, scope, element, AudioUnitParameterValue*)
    kAudioUnitSetParameterSelect = 7, // OSStatus (void*, id, scope, element, value, UInt32 frameOffset)
    kAudioUnitResetSelect = 9,        // OSStatus (void*, scope, element)
    kAudioUnitRenderSelect =
        14, // OSStatus (void*, flags*, const AudioTimeStamp*, bus, frames, AudioBufferList*)
    kMusicDeviceMIDIEventSelect = 0x101, // OSStatus (void*, status, data1, data2, frameOffset)
    kMusicDeviceSysExSelect = 0x102,     // OSStatus (void*, const uint8_t* data, UInt32 length)
    kMusicDeviceStartNoteSelect =
        0x105, // OSStatus (void*, instrument, group, NoteInstanceID*, offset, const MusicDeviceNoteParams*)
    kMusicDeviceStopNoteSelect = 0x106, // OSStatus (void*, group, NoteInstanceID, offset)
};

struct MusicDeviceNoteParams
{
    UInt32 argCount;
    Float32 pitch;
    Float32 velocity;
};

// ---- time stamps ----------------------------------------------------------------------------
struct SMPTETime
{
    int16_t subframes;
    int16_t subframeDivisor;
    UInt32 counter;
    UInt32 type;
    UInt32 flags;
    int16_t hours;
    int16_t minutes;
    int16_t seconds;
    int16_t frames;
};

struct AudioTimeStamp
{
    Float64 sampleTime;
    uint64_t hostTime;
    Float64 rateScalar;
    uint64_t wordClockTime;
    SMPTETime smpteTime;
    UInt32 flags;
    UInt32 reserved;
};

static_assert(sizeof(SMPTETime) == 24, "the SMPTE record is 24 bytes");
static_assert(sizeof(AudioTimeStamp) == 64, "a render time stamp is 64 bytes");

// ---- buffers and formats --------------------------------------------------------------------
struct AudioBuffer
{
    UInt32 numberChannels;
    UInt32 dataByteSize;
    void* data;
};

// Allocated with room for numberBuffers entries; one is declared.
struct AudioBufferList
{
    UInt32 numberBuffers;
    AudioBuffer buffers[1];
};

enum : UInt32
{
    kAudioFormatFlagIsFloat = 1u << 0,
    kAudioFormatFlagIsPacked = 1u << 3,
    kAudioFormatFlagIsNonInterleaved = 1u << 5,
};

struct AudioStreamBasicDescription
{
    Float64 sampleRate;
    UInt32 formatID;
    UInt32 formatFlags;
    UInt32 bytesPerPacket;
    UInt32 framesPerPacket;
    UInt32 bytesPerFrame;
    UInt32 channelsPerFrame;
    UInt32 bitsPerChannel;
    UInt32 reserved;
};

namespace ausdk {
// 32-bit float, packed, non-interleaved linear PCM.
constexpr AudioStreamBasicDescription CanonicalFormat(Float64 sampleRate, UInt32 channels)
{
    return AudioStreamBasicDescription{sampleRate,
                                       kAudioFormatLinearPCM,
                                       kAudioFormatFlagIsFloat | kAudioFormatFlagIsPacked |
                                           kAudioFormatFlagIsNonInterleaved,
                                       4,
                                       1,
                                       4,
                                       channels,
                                       32,
                                       0};
}
} // namespace ausdk

struct AUChannelInfo
{
    int16_t inChannels;
    int16_t outChannels;
};

// ---- parameters -----------------------------------------------------------------------------
enum : UInt32
{
    kAudioUnitParameterUnit_Generic = 0,
    kAudioUnitParameterUnit_LinearGain = 13,
};

enum : UInt32
{
    kAudioUnitParameterFlag_HasCFNameString = 1u << 27,
    kAudioUnitParameterFlag_IsReadable = 1u << 30,
    kAudioUnitParameterFlag_IsWritable = 1u << 31,
};

struct AudioUnitParameterInfo
{
    char name[52];
    CFStringRef unitName;
    UInt32 clumpID;
    CFStringRef cfNameString; // a constant string: never released
    UInt32 unit;
    AudioUnitParameterValue minValue;
    AudioUnitParameterValue maxValue;
    AudioUnitParameterValue defaultValue;
    UInt32 flags;
};

// ---- host records ---------------------------------------------------------------------------
// Each callback is optional; a zero status is success. Out pointers may be null.
using HostCallback_GetBeatAndTempo = OSStatus (*)(void* userData, Float64* currentBeat,
                                                  Float64* currentTempo);
using HostCallback_GetMusicalTimeLocation = OSStatus (*)(void* userData, UInt32* deltaSampleOffsetToNextBeat,
                                                         Float32* timeSigNumerator,
                                                         UInt32* timeSigDenominator,
                                                         Float64* currentMeasureDownBeat);
using HostCallback_GetTransportState = OSStatus (*)(void* userData, bool* isPlaying,
                                                    bool* transportStateChanged,
                                                    Float64* currentSampleInTimeLine, bool* isCycling,
                                                    Float64* cycleStartBeat, Float64* cycleEndBeat);

struct HostCallbackInfo
{
    void* hostUserData;
    HostCallback_GetBeatAndTempo beatAndTempoProc;
    HostCallback_GetMusicalTimeLocation musicalTimeLocationProc;
    HostCallback_GetTransportState transportStateProc;
};

// A plug-in's request that the host start, stop or move its transport, as a plug-in with its
// own play buttons asks a sequencer to; the host answers 0 when it will carry it out (from its
// next render call on) and anything else when it refuses. Called on the plug-in's UI thread.
enum : UInt32
{
    kHostTransportRequestStart = 1, // from `beat` when it is 0 or more, else from where it is
    kHostTransportRequestStop = 2,
    kHostTransportRequestLocate = 3, // to `beat`, in quarter notes from the start
};
using HostCallback_RequestTransport = OSStatus (*)(void* userData, UInt32 request, Float64 beat);

struct HostTransportRequestInfo
{
    void* hostUserData;
    HostCallback_RequestTransport requestTransportProc;
};

struct AUHostVersionIdentifier
{
    CFStringRef hostName;
    UInt32 hostVersion;
};

// The view's bundle and its one view-factory class; the receiver releases both.
struct AudioUnitCocoaViewInfo
{
    CFURLRef cocoaAUViewBundleLocation;
    CFStringRef cocoaAUViewClass[1];
};

static_assert(sizeof(AudioUnitCocoaViewInfo) == 16, "the view record is 16 bytes");
