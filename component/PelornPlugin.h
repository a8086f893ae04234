#pragma once
// The plug-in object: the whole interface between a host and the system. Each instance owns one
// engine, answers the host's properties and parameter, hands the host's MIDI and the
// controller-dump SysEx to the engine, and offers the engine and the editor the plug-in
// interface through which they ask the host for time, block size, identity and full screen.
// The host reaches it through the factory QuorvalenFactory (component/Factory.cpp).
#include "base/IPlugin.h"
#include "base/Log.h"
#include "dsp/PeakLimiter.h"
#include "engine/Time.h"
#include "platform/audiounit/AUBase.h"

#include <memory>
#include <string>

namespace Qx {

class Pelorn;

class PelornPlugin : public ausdk::AUBase, public ausdk::AUMIDIBase, public IPlugin
{
public:
    static constexpr OSType kSubtype = FourCharCode("qrvl");
    static constexpr OSType kManufacturer = FourCharCode("Vosk");
    static constexpr AudioComponentDescription kDescription{kAudioUnitType_MusicDevice, kSubtype,
                                                            kManufacturer, 0, 0};

    // The private properties (global scope).
    enum : AudioUnitPropertyID
    {
        kPropertyPlugin = 64000,            // get: the address of this IPlugin
        kPropertyEditor = 64001,            // refused
        kPropertyHostVersion = 64002,       // get: the address of the host version word
        kPropertyHostCommands = 64003,      // refused
        kPropertySongLength = 64004,        // get: Float64, seconds the song plays from start to end
        kPropertyLoadMessage = 64005,       // get: CFStringRef (owned by the caller), why the last
                                            // restored song failed to load; empty after a success
        kPropertyOrderStart = 64006,        // get: two Float64, the seconds and the quarter notes from
                                            // the start to the order entry that the element names
                                            // (the host's position there); refused for one never played
        kPropertyTransportRequests = 64007, // set: HostTransportRequestInfo, how the editor asks
                                            // the host's transport to start, stop and locate
        kPropertyOpenRequest = 64008,       // set: CFStringRef, the file the editor opens at its
                                            // next tick (the open request); refused when too long
        kPropertySongSummary = 64009,       // get: CFStringRef (owned by the caller), the song's
                                            // title, channels, patterns, orders, instruments,
                                            // samples and length, one "name: value" a line
        kPropertyLoadWarning = 64010,       // get: CFStringRef (owned by the caller), what the
                                            // reader lost of the last restored song when it
                                            // loaded only in part ("ERROR: ..."); else empty
        kPropertyProcessEnding = 64011      // set: no data; the host ends its process next without
                                            // tearing the component down: the text-command
                                            // server stops and its socket file goes now
    };

    static constexpr int kHostNameSize = 1024;
    static constexpr int kSysExDumpLength = 40;
    static constexpr uint8_t kSysExDumpManufacturer = 0x7D;

    // Builds the engine and hands it this plug-in, the version and the output's rate. Throws
    // ausdk::AUException when the output element is missing.
    explicit PelornPlugin(AudioComponentInstance instance);
    // Deletes an editor still bound, then stops and deletes the engine.
    ~PelornPlugin() override;

    // ---- the plug-in interface ------------------------------------------------------------
    Pelorn* getEngine() override { return engine.get(); }
    // Binds the editor, which this plug-in deletes when it goes unless the editor unbinds
    // itself first; null forgets the bound editor without deleting it.
    void setEditor(PelornEditor* e) override { editor = e; }
    bool isHostVendor(const char*) const override { return false; }
    // Byte comparison with the host's name (empty until the host names itself).
    bool isHostProduct(const char* name) const override;
    bool isHostVersion(int) const override { return false; }
    // False only inside the system's own stand-alone host.
    bool hasHostTime() override { return !isHostProduct("Palundo Host"); }
    // Fills the host time record from the last render time stamp and the host's callbacks;
    // missing or failing callbacks leave their fields 0 and their flags clear.
    // render thread: no allocation, no waiting.
    Time* getHostTime() override;
    // Through the request callback the host gave; false without one or when it refused.
    bool requestTransport(TransportRequest request, double quarters) override;
    int midiOut(MIDI::Events&) override { return 0; }
    int getBlockSize() override { return blockSize; }
    // Stores the size, sets the MIDI output delay, clears the ready flag and starts a block of
    // at most 16384 frames. render thread: no allocation, no waiting.
    void setBlockSize(long frames) override;
    // 1 toggles and 2 asks the editor's full screen; the address of a flag byte.
    bool* host(IHost::Command command, int value, float amount) override;
    char* getOpenRequest() override { return openRequest; }

