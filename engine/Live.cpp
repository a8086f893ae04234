#include "engine/Live.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace Qx {

std::atomic<uint32_t> Live::status{0};

namespace {

// A hex digit's value; anything but 0-9 and A-F counts as 0.
uint8_t hexDigit(char c)
{
    if (c >= '0' && c <= '9') return uint8_t(c - '0');
    if (c >= 'A' && c <= 'F') return uint8_t(c - 'A' + 10);
    return 0;
}

constexpr char HexDigits[] = "0123456789ABCDEF";

bool isBlank(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v';
}

const char* skipBlanks(const char* p)
{
    while (isBlank(*p))
        ++p;
    return p;
}

// The command word at the start of a line, then the blanks after it (as a scan form's literal
// and its space match them); null when the line does not begin with the word.
const char* afterWord(const char* text, const char* word)
{
    const size_t n = std::strlen(word);
    return std::strncmp(text, word, n) == 0 ? skipBlanks(text + n) : nullptr;
}

// A decimal integer as a scan form's %d reads it (blanks first, an optional sign); false when
// there are no digits. Values past the range of a long are held at its ends.
bool readInteger(const char*& p, long long& value)
{
    const char* start = skipBlanks(p);
    char* end = nullptr;
    value = std::strtoll(start, &end, 10);
    if (end == start) return false;
    p = end;
    return true;
}

// The text after a command word (from the given character on) with its terminating zero,
// cut to fit.
template <size_t N> void copyText(Live::Event_T<N>& e, const char* text, size_t from)
{
    const size_t length = strnlen(text, from);
    const char* start = length >= from ? text + from : "";
    const size_t n = strnlen(start, N - 1);
    std::memcpy(e.payload, start, n);
    e.payload[n] = 0;
    e.size = n + 1;
}

template <size_t N> void parseMIDI(Live::Event_T<N>& e, const char* text)
{
    if (strnlen(text, 7) < 7) return; // fewer than two characters from the sixth on
    // A pair is taken only when a space or the end follows it.
    for (const char* p = text + 5; e.size < N && p[0] && p[1]; p += 3) {
        if (p[2] != ' ' && p[2] != 0) break;
        e.payload[e.size++] = uint8_t(hexDigit(p[0]) << 4 | hexDigit(p[1]));
        if (!p[2]) break;
    }
}

template <size_t N> void parseData(Live::Event_T<N>& e, const char* text)
{
    const char* p = afterWord(text, "DATA");
    if (!p) return;
    const char* name = p;
    while (*p && *p != '\t')
        ++p;
    if (p == name) return;
    // The name and its zero fit the payload; a longer one is cut.
    size_t n = size_t(p - name);
    if (n > N - 1) n = N - 1;
    std::memcpy(e.payload, name, n);
    e.payload[n] = 0;
    e.size = n + 1;
    if (*p != '\t') return;
    for (++p; e.size < N && p[0] && p[1]; p += 2)
        e.payload[e.size++] = uint8_t(hexDigit(p[0]) << 4 | hexDigit(p[1]));
}

template <size_t N> void parseHelp(Live::Event_T<N>& e, const char* text)
{
    if (strnlen(text, 6) == 6 && text[5] == '"') {
        copyText(e, text, 5);
        return;
    }
    uint32_t value = 0;
    if (strnlen(text, 6) == 6 && text[5] != '0') {
        for (const char* p = text + 5; *p >= '0' && *p <= '9'; ++p)
            value = value * 10 + uint32_t(*p - '0');
    }
    std::memcpy(e.payload, &value, sizeof value);
    e.size = sizeof value;
}

template <size_t N> void parsePlay(Live::Event_T<N>& e, const char* text)
{
    long long values[3] = {};
    if (const char* p = afterWord(text, "PLAY")) {
        for (long long& v : values)
            if (!readInteger(p, v)) break;
    }
    for (int i = 0; i < 3; ++i)
        e.payload[i] = uint8_t(values[i]);
    e.size = 3;
}

template <size_t N> void parseSet(Live::Event_T<N>& e, const char* text)
{
    static_assert(N > 5, "a SET event holds a value and a name");
    const char* p = afterWord(text, "SET");
    if (!p || !*p) return;
    const char* name = p;
    while (*p && !isBlank(*p))
        ++p;
    size_t n = size_t(p - name);
    const char* number = skipBlanks(p);
    char* end = nullptr;
    const float value = std::strtof(number, &end);
    if (end == number) return;
    // The value, then the name and its zero, cut to what is left of the payload.
    if (n > N - 5) n = N - 5;
    std::memcpy(e.payload, &value, sizeof value);
    std::memcpy(e.payload + 4, name, n);
    e.payload[4 + n] = 0;
    e.size = n + 5;
}

template <size_t N> void parseFrame(Live::Event_T<N>& e, const char* text)
{
    const char* p = afterWord(text, "VFRM");
    long long value = 0;
    if (!p || !readInteger(p, value)) return;
    const uint32_t frame = uint32_t(value);
    std::memcpy(e.payload, &frame, sizeof frame);
    e.size = sizeof frame;
}

// Room for the longest text form: "MIDI" and three characters a byte of a full payload.
constexpr size_t kTextForm = 4 + 3 * 4096 + 1;

} // namespace

