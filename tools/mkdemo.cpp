// Builds the demo song through the model and saves it as a project archive, exactly as the
// component would: "Demo.kv" (a generated tone as a single-sample instrument, three patterns in
// four order entries, two channels panned apart, notes computed by cell formulas) and "Demo.args"
// (the host settings that fit it: tempo and bars). Deterministic: entry stamps are held at
// SOURCE_DATE_EPOCH, a fixed date unless the caller sets another.
//
//   mkdemo <output folder> <component bundle>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "base/IPlugin.h"
#include "engine/Pelorn.h"
#include "platform/coremidi/MIDIBackend.h"
#include "platform/foundation/Foundation.h"
#include "tools/qxhost/HostLibrary.h"

namespace {

constexpr int kRate = 44100;
constexpr double kToneHz = 261.63; // middle C, the sample's base note 60
constexpr double kToneSeconds = 1.5;
constexpr double kTempo = 120.0;
constexpr double kSpeed = 6.0;
constexpr int kRowsPerQuarter = 4;
constexpr int kRows = 64; // four bars of 4/4 per pattern
constexpr int kOrder[] = {0, 1, 0, 2};
constexpr int kBarsPerPattern = kRows / (4 * kRowsPerQuarter);
// 2026-01-01 00:00:00 UTC.
constexpr const char* kSourceDate = "1767225600";

// A decaying tone with a few harmonics, 16-bit mono, as the bytes of a WAV file.
std::vector<unsigned char> toneWAV()
{
    const int frames = int(kToneSeconds * kRate);
    std::vector<unsigned char> wav;
    auto put = [&](uint32_t v, int bytes) {
        for (int b = 0; b < bytes; ++b)
            wav.push_back(uint8_t(v >> (8 * b)));
    };
    auto text = [&](const char* s) { wav.insert(wav.end(), s, s + 4); };
    text("RIFF");
    put(36 + 2 * uint32_t(frames), 4);
    text("WAVE");
    text("fmt ");
    put(16, 4);
    put(1, 2); // PCM
    put(1, 2);
    put(kRate, 4);
    put(2 * kRate, 4);
    put(2, 2);
    put(16, 2);
    text("data");
    put(2 * uint32_t(frames), 4);
    const double harmonics[] = {1.0, 0.45, 0.25, 0.12};
    double sum = 0.0;
    for (double h : harmonics)
        sum += h;
    for (int i = 0; i < frames; ++i) {
        const double t = double(i) / kRate;
        // 4 ms attack, exponential decay, a 40 ms fade to silence at the end: no clicks.
        const double attack = std::min(1.0, t / 0.004);
        const double fade = std::min(1.0, (kToneSeconds - t) / 0.04);
        double x = 0.0;
        for (int k = 0; k < 4; ++k)
            x += harmonics[k] * std::sin(2.0 * M_PI * kToneHz * (k + 1) * t) * std::exp(-t * (2.0 + 1.5 * k));
        const double v = 0.89 * attack * fade * x / sum;
        put(uint16_t(int16_t(std::lround(v * 32767.0))), 2);
    }
    return wav;
}

Qx::PelornRow& cell(Qx::PelornModule& song, int pattern, int channel, int row)
{
    return song.patterns[pattern].tracks[channel].cells[row];
}

void note(Qx::PelornModule& song, int pattern, int channel, int row, int pitch)
{
    Qx::PelornRow& c = cell(song, pattern, channel, row);
    c.pitch = int16_t(pitch);
    c.instrument.number = 1;
}

// A note of instrument 1 whose pitch a formula computes when the row plays.
void formulaNote(Qx::PelornModule& song, int pattern, int channel, int row, int column, const char* text)
{
    Qx::PelornRow& c = cell(song, pattern, channel, row);
    c.instrument.number = 1;
    c.formula.insert(column, text);
    c.formula.update();
}

// The song. Channel 1 carries the arpeggios and bass lines, channel 2 answers from formulas:
// an octave above channel 1's first note, and intervals above the note beside it.
void compose(Qx::PelornModule& song)
{
    song.clear(kTempo, kSpeed, kRowsPerQuarter);
    std::snprintf(song.title, sizeof song.title, "Demo");
    for (int p = 0; p < 3; ++p)
        song.patterns[p].setLength(kRows);

    // Pattern 1: C, A minor, F, G, arpeggiated on the beats; channel 2 doubles each bar's
    // first note an octave up and adds a fifth above the third beat.
    const int chords[4][4] = {{48, 52, 55, 52}, {45, 48, 52, 48}, {53, 48, 45, 48}, {55, 50, 47, 50}};
    for (int bar = 0; bar < 4; ++bar)
        for (int beat = 0; beat < 4; ++beat)
            note(song, 0, 0, bar * 16 + beat * 4, chords[bar][beat]);
    formulaNote(song, 0, 1, 0, Qx::Formula::COLUMN_PITCH, "[1:0].pitch + 12");
    for (int bar = 0; bar < 4; ++bar) {
        if (bar > 0) formulaNote(song, 0, 1, bar * 16, Qx::Formula::COLUMN_PITCH, "[1:+0].pitch + 12");
        formulaNote(song, 0, 1, bar * 16 + 8, Qx::Formula::COLUMN_PITCH, "[1:+0].pitch + 7");
    }

    // Pattern 2: a bass line in eighths under a melody of its own; on each bar's fourth beat
    // the code column sets the note a major third and two octaves above the bass a beat back.
    const int bass[4] = {45, 41, 48, 43};
    const int melody[16] = {64, 67, 69, 67, 65, 69, 72, 69, 67, 64, 60, 64, 62, 67, 71, 67};
    for (int bar = 0; bar < 4; ++bar) {
        for (int step = 0; step < 8; ++step)
            note(song, 1, 0, bar * 16 + step * 2, bass[bar] + (step % 2 ? 7 : 0));
        for (int beat = 0; beat < 3; ++beat)
            note(song, 1, 1, bar * 16 + beat * 4, melody[bar * 4 + beat]);
    }
    for (int bar = 0; bar < 4; ++bar)
        formulaNote(song, 1, 1, bar * 16 + 12, Qx::Formula::COLUMN_CODE, ".pitch = [1:-4].pitch + 16");

    // Pattern 3: the close, half-bar chords and a long final C.
    const int roots[7] = {53, 55, 52, 57, 53, 55, 48};
    for (int half = 0; half < 7; ++half) {
        note(song, 2, 0, half * 8, roots[half]);
        note(song, 2, 0, half * 8 + 4, roots[half] + 4);
        formulaNote(song, 2, 1, half * 8, Qx::Formula::COLUMN_PITCH, "[1:+0].pitch + 12");
        formulaNote(song, 2, 1, half * 8 + 4, Qx::Formula::COLUMN_PITCH, "[1:+0].pitch + 7");
    }
    note(song, 2, 0, 56, 48);
    formulaNote(song, 2, 1, 56, Qx::Formula::COLUMN_PITCH, "[1:+0].pitch + 12");

    song.order.reset();
    for (size_t i = 0; i < std::size(kOrder); ++i)
        song.order.entries[i].layer[0] = kOrder[i];
    song.order.updateLength();

    // Two channels panned apart (0 left, 32 centre, 64 right).
    const char* names[2] = {"Arpeggio", "Answer"};
    const int pans[2] = {14, 50};
    const uint32_t colours[2] = {0x3A7BD5FFu, 0xE0903AFFu};
    for (int c = 0; c < 2; ++c) {
        Qx::Channel& channel = song.channels[c];
        std::snprintf(channel.name, sizeof channel.name, "%s", names[c]);
        channel.panning = pans[c];
        channel.colour = colours[c];
    }
}

// Instrument 1, a single-sample instrument on sample 1 ("$1", every key its own note), as the
// loader rebuilds one from its archive entry.
bool addTone(Qx::PelornModule& song, const std::string& folder)
{
    const std::string path = folder + "/Tone.wav";
    const std::vector<unsigned char> bytes = toneWAV();
    FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) return false;
    const bool written = std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
    if (std::fclose(f) != 0 || !written) return false;
    Qx::PelornSample& sample = song.instruments.samples()[0];
    if (sample.load(path.c_str()) != Qx::PelornSample::Loaded) return false;
    Qx::PelornInstrument& in = song.instruments[0];
    in.clear();
    in.keyMap.reset(1);
    in.setName("Tone.wav");
    in.category = "User Samples";
    in.label[0] = '$';
    in.label[1] = '1';
    in.label[2] = 0;
    return true;
}