    // ---- the unit ---------------------------------------------------------------------------
    // 0 when the output has as many channels as one configuration has outputs (1 or 2).
    OSStatus Initialize() override;
    UInt32 SupportedNumChannels(const AUChannelInfo** out) override;
    bool StreamFormatWritable(AudioUnitScope scope, AudioUnitElement element) override;
    // A new rate reaches the engine before the format is applied.
    OSStatus ChangeStreamFormat(AudioUnitScope scope, AudioUnitElement element,
                                const AudioStreamBasicDescription& previous,
                                const AudioStreamBasicDescription& format) override;
    OSStatus GetPropertyInfo(AudioUnitPropertyID id, AudioUnitScope scope, AudioUnitElement element,
                             UInt32& size, bool& writable) override;
    OSStatus GetProperty(AudioUnitPropertyID id, AudioUnitScope scope, AudioUnitElement element,
                         void* data) override;
    OSStatus SetProperty(AudioUnitPropertyID id, AudioUnitScope scope, AudioUnitElement element,
                         const void* data, UInt32 size) override;
    OSStatus GetParameterInfo(AudioUnitScope scope, AudioUnitParameterID id,
                              AudioUnitParameterInfo& info) override;
    OSStatus GetParameterValueStrings(AudioUnitScope scope, AudioUnitParameterID id,
                                      CFTypeRef* strings) override;
    bool CanScheduleParameters() const override { return false; }
    // The registered version word of this component; 0 when it is not registered.
    UInt32 Version() override;
    // The master compressor's lookahead at the output's rate.
    Float64 GetLatency() override;

    // ---- rendering --------------------------------------------------------------------------
    // Keeps the time stamp and renders into the output element's buffers.
    // render thread: no allocation, no waiting beyond the song lock's 10 ms.
    OSStatus Render(AudioUnitRenderActionFlags& flags, const AudioTimeStamp& timeStamp,
                    UInt32 frames) override;
    // One engine block into the first two host buffers (every host buffer zeroed first; zeros
    // when the engine did not render), through the instance's limiter above full scale.
    // Always 0. render thread: no allocation, no waiting beyond the song lock's 10 ms.
    OSStatus ProcessBufferLists(AudioUnitRenderActionFlags& flags, const AudioBufferList& in,
                                AudioBufferList& out, UInt32 frames);

    // Brings blocks above full scale down to it; a block below passes untouched.
    PeakLimiter limiter;

    // ---- host-held state --------------------------------------------------------------------
    // The base's dictionary with the song as a project archive under "PalundoState"; without
    // that key when the archive could not be written or read back. Always 0.
    OSStatus SaveState(CFPropertyListRef* out) override;
    // The base's status for a dictionary of another component or version (the song untouched);
    // else 0, also when the song could not be loaded. The parameter keeps its value.
    // A host that hands over a tracker module or MIDI file instead of a project archive names
    // its kind under "PalundoStateKind" (".it", ".s3m", ".xm", ".mod", ".mid", ".smf"): the
    // song is read by that format's loader. Any other kind is read as a project archive.
    OSStatus RestoreState(CFPropertyListRef state) override;
    static constexpr const char* kStateKey = "PalundoState";
    static constexpr const char* kStateKindKey = "PalundoStateKind";
    // Seconds from the song's first order entry to its end, at its own tempo and speed; 0 for
    // a song without order entries or when the song is busy for longer than a load waits.
    double songLength();
    // The text of kPropertySongSummary.
    std::string songSummary();
    // Seconds from the song's start to the first row of order entry `order` (the whole song
    // for -1), with the rows played before it; -1 when the song never plays that entry.
    double songTime(int order, int* rows = nullptr);
    // ---- MIDI -------------------------------------------------------------------------------
    // One event to the engine's MIDI input, initialised or not; returns 0.
    // Host MIDI thread: no allocation.
    OSStatus MIDIEvent(UInt32 status, UInt32 data1, UInt32 data2, UInt32 offsetSampleFrame) override;
    // A 40-byte controller dump (0x7D in the second byte) becomes 31 controller changes on
    // channel 1, delivered one by one; then the base's answer (kAudioUnitErr_Uninitialized
    // before Initialize). Host MIDI thread: no allocation.
    OSStatus SysEx(const uint8_t* data, UInt32 length) override;

    // Full-screen state of the editor's host view, shared by every instance.
    static bool isMaximised;
    // What commands that nobody carries out answer: false.
    static bool failed;

    // ---- state, in declaration order ----------------------------------------------------------
    IHost* hostCommands = nullptr; // never set: nothing of ours offers one
    std::unique_ptr<Pelorn> engine;
    PelornEditor* editor = nullptr;
    AUChannelInfo channels[2] = {{0, 1}, {0, 2}};
    Time hostTime;
    AudioTimeStamp timeStamp{};
    HostTransportRequestInfo transportRequests{};
    char hostProduct[kHostNameSize] = {};
    // Written by the stand-alone host, read and cleared by the editor's tick.
    char openRequest[kOpenRequestSize] = {};
    uint32_t hostVersion = 0; // the word after the host's name; stays 0
    int32_t blockSize = 0;
    // Where the host-held state reports its progress; null: the shared object's log.
    Listener* statusListener = nullptr;
    // Why the last restored song did not load ("ERROR: ..."); empty after a good one.
    std::string loadMessage;
    // What the reader lost of the last restored song that loaded in part; else empty.
    std::string loadWarning;

private:
    // Hands one event {status, data1, data2, 0} at a frame offset to the engine.
    void deliver(uint8_t status, uint8_t data1, uint8_t data2, int32_t offset);
    void report(const char* text, Listener::Type type, float value);
};

} // namespace Qx
