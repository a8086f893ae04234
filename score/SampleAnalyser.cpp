/*
 * Renders an instrument of the song into a sample and runs Vamp plugins over it to obtain pitches,
 * timbres or the data of a given sink. The analyses share one sample, which the first of them
 * prepares and the later ones reuse. The four pitch plugins stay loaded between runs, while the
 * others are loaded and unloaded around each run. Pitch analysis can also run on its own thread,
 * one job at a time, and that thread uses the same sample and plugins.
 */
#include "score/SampleAnalyser.h"

#include "base/System.h"
#include "engine/Pelorn.h"
#include "instruments/PelornInstrument.h"
#include "model/PelornModule.h"
#include "score/Feature.h"
#include "score/Vamp.h"

#include <algorithm>
#include <cmath>
#include <memory>
#include <string>

namespace Qx {

namespace {

// The output that each pitch tracker of PitchPlugins runs.
int pitchOutput(int k)
{
    return PluginSetups[PitchPlugins[k]].output;
}

} // namespace

SampleAnalyser::SampleAnalyser(Pelorn* engine, PelornModule* song) : engine(engine), song(song) {}

SampleAnalyser::~SampleAnalyser()
{
    // The job's thread works with the plugins and the sample, so it must have ended before they
    // go.
    joinJob();
    for (Vamp::Plugin*& p : plugins) {
        VAMP::Unload(p);
        p = nullptr;
    }
}

bool SampleAnalyser::empty() const
{
    return sample.filename.empty() && sample.rate == 0 && sample.speed == 0 && sample.length == 0;
}

// No frame of any channel above 0: a sample of zeros and negative values counts as silent.
bool SampleAnalyser::silent() const
{
    for (const float* channel : sample.data.data) {
        if (!channel) continue;
        for (uint32_t i = 0; i < sample.length; ++i)
            if (channel[i] > 0.0f) return false;
    }
    return true;
}

void SampleAnalyser::render(int index)
{
    // Clearing first means that a render given up below leaves silence, not the previous
    // instrument.
    for (float* channel : sample.data.data)
        if (channel) std::fill(channel, channel + sample.data.frames, 0.0f);
    // Null stands for not prepared, so after a bad index the next analysis prepares again.
    instrument = nullptr;
    if (!song || index < 0 || index >= song->instruments.count()) return;
    instrument = &song->instruments[index];
    if (!engine || !engine->playbacks.contexts[0]) return;

    // The engine renders for context 0 at its own rate; both are borrowed under the song lock,
    // which keeps the render thread from playing the other song, and given back.
    if (!engine->song.lock(Pelorn::kLoadLockTimeout)) return;
    PelornPlayback& main = *engine->playbacks.contexts[0];
    const float rate = engine->sampleRate;
    PelornModule* const module = main.module;
    if (rate != float(kRate)) engine->setSampleRate(float(kRate));
    main.module = song;
    engine->renderInstrument(*instrument, sample);
    main.module = module;
    if (rate != float(kRate)) engine->setSampleRate(rate);
    engine->song.unlock();
}

void SampleAnalyser::normalise()
{
    if (sample.data.data16[0] || sample.data.channels < 1 || sample.data.frames < 1) return;
    float peak = 0.0f;
    for (const float* channel : sample.data.data)
        if (channel)
            for (uint32_t i = 0; i < sample.data.frames; ++i)
                peak = std::max(peak, std::fabs(channel[i]));
    // A silent sample would lead to a division by zero, and an infinite peak would scale
    // everything to nothing useful.
    if (peak == 0.0f || !std::isfinite(peak)) return;
    // The target depends on the sample's bits: 0.5 for 32, and for 16 it is 2^15 - 1 = 32767. At
    // 32 bits a peak of 0.25 doubles each frame.
    const float target = sample.bits == 32 ? 0.5f : float(std::ldexp(1.0, int(sample.bits) - 1) - 1.0);
    const float inverse = 1.0f / peak;
    for (float* channel : sample.data.data)
        if (channel)
            for (uint32_t i = 0; i < sample.data.frames; ++i)
                channel[i] = channel[i] * target * inverse;
}

// Silences the last sounding frame at or before length - 1025 and everything after it, so that
// at least the final 1025 frames of every channel are silent. Frame 0 is never tested.
void SampleAnalyser::trimTail()
{
    if (sample.length == 0) return;
    // A length of 4096 starts the search at frame 3071. With 1025 frames or fewer it starts at 0,
    // and the fill below clears the whole sample.
    long t = std::max(0L, long(float(sample.length) - 1024.0f) - 1);
    const auto zeroAt = [&](long frame) {
        for (const float* channel : sample.data.data)
            if (channel && channel[frame] != 0.0f) return false;
        return true;
    };
    while (t != 0 && zeroAt(t))
        --t;
    for (float* channel : sample.data.data)
        if (channel) std::fill(channel + t, channel + sample.length, 0.0f);
}

// The order matters: the peak is measured on the full render, the debug file is saved before the
// tail is cut, and the analyses see the trimmed sample.
PelornInstrument* SampleAnalyser::prepare(int index, bool debug)
{
    if (sample.length != uint32_t(kFrames)) {
        sample.clear();
        sample.create(1, 32, kRate, kFrames);
    }
    render(index);
    normalise();
    if (debug) {
        std::string path;
        if (System::GetPreferencesPath(path, "sample.wav")) sample.saveWAV(path.c_str());
    }
    trimTail();
    for (int k = 0; k < 4; ++k) {
        VAMP::Unload(plugins[k]);
        const PluginSetup& setup = PluginSetups[PitchPlugins[k]];
        plugins[k] = VAMP::Load(setup.library, setup.plugin);
    }
    return instrument;
}

void SampleAnalyser::ensurePrepared(int index)
{
    // The index counts only while nothing is prepared; changing to another instrument takes a call
    // of prepare.
    if (!instrument) prepare(index, false);
}

void SampleAnalyser::analyse(int index, const PluginSetup& setup, IFeature* sink)
{
    if (index < 0 || !sink) return;
    ensurePrepared(index);
    if (empty()) return;
    // Reset before the test for silence, so a silent sample leaves an empty sink and no old data.
    sink->reset();
    if (sample.length == 0 || sample.channels < 1 || silent()) return;
    Vamp::Plugin* plugin = VAMP::Load(setup.library, setup.plugin);
    if (!plugin) return;
    VAMP::Run(plugin, setup.output, sample, sink);
    VAMP::Unload(plugin);
}

void SampleAnalyser::analyse(int index, Analysis::Pitches& pitches)
{
    if (index < 0) return;
    ensurePrepared(index);
    if (empty()) return;
    pitches.clear();
    auto sinks = std::make_unique<Feature_Notes[]>(4);
    for (int k = 0; k < 4; ++k) {
        sinks[k].reset();
        if (plugins[k]) VAMP::Run(plugins[k], pitchOutput(k), sample, &sinks[k]);
    }
    // A tracker that didn't load still adds its entry, so entry k belongs to PitchPlugins[k].
    for (int k = 0; k < 4; ++k)
        pitches.push_back(sinks[k].getPitch());
}

void SampleAnalyser::analyse(int index, Analysis::Timbres& timbres)
{
    if (index < 0) return;
    ensurePrepared(index);
    if (empty()) return;
    timbres.clear();
    if (sample.length == 0 || sample.channels < 1 || silent()) return;
    auto sinks = std::make_unique<Feature_Timbres[]>(22);
    for (int k = 0; k < 22; ++k) {
        const PluginSetup& setup = PluginSetups[TimbrePlugins[k]];
        sinks[k].reset();
        Vamp::Plugin* plugin = VAMP::Load(setup.library, setup.plugin);
        // Nothing is added for a plugin that didn't load, so the result can be shorter than 22 and
        // later entries move up.
        if (!plugin) continue;
        VAMP::Run(plugin, setup.output, sample, &sinks[k]);
        VAMP::Unload(plugin);
        double sum = 0.0;
        for (const auto& row : sinks[k].data)
            for (float v : row)
                sum += v;
        // The sum over all values becomes one number: rows {1, 2} and {3} with a scale of 0.5 give
        // 3.
        timbres.push_back(float(sum) * setup.scale);
    }
}

// ---- the pitch job -------------------------------------------------------------------------

void* SampleAnalyser::JobType<Analysis::Pitches>::body(void* argument)
{
    auto* job = static_cast<JobType*>(argument);
    if (SampleAnalyser* analyser = job->analyser.load()) {
        analyser->analyse(job->instrument, job->result);
        analyser->job.store(nullptr);
    }
    // Comes last because start accepts this job again once the pointer is null; by then the result
    // is complete.
    job->analyser.store(nullptr);
    return nullptr;
}

pthread_t SampleAnalyser::JobType<Analysis::Pitches>::run()
{
    if (!analyser.load()) return 0;
    pthread_t thread{};
    if (pthread_create(&thread, nullptr, body, this) != 0) return 0;
    word = std::uint64_t(thread);
    return thread;
}

bool SampleAnalyser::start(JobType<Analysis::Pitches>& next, int index)
{
    if (job.load() || next.analyser.load()) return false;
    // A finished thread still has to be joined, and its handle is overwritten below.
    joinJob();
    next.word = 0;
    next.instrument = index;
    // Both pointers are set before the thread exists, because its body reads the first and clears
    // both; setting them later could undo that.
    next.analyser.store(this);
    job.store(&next);
    const pthread_t thread = next.run();
    if (thread == 0) {
        // Taken back on failure, or each later start would be refused.
        job.store(nullptr);
        next.analyser.store(nullptr);
        return false;
    }
    jobThread = thread;
    jobThreadRunning = true;
    return true;
}

void SampleAnalyser::joinJob()
{
    // A thread may be joined only once, and both start and the destructor come here.
    if (!jobThreadRunning) return;
    pthread_join(jobThread, nullptr);
    jobThreadRunning = false;
}

} // namespace Qx