int fail(const std::string& why)
{
    std::fprintf(stderr, "mkdemo: %s\n", why.c_str());
    return 1;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 3) {
        std::fprintf(stderr, "usage: mkdemo <output folder> <component bundle>\n");
        return 1;
    }
    const std::filesystem::path out = argv[1];
    QxHost::BundleInfo info;
    std::string error;
    if (!QxHost::readBundleInfo(argv[2], info, error)) return fail(error);
    setenv("SOURCE_DATE_EPOCH", kSourceDate, 0);

    // The engine's preferences, scratch files and text-command socket live in a private folder
    // of this run, and its MIDI goes nowhere: nothing of the user's is read or touched.
    std::string scratch = (std::filesystem::temp_directory_path() / "mkdemo-XXXXXX").string();
    if (!mkdtemp(scratch.data())) return fail("cannot create a scratch folder");
    Platform::Foundation::setUserRoot(scratch);
    Platform::MIDI::RecordingBackend midi;
    Platform::MIDI::setBackend(&midi);

    int status = 0;
    {
        Qx::IPlugin plugin(Qx::IPlugin::versionOf(info.version), "Quorvalen.component", "");
        auto engine = std::make_unique<Qx::Pelorn>();
        engine->setPlugin(&plugin);
        compose(engine->song);
        std::error_code ec;
        std::filesystem::create_directories(out, ec);
        const std::string song = (out / "Demo.kv").string();
        // A save over an older archive would carry its document along as history.
        std::filesystem::remove(song, ec);
        if (!addTone(engine->song, scratch)) {
            status = fail("cannot make the tone sample");
        } else if (!engine->save(song.c_str(), Qx::SAVE_NORMAL)) {
            status = fail("cannot save " + song);
        } else {
            const int bars = int(std::size(kOrder)) * kBarsPerPattern;
            FILE* args = std::fopen((out / "Demo.args").string().c_str(), "w");
            const bool written = args && std::fprintf(args, "--tempo %g --bars %d\n", kTempo, bars) > 0;
            if (!args || std::fclose(args) != 0 || !written) status = fail("cannot write Demo.args");
        }
        engine->stopNow();
        engine.reset();
        if (Qx::_global && Qx::_global->plugin == &plugin) Qx::_global->plugin = nullptr;
    }
    Platform::MIDI::setBackend(nullptr);
    Platform::Foundation::setUserRoot("");
    std::error_code ec;
    std::filesystem::remove_all(scratch, ec);
    return status;
}
