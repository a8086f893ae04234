#pragma once
// ProTracker and FastTracker files built byte by byte, as the format descriptions lay them out,
// so that each test shows the fields it is about and nothing else.
#include "tests/import/ModuleBytes.h"

namespace QxTest {

// ---- ProTracker --------------------------------------------------------------------------------

inline void put16BE(Bytes& b, size_t at, uint32_t v)
{
    put8(b, at, v >> 8);
    put8(b, at + 1, v);
}

struct MODSample
{
    std::string name = "Sample";
    uint16_t words = 0;
    uint8_t finetune = 0, volume = 64;
    uint16_t loopStart = 0, loopLength = 1;
};

// One 4-byte cell: instrument, Amiga period, effect command and parameter.
inline Bytes modCell(int instrument, int period, int command = 0, int parameter = 0)
{
    return {uint8_t((instrument & 0xF0) | ((period >> 8) & 0x0F)), uint8_t(period),
            uint8_t(((instrument & 0x0F) << 4) | (command & 0x0F)), uint8_t(parameter)};
}

struct MODSong
{
    std::string title = "MOD Song";
    std::string tag = "M.K.";
    int channels = 4;
    std::vector<MODSample> samples; // up to 31; the rest are empty
    std::vector<uint8_t> orders = {0};
    std::vector<Bytes> patterns; // each 64 x channels x 4 bytes, empty when left out
    std::vector<Bytes> sampleData;

