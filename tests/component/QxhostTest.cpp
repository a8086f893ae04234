// The qxhost program as a user runs it: render to WAV, scripts with transport, MIDI and state,
// info, and one line with its exit code for each failure.
#include "model/Zip.h"
#include "platform/cocoa/View.h"
#include "platform/graphics/PNG.h"
#include "tests/component/HostedPlugin.h"
#include "tests/support/AllocCounter.h"
#include "tools/qxhost/Host.h"
#include "tools/qxhost/StateFile.h"
#include "tools/qxhost/ViewHost.h"

#include <cairo.h>
#include <libopenmpt/libopenmpt.h>
#include <sndfile.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <sys/wait.h>

namespace {

// What one run of the program left behind. The code stays -1 unless the shell that ran it exited
// normally, so -1 can't be mistaken for an exit code, which lies in 0 to 255.
struct Outcome
{
    int code = -1;
    std::string out, err;
};

// Wraps a string in single quotes, inside which the shell expands nothing. A single quote can't
// stand in such a string, so each one closes it, adds an escaped quote and opens it again: it's
// becomes 'it'\''s'. An empty string gives '', which is still one argument.
std::string shellQuoted(const std::string& s)
{
    std::string q = "'";
    for (char c : s)
        q += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return q + "'";
}

// Asks the shell whether it can find a command, by the exit status of command -v. The name goes in
// unquoted, so it has to be one plain word.
bool haveTool(const char* name)
{
    return std::system((std::string("command -v ") + name + " >/dev/null 2>&1").c_str()) == 0;
}

// Runs the built program through the shell and keeps what it prints and returns. The base class
// supplies the plug-in instance and the temporary folder; each test starts from a small song saved
// there.
class Qxhost : public QxTest::HostedPlugin
{
protected:
    // Saves the marked song before each test body, as every test gets its own fixture. A failed
    // save is reported with EXPECT, because the fatal assertions of GoogleTest return from the
    // function and can't be used in a constructor.
    Qxhost()
    {
        song = dir.file("song.kv");
        marked(engine(*plugin));
        EXPECT_TRUE(engine(*plugin).save(song.c_str(), Qx::SAVE_MODE(0)));
    }

    static void marked(Qx::Pelorn& e)
    {
        // At 150 beats per minute a beat lasts 0.4 s, which is exactly 17640 frames at 44100 Hz.
        // The frame counts expected in the render tests rest on this, and the state test looks for
        // the same tempo after a restore.
        e.song.tempo = 150.0;
        // The note ends up in the first cell of the first track of pattern 0, where the state test
        // reads it back as pitch 60.
        noteAt(e, 0, 0);
    }

    // Runs the program and waits for it to end. Both strings go into the command line as they are,
    // so callers quote paths themselves, and the environment is a list of NAME=value words that
    // holds for this one command only. The two output files have the same names on each call, so
    // their text is copied into the result before the next run overwrites it.
    Outcome run(const std::string& arguments, const std::string& environment = "")
    {
        const std::string out = dir.file("stdout"), err = dir.file("stderr");
        const std::string command = environment + " " + QX_QXHOST + " " + arguments + " >" +
                                    shellQuoted(out) + " 2>" + shellQuoted(err);
        Outcome r;
        const int status = std::system(command.c_str());
        // std::system returns a wait status, not the exit code: exit code 3 arrives as 768 on
        // Linux and has to be unpacked first.
        r.code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        r.out = read(out);
        r.err = read(err);
        return r;
    }

    // Returns the whole file byte for byte, or an empty string if it can't be opened. A caller
    // that must tell the two apart needs a check of its own.
    static std::string read(const std::string& path)
    {
        std::string text;
        if (FILE* f = std::fopen(path.c_str(), "rb")) {
            char chunk[4096];
            size_t n;
            while ((n = std::fread(chunk, 1, sizeof chunk, f)) > 0)
                text.append(chunk, n);
            std::fclose(f);
        }
        return text;
    }

    // Reads only the header's facts. A file that can't be opened raises no failure here; it shows
    // up when the caller compares the channels or frames.
    static SF_INFO wavInfo(const std::string& path)
    {
        // libsndfile wants the format field to be zero before it opens a file for reading, unless
        // the file is raw.
        SF_INFO info{};
        if (SNDFILE* f = sf_open(path.c_str(), SFM_READ, &info)) sf_close(f);
        return info;
    }

    // Counts newline characters, so a last line without one isn't counted. An expected count of 1
    // therefore also says that the line was ended.
    static int lines(const std::string& text) { return int(std::count(text.begin(), text.end(), '\n')); }
    // The program's own lines on standard error (the component's console messages go there too).
    static std::vector<std::string> said(const std::string& text)
    {
        std::vector<std::string> found;
        std::istringstream in(text);
        // A search backwards from position 0 can match only at the start of the line, so a line
        // that merely contains the prefix further on is left out.
        for (std::string line; std::getline(in, line);)
            if (line.rfind("qxhost: ", 0) == 0) found.push_back(line);
        return found;
    }

