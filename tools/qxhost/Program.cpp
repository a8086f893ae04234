/*
 * Turns a command line into one qxhost command and an exit code, writing messages to the streams
 * it is given. runProgram picks the command by its first word; helpers report trouble by filling a
 * Failure and returning false. A render goes through start and giveSong, then drives the transport
 * and streams a WAV file, so signature and tempo must be settled before bars are turned into
 * frames. A script runs line by line through a verb table on one Host that lives for the whole
 * script, and its first failure ends it.
 */
#include "tools/qxhost/Program.h"

#include "base/LeakChecked.h"
#include "platform/clock/Clock.h"
#include "tools/qxhost/Host.h"
#include "tools/qxhost/LivePlay.h"
#include "tools/qxhost/SongArchive.h"
#include "tools/qxhost/ViewHost.h"
#include "tools/qxhost/Wav.h"

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <istream>
#include <ostream>
#include <sstream>
#include <unistd.h>
#include <utility>

namespace QxHost {

// When set, a render that succeeds ends the process through _Exit instead of returning from
// runProgram, unless the build defines QX_LEAK_CHECKED. A caller with work to do after a render
// must leave it false.
bool renderEndsProcess = false;

namespace {

constexpr const char* kUsageText =
    "usage: qxhost render SONG OUT.wav [--bars N | --seconds S] [--tail S] [--tempo BPM] [--signature N/D]\n"
    "                     [--rate HZ] [--channels 1|2] [--block N] [--float] [--timing] [--host-name TEXT]\n"
    "                     [--component PATH]\n"
    "       qxhost run SCRIPT\n"
    "       qxhost info [SONG] [--component PATH]\n"
    "       qxhost view OUT.png [--song SONG] [--help-page PAGE] [--ms N] [--component PATH]\n"
    "       qxhost play SONG [--device NAME] [--from ORDER] [--loop] [--rate HZ] [--period FRAMES] [--paced] "
    "[--component "
    "PATH]\n"
    "       qxhost edit [SONG] [--device NAME] [--rate HZ] [--period FRAMES] [--paced] [--component PATH]\n"
    "       --verbose (with any command) shows the component's console messages";

// Longest render the program takes: a day of audio.
constexpr double kMaxSeconds = 86400.0;

// What a helper leaves behind when it returns false: the exit code and the message for the error
// stream. Callers start it as kDone with no text and read it only after a false, so a helper that
// fails has to fill both.
struct Failure
{
    int code;
    std::string why;
};

// Takes the text only as a whole: strtod must stop at the terminating null, so "12x" is refused,
// and isfinite turns away "inf" and "nan", which strtod accepts. errno is cleared first because
// strtod sets it on a range error but does not reset it. out may have been written even when the
// answer is false.
bool number(const std::string& text, double& out)
{
    if (text.empty()) return false;
    errno = 0;
    char* end = nullptr;
    out = std::strtod(text.c_str(), &end);
    return !errno && end && *end == 0 && std::isfinite(out);
}

// Base 0 lets strtoll go by the prefix: "0x90" is 144, and a leading zero means octal, so "010" is
// 8 and "08" is refused. The range is checked on the long long, before callers narrow it.
bool whole(const std::string& text, long long& out, long long lo, long long hi)
{
    if (text.empty()) return false;
    errno = 0;
    char* end = nullptr;
    out = std::strtoll(text.c_str(), &end, 0);
    return !errno && end && *end == 0 && out >= lo && out <= hi;
}

// Sets both numbers or neither. d & (d - 1) clears the lowest set bit, so it is 0 only for a power
// of two: 8 & 7 is 0 and passes, 6 & 5 is 4 and fails. The limits match those of
// Transport::setSignature, which is why callers can ignore its answer.
bool signature(const std::string& text, int& numerator, int& denominator)
{
    const size_t slash = text.find('/');
    long long n = 0, d = 0;
    if (slash == std::string::npos || !whole(text.substr(0, slash), n, 1, 64) ||
        !whole(text.substr(slash + 1), d, 1, 64) || (d & (d - 1)))
        return false;
    numerator = int(n);
    denominator = int(d);
    return true;
}

// The folder of a path exists and takes new files.
bool writableTarget(const std::string& path)
{
    // A bare "a.wav" is checked against ".", "/a.wav" against "/" and "out/a.wav" against "out".
    // Creating a file needs write and search permission on the folder, hence both access bits.
    // Only the folder is asked about: opening the file itself can still fail later.
    const size_t slash = path.rfind('/');
    const std::string folder = slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
    return !path.empty() && path.back() != '/' && ::access(folder.c_str(), W_OK | X_OK) == 0;
}

// Takes figures rather than a Host, so that a streamed render, which has them from its WavStream,
// and a script's audio share one format. 529200 frames at 44100 Hz print as 12.00 s.
void summary(std::ostream& out, const std::string& name, double frames, int channels, const Levels& l,
             double rate)
{
    char line[512];
    std::snprintf(line, sizeof line, "%s: %.2f s, %d Hz, %d channel%s, peak %.1f dBFS, RMS %.1f dBFS",
                  name.c_str(), frames / rate, int(rate), channels, channels == 1 ? "" : "s", dBFS(l.peak),
                  dBFS(l.rms));
    out << line << "\n";
}

void summary(std::ostream& out, const std::string& name, const Host& host)
{
    const auto& audio = host.audio();
    // Without channels there is no audio[0] to measure, so the frame count is 0.
    summary(out, name, double(audio.empty() ? 0 : audio[0].size()), int(audio.size()), levelsOf(audio),
            host.settings.rate);
}

bool writeOutput(Host& host, const std::string& path, bool asFloat, Failure& failure)
{
    std::string error;
    if (!writableTarget(path) || !writeWav(path, host.audio(), int(host.settings.rate), asFloat, error)) {
        // error is still empty when writableTarget refused the path, because writeWav was then not
        // called; that tells the two messages apart.
        failure = {kNoOutput,
                   error.empty() ? "Cannot write " + path + ": the folder does not take new files." : error};
        return false;
    }
    return true;
}

// Brings the host to the state rendering needs, doing only the steps not yet done, so it can be
// called ahead of anything that needs the component. Loading comes before initialising, and a
// failure of either gives kNoComponent. Scripts rely on repeat calls leaving the session as it is.
bool start(Host& host, Failure& failure)
{
    std::string error;
    if (!host.loaded() && !host.load(error)) {
        failure = {kNoComponent, "Cannot load the component: " + error};
        return false;
    }
    if (!host.initialised() && !host.initialise(error)) {
        failure = {kNoComponent, error};
        return false;
    }
    return true;
}

// A song read only in part plays what is there; `warnings` hears what its reader lost.
bool giveSong(Host& host, const std::string& path, Failure& failure, double* tempo = nullptr,
              std::ostream* warnings = nullptr)
{
    Song song;
    std::string error;
    if (readSong(path, song, error) != SongError::None) {
        failure = {kBadSong, error};
        return false;
    }
    // std::move lets the host take the bytes; after this only the song's tempo is read.
    if (!host.restoreSong(std::move(song.bytes), error, song.kind)) {
        failure = {kBadSong, error};
        return false;
    }
    // Handed back as read; render takes a value not above 0 to mean that the song states no tempo
    // and falls back to 120.
    if (tempo) *tempo = song.tempo;
    if (warnings && !host.loadWarning.empty()) *warnings << "qxhost: " << host.loadWarning << "\n";
    return true;
}

// Rounds to the nearest frame, so a product that lands just under a whole number does not lose
// one. seconds must not be negative, as the result is unsigned.
uint64_t framesOf(const Host& host, double seconds)
{
    return uint64_t(std::llround(seconds * host.settings.rate));
}

// Reads the transport's signature and tempo as they are now, so both must be set first. Eight bars
// of 3/4 at 90 BPM are 8 * 3 * 60 / 90 = 16 s, or 705600 frames at 44100 Hz.
uint64_t framesOfBars(const Host& host, double bars)
{
    return framesOf(host, bars * host.transport.barLength() * 60.0 / host.transport.tempo());
}

// ---- render --------------------------------------------------------------------------------------

int render(const std::vector<std::string>& a, std::ostream& out, std::ostream& err)
{
    Settings settings;
    std::string song, output;
    // Values that no option can give stand for "not given": -1 for bars and seconds, 0 for tempo.
    // The parser accepts only amounts above 0 for these three, so later tests against 0 tell the
    // cases apart.
    double bars = -1.0, seconds = -1.0, tail = 2.0, tempo = 0.0;
    int numerator = 4, denominator = 4;
    bool asFloat = false, timing = false;
    auto usage = [&](const std::string& why) {
        err << "qxhost: " << why << "\n";
        return kUsage;
    };
    for (size_t i = 1; i < a.size(); ++i) {
        const std::string& o = a[i];
        const bool hasValue = i + 1 < a.size();
        // The value is looked up before the option is known, but i moves past it only after flags
        // and plain names have been dealt with, so --float may end the line.
        const std::string value = hasValue ? a[i + 1] : "";
        long long n = 0;
        if (o == "--float") {
            asFloat = true;
            continue;
        }
        if (o == "--timing") {
            timing = true;
            continue;
        }
        if (o.rfind("--", 0) != 0) {
            // The first plain word is the song and the second the output, wherever they stand
            // among the options.
            if (song.empty())
                song = o;
            else if (output.empty())
                output = o;
            else
                return usage("one song and one output only: " + o);
            continue;
        }
        if (!hasValue) return usage(o + " needs a value");
        ++i;
        if (o == "--bars") {
            if (!number(value, bars) || bars <= 0.0) return usage("--bars takes a positive number");
        } else if (o == "--seconds") {
            if (!number(value, seconds) || seconds <= 0.0 || seconds > kMaxSeconds)
                return usage("--seconds takes a positive number");
        } else if (o == "--tail") {
            if (!number(value, tail) || tail < 0.0 || tail > kMaxSeconds)
                return usage("--tail takes 0 or more seconds");
        } else if (o == "--tempo") {
            if (!number(value, tempo) || tempo <= 0.0 || tempo > 999.0)
                return usage("--tempo takes beats per minute");
        } else if (o == "--signature") {
            if (!signature(value, numerator, denominator)) return usage("--signature takes N/D, such as 3/4");
        } else if (o == "--rate") {
            if (!whole(value, n, 8000, 384000)) return usage("--rate takes 8000 to 384000 Hz");
            settings.rate = double(n);
        } else if (o == "--channels") {
            if (!whole(value, n, 1, 2)) return usage("--channels takes 1 or 2");
            settings.channels = UInt32(n);
        } else if (o == "--block") {
            if (!whole(value, n, 1, 16384)) return usage("--block takes 1 to 16384 frames");
            settings.block = UInt32(n);
        } else if (o == "--host-name") {
            settings.hostName = value;
        } else if (o == "--component") {
            settings.component = value;
        } else {
            return usage("unknown option " + o);
        }
    }
    if (song.empty() || output.empty()) return usage("render needs a song and an output file");
    if (bars > 0.0 && seconds > 0.0) return usage("give --bars or --seconds, not both");

    Failure failure{kDone, {}};
    Host host(settings);
    // Set before framesOfBars needs the bar length; the parser has already held it to what the
    // transport accepts.
    host.transport.setSignature(numerator, denominator);
    double songTempo = 0.0;
    Song check;
    std::string error;
    // Read here ahead of the component, so that a bad song is reported without loading anything
    // and the kind is known before the callbacks are settled.
    if (readSong(song, check, error) != SongError::None) {
        err << "qxhost: " << error << "\n";
        return kBadSong;
    }
    if (!writableTarget(output)) {
        err << "qxhost: Cannot write " << output
            << ": the folder does not exist or does not take new files.\n";
        return kNoOutput;
    }
    // A module or MIDI file keeps its own tempo and its changes: the host then reports none,
    // unless one is asked for.
    const bool ownTempo = !check.kind.empty() && tempo <= 0.0;
    // Only the kind was wanted: the component is given the song from its own read.
    std::string().swap(check.bytes);
    // Has to precede start: absence is a null pointer in the callback record, so a record already
    // handed to the component would not follow the field.
    if (ownTempo) host.transport.beatAndTempo = Transport::Callback::Absent;
    if (!start(host, failure) || !giveSong(host, song, failure, &songTempo, &err)) {
        err << "qxhost: " << failure.why << "\n";
        return failure.code;
    }
    // The engine follows the host's tempo: the host plays at the song's unless told otherwise.
    host.transport.setTempo(tempo > 0.0 ? tempo : songTempo > 0.0 ? songTempo : 120.0);
    // Both calls raise the changed flag, which stands until the transport advances, so the first
    // block can report that playback began.
    host.transport.locate(0.0);
    host.transport.play();
    // Without a length, a module or MIDI file plays to its own end.
    const double own = ownTempo && bars <= 0.0 && seconds <= 0.0 ? host.songLength() : 0.0;
    // An explicit length in seconds wins, then the song's own, cut at kMaxSeconds, then bars, 8 by
    // default. own is above 0 only when neither option was given.
    const uint64_t length = seconds > 0.0 ? framesOf(host, seconds)
                            : own > 0.0   ? framesOf(host, std::min(own, kMaxSeconds))
                                          : framesOfBars(host, bars > 0.0 ? bars : 8.0);
    // The output lags the song by the component's latency: rendered on for as long and taken
    // from that much later, a note of the first row starts the file. The file is written as the
    // blocks come, so a render of any length holds one block.
    const uint64_t latency = host.latencyFrames();
    WavStream stream;
    if (!stream.open(output, int(host.settings.channels), int(host.settings.rate), asFloat, latency, error)) {
        err << "qxhost: " << error << "\n";
        return kNoOutput;
    }
    host.stream = &stream;
    // The transport stops where the song's length ends, and the tail is rendered with it stopped
    // so that notes ring out. With 10 s, a 2 s tail, 44100 Hz and a latency of 100, the host
    // renders 441000 and then 88300 frames, and the file holds 529200 of them.
    bool ok = host.render(length);
    host.transport.stop();
    ok = ok && host.render(framesOf(host, tail) + latency);
    // The stream is declared after the host and so is destroyed first; the host must not keep a
    // pointer to it.
    host.stream = nullptr;
    // Closed even after a failed render. A close that fails is reported as the output's fault
    // whether or not the render failed too, so the component is blamed only when the file closed
    // well.
    const bool closed = stream.close(error);
    if (!ok && closed) {
        err << "qxhost: The component failed to render.\n";
        return kNoComponent;
    }
    if (!closed) {
        err << "qxhost: " << error << "\n";
        return kNoOutput;
    }
    summary(out, output, double(stream.frames()), int(host.settings.channels), stream.levels(),
            host.settings.rate);
    if (timing) {
        // Milliseconds on the program's clock, which starts as main does.
        char line[160];
        // The second figure is read here, after close has returned, so it covers finishing the
        // file.
        std::snprintf(line, sizeof line, "timing: first block %.1f ms, file written %.1f ms",
                      double(host.firstBlockNanoseconds) * 1e-6,
                      double(Platform::Clock::nanoseconds()) * 1e-6);
        out << line << "\n";
    }
    // Checked builds tear down in full, so that the leak checker sees everything freed.
#ifndef QX_LEAK_CHECKED
    if (renderEndsProcess) {
        // _Exit runs no destructors and flushes no C++ streams, so the host is told first and both
        // streams are flushed by hand; the file is already closed.
        host.endingProcess();
        out.flush();
        err.flush();
        std::_Exit(kDone);
    }
#endif
    return kDone;
}

// ---- info -----------------------------------------------------------------------------------------

std::string fourCC(OSType code)
{
    std::string s;
    // The highest byte comes first: 0x61756D75 gives "aumu". The shift binds tighter than &, so
    // each pass shifts and then masks one byte.
    for (int shift = 24; shift >= 0; shift -= 8)
        s += char(code >> shift & 255);
    return s;
}

// What a song file is, by the kind readSong gives it.
const char* kindName(const std::string& kind)
{
    if (kind == ".it") return "Impulse Tracker module";
    if (kind == ".s3m") return "Scream Tracker 3 module";
    if (kind == ".xm") return "FastTracker 2 module";
    if (kind == ".mod") return "ProTracker module";
    if (kind == ".mid" || kind == ".smf") return "Standard MIDI file";
    // Any other kind ends here, the empty one included, which render treats as a song that follows
    // the host's tempo.
    return "project archive";
}

// The song as the component loaded it: its title first, then its kind, then the rest.
int songInfo(Host& host, const std::string& path, std::ostream& out, std::ostream& err)
{
    Song song;
    std::string error;
    Failure failure{kDone, {}};
    // This read serves only the kind; giveSong reads the file again for the component. info has
    // already loaded the host, so start has only the initialising left to do.
    if (readSong(path, song, error) != SongError::None) {
        err << "qxhost: " << error << "\n";
        return kBadSong;
    }
    if (!start(host, failure) || !giveSong(host, path, failure, nullptr, &err)) {
        err << "qxhost: " << failure.why << "\n";
        return failure.code;
    }
    const std::string summary = host.songSummary();
    // The kind line is slotted in by cutting just past the first newline. A summary without a
    // newline is taken as no song.
    const size_t first = summary.find('\n');
    if (first == std::string::npos) {
        err << "qxhost: The component describes no song.\n";
        return kNoComponent;
    }
    out << summary.substr(0, first + 1) << "kind: " << kindName(song.kind) << "\n"
        << summary.substr(first + 1);
    return kDone;
}

int info(const std::vector<std::string>& a, std::ostream& out, std::ostream& err)
{
    Settings settings;
    std::string song;
    for (size_t i = 1; i < a.size(); ++i) {
        // --component as the last word falls through to the usage message, as do a second song and
        // unknown options.
        if (a[i] == "--component" && i + 1 < a.size()) {
            settings.component = a[++i];
        } else if (a[i].rfind("--", 0) != 0 && song.empty()) {
            song = a[i];
        } else {
            err << "qxhost: info takes a song and --component PATH\n";
            return kUsage;
        }
    }
    Host host(settings);
    std::string error;
    // Loading is enough for the listing below, which reads properties without initialising; with a
    // song, songInfo initialises as well.
    if (!host.load(error)) {
        err << "qxhost: Cannot load the component: " << error << "\n";
        return kNoComponent;
    }
    if (!song.empty()) return songInfo(host, song, out, err);
    const BundleInfo& b = host.component()->info();
    Instance& unit = *host.plugIn();
    char version[64];
    // The upper 16 bits, then 8 and 8: 0x00010203 prints as 1.2.3.
    std::snprintf(version, sizeof version, "%u.%u.%u (0x%08X)", b.version >> 16, b.version >> 8 & 255,
                  b.version & 255, b.version);
    out << "component: type \"" << fourCC(b.type) << "\", subtype \"" << fourCC(b.subtype)
        << "\", manufacturer \"" << fourCC(b.manufacturer) << "\"\n";
    out << "version: " << version << "\n";
    AUChannelInfo channels[16];
    // size goes in as the room in bytes and comes back as the bytes filled in, so the count is
    // size over the element size. When the property cannot be read, the heading stands alone on
    // its line.
    UInt32 size = sizeof channels;
    out << "channel configurations:";
    if (unit.getProperty(kAudioUnitProperty_SupportedNumChannels, kAudioUnitScope_Global, 0, channels,
                         &size) == noErr)
        for (UInt32 i = 0; i < size / sizeof(AUChannelInfo); ++i)
            out << (i ? "," : "") << " " << channels[i].inChannels << " in, " << channels[i].outChannels
                << " out";
    out << "\n";
    AudioUnitParameterID ids[16];
    // Set again, since the call above may have changed it. Each id listed is then the element for
    // its own info, and a parameter whose info cannot be read is left out.
    size = sizeof ids;
    if (unit.getProperty(kAudioUnitProperty_ParameterList, kAudioUnitScope_Global, 0, ids, &size) == noErr)
        for (UInt32 i = 0; i < size / sizeof(AudioUnitParameterID); ++i) {
            AudioUnitParameterInfo p{};
            UInt32 psize = sizeof p;
            if (unit.getProperty(kAudioUnitProperty_ParameterInfo, kAudioUnitScope_Global, ids[i], &p,
                                 &psize) != noErr)
                continue;
            AudioUnitParameterValue value = 0.0f;
            unit.getParameter(ids[i], kAudioUnitScope_Global, 0, &value);
            char line[256];
            std::snprintf(line, sizeof line, "parameter %u: \"%s\", %g to %g, default %g, value %g", ids[i],
                          p.name, double(p.minValue), double(p.maxValue), double(p.defaultValue),
                          double(value));
            out << line << "\n";
        }
    return kDone;
}

// ---- scripts --------------------------------------------------------------------------------------

// ${NAME} replaced by the environment variable NAME (empty when unset).
std::string expand(const std::string& text)
{
    std::string out;
    for (size_t i = 0; i < text.size(); ++i) {
        // Looks for a closing brace only where "${" starts; npos sends the character through as it
        // is, which covers a lone $ and a "${" never closed. In "a${X}b" i is 1 and close is 4, so
        // the name is 4 - 1 - 2 = 1 character long.
        const size_t close = text[i] == '$' && i + 1 < text.size() && text[i + 1] == '{' ? text.find('}', i)
                                                                                         : std::string::npos;
        if (close == std::string::npos) {
            out += text[i];
            continue;
        }
        const char* value = std::getenv(text.substr(i + 2, close - i - 2).c_str());
        out += value ? value : "";
        // Goes on after the brace without looking into the value, so a "${" inside a variable is
        // not replaced in turn.
        i = close;
    }
    return out;
}

// Runs script lines against one host. line looks the first word up in kVerbs, makes the checks its
// row asks for and calls the row's member for the rest. The host's settings and transport last
// from line to line, so order matters: some verbs must come before the component loads, and those
// marked ready load and initialise it on first use.
class Script
{
public:
    Script(std::ostream& o) : out(o) {}

