// Host MIDI entering the engine: the formula input list and the recorded-event list.
#include "base/MIDIMessage.h"
#include "engine/Pelorn.h"
#include "tests/engine/EngineSupport.h"
#include "tests/support/AllocCounter.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

using Qx::VstEvents;
using Qx::VstMidiEvent;

namespace {

// A host event list with room for any number of event pointers, as hosts allocate it.
class HostList
{
public:
    // Builds one raw block shaped like the host's event list, whose entries point at the events
    // kept in records.
    explicit HostList(std::vector<VstMidiEvent> events) : records(std::move(events))
    {
        const size_t n = records.size();
        // Room for the struct itself plus n further pointers, so the tail is long enough however
        // short the array declared in the struct is.
        storage.resize(sizeof(VstEvents) + n * sizeof(VstMidiEvent*));
        list = new (storage.data()) VstEvents;
        list->numEvents = int32_t(n);
        VstMidiEvent** pointers = list->events;
        // The entries are addresses inside records, so that vector must not grow or be reassigned
        // afterwards.
        for (size_t i = 0; i < n; ++i)
            pointers[i] = &records[i];
    }
    VstEvents* get() { return list; }
    VstMidiEvent*& pointer(int i) { return (list->events)[i]; }

private:
    std::vector<VstMidiEvent> records;
    std::vector<unsigned char> storage;
    // Lives inside storage, which frees the bytes; it must not be deleted on its own.
    VstEvents* list = nullptr;
};

// Every event carries deltaFrames 17, a nonzero mark that shows whether a list keeps the host's
// offset.
VstMidiEvent event(uint8_t status, uint8_t data1 = 0, uint8_t data2 = 0, int32_t type = VstMidiEvent::kMIDI)
{
    VstMidiEvent e;
    e.type = type;
    e.deltaFrames = 17;
    e.midiData[0] = status;
    e.midiData[1] = data1;
    e.midiData[2] = data2;
    return e;
}

class MIDIInputTest : public QxTest::EngineTest
{
protected:
    // The parser's MIDI state is static and outlives each test, so it is emptied both before and
    // after.
    MIDIInputTest() { midi().reset(); }
    ~MIDIInputTest() override { midi().reset(); }

    static Qx::Formula::PelornParser::MIDI& midi() { return Qx::Formula::PelornParser::midi; }
    // Returns a copy, with a null list read as empty. The copy may allocate, so call it outside a
    // no-allocation scope.
    static std::vector<Qx::MIDIMessage> input()
    {
        auto* list = midi().getInput();
        return list ? *list : std::vector<Qx::MIDIMessage>{};
    }

    std::unique_ptr<Qx::Pelorn> engine = std::make_unique<Qx::Pelorn>();
};

TEST_F(MIDIInputTest, EventsEnterTheFormulaInputUntilASystemExclusiveStart)
{
    // The scan stops at 0xF0, so the 0xB0 event behind it never enters and one message is left.
    HostList list({event(0x90, 60, 100), event(0xF0, 1, 2), event(0xB0, 7, 64)});
    engine->MIDIInput(list.get());
    const auto in = input();
    ASSERT_EQ(in.size(), 1u);
    EXPECT_EQ(in[0].bytes, Qx::MIDIMessage::pack(0x90, 60, 100));
    EXPECT_EQ(in[0].device, 0);
    EXPECT_EQ(in[0].offset, 0);
    EXPECT_EQ(engine->recorded.count, 0);

    // Only MIDI events count; null pointers and empty lists are passed over.
    midi().reset();
    // The first entry is nulled below and the second has type 6, which leaves only the 0xB0 event
    // to enter.
    HostList mixed({event(0x80, 60, 0), event(0x90, 61, 1, 6), event(0xB0, 1, 2)});
    mixed.pointer(0) = nullptr;
    engine->MIDIInput(mixed.get());
    ASSERT_EQ(input().size(), 1u);
    EXPECT_EQ(input()[0].bytes, Qx::MIDIMessage::pack(0xB0, 1, 2));
    HostList empty({});
    engine->MIDIInput(empty.get());
    engine->MIDIInput(nullptr);
    EXPECT_EQ(input().size(), 1u);
}

TEST_F(MIDIInputTest, ClockTicksAndEverythingWhileRecordingAreRecordedUpToAThousand)
{
    // Five more than the list holds: the surplus is dropped and index 999 is the last one filled.
    // 0xF6 is recorded even with midiRecord off, and stays out of the formula input.
    std::vector<VstMidiEvent> ticks(1005, event(0xF6));
    HostList clock(ticks);
    engine->MIDIInput(clock.get());
    EXPECT_EQ(engine->recorded.count, Qx::Pelorn::kRecordedEvents);
    EXPECT_TRUE(input().empty());
    EXPECT_EQ(engine->recorded.events[999].deltaFrames, 17);

    engine->recorded.clear();
    // With recording on, a note goes to both lists rather than moving from one to the other.
    engine->midiRecord = 1;
    HostList notes({event(0x90, 60, 100), event(0x80, 60, 0)});
    engine->MIDIInput(notes.get());
    ASSERT_EQ(engine->recorded.count, 2);
    EXPECT_EQ(engine->recorded.events[1].midiData[0], 0x80);
    EXPECT_EQ(input().size(), 2u);
}

TEST_F(MIDIInputTest, AThousandEventsAllocateNothing)
{
    std::vector<VstMidiEvent> events;
    // Every third event from 0 to 999 is 0xF6, which makes 334 of them and leaves 666 notes for
    // the formula input.
    for (int i = 0; i < 1000; ++i)
        events.push_back(event(uint8_t(i % 3 ? 0x90 : 0xF6), uint8_t(i % 128), 64));
    HostList list(events);
    engine->midiRecord = 1;
    {
        QxTest::NoAllocScope noAlloc("host MIDI input");
        engine->MIDIInput(list.get());
    }
    EXPECT_EQ(input().size(), 666u);
    EXPECT_EQ(engine->recorded.count, Qx::Pelorn::kRecordedEvents);
}

TEST_F(MIDIInputTest, AHundredThousandEventsFillTheFormulaInputAndNoMore)
{
    // Far more than the queue takes; the size must stop exactly at kQueue.
    std::vector<VstMidiEvent> events(100000, event(0xB0, 1, 2));
    HostList list(events);
    engine->MIDIInput(list.get());
    EXPECT_EQ(input().size(), Qx::Formula::PelornParser::MIDI::kQueue);
}

} // namespace
