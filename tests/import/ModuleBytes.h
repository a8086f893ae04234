#pragma once
// Impulse Tracker and Scream Tracker 3 files built byte by byte, as the format descriptions lay
// them out, so that each test shows the fields it is about and nothing else.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace QxTest {

using Bytes = std::vector<uint8_t>;

inline void put8(Bytes& b, size_t at, uint32_t v)
{
    if (b.size() < at + 1) b.resize(at + 1);
    b[at] = uint8_t(v);
}
inline void put16(Bytes& b, size_t at, uint32_t v)
{
    put8(b, at, v);
    put8(b, at + 1, v >> 8);
}
inline void put32(Bytes& b, size_t at, uint32_t v)
{
    put16(b, at, v);
    put16(b, at + 2, v >> 16);
}
inline void putText(Bytes& b, size_t at, const std::string& text)
{
    for (size_t i = 0; i < text.size(); i++)
        put8(b, at + i, uint8_t(text[i]));
}
inline void append(Bytes& b, const Bytes& more)
{
    b.insert(b.end(), more.begin(), more.end());
}

// ---- Impulse Tracker ---------------------------------------------------------------------------

// A new-format instrument header (554 bytes): key k plays note k on `sample`.
inline Bytes itInstrument(const std::string& name = "Instrument", uint8_t sample = 1)
{
    Bytes b(554, 0);
    putText(b, 0, "IMPI");
    put16(b, 20, 256); // fade-out
    put8(b, 24, 128);  // global volume
    put8(b, 25, 0x80 | 32);
    putText(b, 32, name);
    for (int k = 0; k < 120; k++) {
        put8(b, 64 + 2 * k, uint8_t(k));
        put8(b, 65 + 2 * k, sample);
    }
    return b;
}

// One envelope record of a new-format instrument: flags, nodes as (value, tick).
inline void itEnvelope(Bytes& instrument, int which, uint8_t flags, uint8_t count,
                       const std::vector<std::pair<int, int>>& nodes)
{
    const size_t at = 304 + size_t(which) * 82;
    put8(instrument, at, flags);
    put8(instrument, at + 1, count);
    for (size_t n = 0; n < nodes.size() && n < 25; n++) {
        put8(instrument, at + 6 + 3 * n, uint8_t(int8_t(nodes[n].first)));
        put16(instrument, at + 7 + 3 * n, uint32_t(nodes[n].second));
    }
}

enum ITSampleFlag : uint8_t
{
    kIT16 = 2,
    kITCompressed = 8,
    kITLoop = 16,
    kITSustain = 32,
    kITPingPong = 64,
};

// A sample header (80 bytes); the data offset is filled in by buildIT.
inline Bytes itSample(uint32_t length, uint8_t flags = 0, uint8_t conversion = 1, uint32_t c5speed = 8363)
{
    Bytes b(80, 0);
    putText(b, 0, "IMPS");
    putText(b, 4, "SAMPLE.WAV");
    put8(b, 17, 64);
    put8(b, 18, flags | 1);
    put8(b, 19, 64);
    putText(b, 20, "Sample");
    put8(b, 46, conversion);
    put32(b, 48, length);
    put32(b, 60, c5speed);
    return b;
}

// Packed pattern data of one channel: one entry per row (note, instrument, volume, command,
// parameter; -1 leaves a field out).
struct ITCell
{
    int note = -1, instrument = -1, volume = -1, command = -1, parameter = 0;
};

// A pattern: the 8-byte header over the packed data.
inline Bytes itPattern(const Bytes& packed, uint16_t rows)
{
    Bytes b(8, 0);
    put16(b, 0, uint32_t(packed.size()));
    put16(b, 2, rows);
    append(b, packed);
    return b;
}

// Packs rows of cells on one channel (0-63), each with its own mask byte.
inline Bytes itPack(const std::vector<ITCell>& rows, int channel = 0)
{
    Bytes b;
    for (const ITCell& c : rows) {
        uint8_t mask = (c.note >= 0 ? 1 : 0) | (c.instrument >= 0 ? 2 : 0) | (c.volume >= 0 ? 4 : 0) |
                       (c.command >= 0 ? 8 : 0);
        if (mask) {
            b.push_back(uint8_t((channel + 1) | 0x80));
            b.push_back(mask);
            if (c.note >= 0) b.push_back(uint8_t(c.note));
            if (c.instrument >= 0) b.push_back(uint8_t(c.instrument));
            if (c.volume >= 0) b.push_back(uint8_t(c.volume));
            if (c.command >= 0) {
                b.push_back(uint8_t(c.command));
                b.push_back(uint8_t(c.parameter));
            }
        }
        b.push_back(0);
    }
    return b;
}

