/*
 * Connects the host's audio unit calls to the song engine that each plug-in instance owns. The
 * constructor sets up the elements first and then the engine; the destructor parts the editor from
 * the engine before stopping and freeing it. GetPropertyInfo, GetProperty and SetProperty carry
 * song facts, load messages and host callbacks across. MIDI events and a recognised system
 * exclusive dump both reach the engine through deliver. Calls to the editor go through the
 * process-wide table from editorCalls, because the editor sits in a library that is loaded only
 * when its view is asked for.
 */
#include "component/PelornPlugin.h"

#include "base/System.h"
#include "component/EditorCalls.h"
#include "component/EditorLibrary.h"
#include "engine/Pelorn.h"
#include "platform/audiounit/Registry.h"

#include <array>
#include <clocale>
#include <cmath>
#include <cstdio>
#include <cstring>

namespace Qx {

// Both flags are shared by all instances in the process, and host() hands out their addresses as
// its answers.
bool PelornPlugin::isMaximised = false;
bool PelornPlugin::failed = false;

// The table is a function-local static: it is made on first use, thread-safely, so code that runs
// during static initialisation can already install into it.
EditorCalls& editorCalls()
{
    static EditorCalls calls;
    return calls;
}

namespace {

// The registered version word of this component; 0 when it is not registered.
UInt32 registeredVersion()
{
    // The search starts from null, so the first registered component matching kDescription is
    // taken.
    AudioComponent component = AudioComponentFindNext(nullptr, &PelornPlugin::kDescription);
    UInt32 version = 0;
    if (!component || AudioComponentGetVersion(component, &version) != noErr) return 0;
    return version;
}

// The dump's value bytes in delivery order, with their controller numbers.
struct DumpEntry
{
    // An index into the dump message, not the value itself; SysEx reads the value at this
    // position.
    uint8_t byte;
    uint8_t controller;
};

// How long naming the host waits for a render in progress.
constexpr uint32_t kHostNameLockTimeout = 1000;

// Must equal the number of rows makeDumpTable writes: 1 + 15 + 10 + 5 = 31. A larger number would
// leave zeroed rows that send data[0] as controller 0; a smaller one does not compile.
constexpr int kDumpEntries = 31;

constexpr auto makeDumpTable()
{
    std::array<DumpEntry, kDumpEntries> table{};
    int n = 0;
    table[n++] = {2, 1};
    for (uint8_t b = 3; b <= 17; ++b)
        table[n++] = {b, b};
    // Controllers climb in steps of three here: byte 18 goes to 3 * 7 = 21, byte 27 to 3 * 16 =
    // 48.
    for (uint8_t b = 18; b <= 27; ++b)
        table[n++] = {b, uint8_t(3 * (b - 11))};
    table[n++] = {34, 52};
    table[n++] = {35, 59};
    table[n++] = {36, 58};
    table[n++] = {37, 65};
    table[n++] = {38, 64};
    return table;
}

constexpr auto kDumpTable = makeDumpTable();

} // namespace

PelornPlugin::PelornPlugin(AudioComponentInstance instance)
    : AUBase(instance, 0, 1, 0), AUMIDIBase(static_cast<AUBase&>(*this)), IPlugin()
{
    version = versionOf(registeredVersion());

    // The global and output elements exist only after this call, so everything below that uses
    // Globals() or Output() has to follow it.
    CreateElements();
    Globals()->UseIndexedParameters(1);
    Globals()->SetParameter(0, 0.5f);

    // Takes only the character type from the environment. The numeric locale is left alone, so
    // this call does not change the decimal point in printed numbers. The setting holds for the
    // whole process.
    std::setlocale(LC_CTYPE, "");

    // Throws for a missing output element, before any engine exists.
    ausdk::AUElement* output = Output(0);
    // Keeps the sample rate the element already has and sets only the layout, to two channels.
    output->SetStreamFormat(ausdk::CanonicalFormat(output->GetStreamFormat().sampleRate, 2));

    engine = std::make_unique<Pelorn>();
    // The engine gets its way back to the plug-in before the sample rate and timing are set up.
    engine->setPlugin(this);
    engine->setSampleRate(float(GetSampleRate()));
    // The plug-in runs with timing mode 0; the frame values are worked out again only when the
    // mode really changes.
    if (engine->timingMode != 0) {
        engine->timingMode = 0;
        engine->updateFrames();
    }
}

PelornPlugin::~PelornPlugin()
{
    if (engine) {
        // Only an editor still bound goes with the plug-in: one deleted by its view has unbound
        // itself, and one the plug-in was told to forget is not ours to delete.
        if (PelornEditor* bound = editor) {
            // Cleared before the editor is destroyed; otherwise the next block would find the
            // deleted editor in the engine and call detach on it.
            if (engine->editor == bound) engine->editor = nullptr;
            editorCalls().destroy(bound);
            editor = nullptr;
        }
        // An editor that the engine knows but the plug-in does not is only told to forget the
        // engine, never deleted here.
        if (PelornEditor* other = engine->editor) {
            editorCalls().detach(other);
            engine->editor = nullptr;
        }
        // Stopped while the engine is still whole, and only after no editor is linked to it.
        engine->stopNow();
        engine.reset();
    }
}

bool PelornPlugin::isHostProduct(const char* name) const
{
    return name && std::strcmp(name, hostProduct) == 0;
}

// The answer is a pointer to a shared flag, so a caller must read it before another call changes
// it.
bool* PelornPlugin::host(IHost::Command command, int value, float amount)
{
    if (command == IHost::kToggleFullscreen || command == IHost::kQueryFullscreen) {
        const int state = editorCalls().fullScreen(editor, command == IHost::kToggleFullscreen);
        // A negative state means the editor could not tell, and the last known value is kept.
        if (state >= 0) isMaximised = state != 0;
        return &isMaximised;
    }
    if (hostCommands) return hostCommands->host(command, value, amount);
    // Reset on each call without a host, since the caller holds a writable pointer to it and may
    // have changed it.
    failed = false;
    return &failed;
}

// requestTransport passes the request on as a plain number, so the values of both enumerations
// have to agree.
static_assert(int(IPlugin::TransportRequest::Start) == kHostTransportRequestStart &&
                  int(IPlugin::TransportRequest::Stop) == kHostTransportRequestStop &&
                  int(IPlugin::TransportRequest::Locate) == kHostTransportRequestLocate,
              "the editor's requests are the host's");

bool PelornPlugin::requestTransport(TransportRequest request, double quarters)
{
    const HostTransportRequestInfo& to = transportRequests;
    if (!to.requestTransportProc) return false;
    // The finite check holds for all requests, even those that need no position; only Locate also
    // refuses a negative one. Start at -1.0 is passed on, Locate at -1.0 is not.
    if (!std::isfinite(quarters) || (request == TransportRequest::Locate && quarters < 0.0)) return false;
    return to.requestTransportProc(to.hostUserData, UInt32(request), quarters) == noErr;
}

// ---- the unit ---------------------------------------------------------------------------------

OSStatus PelornPlugin::Initialize()
{
    // Only the output count is compared with the table; a stream with a channel count not listed
    // there keeps the unit from initialising.
    const UInt32 count = Output(0)->GetStreamFormat().channelsPerFrame;
    for (const AUChannelInfo& c : channels)
        if (UInt32(c.outChannels) == count) return noErr;
    return kAudioUnitErr_FormatNotSupported;
}

UInt32 PelornPlugin::SupportedNumChannels(const AUChannelInfo** out)
{
    // The host gets a pointer into the plug-in's own table, and the count returned below must
    // match its entries. With a null pointer only the count is given.
    if (out) *out = channels;
    return 2;
}

bool PelornPlugin::StreamFormatWritable(AudioUnitScope, AudioUnitElement)
{
    // Scope and element do not matter: the format is fixed for as long as the unit is initialised.
    return !IsInitialized();
}

OSStatus PelornPlugin::ChangeStreamFormat(AudioUnitScope scope, AudioUnitElement element,
                                          const AudioStreamBasicDescription& previous,
                                          const AudioStreamBasicDescription& format)
{
    // A change of channels alone leaves the engine untouched. The engine is told before the base
    // class takes over the new format.
    if (engine && format.sampleRate != double(engine->sampleRate))
        engine->setSampleRate(float(format.sampleRate));
    AUBase::ChangeStreamFormat(scope, element, previous, format);
    return noErr;
}

Float64 PelornPlugin::GetLatency()
{
    // The compressor counts its latency in frames and the host wants seconds: 441 frames at 44100
    // Hz give 0.01.
    const Float64 rate = GetSampleRate();
    // A song without the master compressor plays without its lookahead.
    return rate > 0.0 && engine && engine->song.compressor ? Float64(engine->compressor.latency()) / rate
                                                           : 0.0;
}

// Returns an empty string when the song lock cannot be had in time, so a reader must not expect
// the title line.
std::string PelornPlugin::songSummary()
{
    PelornModule& song = engine->song;
    int channels = 0, patterns = 0, instruments = 0, samples = 0, orders = 0;
    // One byte longer than the song's field and zeroed, so a title that fills the field is still
    // terminated.
    char title[sizeof song.title + 1] = {};
    {
        // Counted under the song lock, which the render thread gives up between blocks.
        if (!song.lock(1000)) return {};
        std::memcpy(title, song.title, sizeof song.title);
        for (size_t n = std::strlen(title); n > 0 && title[n - 1] == ' '; n--)
            title[n - 1] = 0;
        for (const PelornPattern& p : song.patterns) {
            if (p.isEmpty(false)) continue;
            patterns++;
            // The search starts at the highest count so far, so channels ends as the last used
            // channel plus one, gaps included: cells in channels 0 and 5 give 6.
            for (int c = channels; c < PelornModule::kChannels; c++)
                if (const PelornTrack* t = p.tracks.get(c); t && t->hasCells()) channels = c + 1;
        }
        for (int i = 0; i < PelornModule::kInstruments && i < song.instruments.count(); i++)
            instruments += !song.instruments[i].isEmpty();
        for (int i = 0; i < PelornModule::kSamples && i < song.instruments.sampleCount(); i++)
            samples += song.instruments.samples()[i].data.length > 0;
        orders = song.order.length;
        song.unlock();
    }
    // songLength takes the song lock itself, so it is called after the block above has released
    // it.
    const double seconds = songLength();
    char text[512];
    std::snprintf(text, sizeof text,
                  "title: %s\nchannels: %d\npatterns: %d\norders: %d\ninstruments: %d\nsamples: %d\n"
                  "length: %.3f s\n",
                  title, channels, patterns, orders, instruments, samples, seconds);
    return text;
}

// The host sizes its buffer by these answers, so each size must match what GetProperty copies for
// the same property. A new property needs a case in both.
OSStatus PelornPlugin::GetPropertyInfo(AudioUnitPropertyID id, AudioUnitScope scope, AudioUnitElement,
                                       UInt32& size, bool& writable)
{
    if (scope != kAudioUnitScope_Global) return kAudioUnitErr_InvalidProperty;
    switch (id) {
    case kAudioUnitProperty_CocoaUI:
        size = sizeof(AudioUnitCocoaViewInfo);
        break;
    case kPropertyPlugin:
    case kPropertyHostVersion:
        size = sizeof(void*);
        break;
    case kPropertySongLength:
        size = sizeof(Float64);
        break;
    case kPropertyOrderStart:
        size = 2 * sizeof(Float64);
        break;
    case kPropertyLoadMessage:
    case kPropertyLoadWarning:
    case kPropertySongSummary:
        size = sizeof(CFStringRef);
        break;
    default:
        return kAudioUnitErr_InvalidProperty;
    }
    writable = false;
    return noErr;
}

OSStatus PelornPlugin::GetProperty(AudioUnitPropertyID id, AudioUnitScope scope, AudioUnitElement element,
                                   void* data)
{
    if (scope != kAudioUnitScope_Global) return kAudioUnitErr_InvalidProperty;
    if (!data) return kAudioUnitErr_InvalidPropertyValue;
    switch (id) {
    case kAudioUnitProperty_CocoaUI: {
        // This bundle reference is borrowed and not released; the URL copied from it below is
        // owned.
        CFBundleRef bundle = CFBundleGetBundleWithIdentifier(CFStringMakeConstant(System::kBundleIdentifier));
        if (!bundle) return fnfErr;
        CFURLRef url = CFBundleCopyResourceURL(bundle, CFStringMakeConstant("Lumivex"),
                                               CFStringMakeConstant("bundle"), nullptr);
        if (!url) return fnfErr;
        char path[1024];
        std::string why;
        // The library is loaded before the class name is handed out, because loading it registers
        // the view factory the host will look up by that name.
        if (CFURLGetFileSystemRepresentation(url, true, reinterpret_cast<uint8_t*>(path), sizeof path) &&
            !loadEditorLibrary(path, why)) {
            std::fprintf(stderr, "ERROR: The editor's library cannot be loaded: %s\n", why.c_str());
            CFRelease(url);
            return fnfErr;
        }
        // On success the URL and the class name string pass to the host, which releases them; only
        // the failure path above releases the URL itself.
        AudioUnitCocoaViewInfo info{
            url, {CFStringCreateWithCString(kCFAllocatorDefault, "Lumivex", kCFStringEncodingUTF8)}};
        std::memcpy(data, &info, sizeof info);
        return noErr;
    }
    case kPropertyPlugin: {
        // The conversion to IPlugin matters: that base may lie at another address than the object,
        // and the reader takes the raw pointer as an IPlugin.
        IPlugin* self = this;
        std::memcpy(data, &self, sizeof self);
        return noErr;
    }
    case kPropertyHostVersion: {
        // Hands out the address, not the number, so the holder can read and write the plug-in's
        // own word for as long as the instance lives.
        uint32_t* word = &hostVersion;
        std::memcpy(data, &word, sizeof word);
        return noErr;
    }
    case kPropertySongLength: {
        const Float64 seconds = songLength();
        std::memcpy(data, &seconds, sizeof seconds);
        return noErr;
    }
    case kPropertyOrderStart: {
        // The element number carries the order position being asked for.
        if (element >= UInt32(PelornOrder::kEntries)) return kAudioUnitErr_InvalidElement;
        int rows = 0;
        const Float64 seconds = songTime(int(element), &rows);
        // songTime answers below zero when the order is not on the timeline or the song lock timed
        // out.
        if (seconds < 0.0) return kAudioUnitErr_InvalidElement;
        // The same fallback of 4 as in songTime. With 4 rows to a quarter, an order starting at
        // row 24 gives 6.0 quarters.
        const int perQuarter = engine->song.rowsPerQuarter > 0 ? engine->song.rowsPerQuarter : 4;
        const Float64 start[2] = {seconds, Float64(rows) / perQuarter};
        std::memcpy(data, start, sizeof start);
        return noErr;
    }
    case kPropertyLoadMessage:
    case kPropertyLoadWarning:
    case kPropertySongSummary: {
        // Kept in a local because chosen only refers to it; it is counted only when the summary is
        // asked for.
        const std::string summary = id == kPropertySongSummary ? songSummary() : std::string();
        const std::string& chosen = id == kPropertySongSummary   ? summary
                                    : id == kPropertyLoadWarning ? loadWarning
                                                                 : loadMessage;
        // The string is created for the host, which owns it and releases it. Creation fails when
        // the bytes are not valid UTF-8.
        CFStringRef text =
            CFStringCreateWithCString(kCFAllocatorDefault, chosen.c_str(), kCFStringEncodingUTF8);
        if (!text) return kAudioUnitErr_InvalidPropertyValue;
        std::memcpy(data, &text, sizeof text);
        return noErr;
    }
    default:
        return kAudioUnitErr_InvalidProperty;
    }
}

OSStatus PelornPlugin::SetProperty(AudioUnitPropertyID id, AudioUnitScope scope, AudioUnitElement,
                                   const void* data, UInt32 size)
{
    // Properties 64001 and 64003 would take the host's data pointer as an editor to delete and
    // an object to call through: they are refused like any unknown property.
    if (scope == kAudioUnitScope_Global && id == kPropertyTransportRequests) {
        // A record the size of ours or none: a host withdraws the callback with a null one.
        if (!data || size != sizeof transportRequests) return kAudioUnitErr_InvalidPropertyValue;
        // Copied whole, so the host's record need not outlive this call; requestTransport checks
        // the callback for null on each use.
        std::memcpy(&transportRequests, data, sizeof transportRequests);
        return noErr;
    }
    if (scope == kAudioUnitScope_Global && id == kPropertyProcessEnding) {
        if (engine) engine->live.server.StopServer();
        return noErr;
    }
    if (scope == kAudioUnitScope_Global && id == kPropertyOpenRequest) {
        if (!data || size != sizeof(CFStringRef)) return kAudioUnitErr_InvalidPropertyValue;
        CFStringRef path;
        // The data holds a string reference, not the characters, hence the check against the size
        // of a pointer.
        std::memcpy(&path, data, sizeof path);
        // A path cut short would open another file: one that does not fit is refused whole.
        char text[kOpenRequestSize];
        if (!path || CFGetTypeID(path) != CFStringGetTypeID() ||
            !CFStringGetCString(path, text, sizeof text, kCFStringEncodingUTF8))
            return kAudioUnitErr_InvalidPropertyValue;
        std::memcpy(openRequest, text, sizeof openRequest);
        return noErr;
    }
    if (scope != kAudioUnitScope_Global || id != kAudioUnitProperty_AUHostIdentifier)
        return kAudioUnitErr_InvalidProperty;
    if (!data || size != sizeof(AUHostVersionIdentifier)) return kAudioUnitErr_InvalidPropertyValue;
    AUHostVersionIdentifier identifier;
    std::memcpy(&identifier, data, sizeof identifier);
    CFStringRef name = identifier.hostName;
    // A missing name is no error and leaves the earlier one in place.
    if (!name) return noErr;
    // A name that might not fit is ignored whole rather than cut.
    if (CFStringGetMaximumSizeForEncoding(CFStringGetLength(name), kCFStringEncodingUTF8) > kHostNameSize - 1)
        return noErr;
    CFStringGetCString(name, hostProduct, kHostNameSize, kCFStringEncodingUTF8);
    // The engine took hasHostTime() when it was made, before any host had named itself: the
    // name decides it now. The render thread writes the flag under the song lock too.
    if (engine && engine->song.lock(kHostNameLockTimeout)) {
        engine->followHostTime = hasHostTime();
        engine->song.unlock();
    }
    return noErr;
}

OSStatus PelornPlugin::GetParameterInfo(AudioUnitScope scope, AudioUnitParameterID id,
                                        AudioUnitParameterInfo& info)
{
    if (scope != kAudioUnitScope_Global || id != 0) return kAudioUnitErr_InvalidParameter;
    // Clears all fields first, so the ones not set below reach the host as zero.
    info = AudioUnitParameterInfo{};
    std::snprintf(info.name, sizeof info.name, "%s", "Parameter One");
    info.cfNameString = CFStringMakeConstant("Parameter One");
    info.flags = kAudioUnitParameterFlag_HasCFNameString | kAudioUnitParameterFlag_IsReadable |
                 kAudioUnitParameterFlag_IsWritable;
    info.unit = kAudioUnitParameterUnit_LinearGain;
    info.minValue = 0.0f;
    info.maxValue = 1.0f;
    // The same value the constructor gives parameter 0.
    info.defaultValue = 0.5f;
    return noErr;
}

OSStatus PelornPlugin::GetParameterValueStrings(AudioUnitScope, AudioUnitParameterID, CFTypeRef*)
{
    return kAudioUnitErr_InvalidProperty;
}

UInt32 PelornPlugin::Version()
{
    return registeredVersion();
}

// ---- MIDI -------------------------------------------------------------------------------------

void PelornPlugin::deliver(uint8_t status, uint8_t data1, uint8_t data2, int32_t offset)
{
    // Event and list live on the stack, so the engine must be done with both when MIDIInput
    // returns.
    VstMidiEvent event;
    event.deltaFrames = offset;
    event.midiData[0] = status;
    event.midiData[1] = data1;
    event.midiData[2] = data2;
    VstEvents list;
    list.numEvents = 1;
    list.events[0] = &event;
    engine->MIDIInput(&list);
}

OSStatus PelornPlugin::MIDIEvent(UInt32 status, UInt32 data1, UInt32 data2, UInt32 offsetSampleFrame)
{
    // MIDI values fit in a byte; the offset keeps the event's frame position within the block.
    deliver(uint8_t(status), uint8_t(data1), uint8_t(data2), int32_t(offsetSampleFrame));
    return noErr;
}

OSStatus PelornPlugin::SysEx(const uint8_t* data, UInt32 length)
{
    // The length is tested before byte 1 is read, so a short message is never read past its end.
    // Each table row becomes a control change on the first MIDI channel at offset 0: a value of
    // 100 in byte 18 sets controller 21 to 100.
    if (data && length == kSysExDumpLength && data[1] == kSysExDumpManufacturer)
        for (const DumpEntry& e : kDumpTable)
            deliver(0xB0, e.controller, data[e.byte], 0);
    // The base class sees the message in either case, whether it was a dump or not.
    return AUMIDIBase::SysEx(data, length);
}

} // namespace Qx
