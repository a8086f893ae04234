/*
 * Follows outgoing MIDI from posting to delivery. Messages go into one of three ordered buffers,
 * for the host, the internal synthesiser or system destinations, and send() stamps those of the
 * current block and passes them to a recording backend that the tests read back. Long
 * system-exclusive strings wait in a separate list and are named by a slot number inside a short
 * message. Around this, the tests check the note tables that let stop() end sounding notes. An IO
 * object has to list its destinations and open its outputs before send() delivers.
 */
#include "engine/PelornMIDI.h"
#include "instruments/PelornInstruments.h"
#include "platform/clock/Clock.h"
#include "tests/engine/EngineFixture.h"
#include "tests/support/AllocCounter.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <string>
#include <thread>
#include <vector>

namespace {

using Qx::MIDIMessage;
using Qx::MIDIOutBuffer;
using Packet = Platform::MIDI::RecordingBackend::Packet;

// The id takes the place of the MIDI bytes so a test can recognise its message later. The offset
// of -1 is a placeholder: it is set by the test for a bare buffer and by post() for the hub.
MIDIMessage message(uint32_t id, int device = 0)
{
    return {id, device, nullptr, -1};
}

// Identifiers (the bytes field) of the queued messages, with their offsets, in order.
std::vector<std::pair<uint32_t, int>> contents(MIDIOutBuffer& buffer)
{
    // The copy leaves the queue as it is, so a test can look at the contents and still take
    // messages afterwards. The second resize shrinks the vector to the number really copied.
    std::vector<MIDIMessage> all(size_t(std::max(buffer.count(), 0)));
    all.resize(size_t(buffer.copy(all.data(), int(all.size()))));
    std::vector<std::pair<uint32_t, int>> out;
    for (const MIDIMessage& m : all)
        out.emplace_back(m.bytes, m.offset);
    return out;
}

// The first MIDI byte is the lowest: 0x6407B0 unpacks to B0, 07, 64.
std::vector<uint8_t> bytesOf(uint32_t packed)
{
    return {uint8_t(packed), uint8_t(packed >> 8), uint8_t(packed >> 16)};
}

// Without the before flag a message goes behind those of the same offset; with it, ahead of them.
// Either way the offset rules first, so message 4 passes 1 and 3 but not message 2 at offset 5.
TEST(MIDIOutBuffer, KeepsOffsetOrderAndPostingOrderWithinAnOffset)
{
    MIDIOutBuffer buffer(16);
    for (auto [id, offset] : {std::pair{1u, 10}, {2u, 5}, {3u, 10}}) {
        MIDIMessage m = message(id);
        m.offset = offset;
        ASSERT_TRUE(buffer.add(m, false));
    }
    using Row = std::vector<std::pair<uint32_t, int>>;
    EXPECT_EQ(contents(buffer), (Row{{2, 5}, {1, 10}, {3, 10}}));

    MIDIMessage ahead = message(4);
    ahead.offset = 10;
    buffer.add(ahead, true);
    EXPECT_EQ(contents(buffer), (Row{{2, 5}, {4, 10}, {1, 10}, {3, 10}}));

    MIDIMessage first;
    ASSERT_TRUE(buffer.take(first));
    EXPECT_EQ(first.bytes, 2u);
    EXPECT_EQ(buffer.count(), 3);
}

// Any mix of offsets, in or out of the block, and of before flags comes out as a plain ordered
// list would give it.
TEST(MIDIOutBuffer, MatchesAnOrderedListForAnyMix)
{
    MIDIOutBuffer buffer(4096);
    // A plain sorted vector serves as the reference; the buffer must yield the same ids in the
    // same order.
    std::vector<std::pair<int, uint32_t>> model; // key, id
    uint32_t seed = 12345;
    // A fixed seed makes the sequence of offsets and flags the same in each run, so a failure can
    // be repeated.
    auto next = [&] { return seed = seed * 1103515245u + 12345u; };
    for (uint32_t id = 0; id < 3000; ++id) {
        // Gives offsets from -5 to 34. Every 97th id gets an extreme instead: id 97 is odd and
        // takes 2^30, id 194 is even and takes -2^30.
        int offset = int(next() % 40) - 5;
        if (id % 97 == 0) offset = (id % 2) ? 1 << 30 : -(1 << 30);
        const bool before = next() % 3 == 0;
        MIDIMessage m = message(id);
        m.offset = offset;
        ASSERT_TRUE(buffer.add(m, before));
        // The buffer sorts by the offset limited to its range, so -5 and 0 rank as equals and keep
        // their posting order.
        const int key = std::clamp(offset, 0, MIDIOutBuffer::kOffsets - 1);
        auto at = std::find_if(model.begin(), model.end(),
                               [&](auto& e) { return before ? e.first >= key : e.first > key; });
        model.insert(at, {key, id});
        // One take after five adds, so insertion is also tested against a front that moves. Of
        // 3000 messages 600 leave this way and 2400 remain for the final comparison.
        if (id % 5 == 4) { // take from the front now and then
            MIDIMessage taken;
            ASSERT_TRUE(buffer.take(taken));
            ASSERT_EQ(taken.bytes, model.front().second) << id;
            model.erase(model.begin());
        }
    }
    auto queued = contents(buffer);
    ASSERT_EQ(queued.size(), model.size());
    for (size_t i = 0; i < model.size(); ++i)
        ASSERT_EQ(queued[i].first, model[i].second) << i;
}

// With three nodes, messages 0 to 2 are accepted and 3 and 4 refused, which gives a drop count of
// 2. Clearing must return the nodes, or the last add would fail as well.
TEST(MIDIOutBuffer, AFullPoolDropsAndCountsInsteadOfGrowing)
{
    MIDIOutBuffer buffer(3);
    for (int i = 0; i < 5; ++i) {
        MIDIMessage m = message(uint32_t(i));
        m.offset = 0;
        EXPECT_EQ(buffer.add(m, false), i < 3) << i;
    }
    EXPECT_EQ(buffer.count(), 3);
    EXPECT_EQ(buffer.dropped(), 2u);
    buffer.clear();
    EXPECT_EQ(buffer.count(), 0);
    MIDIMessage again = message(9);
    EXPECT_TRUE(buffer.add(again, false)); // nodes came back to the pool
}

// A producer on another thread and a drain on this one lose and reorder nothing.
TEST(MIDIOutBuffer, PostingAndDrainingOnTwoThreadsLosesNothing)
{
    // The pool is far smaller than the 20000 messages, so the producer depends on nodes that the
    // other thread gives back.
    MIDIOutBuffer buffer(1024);
    const uint32_t n = 20000;
    std::thread producer([&] {
        for (uint32_t id = 0; id < n; ++id) {
            MIDIMessage m = message(id);
            // With the same offset throughout, the order of posting is the one that must come out.
            m.offset = 0;
            while (!buffer.add(m, false))
                std::this_thread::yield(); // full: wait for the drain
        }
    });
    std::vector<uint32_t> received;
    MIDIMessage m;
    while (received.size() < n) {
        if (buffer.take(m)) received.push_back(m.bytes);
    }
    producer.join();
    for (uint32_t id = 0; id < n; ++id)
        ASSERT_EQ(received[id], id);
    EXPECT_EQ(buffer.count(), 0);
}

// Adds to the engine fixture the two things these tests keep setting or inspecting: the host's
// rate and block size, and the per-device state with its note tables and port.
class MIDIHub : public QxTest::EngineFixture
{
protected:
    // Sets rate and block size as the host would, and opens the outputs when asked.
    void host(float rate, int frames)
    {
        engine->sampleRate = rate;
        engine->blockFrames = int16_t(frames);
    }
    Qx::MIDI::OutState& state(int device) { return *hub().device(device).state; }
};

// Devices 0 and 1 are fixed and the system's destinations follow from 2. Other tests here use
// these numbers directly, so a change of order would break them too.
TEST_F(MIDIHub, ListsHostInternalSynthAndDestinationsInOrder)
{
    ASSERT_EQ(hub().count(), 4);
    EXPECT_STREQ(hub().device(0).name, "(Plugin Host)");
    EXPECT_STREQ(hub().device(1).name, "(Internal Synth)");
    EXPECT_STREQ(hub().device(2).name, "Port A");
    EXPECT_STREQ(hub().device(3).name, "Port B");
    // The engine opened the outputs: client, virtual source and one port per destination.
    EXPECT_TRUE(hub().opened);
    EXPECT_EQ(recorder.nameOf(hub().client), "Quorvalen");
    EXPECT_EQ(recorder.nameOf(state(0).port->endpoint), "from Quorvalen");
    EXPECT_EQ(recorder.nameOf(state(2).port->port), "Synth A");
    EXPECT_EQ(state(2).port->endpoint, synthA);
    EXPECT_EQ(state(3).open, 1u);
    // The internal synthesiser is played inside the engine and has no output to open.
    EXPECT_EQ(state(1).open, 0u);
}

TEST_F(MIDIHub, NamesAreCutToFitAndUnreadableOnesStayEmpty)
{
    Platform::MIDI::RecordingBackend other;
    std::string longName(1500, 'x');
    // The two-byte character starts at position 1022. Keeping one of its bytes would leave broken
    // text, so the name must end before it, at 1022 characters.
    longName.replace(1022, 2, "\xC3\xA9"); // a two-byte character across the limit
    other.addDestination("n", longName);
    other.addDestination(std::nullopt, std::nullopt);
    // The backend is a global setting and must be changed before the destinations are listed. It
    // goes back to the recorder at the end, because this local one dies with the test.
    Platform::MIDI::setBackend(&other);
    auto made = std::make_unique<Qx::MIDI::IO>();
    Qx::MIDI::IO& io = *made;
    io.getMIDIOuts();
    ASSERT_EQ(io.count(), 4);
    EXPECT_EQ(std::string(io.device(2).name), std::string(1022, 'x'));
    EXPECT_STREQ(io.device(3).name, "");
    io.openMIDIOuts();
    // Without a readable name no port is made; the destination keeps its endpoint.
    EXPECT_EQ(io.device(3).state->port->port, 0u);
    EXPECT_NE(io.device(3).state->port->endpoint, 0u);
    Platform::MIDI::setBackend(&recorder);
}

TEST_F(MIDIHub, PostRoutesByDeviceAndDropsUnknownDevices)
{
    hub().post(message(0x90, 0), 3, false);
    hub().post(message(0x91, 1), 4, false);
    hub().post(message(0x92, 3), 5, false);
    // 4 is the first number behind the four devices. The counts below must show one message per
    // buffer, so none of these four may land anywhere.
    for (int bad : {-1, -1000, 4, 1 << 30})
        hub().post(message(0x93, bad), 6, false);
    EXPECT_EQ(hub().host.count(), 1);
    EXPECT_EQ(hub().internal.count(), 1);
    ASSERT_EQ(hub().coreMIDI.count(), 1);
    MIDIMessage m;
    ASSERT_TRUE(hub().coreMIDI.take(m));
    // The message was built without a port and with offset -1; post() filled in both.
    EXPECT_EQ(m.port, state(3).port);
    EXPECT_EQ(m.offset, 5);
}

TEST_F(MIDIHub, RawBytesGoToTheHostThreeAtATime)
{
    struct Case
    {
        std::vector<uint8_t> bytes;
        std::vector<uint32_t> expected;
    };
    // Groups are cut by count, not by the meaning of the status byte. A program change needs two
    // bytes, so the first case carries a third as filler to keep its group whole.
    const Case cases[] = {
        {{0xB0, 0x07, 0x64, 0xC0, 0x05, 0x05}, {0x6407B0, 0x0505C0}},
        // A short last group reads zeros, never past the vector.
        {{0xB0, 0x07, 0x64, 0xC1}, {0x6407B0, 0x0000C1}},
        {{0xC2, 0x09}, {0x0009C2}},
        {{}, {}},
    };
    for (const Case& c : cases) {
        hub().host.clear();
        std::vector<uint8_t> bytes = c.bytes;
        hub().post(bytes, 7, false);
        std::vector<uint32_t> got;
        for (auto [b, offset] : contents(hub().host)) {
            got.push_back(b);
            EXPECT_EQ(offset, 7);
        }
        EXPECT_EQ(got, c.expected);
    }
}

// Sixteen channels with two controllers each make 32 messages, 123 before 121 on every channel.
// Device numbers outside the list add nothing to the other queues.
TEST_F(MIDIHub, PostResetQueuesAllNotesOffThenResetControllersPerChannel)
{
    hub().postReset(1);
    auto queued = contents(hub().internal);
    ASSERT_EQ(queued.size(), 32u);
    for (int c = 0; c < 16; ++c) {
        EXPECT_EQ(queued[2 * c].first, MIDIMessage::pack(uint8_t(0xB0 | c), 123, 0));
        EXPECT_EQ(queued[2 * c + 1].first, MIDIMessage::pack(uint8_t(0xB0 | c), 121, 0));
    }
    hub().postReset(-1);
    hub().postReset(99);
    EXPECT_EQ(hub().host.count() + hub().coreMIDI.count(), 0);
}

// A delay of -1 asks for one block in whole milliseconds. 512 frames at 44100 are 11.6 ms and give
// 11; 441 frames are 10 ms on paper, but in single precision the result falls just short and is
// cut to 9. A rate of 0 gives 0, and other negative values count as 0.
TEST_F(MIDIHub, DelayOfOneBlockIsComputedInSinglePrecision)
{
    struct Case
    {
        float rate;
        int frames;
        int delay;
    };
    for (const Case& c : {Case{44100, 512, 11}, Case{44100, 441, 9}, Case{0, 512, 0}}) {
        host(c.rate, c.frames);
        hub().setDelay(-1);
        EXPECT_EQ(hub().delay, c.delay) << c.rate << " " << c.frames;
    }
    hub().setDelay(25);
    EXPECT_EQ(hub().delay, 25);
    hub().setDelay(-7);
    EXPECT_EQ(hub().delay, 0);
}

TEST_F(MIDIHub, StampsFollowOffsetAndDelayAndStayInsideTheBlock)
{
    host(48000, 480);
    hub().setDelay(5);
    const uint64_t ms = 1000000;
    struct Case
    {
        int offset;
        uint64_t at;
    };
    // At 48000 Hz, 24 frames are half a millisecond and count as 0, so the stamp is the delay of 5
    // ms; 96 frames add 2. An offset before the block counts as 0, and one far behind it as the
    // block's full 10 ms.
    for (const Case& c : {Case{24, kNow + 5 * ms}, Case{96, kNow + 7 * ms}, Case{0, kNow + 5 * ms},
                          Case{-500, kNow + 5 * ms}, Case{1 << 30, kNow + 15 * ms}})
        EXPECT_EQ(hub().stamp(c.offset, kNow), c.at) << c.offset;
    // Without a rate no offset can be converted, and the stamp is the present time without the
    // delay.
    host(0, 480);
    EXPECT_EQ(hub().stamp(96, kNow), kNow);
    // A rate near zero stamps far ahead, never past the end of the clock and back to now.
    host(1e-30f, 480);
    EXPECT_EQ(hub().stamp(96, kNow), kNow + 4294967295ull * ms);
}

TEST_F(MIDIHub, SendDeliversEachBufferWithStamps)
{
    host(48000, 480);
    hub().setDelay(5);
    hub().post(message(MIDIMessage::pack(0x90, 60, 100), 0), 96, false);
    hub().post(message(MIDIMessage::pack(0x80, 60, 0), 0), 24, false);
    hub().post(message(MIDIMessage::pack(0x91, 61, 90), 2), 24, false);
    hub().post(message(MIDIMessage::pack(0x92, 62, 90), 1), 24, false);
    // Four messages were posted but three count as sent: the one for the internal synthesiser is
    // removed from its queue without going to the backend.
    EXPECT_EQ(hub().send(), 3);
    EXPECT_EQ(hub().internal.count(), 0);

    auto packets = recorder.packets();
    ASSERT_EQ(packets.size(), 3u);
    // Host messages are published on the virtual source in offset order.
    EXPECT_EQ(packets[0].kind, Packet::Received);
    EXPECT_EQ(packets[0].endpoint, state(0).port->endpoint);
    EXPECT_EQ(packets[0].bytes, bytesOf(MIDIMessage::pack(0x80, 60, 0)));
    EXPECT_EQ(packets[0].time, kNow + 5000000);
    EXPECT_EQ(packets[1].time, kNow + 7000000);
    EXPECT_EQ(packets[2].kind, Packet::Sent);
    EXPECT_EQ(packets[2].port, state(2).port->port);
    EXPECT_EQ(packets[2].endpoint, synthA);
    EXPECT_EQ(hub().send(), 0);
}

TEST_F(MIDIHub, NothingIsSentBeforeTheOutputsOpen)
{
    // A second IO is needed because the fixture's engine has already opened the outputs of its
    // own.
    auto made = std::make_unique<Qx::MIDI::IO>(engine.get());
    Qx::MIDI::IO& io = *made;
    io.getMIDIOuts();
    io.post(message(0x90, 0), 0, false);
    io.post(message(0x91, 2), 0, false);
    io.post(message(0x92, 1), 0, false);
    // An early send must leave all three queues untouched, so that the messages still go out once
    // the outputs are open.
    EXPECT_EQ(io.send(), 0);
    EXPECT_EQ(io.host.count(), 1);
    EXPECT_EQ(io.coreMIDI.count(), 1);
    EXPECT_EQ(io.internal.count(), 1);
    recorder.clearPackets();
    io.openMIDIOuts();
    EXPECT_EQ(io.send(), 2);
    EXPECT_EQ(recorder.packets().size(), 2u);
    EXPECT_EQ(io.internal.count(), 0);
}

TEST_F(MIDIHub, ADestinationWithoutPortIsReachedThroughItsEndpoint)
{
    // Must be set before openMIDIOuts(), which is where the ports are made.
    recorder.failPortCreation(true);
    auto made = std::make_unique<Qx::MIDI::IO>(engine.get());
    Qx::MIDI::IO& io = *made;
    io.getMIDIOuts()->openMIDIOuts();
    EXPECT_EQ(io.device(2).state->port->port, 0u);
    recorder.clearPackets();
    io.post(message(MIDIMessage::pack(0x90, 1, 2), 2), 0, false);
    io.send();
    auto packets = recorder.packets();
    ASSERT_EQ(packets.size(), 1u);
    // Without a port the message takes the route used for a virtual source, and the recorder
    // therefore files it as Received, at the destination's own endpoint.
    EXPECT_EQ(packets[0].kind, Packet::Received);
    EXPECT_EQ(packets[0].endpoint, synthA);
}

TEST_F(MIDIHub, ABlockOfMoreHostMessagesThanOnePacketListGoesOutWhole)
{
    host(44100, 512);
    // Far more messages than one packet list can take, so delivery has to be split. Nothing may be
    // lost at the seams, and the stamps must not run backwards across them.
    const int n = 100000;
    for (int i = 0; i < n; ++i)
        hub().post(message(uint32_t(i & 0x7F7F7F), 0), i % 512, false);
    EXPECT_EQ(hub().host.count(), n);
    EXPECT_EQ(hub().send(), n);
    auto packets = recorder.packets();
    ASSERT_EQ(packets.size(), size_t(n));
    EXPECT_GT(recorder.deliveries(), 1u);
    for (size_t i = 1; i < packets.size(); ++i)
        ASSERT_LE(packets[i - 1].time, packets[i].time) << i;
}

TEST_F(MIDIHub, StopSendsANoteOffForEverySoundingNote)
{
    // The table counts note-ons by channel and note, so a count of 3 calls for three note-offs.
    // Index 1 is the second channel, hence status 0x81.
    state(2).notes[1][60] = 3;
    state(0).notes[0][10] = 1;
    hub().synth.synth.voice(5).gate = true;
    hub().stop();
    EXPECT_EQ(state(2).notes[1][60], 0);
    EXPECT_FALSE(hub().synth.synth.voice(5).gate);
    EXPECT_EQ(hub().guitars[1].strings[0].preset[2], 0.0f); // the strings fall silent
    auto offs = contents(hub().coreMIDI);
    ASSERT_EQ(offs.size(), 3u);
    for (auto [bytes, offset] : offs) {
        EXPECT_EQ(bytes, MIDIMessage::pack(0x81, 60, 0));
        EXPECT_EQ(offset, 0);
    }
    EXPECT_EQ(contents(hub().host).size(), 1u);
    // A corrupt count cannot run away: the buffer's pool bounds it.
    state(3).notes[0][0] = 1 << 30;
    hub().coreMIDI.clear();
    hub().stop();
    EXPECT_EQ(state(3).notes[0][0], 0);
    EXPECT_EQ(hub().coreMIDI.count(), hub().coreMIDI.capacity());
}

TEST_F(MIDIHub, VoicesKeepTheNoteTableThatStopEmpties)
{
    Qx::PelornPlayback& ctx = context(0);
    ctx.instrument->midiOut = 1;
    ctx.instrument->midiPortIndex = 2;
    ctx.instrument->midiChannel = 2; // the second MIDI channel, status nibble 1
    for (int i = 0; i < 3; ++i) {
        Qx::Note* voice = addVoice(ctx, 4, 1, 60, Qx::kNoteOn | Qx::kNoteMIDI);
        voice->rowFlags = Qx::kRowNoteOn; // each a note-on row of its own
        // Playing the voice is what raises the table entry that stop() later works from; here it
        // is not set by hand.
        voice->processMIDI(*ctx.notes[4].runtime, 10 + i);
    }
    EXPECT_EQ(state(2).notes[1][60], 3);
    std::vector<uint32_t> ons;
    // Processing a voice may queue more than the note-on, so other messages are filtered out. The
    // comparison below leaves out the velocity by masking the third byte.
    for (auto [bytes, offset] : contents(hub().coreMIDI))
        if ((bytes & 0xF0) == 0x90) ons.push_back(bytes);
    ASSERT_EQ(ons.size(), 3u);
    EXPECT_EQ(ons[0] & 0xFFFF, MIDIMessage::pack(0x91, 60, 0));
    hub().coreMIDI.clear();

    // A voice on the internal synthesiser is not one of the hub's to finish.
    Qx::Note* internal = addVoice(context(3), 5, 2, 64, 9);
    // The voice outlives this test's body (the engine stops its notes again when it goes), so
    // the instrument it names must too.
    static Qx::PelornInstrument synth;
    synth.midiOut = 1;
    synth.midiPortIndex = 1;
    internal->instrument = &synth;

    hub().stop();
    int finished = 0;
    for (Qx::NoteGroup* g = ctx.notes[4].list.head; g; g = g->next) {
        // Skips voices in the list that play another instrument, so the count covers the three
        // added above.
        if (g->notes[0]->instrument != ctx.instrument.get()) continue;
        EXPECT_EQ(g->notes[0]->frame.flags, 0);
        ++finished;
    }
    EXPECT_EQ(finished, 3);
    EXPECT_EQ(internal->frame.flags, 9);
    EXPECT_EQ(state(2).notes[1][60], 0);
    auto offs = contents(hub().coreMIDI);
    ASSERT_EQ(offs.size(), 3u);
    for (auto [bytes, offset] : offs) {
        EXPECT_EQ(bytes, MIDIMessage::pack(0x81, 60, 0));
        EXPECT_EQ(offset, 0);
    }
}

// Stopping a single voice by channel, column and note must send one note-off and take the note out
// of the table, or a later stop() would end it a second time.
TEST_F(MIDIHub, EndingAnAuditionSendsItsNoteOff)
{
    Qx::PelornPlayback& ctx = context(0);
    ctx.instrument->midiOut = 1;
    ctx.instrument->midiPortIndex = 3;
    ctx.instrument->midiChannel = 1;
    Qx::Note* voice = addVoice(ctx, 64, 0, 62, Qx::kNoteOn | Qx::kNoteMIDI);
    voice->processMIDI(*ctx.notes[64].runtime, 0);
    hub().coreMIDI.clear();
    ctx.stopNotes(64, 0, 62);
    auto offs = contents(hub().coreMIDI);
    ASSERT_EQ(offs.size(), 1u);
    EXPECT_EQ(offs[0].first, MIDIMessage::pack(0x80, 62, 0));
    EXPECT_EQ(state(3).notes[0][62], 0);
}

TEST_F(MIDIHub, ResetReleasesTheVoicesFrameChains)
{
    Qx::Note* voice = addVoice(context(2), 1, 1, 60, 9);
    Qx::Note::Frame frame;
    ASSERT_TRUE(voice->addFrame(frame));
    ASSERT_TRUE(voice->addFrame(frame));
    // Read after both frames were added, so the reset has to bring the number down by exactly two;
    // a smaller drop would mean frames lost to the pool.
    const int used = Qx::_global->framePool.getUsed();
    hub().reset(false);
    EXPECT_EQ(voice->frames, nullptr);
    EXPECT_EQ(Qx::_global->framePool.getUsed(), used - 2);
}

// The note tables are cleared in both modes. Of the six tables of last sent values, a plain reset
// keeps the first three and a full one clears them too.
TEST_F(MIDIHub, ResetClearsTablesAndQueuesControllerResets)
{
    for (bool full : {false, true}) {
        for (int d = 0; d < hub().count(); ++d) {
            state(d).notes[2][3] = 4;
            for (auto& table : state(d).lastSent)
                table[5] = 77;
        }
        hub().host.clear();
        hub().reset(full);
        for (int d = 0; d < hub().count(); ++d) {
            EXPECT_EQ(state(d).notes[2][3], 0);
            for (int t = 0; t < 6; ++t)
                EXPECT_EQ(state(d).lastSent[t][5], (!full && t < 3) ? 77 : 0) << full << " " << t;
        }
        auto host = contents(hub().host);
        ASSERT_EQ(host.size(), 48u);
        const uint8_t order[3] = {123, 121, 120};
        // Three controllers per channel in the order 123, 121, 120: message 4 belongs to channel 4
        // / 3 = 1 and carries number 121.
        for (int i = 0; i < 48; ++i)
            EXPECT_EQ(host[i].first, MIDIMessage::pack(uint8_t(0xB0 | (i / 3)), order[i % 3], 0));
    }
}

// Names are matched without regard to case, and a name no device bears gives -1.
TEST_F(MIDIHub, ReconnectMapsPortNamesToDevices)
{
    Qx::PelornInstruments set(5, 1);
    const char* names[] = {"(Internal Synth)", "(internal synth)", "port b", "Nowhere", "(Plugin Host)"};
    const int expected[] = {1, 1, 3, -1, 0};
    for (int i = 0; i < 5; ++i)
        set[i].midiPortName = names[i];
    hub().reconnect(&set);
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ(set[i].midiPortIndex, expected[i]) << names[i];
}

TEST_F(MIDIHub, GetSynthChoosesGuitarOrSynthForTheInternalPort)
{
    Qx::PelornInstrument instrument;
    Qx::Note voice;
    voice.instrument = &instrument;
    struct Case
    {
        int out, port, channel;
        Qx::PelornSynth* synth;
    };
    // On the internal port channel 2 belongs to the first guitar and channel 3 to the second,
    // while channel 1 goes to the synthesiser. Another port, or an instrument with MIDI output
    // off, has none. The voice's own getSynth() must agree with the hub's.
    const Case cases[] = {
        {1, 1, 3, &hub().guitars[1]}, {1, 1, 2, &hub().guitars[0]}, {1, 1, 1, &hub().synth},
        {1, 2, 3, nullptr},           {0, 1, 3, nullptr},
    };
    for (const Case& c : cases) {
        instrument.midiOut = uint8_t(c.out);
        instrument.midiPortIndex = c.port;
        instrument.midiChannel = c.channel;
        EXPECT_EQ(hub().getSynth(&voice), c.synth) << c.out << c.port << c.channel;
        EXPECT_EQ(voice.getSynth(), c.synth) << c.out << c.port << c.channel;
    }
    voice.instrument = nullptr;
    EXPECT_EQ(hub().getSynth(&voice), nullptr);
    EXPECT_EQ(hub().getSynth(nullptr), nullptr);
}

// A note off due 29 ms after a note on leaves at 29 ms whatever the host's block size: what a
// block does not reach waits for the block it falls in, at its own frame there.
TEST_F(MIDIHub, MessagesDueAfterTheBlockLeaveInTheBlockWhereTheyFall)
{
    // The clock source is a lambda without captures, which can reach this variable only because it
    // is static.
    static uint64_t now = kNow;
    Platform::Clock::setSource([]() -> uint64_t { return now; });
    constexpr double kRate = 44100.0;
    constexpr int kDue = 1279; // 29 ms
    for (int block : {64, 512, 4096}) {
        host(float(kRate), block);
        hub().setDelay(0);
        recorder.clearPackets();
        now = kNow;
        hub().post(message(MIDIMessage::pack(0x90, 60, 100), 0), 0, false);
        hub().post(message(MIDIMessage::pack(0x80, 60, 0), 0), kDue, false);
        hub().post(message(MIDIMessage::pack(0x91, 61, 90), 2), kDue, false);
        // Plays as many blocks as it takes to reach frame 1279. With blocks of 64 that is the
        // twentieth, at its frame 1279 - 19 * 64 = 63; with 512 the third, at 255; with 4096 the
        // first.
        for (int b = 0; b * block <= kDue; ++b) {
            // The clock moves by the true length of the blocks, so the stamps can be compared with
            // the real due time.
            now = kNow + uint64_t(std::llround(b * block * 1e9 / kRate));
            hub().send();
        }
        const auto sent = recorder.packets();
        ASSERT_EQ(sent.size(), 3u) << block;
        EXPECT_EQ(sent[0].time, kNow) << block;
        for (int i : {1, 2}) {
            const double ms = double(sent[size_t(i)].time - kNow) / 1e6;
            // Offsets are stamped in whole milliseconds, so a message may be early by a fraction
            // of one.
            EXPECT_NEAR(ms, 29.0, 1.0) << block;
        }
    }
}

// This form skips the queues and uses the caller's time as it stands. Device 1 has no output and
// device 17 does not exist, so one packet of three calls remains.
TEST_F(MIDIHub, SendNowGoesOutAtTheGivenTime)
{
    hub().send(message(MIDIMessage::pack(0xB3, 7, 1), 3), 4242);
    hub().send(message(MIDIMessage::pack(0xB3, 7, 1), 1), 4242);
    hub().send(message(MIDIMessage::pack(0xB3, 7, 1), 17), 4242);
    auto packets = recorder.packets();
    ASSERT_EQ(packets.size(), 1u);
    EXPECT_EQ(packets[0].endpoint, synthB);
    EXPECT_EQ(packets[0].time, 4242u);
}

// A queued {F0, i, F7} stands for string i of the hub's list: its bytes go out in its place
// among the block's messages, long strings in packets of up to 256 bytes, and the slot is freed.
TEST_F(MIDIHub, SysExMessagesDeliverTheirStringAndFreeIt)
{
    host(48000, 480);
    Qx::MIDI::SysExBuffer& list = hub().sysex;
    const uint8_t identity[6] = {240, 126, 127, 6, 1, 247};
    std::vector<uint8_t> dump(600, 0x11);
    dump.front() = 0xF0;
    dump.back() = 0xF7;
    // The slot number that append() returns is what the middle byte of the short message has to
    // name, here 0 and 1.
    ASSERT_EQ(list.append(identity, 6), 0);
    ASSERT_EQ(list.append(dump.data(), int(dump.size())), 1);
    hub().post(message(MIDIMessage::pack(0x90, 60, 100)), 0, false);
    hub().post(message(MIDIMessage::pack(0xF0, 0, 0xF7)), 1, false);
    hub().post(message(MIDIMessage::pack(0x80, 60, 0)), 2, false);
    hub().post(message(MIDIMessage::pack(0xF0, 1, 0xF7), 2), 3, false);
    EXPECT_EQ(hub().send(), 4);

    // Joins the bytes by route, so the comparison holds however the 600-byte string was divided
    // into packets.
    std::vector<uint8_t> toHost, toDestination;
    for (const Packet& p : recorder.packets())
        (p.kind == Packet::Received ? toHost : toDestination)
            .insert((p.kind == Packet::Received ? toHost : toDestination).end(), p.bytes.begin(),
                    p.bytes.end());
    EXPECT_EQ(toHost, (std::vector<uint8_t>{0x90, 60, 100, 240, 126, 127, 6, 1, 247, 0x80, 60, 0}));
    EXPECT_EQ(toDestination, dump);
    EXPECT_EQ(list.count(), 0);

    // Sending at once works the same way; a string that is gone sends nothing.
    ASSERT_EQ(list.append(identity, 6), 0);
    recorder.clearPackets();
    hub().send(message(MIDIMessage::pack(0xF0, 0, 0xF7), 0), 4242);
    hub().send(message(MIDIMessage::pack(0xF0, 0, 0xF7), 0), 4242);
    auto packets = recorder.packets();
    ASSERT_EQ(packets.size(), 1u);
    EXPECT_EQ(packets[0].bytes, std::vector<uint8_t>(identity, identity + 6));
}

// Covers both reasons for a refusal: one string is a byte too long, the other finds no free slot,
// and both raise the drop count. Once slot 100 is released it is the sole free one, so the next
// append must return it. Numbers outside the list read as length 0.
TEST(SysExBuffer, FullListsAndLongStringsAreRefusedAndCounted)
{
    Qx::MIDI::SysExBuffer list;
    std::vector<uint8_t> bytes(Qx::MIDI::SysExBuffer::kBytes + 1, 1);
    EXPECT_EQ(list.append(bytes.data(), int(bytes.size())), Qx::MIDI::SysExBuffer::kFull);
    for (int i = 0; i < Qx::MIDI::SysExBuffer::kStrings; ++i)
        ASSERT_EQ(list.append(bytes.data(), Qx::MIDI::SysExBuffer::kBytes), i);
    EXPECT_EQ(list.append(bytes.data(), 2), Qx::MIDI::SysExBuffer::kFull);
    EXPECT_EQ(list.dropped(), 2u);
    list.release(100);
    EXPECT_EQ(list.append(bytes.data(), 2, true), 100);
    const uint8_t* stored = nullptr;
    EXPECT_EQ(list.get(100, stored), 2);
    EXPECT_EQ(list.get(-1, stored), 0);
    EXPECT_EQ(list.get(256, stored), 0);
}

// The render thread appends while the main thread appends and frees: every append either
// lands in a free slot or is refused, and nothing waits on the render side.
TEST(SysExBuffer, AppendsFromTwoThreadsNeverShareASlot)
{
    Qx::MIDI::SysExBuffer list;
    std::atomic<bool> done{false};
    std::thread main([&] {
        // The second byte marks the owner: 1 for this thread, 2 for the other.
        uint8_t mine[4] = {0xF0, 1, 1, 0xF7};
        while (!done) {
            const int i = list.append(mine, 4, true);
            if (i >= 0) list.release(i);
        }
    });
    uint8_t bytes[4] = {0xF0, 2, 2, 0xF7};
    int landed = 0;
    // Count landed appends rather than attempts: while the other thread is preempted holding the
    // list, every attempt in a row finds it busy.
    for (long k = 0; landed < 2000 && k < 50000000; ++k) {
        const int i = list.append(bytes, 4);
        if (i < 0) {
            std::this_thread::yield();
            continue;
        }
        ++landed;
        const uint8_t* stored = nullptr;
        ASSERT_EQ(list.get(i, stored), 4);
        // Finding its own mark shows that the other thread was not given the same slot before this
        // one released it.
        ASSERT_EQ(stored[1], 2);
        list.release(i);
    }
    done = true;
    main.join();
    EXPECT_EQ(landed, 2000);
}

// The engine is destroyed inside the test, while the recorder is still there to be asked what
// remains.
TEST_F(MIDIHub, DestructionDisposesOfWhatItMade)
{
    engine.reset();
    EXPECT_EQ(recorder.count(Platform::MIDI::RecordingBackend::Kind::Client), 0u);
    EXPECT_EQ(recorder.count(Platform::MIDI::RecordingBackend::Kind::Source), 0u);
    EXPECT_EQ(recorder.count(Platform::MIDI::RecordingBackend::Kind::Port), 0u);
}

TEST_F(MIDIHub, PostingFromTheRenderThreadAllocatesNothing)
{
    host(44100, 512);
    // Built before the scope starts, as the vector allocates. Its five bytes become two messages,
    // the second filled up with a zero.
    std::vector<uint8_t> bytes = {0xB0, 1, 2, 0xB1, 3};
    {
        QxTest::NoAllocScope scope("post");
        for (int i = 0; i < 100; ++i)
            hub().post(message(MIDIMessage::pack(0x90, uint8_t(i), 64), i % 4), i, (i & 1) != 0);
        hub().post(bytes, 3, false);
        hub().postReset(2);
    }
    // 100 single messages over the four devices, 2 from the raw bytes and 32 from the reset. The
    // exact sum also shows that nothing was dropped in place of allocating.
    EXPECT_EQ(hub().host.count() + hub().internal.count() + hub().coreMIDI.count(), 100 + 2 + 32);
}

} // namespace
