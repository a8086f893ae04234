/*
 * Runs an audio component outside a real audio program: it loads the bundle, opens one instance,
 * sets it up and then pulls sound from it block by block. The order is load, initialise, render;
 * songs and state files need only the loaded instance. Rendered blocks go to a stream or pile up
 * in memory, while a running sample count and the transport move on together with each call. Songs
 * travel as an archive wrapped in a state dictionary, and afterwards the component is asked
 * through its own properties whether the load went well.
 */
#include "tools/qxhost/Host.h"

#include "platform/clock/Clock.h"
#include "tools/qxhost/StateFile.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstddef>
#include <unistd.h>
#include <utility>

namespace {

// The component's own properties that the host reads (global scope).
constexpr AudioUnitPropertyID kPropertySongLength = 64004;  // Float64 seconds
constexpr AudioUnitPropertyID kPropertyLoadMessage = 64005; // CFStringRef, owned by the caller
constexpr AudioUnitPropertyID kPropertyOrderStart = 64006;  // Float64 seconds and quarters, element = entry
constexpr AudioUnitPropertyID kPropertyTransportRequests = 64007; // set: HostTransportRequestInfo
constexpr AudioUnitPropertyID kPropertyOpenRequest = 64008;       // set: CFStringRef, a path
constexpr AudioUnitPropertyID kPropertySongSummary = 64009;       // CFStringRef, owned by the caller
// Unlike the load message, which turns a restore into a failure, a warning goes with a song that
// did load.
constexpr AudioUnitPropertyID kPropertyLoadWarning = 64010;       // CFStringRef, owned by the caller
constexpr AudioUnitPropertyID kPropertyProcessEnding = 64011;     // set: no data

} // namespace