    // One line; false with the failure set.
    bool line(const std::vector<std::string>& w, Failure& failure);

    Host host;

private:
    using Words = std::vector<std::string>;
    // No upper bound on a verb's words.
    static constexpr int kAnyWords = -1;
    // usage completes the sentence "VERB takes ...". beforeLoad and ready ask for opposite states,
    // and no row sets both. run is a member pointer, so one method can serve several verbs and
    // tell them apart by w[0].
    struct Verb
    {
        const char* name;
        // The words a line may have, the verb's own included.
        int least, most;
        const char* usage;
        bool beforeLoad;
        bool ready;
        bool (Script::*run)(const Words&, Failure&);
    };
    static const Verb kVerbs[];

    bool component(const Words& w, Failure& f);
    bool hostName(const Words& w, Failure& f);
    bool rate(const Words& w, Failure& f);
    bool channels(const Words& w, Failure& f);
    bool block(const Words& w, Failure& f);
    bool callback(const Words& w, Failure& f);
    bool initialise(const Words& w, Failure& f);
    bool tempo(const Words& w, Failure& f);
    bool timeSignature(const Words& w, Failure& f);
    bool playOrStop(const Words& w, Failure& f);
    bool locate(const Words& w, Failure& f);
    bool cycle(const Words& w, Failure& f);
    bool smpte(const Words& w, Failure& f);
    bool render(const Words& w, Failure& f);
    bool midiBytes(const Words& w, Failure& f);
    bool load(const Words& w, Failure& f);
    bool state(const Words& w, Failure& f);
    bool write(const Words& w, Failure& f);

