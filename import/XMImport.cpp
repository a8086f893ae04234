#include "import/XMImport.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "base/MemoryFile.h"
#include "import/AmigaTables.h"
#include "import/ModuleImport.h"
#include "model/PelornModule.h"
#include "model/PelornRow.h"

namespace Qx::FastTracker {

namespace {

constexpr char kMagic[] = "Extended Module: ";
constexpr uint32_t kEndOfText = 37; // after the name
constexpr uint32_t kVersion = 58;
constexpr uint32_t kOrderTable = 80;
constexpr uint32_t kSampleHeaderSize = 40;
constexpr int kMaxSamplesPerInstrument = 32;
constexpr int kEnvelopePoints = 12;

enum SampleType : uint8_t
{
    LoopForward = 1,
    LoopPingPong = 2,
    Bits16 = 16,
    Stereo = 32,
};

// What a sample header leaves for the data pass.
struct SampleSource
{
    uint32_t bytes = 0;   // as stored
    bool dropped = false; // past the song's samples: its bytes are passed over
    bool fourBit = false; // compressed data this reader does not decode
    PelornSample* sample = nullptr;
};

// Finds the next pattern header: a length that is too large, or that would run past the end,
// is no header, and the search moves on one byte at a time.
void findPatternHeader(CMemoryFile& file)
{
    for (uint64_t at = file.offset(); at + 4 <= file.size; at++) {
        file.seek(uint32_t(at));
        const uint32_t length = file.readLE<uint32_t>();
        if (length < 256 && int64_t(at) + 4 + int64_t(length) - 9 < int64_t(file.size)) {
            file.seek(uint32_t(at));
            return;
        }
    }
    file.seek(file.size);
}

// The last fine volume slide up (EAx) and down (EBx) of each channel: EA0 and EB0 slide by it
// again, as FastTracker plays them. Kept in the patterns' file order.
struct FineSlides
{
    uint8_t up[PelornModule::kChannels] = {}, down[PelornModule::kChannels] = {};
    void apply(Cell& in, int channel)
    {
        if (in.type != 14 || in.parameter < 0) return;
        const int sub = in.parameter >> 4, amount = in.parameter & 15;
        if (sub != 10 && sub != 11) return;
        uint8_t& last = sub == 10 ? up[channel] : down[channel];
        if (amount) last = uint8_t(amount);
        in.parameter = sub << 4 | last;
    }
};

// `extent` learns the bytes the pattern's header promises, from the header found.
void readPattern(CMemoryFile& file, int index, uint16_t channels, PelornModule& song,
                 Import::WarningOnce& tooMany, FineSlides& fine, Import::Extent& extent)
{
    findPatternHeader(file);
    const uint32_t at = file.offset();
    file.skip(4 + 1); // header length, packing type
    uint32_t rows = file.readLE<uint16_t>();
    if (rows == 0 || rows > 256) rows = 64;
    const uint32_t packed = file.readLE<uint16_t>();
    extent.need(at, 9 + uint64_t(packed), "pattern " + std::to_string(index));
    const uint64_t dataEnd = std::min<uint64_t>(uint64_t(file.offset()) + packed, file.size);
    if (index >= PelornModule::kPatterns) {
        tooMany.send();
        file.seek(uint32_t(dataEnd));
        return;
    }
    if (packed == 0) return;
    PelornPattern& pattern = song.patterns[index];
    pattern.setLength(int(rows));
    auto more = [&] { return file.offset() < dataEnd && !file.atEnd(); };
    for (uint32_t row = 0; row < rows && more(); row++) {
        for (uint32_t c = 0; c < channels && more(); c++) {
            Cell in;
            const uint8_t first = file.readLE<uint8_t>();
            const uint8_t mask = (first & 0x80) ? first : 0x1F;
            if (!(first & 0x80))
                in.note = first;
            else if (mask & 1)
                in.note = file.readLE<uint8_t>();
            if (mask & 2) in.instrument = file.readLE<uint8_t>();
            if (mask & 4) in.volume = file.readLE<uint8_t>();
            if (mask & 8) in.type = file.readLE<uint8_t>();
            if (mask & 16) in.parameter = file.readLE<uint8_t>();
            if (c >= uint32_t(PelornModule::kChannels) || in.instrument >= 100) continue;
            // An empty packed cell stores nothing: the track keeps no row (and no track) for it.
            if ((first & 0x80) && !(first & 0x1F)) continue;
            fine.apply(in, int(c));
            PelornRow work;
            convertCell(in, work);
            pattern.tracks[int(c)].cells[int(row)] = work;
        }
    }
    file.seek(uint32_t(dataEnd));
}

void readEnvelope(const uint16_t points[kEnvelopePoints][2], uint8_t count, uint8_t sustain,
                  uint8_t loopBegin, uint8_t loopEnd, uint8_t type, PelornEnvelope& envelope)
{
    for (int n = 0; n < kEnvelopePoints; n++) {
        envelope.nodes[n].tick = points[n][0];
        envelope.nodes[n].value = points[n][1];
    }
    envelope.count = count > PelornEnvelope::kNodes ? 0 : count;
    envelope.computeSlopes();
    envelope.enabled = type & 1;
    envelope.sustain.type = (type & 2) ? Qx::Loop::Forward : Qx::Loop::Off;
    envelope.sustain.begin = envelope.sustain.end = sustain;
    envelope.sustain.prepare();
    envelope.loop.type = (type & 4) ? Qx::Loop::Forward : Qx::Loop::Off;
    envelope.loop.begin = loopBegin;
    envelope.loop.end = loopEnd;
    envelope.loop.prepare();
}

// The instrument part after the sample count: key map, envelopes, vibrato (returned for the
// samples) and fadeout.
PelornSample::Vibrato readInstrumentBody(CMemoryFile& file, PelornInstrument& instrument, int base)
{
    file.skip(4); // the sample header size: 40 is what every file holds
    PelornKeyMap& keys = instrument.keyMap;
    for (int k = 0; k < 12; k++)
        keys.setKey(k, k, 0);
    for (int n = 0; n < 96; n++) {
        const int number = file.readLE<uint8_t>() + base;
        keys.setKey(12 + n, 12 + n, number < PelornModule::kSamples ? number + 1 : 0);
    }
    for (int k = 108; k < PelornKeyMap::kKeys; k++)
        keys.setKey(k, k, 0);
    uint16_t points[2][kEnvelopePoints][2];
    for (auto& envelope : points)
        for (auto& point : envelope) {
            point[0] = file.readLE<uint16_t>();
            point[1] = file.readLE<uint16_t>();
        }
    uint8_t b[14];
    for (uint8_t& byte : b)
        byte = file.readLE<uint8_t>();
    // counts, then volume sustain, loop start, loop end, the same for panning, then both types
    readEnvelope(points[0], b[0], b[2], b[3], b[4], b[8], instrument.envelopes[0]);
    // The player holds a volume envelope at its last point and fades from the key-off on; a
    // loop on that point holds it the same way and lets the fade start at the release.
    PelornEnvelope& volume = instrument.envelopes[0];
    if (volume.enabled && volume.loop.type == Qx::Loop::Off && volume.count > 0) {
        volume.loop.type = Qx::Loop::Forward;
        volume.loop.begin = volume.loop.end = volume.count - 1;
        volume.loop.prepare();
    }
    readEnvelope(points[1], b[1], b[5], b[6], b[7], b[9], instrument.envelopes[1]);
    PelornSample::Vibrato vibrato;
    vibrato.speed = 0;
    vibrato.waveform = b[10];
    vibrato.depth = b[12]; // b[11], the sweep, is not carried
    vibrato.rate = b[13];
    const uint16_t fadeout = file.readLE<uint16_t>();
    // The player fades from 32768 by the fadeout per tick, the engine from 1024; and a key-off
    // silences an instrument without a volume envelope at once.
    instrument.fadeOut = fadeout && instrument.envelopes[0].enabled ? std::max((fadeout + 16) / 32, 1) : 0;
    return vibrato;
}

void readSampleHeader(CMemoryFile& file, PelornSample& sample, const PelornSample::Vibrato& vibrato,
                      SampleSource& source)
{
    const uint32_t at = file.offset();
    const uint32_t length = file.readLE<uint32_t>();
    const uint32_t loopStart = file.readLE<uint32_t>();
    const uint32_t loopLength = file.readLE<uint32_t>();
    sample.defaultVolume = file.readLE<uint8_t>();
    const int finetune = int8_t(file.readLE<uint8_t>());
    const uint8_t type = file.readLE<uint8_t>();
    const uint8_t panning = file.readLE<uint8_t>();
    const int relativeNote = int8_t(file.readLE<uint8_t>());
    const uint8_t reserved = file.readLE<uint8_t>();
    sample.setName(Import::fieldText(file, at + 18, 22).c_str());
    file.seek(at + kSampleHeaderSize);

    sample.vibrato = vibrato;
    sample.loop.type = loopLength == 0         ? Qx::Loop::Off
                       : (type & LoopForward)  ? Qx::Loop::Forward
                       : (type & LoopPingPong) ? Qx::Loop::PingPong
                                               : Qx::Loop::Off;
    // Lengths are in bytes: halved for 16-bit data and again for stereo, to frames.
    const int shift = ((type & Bits16) ? 1 : 0) + ((type & Stereo) ? 1 : 0);
    const uint64_t loopEnd = uint64_t(loopStart) + loopLength;
    sample.loop.begin = loopStart >> shift;
    sample.loop.end = uint32_t(std::min<uint64_t>(loopEnd >> shift, UINT32_MAX));
    sample.loop.prepare();
    sample.defaultPanning = (panning + 1) / 4;
    // The module players mix a FastTracker sample at three quarters of an Impulse Tracker
    // sample's full level (their pre-amplification of 48 of 64).
    sample.globalVolume = 48;

    PelornSampleFile& data = sample.data;
    data.speed = baseFrequency(relativeNote, finetune);
    data.length = length >> shift;
    if (length) {
        data.channels = (type & Stereo) ? 2 : 1;
        data.bits = (type & Bits16) ? 16 : 8;
        data.rate = 44100;
    }
    source.bytes = length;
    source.fourBit = !(type & (Bits16 | Stereo)) && reserved == 0xAD;
    source.sample = &sample;
}

// Delta-coded values: one running value per channel, wrapping at the data's width, kept as the
// integers it reaches. Stereo data hold all left frames, then all right frames.
void readSampleData(CMemoryFile& file, PelornSampleFile& data, uint32_t bytes, uint64_t& budget,
                    bool& refused)
{
    const uint32_t width = data.bits == 16 ? 2 : 1;
    const uint32_t channels = data.channels == 2 ? 2 : 1;
    const uint32_t stored = bytes / (width * channels);
    const uint32_t start = file.offset();
    const uint64_t remaining = file.remaining();
    // A header may promise more than the file holds: the frames are those the bytes give.
    uint32_t frames = uint32_t(std::min<uint64_t>(stored, remaining / (width * channels)));
    if (frames > Import::kMaxSampleFrames || uint64_t(frames) * channels > budget) {
        refused = true;
        frames = 0;
        data.bits = data.rate = 0;
    }
    budget -= uint64_t(frames) * channels;
    data.length = frames;
    if (data.data.create(int(channels), frames + PelornSampleFile::kGuardFrames)) {
        for (uint32_t c = 0; c < channels; c++) {
            const uint64_t from = uint64_t(c) * stored * width;
            // A channel cut short ends in silence.
            const uint32_t count =
                uint32_t(std::min<uint64_t>(frames, from < remaining ? (remaining - from) / width : 0));
            const unsigned char* p = file.data + start + from;
            float* out = data.data.data[c];
            if (width == 2) {
                int16_t value = 0;
                for (uint32_t i = 0; i < count; i++, p += 2) {
                    value = int16_t(uint16_t(value) + uint16_t(p[0] | p[1] << 8));
                    out[i] = float(value);
                }
            } else {
                int8_t value = 0;
                for (uint32_t i = 0; i < count; i++)
                    out[i] = float(value = int8_t(uint8_t(value) + p[i]));
            }
        }
        Import::finishFrames(data, frames);
        Import::scaleFrames(data, int(data.bits));
    }
    file.skip(bytes);
}

} // namespace

Probe probe(const unsigned char* bytes, size_t size)
{
    const Probe magic = probeMagic(bytes, size, kMagic);
    if (magic != Probe::Yes) return magic;
    if (size <= kEndOfText) return Probe::NeedMoreBytes;
    if (bytes[kEndOfText] != 0x1A) return Probe::No;
    // The version, little-endian: 1.04 is 04 01.
    if (size > kVersion && bytes[kVersion] != 0x04) return Probe::No;
    if (size > kVersion + 1 && bytes[kVersion + 1] != 0x01) return Probe::No;
    return size >= kVersion + 2 ? Probe::Yes : Probe::NeedMoreBytes;
}

Check validateHeader(CMemoryFile& file, Header& header)
{
    header = Header();
    if (probeMagic(file.data, file.size, kMagic) != Probe::Yes) return Check::NotFastTracker;
    if (file.size <= kEndOfText) return Check::Malformed;
    std::memcpy(header.title, file.data + 17, 20);
    if (file.data[kEndOfText] != 0x1A) return Check::Malformed;
    std::memcpy(header.tracker, file.data + kEndOfText + 1, std::min<size_t>(20, file.size - kEndOfText - 1));
    file.seek(kVersion);
    header.version = file.readLE<uint16_t>();
    header.headerSize = file.readLE<uint32_t>();
    header.songLength = file.readLE<uint16_t>();
    header.restart = file.readLE<uint16_t>();
    header.channels = file.readLE<uint16_t>();
    header.patterns = file.readLE<uint16_t>();
    header.instruments = file.readLE<uint16_t>();
    header.flags = file.readLE<uint16_t>();
    header.speed = file.readLE<uint16_t>();
    header.tempo = file.readLE<uint16_t>();
    // Past the end-of-text byte only the version can refuse the file: what the probe calls Yes.
    return probe(file.data, file.size) == Probe::Yes ? Check::Valid : Check::OldVersion;
}

bool writtenByFastTracker(const Header& header)
{
    if (std::strncmp(header.tracker, "MilkyTracker", 12) == 0) return true;
    return std::memcmp(header.tracker, "FastTracker v2.00   ", 20) == 0 &&
           std::memchr(header.title, 0, 20) == nullptr;
}

uint32_t baseFrequency(int relativeNote, int finetune)
{
    // The factor is FastTracker's, a hair under 1/12: relative note 12 gives 16725, not 16726.
    return uint32_t(8363.0 * std::pow(2.0, (relativeNote + finetune * 0.0078125) * 0.08333333333293125));
}

void convertCell(const Cell& in, PelornRow& out)
{
    if (in.note >= 0) {
        const int note = in.note & 127;
        // Notes past key off are undefined: no pitch rather than one of the special codes.
        if (note == 97)
            out.pitch = 127;
        else if (note >= 1 && note <= 96)
            out.pitch = int16_t(note + 11);
    }
    if (in.instrument >= 0) out.instrument.number = uint16_t(in.instrument);
    if (in.volume >= 0x10 && in.volume <= 0x50) out.volume = uint16_t(in.volume - 0x10);
    if (in.type < 0 && in.parameter < 0) return;
    const int command = std::max(in.type, 0);
    const uint8_t x = uint8_t(std::max(in.parameter, 0));
    const AmigaEffect effect = lookupAmigaEffect(command, x);
    char type = effect.type;
    uint8_t parameter = effect.parameter;
    if (command == 0 && x == 0) type = '.';
    if (command == 14 && (effect.sub == 4 || effect.sub == 7)) parameter = 0;
    // A fine volume slide of 0 with none before it on its channel does nothing.
    if (command == 14 && (effect.sub == 10 || effect.sub == 11) && (x & 15) == 0) type = '.';
    if (command == 12) {
        type = '.';
        parameter = 0;
        out.volume = x;
    }
    // F below 0x20 sets the speed (A), from 0x20 on the tempo (T, then @); F00 does nothing.
    if (command == 15 && x == 0) {
        type = '.';
        parameter = 0;
    } else if (command == 15 && x >= 0x20) {
        type = 'T';
    }
    if (command == 13) parameter = uint8_t((x >> 4) * 10 + (x & 15));
    // FastTracker's global volume goes to 64 at most, and its slide takes the upper digit when
    // both are set, so that a slide never reads as a fine one.
    if (command == 16) parameter = std::min<uint8_t>(x, 64);
    if (command == 17) parameter = (x & 0xF0) ? uint8_t(x & 0xF0) : uint8_t(x & 0x0F);
    out.PelornSubrowData::type = type;
    std::memcpy(out.parameter, HexString[parameter], 2);
}

int load(CMemoryFile& file, PelornModule& song)
{
    song.clear(120.0, 6.0, 4);
    Header header;
    switch (validateHeader(file, header)) {
    case Check::NotFastTracker:
        Import::error("File is not Fast Tracker format.");
        return Import::NotLoaded;
    case Check::Malformed:
        return Import::NotLoaded;
    case Check::OldVersion:
        std::memcpy(song.title, header.title, sizeof header.title);
        Import::error("Older XM format (<v1.04) not supported.");
        return Import::NotLoaded;
    case Check::Valid:
        break;
    }
    std::memcpy(song.title, header.title, sizeof header.title);
    // A speed or tempo of 0 cannot be played: the cleared values stand for it.
    if (header.speed) song.speed = header.speed;
    if (header.tempo) song.tempo = header.tempo;
    song.globalVolume = song.globalRange = 64;
    // FastTracker 2 splits a voice by the square root of each side's share; the trackers that
    // wrote its format under other names mix in straight lines.
    song.panLaw = writtenByFastTracker(header) ? 4 : 1;
    song.delayFineSlidesOnce = true;

    file.seek(kOrderTable);
    for (int i = 0; i < PelornOrder::kEntries; i++) {
        const uint8_t byte = file.readLE<uint8_t>();
        // An order naming a pattern the file does not hold is passed over, as the players do.
        if (i < header.songLength)
            song.order.entries[i].layer[0] =
                byte < PelornModule::kPatterns && byte < header.patterns ? byte : -2;
    }

    file.seek(uint32_t(std::min<uint64_t>(60 + uint64_t(header.headerSize), file.size)));
    Import::WarningOnce tooManyPatterns("XM file contains more than 200 patterns.");
    FineSlides fine;
    Import::Extent extent(file.size);
    extent.need(
        0,
        std::max<uint64_t>({60 + uint64_t(header.headerSize), kOrderTable, kOrderTable + header.songLength}),
        "the header");
    for (int p = 0; p < header.patterns; p++)
        readPattern(file, p, header.channels, song, tooManyPatterns, fine, extent);

    song.stripObsoleteEffects();

    int result = Import::Complete;
    uint64_t budget = Import::kMaxImportFrames;
    int base = 0;
    std::vector<SampleSource> sources;
    Import::WarningOnce tooManySamples("XM file contains more than 99 samples.");
    Import::WarningOnce fourBit("XM file uses 4-bit samples (not supported).");
    for (int i = 0; i < std::min<int>(header.instruments, PelornModule::kInstruments); i++) {
        const uint32_t at = file.offset();
        const uint32_t headerSize = file.readLE<uint32_t>();
        const std::string number = std::to_string(i + 1);
        extent.need(at, std::max<uint32_t>(headerSize, 29), "instrument " + number);
        PelornInstrument& instrument = song.instruments[i];
        instrument.setName(Import::fieldText(file, at + 4, 22).c_str());
        // Labelled by number, as the Impulse Tracker reader labels them: an instrument without
        // a label counts as empty, and a save would leave it out.
        char label[8];
        std::snprintf(label, sizeof label, "%02d", instrument.index % 100);
        std::memcpy(instrument.label, label, sizeof instrument.label);
        instrument.category = "Imported Instruments";
        file.seek(at + 4 + 22 + 1);
        const uint16_t count = file.readLE<uint16_t>();
        if (count > kMaxSamplesPerInstrument) break;
        PelornSample::Vibrato vibrato;
        if (count) vibrato = readInstrumentBody(file, instrument, base);
        file.seek(uint32_t(std::min<uint64_t>(uint64_t(at) + headerSize, file.size)));
        if (count == 0) continue;

        sources.assign(count, SampleSource());
        extent.need(file.offset(), uint64_t(count) * kSampleHeaderSize,
                    "the samples of instrument " + number);
        for (int j = 0; j < count; j++) {
            SampleSource& source = sources[size_t(j)];
            if (base + j >= PelornModule::kSamples) {
                source.bytes = file.readLE<uint32_t>();
                file.skip(kSampleHeaderSize - 4);
                source.dropped = true;
                tooManySamples.send();
                result = Import::Partial;
                continue;
            }
            readSampleHeader(file, song.instruments.samples()[base + j], vibrato, source);
        }
        for (const SampleSource& source : sources) {
            extent.need(file.offset(), source.bytes, "the sample data of instrument " + number);
            if (source.dropped) {
                file.skip(source.bytes);
                continue;
            }
            PelornSample& sample = *source.sample;
            if (source.bytes == 0) {
                // nothing stored
            } else if (source.fourBit) {
                fourBit.send();
                sample.data.clear();
                file.skip(source.bytes);
                result = Import::Partial;
            } else {
                bool refused = false;
                readSampleData(file, sample.data, source.bytes, budget, refused);
                if (refused) result = Import::Partial;
            }
            Import::boundLoop(sample.loop, sample.data.length);
        }
        base += count;
    }
    return extent.answer(result);
}

} // namespace Qx::FastTracker

namespace Qx::Import {

int loadXM(Pelorn& engine, const char* path, PelornModule* song)
{
    return loadFile(engine, path, song,
                    [](CMemoryFile& file, PelornModule& target) { return FastTracker::load(file, target); });
}

} // namespace Qx::Import
