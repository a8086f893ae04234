#pragma once
// An engine on the in-process MIDI backend with two destinations, bound to the program's
// shared object, its clock fixed so that time stamps can be read exactly.
#include "engine/Pelorn.h"
#include "instruments/PelornInstrument.h"
#include "platform/coremidi/MIDIBackend.h"
#include "platform/clock/Clock.h"
#include "tests/engine/SharedGlobal.h"
#include "tests/support/TempDir.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <iterator>
#include <memory>
#include <vector>

namespace QxTest {

class EngineFixture : public ::testing::Test
{
protected:
    static constexpr uint64_t kNow = 1000000000ull; // host time of "now": 1 s

    void SetUp() override
    {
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

    // Every live channel record back to its defaults, as a voice or transport test starts from
    // (a new engine is in live play already, its stage clear).
    static void resetLivePlay()
    {
        for (int c = 0; c < Qx::Global::kChannels; ++c)
            Qx::_global->channels[c].clear(c);
    }

    Qx::MIDI::IO& hub() { return engine->midi; }
    Qx::PelornPlaybacks& playbacks() { return engine->playbacks; }
    // A context with its channels, as it has them once it has started.
    Qx::PelornPlayback& context(int i)
    {
        engine->playbacks.equip(i);
        return *engine->playbacks.contexts[i];
    }

    // Puts a voice on the context's private instrument at the head of a channel's list and
    // returns the pooled copy.
    Qx::Note* addVoice(Qx::PelornPlayback& ctx, int channel, int instrumentNumber, int pitch, uint8_t flags)
    {
        Qx::NoteGroup group;
        Qx::Note* voice = Qx::_global->notePool.allocate();
        voice->playback = &ctx;
        voice->instrument = ctx.instrument.get();
        voice->instrumentNumber = int16_t(instrumentNumber);
        voice->pitch = pitch < 0 ? Qx::Note::kNoPitch : uint16_t(pitch);
        voice->frame.flags = flags;
        group.notes[0] = voice;
        Qx::Notes& list = ctx.notes[channel].list;
        EXPECT_TRUE(list.insert(list.head, group));
        group.deinit();
        return list.head->notes[0];
    }

    // The left output of pattern 0 played from its first row in blocks of `block` frames:
    // `frames` of it from the end of the compressor's lookahead, with the compressor bypassed.
    // `after` runs after every block with the frames rendered so far.
    std::vector<float> playedPattern(size_t frames, int block, const std::function<void(size_t)>& after = {})
    {
        const uint32_t latency = engine->compressor.latency();
        engine->compressor.compressor.flags |= V2::Compressor::Bypass;
        engine->playPattern(0, 0);
        std::vector<float> left;
        while (left.size() < frames + latency) {
            EXPECT_EQ(engine->prepare(block), Qx::Pelorn::Rendered);
            left.insert(left.end(), engine->outputBus.bus[0], engine->outputBus.bus[0] + block);
            engine->outputBus.ready = false;
            if (after) after(left.size());
        }
        engine->stopNow();
        return {left.begin() + latency, left.begin() + long(latency + frames)};
    }

    // Put back after the test's engines and pages have gone.
    KeptLiveState keptLive{sharedGlobal()};
    // The engine reads its preferences and opens its socket here, not in the user's folders.
    TempDir dir;
    Platform::MIDI::RecordingBackend recorder;
    MIDIEndpointRef synthA = 0, synthB = 0;
    std::unique_ptr<Qx::Pelorn> engine;
};

} // namespace QxTest
