#pragma once
// An engine on the in-process MIDI backend with two destinations, bound to the program's
// shared object, its clock fixed so that time stamps can be read exactly.
#include "engine/Pelorn.h"
#include "platform/coremidi/MIDIBackend.h"
#include "platform/clock/Clock.h"
#include "tests/engine/SharedGlobal.h"

#include <gtest/gtest.h>

#include <memory>

namespace QxTest {

class EngineFixture : public ::testing::Test
{
protected:
    static constexpr uint64_t kNow = 1000000000ull; // host time of "now": 1 s

    void SetUp() override
    {
        sharedGlobal();
        Platform::MIDI::setBackend(&recorder);
        synthA = recorder.addDestination("Synth A", "Port A");
        synthB = recorder.addDestination("Synth B", "Port B");
        Platform::Clock::setSource([]() -> uint64_t { return kNow; });
        engine = std::make_unique<Qx::Pelorn>();
    }

    void TearDown() override
    {
        engine.reset();
        Platform::Clock::setSource(nullptr);
        Platform::MIDI::setBackend(nullptr);
    }

    Qx::MIDI::IO& hub() { return engine->midi; }
    Qx::PelornPlaybacks& playbacks() { return engine->playbacks; }
    Qx::PelornPlayback& context(int i) { return *engine->playbacks.contexts[i]; }

    Platform::MIDI::RecordingBackend recorder;
    MIDIEndpointRef synthA = 0, synthB = 0;
    std::unique_ptr<Qx::Pelorn> engine;
};

} // namespace QxTest
