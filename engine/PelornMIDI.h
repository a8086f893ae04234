#pragma once
// The MIDI output hub of an engine: the output devices, three offset-ordered output buffers,
// the internal synthesiser with its two guitar models, and the delivery of each block's
// messages to the MIDI services with host-time stamps.
//
// post(), postReset() and send() run on the render thread: no allocation (list nodes come from
// each buffer's fixed pool), no waiting beyond a buffer lock's 500 ms time-out.
#include "base/Lockable.h"
#include "base/MIDIMessage.h"
#include "base/ZeroPages.h"
#include "engine/Guitar.h"
#include "engine/PelornV2.h"
#include "platform/coremidi/CoreMIDI.h"

#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <vector>

namespace Qx {

class Note;
class Pelorn;
class PelornInstruments;
class PelornSynth;

// Messages kept in ascending order of frame offset. Nodes come from a pool fixed at
// construction; a message that finds the pool empty or the lock busy is dropped and counted.
// Offsets outside a block of the largest size are ordered as the nearest offset inside it.
class MIDIOutBuffer : public PelornLockable
{
public:
    static constexpr uint32_t kLockTimeout = 500;
    static constexpr int kDefaultCapacity = 131072;
    static constexpr int kOffsets = 16384;

    explicit MIDIOutBuffer(int capacity = kDefaultCapacity);
    ~MIDIOutBuffer();
    MIDIOutBuffer(const MIDIOutBuffer&) = delete;
    MIDIOutBuffer& operator=(const MIDIOutBuffer&) = delete;

    // Inserts a copy: with `before` ahead of the messages of equal offset, else after them.
    // False when the message was dropped. The lock is tried for up to `timeout` ms; the render
    // thread passes 0 and never waits.
    bool add(MIDIMessage& message, bool before, uint32_t timeout = kLockTimeout);
    // Messages queued; -1 when the lock could not be taken.
    int count();
    // Removes the first message; false when there is none or the lock could not be taken.
    bool take(MIDIMessage& message);
    // Removes the first message when it is due before frame `frames`; false otherwise.
    bool takeDue(int frames, MIDIMessage& message);
    // Every message left becomes due `frames` earlier: what a block leaves falls into the
    // next one at its own frame.
    void carry(int frames);
    // Every queued message dropped.
    void clear();
    // Copies up to `max` queued messages in order; returns how many.
    int copy(MIDIMessage* out, int max);
    // Takes the current end of the list as the tick mark, where the coming tick's messages
    // begin. Never waits: when the lock is busy the mark stays as it was and the result is false.
    // A list that has not changed since the last mark keeps it without taking the lock (every
    // channel marks every tick). render thread: no allocation, no waiting.
    bool markTick();
    // The message that ended the list when the tick was marked (it moves back when that one
    // leaves); null for an empty list. Read on the thread that marks.
    const MIDIMessage* tickMark() const { return mark ? &mark->message : nullptr; }

    int capacity() const { return nodeCount; }
    // Messages dropped so far (pool empty or lock busy).
    uint64_t dropped() const { return lost.load(std::memory_order_relaxed); }

private:
    struct Node
    {
        MIDIMessage message;
        int key; // the offset the order uses
        Node* prev;
        Node* next;
    };

    void unlink(Node* node);
    // The last node whose key is below `key`; null when none.
    Node* lastBelow(int key) const;

    struct Free
    {
        void operator()(Node* n) const { std::free(n); }
    };
    // Left as the allocator gives it, so pages of the pool that no message reaches are never
    // touched: nodes come from `spare`, then from `fresh` on.
    std::unique_ptr<Node[], Free> nodes;
    int nodeCount;
    int fresh = 0;         // nodes below this have been used
    Node* spare = nullptr; // free nodes, linked through next
    Node* first = nullptr;
    Node* last = nullptr;
    Node* mark = nullptr;
    // Insertions and removals so far (written under the lock), and their count at the mark.
    std::atomic<uint32_t> changes{0};
    uint32_t markedAt = 0;
    int size = 0;
    // The first and last node of each offset, and which offsets have any: inserting and
    // taking stay cheap however many messages a block holds. On zero pages: a block's messages
    // reach few offsets.
    ZeroPages::UniqueArray<Node*> firstOf;
    ZeroPages::UniqueArray<Node*> lastOf;
    uint64_t used[kOffsets / 64] = {};
    std::atomic<uint64_t> lost{0};
};

namespace MIDI {

// The hub's system-exclusive strings, waiting until the hub sends them: fixed storage made with
// the hub. A queued message {F0, i, F7} stands for string i. Formulas append on the render
// thread and the editor's MIDI feedback on the main thread; the render thread never waits, so
// an append that cannot take the list at once is dropped and counted. Taking a string (send)
// never waits either. render thread: no allocation, no waiting.
class SysExBuffer
{
public:
    static constexpr int kStrings = 256;
    static constexpr int kBytes = 1024;
    // What append gives instead of an index.
    static constexpr int kFull = -1; // no free string, or a string longer than a slot
    static constexpr int kBusy = -2; // another thread is appending

    SysExBuffer();
    SysExBuffer(const SysExBuffer&) = delete;
    SysExBuffer& operator=(const SysExBuffer&) = delete;