struct ITSong
{
    std::string title = "Test Song";
    Bytes orders{0, 255};
    uint16_t compatibleWith = 0x214;
    uint16_t flags = 0;
    uint8_t speed = 6, tempo = 125, minorStep = 4, majorStep = 16;
    uint8_t panning[64], volume[64];
    std::vector<Bytes> instruments;
    std::vector<Bytes> samples;    // headers
    std::vector<Bytes> sampleData; // one per header (may be empty)
    std::vector<Bytes> patterns;   // an empty entry gives offset 0

    ITSong()
    {
        std::memset(panning, 32, sizeof panning);
        std::memset(volume, 64, sizeof volume);
    }
};

inline Bytes buildIT(const ITSong& s)
{
    Bytes b(192, 0);
    putText(b, 0, "IMPM");
    putText(b, 4, s.title.substr(0, 25));
    put8(b, 30, s.minorStep);
    put8(b, 31, s.majorStep);
    put16(b, 32, uint32_t(s.orders.size()));
    put16(b, 34, uint32_t(s.instruments.size()));
    put16(b, 36, uint32_t(s.samples.size()));
    put16(b, 38, uint32_t(s.patterns.size()));
    put16(b, 40, 0x214);
    put16(b, 42, s.compatibleWith);
    put16(b, 44, s.flags | 4 | 1);
    put8(b, 48, 128);
    put8(b, 49, 48);
    put8(b, 50, s.speed);
    put8(b, 51, s.tempo);
    put8(b, 52, 128);
    for (int c = 0; c < 64; c++) {
        put8(b, 64 + c, s.panning[c]);
        put8(b, 128 + c, s.volume[c]);
    }
    append(b, s.orders);
    const size_t tables = b.size();
    const size_t count = s.instruments.size() + s.samples.size() + s.patterns.size();
    b.resize(tables + 4 * count, 0);
    size_t slot = tables;
    for (const Bytes& i : s.instruments) {
        put32(b, slot, uint32_t(b.size()));
        append(b, i);
        slot += 4;
    }
    std::vector<size_t> headers;
    for (const Bytes& h : s.samples) {
        put32(b, slot, uint32_t(b.size()));
        headers.push_back(b.size());
        append(b, h);
        slot += 4;
    }
    for (const Bytes& p : s.patterns) {
        if (!p.empty()) {
            put32(b, slot, uint32_t(b.size()));
            append(b, p);
        }
        slot += 4;
    }
    for (size_t i = 0; i < headers.size(); i++) {
        put32(b, headers[i] + 72, uint32_t(b.size()));
        if (i < s.sampleData.size()) append(b, s.sampleData[i]);
    }
    return b;
}

// Compressed sample data written at the full width (9 or 17 bits, no width changes): every
// sample is its difference to the one before, so one block of this decodes to `values`.
inline Bytes itCompressFullWidth(const std::vector<int>& values, bool sixteen)
{
    const int width = sixteen ? 17 : 9;
    const int perBlock = sixteen ? 0x4000 : 0x8000;
    Bytes out;
    for (size_t start = 0; start < values.size(); start += size_t(perBlock)) {
        const size_t end = std::min(values.size(), start + size_t(perBlock));
        Bytes bits;
        uint64_t acc = 0;
        int held = 0;
        int previous = 0;
        for (size_t i = start; i < end; i++) {
            const uint32_t delta = uint32_t(values[i] - previous) & (sixteen ? 0xFFFF : 0xFF);
            previous = values[i];
            acc |= uint64_t(delta) << held;
            held += width;
            while (held >= 8) {
                bits.push_back(uint8_t(acc));
                acc >>= 8;
                held -= 8;
            }
        }
        if (held) bits.push_back(uint8_t(acc));
        Bytes block(2, 0);
        put16(block, 0, uint32_t(bits.size()));
        append(block, bits);
        append(out, block);
    }
    return out;
}

// ---- Scream Tracker 3 --------------------------------------------------------------------------

// A sample header (80 bytes) of type 1; the data pointer is filled in by buildS3M.
inline Bytes s3mSample(uint32_t length, uint8_t flags = 0, uint32_t c2speed = 8363, uint8_t type = 1)
{
    Bytes b(80, 0);
    put8(b, 0, type);
    putText(b, 1, "SAMPLE.SMP");
    put32(b, 16, length);
    put8(b, 28, 64);
    put8(b, 31, flags);
    put32(b, 32, c2speed);
    putText(b, 48, "S3M Sample");
    putText(b, 76, "SCRS");
    return b;
}

struct S3MCell
{
    int channel = 0, note = -1, instrument = 0, volume = -1, command = -1, info = 0;
};

