/*
 * Exercises the CoreMIDI calls against a backend that can be exchanged: a recorder inside the
 * process for most tests, the ALSA sequencer where it opens. A test installs its backend before
 * the first MIDI call and removes it before the backend object dies. Clients own the ports and
 * sources made through them, and packets travel in lists built in caller-supplied storage. The
 * packet queue is tested by itself, first for its limits and then with several sending threads.
 */
#include "platform/clock/Clock.h"
#include "platform/coremidi/CoreMIDI.h"
#include "platform/coremidi/MIDIBackend.h"
#include "platform/coremidi/PacketQueue.h"
#include "tests/support/AllocCounter.h"

#include <gtest/gtest.h>

#include <alsa/asoundlib.h>
#include <poll.h>

#include <atomic>
#include <thread>
#include <vector>

namespace {

using Platform::MIDI::RecordingBackend;

// Installs the recorder for the length of one test. It is installed by address, so TearDown must
// remove it, and that runs before the fixture and its member are destroyed.
class CoreMIDIRecorder : public ::testing::Test
{
protected:
    void SetUp() override { Platform::MIDI::setBackend(&recorder); }
    void TearDown() override { Platform::MIDI::setBackend(nullptr); }

    // The caller owns the returned string and has to release it.
    static CFStringRef text(const char* t)
    {
        return CFStringCreateWithCString(kCFAllocatorDefault, t, kCFStringEncodingUTF8);
    }

    // Reads a string property; "<error>" when the call fails.
    static std::string property(MIDIObjectRef object, CFStringRef which)
    {
        CFStringRef value = nullptr;
        if (MIDIObjectGetStringProperty(object, which, &value) != noErr) return "<error>";
        // The text is copied before the release, since the pointer belongs to the CFString.
        std::string result = CFStringGetCStringPtr(value, kCFStringEncodingUTF8);
        CFRelease(value);
        return result;
    }