    // Stores a string in the lowest free slot; its index, or kFull or kBusy (counted as
    // dropped). With `wait` (main thread only) a busy list is waited for.
    int append(const uint8_t* bytes, int length, bool wait = false);
    // The length of string i and its bytes; 0 when none waits there.
    int get(int index, const uint8_t*& bytes) const;
    // Frees the slot of string i.
    void release(int index);
    // Strings waiting.
    int count() const;
    uint64_t dropped() const { return lost.load(std::memory_order_relaxed); }

private:
    std::unique_ptr<uint8_t[]> data;
    std::atomic<int16_t> lengths[kStrings] = {}; // 0 marks a free slot
    std::atomic_flag appending = ATOMIC_FLAG_INIT;
    std::atomic<uint64_t> lost{0};
};

// What the hub keeps of one device.
struct OutState
{
    OutState() : port(new Port) {}
    ~OutState() { delete port; }
    OutState(const OutState&) = delete;
    OutState& operator=(const OutState&) = delete;

    static constexpr int kTables = 6;

    Port* port;        // owned
    uint32_t open = 0; // 1 once an output port was made for the device
    // Note-ons sent per MIDI channel and note that no note-off has matched yet.
    int32_t notes[16][128] = {};
    // Last program, bank and controller values sent per MIDI channel.
    uint8_t lastSent[kTables][16] = {};
};

// One device row.
struct Out
{
    static constexpr int kNameSize = 1024;

    Out() = default;
    Out(Out&& other) noexcept;
    Out& operator=(Out&& other) noexcept;
    ~Out() { delete state; }

    char name[kNameSize] = {};
    OutState* state = nullptr; // owned
};

// Made on zero pages, alone or inside the engine: its guitars leave their buffers as the pages give them.
class IO : public ZeroPages::Placed
{
public:
    static constexpr int kHost = 0;
    static constexpr int kInternal = 1;
    static constexpr int kFirstDestination = 2;
    static constexpr size_t kPacketListBytes = 65536;

    explicit IO(Pelorn* engine = nullptr);
    // Disposes of the virtual source and the client, then of every row's port (or endpoint).
    ~IO();
    IO(const IO&) = delete;
    IO& operator=(const IO&) = delete;

    // Lists "(Plugin Host)", "(Internal Synth)" and the destinations present now.
    IO* getMIDIOuts();
    // Creates the client "Quorvalen", the virtual source "from Quorvalen" and one output port
    // per destination.
    void openMIDIOuts();
    void closeMIDIOuts();
    // Every instrument's MIDI port index from its port name: 1 for the internal synthesiser,
    // else the first row of that name (case ignored), else -1.
    void reconnect(PelornInstruments* instruments);

    // Queues a message for its device at a frame offset of the block, trying the buffer's lock
    // for up to `timeout` ms.
    void post(MIDIMessage message, int offset, bool before, uint32_t timeout = MIDIOutBuffer::kLockTimeout);
    // Queues raw bytes for the host, three a message; a short last group is padded with 0.
    void post(std::vector<uint8_t>& bytes, int offset, bool = false);
    // All notes off and reset all controllers on the 16 channels of a device.
    void postReset(int device);
    // Milliseconds added to every stamp; -1 means one block at the engine's rate.
    void setDelay(int milliseconds);

    // Delivers the host and destination buffers for this block; returns the messages taken.
    int send(bool = false);
    // Sends one message at once with the given host time.
    void send(const MIDIMessage& message, uint64_t hostTime);

    // Silences everything the devices may still sound.
    void stop();
    // Clears the note and last-sent tables (the first three kept unless `full`) and queues
    // all notes off, reset all controllers and all sound off on every channel of every device.
    void reset(bool full);

    // The synthesis interface for a voice whose instrument plays on the internal synthesiser.
    PelornSynth* getSynth(Note* voice);
    // The preset synthesiser a voice plays on: an offline render's own for its voices.
    PelornV2* internalSynth(const Note& voice);

    int count() const { return static_cast<int>(devices.size()); }
    Out& device(int d) { return devices[d]; }
    // The buffer that holds a device's messages (the destination buffer for 2 and above).
    MIDIOutBuffer& bufferFor(int device);
    // Host time of a message at `offset` frames into a block that started at `now`.
    uint64_t stamp(int offset, uint64_t now) const;

    std::vector<Out> devices;
    int32_t delay = 0;
    // The same delay in frames at the engine's rate.
    int32_t delaySamples = 0;
    MIDIOutBuffer host;
    MIDIOutBuffer coreMIDI;
    PelornV2 synth;
    Guitar guitars[2];
    // Messages for device 1; nothing sends them, so each block's send (once opened) empties it.
    MIDIOutBuffer internal;
    SysExBuffer sysex;
    Pelorn* engine;
    MIDIClientRef client = 0;
    bool opened = false;

private:
    void queue(MIDIMessage message, bool before, uint32_t timeout = MIDIOutBuffer::kLockTimeout);
    // The packet list of the host messages of a block, one per hub so that engines rendering
    // on different threads do not share it.
    std::unique_ptr<uint64_t[]> packets;
    int drainHost(uint64_t now);
    int drainDestinations(uint64_t now);
    void deliver(const MIDIMessage& message, uint64_t time);
    // The bytes a message stands for: a waiting system-exclusive string for {F0, i, F7}, else
    // its three bytes (copied to `three`). Length 0 for a system-exclusive message whose string
    // is gone.
    int bytesOf(const MIDIMessage& message, uint8_t (&three)[3], const uint8_t*& bytes) const;
    // Frees the string a sent system-exclusive message stood for.
    void sent(const MIDIMessage& message);
    float sampleRate() const;
    int blockFrames() const;
    // The frames of the block being sent: messages due later wait for their own block.
    int dueFrames() const;
};

} // namespace MIDI

} // namespace Qx
