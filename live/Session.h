#pragma once
// A collaboration session: keeps one editor's song in step with a song shared on the service.
// Local edits of the current pattern and the channel settings go out as delta blocks once a
// second on a round thread; the others' edits come back and are applied to the song on the
// editing thread under the song lock; the collaborators' names and cursors are kept.
//
// Threads: the editing thread calls every public operation; each timer tick runs one round on a
// joinable thread (never two at once); each cursor or text report runs on a thread of its own.
// Lock order: sync, then buffer, then session (with buffer inside it); push, then buffer;
// session, then the song lock.
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "base/Lockable.h"
#include "engine/Memory.h"
#include "live/Network.h"
#include "model/Channel.h"
#include "model/Position.h"
#include "ui/Timer.h"

namespace Qx {
class PelornModule;
class PelornPattern;
} // namespace Qx

namespace Qx::Network {

class Session : public Timer, public PelornLockable
{
public:
    static constexpr int kCollaborators = 8;

    struct Collaborator
    {
        std::string name; // empty for an unused entry
        std::string text;
        Position cursor; // channel, column, row and subrow; digit 0
        bool operator==(const Collaborator& other) const;
    };

    Session();
    ~Session() override;
    Session(const Session&) = delete;
    Session& operator=(const Session&) = delete;

    // Disconnects any running session, then starts the 1 s timer; false when it did not start.
    bool Connect(const char* user, int session);
    // Returns once a running round has ended (bounded by the request time-outs).
    void Disconnect();
    bool isConnected() const { return connected.load(); }

    // Starts a round unless one is still running.
    void timer() override;
    // One round: send the pending blocks, keep the reply, read the collaborator list.
    void Sync();
    static void* Sync(void* session);

    // The pattern being edited, which pattern pushes compare against.
    void SetPattern(const PelornPattern& pattern);
    // Queues the changes against the last known state; true when there were any.
    bool Push(const PelornPattern& pattern);
    bool Push(const PelornModule& song);

    // The received edits, applied under the song lock: 1 the edited pattern changed, 2 a
    // channel changed; 0 when nothing was applied (the replies stay queued on a decoding error
    // of a channel record or when the song lock cannot be had within 1000 ms).
    int Apply(PelornModule& song);
    // The records of one pattern from `position` on; the bytes consumed, 0 on a decoding error.
    unsigned long Apply(PelornPattern& pattern, const Memory& block, unsigned long position);
    // Replaces the song's 200 patterns with the shared song; true when the service sent one.
    bool Checkout(PelornModule& song);

    // Reports the local cursor and text to the service when they changed.
    void Cursor(const Position& position);
    void Text(const std::string& text);
    // A collaborator's cursor is in the formula of that cell.
    bool inFormulaAt(const Position& position) const;

    // A form request with the session's identity; false when not connected or when a completed
    // transfer brought nothing (a failed one still gives true with what arrived).
    bool Get(const char* url, Memory& reply);

    // Reads a "CLBR" list into the collaborators; true when an entry changed.
    bool readCollaborators(const Memory& reply);
    // Reads a "CHKT" reply into 200 patterns (numbered 0 to 199); false when it is not one or a
    // block does not decode.
    bool readCheckout(const Memory& reply, std::vector<PelornPattern>& patterns);
    // A sync reply waiting to be applied (what a round keeps).
    void receive(const Memory& reply);

    // What the editor and the tests look at.
    Collaborator collaborator(int index) const;
    std::vector<Memory> pendingBlocks() const;
    size_t receivedCount();
    uint64_t version();
    bool takeChanged() { return changed.exchange(false); }
    const PelornPattern& patternCopy() const { return *copy; }
    const Channel& channelCopy(int channel) const { return channelCopies[channel]; }
    const Context& getContext() const { return context; }

private:
    // Report threads still running; shared with them so that it outlives the session.
    struct Reports
    {
        std::mutex mutex;
        std::condition_variable done;
        int running = 0;
        // Held by the report being sent; set while disconnecting, when waiting ones are dropped.
        std::mutex sending;
        std::atomic<bool> cancelled{false};
    };

    void startReport(int kind, char* data, int32_t size);
    void waitForReports();
    void requeue(std::vector<Memory>& sent);

    Context context;
    Collaborator collaborators[kCollaborators];
    mutable std::mutex collaboratorLock;
    std::atomic<bool> connected{false};
    std::unique_ptr<PelornPattern> copy;
    std::unique_ptr<Channel[]> channelCopies;
    int32_t bufferIndex = 0;
    std::vector<Memory> pending[2];
    std::vector<Memory> received;
    mutable Mutex bufferLock{"buffer"};
    Mutex syncLock{"sync"};
    Mutex pushLock{"push"};
    std::atomic<bool> changed{false};

    std::thread round;
    std::atomic<bool> roundRunning{false};
    std::shared_ptr<Reports> reports;
};

} // namespace Qx::Network