    RecordingBackend recorder;
};

TEST_F(CoreMIDIRecorder, DestinationsAndTheirNames)
{
    recorder.addDestination("Port A", "Synth: Port A");
    // A destination without names: asking for one must fail rather than yield an empty string.
    recorder.addDestination(std::nullopt, std::nullopt);
    ASSERT_EQ(MIDIGetNumberOfDestinations(), 2u);
    EXPECT_EQ(property(MIDIGetDestination(0), kMIDIPropertyName), "Port A");
    EXPECT_EQ(property(MIDIGetDestination(0), kMIDIPropertyDisplayName), "Synth: Port A");
    EXPECT_EQ(property(MIDIGetDestination(1), kMIDIPropertyDisplayName), "<error>");
    // Valid indices are 0 and 1; one past the end gives 0, which stands for no endpoint.
    EXPECT_EQ(MIDIGetDestination(2), 0u);
    EXPECT_EQ(property(12345, kMIDIPropertyName), "<error>");
}

TEST_F(CoreMIDIRecorder, PacketsAreRecordedWithTheirStampsAndRoute)
{
    MIDIEndpointRef dest = recorder.addDestination("Out", "Out");
    CFStringRef name = text("Quorvalen");
    MIDIClientRef client = 0;
    ASSERT_EQ(MIDIClientCreate(name, nullptr, nullptr, &client), noErr);
    // The test gives up its reference at once, so the client cannot rely on the caller to keep the
    // name alive.
    CFRelease(name);
    MIDIEndpointRef source = 0;
    MIDIPortRef port = 0;
    CFStringRef sourceName = text("from Quorvalen");
    ASSERT_EQ(MIDISourceCreate(client, sourceName, &source), noErr);
    CFRelease(sourceName);
    ASSERT_EQ(MIDIOutputPortCreate(client, kMIDIPropertyName, &port), noErr);
    EXPECT_EQ(recorder.nameOf(source), "from Quorvalen");

    // The raw bytes are viewed as a packet list, whose packets hold 64-bit time stamps, hence the
    // alignment.
    alignas(8) uint8_t storage[256];
    auto* list = reinterpret_cast<MIDIPacketList*>(storage);
    MIDIPacket* packet = MIDIPacketListInit(list);
    const uint8_t on[3] = {0x90, 60, 100}, off[3] = {0x80, 60, 0};
    // Each call returns the position from which the next one continues, or null when the packet
    // does not fit. The size passed is that of the whole storage, not of the space left.
    packet = MIDIPacketListAdd(list, sizeof(storage), packet, 1000, 3, on);
    packet = MIDIPacketListAdd(list, sizeof(storage), packet, 2000, 3, off);
    ASSERT_NE(packet, nullptr);
    EXPECT_EQ(MIDISend(port, dest, list), noErr);
    EXPECT_EQ(MIDIReceived(source, list), noErr);
    // Port 0 does not exist, and a source is no destination. Both calls fail and must leave
    // nothing in the record.
    EXPECT_NE(MIDISend(0, dest, list), noErr);
    EXPECT_NE(MIDISend(port, source, list), noErr);

    auto packets = recorder.packets();
    // Two successful calls with two packets each: entries 0 and 1 were sent, 2 and 3 received. A
    // delivery counts a whole list, so there are 2 of them.
    ASSERT_EQ(packets.size(), 4u);
    EXPECT_EQ(packets[0].kind, RecordingBackend::Packet::Sent);
    EXPECT_EQ(packets[0].endpoint, dest);
    EXPECT_EQ(packets[0].time, 1000u);
    EXPECT_EQ(packets[1].bytes, std::vector<uint8_t>(off, off + 3));
    EXPECT_EQ(packets[3].kind, RecordingBackend::Packet::Received);
    EXPECT_EQ(packets[3].endpoint, source);
    EXPECT_EQ(recorder.deliveries(), 2u);

    // Disposing of the client takes its port and source with it.
    EXPECT_EQ(MIDIClientDispose(client), noErr);
    EXPECT_EQ(recorder.count(RecordingBackend::Kind::Port), 0u);
    EXPECT_EQ(recorder.count(RecordingBackend::Kind::Source), 0u);
    EXPECT_EQ(recorder.count(RecordingBackend::Kind::Destination), 1u);
    // The port went with its client, so its old reference is no longer valid.
    EXPECT_NE(MIDIPortDispose(port), noErr);
}

TEST(CoreMIDIPacketList, FillsToItsSizeAndNoFurther)
{
    // Room for 8 bytes ahead of the first packet and three slots of 16. A packet here needs 8
    // bytes of time stamp, 2 of length and 3 of data, which is 13, rounded up to 16.
    alignas(8) uint8_t storage[8 + 3 * 16];
    auto* list = reinterpret_cast<MIDIPacketList*>(storage);
    MIDIPacket* packet = MIDIPacketListInit(list);
    const uint8_t bytes[3] = {0xB0, 7, 100};
    for (int i = 0; i < 3; ++i) {
        packet = MIDIPacketListAdd(list, sizeof(storage), packet, i, 3, bytes);
        ASSERT_NE(packet, nullptr) << i;
    }
    // The fourth packet is refused, and the list stays usable with the three it has.
    EXPECT_EQ(MIDIPacketListAdd(list, sizeof(storage), packet, 9, 3, bytes), nullptr);
    EXPECT_EQ(list->numPackets, 3u);
    // Packets vary in length, so the list is walked with MIDIPacketNext and not by array index.
    const MIDIPacket* p = &list->packet[0];
    for (uint32_t i = 0; i < list->numPackets; ++i, p = MIDIPacketNext(p))
        EXPECT_EQ(p->timeStamp, i);

    // More than the 256 data bytes a MIDIPacket declares. The list has 1024 bytes, so the refusal
    // comes from the packet's size and not from lack of room.
    uint8_t big[300] = {};
    alignas(8) uint8_t wide[1024];
    auto* other = reinterpret_cast<MIDIPacketList*>(wide);
    EXPECT_EQ(MIDIPacketListAdd(other, sizeof(wide), MIDIPacketListInit(other), 0, sizeof(big), big),
              nullptr);
}

TEST(HostTime, IsTheMonotonicClockInNanoseconds)
{
    // With the clock pinned, the host time must repeat its value exactly, which shows that both
    // read the same source.
    Platform::Clock::setSource([]() -> uint64_t { return 5000000; });
    EXPECT_EQ(AudioGetCurrentHostTime(), 5000000u);
    Platform::Clock::setSource(nullptr);
    // Host time already counts nanoseconds, so both conversions return their argument.
    EXPECT_EQ(AudioConvertNanosToHostTime(7000000), 7000000u);
    EXPECT_EQ(AudioConvertHostTimeToNanos(AudioConvertNanosToHostTime(123)), 123u);
    uint64_t a = AudioGetCurrentHostTime(), b = AudioGetCurrentHostTime();
    EXPECT_LE(a, b);
}

TEST(AlsaSequencer, PublishesOnTheVirtualSource)
{
    std::string why;
    auto alsa = Platform::MIDI::AlsaSequencerBackend::open(&why);
    // A machine without a sequencer device is no failure of the code, so the test is skipped and
    // gives the reason.
    if (!alsa)
        GTEST_SKIP() << "ALSA sequencer device does not open here (" << why
                     << "); the in-process backend carries the MIDI tests";

    // The backend is passed as a plain pointer while alsa keeps ownership, so it is uninstalled at
    // the end, before alsa goes out of scope.
    Platform::MIDI::setBackend(alsa.get());
    MIDIClientRef client = 0;
    MIDIEndpointRef source = 0;
    CFStringRef name = CFStringCreateWithCString(kCFAllocatorDefault, "Quorvalen", kCFStringEncodingUTF8);
    CFStringRef sourceName =
        CFStringCreateWithCString(kCFAllocatorDefault, "from Quorvalen", kCFStringEncodingUTF8);
    ASSERT_EQ(MIDIClientCreate(name, nullptr, nullptr, &client), noErr);
    ASSERT_EQ(MIDISourceCreate(client, sourceName, &source), noErr);
    CFRelease(name);
    CFRelease(sourceName);

    // A second client listens to the source.
    snd_seq_t* listener = nullptr;
    ASSERT_GE(snd_seq_open(&listener, "default", SND_SEQ_OPEN_INPUT, 0), 0);
    int in =
        snd_seq_create_simple_port(listener, "listen", SND_SEQ_PORT_CAP_WRITE | SND_SEQ_PORT_CAP_SUBS_WRITE,
                                   SND_SEQ_PORT_TYPE_APPLICATION);
    ASSERT_GE(in, 0);
    // The subscription must exist before anything is published, because an event reaches only the
    // ports subscribed at that moment.
    ASSERT_GE(snd_seq_connect_from(listener, in, alsa->clientId(), alsa->portOf(source)), 0);

    alignas(8) uint8_t storage[64];
    auto* list = reinterpret_cast<MIDIPacketList*>(storage);
    // 0x91 is a note-on for channel 1 counted from zero, the way ALSA counts it too; 64 is the
    // note and 90 the velocity.
    const uint8_t on[3] = {0x91, 64, 90};
    MIDIPacketListAdd(list, sizeof(storage), MIDIPacketListInit(list), AudioGetCurrentHostTime(), 3, on);
    EXPECT_EQ(MIDIReceived(source, list), noErr);

    pollfd fds[4];
    int n = snd_seq_poll_descriptors(listener, fds, 4, POLLIN);
    // Waits at most 2 seconds, so a lost event fails the test instead of blocking it in the read
    // that follows.
    ASSERT_GT(poll(fds, n, 2000), 0);
    snd_seq_event_t* event = nullptr;
    ASSERT_GE(snd_seq_event_input(listener, &event), 0);
    EXPECT_EQ(event->type, SND_SEQ_EVENT_NOTEON);
    EXPECT_EQ(event->data.note.channel, 1);
    EXPECT_EQ(event->data.note.note, 64);
    snd_seq_close(listener);

    // A second engine's client shares the sequencer client; disposing of one keeps the other's.
    MIDIClientRef other = 0;
    MIDIEndpointRef otherSource = 0;
    CFStringRef otherName = CFStringCreateWithCString(kCFAllocatorDefault, "second", kCFStringEncodingUTF8);
    ASSERT_EQ(MIDIClientCreate(otherName, nullptr, nullptr, &other), noErr);
    ASSERT_EQ(MIDISourceCreate(other, otherName, &otherSource), noErr);
    CFRelease(otherName);
    MIDIClientDispose(client);
    // The source of the disposed client has no ALSA port any more, shown by -1, while the other
    // client's source keeps its own.
    EXPECT_EQ(alsa->portOf(source), -1);
    EXPECT_GE(alsa->portOf(otherSource), 0);
    MIDIClientDispose(other);
    Platform::MIDI::setBackend(nullptr);
}

} // namespace

