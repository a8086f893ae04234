#pragma once
// Measures one instrument of a song with Vamp plug-ins: its note rendered offline through the
// engine into one second of mono sound at 44100 Hz, normalised and trimmed, then run through a
// plug-in output into a feature sink, or through the four pitch trackers and the timbre
// features. prepare and analyse run on the caller's thread (the host's main thread); a pitch
// job runs analyse on a thread of its own, which the analyser joins before it goes.
#include "instruments/PelornSampleFile.h"
#include "score/Analysis.h"

#include <vamp-hostsdk/Plugin.h>

#include <atomic>
#include <pthread.h>

class IFeature;
struct PluginSetup;

namespace Qx {

class Pelorn;
class PelornModule;
class PelornInstrument;

class SampleAnalyser
{
public:
    static constexpr int kRate = 44100;
    static constexpr int kFrames = 44100;
    // Frames at the end of every channel that prepare leaves silent, so that a tracker's last
    // block ends in silence.
    static constexpr int kTailFrames = 1025;

    template <class Result> struct JobType;

    SampleAnalyser(Pelorn* engine, PelornModule* song);
    // Waits for a running job, then destroys the plug-in instances.
    ~SampleAnalyser();
    SampleAnalyser(const SampleAnalyser&) = delete;
    SampleAnalyser& operator=(const SampleAnalyser&) = delete;

    // Renders the song's instrument at the index into the sample (silent when the engine's
    // song lock cannot be had within 1000 ms or there is no such instrument), normalises it to
    // its depth's full scale (0.5 for 32 bits), writes it to "sample.wav" in the preferences
    // folder when debug is set, silences its tail and loads the four pitch trackers. The
    // engine's rate and the song of its first playback context are as they were afterwards;
    // the engine's song lock is held while they differ. The prepared instrument, or null.
    PelornInstrument* prepare(int index, bool debug);

    // Runs one plug-in output over the sample into the sink (reset first); nothing for index -1
    // or a sample without a positive value, or when the plug-in does not load.
    void analyse(int index, const PluginSetup& setup, IFeature* sink);
    // Four pitches, one per tracker in PitchPlugins order; PitchInvalid for a tracker that is
    // not loaded or finds nothing.
    void analyse(int index, Analysis::Pitches& pitches);
    // One value per timbre row whose plug-in loads: the sum of its sink times the row's scale.
    // Each row's plug-in is loaded for the call and destroyed after it; a row whose plug-in
    // does not load appends nothing.
    void analyse(int index, Analysis::Timbres& timbres);

    // Starts the job on this analyser on a thread of its own: false while this analyser or the
    // job is busy, or when no thread can be made.
    bool start(JobType<Analysis::Pitches>& job, int index);
    // Waits for the thread of the last job started here, when there is one.
    void finish() { joinJob(); }
    // The job this analyser currently serves; null when idle.
    JobType<Analysis::Pitches>* currentJob() const { return job.load(); }

    Pelorn* engine;
    PelornSampleFile sample;
    PelornModule* song;
    PelornInstrument* instrument = nullptr;
    Vamp::Plugin* plugins[4] = {};

private:
    template <class Result> friend struct JobType;
    bool silent() const;
    bool empty() const;
    void ensurePrepared(int index);
    void render(int index);
    void normalise();
    void trimTail();
    // Joins the thread of the last job when there is one.
    void joinJob();

    std::atomic<JobType<Analysis::Pitches>*> job{nullptr};
    pthread_t jobThread{};
    bool jobThreadRunning = false;
};

// One pitch analysis of an instrument on a thread of its own. Idle while its analyser is null;
// the thread clears both pointers when the result is in.
template <> struct SampleAnalyser::JobType<Analysis::Pitches>
{
    std::uint64_t word = 0; // the thread handle while a thread has been made for it
    int instrument = 0;
    Analysis::Pitches result;
    std::atomic<SampleAnalyser*> analyser{nullptr};

    // Makes the job's thread; its handle, or 0 when the job has no analyser or no thread can
    // be made. The analyser joins the thread.
    pthread_t run();

private:
    static void* body(void* job);
};

// The analysers of the preview, handed out one by one and destroyed together.
template <int N> class SampleAnalysers
{
public:
    SampleAnalysers() = default;
    ~SampleAnalysers()
    {
        for (SampleAnalyser*& a : analysers) {
            delete a;
            a = nullptr;
        }
    }
    SampleAnalysers(const SampleAnalysers&) = delete;
    SampleAnalysers& operator=(const SampleAnalysers&) = delete;

    // A new analyser while fewer than N were handed out; null after that.
    SampleAnalyser* add(Pelorn* engine, PelornModule* song)
    {
        if (count >= N) return nullptr;
        analysers[count] = new SampleAnalyser(engine, song);
        return analysers[count++];
    }
    // The first analyser without a job; null when all are busy or none was handed out.
    SampleAnalyser* idle() const
    {
        for (int i = 0; i < count; ++i)
            if (!analysers[i]->currentJob()) return analysers[i];
        return nullptr;
    }
    SampleAnalyser* operator[](int i) const { return i >= 0 && i < count ? analysers[i] : nullptr; }

    int count = 0;
    SampleAnalyser* analysers[N] = {};
};

} // namespace Qx