template <size_t N> Live::Event_T<N>& Live::Event_T<N>::operator=(const char* text)
{
    type = 0;
    size = 0;
    if (!text) return *this;
    switch (text[0]) {
    case 'C':
        type = 5;
        copyText(*this, text, 5);
        break;
    case 'D':
        type = 6;
        parseData(*this, text);
        break;
    case 'F':
        type = 9;
        break;
    case 'H':
        type = 10;
        parseHelp(*this, text);
        break;
    case 'M':
        type = 2;
        parseMIDI(*this, text);
        break;
    case 'O': {
        type = 8;
        const size_t n = strnlen(text, N);
        std::memcpy(payload, text, n);
        size = n;
        break;
    }
    case 'P':
        type = 11;
        parsePlay(*this, text);
        break;
    case 'R':
        type = 3;
        copyText(*this, text, 4);
        break;
    case 'S':
        type = 4;
        parseSet(*this, text);
        break;
    case 'V':
        type = 7;
        parseFrame(*this, text);
        break;
    case 'p':
        type = 1;
        if (std::strncmp(text, "ping", 4) == 0) {
            payload[0] = 1;
            size = 1;
        }
        break;
    default:
        break;
    }
    return *this;
}

template <size_t N> const char* Live::Event_T<N>::encode() const
{
    static_assert(3 * N + 5 <= kTextForm, "the text form holds a full MIDI payload");
    // One buffer a thread: the help road and the server thread never share it.
    static thread_local char text[kTextForm];
    const size_t used = size < N ? size_t(size) : N;
    const char* bytes = reinterpret_cast<const char*>(payload);
    // Texts inside the payload end at their zero or at the payload's end.
    auto textAt = [&](size_t from) { return int(from < used ? strnlen(bytes + from, used - from) : 0); };
    auto hex = [&](char* out, size_t from) {
        for (size_t i = from; i < used; ++i) {
            *out++ = HexDigits[payload[i] >> 4];
            *out++ = HexDigits[payload[i] & 15];
        }
        *out = 0;
    };
    text[0] = 0;
    switch (type) {
    case 1:
        std::memcpy(text, "ping", 5);
        break;
    case 2: {
        char* out = text + std::snprintf(text, sizeof text, "MIDI");
        for (size_t i = 0; i < used; ++i) {
            *out++ = ' ';
            *out++ = HexDigits[payload[i] >> 4];
            *out++ = HexDigits[payload[i] & 15];
        }
        *out = 0;
        break;
    }
    case 3:
        std::snprintf(text, sizeof text, "RUN %.*s", textAt(0), bytes);
        break;
    case 4: {
        // Without its value a SET reads back as one that names nothing.
        if (used < 5) {
            std::memcpy(text, "SET", 4);
            break;
        }
        float value;
        std::memcpy(&value, payload, sizeof value);
        std::snprintf(text, sizeof text, "SET %.*s %f", textAt(4), bytes + 4, double(value));
        break;
    }
    case 5:
        std::snprintf(text, sizeof text, "CODE %.*s", textAt(0), bytes);
        break;
    case 6: {
        const int name = textAt(0);
        const int length = std::snprintf(text, sizeof text, "DATA %.*s\t", name, bytes);
        hex(text + length, size_t(name) + 1);
        break;
    }
    case 7: {
        if (used < 4) {
            std::memcpy(text, "VFRM", 5);
            break;
        }
        uint32_t frame;
        std::memcpy(&frame, payload, sizeof frame);
        std::snprintf(text, sizeof text, "VFRM %u", frame);
        break;
    }
    case 8:
        std::snprintf(text, sizeof text, "QXSN %.*s", textAt(0), bytes);
        break;
    case 11:
        // Missing bytes are 0, as the parser reads missing numbers.
        std::snprintf(text, sizeof text, "PLAY %d %d %d", used > 0 ? payload[0] : 0,
                      used > 1 ? payload[1] : 0, used > 2 ? payload[2] : 0);
        break;
    default:
        break;
    }
    return text;
}

