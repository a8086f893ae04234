#include "live/Session.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>

#include "engine/Global.h"
#include "formula/PelornFormula.h"
#include "model/PelornModule.h"
#include "model/PelornPattern.h"
#include "model/PelornRow.h"

namespace Qx::Network {

namespace {

constexpr uint64_t kReplyTagSize = 4;

bool hasTag(const Memory& reply, const char* tag)
{
    return reply.data && reply.size >= kReplyTagSize && std::memcmp(reply.data, tag, kReplyTagSize) == 0;
}

void logError(const char* text)
{
    if (_global) _global->notify(std::string("ERROR: ") + text, Listener::Message, 1.0f);
}

int hexDigit(uint8_t c)
{
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
}

// Scoped holds of the session's locks (all taken without time-out).
class Hold
{
public:
    explicit Hold(Mutex& m) : mutex(m) { mutex.tryFor(kLockForever); }
    ~Hold() { mutex.unlock(); }
    Hold(const Hold&) = delete;
    Hold& operator=(const Hold&) = delete;

private:
    Mutex& mutex;
};

// Pattern copies leave the number alone; a working copy keeps the number it stands for.
void copyWithIndex(PelornPattern& to, const PelornPattern& from)
{
    to = from;
    to.index = from.index;
}

} // namespace

bool Session::Collaborator::operator==(const Collaborator& other) const
{
    return name == other.name && text == other.text && cursor.channel == other.cursor.channel &&
           cursor.column == other.cursor.column && cursor.row == other.cursor.row &&
           cursor.subrow == other.cursor.subrow;
}

Session::Session()
    : PelornLockable("Session"), copy(std::make_unique<PelornPattern>()),
      channelCopies(std::make_unique<Channel[]>(PelornModule::kChannels)),
      reports(std::make_shared<Reports>())
{
    for (int i = 0; i < PelornModule::kChannels; ++i)
        channelCopies[i].clear(i);
}

Session::~Session()
{
    Disconnect();
    if (round.joinable()) round.join();
    waitForReports();
}

bool Session::Connect(const char* user, int session)
{
    Disconnect();
    {
        Hold hold(getMutex());
        context.user = user ? user : "";
        context.session = session;
        context.version = 0;
    }
    connected = true;
    start(1000);
    return isRunning();
}

void Session::Disconnect()
{
    if (!connected) return;
    stop();
    connected = false;
    // A round still running ends within a request time-out (its later requests see the session
    // gone); of the reports only the one on its way is waited for.
    reports->cancelled = true;
    if (round.joinable()) round.join();
    waitForReports();
    reports->cancelled = false;
    Hold sync(syncLock);
    Hold session(getMutex());
    Hold push(pushLock);
    context.session = -1;
    received.clear();
    {
        Hold buffer(bufferLock);
        pending[0].clear();
        pending[1].clear();
    }
    copy->clear(DEFAULT_ROWS);
}

void Session::timer()
{
    if (!connected || roundRunning) return;
    if (round.joinable()) round.join();
    roundRunning = true;
    round = std::thread([this] {
        Sync(this);
        roundRunning = false;
    });
}

void* Session::Sync(void* session)
{
    if (session) static_cast<Session*>(session)->Sync();
    return nullptr;
}

void Session::Sync()
{
    if (!connected) return;
    // A single attempt: a round still running keeps this one from starting.
    if (!syncLock.tryLock()) return;

    int sending;
    {
        Hold buffer(bufferLock);
        sending = bufferIndex;
        bufferIndex ^= 1;
    }
    std::vector<Memory>& sent = pending[sending];

    // The request goes out on what the session held when it began; the session's lock is not
    // held while it is on its way, so the editor's calls never wait for the network.
    Context identity;
    {
        Hold session(getMutex());
        identity = context;
    }
    std::string field;
    for (const Memory& block : sent)
        for (uint64_t i = 0; i < block.size; ++i)
            field += HexString[block.data[i]];
    field += "&v=" + std::to_string(static_cast<int32_t>(static_cast<uint32_t>(identity.version)));
    Update update{&identity, 2, field.data(), static_cast<int32_t>(field.size())};
    Memory reply;
    const bool posted = Post(pageURL("/live/sync.asp").c_str(), update, &reply);

    bool again = !posted;
    if (posted) {
        const uint32_t version = GetVersion(reply, 0);
        const bool accepted = hasTag(reply, "SYNC") && version != 0;
        if (!sent.empty()) {
            if (accepted)
                sent.clear();
            else
                again = true;
        }
        Hold session(getMutex());
        if (version > context.version) context.version = version;
        if (reply.size >= 14) {
            if (accepted) {
                received.push_back(reply);
                changed = true;
            } else {
                again = true;
            }
        }
    }
    if (again) requeue(sent);

    Memory list;
    Get(pageURL("/live/collaborators2.asp").c_str(), list);
    if (hasTag(list, "CLBR") && readCollaborators(list)) changed = true;
    syncLock.unlock();
}

void Session::requeue(std::vector<Memory>& sent)
{
    if (sent.empty()) return;
    Hold buffer(bufferLock);
    std::vector<Memory>& filling = pending[bufferIndex];
    filling.insert(filling.begin(), std::make_move_iterator(sent.begin()),
                   std::make_move_iterator(sent.end()));
    sent.clear();
}

bool Session::readCollaborators(const Memory& reply)
{
    if (!hasTag(reply, "CLBR")) return false;
    const uint8_t* d = reply.data;
    const uint64_t size = reply.size;
    bool anyChanged = false;
    uint64_t at = kReplyTagSize;
    for (int i = 0; i < kCollaborators && at < size; ++i) {
        const void* sign = std::memchr(d + at, '@', size - at);
        if (!sign) break;
        const uint64_t nameEnd = static_cast<uint64_t>(static_cast<const uint8_t*>(sign) - d);
        Collaborator entry;
        entry.name.assign(reinterpret_cast<const char*>(d + at), nameEnd - at);
        at = nameEnd + 1;
        // Cursor bytes and at least the byte that follows them, else the entry was cut.
        if (size - at < 5) break;
        entry.cursor.channel = d[at];
        entry.cursor.column = d[at + 1];
        entry.cursor.row = d[at + 2];
        entry.cursor.subrow = d[at + 3];
        at += 4;
        if (d[at] == '$') {
            if (size - at < 5) break;
            int length = 0;
            for (int k = 1; k <= 4; ++k) {
                const int digit = hexDigit(d[at + k]);
                if (digit < 0) {
                    length = -1;
                    break;
                }
                length = length << 4 | digit;
            }
            at += 5;
            if (length < 0 || static_cast<uint64_t>(length) > size - at) break;
            const char* text = reinterpret_cast<const char*>(d + at);
            entry.text.assign(text, strnlen(text, static_cast<size_t>(length)));
            at += static_cast<uint64_t>(length) + 2;
        } else {
            // No text part: the entry has no text.
            at += 1;
        }
        std::lock_guard<std::mutex> guard(collaboratorLock);
        if (!(collaborators[i] == entry)) {
            collaborators[i] = std::move(entry);
            anyChanged = true;
        }
    }
    return anyChanged;
}

void Session::receive(const Memory& reply)
{
    Hold hold(getMutex());
    received.push_back(reply);
    changed = true;
}

void Session::SetPattern(const PelornPattern& pattern)
{
    if (pattern.index == copy->index) return;
    Hold hold(getMutex());
    copyWithIndex(*copy, pattern);
}

bool Session::Push(const PelornPattern& pattern)
{
    if (!connected) return false;
    Hold push(pushLock);
    Stream stream;
    if (!copy->diff(pattern, stream)) return false;
    Memory block;
    const char header[2] = {'p', static_cast<char>(stream.id & 0xFF)};
    block.append(header, 2);
    if (!block.append(stream.data(), stream.size()) || block.size != stream.size() + 2) return false;
    block.id = stream.id;
    Apply(*copy, block, 0);
    Hold buffer(bufferLock);
    pending[bufferIndex].push_back(std::move(block));
    return true;
}

bool Session::Push(const PelornModule& song)
{
    if (!connected) return false;
    Hold push(pushLock);
    Stream stream;
    bool wrote = false;
    for (int i = 0; i < PelornModule::kChannels; ++i)
        wrote |= channelCopies[i].diff(song.channels[i], stream);
    if (!wrote) return false;
    Memory block(stream.data(), stream.size(), 0);
    if (block.size != stream.size()) return false;
    Hold buffer(bufferLock);
    pending[bufferIndex].push_back(std::move(block));
    return true;
}

unsigned long Session::Apply(PelornPattern& pattern, const Memory& block, unsigned long position)
{
    if (!connected || !block.data || position >= block.size) return 0;
    const char* d = reinterpret_cast<const char*>(block.data);
    uint64_t at = position;
    while (at < block.size) {
        const char letter = d[at];
        if (letter == 'a' || letter == 'o' || letter == 't') {
            const int used = pattern.decode(d + at, static_cast<size_t>(block.size - at));
            if (used <= 0) {
                logError("NETWORK ERROR: Update failed (Decoding error).\n");
                block.print(at);
                return 0;
            }
            at += static_cast<uint64_t>(used);
        } else if (letter == 'p' && at + 1 < block.size &&
                   static_cast<uint8_t>(d[at + 1]) == static_cast<uint8_t>(pattern.index)) {
            at += 2;
        } else {
            break;
        }
    }
    return static_cast<unsigned long>(at - position);
}

int Session::Apply(PelornModule& song)
{
    if (!connected) return 0;
    Hold session(getMutex());
    if (received.empty()) return 0;
    if (!song.lock(1000)) return 0;

    // Everything is decoded into copies first and swapped in at the end, so that a bad channel
    // record leaves the song as it was and the replies can be applied again.
    std::map<int, PelornPattern> patterns;
    std::map<int, Channel> channels;
    PelornPattern edited;
    copyWithIndex(edited, *copy);
    uint64_t version = context.version;
    int flags = 0;
    for (const Memory& reply : received) {
        if (reply.size <= 5) continue;
        const uint8_t* d = reply.data;
        uint64_t at = kReplyTagSize;
        while (at + 1 < reply.size) {
            const uint8_t letter = d[at];
            if (letter == 'c') {
                const int number = d[at + 1];
                int used = 0;
                if (number < PelornModule::kChannels) {
                    auto it = channels.try_emplace(number, song.channels[number]).first;
                    used = it->second.decode(reinterpret_cast<const char*>(d + at),
                                             static_cast<size_t>(reply.size - at));
                }
                if (used <= 0) {
                    logError("NETWORK ERROR: Sync failed (Invalid channel data).\n");
                    reply.print(at);
                    song.unlock();
                    return 0;
                }
                flags |= 2;
                at += static_cast<uint64_t>(used);
            } else if (letter == 'u') {
                const uint32_t v = GetVersion(reply, at);
                if (v == 0) {
                    logError("NETWORK ERROR: Sync failed (Invalid version data).\n");
                    reply.print(at);
                    break;
                }
                if (v > version) version = v;
                at += 9;
            } else if (letter == 'p') {
                const int number = d[at + 1];
                if (number >= PelornModule::kPatterns) break;
                auto it = patterns.find(number);
                if (it == patterns.end()) {
                    it = patterns.try_emplace(number).first;
                    copyWithIndex(it->second, song.patterns[number]);
                }
                const unsigned long used = Apply(it->second, reply, at);
                if (used == 0) break;
                if (number == edited.index && Apply(edited, reply, at) > 0) flags |= 1;
                at += used;
            } else {
                logError("NETWORK ERROR: Sync failed (Unexpected data).\n");
                reply.print(at);
                break;
            }
        }
    }
    for (auto& [number, pattern] : patterns)
        song.patterns[number] = pattern;
    for (auto& [number, channel] : channels) {
        song.channels[number] = channel;
        channelCopies[number] = channel;
    }
    song.unlock();
    copyWithIndex(*copy, edited);
    context.version = version;
    received.clear();
    return flags;
}

bool Session::Checkout(PelornModule& song)
{
    if (!connected) return false;
    // The shared song is built beside the song and swapped in under its lock, so the render
    // thread never plays a half-written pattern.
    std::vector<PelornPattern> shared(PelornModule::kPatterns);
    for (int i = 0; i < PelornModule::kPatterns; ++i) {
        shared[i].clear(DEFAULT_ROWS);
        shared[i].index = i;
    }
    Hold session(getMutex());
    copy->clear(DEFAULT_ROWS);
    context.version = 0;
    received.clear();
    {
        Hold buffer(bufferLock);
        pending[0].clear();
        pending[1].clear();
    }
    Memory reply;
    Get(pageURL("/live/checkout.asp").c_str(), reply);
    bool result = readCheckout(reply, shared);
    if (song.lock(1000)) {
        for (int i = 0; i < PelornModule::kPatterns; ++i)
            song.patterns[i] = shared[i];
        song.unlock();
    } else {
        result = false;
    }
    copyWithIndex(*copy, song.patterns[0]);
    return result;
}

bool Session::readCheckout(const Memory& reply, std::vector<PelornPattern>& patterns)
{
    if (!hasTag(reply, "CHKT") || patterns.size() < static_cast<size_t>(PelornModule::kPatterns))
        return false;
    uint64_t at = kReplyTagSize;
    while (at < reply.size && reply.data[at] == 'p') {
        const int number = at + 1 < reply.size ? reply.data[at + 1] : PelornModule::kPatterns;
        const unsigned long used = number < PelornModule::kPatterns ? Apply(patterns[number], reply, at) : 0;
        if (used == 0) return false;
        at += used;
    }
    return true;
}

void Session::Cursor(const Position& position)
{
    if (!connected) return;
    const Position& last = context.cursor;
    if (last.channel == position.channel && last.column == position.column && last.digit == position.digit &&
        last.row == position.row && last.subrow == position.subrow)
        return;
    context.cursor = position;
    // Two hex digits a field: each field travels as its low byte.
    char* data = static_cast<char*>(std::malloc(9));
    if (!data) return;
    std::snprintf(data, 9, "%02X%02X%02X%02X", position.channel & 0xFF, position.column, position.row & 0xFF,
                  position.subrow & 0xFF);
    startReport(1, data, 9);
}

void Session::Text(const std::string& text)
{
    if (!connected || text == context.text) return;
    context.text = text;
    char* data = static_cast<char*>(std::malloc(text.size() + 1));
    if (!data) return;
    std::memcpy(data, text.c_str(), text.size() + 1);
    startReport(3, data, static_cast<int32_t>(text.size() + 1));
}

void Session::startReport(int kind, char* data, int32_t size)
{
    auto* update = new Update{&context, kind, data, size};
    std::shared_ptr<Reports> counter = reports;
    {
        std::lock_guard<std::mutex> guard(counter->mutex);
        ++counter->running;
    }
    std::thread([update, counter] {
        {
            // One report at a time; those still waiting when the session disconnects are
            // dropped, so a hung service costs a disconnect one time-out, not one a report.
            std::lock_guard<std::mutex> one(counter->sending);
            if (counter->cancelled) {
                std::free(update->data);
                delete update;
            } else {
                Post(static_cast<void*>(update));
            }
        }
        std::lock_guard<std::mutex> guard(counter->mutex);
        --counter->running;
        counter->done.notify_all();
    }).detach();
}

void Session::waitForReports()
{
    std::unique_lock<std::mutex> guard(reports->mutex);
    reports->done.wait(guard, [this] { return reports->running == 0; });
}

bool Session::inFormulaAt(const Position& position) const
{
    std::lock_guard<std::mutex> guard(collaboratorLock);
    for (const Collaborator& c : collaborators)
        if (!c.name.empty() && c.cursor.channel == position.channel && c.cursor.row == position.row &&
            (c.cursor.column & 0x80))
            return true;
    return false;
}

bool Session::Get(const char* url, Memory& reply)
{
    if (!connected) return false;
    reply.release();
    std::string body;
    {
        Hold hold(getMutex());
        body = "u=" + Escape(context.user) + "&s=" + std::to_string(context.session);
    }
    const int result = Perform(url, &body, nullptr, 0, &reply);
    return result != 0 || reply.size > 0;
}

Session::Collaborator Session::collaborator(int index) const
{
    std::lock_guard<std::mutex> guard(collaboratorLock);
    return index >= 0 && index < kCollaborators ? collaborators[index] : Collaborator{};
}

std::vector<Memory> Session::pendingBlocks() const
{
    Hold buffer(bufferLock);
    std::vector<Memory> out = pending[bufferIndex];
    return out;
}

size_t Session::receivedCount()
{
    Hold hold(getMutex());
    return received.size();
}

uint64_t Session::version()
{
    Hold hold(getMutex());
    return context.version;
}

} // namespace Qx::Network
