// The sample analyser on a real engine: an instrument of a song of its own rendered, normalised
// and trimmed, then measured by the fixture plug-ins that stand in for the pitch trackers and a
// timbre feature, on the caller's thread and as a job on a thread of its own.
#include "base/System.h"
#include "engine/Global.h"
#include "engine/Pelorn.h"
#include "instruments/PelornInstrument.h"
#include "model/PelornModule.h"
#include "platform/coremidi/MIDIBackend.h"
#include "score/Feature.h"
#include "score/SampleAnalyser.h"
#include "score/Vamp.h"
#include "tests/score/VampSupport.h"
#include "tests/support/SharedObjectHold.h"
#include "tests/support/TempDir.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <filesystem>
#include <memory>
#include <thread>

namespace {

constexpr int kRate = 44100;
constexpr int kSine = 0;     // instrument that plays a 440 Hz sine for two seconds
constexpr int kSilent = 1;   // instrument whose sample holds nothing
constexpr int kVariance = 8; // the timbre row that the fixtures provide

class SampleAnalysis : public ::testing::Test
{
protected:
    void SetUp() override
    {
        QxTest::useVampPlugins();
        Platform::MIDI::setBackend(&midi);
        engine = std::make_unique<Qx::Pelorn>();
        engine->setSampleRate(48000.0f);
        song = std::make_unique<Qx::PelornModule>(engine.get());
        song->clear(120.0, 6.0, 4);
        Qx::PelornSampleFile& tone = song->instruments.samples()[0].data;
        ASSERT_TRUE(tone.create(1, 16, kRate, 2 * kRate));
        for (int i = 0; i < 2 * kRate; ++i)
            tone.data.data[0][i] = 0.3f * float(std::sin(2.0 * M_PI * 440.0 * i / kRate));
    }
    void TearDown() override
    {
        song.reset();
        engine.reset();
        Platform::MIDI::setBackend(nullptr);
    }

    // Runs f with the error stream captured (the tables name plug-ins the fixtures lack).
    template <class F> std::string quietly(F&& f)
    {
        testing::internal::CaptureStderr();
        f();
        return testing::internal::GetCapturedStderr();
    }

    static float peak(const Qx::PelornSampleFile& s)
    {
        float p = 0.0f;
        for (uint32_t i = 0; i < s.data.frames; ++i)
            p = std::max(p, std::fabs(s.data.data[0][i]));
        return p;
    }

