// The engine's state: binding to a plug-in, following a sample rate, refresh, the formula
// context outside playback, raw export, interpolation and the end of two engines.
#include "base/IPlugin.h"
#include "base/System.h"
#include "dsp/Faust.h"
#include "engine/EditorLink.h"
#include "engine/Library.h"
#include "formula/Graphics.h"
#include "instruments/PelornFilter.h"
#include "instruments/PelornSample.h"
#include "tests/engine/EngineSupport.h"
#include "tests/engine/TransportFixture.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>

namespace {

using QxTest::TransportFixture;

// The sample-rate tests finish at 44100 because some of what a rate sets, such as the filter
// tables and Faust's SAMPLE_RATE, belongs to classes and not to an engine, and would carry over
// into later tests.
class EngineState : public TransportFixture
{
};

// A plug-in whose answer to hasHostTime() the test chooses.
class HostPlugin : public Qx::IPlugin
{
public:
    explicit HostPlugin(bool time) : IPlugin(1.5, "Quorvalen.so", "/plug-ins"), time(time) {}
    bool hasHostTime() override { return time; }
    bool time;
};

TEST_F(EngineState, HostTimeFollowsThePlugIn)
{
    for (bool time : {false, true}) {
        HostPlugin plugin(time);
        // Set to the opposite first, so that the check passes only if setPlugin() changes the
        // flag.
        engine->followHostTime = !time;
        engine->setPlugin(&plugin);
        EXPECT_EQ(engine->followHostTime, time);
        EXPECT_EQ(engine->plugin, &plugin);
        // The plug-in lives on the loop's stack, so both pointers to it are cleared before it goes
        // out of scope.
        Qx::_global->plugin = nullptr;
        engine->plugin = nullptr;
    }
}

TEST_F(EngineState, TuningsFollowTheRateAndKeepTheirRatios)
{
    for (Qx::PitchTuning& t : Qx::_global->tuning)
        t.ratio[0] = 1.5;
    engine->setSampleRate(44100.0f);
    // At 44100 the factors before the ratio come to 1 / 1024, so a ratio of 1.5 gives about
    // 0.001465. Entries 12 and 24 are one and two octaves up, hence exactly twice and four times
    // the first.
    const float expected = float(11267.27288102657 / 44100.0 * 0.003822256432961842 * 1.5);
    for (const Qx::PitchTuning& t : Qx::_global->tuning) {
        EXPECT_EQ(t.increment[0], expected);
        EXPECT_NEAR(t.increment[0], 1.5 / 1024, 1e-7);
        EXPECT_EQ(t.increment[12], 2 * expected);
        EXPECT_EQ(t.increment[24], 4 * expected);
        EXPECT_EQ(t.ratio[0], 1.5);
    }
    // The tunings belong to the shared object, so the altered ratios are reset and not left
    // behind.
    for (Qx::PitchTuning& t : Qx::_global->tuning)
        t.reset(44100.0);
}

TEST_F(EngineState, FilterTablesGuitarsAndInsertsFollowTheRate)
{
    engine->setSampleRate(48000.0f);
    // The divisor doubles every 24, 20 or 17 entries, depending on the table. Entry 0 is the same
    // in the three: 48000 / (691.1504 * 2^0.25), about 58.4.
    const double steps[3] = {1.0 / 24, 1.0 / 20, 1.0 / 17};
    for (int s = 0; s < 3; ++s)
        for (int i : {0, 1, 64, 127}) {
            const float expected = 48000.0f / (691.1504f * float(std::exp2(i * steps[s] + 0.25)));
            EXPECT_NEAR(Qx::PelornFilter::_InvPoleAngle[s][i], expected, std::fabs(expected) * 2e-7)
                << s << " " << i;
        }
    EXPECT_EQ(engine->midi.guitars[1].sampleRate, 48000.0f);
    EXPECT_EQ(Faust::Context::SAMPLE_RATE, 48000);
    EXPECT_EQ(engine->midi.synth.synth.rate, 48000);

    // Below 1 Hz the synthesiser stays; everything else still follows.
    engine->setSampleRate(0.5f);
    EXPECT_EQ(engine->midi.synth.synth.rate, 48000);
    EXPECT_EQ(Qx::_global->tuning[0].rate, 0.5);
    EXPECT_EQ(engine->midi.guitars[0].sampleRate, 0.5f);
    // The rate is held as an integer here, so 0.5 becomes 0.
    EXPECT_EQ(Faust::Context::SAMPLE_RATE, 0);
    EXPECT_NEAR(Qx::PelornFilter::_InvPoleAngle[0][0], 0.5f / (691.1504f * float(std::exp2(0.25))), 1e-9);
    engine->setSampleRate(44100.0f);
}

TEST_F(EngineState, RatesThatCannotDivideChangeNothingThatDividesByThem)
{
    engine->setSampleRate(48000.0f);
    const float increment = Qx::_global->tuning[1].increment[60];
    const float angle = Qx::PelornFilter::_InvPoleAngle[2][100];
    // Zero, a negative rate, NaN and infinity would put useless values into the tables, so the
    // entries set at 48000 must still be there afterwards, and the tick length must stay finite.
    for (float rate :
         {0.0f, -44100.0f, std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity()}) {
        SCOPED_TRACE(rate);
        engine->setSampleRate(rate);
        EXPECT_EQ(Qx::_global->tuning[1].increment[60], increment);
        EXPECT_EQ(Qx::PelornFilter::_InvPoleAngle[2][100], angle);
        EXPECT_EQ(engine->midi.synth.synth.rate, 48000);
        EXPECT_TRUE(std::isfinite(context(0).msPerTick));
    }
    engine->setSampleRate(44100.0f);
}

TEST_F(EngineState, BlockBuffersTakeTheBlockLength)
{
    auto& blocks = *engine->midi.synth.blocks;
    engine->blockFrames = 0;
    engine->setSampleRate(44100.0f);
    const int before = blocks.length();
    // The buffers are marked and one position is moved, so that the zeros checked after the change
    // to 512 frames show that the resize also clears and rewinds them.
    blocks.single[2].data[3] = 1.0f;
    blocks.single[2].position = 5;
    blocks.wide[4].data[3] = 1.0;
    engine->blockFrames = 0;
    engine->setSampleRate(44100.0f);
    EXPECT_EQ(blocks.length(), before) << "no block length yet";
    engine->blockFrames = 512;
    engine->setSampleRate(44100.0f);
    for (const auto& b : blocks.single) {
        EXPECT_EQ(b.length, 512);
        EXPECT_EQ(b.position, 0);
    }
    for (const auto& b : blocks.wide)
        EXPECT_EQ(b.length, 512);
    EXPECT_EQ(blocks.single[2].data[3], 0.0f);
    EXPECT_EQ(blocks.wide[4].data[3], 0.0);
}

TEST_F(EngineState, InitAnswersTheSynthReloadAndRefreshDropsTheDrawings)
{
    EXPECT_EQ(engine->init(), Qx::Library::reloadSynths(engine.get()));

    namespace G = Qx::Graphics;
    G::Position a;
    // One drawing goes into the current list and an object into fadingOut, because refresh() has
    // to empty both places.
    Qx::_global->graphics.next = G::make<G::Fill>(a, a);
    Qx::_global->graphics.fadingOut = new G::Objects;
    ASSERT_EQ(Qx::_global->graphics.count(), 1);
    engine->refresh();
    EXPECT_EQ(Qx::_global->graphics.count(), 0);
    EXPECT_EQ(Qx::_global->graphics.fadingOut, nullptr);
}

TEST_F(EngineState, ResetReportsAfterReinitialisingTheSynthesiser)
{
    for (bool full : {false, true}) {
        // A different message and value are logged first, so the ones read back must come from
        // this reset().
        Qx::_global->log.notify("before", Qx::Listener::Status, 0.0f);
        engine->reset(full);
        EXPECT_EQ(Qx::_global->log.getStatus(), "Playback engine reset.");
        EXPECT_EQ(Qx::_global->log.getValue(), -1.0f);
        EXPECT_EQ(engine->midi.synth.synth.rate, kRate);
    }
}

// Takes the editor's place when the engine asks for the shown pattern. It ignores its argument,
// which lets the test pass a pointer that is no editor.
int shownPattern(const Qx::PelornEditor*)
{
    return 7;
}

TEST_F(EngineState, SetParserPointsTheFormulaContextByPlayMode)
{
    Qx::Formula::Context& f = Qx::_global->formula;
    // Fills the context with values that setParser() has to replace: a cell away from the origin,
    // context 3 as the playback and no pattern or song.
    auto reset = [&] {
        f.pattern = nullptr;
        f.song = nullptr;
        f.playback = &context(3);
        f.contexts = &engine->playbacks;
        f.cell = Qx::Position{5, 4, 0, 3, 2};
    };
    auto expectOrigin = [&] {
        EXPECT_EQ(f.cell.channel, 0);
        EXPECT_EQ(f.cell.column, 0);
        EXPECT_EQ(f.cell.row, 0);
        EXPECT_EQ(f.cell.subrow, 0);
    };
    // Stopped, without an editor: the pointers stay.
    engine->playMode = 1;
    reset();
    engine->setParser();
    EXPECT_EQ(f.playback, &context(3));
    expectOrigin();

    // Stopped with an editor on its pattern page: the shown pattern, no playback.
    Qx::editorLink().install(&shownPattern, nullptr);
    // Only a non-null pointer is needed here. It points to the test object, so nothing may read an
    // editor through it, and it is cleared again below.
    engine->editor = reinterpret_cast<Qx::PelornEditor*>(this);
    reset();
    engine->setParser();
    EXPECT_EQ(f.pattern, &song().patterns[7]);
    EXPECT_EQ(f.song, &song());
    EXPECT_EQ(f.playback, nullptr);
    EXPECT_EQ(f.contexts, nullptr);
    expectOrigin();
    engine->editor = nullptr;
    Qx::editorLink().install(nullptr, nullptr);

    // Playing: the first playing context's pattern, context 0 current.
    for (int mode : {4, 5}) {
        engine->playMode = mode;
        // Context 0 is idle and context 2 plays, which separates the two rules: the pattern comes
        // from the first playing context, while playback is context 0 regardless.
        context(0).state = Qx::PelornPlaybackInfo::Idle;
        context(2).state = Qx::PelornPlaybackInfo::Playing;
        context(2).pattern = &song().patterns[9];
        reset();
        engine->setParser();
        EXPECT_EQ(f.pattern, &song().patterns[9]);
        EXPECT_EQ(f.song, &song());
        EXPECT_EQ(f.playback, &context(0));
        EXPECT_EQ(f.contexts, &engine->playbacks);
        expectOrigin();
    }
    // Now no context plays. The formula context still holds pattern 9 from the loop, so the null
    // pointer must have been written by setParser().
    context(2).state = Qx::PelornPlaybackInfo::Idle;
    context(2).pattern = nullptr;
    engine->setParser();
    EXPECT_EQ(f.pattern, nullptr) << "context 0, playing the song";
}

TEST_F(EngineState, ExportOpensOnceClosesAndStoresOtherModes)
{
    std::string path;
    ASSERT_TRUE(Qx::System::GetPreferencesPath(path, "Quorvalen.export"));
    engine->setExporting(1);
    FILE* file = engine->exportFile;
    ASSERT_NE(file, nullptr);
    EXPECT_EQ(engine->getExportPath(), path);
    engine->setExporting(1);
    EXPECT_EQ(engine->exportFile, file) << "opened once";
    std::fputs("data", file);
    // Closing the file also writes out its buffer, so the text can be read back only after this
    // call.
    engine->setExporting(0);
    EXPECT_EQ(engine->exportFile, nullptr);
    EXPECT_EQ(QxTest::readFile(path), "data");
    // Closing twice must be harmless, and mode 2 is stored without opening a file.
    engine->setExporting(0);
    engine->setExporting(2);
    EXPECT_EQ(engine->exportMode, 2);
    EXPECT_EQ(engine->exportFile, nullptr);
}

TEST_F(EngineState, InterpolationSelectsTheRendererAndStoresThePreference)
{
    engine->setInterpolation(0);
    EXPECT_EQ(Qx::PelornSample::render, &Qx::PelornSample::render_linear);
    engine->setInterpolation(1);
    EXPECT_EQ(Qx::PelornSample::render, &Qx::PelornSample::render_hermite);
    // Mode 2 goes into the preferences but leaves the renderer chosen by mode 1 in place.
    engine->setInterpolation(2);
    EXPECT_EQ(engine->preferences.interpolation, 2);
    EXPECT_EQ(Qx::PelornSample::render, &Qx::PelornSample::render_hermite);
}

// Engines that played and auditioned end cleanly in either order; the shared state goes with
// the last of them.
class EngineLifetime : public QxTest::EngineTest
{
};

TEST_F(EngineLifetime, TwoEnginesEndInEitherOrder)
{
    for (bool firstGoesFirst : {true, false}) {
        SCOPED_TRACE(firstGoesFirst);
        auto a = std::make_unique<Qx::Pelorn>();
        auto b = std::make_unique<Qx::Pelorn>();
        for (Qx::Pelorn* e : {a.get(), b.get()}) {
            e->setSampleRate(44100.0f);
            e->song.order.init();
            e->prepareSong(false, nullptr, false);
            // The song lock is held around playSong() and released before the note is auditioned.
            ASSERT_TRUE(e->song.lock(1000));
            EXPECT_TRUE(e->playSong(0, 0));
            e->song.unlock();
            Qx::PelornSubrow c;
            c.pitch = 60;
            c.instrument.number = 1;
            e->playNote(c, 2);
        }
        (firstGoesFirst ? a : b).reset();
        // The remaining engine still holds a reference, so the shared object must outlast the
        // first one to go, whichever that is.
        EXPECT_NE(Qx::_global, nullptr);
        (firstGoesFirst ? b : a).reset();
        EXPECT_EQ(Qx::_global, nullptr);
    }
}

} // namespace