    // Path of the song file that the constructor saves.
    std::string song;
};

TEST_F(Qxhost, RenderWritesTheRequestedLengthPlusTheTailAsWAV)
{
    const struct
    {
        const char* options;
        int channels, format;
        // The exact length, sound and tail together. The first case is 1.5 s at 44100 Hz, which is
        // 66150. The second names no tail and so gets the default of 2 s, 88200 frames. The third
        // is 8 beats of 17640 and no multiple of its block of 100, so the last block must be cut.
        // In the fourth the options override the song's tempo: a beat at 90 per minute is 2/3 s,
        // or 32000 frames at 48000 Hz.
        sf_count_t frames;
    } cases[] = {
        {"--seconds 1 --tail 0.5", 2, SF_FORMAT_PCM_16, 66150},
        {"--seconds 0.25 --float --channels 1", 1, SF_FORMAT_FLOAT, 11025 + 88200},
        // Two bars of 4/4 at the song's own 150 beats per minute, no tail.
        {"--bars 2 --tail 0 --block 100", 2, SF_FORMAT_PCM_16, 8 * 17640},
        {"--bars 1 --signature 3/4 --tempo 90 --tail 0 --rate 48000", 2, SF_FORMAT_PCM_16, 3 * 32000},
    };
    for (const auto& c : cases) {
        const std::string wav = dir.file("out.wav");
        const Outcome r = run("render " + shellQuoted(song) + " " + shellQuoted(wav) + " " + c.options);
        ASSERT_EQ(r.code, 0) << c.options << ": " << r.err;
        // A successful render prints one line of summary, which starts with the output path just
        // as it was given and includes a level.
        EXPECT_EQ(lines(r.out), 1) << r.out;
        EXPECT_EQ(r.out.rfind(wav + ": ", 0), 0u) << r.out;
        EXPECT_NE(r.out.find("dBFS"), std::string::npos) << r.out;
        const SF_INFO info = wavInfo(wav);
        EXPECT_EQ(info.channels, c.channels) << c.options;
        EXPECT_EQ(info.format, SF_FORMAT_WAV | c.format) << c.options;
        EXPECT_EQ(info.frames, c.frames) << c.options;
        // The expected rate is taken from the option text: 48000 where the case names it, else the
        // default of 44100.
        EXPECT_EQ(info.samplerate, std::strstr(c.options, "48000") ? 48000 : 44100) << c.options;
    }
}

// The master compressor's lookahead delays everything the component plays: it says so through
// its latency property, at any rate, and the host takes the output from that much later.
TEST_F(Qxhost, TheLookaheadIsReportedAndARenderStartsWithTheFirstRow)
{
    // The same number of frames is expected at both rates, so the delay isn't a fixed time: 2822
    // frames are about 64 ms at 44100 Hz and about 29 ms at 96000 Hz.
    for (double rate : {44100.0, 96000.0}) {
        QxHost::Settings settings;
        settings.component = QX_COMPONENT_BUNDLE;
        settings.rate = rate;
        QxHost::Host host(settings);
        std::string error;
        // The component has to be loaded before it can be initialised. If loading fails, the
        // second call is skipped and the message is the one from loading.
        ASSERT_TRUE(host.load(error) && host.initialise(error)) << error;
        EXPECT_EQ(host.latencyFrames(), 2822u) << rate;
    }
    // A tone from a WAV file that the archive carries, from the first row of the first order
    // entry on.
    Qx::Pelorn& e = engine(*plugin);
    const std::string tone = dir.file("Tone.wav");
    {
        SF_INFO format{};
        format.samplerate = 44100;
        format.channels = 1;
        format.format = SF_FORMAT_WAV | SF_FORMAT_PCM_16;
        SNDFILE* out = sf_open(tone.c_str(), SFM_WRITE, &format);
        ASSERT_NE(out, nullptr);
        std::vector<short> wave(44100);
        // One second of 440 Hz at about a third of full scale. The first sample is 0, but the
        // second is already 752 of 32768, or 0.023, so the start of the tone is sharp enough to be
        // located within a few frames.
        for (size_t i = 0; i < wave.size(); ++i)
            wave[i] = short(12000 * std::sin(2.0 * M_PI * 440.0 * double(i) / 44100.0));
        sf_write_short(out, wave.data(), sf_count_t(wave.size()));
        // Closing completes the WAV header, so it has to come before the sample is loaded from
        // this file below.
        sf_close(out);
    }
    Qx::PelornInstrument& in = e.song.instruments[0];
    std::strcpy(in.label, "$1");
    in.setName("Tone.wav");
    in.keyMap.reset(1);
    ASSERT_EQ(e.song.instruments.samples()[0].load(tone.c_str()), Qx::PelornSample::Loaded);
    e.song.order.reset();
    e.song.order.entries[0].layer[0] = 0;
    e.song.order.updateLength();
    const std::string level = dir.file("level.kv"), wav = dir.file("out.wav");
    ASSERT_TRUE(e.save(level.c_str(), Qx::SAVE_MODE(0)));
    const Outcome r =
        run("render " + shellQuoted(level) + " " + shellQuoted(wav) + " --bars 1 --tail 0 --float");
    ASSERT_EQ(r.code, 0) << r.err;
    SF_INFO info{};
    SNDFILE* f = sf_open(wav.c_str(), SFM_READ, &info);
    ASSERT_NE(f, nullptr);
    // The buffer is counted in single samples, frames times channels, while the read call below
    // counts in frames.
    std::vector<float> frames(size_t(info.frames) * size_t(info.channels));
    sf_readf_float(f, frames.data(), info.frames);
    sf_close(f);
    // One bar of four beats at 150 per minute. The latency must not lengthen the file, although
    // the host has to render past it to fill these frames.
    EXPECT_EQ(info.frames, 4 * 17640);
    // Looks for the first sample above 0.001 of full scale, which is -60 dB, so faint noise before
    // the tone isn't taken for its start.
    const auto first =
        std::find_if(frames.begin(), frames.end(), [](float x) { return std::fabs(x) > 1e-3f; });
    ASSERT_NE(first, frames.end());
    // The samples are interleaved, so dividing the index by the channels gives the frame. The
    // limit of 64 frames is far below the latency of 2822: a render that didn't make up for the
    // delay would fail here.
    EXPECT_LT((first - frames.begin()) / info.channels, 64);
}

TEST_F(Qxhost, TheComponentsConsoleMessagesShowOnlyWhenVerbose)
{
    const std::string wav = dir.file("out.wav");
    const std::string render = "render " + shellQuoted(song) + " " + shellQuoted(wav) + " --seconds 0.25";
    const Outcome quiet = run(render);
    ASSERT_EQ(quiet.code, 0) << quiet.err;
    EXPECT_EQ(lines(quiet.out), 1) << quiet.out;
    // The raw text is compared, not the result of said(), since said() would drop the very console
    // messages that must be absent.
    EXPECT_EQ(quiet.err, "");
    const Outcome loud = run(render + " --verbose");
    ASSERT_EQ(loud.code, 0) << loud.err;
    EXPECT_EQ(lines(loud.out), 1) << loud.out;
    // With --verbose the console messages go to standard error, while standard output keeps its
    // single line for anyone who parses it.
    EXPECT_NE(loud.err.find("PIPE: "), std::string::npos) << loud.err;
}

TEST_F(Qxhost, EachFailureGivesOneLineAndItsExitCode)
{
    const std::string text = dir.file("text.kv"), empty = dir.file("empty.kv"), bare = dir.file("bare.kv"),
                      wav = dir.file("out.wav");
    // The unreadable songs are of four kinds: a path that doesn't exist, plain text, an empty
    // file, and a valid ZIP archive with no song in it. All of them must end with the same code.
    ASSERT_TRUE(QxTest::writeFile(text, "not a song"));
    ASSERT_TRUE(QxTest::writeFile(empty, ""));
    const std::string readme = dir.file("readme.txt");
    ASSERT_TRUE(QxTest::writeFile(readme, "hello"));
    ASSERT_TRUE(Qx::ZIP::zip(readme.c_str(), bare.c_str(), "readme.txt"));
    // The codes as the cases use them: 1 for wrong arguments or a script that can't be read, 2 for
    // a component that can't be loaded, 3 for a song that can't be read, 4 for output that can't
    // be written.
    const struct
    {
        std::string arguments;
        int code;
    } cases[] = {
        {"render " + shellQuoted(song) + " " + shellQuoted(wav) + " --component " +
             shellQuoted(dir.file("none.component")),
         2},
        {"render " + shellQuoted(dir.file("missing.kv")) + " " + shellQuoted(wav), 3},
        {"render " + shellQuoted(text) + " " + shellQuoted(wav), 3},
        {"render " + shellQuoted(empty) + " " + shellQuoted(wav), 3},
        {"render " + shellQuoted(bare) + " " + shellQuoted(wav), 3},
        {"render " + shellQuoted(song) + " " + shellQuoted(dir.file("no/such/folder/out.wav")), 4},
        {"render " + shellQuoted(song) + " " + shellQuoted(wav) + " --channels 3", 1},
        {"render " + shellQuoted(song) + " " + shellQuoted(wav) + " --signature 4/3", 1},
        {"render " + shellQuoted(song) + " " + shellQuoted(wav) + " --frobnicate 1", 1},
        {"render " + shellQuoted(song), 1},
        {"explode", 1},
        {"", 1},
        {"info --component " + shellQuoted(dir.file("none.component")), 2},
        {"run " + shellQuoted(dir.file("none.qxs")), 1},
        {"view " + shellQuoted(dir.file("v.png")) + " --component " + shellQuoted(dir.file("none.component")),
         2},
        {"view " + shellQuoted(dir.file("no/such/folder/v.png")), 4},
        {"view " + shellQuoted(dir.file("v.png")) + " --ms -5", 1},
        {"view --ms 10", 1},
    };
    for (const auto& c : cases) {
        const Outcome r = run(c.arguments);
        EXPECT_EQ(r.code, c.code) << c.arguments << ": " << r.err;
        // Called with no arguments at all, the program is held only to its code and to an empty
        // standard output, not to the single line on standard error.
        if (!c.arguments.empty()) {
            EXPECT_EQ(said(r.err).size(), 1u) << c.arguments << ": " << r.err;
        }
        // Nothing may appear on standard output after a failure, so a caller that reads the
        // summary from there can't take an error for a result.
        EXPECT_TRUE(r.out.empty()) << c.arguments;
    }
}

// A tracker module given to the host plays at its own tempo to its own end; the reference
// player decides how long that is and where the song makes sound.
TEST_F(Qxhost, ModulesRenderTheirOwnLengthWhereTheReferencePlayerIsHeard)
{
    constexpr int kRate = 44100;
    // The tail is the program's default of 2 s, which is taken off before the lengths are
    // compared. Sound is compared in stretches of 2 s, long enough that small differences in
    // timing between the two players hardly matter.
    constexpr double kTail = 2.0, kStretch = 2.0;
    // heroes01.xm jumps back to its second order at its end, pingus-2.it slides its tempo.
    const std::string pingus = "/usr/share/games/pingus/data/music/";
    const struct
    {
        std::string path;
        const char* package;
    } modules[] = {{pingus + "pingus-1.it", "pingus-data"},
                   {pingus + "pingus-2.it", "pingus-data"},
                   {pingus + "gd-giirm.s3m", "pingus-data"},
                   {"/usr/share/games/heroes/mod/heroes01.xm", "heroes-sound-tracks"}};
    for (const auto& module : modules) {
        const std::string& path = module.path;
        const std::string name = path.substr(path.rfind('/') + 1);
        std::ifstream in(path, std::ios::binary);
        ASSERT_TRUE(in) << path << " is missing: install the Debian package " << module.package;
        const std::vector<char> bytes((std::istreambuf_iterator<char>(in)), {});
        const std::string wav = dir.file(name + ".wav");
        // No length option is given, so the program has to find the end of the module itself.
        const Outcome r = run("render " + shellQuoted(path) + " " + shellQuoted(wav));
        ASSERT_EQ(r.code, 0) << name << ": " << r.err;

        openmpt_module* mod = openmpt_module_create_from_memory2(bytes.data(), bytes.size(), nullptr, nullptr,
                                                                 nullptr, nullptr, nullptr, nullptr, nullptr);
        ASSERT_NE(mod, nullptr) << name;
        const double duration = openmpt_module_get_duration_seconds(mod);
        // Room for the whole duration in stereo: frames are rounded down first and then doubled,
        // which keeps the size even.
        std::vector<float> reference(size_t(duration * kRate) * 2);
        size_t made = 0;
        // A read may return fewer frames than asked for, so it is repeated from where the last one
        // stopped. The counter is in frames, hence the doubled index. A read of 0 frames means the
        // module has ended, and the unread rest of the buffer stays silent.
        while (made * 2 < reference.size()) {
            const size_t n = openmpt_module_read_interleaved_float_stereo(
                mod, kRate, reference.size() / 2 - made, &reference[made * 2]);
            if (n == 0) break;
            made += n;
        }
        openmpt_module_destroy(mod);

        SF_INFO info{};
        SNDFILE* f = sf_open(wav.c_str(), SFM_READ, &info);
        ASSERT_NE(f, nullptr) << name;
        EXPECT_EQ(info.samplerate, kRate) << name;
        ASSERT_EQ(info.channels, 2) << name;
        std::vector<float> ours(size_t(info.frames) * 2);
        EXPECT_EQ(sf_readf_float(f, ours.data(), info.frames), info.frames) << name;
        sf_close(f);
        // Allows 3 percent of the module's own length either way: 3 s for a module of 100 s.
        EXPECT_NEAR(double(info.frames) / kRate - kTail, duration, duration * 0.03) << name;

        // Root mean square of a range of samples, both channels together. The end is clamped to
        // the data, and a range past the end gives 0, so a render that stopped too early counts as
        // silent instead of being read out of bounds.
        const auto rms = [](const std::vector<float>& v, size_t from, size_t to) {
            double sum = 0.0;
            to = std::min(to, v.size());
            for (size_t i = from; i < to; ++i)
                sum += double(v[i]) * v[i];
            return to > from ? std::sqrt(sum / double(to - from)) : 0.0;
        };
        // In samples, not frames: 2 s at 44100 Hz in two channels are 176400.
        const size_t stretch = size_t(kStretch * kRate) * 2;
        // Walks whole stretches of what the reference player really produced; a shorter piece at
        // the end isn't compared.
        for (size_t at = 0; at + stretch <= made * 2; at += stretch) {
            // The render is judged only where the reference is heard. Its own limit is three times
            // lower, so it may be quieter than the reference without being called silent.
            if (rms(reference, at, at + stretch) > 0.003) {
                EXPECT_GT(rms(ours, at, at + stretch), 0.001)
                    << name << " is silent at " << at / 2 / kRate << " s";
            }
        }
    }

    // A file named as a module that is none: the reader's own words, and the bad-song code.
    const std::string fake = dir.file("x.it");
    ASSERT_TRUE(QxTest::writeFile(fake, "just some text\n"));
    const Outcome r = run("render " + shellQuoted(fake) + " " + shellQuoted(dir.file("x.wav")));
    EXPECT_EQ(r.code, 3);
    // Comparing the whole list also proves that this is the only line the program says.
    EXPECT_EQ(said(r.err), std::vector<std::string>{"qxhost: ERROR: File is not Impulse Tracker format."});
    EXPECT_FALSE(std::filesystem::exists(dir.file("x.wav")));
}

TEST_F(Qxhost, AModuleCutShortRendersWhatItHasAndSaysWhatIsMissing)
{
    // The last sixteenth of pingus-1.it cut off: its last sample's data are gone. Render and
    // info go on with what is there and say what the reader lost; the whole file says nothing.
    const std::string path = "/usr/share/games/pingus/data/music/pingus-1.it";
    std::ifstream in(path, std::ios::binary);
    ASSERT_TRUE(in) << path << " is missing: install the Debian package pingus-data";
    const std::string bytes((std::istreambuf_iterator<char>(in)), {});
    const std::string cut = dir.file("cut.it");
    // Multiplying before dividing loses less than one byte to rounding; dividing first could lose
    // up to 15 more.
    ASSERT_TRUE(QxTest::writeFile(cut, bytes.substr(0, bytes.size() * 15 / 16)));
    const std::vector<std::string> lost = {
        "qxhost: ERROR: File is cut short: the data of sample 5 and what follows are missing."};
    const std::string wav = dir.file("cut.wav");
    Outcome r = run("render " + shellQuoted(cut) + " " + shellQuoted(wav) + " --seconds 1");
    EXPECT_EQ(r.code, 0) << r.err;
    EXPECT_EQ(said(r.err), lost);
    EXPECT_TRUE(std::filesystem::exists(wav));
    r = run("info " + shellQuoted(cut));
    EXPECT_EQ(r.code, 0) << r.err;
    EXPECT_EQ(said(r.err), lost);
    EXPECT_NE(r.out.find("kind: Impulse Tracker module"), std::string::npos) << r.out;
    // The counterpart on the whole file: without it, a reader that complained about every module
    // would pass the checks above.
    r = run("render " + shellQuoted(path) + " " + shellQuoted(wav) + " --seconds 1");
    EXPECT_EQ(r.code, 0) << r.err;
    EXPECT_TRUE(said(r.err).empty()) << r.err;
}

TEST_F(Qxhost, InfoDescribesTheComponent)
{
    const Outcome r = run("info --component " + shellQuoted(QX_COMPONENT_BUNDLE));
    ASSERT_EQ(r.code, 0) << r.err;
    // The version is stated in both forms: 0x0001070A holds 1 in its upper 16 bits, then 07, then
    // 0A, which is 10 in decimal.
    for (const char* expected : {"type \"aumu\"", "subtype \"qrvl\"", "manufacturer \"Vosk\"",
                                 "1.7.10 (0x0001070A)", "0 in, 1 out, 0 in, 2 out", "\"Parameter One\""})
        EXPECT_NE(r.out.find(expected), std::string::npos) << expected << " in\n" << r.out;
}

TEST_F(Qxhost, ViewWritesThePictureOfTheViewAtItsSize)
{
    const std::string png = dir.file("view.png");
    // The view runs for 100 ms here and again in the tick further down, so that both sizes belong
    // to the same moment of its life.
    const Outcome r =
        run("view " + shellQuoted(png) + " --ms 100 --component " + shellQuoted(QX_COMPONENT_BUNDLE));
    ASSERT_EQ(r.code, 0) << r.err;
    std::string error;
    cairo_surface_t* picture = Platform::Graphics::loadPNG(png, error);
    ASSERT_TRUE(picture) << error;
    // Only the size is needed, so it is read before the surface is destroyed.
    const int width = cairo_image_surface_get_width(picture),
              height = cairo_image_surface_get_height(picture);
    cairo_surface_destroy(picture);

    // The size the view gives itself when a host opens it.
    auto component = QxHost::Component::load(QX_COMPONENT_BUNDLE, error);
    ASSERT_TRUE(component) << error;
    auto instance = QxHost::Instance::open(*component, error);
    ASSERT_TRUE(instance) << error;
    ASSERT_EQ(instance->initialize(), noErr);
    // The view is opened on an initialised instance. As locals go in reverse order, the view is
    // destroyed before the instance, and the instance before the component it came from.
    auto view = QxHost::openView(*instance, error);
    ASSERT_TRUE(view) << error;
    view->tick(100);
    // Rules out an empty picture, which an equally empty view would otherwise match.
    EXPECT_GT(width, 0);
    EXPECT_EQ(width, int(view->view()->frame().width));
    EXPECT_EQ(height, int(view->view()->frame().height));
}

// The editor's libraries come into the process with its view alone: a render and the
// component's information never map them, a view loads the editor bundle's library and what it
// needs. The dynamic loader names every file it maps.
TEST_F(Qxhost, OnlyTheViewLoadsTheEditorsLibraries)
{
    const std::string component = " --component " + shellQuoted(QX_COMPONENT_BUNDLE);
    // The first two commands must leave the editor alone and the third must load it. All three
    // name the same component, so the command is what makes the difference.
    const struct
    {
        const char* name;
        std::string arguments;
        bool editor;
    } cases[] = {
        {"render",
         "render " + shellQuoted(song) + " " + shellQuoted(dir.file("out.wav")) + " --seconds 1" + component,
         false},
        {"info", "info" + component, false},
        {"view",
         "view " + shellQuoted(dir.file("view.png")) + " --ms 0 --song " + shellQuoted(song) + component,
         true},
    };
    // Tells whether the loader's report names a given file. Part of a name is enough, so
    // libcairo.so also finds libcairo.so.2 and a full path that ends in it.
    const auto mapped = [](const std::string& log, const std::string& file) {
        std::istringstream in(log);
        for (std::string line; std::getline(in, line);)
            if (const size_t at = line.find("file="); at != std::string::npos) {
                // Takes the text between "file=" and the next space. Where no space follows, the
                // computed length is huge and substr stops at the end of the line.
                const std::string name = line.substr(at + 5, line.find(' ', at) - at - 5);
                if (name.find(file) != std::string::npos) return true;
            }
        return false;
    };
    for (const auto& c : cases) {
        // The loader writes its report beside the program's own output, which hides the
        // component's console.
        const std::string report = dir.file(std::string("loader-") + c.name);
        // LD_DEBUG=files makes the loader report the files it handles, and LD_DEBUG_OUTPUT sends
        // that to a file whose name is the given path, a dot and the process number. The variables
        // are set for this command alone, so the test's own process isn't traced.
        const Outcome r = run(c.arguments, "LD_DEBUG=files LD_DEBUG_OUTPUT=" + shellQuoted(report));
        ASSERT_EQ(r.code, 0) << c.name << "\n" << r.err;
        std::string log;
        // The process number isn't known beforehand, so each file that begins with this case's
        // name and a dot is gathered. If the program starts further processes, their reports are
        // included.
        for (const auto& e : std::filesystem::directory_iterator(dir.path()))
            if (e.path().filename().string().rfind("loader-" + std::string(c.name) + ".", 0) == 0)
                log += read(e.path().string());
        // The component's own library is loaded in all three cases. Without this check an empty
        // report would let the render and info cases pass, as no editor library would be found in
        // it.
        ASSERT_TRUE(mapped(log, "Quorvalen.so")) << c.name << ": the loader's report is missing";
        // Checked in both directions: each of these must be present for the view and absent for
        // the other two.
        for (const char* library : {"Lumivex.so", "libcairo.so", "libpango-1.0.so", "libxcb.so",
                                    "libglib-2.0.so", "libespeak-ng.so", "libvamp-hostsdk.so", "libchm.so"})
            EXPECT_EQ(mapped(log, library), c.editor) << c.name << ": " << library;
    }
}

TEST_F(Qxhost, AScriptDrivesTransportMIDIAndStateFiles)
{
    const std::string state = dir.file("state.plist"), wav = dir.file("script.wav");
    // The script takes its paths from these variables, which lets one fixed script work in a
    // temporary folder. The values are quoted for the shell.
    const std::string environment = "COMPONENT=" + shellQuoted(QX_COMPONENT_BUNDLE) +
                                    " SONG=" + shellQuoted(song) + " STATE=" + shellQuoted(state) +
                                    " OUT=" + shellQuoted(wav);
    const Outcome r = run("run " + shellQuoted(std::string(QX_TEST_DATA_DIR) + "/state.qxs"), environment);
    ASSERT_EQ(r.code, 0) << r.err;
    EXPECT_EQ(lines(r.out), 1) << r.out;
    const SF_INFO info = wavInfo(wav);
    // 6458 frames in all. The sum follows from what the script renders, so it has to change
    // together with the lengths in state.qxs.
    EXPECT_EQ(info.frames, 4 * 512 + 4410);
    EXPECT_EQ(info.channels, 2);

    // The state file is a property list that the component takes back.
    if (haveTool("xmllint")) {
        // Checked only where the tool is installed; the restore below tests the file in any case.
        EXPECT_EQ(std::system(("xmllint --noout " + shellQuoted(state)).c_str()), 0);
    }
    std::string error;
    CFMutableDictionaryRef restored = QxHost::readStateFile(state, error);
    ASSERT_NE(restored, nullptr) << error;
    // A new instance hasn't had this song, so the tempo and the note found in it can come only
    // from the state file.
    auto fresh = newPlugin();
    EXPECT_EQ(fresh->RestoreState(restored), noErr);
    EXPECT_EQ(engine(*fresh).song.tempo, 150.0);
    EXPECT_EQ(engine(*fresh).song.patterns[0].tracks[0].cells[0].pitch, 60);
    // readStateFile hands over a reference that the caller has to release.
    CFRelease(restored);
}

TEST_F(Qxhost, AnImportedModuleKeptInTheStateSoundsTheSameInANewProcess)
{
    // Reads all samples of a WAV file, or returns none if it can't be opened. Two unreadable files
    // would have equal sizes, which is why the caller also asserts that the result isn't empty.
    const auto frames = [](const std::string& path) {
        SF_INFO info{};
        SNDFILE* f = sf_open(path.c_str(), SFM_READ, &info);
        std::vector<float> x(f ? size_t(info.frames) * size_t(info.channels) : 0);
        if (f) sf_readf_float(f, x.data(), info.frames);
        if (f) sf_close(f);
        return x;
    };
    for (const std::string module :
         {"/usr/share/games/tecnoballz/musics/gardien-go.mod", "/usr/share/games/heroes/mod/menu.xm",
          "/usr/share/games/pingus/data/music/pingus-1.it"}) {
        SCOPED_TRACE(module);
        ASSERT_TRUE(std::filesystem::exists(module)) << "tecnoballz-data, heroes-sound-tracks, pingus-data";
        const std::string state = dir.file("module.plist"), direct = dir.file("direct.wav"),
                          restored = dir.file("restored.wav");
        // The ${...} names are left as they are in the script text. It is written to a file
        // without passing through the shell, and the program fills them in from its environment.
        const std::string head = "component ${COMPONENT}\nrate 44100\nchannels 2\nblock 512\ninitialise\n";
        const std::string tail = "play\nrender seconds 4\nwrite ${OUT} float\n";
        struct Step
        {
            // The first step loads the module, saves the state and renders; the second gets the
            // sound from that state file alone. They must run in this order, each in its own
            // process, so that nothing held in memory can help the second.
            std::string script, out;
        } const steps[] = {{head + "load " + module + "\nsave-state ${STATE}\n" + tail, direct},
                           {head + "restore-state ${STATE}\n" + tail, restored}};
        for (const Step& step : steps) {
            const std::string script = dir.file("step.qxs");
            // The stream is a temporary, so it is flushed and closed at the end of this statement,
            // before the program reads the script.
            std::ofstream(script) << step.script;
            const std::string environment = "COMPONENT=" + shellQuoted(QX_COMPONENT_BUNDLE) +
                                            " STATE=" + shellQuoted(state) + " OUT=" + shellQuoted(step.out);
            const Outcome r = run("run " + shellQuoted(script), environment);
            ASSERT_EQ(r.code, 0) << r.err;
        }
        const std::vector<float> a = frames(direct), b = frames(restored);
        ASSERT_EQ(a.size(), b.size());
        ASSERT_FALSE(a.empty());
        double worst = 0.0, peak = 0.0;
        for (size_t i = 0; i < a.size(); i++) {
            worst = std::max(worst, double(std::fabs(a[i] - b[i])));
            peak = std::max(peak, double(std::fabs(a[i])));
        }
        // Two silent renders would agree perfectly, so some real sound is required as well.
        EXPECT_GT(peak, 0.01);
        // The largest difference must stay under -90 dB, about 0.00003 of full scale, which is
        // close to one step of 16-bit audio.
        EXPECT_LT(worst, std::pow(10.0, -90.0 / 20.0));
    }
}

TEST_F(Qxhost, InfoOfAModuleSaysWhatLibopenmptReadsInIt)
{
    for (const char* path :
         {"/usr/share/games/pingus/data/music/pingus-1.it", "/usr/share/games/heroes/mod/menu.xm",
          "/usr/share/games/tecnoballz/musics/gardien-go.mod"}) {
        SCOPED_TRACE(path);
        std::ifstream in(path, std::ios::binary);
        const std::string bytes{std::istreambuf_iterator<char>(in), {}};
        // Also catches a file that couldn't be opened, since reading from it yields no bytes.
        ASSERT_FALSE(bytes.empty());
        openmpt_module* mod = openmpt_module_create_from_memory2(bytes.data(), bytes.size(), nullptr, nullptr,
                                                                 nullptr, nullptr, nullptr, nullptr, nullptr);
        ASSERT_NE(mod, nullptr);
        // libopenmpt allocates this string for the caller. It is copied into the expected line and
        // then given back with the library's own function.
        const char* title = openmpt_module_get_metadata(mod, "title");
        std::string expected = std::string("title: ") + title + "\n";
        openmpt_free_string(title);
        const int instruments = openmpt_module_get_num_instruments(mod);
        openmpt_module_destroy(mod);

        const Outcome r = run("info " + shellQuoted(path));
        ASSERT_EQ(r.code, 0) << r.err;
        // The title has to be the very first line. The other fields are looked for after a
        // newline, so each must begin a line, but in any order.
        EXPECT_EQ(r.out.rfind(expected, 0), 0u) << r.out;
        for (const char* line : {"kind: ", "channels: ", "patterns: ", "orders: ", "samples: ", "length: "})
            EXPECT_NE(r.out.find(std::string("\n") + line), std::string::npos) << line << r.out;
        // With a newline on both sides the number has to match as a whole: 1 isn't found in 12.
        EXPECT_NE(r.out.find("\ninstruments: " + std::to_string(instruments) + "\n"), std::string::npos)
            << r.out;
    }
}

TEST_F(Qxhost, ABadScriptLineStopsWithItsNumber)
{
    const struct
    {
        const char* script;
        int code;
        const char* says;
    } cases[] = {
        {"# a comment\n\ntempo 120\nfly away\n", 1, "line 4: unknown command fly"},
        {"midi 0x90 256 100\n", 1, "line 1: midi takes bytes of 0 to 255: 256"},
        {"tempo\n", 1, "line 1: tempo takes"},
        {"cycle on 4 2\n", 1, "line 1: cycle needs"},
        {"host-name\n", 1, "line 1: host-name takes a name"},
        {"smpte 1 2 3\n", 1, "line 1: smpte takes a type and optional subframes"},
        {"midi 144 60 100 at 0 1\n", 1, "line 1: midi takes 1 to 3 bytes"},
        {"load\n", 1, "line 1: load takes"},
        {"component ${COMPONENT}\ninitialise\nload ${NOWHERE}/x.kv\n", 3, "line 3: The song"},
        {"component ${COMPONENT}\nwrite ${NOWHERE}/x/y.wav\n", 4, "line 2: Cannot write"},
        {"component /no/such.component\nplay\nrender blocks 1\n", 2, "line 3: Cannot load the component"},
    };
    for (const auto& c : cases) {
        const std::string script = dir.file("bad.qxs");
        ASSERT_TRUE(QxTest::writeFile(script, c.script));
        // Sets NOWHERE to a folder that doesn't exist, for the scripts that need an unreadable
        // song or an unwritable output. The component path is real, so those scripts get as far as
        // the line under test.
        const Outcome r = run("run " + shellQuoted(script),
                              "COMPONENT=" + shellQuoted(QX_COMPONENT_BUNDLE) + " NOWHERE=/no/such");
        EXPECT_EQ(r.code, c.code) << c.script << r.err;
        const auto lines = said(r.err);
        // A fatal check, because the first element is read next.
        ASSERT_EQ(lines.size(), 1u) << r.err;
        EXPECT_NE(lines[0].find(c.says), std::string::npos) << c.script << r.err;
    }
}

TEST(StateFile, PropertyListsKeepEveryKindOfValueAndRefuseBrokenOnes)
{
    CFMutableDictionaryRef d = CFDictionaryCreateMutable(nullptr, 0);
    // Too large for 32 bits and negative, so a value that is narrowed or loses its sign on the way
    // doesn't come back equal.
    const int64_t big = -5000000000LL;
    // One eighth is exact in binary and short in decimal, so the value can be compared with ==
    // after its trip through text.
    const double real = 0.125;
    // Holds a zero byte, a byte outside ASCII and two characters with a meaning in XML, none of
    // which may end or alter the data.
    const uint8_t bytes[] = {0, 1, 2, 0xFF, '<', '&'};
    CFNumberRef n = CFNumberCreate(nullptr, kCFNumberSInt64Type, &big);
    CFNumberRef r = CFNumberCreate(nullptr, kCFNumberFloat64Type, &real);
    CFDataRef data = CFDataCreate(nullptr, bytes, sizeof bytes);
    // The angle brackets and the ampersand must be escaped when written and restored when read.
    CFStringRef text = CFStringCreateWithCString(nullptr, "a <b> & c", kCFStringEncodingUTF8);
    CFMutableDictionaryRef inner = CFDictionaryCreateMutable(nullptr, 0);
    CFDictionarySetValue(inner, CFStringMakeConstant("text"), text);
    CFDictionarySetValue(d, CFStringMakeConstant("integer"), n);
    CFDictionarySetValue(d, CFStringMakeConstant("real"), r);
    CFDictionarySetValue(d, CFStringMakeConstant("data"), data);
    CFDictionarySetValue(d, CFStringMakeConstant("inner"), inner);
    std::string xml, error;
    ASSERT_TRUE(QxHost::stateToXML(d, xml, error)) << error;
    CFMutableDictionaryRef back = QxHost::stateFromXML(xml.data(), xml.size(), error);
    ASSERT_NE(back, nullptr) << error;
    int64_t i = 0;
    double x = 0.0;
    EXPECT_TRUE(CFNumberGetValue(
        static_cast<CFNumberRef>(CFDictionaryGetValue(back, CFStringMakeConstant("integer"))),
        kCFNumberSInt64Type, &i));
    EXPECT_EQ(i, big);
    EXPECT_TRUE(
        CFNumberGetValue(static_cast<CFNumberRef>(CFDictionaryGetValue(back, CFStringMakeConstant("real"))),
                         kCFNumberFloat64Type, &x));
    EXPECT_EQ(x, real);
    auto backData = static_cast<CFDataRef>(CFDictionaryGetValue(back, CFStringMakeConstant("data")));
    // The lengths have to agree before the bytes are compared, or the comparison could read past
    // the shorter block.
    ASSERT_EQ(CFDataGetLength(backData), CFIndex(sizeof bytes));
    EXPECT_EQ(std::memcmp(CFDataGetBytePtr(backData), bytes, sizeof bytes), 0);
    auto backInner = static_cast<CFDictionaryRef>(CFDictionaryGetValue(back, CFStringMakeConstant("inner")));
    EXPECT_STREQ(CFStringGetCStringPtr(
                     static_cast<CFStringRef>(CFDictionaryGetValue(backInner, CFStringMakeConstant("text"))),
                     kCFStringEncodingUTF8),
                 "a <b> & c");
    // Each object that was created here or handed back by stateFromXML is released once. The
    // values fetched from the dictionaries are borrowed and stay out of this list; they are last
    // used above, while their dictionary still exists.
    for (CFTypeRef o : {CFTypeRef(d), CFTypeRef(back), CFTypeRef(n), CFTypeRef(r), CFTypeRef(data),
                        CFTypeRef(text), CFTypeRef(inner)})
        CFRelease(o);

    // Each text breaks one rule: no content, a key without a value, letters after a number,
    // characters outside base64, a base64 group cut short, a type that isn't supported, a root
    // that isn't a dictionary, and tags left open.
    const char* broken[] = {
        "",
        "<plist><dict><key>a</key></dict></plist>",
        "<plist><dict><key>a</key><integer>12x</integer></dict></plist>",
        "<plist><dict><key>a</key><data>!!!!</data></dict></plist>",
        "<plist><dict><key>a</key><data>QQ=</data></dict></plist>",
        "<plist><dict><key>a</key><true/></dict></plist>",
        "<plist><array/></plist>",
        "<plist><dict>",
    };
    for (const char* text : broken) {
        // Cleared each time so that a message from the case before can't satisfy the check.
        error.clear();
        CFMutableDictionaryRef got = QxHost::stateFromXML(text, std::strlen(text), error);
        EXPECT_EQ(got, nullptr) << text;
        EXPECT_FALSE(error.empty()) << text;
        if (got) CFRelease(got);
    }
}

TEST(StateFile, Base64MatchesTheStandardAlphabetAndPadding)
{
    const struct
    {
        // The inputs cover each remainder after division by three: one byte left over gives two
        // padding signs, two give one, none gives none. The bytes FF FE reach the end of the
        // alphabet: their bits split into 63, 63 and 56, which are written as //4 and one padding
        // sign.
        std::string bytes, text;
    } cases[] = {{"", ""},        {"f", "Zg=="},        {"fo", "Zm8="},
                 {"foo", "Zm9v"}, {"foob", "Zm9vYg=="}, {"\xff\xfe", "//4="}};
    for (const auto& c : cases) {
        EXPECT_EQ(QxHost::base64Encode(reinterpret_cast<const uint8_t*>(c.bytes.data()), c.bytes.size()),
                  c.text);
        std::string back;
        EXPECT_TRUE(QxHost::base64Decode(c.text.data(), c.text.size(), back)) << c.text;
        EXPECT_EQ(back, c.bytes);
    }
    std::string out;
    // The newline and the space inside the ten characters are skipped, and the two groups join to
    // one result.
    EXPECT_TRUE(QxHost::base64Decode("Zm9v\n Yg==", 10, out));
    EXPECT_EQ(out, "foob");
    // Refused in turn: a group of three without padding, one padding sign too few, leftover bits
    // that aren't zero (h is 33, or 100001, where g ends in 0000), a single letter before the
    // padding, data after the padding, and a foreign character.
    for (const char* bad : {"Zm9", "Zg=", "Zh==", "Z===", "Zg==Zg==", "Zm9v*"})
        EXPECT_FALSE(QxHost::base64Decode(bad, std::strlen(bad), out)) << bad;
}

TEST_F(Qxhost, ThousandRenderCallsThroughTheLoadedComponentAllocateNothing)
{
    QxHost::Host host;
    // The rendered audio isn't collected, as a store that grows with each call would itself
    // allocate during the counted part.
    host.keepAudio = false;
    QxTest::openBundle(host);
    std::string error;
    ASSERT_TRUE(host.restoreSong(QxTest::fileBytes(song), error)) << error;
    host.transport.play();
    // Eight calls before the count begins, so that work done only at the start of playing isn't
    // charged to the thousand calls.
    for (int i = 0; i < 8; ++i)
        ASSERT_EQ(host.renderCall(512, 2), noErr);

    // The counter sees what the component's own code allocates: its state dictionary.
    const size_t before = QxTest::allocationsOnThisThread();
    CFPropertyListRef state = nullptr;
    ASSERT_EQ(host.plugIn()->saveState(&state), noErr);
    // Proves that the counter notices allocations made inside the loaded bundle. If it didn't, the
    // check below would pass whatever the component did.
    EXPECT_GT(QxTest::allocationsOnThisThread(), before);
    CFRelease(state);

    // Covers everything from here to the end of the test, so setup and other allocating work
    // belongs above it. The assertions in the loop build a message only when they fail.
    QxTest::NoAllocScope scope("render calls through the component");
    for (int i = 0; i < 1000; ++i)
        ASSERT_EQ(host.renderCall(512, 2), noErr);
}

} // namespace