    QxTest::TempDir dir;
    QxTest::SharedObjectHold shared;
    Platform::MIDI::RecordingBackend midi;
    std::unique_ptr<Qx::Pelorn> engine;
    std::unique_ptr<Qx::PelornModule> song;
};

TEST_F(SampleAnalysis, PrepareRendersNormalisesAndTrimsAndGivesTheEngineBack)
{
    Qx::SampleAnalyser analyser(engine.get(), song.get());
    Qx::PelornInstrument* prepared = nullptr;
    quietly([&] { prepared = analyser.prepare(kSine, true); });
    EXPECT_EQ(prepared, &song->instruments[kSine]);
    const Qx::PelornSampleFile& s = analyser.sample;
    ASSERT_EQ(s.length, 44100u);
    EXPECT_EQ(s.channels, 1u);
    EXPECT_EQ(s.bits, 32u);
    EXPECT_NEAR(peak(s), 0.5f, 1e-6f) << "a 32-bit render is normalised to 0.5";
    // The note sounds through the whole second: exactly the last 1025 frames are silent.
    const float* x = s.data.data[0];
    EXPECT_NE(x[44100 - 1026], 0.0f);
    for (int i = 44100 - 1025; i < 44100; ++i)
        ASSERT_EQ(x[i], 0.0f) << i;
    EXPECT_GT(*std::max_element(x + 20000, x + 20200), 0.49f) << "a steady tone";

    EXPECT_EQ(engine->sampleRate, 48000.0f) << "the engine's rate is given back";
    EXPECT_EQ(engine->playbacks.contexts[0]->module, nullptr) << "context 0 plays the engine's song again";
    std::string wav;
    ASSERT_TRUE(Qx::System::GetPreferencesPath(wav, "sample.wav"));
    Qx::PelornSampleFile written;
    EXPECT_TRUE(written.loadWAV(wav.c_str(), nullptr)) << "the debug copy, in the preferences folder";

    // A second prepare keeps the sample's buffers; a silent instrument is not scaled.
    const float* buffer = s.data.data[0];
    quietly([&] { prepared = analyser.prepare(kSilent, false); });
    EXPECT_EQ(s.data.data[0], buffer);
    EXPECT_EQ(peak(s), 0.0f);
    quietly([&] { prepared = analyser.prepare(200, false); });
    EXPECT_EQ(prepared, nullptr) << "no such instrument";
    EXPECT_EQ(peak(s), 0.0f);
}

TEST_F(SampleAnalysis, ARenderThatCannotTakeTheSongLockStaysSilent)
{
    Qx::SampleAnalyser analyser(engine.get(), song.get());
    std::atomic<bool> held{false}, release{false};
    std::thread holder([&] {
        engine->song.lock(kLockForever);
        held = true;
        while (!release)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        engine->song.unlock();
    });
    while (!held)
        std::this_thread::yield();
    quietly([&] { analyser.prepare(kSine, false); });
    release = true;
    holder.join();
    EXPECT_EQ(peak(analyser.sample), 0.0f);
    EXPECT_EQ(engine->sampleRate, 48000.0f);
}

TEST_F(SampleAnalysis, PitchTrackersFindTheNoteOfASine)
{
    Qx::SampleAnalyser analyser(engine.get(), song.get());
    Analysis::Pitches pitches{{Analysis::PitchNone}};
    analyser.analyse(-1, pitches);
    EXPECT_EQ(pitches.size(), 1u) << "index -1 leaves the list alone";

    // Not prepared yet: the analysis prepares the instrument itself.
    const std::string errors = quietly([&] { analyser.analyse(kSine, pitches); });
    EXPECT_EQ(analyser.instrument, &song->instruments[kSine]);
    // aubiopitch, pyin (output 5) and silvet are stood in by fixtures; mf0ua is not installed.
    EXPECT_EQ(pitches, (Analysis::Pitches{{{9, 5, 0}, {9, 5, 0}, {9, 5, 0}, Analysis::PitchInvalid}}));
    EXPECT_THAT(errors,
                testing::HasSubstr(
                    "VAMP: ERROR: Failed to load plugin \"mf0ua\" from library \"ua-vamp-plugins\"\n"));
    EXPECT_STREQ(pitches[1].text(), "A-5");

    // Samples of only negative values still go to the pitch trackers, which find nothing.
    for (uint32_t i = 0; i < analyser.sample.length; ++i)
        analyser.sample.data.data[0][i] = -0.25f;
    analyser.analyse(kSine, pitches);
    EXPECT_EQ(pitches, Analysis::Pitches(4, Analysis::PitchInvalid));
}

TEST_F(SampleAnalysis, OneFeatureIntoASinkAndTheTimbreRows)
{
    Qx::SampleAnalyser analyser(engine.get(), song.get());
    auto sink = std::make_unique<Feature_Timbres>();
    quietly([&] { analyser.prepare(kSine, false); });
    analyser.analyse(kSine, PluginSetups[kVariance], sink.get());
    // Normalised to full scale, the plug-in hears a sine of amplitude 1, whose variance is 0.5;
    // the fixture sums one per block into row 0.
    EXPECT_NEAR(sink->data[0][0] / float(sink->step), 0.5f * 43.0f / 44.0f, 0.04f);

    Analysis::Timbres timbres{1.0f};
    quietly([&] { analyser.analyse(kSine, timbres); });
    ASSERT_EQ(timbres.size(), 1u) << "only the variance row has a plug-in";
    double sum = 0.0;
    for (const auto& row : sink->data)
        for (float v : row)
            sum += v;
    EXPECT_FLOAT_EQ(timbres[0], float(sum) * PluginSetups[kVariance].scale);

    // Silence, and samples of zeros and negative values, load no plug-in and leave the sink
    // reset and the timbres empty.
    for (uint32_t i = 0; i < analyser.sample.length; ++i)
        analyser.sample.data.data[0][i] = i % 2 ? -0.25f : 0.0f;
    sink->data[1][1] = 3.0f;
    EXPECT_EQ(quietly([&] { analyser.analyse(kSine, PluginSetups[9], sink.get()); }), "");
    EXPECT_EQ(sink->data[1][1], 0.0f);
    EXPECT_EQ(quietly([&] { analyser.analyse(kSine, timbres); }), "");
    EXPECT_TRUE(timbres.empty());
}

TEST_F(SampleAnalysis, APitchJobRunsOnItsOwnThreadAndIsJoinedWhenTheAnalysersGo)
{
    using Job = Qx::SampleAnalyser::JobType<Analysis::Pitches>;
    Job first, second;
    {
        Qx::SampleAnalysers<4> analysers;
        Qx::SampleAnalyser* a = analysers.add(engine.get(), song.get());
        ASSERT_NE(a, nullptr);
        EXPECT_EQ(analysers.idle(), a);
        EXPECT_EQ(first.run(), pthread_t(0)) << "a job without an analyser";
        quietly([&] {
            ASSERT_TRUE(a->start(first, kSine));
            EXPECT_FALSE(a->start(second, kSine)) << "busy";
            EXPECT_EQ(analysers.idle(), nullptr);
            const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
            while (first.analyser.load() && std::chrono::steady_clock::now() < until)
                std::this_thread::sleep_for(std::chrono::milliseconds(2));
        });
        ASSERT_EQ(first.analyser.load(), nullptr);
        EXPECT_EQ(a->currentJob(), nullptr);
        EXPECT_EQ(first.result.size(), 4u);
        EXPECT_EQ(first.result[1], (Analysis::Pitch{9, 5, 0}));

        for (int i = 1; i < 4; ++i)
            EXPECT_NE(analysers.add(engine.get(), song.get()), nullptr);
        EXPECT_EQ(analysers.add(engine.get(), song.get()), nullptr) << "four at most";
        testing::internal::CaptureStderr();
        ASSERT_TRUE(a->start(second, kSine));
    } // the analysers wait for the running job before they go
    testing::internal::GetCapturedStderr();
    EXPECT_EQ(second.analyser.load(), nullptr);
    EXPECT_EQ(second.result.size(), 4u);
}

} // namespace
