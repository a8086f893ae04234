// The sample view's console tables: the pitch trackers and the timbre features of every
// audible instrument of the preview song beside its annotation, in terminal colours.
#include "import/SampleView.h"

#include "instruments/PelornInstruments.h"
#include "model/PelornModule.h"
#include "score/AnalysisView.h"
#include "score/Vamp.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <vector>

namespace Qx {

namespace {

// Prints the two tables as one row per audible instrument, placing cells with terminal escape
// codes instead of padding. The pitch table hands instruments to the pooled analysers in batches
// and prints a batch once its jobs have ended; the timbre table measures and prints one instrument
// at a time on the single analyser. Both pass their results to a print() overload, which takes the
// annotation from the analysis view's current record and uses a default entry when there is none.
constexpr int kJobs = 100;
// Equals the number of analysers the constructor adds to the pool.
constexpr int kParallel = 4;

// Codes used here: 0 resets, 4 underlines, 7 reverses, 31 to 33 are red, green and yellow, 97 is
// bright white.
void rendition(int code)
{
    std::printf("\033[%dm", code);
}

// Moves to an absolute column counted from 1, so a long or short cell does not shift those after
// it.
void column(int x)
{
    std::printf("\033[%dG", x);
}

double nowMs()
{
    using namespace std::chrono;
    return duration<double, std::milli>(steady_clock::now().time_since_epoch()).count();
}

bool valid(const Analysis::Pitch& p)
{
    return p.octave <= 9 && !(p == Analysis::PitchNone);
}

// Green when pitch class and octave agree, yellow when only the class does, red otherwise;
// plain when either side holds no valid pitch.
int agreement(const Analysis::Pitch& annotated, const Analysis::Pitch& found)
{
    if (!valid(annotated) || !valid(found)) return 0;
    if (annotated.pitchclass != found.pitchclass) return 31;
    return annotated.octave == found.octave ? 32 : 33;
}

// Averages in semitones with the detune as hundredths, leaving invalid pitches out; with none left
// the answer is PitchInvalid. Semitones 60 and 61 average 60.5, which rounds to 61 with a detune
// of -50.
Analysis::Pitch meanOf(const Analysis::Pitches& pitches)
{
    double sum = 0.0;
    int n = 0;
    for (const Analysis::Pitch& p : pitches)
        if (valid(p)) {
            sum += p.octave * 12 + p.pitchclass + p.detune * 0.01;
            ++n;
        }
    if (n == 0) return Analysis::PitchInvalid;
    const double mean = sum / n;
    const long k = std::lround(mean);
    Analysis::Pitch out;
    out.octave = std::uint8_t(k / 12);
    out.pitchclass = std::uint8_t(k % 12);
    out.detune = std::int8_t(std::lround((mean - double(k)) * 100.0));
    return out;
}

const char* songTitle(const AnalysisView* analysis)
{
    return analysis && analysis->current ? analysis->current->title : "";
}

} // namespace

void SampleView::print(int i, const Analysis::Pitches& pitches)
{
    static char buffer[256];
    std::snprintf(buffer, sizeof buffer, "%02d: %s", i + 1, getCaption(i));
    std::printf("%s - ", buffer);
    // Copied with a bounds check, so a missing record or an index outside it prints default values
    // instead of reading past the array.
    const Analysis::Song::Instrument entry =
        analysis && analysis->current && i >= 0 && i < Analysis::Song::kInstruments
            ? analysis->current->instruments[i]
            : Analysis::Song::Instrument{};
    const int timbre = std::clamp(entry.timbre, 0, 9);
    std::printf("%s ", Analysis::TIMBRES[timbre].name);
    column(44);
    // Timbres from 3 on carry no pitch annotation, so the stored pitch is not shown for them.
    const Analysis::Pitch annotated = timbre >= 3 ? Analysis::PitchInvalid : entry.pitch;
    std::printf("%s ", annotated.text());
    if (timbre == Analysis::kTimbreChord)
        std::printf("%s ", Analysis::CHORDS[std::clamp(entry.chord, 0, 12)].name);
    if (pitches.empty()) {
        std::printf("\n");
        return;
    }
    for (size_t k = 0; k < pitches.size(); ++k) {
        rendition(agreement(annotated, pitches[k]));
        // The columns 52, 60, 68 and 76 have to match the headings in analysePitch(), as do 86 and
        // 95 below.
        column(52 + 8 * int(k));
        std::printf("%s ", pitches[k].text());
    }
    const Analysis::Pitch mean = meanOf(pitches);
    rendition(agreement(annotated, mean));
    column(86);
    std::printf("(%-6s) ", mean.text());
    const int c = pitches.pitchclass(0.0), o = pitches.octave(0.0);
    // The most frequent class and octave are asked for separately; if either is -1 there is no
    // mode.
    const Analysis::Pitch mode =
        c == -1 || o == -1 ? Analysis::PitchInvalid : Analysis::Pitch{std::uint8_t(c), std::uint8_t(o), 0};
    rendition(agreement(annotated, mode));
    column(95);
    std::printf("[%-6s] ", mode.text());
    rendition(0);
    std::printf("\n");
}

void SampleView::print(int i, const Analysis::Timbres& values)
{
    const Analysis::Song::Instrument entry =
        analysis && analysis->current && i >= 0 && i < Analysis::Song::kInstruments
            ? analysis->current->instruments[i]
            : Analysis::Song::Instrument{};
    const int timbre = std::clamp(entry.timbre, 0, 9);
    // Rows annotated as Note or Chord are printed in reverse video, until the reset at the end of
    // the row.
    if (timbre == Analysis::kTimbreNote || timbre == Analysis::kTimbreChord) rendition(7);
    static char buffer[256];
    std::snprintf(buffer, sizeof buffer, "%02d: %s", i + 1, getCaption(i));
    std::printf("%s", buffer);
    std::printf("%s          ", Analysis::TIMBRES[timbre].name);
    column(41);
    const Analysis::Pitch annotated = timbre >= 3 ? Analysis::PitchInvalid : entry.pitch;
    std::printf("%s  ", annotated.text());
    if (timbre == Analysis::kTimbreChord)
        std::printf("%s ", Analysis::CHORDS[std::clamp(entry.chord, 0, 12)].name);
    for (size_t k = 0; k < values.size(); ++k) {
        column(46 + 8 * int(k));
        std::printf("%.3f   ", double(values[k]));
    }
    rendition(0);
    std::printf("\n");
}

void SampleView::analysePitch()
{
    rendition(97);
    rendition(7);
    std::printf("%s", songTitle(analysis));
    rendition(0);
    rendition(4);
    const struct
    {
        int at;
        const char* text;
    } headings[] = {{33, "TIMBRE / PITCH"},
                    {52, PluginSetups[PitchPlugins[0]].name},
                    {60, PluginSetups[PitchPlugins[1]].name},
                    {68, PluginSetups[PitchPlugins[2]].name},
                    {76, PluginSetups[PitchPlugins[3]].name},
                    {86, "MEAN"},
                    {95, "MODE"}};
    for (const auto& h : headings) {
        column(h.at);
        std::printf("%s", h.text);
    }
    rendition(0);
    std::printf("\n");
    // Sends the headings out before the first job starts, since a running plug-in captures
    // standard output.
    std::fflush(stdout);
    const double started = nowMs();

    // Allocated on the first call and used again by later ones. The slots are indexed by
    // instrument, and 100 of them cover indices 0 to 98.
    static SampleAnalyser::JobType<Analysis::Pitches>* jobs =
        new SampleAnalyser::JobType<Analysis::Pitches>[kJobs];
    // Remembers which analyser runs each instrument's job, so that printQueued() can wait for it.
    SampleAnalyser* serving[kJobs] = {};
    std::vector<int> queue;
    // Waits for every queued job, which hands its analyser back, then prints the rows. A
    // running plug-in captures standard output, so rows are written only while none runs.
    const auto printQueued = [&] {
        for (int index : queue)
            if (serving[index]) serving[index]->finish();
        // Rows come out in the order they were queued, by rising index, whichever job ended first.
        for (int index : queue)
            print(index, jobs[index].result);
        std::fflush(stdout);
        queue.clear();
    };
    for (int i = 0; i < kInstruments; ++i) {
        auto& job = jobs[i];
        // The slot is cleared before the audible test, so no result of an earlier call stays
        // behind.
        job.word = 0;
        job.instrument = 0;
        job.result.clear();
        job.analyser.store(nullptr);
        if ((!isInstrument(i) && !isSample(i)) || !song || !song->instruments.isAudible(i)) continue;
        job.instrument = i;
        SampleAnalyser* a = analysers.idle();
        // A full batch, or a pool with nobody idle, is waited for and printed first; that frees
        // analysers for this instrument.
        if (!a || int(queue.size()) >= kParallel) {
            printQueued();
            a = analysers.idle();
        }
        if (!a) continue;
        a->prepare(i, false);
        queue.push_back(i);
        serving[i] = a;
        // A job that cannot have a thread runs here.
        if (!a->start(job, i)) a->analyse(i, job.result);
    }
    // Prints the last batch, which may hold fewer than four rows.
    printQueued();
    std::printf("Completed in %fms\n\n", nowMs() - started);
    std::fflush(stdout);
}

void SampleView::analyseTimbre()
{
    rendition(97);
    rendition(7);
    std::printf("%s", songTitle(analysis));
    rendition(0);
    rendition(4);
    column(30);
    std::printf("TIMBRE / PITCH");
    // The step of 8 from column 46 is the one print() uses for the values, so the last of the 22
    // headings stands at column 214.
    for (int k = 0; k < 22; ++k) {
        column(46 + 8 * k);
        std::printf("%s", PluginSetups[TimbrePlugins[k]].name);
    }
    rendition(0);
    std::printf("\n");
    const double started = nowMs();
    for (int i = 0; i < kInstruments; ++i) {
        if ((!isInstrument(i) && !isSample(i)) || !song || !song->instruments.isAudible(i)) continue;
        analyser.prepare(i, false);
        // Fresh for each instrument, so no values carry over from the row before.
        Analysis::Timbres values;
        analyser.analyse(i, values);
        print(i, values);
    }
    std::printf("Completed in %fms\n\n", nowMs() - started);
    std::fflush(stdout);
}

} // namespace Qx
