#include "tools/qxhost/LivePlay.h"

#include "tools/qxhost/Program.h"
#include "tools/qxhost/SongArchive.h"
#include "tools/qxhost/ViewHost.h"
#include "platform/cocoa/HostWindow.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <ostream>

namespace QxHost {

namespace {

std::atomic<bool> gStatusOnTerminal{false};
volatile std::sig_atomic_t gInterrupted = 0;
// Called from the SIGINT handler too: it must be async-signal-safe.
void (*gOnInterrupt)() = nullptr;

void onSignal(int)
{
    gInterrupted = 1;
    if (gOnInterrupt) gOnInterrupt();
}

// SIGINT caught while alive; the old disposition comes back after.
class InterruptScope
{
public:
    explicit InterruptScope(void (*wake)() = nullptr)
    {
        gInterrupted = 0;
        gOnInterrupt = wake;
        struct sigaction action
        {
        };
        action.sa_handler = &onSignal;
        sigemptyset(&action.sa_mask);
        sigaction(SIGINT, &action, &previous);
    }
    ~InterruptScope()
    {
        sigaction(SIGINT, &previous, nullptr);
        gOnInterrupt = nullptr;
    }
    bool interrupted() const { return gInterrupted != 0; }

private:
    struct sigaction previous
    {
    };
};

void sleepMs(int ms)
{
    timespec t{ms / 1000, long(ms % 1000) * 1000000};
    nanosleep(&t, nullptr); // a signal ends it early
}

bool whole(const std::string& text, long long& out, long long lo, long long hi)
{
    if (text.empty()) return false;
    errno = 0;
    char* end = nullptr;
    out = std::strtoll(text.c_str(), &end, 10);
    return !errno && end && *end == 0 && out >= lo && out <= hi;
}

struct LiveOptions
{
    std::string song;
    std::string component;
    Platform::Audio::PcmSettings pcm;
    bool loop = false;
    int from = -1; // order entry, -1 for the start
};

// Options shared by play and edit; false with the usage fault in why.
bool parse(const std::vector<std::string>& a, bool forPlay, LiveOptions& o, std::string& why)
{
    for (size_t i = 1; i < a.size(); ++i) {
        const std::string& arg = a[i];
        if (arg.rfind("--", 0) != 0) {
            if (!o.song.empty()) {
                why = "one song only: " + arg;
                return false;
            }
            o.song = arg;
            continue;
        }
        if (forPlay && arg == "--loop") {
            o.loop = true;
            continue;
        }
        if (arg == "--paced") {
            o.pcm.paced = true;
            continue;
        }
        if (i + 1 >= a.size()) {
            why = arg + " needs a value";
            return false;
        }
        const std::string& value = a[++i];
        long long n = 0;
        if (arg == "--device") {
            o.pcm.device = value;
        } else if (arg == "--rate") {
            if (!whole(value, n, 8000, 384000)) {
                why = "--rate takes 8000 to 384000 Hz";
                return false;
            }
            o.pcm.rate = unsigned(n);
        } else if (arg == "--period") {
            if (!whole(value, n, 16, 8192)) {
                why = "--period takes 16 to 8192 frames";
                return false;
            }
            o.pcm.period = unsigned(n);
        } else if (forPlay && arg == "--from") {
            if (!whole(value, n, 0, 255)) {
                why = "--from takes an order entry, 0 to 255";
                return false;
            }
            o.from = int(n);
        } else if (arg == "--component") {
            o.component = value;
        } else {
            why = "unknown option " + arg;
            return false;
        }
    }
    return true;
}

Settings hostSettings(const LiveOptions& o, const Platform::Audio::PcmOutput& output)
{
    Settings s;
    s.component = o.component;
    s.rate = output.rate();
    s.channels = std::min(2u, output.channels());
    s.block = output.period();
    s.maxFrames = output.period();
    return s;
}

// Whether the editor opens the file as its document by its name: the kinds the component's
// loader tells by their extension. Any other is handed over as the host's state.
bool opensByName(const std::string& path)
{
    const size_t dot = path.rfind('.');
    if (dot == std::string::npos || path.find('/', dot) != std::string::npos) return false;
    std::string extension = path.substr(dot);
    for (char& c : extension)
        c = char(std::tolower(static_cast<unsigned char>(c)));
    for (const char* kind : {".kv", ".zip", ".it", ".s3m", ".xm", ".mod", ".mid", ".smf"})
        if (extension == kind) return true;
    return false;
}

// The song read, the device opened and a host over the device's format loaded, initialised
// and given the song when there is one (unless the editor is to open it itself); the exit code
// of a failure, with its message written.
int openLive(const LiveOptions& o, const char* command, std::ostream& err,
             std::unique_ptr<Platform::Audio::PcmOutput>& output, std::unique_ptr<Host>& host, double& tempo,
             bool handOver = true)
{
    const std::string prefix = std::string("qxhost ") + command + ": ";
    Song song;
    std::string error;
    if (!o.song.empty() && readSong(o.song, song, error) != SongError::None) {
        err << prefix << error << "\n";
        return kBadSong;
    }
    output = Platform::Audio::PcmOutput::open(o.pcm, error);
    if (!output) {
        err << prefix << error << "\n";
        return kNoComponent;
    }
    host = std::make_unique<Host>(hostSettings(o, *output));
    host->keepAudio = false;
    // A module or MIDI file keeps its own tempo and its changes.
    if (!song.kind.empty()) host->transport.beatAndTempo = Transport::Callback::Absent;
    if (!host->load(error) || !host->initialise(error)) {
        err << prefix << "Cannot load the component: " << error << "\n";
        return kNoComponent;
    }
    if (!o.song.empty() && handOver && !host->restoreSong(song.bytes, error, song.kind)) {
        err << prefix << error << "\n";
        return kBadSong;
    }
    tempo = song.tempo > 0.0 ? song.tempo : 120.0;
    host->transport.setTempo(tempo);
    return kDone;
}

std::string clock(double seconds)
{
    char text[32];
    const int whole = int(seconds);
    std::snprintf(text, sizeof text, "%d:%02d.%d", whole / 60, whole % 60, int((seconds - whole) * 10));
    return text;
}

} // namespace

void setStatusTerminal(bool terminal)
{
    gStatusOnTerminal.store(terminal);
}

LivePlayer::LivePlayer(Host& h, uint64_t song, uint64_t tail, bool loops, double loopTo)
    : host(h), songFrames(song), tailFrames(tail), loop(loops), loopQuarters(loopTo)
{
}

bool LivePlayer::renderPart(float* const* channels, unsigned deviceChannels, unsigned offset, unsigned frames)
{
    if (frames == 0) return true;
    if (host.renderCall(frames, host.settings.channels) != noErr) {
        renderFailed.store(true);
        return false;
    }
    for (unsigned c = 0; c < deviceChannels; ++c) {
        const float* from = host.buffer(std::min(c, host.settings.channels - 1));
        std::copy(from, from + frames, channels[c] + offset);
    }
    return true;
}

bool LivePlayer::renderPeriod(float* const* channels, unsigned deviceChannels, unsigned frames)
{
    unsigned done = 0;
    bool ok = true;
    // The song's end falls inside the period: the transport changes on its very frame, as in
    // an offline render.
    while (ok && done < frames && songFrames > 0 && inSong < songFrames) {
        const unsigned n = unsigned(std::min<uint64_t>(frames - done, songFrames - inSong));
        ok = renderPart(channels, deviceChannels, done, n);
        done += n;
        inSong += n;
        if (inSong < songFrames) break;
        if (loop) {
            inSong = 0;
            host.transport.locate(loopQuarters);
        } else {
            host.transport.stop();
        }
    }
    if (ok && done < frames) {
        const unsigned n = frames - done;
        ok = renderPart(channels, deviceChannels, done, n);
        if (songFrames > 0 && inSong >= songFrames)
            inTail += n;
        else
            inSong += n;
        done = frames;
    }
    if (!ok) {
        for (unsigned c = 0; c < deviceChannels; ++c)
            std::fill(channels[c], channels[c] + frames, 0.0f);
        return false;
    }
    played.fetch_add(frames);
    return songFrames == 0 || inSong < songFrames || inTail < tailFrames;
}

int playCommand(const std::vector<std::string>& a, std::ostream& out, std::ostream& err)
{
    // Ctrl-C from the start: a stop while loading still ends cleanly.
    InterruptScope interrupt;
    LiveOptions o;
    std::string why;
    if (!parse(a, true, o, why)) {
        err << "qxhost play: " << why << "\n";
        return kUsage;
    }
    if (o.song.empty()) {
        err << "qxhost play: play needs a song\n";
        return kUsage;
    }
    std::unique_ptr<Platform::Audio::PcmOutput> output;
    std::unique_ptr<Host> live;
    double tempo = 0.0;
    if (const int code = openLive(o, "play", err, output, live, tempo); code != kDone) return code;
    Host& host = *live;

    const double rate = host.settings.rate;
    const double length = host.songLength();
    // Where each order entry starts, for the status line; -1 for one the song never plays.
    std::vector<double> entries(256, -1.0);
    double fromSeconds = 0.0, fromQuarters = 0.0;
    for (int i = 0; i < int(entries.size()); ++i) {
        double quarters = 0.0;
        if (!host.orderStart(i, entries[size_t(i)], quarters)) entries[size_t(i)] = -1.0;
        if (i == o.from) fromQuarters = quarters;
    }
    if (o.from >= 0) {
        if (entries[size_t(o.from)] < 0.0) {
            err << "qxhost play: the song never plays order entry " << o.from << "\n";
            return kUsage;
        }
        fromSeconds = entries[size_t(o.from)];
    }
    // A song that cannot tell its length plays eight bars, as render does.
    const double seconds = length > 0.0 ? length : 8.0 * host.transport.barLength() * 60.0 / tempo;
    const uint64_t songFrames = uint64_t(std::llround(std::max(0.0, seconds - fromSeconds) * rate));
    const uint64_t tail = uint64_t(std::llround(2.0 * rate)) + host.latencyFrames();
    LivePlayer player(host, std::max<uint64_t>(1, songFrames), tail, o.loop, fromQuarters);
    host.transport.locate(fromQuarters);
    host.transport.play();
    if (interrupt.interrupted()) return kInterrupted;
    const unsigned channels = output->channels();
    if (!output->start(
            [&player, channels](float* const* buffers, unsigned frames) {
                return player.renderPeriod(buffers, channels, frames);
            },
            why)) {
        err << "qxhost play: " << why << "\n";
        return kNoComponent;
    }
    const bool status = gStatusOnTerminal.load();
    if (status && !output->note().empty()) err << "qxhost play: " << output->note() << "\n";
    while (output->running() && !interrupt.interrupted()) {
        sleepMs(100);
        if (!status) continue;
        const double at = fromSeconds + double(player.position()) / rate;
        int entry = -1;
        for (int i = 0; i < int(entries.size()); ++i)
            if (entries[size_t(i)] >= 0.0 && entries[size_t(i)] <= at &&
                (entry < 0 || entries[size_t(i)] >= entries[size_t(entry)]))
                entry = i;
        char line[160];
        std::snprintf(line, sizeof line, "\r%s / %s  order %03d  render %3.0f%%  xruns %u   ",
                      clock(std::min(at, seconds)).c_str(), clock(seconds).c_str(), std::max(entry, 0),
                      output->load() * 100.0, output->xruns());
        err << line;
        err.flush();
    }
    const bool interrupted = interrupt.interrupted();
    output->stop(true);
    if (status) err << "\n";
    if (player.failed()) {
        err << "qxhost play: The component failed to render.\n";
        return kNoComponent;
    }
    const std::string note = output->note();
    if (!interrupted && note.rfind("the sound device stopped", 0) == 0) {
        err << "qxhost play: " << note << "\n";
        return kNoOutput;
    }
    out << o.song << ": played " << clock(double(player.position()) / rate)
        << (o.from >= 0 ? " from order entry " + std::to_string(o.from) : std::string()) << " through \""
        << o.pcm.device << "\" (" << output->sampleFormat() << ", " << output->rate() << " Hz, period "
        << output->period() << "), " << output->xruns() << " xruns" << (interrupted ? ", interrupted" : "")
        << "\n";
    return interrupted ? kInterrupted : kDone;
}

namespace {
std::atomic<PluginView*> gEditView{nullptr};
void wakeEditor()
{
    if (PluginView* v = gEditView.load()) v->wakeWindow();
}
} // namespace

int editCommand(const std::vector<std::string>& a, std::ostream& out, std::ostream& err)
{
    InterruptScope interrupt(&wakeEditor);
    // A display that goes away under a write is an error to report, not a signal to die of.
    std::signal(SIGPIPE, SIG_IGN);
    LiveOptions o;
    std::string why;
    if (!parse(a, false, o, why)) {
        err << "qxhost edit: " << why << "\n";
        return kUsage;
    }
    // The display first: without one nothing else is worth opening.
    const char* display = std::getenv("DISPLAY");
    if (Platform::Cocoa::chosenDisplay() == Platform::Cocoa::DisplayKind::Offscreen && display && *display) {
        err << "qxhost edit: cannot open the display (QX_DISPLAY is offscreen)\n";
        return kNoComponent;
    }
    if (!display || !*display) {
        err << "qxhost edit: cannot open the display (DISPLAY is not set)\n";
        return kNoComponent;
    }
    std::unique_ptr<Platform::Audio::PcmOutput> output;
    std::unique_ptr<Host> live;
    double tempo = 0.0;
    // The person's file is the editor's document: opened by its name, it is saved in its place.
    const bool byName = !o.song.empty() && opensByName(o.song);
    if (const int code = openLive(o, "edit", err, output, live, tempo, !byName); code != kDone) return code;
    Host& host = *live;
    if (byName) {
        char* full = ::realpath(o.song.c_str(), nullptr);
        const std::string path = full ? full : o.song;
        std::free(full);
        if (!host.requestOpen(path, why)) {
            err << "qxhost edit: " << why << "\n";
            return kBadSong;
        }
    }
    // The host's transport leads: the editor's play and stop ask it to start and stop.
    if (!host.offerTransportRequests(why)) {
        err << "qxhost edit: " << why << "\n";
        return kNoComponent;
    }
    std::unique_ptr<PluginView> view = openView(*host.plugIn(), why);
    if (!view) {
        err << "qxhost edit: Cannot show the component's view: " << why << "\n";
        return kNoComponent;
    }
    if (!view->openWindow(display, "Quorvalen", why)) {
        err << "qxhost edit: " << why << "\n";
        // A display that never opened is a missing part; one lost while the window was being
        // shown is an X error like any later one.
        return why.rfind("cannot open the display", 0) == 0 ? kNoComponent : kUsage;
    }
    gEditView.store(view.get());

    // The transport runs, stops and moves as the editor asks, at the song's tempo.
    LivePlayer player(host, 0, 0, false);
    const unsigned channels = output->channels();
    if (!output->start(
            [&player, channels](float* const* buffers, unsigned frames) {
                return player.renderPeriod(buffers, channels, frames);
            },
            why)) {
        gEditView.store(nullptr);
        view->closeWindow();
        err << "qxhost edit: " << why << "\n";
        return kNoComponent;
    }
    int state = Platform::Cocoa::kViewWindowOpen;
    while (!interrupt.interrupted() && !player.failed()) {
        state = view->runWindow(-1, why);
        if (state == Platform::Cocoa::kViewWindowClosed || state == Platform::Cocoa::kViewWindowFailed) break;
    }
    // Audio stops first, then the window and the view go, and the component closes last.
    output->stop(false);
    gEditView.store(nullptr);
    view->closeWindow();
    view.reset();
    if (player.failed()) {
        err << "qxhost edit: The component failed to render.\n";
        return kNoComponent;
    }
    if (state == Platform::Cocoa::kViewWindowFailed) {
        err << "qxhost edit: " << why << "\n";
        return kUsage;
    }
    if (interrupt.interrupted()) return kInterrupted;
    out << "qxhost edit: the window was closed\n";
    return kDone;
}

} // namespace QxHost