template struct Live::Event_T<4096>;

Live::Live(bool isClient)
    : PelornLockable("Live"), server("QuorvalenLive"), client(isClient), events("Events")
{
    status = 0;
    server.receiver = this;
    if (client) out = new Pipe("QuorvalenOut");
}

Live::~Live()
{
    // The server thread calls into this object: it stops before anything else goes.
    server.StopServer();
    delete out;
    if (events.tryFor(kLockForever)) events.unlock();
}

bool Live::send(const Event* event, const char* name)
{
    status |= 2;
    const char* text = event ? event->encode() : "";
    std::printf("Send: %s\n", text);
    std::fflush(stdout);
    // An event without a text form sends nothing, which counts as a failed send.
    const bool sent = text[0] && Pipe::Send(text, 0, name);
    status = (status.load() & ~(2u | 32u)) | 2u | (sent ? 0u : 32u);
    return sent;
}

int Live::input(const Event* event)
{
    if (!event) return 1;
    if (client) return send(event, "QuorvalenLive") ? 1 : 0;
    if (!lock(1000)) return 2;
    if (!ring.full() && events.tryFor(1000)) {
        const size_t bytes = 12 + (event->size < sizeof event->payload ? event->size : sizeof event->payload);
        std::memcpy(&ring.slots[ring.write], event, bytes);
        ring.write = (ring.write + 1) % kEvents;
        events.unlock();
    }
    unlock();
    return 1;
}

void Live::Receive(const char* text)
{
    static thread_local Event event;
    event = text;
    status &= ~16u;
    input(&event);
}

int Live::Post(const char* text)
{
    status |= 2;
    if (handler) {
        handler->Receive(text);
        return 1;
    }
    Line* slot = lines.push();
    if (!slot) return 1;
    const size_t n = text ? strnlen(text, Line::kText + 1) : 0;
    if (n > Line::kText) ++cut;
    slot->length = uint32_t(n > Line::kText ? Line::kText : n);
    std::memcpy(slot->text, text ? text : "", slot->length);
    slot->text[slot->length] = '\0';
    // Each line leaves as one line: breaks inside it would read as further replies.
    for (uint32_t i = 0; i < slot->length; ++i)
        if (slot->text[i] == '\n' || slot->text[i] == '\r') slot->text[i] = ' ';
    return 1;
}

bool Live::take(Event& out)
{
    return take(ring, out);
}

bool Live::take(Events_T<kEvents>& from, Event& out)
{
    // One attempt: the render thread never waits for the server thread.
    if (!events.tryLock()) return false;
    bool got = false;
    if (!from.empty()) {
        const Event& e = from.slots[from.read];
        const size_t bytes = 12 + (e.size < sizeof e.payload ? e.size : sizeof e.payload);
        std::memcpy(&out, &e, bytes);
        from.read = (from.read + 1) % kEvents;
        got = true;
    }
    events.unlock();
    return got;
}

} // namespace Qx
