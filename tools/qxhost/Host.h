#pragma once
// One host session over one component instance: it loads the bundle, names itself, sets the
// format and its callbacks, initialises, and renders in blocks with time stamps into 0 to 4
// non-interleaved buffers, following a scripted transport. It sends MIDI and SysEx, saves and
// restores the state dictionary and state files, hands a song archive over the way a host
// gives back a project, and keeps what it rendered or streams it into a WAV file.
// Each session renders on the thread that calls it; sessions render one after another.
#include "tools/qxhost/HostLibrary.h"
#include "tools/qxhost/HostTransport.h"
#include "tools/qxhost/Wav.h"

#include <memory>
#include <string>
#include <vector>

namespace QxHost {

struct Settings
{
    std::string component;
    std::string hostName = "qxhost";
    double rate = 44100.0;
    UInt32 channels = 2;
    UInt32 block = 512;
    // The largest render call the host makes (at least the block).
    UInt32 maxFrames = 0;
};

class Host
{
public:
    static constexpr UInt32 kMaxBuffers = 4;

    explicit Host(Settings settings = {});
    ~Host();
    Host(const Host&) = delete;
    Host& operator=(const Host&) = delete;

    // Loads the bundle and opens an instance; false with the reason.
    bool load(std::string& error);
    // Identity, format, largest slice, callbacks, then Initialize; false with the reason.
    bool initialise(std::string& error);
    bool loaded() const { return instance != nullptr; }
    // Lets the component's editor start, stop and locate the transport (the editor then plays
    // through it); false with the reason when the component takes no such requests.
    bool offerTransportRequests(std::string& error);
    // Asks the component's editor to open the file at path as its document at its next tick;
    // false with the reason when the component keeps no such request or the path is too long.
    bool requestOpen(const std::string& path, std::string& error);
    bool initialised() const { return isInitialised; }

    Settings settings;
    Transport transport;
    // What the next time stamps carry.
    UInt32 smpteType = 0;
    int16_t smpteSubframes = 0;
    // Rendered blocks are kept for the WAV file unless this is false.
    bool keepAudio = true;
    // When set, rendered blocks go to this file as they come (and are not kept).
    WavStream* stream = nullptr;
    // When the first block came back from the component, on the program's clock; 0 before.
    uint64_t firstBlockNanoseconds = 0;

    // One render call of `frames` into `buffers` host buffers (0..4; those past the first
    // `withData` have null data pointers), at the host's current sample time, after the
    // transport request waiting is carried out. The transport and the sample time then move on. Allocates
    // nothing once initialised (without kept audio).
    OSStatus renderCall(UInt32 frames, UInt32 buffers, UInt32 withData = kMaxBuffers);
    // `frames` in blocks of the block size into the output's channels; false when a call failed.
    bool render(uint64_t frames);
    // The host buffer b after the last render call.
    const float* buffer(UInt32 b) const { return buffers[b].data(); }
    uint64_t sampleTime() const { return hostSample; }

    OSStatus midi(UInt32 status, UInt32 data1, UInt32 data2, UInt32 offset);
    OSStatus sysEx(const std::vector<uint8_t>& bytes);

    // The component's state with "PalundoState" replaced by the song's bytes (and their kind
    // under "PalundoStateKind" unless empty: a project archive), restored; false with the
    // component's own message when the song did not load.
    bool restoreSong(const std::string& bytes, std::string& error, const std::string& kind = {});
    // The same, freeing the bytes once the state holds them: a large module is then held twice,
    // not three times, while the component reads it.
    bool restoreSong(std::string&& bytes, std::string& error, const std::string& kind = {});
    // Tells the component that the process ends next without its teardown, so that it takes
    // away now what would outlive it (its text-command socket).
    void endingProcess();
    // What the reader lost of the song the last restoreSong gave when it loaded only in part;
    // else empty.
    std::string loadWarning;
    // The loaded song's own length in seconds from the component; 0 when it cannot tell.
    double songLength();
    // The song's title, channels, patterns, orders, instruments, samples and length, one
    // "name: value" a line; empty when the component gives none.
    std::string songSummary();
    // Seconds and quarter notes from the song's start to order entry `order`; false when the
    // song never plays it.
    bool orderStart(int order, double& seconds, double& quarters);
    // Frames by which the component's output lags, from its latency property; 0 without one.
    uint64_t latencyFrames();
    bool saveStateFile(const std::string& path, std::string& error);
    bool restoreStateFile(const std::string& path, std::string& error);

    // What was rendered, one vector per output channel.
    const std::vector<std::vector<float>>& audio() const { return kept; }
    void clearAudio();
    // Forgets the first frames of what was kept, as a host compensating a latency does.
    void dropAudio(uint64_t frames);

    Component* component() { return loadedComponent.get(); }
    Instance* plugIn() { return instance.get(); }

private:
    bool restoreFrom(const std::string& bytes, std::string* spent, std::string& error,
                     const std::string& kind);
    std::unique_ptr<Component> loadedComponent;
    std::unique_ptr<Instance> instance;
    bool isInitialised = false;
    uint64_t hostSample = 0;
    std::vector<float> buffers[kMaxBuffers];
    // A buffer list with room for kMaxBuffers entries.
    struct List
    {
        UInt32 numberBuffers;
        AudioBuffer buffers[kMaxBuffers];
    } list{};
    std::vector<std::vector<float>> kept;
};

// The folder of the running program's bundle beside it: "<program folder>/Quorvalen.component".
std::string defaultComponentPath();

// Hands a song archive (or a module or MIDI file of the kind) to an open instance through its
// state, as a host restores a session; false with the component's reason.
bool restoreSong(Instance& instance, const std::string& bytes, std::string& error,
                 const std::string& kind = {});
// The same, freeing the bytes once the state holds them.
bool restoreSong(Instance& instance, std::string&& bytes, std::string& error, const std::string& kind = {});

} // namespace QxHost