// One packed pattern of 64 rows: rows[r] holds the entries of row r.
inline Bytes s3mPattern(const std::vector<std::vector<S3MCell>>& rows)
{
    Bytes data;
    for (int r = 0; r < 64; r++) {
        if (size_t(r) < rows.size())
            for (const S3MCell& c : rows[size_t(r)]) {
                uint8_t b = uint8_t(c.channel & 31);
                if (c.note >= 0) b |= 32;
                if (c.volume >= 0) b |= 64;
                if (c.command >= 0) b |= 128;
                data.push_back(b);
                if (c.note >= 0) {
                    data.push_back(uint8_t(c.note));
                    data.push_back(uint8_t(c.instrument));
                }
                if (c.volume >= 0) data.push_back(uint8_t(c.volume));
                if (c.command >= 0) {
                    data.push_back(uint8_t(c.command));
                    data.push_back(uint8_t(c.info));
                }
            }
        data.push_back(0);
    }
    Bytes b(2, 0);
    put16(b, 0, uint32_t(data.size() + 2));
    append(b, data);
    return b;
}

struct S3MSong
{
    std::string title = "S3M Song";
    Bytes orders{0, 255};
    uint16_t sampleFormat = 2; // unsigned
    uint8_t speed = 6, tempo = 125;
    uint8_t channels[32];
    std::vector<Bytes> samples;
    std::vector<Bytes> sampleData;
    std::vector<Bytes> patterns;

    S3MSong()
    {
        for (int c = 0; c < 32; c++)
            channels[c] = c < 8 ? uint8_t(c) : c < 16 ? uint8_t(c) : 255;
    }
};

inline void pad16(Bytes& b)
{
    while (b.size() % 16)
        b.push_back(0);
}

inline Bytes buildS3M(const S3MSong& s)
{
    Bytes b(96, 0);
    putText(b, 0, s.title.substr(0, 27));
    put8(b, 28, 0x1A);
    put8(b, 29, 16);
    put16(b, 32, uint32_t(s.orders.size()));
    put16(b, 34, uint32_t(s.samples.size()));
    put16(b, 36, uint32_t(s.patterns.size()));
    put16(b, 40, 0x1320);
    put16(b, 42, s.sampleFormat);
    putText(b, 44, "SCRM");
    put8(b, 48, 64);
    put8(b, 49, s.speed);
    put8(b, 50, s.tempo);
    put8(b, 51, 0xB0);
    for (int c = 0; c < 32; c++)
        put8(b, 64 + c, s.channels[c]);
    append(b, s.orders);
    const size_t tables = b.size();
    b.resize(tables + 2 * (s.samples.size() + s.patterns.size()), 0);
    size_t slot = tables;
    std::vector<size_t> headers;
    for (const Bytes& h : s.samples) {
        pad16(b);
        put16(b, slot, uint32_t(b.size() / 16));
        headers.push_back(b.size());
        append(b, h);
        slot += 2;
    }
    for (const Bytes& p : s.patterns) {
        pad16(b);
        if (!p.empty()) {
            put16(b, slot, uint32_t(b.size() / 16));
            append(b, p);
        }
        slot += 2;
    }
    for (size_t i = 0; i < headers.size(); i++) {
        pad16(b);
        put8(b, headers[i] + 13, uint32_t(b.size() >> 20));
        put16(b, headers[i] + 14, uint32_t(b.size() >> 4));
        if (i < s.sampleData.size()) append(b, s.sampleData[i]);
    }
    return b;
}

// Three instruments "One", "Two" and "Three", each a looped sine of 32-frame periods whose C-5
// speed sounds C-5 at 110, 220 and 440 Hz, and a pattern that plays each for a while.
inline Bytes threeSines()
{
    ITSong s;
    const char* names[] = {"One", "Two", "Three"};
    const double hertz[] = {110.0, 220.0, 440.0};
    for (int i = 0; i < 3; ++i) {
        Bytes data;
        for (int f = 0; f < 64 * 32; ++f)
            data.push_back(uint8_t(int8_t(std::lround(90.0 * std::sin(2.0 * M_PI * f / 32.0)))));
        Bytes sample = itSample(uint32_t(data.size()), kITLoop, 1, uint32_t(hertz[i] * 32.0));
        put32(sample, 56, uint32_t(data.size()));
        s.instruments.push_back(itInstrument(names[i], uint8_t(i + 1)));
        s.samples.push_back(sample);
        s.sampleData.push_back(data);
    }
    std::vector<ITCell> rows(48);
    rows[0] = {60, 1};
    rows[16] = {64, 2};
    rows[32] = {67, 3};
    s.patterns = {itPattern(itPack(rows), 48)};
    return buildIT(s);
}

} // namespace QxTest
