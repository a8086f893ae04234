// The engine object: construction, binding to the shared object, destruction.
#include "base/IPlugin.h"
#include "base/Pipe.h"
#include "base/System.h"
#include "engine/Pelorn.h"
#include "platform/coremidi/MIDIBackend.h"
#include "tests/engine/EngineSupport.h"

#include <gtest/gtest.h>

#include <memory>

using Qx::Pelorn;

using EngineConstruction = QxTest::EngineTest;

// Follows the shared object's reference count through two engines: 1, 2, 3 with an extra
// reference, then back down until the last engine takes the object with it.
TEST_F(EngineConstruction, FirstAndSecondEngineShareOneObject)
{
    auto first = std::make_unique<Pelorn>();
    ASSERT_TRUE(first->isBound());
    // An engine holds the address of the global pointer, not a copy of it, so engines that share
    // the object see the same pointer change.
    EXPECT_EQ(first->global, &Qx::_global);
    ASSERT_NE(Qx::_global, nullptr);
    EXPECT_EQ(Qx::_global->references, 1);
    Qx::Global* shared = Qx::_global;

    auto second = std::make_unique<Pelorn>();
    EXPECT_EQ(Qx::_global, shared);
    EXPECT_EQ(Qx::_global->references, 2);

    // Binding again without creating only adopts; with create it takes one more reference.
    EXPECT_EQ(second->initGlobal(false), second->global);
    EXPECT_EQ(Qx::_global->references, 2);
    // The extra reference belongs to the caller, who has to give it back through release();
    // otherwise the object would outlive both engines.
    Qx::Global** reference = second->initGlobal(true);
    ASSERT_EQ(reference, second->global);
    EXPECT_EQ(Qx::_global->references, 3);
    Qx::Global::release(reference);
    EXPECT_EQ(Qx::_global, shared);
    EXPECT_EQ(Qx::_global->references, 2);

    // Context 0 is in live play from the start, the others are idle.
    EXPECT_EQ(first->playbacks.contexts[0]->state, 1);
    for (int i = 1; i < Qx::PelornPlaybacks::kContexts; ++i)
        ASSERT_EQ(first->playbacks.contexts[i]->state, 0) << i;
    EXPECT_EQ(first->parsers[0].errors, &Qx::_global->errors);
    EXPECT_EQ(Qx::Formula::PelornParser::m, &Qx::_global->formula);
    EXPECT_EQ(first->playMode, 1);
    EXPECT_EQ(first->sampleRate, 0.0f);
    EXPECT_TRUE(first->followHostTime);
    EXPECT_EQ(first->songTimeline.capacity, 100000);
    // A new song's order list names patterns 0 to 31: only their timelines have room.
    for (int p = 0; p < Pelorn::kPatterns; ++p)
        ASSERT_EQ(first->patternTimeline(p).capacity, p < 32 ? 500 : 0) << p;
    // The marker fills the object's last 16 bytes and holds the scheduler's constant.
    EXPECT_TRUE(first->hasEndMarker());
    EXPECT_EQ(reinterpret_cast<const char*>(first.get()) + sizeof(Pelorn) - 16, first->endMarker);
    EXPECT_EQ(std::string(first->endMarker), std::string(Pelorn::kEndMarker));

    EXPECT_EQ(Qx::IPlugin::getVersion(), 0.0);
    EXPECT_EQ(Qx::IPlugin::getPath(), nullptr);
    EXPECT_EQ(Qx::IPlugin::getFilename(), nullptr);

    // Either engine may be the one that listens. Waiting until one does gives the failing ping at
    // the end its meaning: the server has gone, and was not merely slow to start.
    ASSERT_TRUE(first->live.server.waitListening(5000) || second->live.server.waitListening(5000));
    second.reset();
    EXPECT_EQ(Qx::_global, shared);
    EXPECT_EQ(Qx::_global->references, 1);
    first.reset();
    EXPECT_EQ(Qx::_global, nullptr);
    EXPECT_EQ(Qx::_state, nullptr);
    EXPECT_EQ(Qx::Formula::PelornParser::m, nullptr);
    EXPECT_FALSE(Pipe::Send("ping", 0, "QuorvalenLive"));
}