TEST(PacketQueue, SendersCopyWithoutAllocatingAndAFullQueueDropsAndCounts)
{
    Platform::MIDI::PacketQueue queue(4);
    MIDIPacket packet{};
    packet.length = 3;
    {
        // Covers the refused pushes too: a sender must not allocate even when the queue is full.
        QxTest::NoAllocScope scope("queueing MIDI packets");
        for (uint8_t i = 0; i < 6; ++i) {
            packet.data[0] = 0x90;
            packet.data[1] = i;
            packet.timeStamp = i;
            // The capacity is 4, so pushes 0 to 3 succeed, while 4 and 5 are refused and counted
            // as lost.
            EXPECT_EQ(queue.push(7, 9, packet), i < 4) << int(i);
        }
    }
    EXPECT_EQ(queue.lost(), 2u);
    Platform::MIDI::QueuedPacket out;
    // The oldest four come out in order, so a full queue turns away the newcomer and overwrites
    // nothing.
    for (uint8_t i = 0; i < 4; ++i) {
        ASSERT_TRUE(queue.pop(out));
        EXPECT_EQ(out.port, 7u);
        EXPECT_EQ(out.destination, 9u);
        EXPECT_EQ(out.packet.data[1], i);
        EXPECT_EQ(out.packet.timeStamp, i);
        EXPECT_EQ(out.packet.length, 3);
    }
    EXPECT_FALSE(queue.pop(out));
    EXPECT_TRUE(queue.push(1, 1, packet)); // room again once emptied
}