    // Returns false so that a check can set the failure and leave in one statement.
    static bool bad(Failure& failure, const std::string& why)
    {
        failure = {kUsage, why};
        return false;
    }
    // The load may have come from any verb marked ready, such as a midi line, not just from
    // initialise.
    bool before(const char* what, Failure& failure)
    {
        if (!host.loaded()) return true;
        failure = {kUsage, std::string(what) + " must come before the component is loaded"};
        return false;
    }
    bool ready(Failure& failure) { return start(host, failure); }
    // Hands the plug-in a new record, since the presence of each callback is settled when
    // callbacks() builds it. Without this, a callback switched to absent could still be reached
    // through the old one.
    void callbacksChanged()
    {
        if (host.initialised()) host.plugIn()->setHostCallbacks(host.transport.callbacks());
    }

    std::ostream& out;
};

bool Script::component(const Words& w, Failure&)
{
    host.settings.component = w[1];
    return true;
}

// Calls before itself, because its row in kVerbs leaves beforeLoad false.
bool Script::hostName(const Words& w, Failure& f)
{
    // The rest of the line: names hold spaces.
    if (!before("host-name", f)) return false;
    // The line was split at white space, so the words are joined again with single spaces; a run
    // of spaces in the script becomes one.
    std::string name = w[1];
    for (size_t i = 2; i < w.size(); ++i)
        name += " " + w[i];
    host.settings.hostName = name;
    return true;
}

// Only the setting changes here: the row's beforeLoad has already made sure that no component is
// loaded. channels and block rely on the same check.
bool Script::rate(const Words& w, Failure& f)
{
    long long n = 0;
    if (!whole(w[1], n, 8000, 384000)) return bad(f, "rate takes 8000 to 384000 Hz");
    host.settings.rate = double(n);
    return true;
}

bool Script::channels(const Words& w, Failure& f)
{
    long long n = 0;
    if (!whole(w[1], n, 1, 2)) return bad(f, "channels takes 1 or 2");
    host.settings.channels = UInt32(n);
    return true;
}

bool Script::block(const Words& w, Failure& f)
{
    long long n = 0;
    if (!whole(w[1], n, 1, 16384)) return bad(f, "block takes 1 to 16384 frames");
    host.settings.block = UInt32(n);
    return true;
}

bool Script::callback(const Words& w, Failure& f)
{
    // Points at the transport's own field, which is written only when both words are known.
    Transport::Callback* which = w[1] == "beat-and-tempo" ? &host.transport.beatAndTempo
                                 : w[1] == "musical-time" ? &host.transport.musicalTime
                                 : w[1] == "transport"    ? &host.transport.transportState
                                                          : nullptr;
    if (!which) return bad(f, "unknown callback " + w[1]);
    if (w[2] == "present")
        *which = Transport::Callback::Present;
    else if (w[2] == "absent")
        *which = Transport::Callback::Absent;
    else if (w[2] == "failing")
        *which = Transport::Callback::Failing;
    else
        return bad(f, "callback takes present, absent or failing");
    callbacksChanged();
    return true;
}

// Nothing is left to do: the row's ready flag makes line run start before this is called.
bool Script::initialise(const Words&, Failure&)
{
    return true;
}

bool Script::tempo(const Words& w, Failure& f)
{
    double x = 0.0;
    if (!number(w[1], x) || x <= 0.0 || x > 999.0) return bad(f, "tempo takes beats per minute");
    // The position in quarter notes stays; bars rendered after this line are counted at the new
    // tempo.
    host.transport.setTempo(x);
    return true;
}

bool Script::timeSignature(const Words& w, Failure& f)
{
    int a = 0, b = 0;
    if (!signature(w[1], a, b)) return bad(f, "signature takes N/D, such as 3/4");
    host.transport.setSignature(a, b);
    return true;
}

bool Script::playOrStop(const Words& w, Failure&)
{
    // Only the play and stop rows lead here, so anything but play is a stop.
    w[0] == "play" ? host.transport.play() : host.transport.stop();
    return true;
}

bool Script::locate(const Words& w, Failure& f)
{
    double x = 0.0;
    if (!number(w[1], x) || x < 0.0) return bad(f, "locate takes a position of 0 or more quarter notes");
    host.transport.locate(x);
    return true;
}

bool Script::cycle(const Words& w, Failure& f)
{
    // The row allows 2 to 4 words, so the shape is checked here: off alone, or on with both ends.
    // "cycle on 4" passes the row and is refused below.
    if (w.size() == 2 && w[1] == "off") {
        host.transport.setCycle(false, 0.0, 0.0);
        return true;
    }
    double a = 0.0, b = 0.0;
    if (w.size() != 4 || w[1] != "on") return bad(f, "cycle takes on START END or off");
    // Checked ahead of setCycle, which would switch cycling off for bad bounds without saying so.
    if (!number(w[2], a) || !number(w[3], b) || a < 0.0 || b <= a)
        return bad(f, "cycle needs 0 <= START < END");
    host.transport.setCycle(true, a, b);
    return true;
}

bool Script::smpte(const Words& w, Failure& f)
{
    long long n = 0, sub = 0;
    // Subframes are read only when a third word is there; left out, they go back to 0 rather than
    // keep an earlier value. The ranges make both narrowing casts exact.
    if (!whole(w[1], n, 0, 0xFFFFFFFF) || (w.size() == 3 && !whole(w[2], sub, -32768, 32767)))
        return bad(f, "smpte takes a type and subframes of 16 bits");
    host.smpteType = UInt32(n);
    host.smpteSubframes = int16_t(sub);
    return true;
}

bool Script::render(const Words& w, Failure& f)
{
    double x = 0.0;
    if (!number(w[2], x) || x < 0.0 || x > kMaxSeconds * host.settings.rate)
        return bad(f, "render takes a positive amount");
    // bars go by the signature and tempo in force at this line. blocks and frames drop a fraction:
    // with a block of 512, "render blocks 2.5" gives 1024 frames.
    uint64_t frames = 0;
    if (w[1] == "seconds" && x <= kMaxSeconds)
        frames = framesOf(host, x);
    else if (w[1] == "bars")
        frames = framesOfBars(host, x);
    else if (w[1] == "blocks")
        frames = uint64_t(x) * host.settings.block;
    else if (w[1] == "frames")
        frames = uint64_t(x);
    else
        return bad(f, "render takes seconds, bars, blocks or frames");
    if (!host.render(frames)) {
        f = {kNoComponent, "the component failed to render"};
        return false;
    }
    return true;
}

// Serves midi and sysex. "midi 0x90 60 100 at 64" collects 144, 60 and 100, then reads 64 as the
// offset, which is 0 when left out. For sysex, "at" is just a word that is no number and is
// refused.
bool Script::midiBytes(const Words& w, Failure& f)
{
    const std::string& c = w[0];
    std::vector<uint8_t> bytes;
    long long n = 0, offset = 0;
    for (size_t i = 1; i < w.size(); ++i) {
        if (c == "midi" && w[i] == "at") {
            // i + 2 equal to the word count means that exactly one word follows "at", so nothing
            // can trail the offset.
            if (i + 2 != w.size() || !whole(w[i + 1], offset, 0, 16383))
                return bad(f, "midi ... at OFFSET takes 0 to 16383");
            break;
        }
        if (!whole(w[i], n, 0, 255)) return bad(f, c + " takes bytes of 0 to 255: " + w[i]);
        bytes.push_back(uint8_t(n));
    }
    if (c == "midi") {
        // The row's word limits alone would let through five bytes, or "midi at 5" with none,
        // hence the count here.
        if (bytes.empty() || bytes.size() > 3) return bad(f, "midi takes 1 to 3 bytes");
        // Messages of one or two bytes, such as a program change, get zeros for the rest, as
        // host.midi is given three.
        bytes.resize(3, 0);
        host.midi(bytes[0], bytes[1], bytes[2], UInt32(offset));
    } else {
        if (bytes.empty()) return bad(f, "sysex takes its bytes");
        host.sysEx(bytes);
    }
    return true;
}

bool Script::load(const Words& w, Failure& f)
{
    // Asks giveSong for neither the tempo nor the warnings; a script sets the transport's tempo
    // with its own tempo line.
    return giveSong(host, w[1], f);
}

bool Script::state(const Words& w, Failure& f)
{
    const bool save = w[0] == "save-state";
    std::string error;
    if (save ? host.saveStateFile(w[1], error) : host.restoreStateFile(w[1], error)) return true;
    // A save that fails counts as an output that cannot be written, a restore as a bad song.
    f = {save ? kNoOutput : kBadSong, error};
    return false;
}

bool Script::write(const Words& w, Failure& f)
{
    if (w.size() == 3 && w[2] != "float") return bad(f, "write takes OUT.wav and optionally float");
    // The row leaves ready false and the host is started here, after the option check, so a
    // misspelt option is reported without loading the component.
    if (!ready(f) || !writeOutput(host, w[1], w.size() == 3, f)) return false;
    summary(out, w[1], host);
    return true;
}

// The script's verbs: the words a line may have, what they are, whether the verb must come
// before the component loads or needs it ready, and its work, which checks what the words say.
const Script::Verb Script::kVerbs[] = {
    {"component", 2, 2, "a path", true, false, &Script::component},
    {"host-name", 2, kAnyWords, "a name", false, false, &Script::hostName},
    {"rate", 2, 2, "a rate in Hz", true, false, &Script::rate},
    {"channels", 2, 2, "1 or 2", true, false, &Script::channels},
    {"block", 2, 2, "a frame count", true, false, &Script::block},
    {"callback", 3, 3, "a callback (beat-and-tempo, musical-time, transport) and present, absent or failing",
     false, false, &Script::callback},
    {"initialise", 1, 1, "nothing", false, true, &Script::initialise},
    {"initialize", 1, 1, "nothing", false, true, &Script::initialise},
    {"tempo", 2, 2, "beats per minute", false, false, &Script::tempo},
    {"signature", 2, 2, "N/D", false, false, &Script::timeSignature},
    {"play", 1, 1, "nothing", false, false, &Script::playOrStop},
    {"stop", 1, 1, "nothing", false, false, &Script::playOrStop},
    {"locate", 2, 2, "a position in quarter notes", false, false, &Script::locate},
    {"cycle", 2, 4, "on START END or off", false, false, &Script::cycle},
    {"smpte", 2, 3, "a type and optional subframes", false, false, &Script::smpte},
    {"render", 3, 3, "seconds S, bars N, blocks N or frames N", false, true, &Script::render},
    // Up to three bytes, then optionally "at" and an offset.
    {"midi", 2, 6, "1 to 3 bytes", false, true, &Script::midiBytes},
    {"sysex", 2, kAnyWords, "its bytes", false, true, &Script::midiBytes},
    {"load", 2, 2, "a song archive", false, true, &Script::load},
    {"save-state", 2, 2, "a state file", false, true, &Script::state},
    {"restore-state", 2, 2, "a state file", false, true, &Script::state},
    {"write", 2, 3, "OUT.wav and optionally float", false, false, &Script::write},
};

// Needs at least one word, which runScript ensures. The word count is checked first, so a member
// may index w up to the row's least without looking; then beforeLoad, and only then ready, which
// may load the component. A line with a wrong word count is thus refused before anything loads.
bool Script::line(const std::vector<std::string>& w, Failure& f)
{
    for (const Verb& verb : kVerbs) {
        if (w[0] != verb.name) continue;
        const int words = int(w.size());
        if (words < verb.least || (verb.most != kAnyWords && words > verb.most))
            return bad(f, w[0] + " takes " + verb.usage);
        if (verb.beforeLoad && !before(verb.name, f)) return false;
        if (verb.ready && !ready(f)) return false;
        return (this->*verb.run)(w, f);
    }
    f = {kUsage, "unknown command " + w[0]};
    return false;
}

} // namespace

int runScript(std::istream& in, std::ostream& out, std::ostream& err)
{
    Script script(out);
    std::string text;
    for (int number = 1; std::getline(in, text); ++number) {
        // Cut before expansion, so a # that comes out of a variable stays, while one written
        // inside a word starts a comment.
        const size_t hash = text.find('#');
        if (hash != std::string::npos) text.resize(hash);
        std::istringstream words(text);
        std::vector<std::string> w;
        // Split first and expanded after: a variable whose value holds spaces stays one word, so a
        // path with spaces can be passed. An unset variable can leave an empty word, which still
        // counts.
        for (std::string word; words >> word;)
            w.push_back(expand(word));
        // number goes on counting blank and comment lines, so that messages match the script's own
        // lines.
        if (w.empty()) continue;
        Failure failure{kDone, {}};
        if (!script.line(w, failure)) {
            err << "qxhost: line " << number << ": " << failure.why << "\n";
            return failure.code;
        }
    }
    return kDone;
}

namespace {

// ---- view -----------------------------------------------------------------------------------------

// The plug-in's view on the headless host: its timers run for the given milliseconds, then its
// picture is written as a PNG.
int view(const std::vector<std::string>& a, std::ostream& out, std::ostream& err)
{
    auto usage = [&](const std::string& why) {
        err << "qxhost: " << why << "\n";
        return kUsage;
    };
    std::string png;
    std::string component;
    std::string songPath;
    std::string helpPage;
    long long ms = 300;
    for (size_t i = 1; i < a.size(); ++i) {
        const std::string& o = a[i];
        if (o.rfind("--", 0) != 0) {
            if (!png.empty()) return usage("one output only: " + o);
            png = o;
            continue;
        }
        if (i + 1 >= a.size()) return usage(o + " needs a value");
        // Each option here takes a value, unlike render's, so it is fetched before the option is
        // looked at.
        const std::string& value = a[++i];
        if (o == "--ms") {
            if (!whole(value, ms, 0, 3600000)) return usage("--ms takes 0 to 3600000 milliseconds");
        } else if (o == "--component") {
            component = value;
        } else if (o == "--song") {
            songPath = value;
        } else if (o == "--help-page") {
            if (value.empty()) return usage("--help-page needs a page");
            helpPage = value;
        } else {
            return usage("unknown option " + o);
        }
    }
    if (png.empty()) return usage("view needs an output file");
    Song song;
    std::string songError;
    // The song and then the folder are checked before renderView is called, so their faults get
    // their own exit codes.
    if (!songPath.empty() && readSong(songPath, song, songError) != SongError::None) {
        err << "qxhost: " << songError << "\n";
        return kBadSong;
    }
    if (!writableTarget(png)) {
        err << "qxhost: Cannot write " << png << ".\n";
        return kNoOutput;
    }
    if (component.empty()) component = defaultComponentPath();
    std::string error;
    // The null pointer marks that no song was given. ms lies between 0 and an hour, so the cast
    // keeps its value.
    if (!renderView(component, uint64_t(ms), png, error, songPath.empty() ? nullptr : &song, helpPage)) {
        // The picture is the last step: anything before it is the component's failing.
        const bool unwritten = error.rfind("cannot write ", 0) == 0;
        // The message's opening words decide both the prefix and the exit code, so a change to
        // renderView's "cannot write " wording has to be made here too.
        err << "qxhost: " << (unwritten ? "" : "Cannot show the component's view: ") << error << "\n";
        return unwritten ? kNoOutput : kNoComponent;
    }
    out << png << ": the view after " << ms << " ms\n";
    return kDone;
}

} // namespace

// The first word is the command, and the whole list is passed on, which is why the parsers begin
// at index 1.
int runProgram(const std::vector<std::string>& a, std::ostream& out, std::ostream& err)
{
    if (a.empty()) {
        err << kUsageText << "\n";
        return kUsage;
    }
    if (a[0] == "render") return render(a, out, err);
    if (a[0] == "info") return info(a, out, err);
    if (a[0] == "view") return view(a, out, err);
    if (a[0] == "play") return playCommand(a, out, err);
    if (a[0] == "edit") return editCommand(a, out, err);
    if (a[0] == "run") {
        if (a.size() != 2) {
            err << "qxhost: run takes one script\n";
            return kUsage;
        }
        // A script that cannot be opened counts as a usage fault; failures inside it bring their
        // own code from runScript.
        std::ifstream script(a[1]);
        if (!script) {
            err << "qxhost: The script " << a[1] << " cannot be read.\n";
            return kUsage;
        }
        return runScript(script, out, err);
    }
    err << "qxhost: unknown command " << a[0] << " (render, run, info, view, play or edit)\n";
    return kUsage;
}

} // namespace QxHost