namespace QxHost {

namespace {
// A song handed over through the state; `spent`, when given, is freed once the state holds it.
bool restoreFrom(Instance& plugIn, const std::string& archive, std::string* spent, std::string& error,
                 const std::string& kind);
} // namespace

// The rate is read from the member because s has been moved from; this needs settings to be
// declared before transport.
Host::Host(Settings s) : settings(std::move(s)), transport(settings.rate) {}

Host::~Host()
{
    // The instance was opened from the component, so it has to go first.
    instance.reset();
    loadedComponent.reset();
}

bool Host::load(std::string& error)
{
    // The default path is stored back into the settings, so they name the bundle really used.
    if (settings.component.empty()) settings.component = defaultComponentPath();
    loadedComponent = Component::load(settings.component, error);
    if (!loadedComponent) return false;
    instance = Instance::open(*loadedComponent, error);
    if (!instance) {
        loadedComponent.reset();
        return false;
    }
    return true;
}

bool Host::initialise(std::string& error)
{
    if (!instance) {
        error = "No component is loaded.";
        return false;
    }
    // Writing the rate test as a negated comparison also rejects NaN, which a plain "rate <= 0"
    // would let through.
    if (settings.block < 1 || settings.channels < 1 || settings.channels > 2 || !(settings.rate > 0.0)) {
        error = "The block, channels or rate are out of range.";
        return false;
    }
    // The render loop asks for up to a whole block, so the limit told to the component, and the
    // buffers sized by it, may not be smaller: block 1024 with maxFrames 512 gives 1024.
    const UInt32 maxFrames = std::max(settings.maxFrames, settings.block);
    transport.setSampleRate(settings.rate);
    const HostCallbackInfo callbacks = transport.callbacks();
    // Each step runs only if the one before succeeded, so status keeps the first failure. Format,
    // slice limit and callbacks are all set before the instance is initialised.
    OSStatus status = instance->setHostIdentifier(settings.hostName.c_str());
    if (status == noErr) status = instance->setStreamFormat(settings.rate, settings.channels);
    if (status == noErr) status = instance->setMaximumFramesPerSlice(maxFrames);
    if (status == noErr) status = instance->setHostCallbacks(callbacks);
    if (status == noErr) status = instance->initialize();
    if (status != noErr) {
        error = "The component cannot be initialised (status " + std::to_string(status) + ").";
        return false;
    }
    for (auto& b : buffers)
        b.assign(maxFrames, 0.0f);
    // Gives one empty list per channel, which also discards audio kept from an earlier
    // initialisation.
    kept.assign(settings.channels, {});
    isInitialised = true;
    return true;
}

bool Host::offerTransportRequests(std::string& error)
{
    if (!instance) {
        error = "No component is loaded.";
        return false;
    }
    const HostTransportRequestInfo record = transport.requests();
    if (instance->setProperty(kPropertyTransportRequests, kAudioUnitScope_Global, 0, &record,
                              sizeof record) != noErr) {
        error = "The component takes no transport requests.";
        return false;
    }
    // Set only once the component has taken the record, so a refusal leaves the flag as it was.
    transport.acceptsRequests = true;
    return true;
}

void Host::endingProcess()
{
    if (instance) instance->setProperty(kPropertyProcessEnding, kAudioUnitScope_Global, 0, nullptr, 0);
}

bool Host::requestOpen(const std::string& path, std::string& error)
{
    if (!instance) {
        error = "No component is loaded.";
        return false;
    }
    CFStringRef text = CFStringCreateWithCString(kCFAllocatorDefault, path.c_str(), kCFStringEncodingUTF8);
    // The property's value is the string reference itself, so its address and the size of a
    // pointer are passed. When no string can be made from the path, the component is not called
    // and the error carries the invalid-value status.
    const OSStatus status =
        text ? instance->setProperty(kPropertyOpenRequest, kAudioUnitScope_Global, 0, &text, sizeof text)
             : OSStatus(kAudioUnitErr_InvalidPropertyValue);
    if (text) CFRelease(text);
    if (status != noErr) {
        error = "The component cannot open " + path + " (status " + std::to_string(status) + ").";
        return false;
    }
    return true;
}

// Makes one render call with count buffers, of which the first withData carry memory and the
// others a null pointer and size 0. With count 2 and withData 1, the component gets a place to
// write for the first channel only. The caller must keep frames within the limit set at
// initialisation, as nothing here checks it.
OSStatus Host::renderCall(UInt32 frames, UInt32 count, UInt32 withData)
{
    // The cast in the render call below passes our list off as the system's structure, whose array
    // is declared with a single element; a shifted array would make the component read the wrong
    // fields.
    static_assert(offsetof(List, buffers) == offsetof(AudioBufferList, buffers), "laid out as a buffer list");
    count = std::min(count, kMaxBuffers);
    list.numberBuffers = count;
    for (UInt32 b = 0; b < count; ++b) {
        // Before initialisation the buffers are empty, and they are then offered as null rather
        // than with a pointer to nothing.
        const bool data = b < withData && !buffers[b].empty();
        list.buffers[b] = AudioBuffer{1, data ? UInt32(buffers[b].size() * sizeof(float)) : 0,
                                      data ? buffers[b].data() : nullptr};
    }
    transport.takeRequest();
    AudioTimeStamp stamp{};
    // The stamp is the position of the block's first frame, so the count is raised only after the
    // call.
    stamp.sampleTime = double(hostSample);
    stamp.rateScalar = 1.0;
    stamp.smpteTime.type = smpteType;
    stamp.smpteTime.subframes = smpteSubframes;
    AudioUnitRenderActionFlags flags = 0;
    const OSStatus status =
        instance ? instance->render(&flags, &stamp, frames, reinterpret_cast<AudioBufferList*>(&list))
                 : kAudioUnitErr_Uninitialized;
    // Time moves on even when the render fails, which keeps the sample count and the transport in
    // step.
    hostSample += frames;
    transport.advance(frames);
    return status;
}

// Splits the request into blocks: 1000 frames at block 512 become 512 and 488. A failure ends the
// loop at once, but blocks already delivered stay delivered.
bool Host::render(uint64_t frames)
{
    while (frames > 0) {
        const UInt32 n = UInt32(std::min<uint64_t>(frames, settings.block));
        if (renderCall(n, settings.channels) != noErr) return false;
        // Zero means that no block has been rendered yet, so a clock reading of 0 is stored as 1
        // to keep the first time from being overwritten.
        if (firstBlockNanoseconds == 0)
            firstBlockNanoseconds = std::max<uint64_t>(Platform::Clock::nanoseconds(), 1);
        // A stream takes precedence: while one is set, nothing is added to the kept audio,
        // whatever keepAudio says.
        if (stream) {
            const float* channels[kMaxBuffers] = {};
            for (UInt32 c = 0; c < settings.channels && c < kMaxBuffers; ++c)
                channels[c] = buffers[c].data();
            if (!stream->write(channels, n)) return false;
        } else if (keepAudio)
            for (UInt32 c = 0; c < settings.channels && c < kept.size(); ++c)
                kept[c].insert(kept[c].end(), buffers[c].begin(), buffers[c].begin() + n);
        frames -= n;
    }
    return true;
}

void Host::clearAudio()
{
    // Only the samples go; the per-channel lists stay, because render appends to as many channels
    // as there are lists.
    for (auto& c : kept)
        c.clear();
}

void Host::dropAudio(uint64_t frames)
{
    // Removes the oldest frames. The count is capped at what the channel holds, so dropping 600 of
    // 512 empties it instead of running past the end.
    for (auto& c : kept)
        c.erase(c.begin(), c.begin() + std::ptrdiff_t(std::min<uint64_t>(frames, c.size())));
}

OSStatus Host::midi(UInt32 status, UInt32 data1, UInt32 data2, UInt32 offset)
{
    return instance ? instance->midiEvent(status, data1, data2, offset) : kAudioUnitErr_Uninitialized;
}

OSStatus Host::sysEx(const std::vector<uint8_t>& bytes)
{
    return instance ? instance->sysEx(bytes.data(), UInt32(bytes.size())) : kAudioUnitErr_Uninitialized;
}

bool Host::restoreSong(const std::string& archive, std::string& error, const std::string& kind)
{
    return restoreFrom(archive, nullptr, error, kind);
}

bool Host::restoreSong(std::string&& archive, std::string& error, const std::string& kind)
{
    // Both arguments are the same string: it is read through the first and emptied through the
    // second.
    return restoreFrom(archive, &archive, error, kind);
}

bool Host::restoreFrom(const std::string& archive, std::string* spent, std::string& error,
                       const std::string& kind)
{
    if (!instance) {
        error = "No component is loaded.";
        return false;
    }
    // Cleared before the attempt, so a failed restore cannot show the warning of the song before
    // it.
    loadWarning.clear();
    // The qualifier is needed, as the member function of the same name hides the free one.
    if (!QxHost::restoreFrom(*instance, archive, spent, error, kind)) return false;
    // A song loaded in part leaves what its reader lost.
    CFStringRef warning = nullptr;
    UInt32 size = sizeof warning;
    // Asked only after a successful restore. The string belongs to us once it is handed over, so
    // it is released whether or not its text could be copied.
    if (instance->getProperty(kPropertyLoadWarning, kAudioUnitScope_Global, 0, &warning, &size) == noErr &&
        warning) {
        char text[1024] = {};
        if (CFStringGetCString(warning, text, sizeof text, kCFStringEncodingUTF8)) loadWarning = text;
        CFRelease(warning);
    }
    return true;
}

bool restoreSong(Instance& plugIn, const std::string& archive, std::string& error, const std::string& kind)
{
    // Works on a bare instance without a Host, so a load warning is not fetched here.
    return restoreFrom(plugIn, archive, nullptr, error, kind);
}

bool restoreSong(Instance& plugIn, std::string&& archive, std::string& error, const std::string& kind)
{
    return restoreFrom(plugIn, archive, &archive, error, kind);
}

namespace {

// Wraps the archive in a fresh state dictionary, hands that to the component and then looks for a
// load message. When spent is given it points to the archive itself, so archive must not be read
// after the point where spent is emptied.
bool restoreFrom(Instance& plugIn, const std::string& archive, std::string* spent, std::string& error,
                 const std::string& kind)
{
    Instance* instance = &plugIn;
    // The class information names the component and carries the song; asking the component for
    // its own state first would have it save its empty song only for that to be replaced.
    const AudioComponentDescription& d = instance->description();
    CFMutableDictionaryRef copy = CFDictionaryCreateMutable(kCFAllocatorDefault, 0);
    const std::pair<const char*, int32_t> numbers[] = {{"version", 0},
                                                       {"type", int32_t(d.componentType)},
                                                       {"subtype", int32_t(d.componentSubType)},
                                                       {"manufacturer", int32_t(d.componentManufacturer)}};
    for (const auto& [name, value] : numbers) {
        // The local reference is released right after the value is stored, so the dictionary has
        // to hold one of its own; the data and the kind below follow the same pattern.
        CFNumberRef number = CFNumberCreate(kCFAllocatorDefault, kCFNumberSInt32Type, &value);
        CFDictionarySetValue(copy, CFStringMakeConstant(name), number);
        CFRelease(number);
    }
    CFDictionarySetValue(copy, CFStringMakeConstant("name"), CFStringMakeConstant("Untitled"));
    OSStatus status = noErr;
    // This copies the bytes, which is what allows the caller's string to be freed before the
    // component starts loading.
    CFDataRef data = CFDataCreate(kCFAllocatorDefault, reinterpret_cast<const uint8_t*>(archive.data()),
                                  CFIndex(archive.size()));
    CFDictionarySetValue(copy, CFStringMakeConstant("PalundoState"), data);
    CFRelease(data);
    // Swapping with a temporary gives the memory back at once, whereas clear() would usually keep
    // the capacity. A large song is then not held twice during the restore.
    if (spent) std::string().swap(*spent);
    // Without a kind the key is left out altogether, not stored as an empty string.
    if (!kind.empty()) {
        CFStringRef name =
            CFStringCreateWithCString(kCFAllocatorDefault, kind.c_str(), kCFStringEncodingUTF8);
        CFDictionarySetValue(copy, CFStringMakeConstant("PalundoStateKind"), name);
        CFRelease(name);
    }
    status = instance->restoreState(copy);
    CFRelease(copy);
    if (status != noErr) {
        error = "The component refused the state (status " + std::to_string(status) + ").";
        return false;
    }
    // A song the component could not load leaves its reason behind.
    CFStringRef message = nullptr;
    UInt32 size = sizeof message;
    // An accepted state does not prove that the song loaded: a message with text in it turns the
    // result into a failure and becomes the error. No message, or an empty one, counts as success.
    if (instance->getProperty(kPropertyLoadMessage, kAudioUnitScope_Global, 0, &message, &size) == noErr &&
        message) {
        char text[1024] = {};
        const bool got = CFStringGetCString(message, text, sizeof text, kCFStringEncodingUTF8);
        CFRelease(message);
        if (got && text[0]) {
            error = text;
            return false;
        }
    }
    return true;
}

} // namespace

// Gives an empty string when there is no instance, no summary or no way to convert it, so callers
// cannot tell these apart.
std::string Host::songSummary()
{
    CFStringRef summary = nullptr;
    UInt32 size = sizeof summary;
    if (!instance ||
        instance->getProperty(kPropertySongSummary, kAudioUnitScope_Global, 0, &summary, &size) != noErr ||
        !summary)
        return {};
    char text[2048] = {};
    const bool got = CFStringGetCString(summary, text, sizeof text, kCFStringEncodingUTF8);
    CFRelease(summary);
    return got ? text : "";
}

uint64_t Host::latencyFrames()
{
    Float64 seconds = 0.0;
    UInt32 size = sizeof seconds;
    // Answers that are not finite, not positive or above ten seconds count as no latency, which
    // also keeps the conversion below in range.
    if (!instance ||
        instance->getProperty(kAudioUnitProperty_Latency, kAudioUnitScope_Global, 0, &seconds, &size) !=
            noErr ||
        !std::isfinite(seconds) || seconds <= 0.0 || seconds > 10.0)
        return 0;
    // Rounds to the nearest frame: 0.0029 s at 44100 Hz is 127.89, so 128 frames.
    return uint64_t(std::llround(seconds * settings.rate));
}

double Host::songLength()
{
    Float64 seconds = 0.0;
    UInt32 size = sizeof seconds;
    // Zero stands for a failed query as well as for a song without length.
    if (!instance ||
        instance->getProperty(kPropertySongLength, kAudioUnitScope_Global, 0, &seconds, &size) != noErr ||
        !std::isfinite(seconds) || seconds < 0.0)
        return 0.0;
    return seconds;
}

bool Host::orderStart(int order, double& seconds, double& quarters)
{
    // Starting from -1 means that values the component leaves unwritten fail the checks below
    // instead of passing as time zero.
    Float64 start[2] = {-1.0, -1.0};
    UInt32 size = sizeof start;
    // A negative order is turned away before the cast, which would make it a huge unsigned
    // element. The caller's variables are written only after every check has passed.
    if (!instance || order < 0 ||
        instance->getProperty(kPropertyOrderStart, kAudioUnitScope_Global, AudioUnitElement(order), start,
                              &size) != noErr ||
        size != sizeof start || !std::isfinite(start[0]) || !std::isfinite(start[1]) || start[0] < 0.0 ||
        start[1] < 0.0)
        return false;
    seconds = start[0];
    quarters = start[1];
    return true;
}

bool Host::saveStateFile(const std::string& path, std::string& error)
{
    CFPropertyListRef state = nullptr;
    const OSStatus status = instance ? instance->saveState(&state) : kAudioUnitErr_Uninitialized;
    // Success without a state is an error too, since there would be nothing to write.
    if (status != noErr || !state) {
        error = "The component gave no state (status " + std::to_string(status) + ").";
        return false;
    }
    const bool ok = writeStateFile(path, static_cast<CFDictionaryRef>(state), error);
    // The saved state is ours to release, whether or not the file could be written.
    CFRelease(state);
    return ok;
}

bool Host::restoreStateFile(const std::string& path, std::string& error)
{
    if (!instance) {
        error = "No component is loaded.";
        return false;
    }
    CFMutableDictionaryRef state = readStateFile(path, error);
    if (!state) return false;
    // Only the status decides here: the load message is not queried and loadWarning keeps its
    // earlier value.
    const OSStatus status = instance->restoreState(state);
    CFRelease(state);
    if (status != noErr) {
        error = "The component refused the state in " + path + " (status " + std::to_string(status) + ").";
        return false;
    }
    return true;
}

std::string defaultComponentPath()
{
    char self[PATH_MAX];
    // readlink adds no terminating zero, so the path is built from the returned length.
    const ssize_t n = ::readlink("/proc/self/exe", self, sizeof self - 1);
    if (n <= 0) return "Quorvalen.component";
    std::string path(self, size_t(n));
    const size_t slash = path.rfind('/');
    // The bundle is expected beside the program: /opt/demo/host gives
    // /opt/demo/Quorvalen.component.
    return (slash == std::string::npos ? std::string(".") : path.substr(0, slash)) + "/Quorvalen.component";
}

} // namespace QxHost