TEST(PacketQueue, PacketsFromSeveralSendersArriveWholeAndInEachSendersOrder)
{
    // Far smaller than the 15000 packets to come, so slots are reused many times and senders can
    // find the queue full.
    Platform::MIDI::PacketQueue queue(64);
    constexpr int kSenders = 3, kEach = 5000;
    std::atomic<int> done{0};
    std::vector<std::thread> senders;
    for (int s = 0; s < kSenders; ++s)
        senders.emplace_back([&, s] {
            MIDIPacket packet{};
            packet.length = 2;
            // The number advances only after a successful push. A refused packet is tried again
            // with the same number, so the receiver sees no gaps.
            for (int i = 0; i < kEach;) {
                packet.data[0] = uint8_t(s);
                // Only the low byte fits, so 300 is stored as 44; the time stamp carries the full
                // number.
                packet.data[1] = uint8_t(i);
                packet.timeStamp = uint64_t(i);
                if (queue.push(MIDIPortRef(s), 0, packet)) ++i;
            }
            ++done;
        });
    // The next number expected from each sender. Packets of different senders may mix freely, so
    // order is checked per sender.
    int next[kSenders] = {};
    Platform::MIDI::QueuedPacket out;
    int received = 0;
    while (received < kSenders * kEach) {
        if (!queue.pop(out)) continue;
        const int s = int(out.port);
        // The sender's number travels both as the port and in the data. A mismatch would mean a
        // packet put together from two pushes.
        ASSERT_EQ(out.packet.data[0], s);
        ASSERT_EQ(int(out.packet.timeStamp), next[s]);
        ASSERT_EQ(out.packet.data[1], uint8_t(next[s]));
        ++next[s];
        ++received;
    }
    for (auto& t : senders)
        t.join();
    EXPECT_EQ(done.load(), kSenders);
}