namespace {

// The in-process MIDI services with one destination, for the duration of a test.
struct RecordedMIDI
{
    // The recorder is constructed before this body runs and destroyed after the destructor's body,
    // so the backend pointer is valid for as long as it is set.
    RecordedMIDI()
    {
        Platform::MIDI::setBackend(&recorder);
        recorder.addDestination("Synth A", "Port A");
    }
    ~RecordedMIDI() { Platform::MIDI::setBackend(nullptr); }
    Platform::MIDI::RecordingBackend recorder;
};

} // namespace

TEST_F(EngineConstruction, PreferencesDecideWhetherMIDIOutputsOpen)
{
    // Declared before the engines, so that they close their MIDI objects while the recorder still
    // exists.
    RecordedMIDI midi;
    using Kind = Platform::MIDI::RecordingBackend::Kind;
    {
        auto engine = std::make_unique<Pelorn>();
        EXPECT_EQ(midi.recorder.count(Kind::Port), 1u);
        EXPECT_EQ(midi.recorder.count(Kind::Client), 1u);
    }
    std::string ini;
    ASSERT_TRUE(Qx::System::GetPreferencesPath(ini, "Quorvalen.ini"));
    // The file must be written before the second engine is built, because the constructor reads
    // it. The default resolution of 4 becomes the song's speed, and the rows per beat become
    // rowsPerQuarter.
    ASSERT_TRUE(QxTest::writeFile(
        ini, "<preferences version=\"1.709000\" disablemidi=\"1\" defaulttempo=\"93.000000\" "
             "defaultresolution=\"4\" defaultrowsperbeat=\"3\"/>\n<scheme>\n</scheme>\n"));
    auto engine = std::make_unique<Pelorn>();
    EXPECT_TRUE(engine->preferences.disablemidi);
    EXPECT_EQ(engine->preferences.defaulttempo, 93.0);
    EXPECT_EQ(midi.recorder.count(Kind::Port), 0u);
    EXPECT_EQ(engine->song.tempo, 93.0);
    EXPECT_EQ(engine->song.speed, 4.0);
    EXPECT_EQ(engine->song.rowsPerQuarter, 3);
}

TEST_F(EngineConstruction, TransportAndStateOperations)
{
    auto engine = std::make_unique<Pelorn>();
    engine->song.bus.type = 4;
    // Starting passes the song's bus type on to the channels, both in the song and in the shared
    // live records; channel 10 is checked in each.
    engine->start(4);
    EXPECT_EQ(engine->playMode, 4);
    EXPECT_EQ(engine->playbacks.contexts[0]->state, 1);
    EXPECT_EQ(engine->playbacks.contexts[0]->range.lastChannel, 63);
    EXPECT_EQ(engine->song.channels[10].outputType, 4u);
    EXPECT_EQ(Qx::_global->channels[10].outputType, 4u);
    engine->stopNow();
    EXPECT_EQ(engine->playMode, 1);

    // Clearing goes back to the preference defaults and forgets the project.
    std::string readme;
    ASSERT_TRUE(Qx::System::GetPreferencesPath(readme, "~zelktmp.htm"));
    ASSERT_TRUE(QxTest::writeFile(readme, "<p/>"));
    std::snprintf(engine->projectPath, sizeof engine->projectPath, "%s", "/somewhere/song.kv");
    // The tempo differs from the preference set next, so the 111 found after clear() can only come
    // from the preference.
    engine->song.tempo = 99.0;
    engine->preferences.defaultTempo = 111.0;
    engine->clear();
    EXPECT_EQ(engine->song.tempo, 111.0);
    EXPECT_STREQ(engine->projectPath, "");
    EXPECT_EQ(QxTest::readFile(readme), "");
    // After clearing, the song's instruments must still be chained to the engine's library.
    EXPECT_EQ(engine->song.instruments.chain, &engine->library);

    // A count of held notes is planted so that the zero afterwards shows that a full reset clears
    // the MIDI inputs.
    engine->midiInputs[3].notes = 5;
    engine->reset(true);
    EXPECT_EQ(engine->midiInputs[3].notes, 0);
    EXPECT_EQ(Qx::_global->log.getStatus(), "Playback engine reset.");
}