    // An empty pattern of this song's channel count.
    Bytes pattern() const { return Bytes(size_t(64 * channels * 4), 0); }
    void put(Bytes& pattern, int row, int channel, const Bytes& cell) const
    {
        std::copy(cell.begin(), cell.end(), pattern.begin() + long((row * channels + channel) * 4));
    }
};

inline Bytes buildMOD(const MODSong& s)
{
    Bytes b(1084, 0);
    putText(b, 0, s.title.substr(0, 20));
    for (size_t i = 0; i < s.samples.size() && i < 31; i++) {
        const MODSample& m = s.samples[i];
        const size_t at = 20 + 30 * i;
        putText(b, at, m.name.substr(0, 22));
        put16BE(b, at + 22, m.words);
        put8(b, at + 24, m.finetune);
        put8(b, at + 25, m.volume);
        put16BE(b, at + 26, m.loopStart);
        put16BE(b, at + 28, m.loopLength);
    }
    put8(b, 950, uint32_t(s.orders.size()));
    put8(b, 951, 127);
    for (size_t i = 0; i < s.orders.size() && i < 128; i++)
        put8(b, 952 + i, s.orders[i]);
    putText(b, 1080, s.tag.substr(0, 4));
    for (const Bytes& p : s.patterns)
        append(b, p.empty() ? s.pattern() : p);
    for (const Bytes& d : s.sampleData)
        append(b, d);
    return b;
}

// ---- FastTracker -------------------------------------------------------------------------------

// One packed cell; -1 leaves a field out. With every field present the cell is stored unpacked.
struct XMCell
{
    int note = -1, instrument = -1, volume = -1, type = -1, parameter = -1;
};

inline Bytes xmPack(const XMCell& c)
{
    const int fields[] = {c.note, c.instrument, c.volume, c.type, c.parameter};
    uint8_t mask = 0;
    for (int i = 0; i < 5; i++)
        if (fields[i] >= 0) mask |= uint8_t(1 << i);
    Bytes b;
    if (mask != 0x1F) b.push_back(uint8_t(0x80 | mask));
    for (int f : fields)
        if (f >= 0) b.push_back(uint8_t(f));
    return b;
}

// A pattern: header length 9, packing 0, the row count and the packed data.
inline Bytes xmPattern(uint16_t rows, const Bytes& packed, uint32_t headerLength = 9)
{
    Bytes b(9, 0);
    put32(b, 0, headerLength);
    put16(b, 5, rows);
    put16(b, 7, uint32_t(packed.size()));
    append(b, packed);
    return b;
}

// Packs rows x channels cells, row by row; cells[row][channel], missing ones empty (0x80).
inline Bytes xmPackRows(const std::vector<std::vector<XMCell>>& cells, int channels)
{
    Bytes b;
    for (const auto& row : cells)
        for (int c = 0; c < channels; c++)
            append(b, size_t(c) < row.size() ? xmPack(row[size_t(c)]) : Bytes{0x80});
    return b;
}

// Delta-coded sample data of integer values at 8 or 16 bits.
inline Bytes xmDelta(const std::vector<int>& values, bool sixteen)
{
    Bytes b;
    int last = 0;
    for (int v : values) {
        const int d = v - last;
        last = v;
        b.push_back(uint8_t(d));
        if (sixteen) b.push_back(uint8_t(d >> 8));
    }
    return b;
}

struct XMSample
{
    uint32_t length = 0, loopStart = 0, loopLength = 0; // bytes; length defaults to data's size
    uint8_t volume = 64;
    int8_t finetune = 0;
    uint8_t type = 0, panning = 128;
    int8_t relativeNote = 0;
    uint8_t reserved = 0;
    std::string name = "Sample";
    Bytes data;
};

struct XMEnvelope
{
    std::vector<std::pair<int, int>> points; // (tick, value), up to 12
    uint8_t count = 0, sustain = 0, loopStart = 0, loopEnd = 0, type = 0;
};

struct XMInstrument
{
    std::string name = "Instrument";
    std::vector<XMSample> samples;
    int sampleCount = -1; // the count field when it should differ from samples.size()
    uint8_t keys[96] = {};
    XMEnvelope volume, panning;
    uint8_t vibratoType = 0, vibratoSweep = 0, vibratoDepth = 0, vibratoRate = 0;
    uint16_t fadeout = 0;
};

inline Bytes xmInstrument(const XMInstrument& in)
{
    const uint32_t count = in.sampleCount >= 0 ? uint32_t(in.sampleCount) : uint32_t(in.samples.size());
    Bytes b(count ? 263 : 29, 0);
    put32(b, 0, uint32_t(b.size()));
    putText(b, 4, in.name.substr(0, 22));
    put16(b, 27, count);
    if (count) {
        put32(b, 29, 40);
        for (int k = 0; k < 96; k++)
            put8(b, 33 + size_t(k), in.keys[k]);
        const XMEnvelope* envelopes[] = {&in.volume, &in.panning};
        for (int e = 0; e < 2; e++)
            for (size_t n = 0; n < envelopes[e]->points.size() && n < 12; n++) {
                put16(b, 129 + 48 * size_t(e) + 4 * n, uint32_t(envelopes[e]->points[n].first));
                put16(b, 131 + 48 * size_t(e) + 4 * n, uint32_t(envelopes[e]->points[n].second));
            }
        const uint8_t tail[] = {in.volume.count,      in.panning.count,   in.volume.sustain,
                                in.volume.loopStart,  in.volume.loopEnd,  in.panning.sustain,
                                in.panning.loopStart, in.panning.loopEnd, in.volume.type,
                                in.panning.type,      in.vibratoType,     in.vibratoSweep,
                                in.vibratoDepth,      in.vibratoRate};
        for (size_t i = 0; i < sizeof tail; i++)
            put8(b, 225 + i, tail[i]);
        put16(b, 239, in.fadeout);
    }
    for (const XMSample& s : in.samples) {
        Bytes h(40, 0);
        put32(h, 0, s.length ? s.length : uint32_t(s.data.size()));
        put32(h, 4, s.loopStart);
        put32(h, 8, s.loopLength);
        put8(h, 12, s.volume);
        put8(h, 13, uint8_t(s.finetune));
        put8(h, 14, s.type);
        put8(h, 15, s.panning);
        put8(h, 16, uint8_t(s.relativeNote));
        put8(h, 17, s.reserved);
        putText(h, 18, s.name.substr(0, 22));
        append(b, h);
    }
    for (const XMSample& s : in.samples)
        append(b, s.data);
    return b;
}

struct XMSong
{
    std::string title = "XM Song";
    uint16_t version = 0x0104;
    uint16_t channels = 4, speed = 6, tempo = 125;
    std::vector<uint8_t> orders = {0};
    std::vector<Bytes> patterns;
    int patternCount = -1; // the count field when it should differ from patterns.size()
    std::vector<XMInstrument> instruments;
    int instrumentCount = -1; // the count field when it should differ from instruments.size()
};

inline Bytes buildXM(const XMSong& s)
{
    Bytes b(60 + 276, 0);
    putText(b, 0, "Extended Module: ");
    putText(b, 17, s.title.substr(0, 20));
    put8(b, 37, 0x1A);
    putText(b, 38, "FastTracker v2.00");
    put16(b, 58, s.version);
    put32(b, 60, 276);
    put16(b, 64, uint32_t(s.orders.size()));
    put16(b, 68, s.channels);
    put16(b, 70, s.patternCount >= 0 ? uint32_t(s.patternCount) : uint32_t(s.patterns.size()));
    put16(b, 72, s.instrumentCount >= 0 ? uint32_t(s.instrumentCount) : uint32_t(s.instruments.size()));
    put16(b, 74, 1);
    put16(b, 76, s.speed);
    put16(b, 78, s.tempo);
    for (size_t i = 0; i < s.orders.size() && i < 256; i++)
        put8(b, 80 + i, s.orders[i]);
    for (const Bytes& p : s.patterns)
        append(b, p);
    for (const XMInstrument& in : s.instruments)
        append(b, xmInstrument(in));
    return b;
}

} // namespace QxTest
