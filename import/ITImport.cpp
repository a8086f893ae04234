/*
 * Turns an Impulse Tracker file into a song. loadIT hands load to the shared file loader; load
 * checks the header, then walks the order list and the three offset tables behind it, and from
 * those offsets reads instruments, sample headers and packed patterns straight into the song.
 * Sample audio comes last, in a pass of its own that uses the SampleSource notes taken from the
 * sample headers. Reading is cursor based: several helpers continue where the one before stopped,
 * so the order of reads and seeks is part of the format. An Extent is told of the byte ranges the
 * file ought to hold and shapes the final answer when some are not there.
 */
#include "import/ITImport.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <memory>
#include <vector>

#include "base/MemoryFile.h"
#include "import/ITSampleCodec.h"
#include "import/ModuleImport.h"
#include "model/PelornModule.h"
#include "model/PelornRow.h"

namespace Qx::ImpulseTracker {

namespace {

// The order list starts at this byte, directly behind the fixed header, and the offset tables
// follow it.
constexpr uint32_t kHeaderSize = 192;
constexpr int kEnvelopeNodes = 25;

// Compatible-with versions: below this the instruments use the old header; exactly the second,
// the samples use the 2.15 compression variant.
constexpr uint16_t kNewInstruments = 0x200;
// Compared with equality, not as a minimum: a file with another compatible-with version gets the
// 2.15 variant through a sample's own convert flag.
constexpr uint16_t kVersion215 = 0x215;
// ModPlug Tracker writes these made-with and compatible-with versions; its players mix such a
// file at two thirds of the level.
constexpr uint16_t kModPlugCreated = 0x217, kModPlugCompatible = 0x200;

// Bits of the flag byte in a sample header. The two ping-pong bits change nothing unless the
// matching On bit is set as well, because readLoop tests that one first.
enum SampleFlags : uint8_t
{
    Bits16 = 2,
    Compressed = 8,
    LoopOn = 16,
    SustainOn = 32,
    LoopPingPong = 64,
    SustainPingPong = 128,
};

// What the sample headers leave for the data pass.
// The fixed sizes of an instrument and a sample header.
constexpr uint32_t kInstrumentBytes = 554;
// The last field read, the vibrato waveform at byte 79, ends exactly here.
constexpr uint32_t kSampleBytes = 80;

// Filled by readSampleHeader and used when load reaches the audio. The sample width is not
// repeated here; it travels in the sample's own data.bits.
struct SampleSource
{
    // Counted from the start of the file.
    uint32_t offset = 0;
    // The length the header claims; readSampleData lowers it to what the file can really give.
    uint32_t frames = 0;
    bool compressed = false;
    // Matters for plain data; the compressed path does not look at it.
    bool isSigned = false;
    bool it215 = false; // the convert byte's delta flag: compressed as Impulse Tracker 2.15 does
};

// Bytes 0 and 1 both give channel 1, 2 to 16 stay as they are, 17 gives 0 and anything higher
// gives 16. The caller keeps the difference between 0 and 1 in midiOut.
int midiChannel(uint8_t byte)
{
    if (byte <= 1) return 1;
    if (byte <= 16) return byte;
    return byte == 17 ? 0 : 16;
}

// In the file 255 stands for no value, which the instrument stores as 0; other bytes pass
// unchanged.
uint8_t orNone(uint8_t byte)
{
    return byte == 255 ? 0 : byte;
}

// Shared by envelopes, where begin and end are node indexes, and samples, where they are frames.
// The positions are stored even for a loop that is off, and prepare runs last because it needs the
// finished fields.
void readLoop(Qx::Loop& loop, bool on, bool pingPong, uint32_t begin, uint32_t end)
{
    loop.type = on ? (pingPong ? Qx::Loop::PingPong : Qx::Loop::Forward) : Qx::Loop::Off;
    loop.begin = begin;
    loop.end = end;
    loop.prepare();
}

// Impulse Tracker plays a loop's end node before it goes back, where the engine goes back on
// reaching it: a node one tick past the end, on the envelope's line, carries each loop that
// spans ticks to the tick the player leaves it at.
void playLoopEndNodes(PelornEnvelope& envelope)
{
    // The count is limited before it serves as the bound for the node indexes below.
    envelope.count = std::min<uint32_t>(envelope.count, PelornEnvelope::kNodes);
    if (envelope.count == 0) return;
    PelornEnvelope::Loop* loops[] = {&envelope.loop, &envelope.sustain};
    unsigned beginTicks[2], endTicks[2];
    // Loops are remembered by tick, since node indexes shift when a node is inserted. Indexes from
    // the file may lie past the last node and are pulled back to it: with 3 nodes, an end of 9
    // means node 2.
    for (int l = 0; l < 2; l++) {
        beginTicks[l] = envelope.nodes[std::min(loops[l]->begin, envelope.count - 1)].tick;
        endTicks[l] = envelope.nodes[std::min(loops[l]->end, envelope.count - 1)].tick;
    }
    // The index of the first node at the tick, or -1 when there is none.
    auto nodeAt = [&](unsigned tick) {
        for (uint32_t n = 0; n < envelope.count; n++)
            if (envelope.nodes[n].tick == tick) return int(n);
        return -1;
    };
    for (int l = 0; l < 2; l++) {
        // A loop that begins and ends on the same tick holds one value and needs no extra node.
        if (loops[l]->type == Qx::Loop::Off || endTicks[l] <= beginTicks[l]) continue;
        const unsigned past = endTicks[l] + 1;
        // A node already standing one tick past the end serves as the new end. This also covers a
        // sustain loop that ends where the main loop does: it takes the node inserted for that
        // one.
        if (nodeAt(past) < 0) {
            const int end = nodeAt(endTicks[l]);
            const PelornEnvelope::Node& at = envelope.nodes[end];
            const bool line = uint32_t(end) + 1 < envelope.count;
            // A node's slope belongs to the line that leads up to it, so the step away from the
            // end node is found in the node after it. With 64 at tick 10 and 44 at tick 20 the
            // slope is -2, and the new node at tick 11 gets 62. After the last node the value
            // stays level.
            const float value = at.value + (line ? envelope.nodes[end + 1].slope : 0.0f);
            const float value2 = at.value2 + (line ? envelope.nodes[end + 1].slope2 : 0.0f);
            // When the node cannot be inserted, the loop keeps its old end tick.
            if (envelope.insertNode(past, int(std::lround(value)), int(std::lround(value2))) < 0) continue;
        }
        endTicks[l] = past;
    }
    // Insertions move the nodes behind them: every loop finds its nodes again by tick.
    for (int l = 0; l < 2; l++) {
        const int begin = nodeAt(beginTicks[l]), end = nodeAt(endTicks[l]);
        if (begin >= 0) loops[l]->begin = uint32_t(begin);
        if (end >= 0) loops[l]->end = uint32_t(end);
        // Prepared again because begin and end have been rewritten since readLoop did it.
        loops[l]->prepare();
    }
}

// Reads one envelope record from the cursor: 6 bytes of flags and positions, 25 nodes of 3 bytes
// and 1 closing byte, 82 in all. readInstrument calls it three times without seeking, so the whole
// record must be consumed whatever the count says. which is 0 for volume; the other two have
// signed values.
void readEnvelope(CMemoryFile& file, PelornEnvelope& envelope, int which)
{
    const uint8_t flags = file.readLE<uint8_t>();
    // The high flag bit makes the third envelope a filter envelope. Its record is still read in
    // full but left disabled, so it does not act on the pitch.
    const bool filter = which == 2 && (flags & 0x80);
    envelope.enabled = (flags & 1) && !filter;
    const uint8_t count = file.readLE<uint8_t>();
    const uint8_t loopBegin = file.readLE<uint8_t>(), loopEnd = file.readLE<uint8_t>();
    const uint8_t sustainBegin = file.readLE<uint8_t>(), sustainEnd = file.readLE<uint8_t>();
    readLoop(envelope.loop, flags & 2, false, loopBegin, loopEnd);
    readLoop(envelope.sustain, flags & 4, false, sustainBegin, sustainEnd);
    envelope.carry = (flags & 8) ? 1 : 0;
    // Panning and pitch nodes run -32..32 in the file, 0..64 here.
    const int offset = which == 0 ? 0 : 32;
    for (int n = 0; n < kEnvelopeNodes; n++) {
        const uint8_t value = file.readLE<uint8_t>();
        const uint16_t tick = file.readLE<uint16_t>();
        envelope.nodes[n].tick = tick;
        // The byte is taken as signed before the shift: 0xE0 is -32 and becomes 0, 0 becomes 32,
        // and 32 becomes 64. Volume values go in as they are.
        envelope.nodes[n].value = which == 0 ? value : uint8_t(int8_t(value) + offset);
        envelope.nodes[n].value2 = 0;
    }
    // Steps over the closing byte so that the next envelope starts on its flags.
    file.skip(1);
    // The record holds 25 nodes whatever its count byte says.
    envelope.count = std::min<uint32_t>(count, kEnvelopeNodes);
    // Slopes come first, because playLoopEndNodes reads them to place its nodes on the line.
    envelope.computeSlopes();
    playLoopEndNodes(envelope);
}

// Reads one note and sample pair per key from the cursor and leaves it behind the table, which is
// where the envelopes begin in the new layout.
void readKeyTable(CMemoryFile& file, PelornInstrument& instrument)
{
    for (int k = 0; k < PelornKeyMap::kKeys; k++) {
        const uint8_t note = file.readLE<uint8_t>();
        const uint8_t sample = file.readLE<uint8_t>();
        instrument.keyMap.setKey(k, note & 127, sample);
    }
}

// Fills one instrument from the record at a file offset. The name lies at the same place in both
// layouts; the rest depends on the compatible-with version, and the old layout has its own branch
// that returns early.
void readInstrument(CMemoryFile& file, uint32_t at, PelornInstrument& instrument, const Header& header)
{
    char label[8];
    std::snprintf(label, sizeof label, "%02d", instrument.index);
    instrument.category = "Imported Instruments";
    std::memcpy(instrument.label, label, 3);
    instrument.midiPitchBend = header.pitchWheelDepth;
    instrument.range = (header.flags & 0x1000) ? 1 : 0;
    instrument.setName(Import::fieldText(file, at + 32, 26).c_str());

    // The old layout holds a volume envelope alone and none of the panning, pitch separation or
    // MIDI fields, so those keep what the cleared song gave them.
    if (header.compatibleWith < kNewInstruments) {
        file.seek(at + 17);
        const uint8_t flags = file.readLE<uint8_t>();
        PelornEnvelope& volume = instrument.envelopes[0];
        volume.enabled = flags & 1;
        const uint8_t loopBegin = file.readLE<uint8_t>(), loopEnd = file.readLE<uint8_t>();
        const uint8_t sustainBegin = file.readLE<uint8_t>(), sustainEnd = file.readLE<uint8_t>();
        readLoop(volume.loop, flags & 2, false, loopBegin, loopEnd);
        readLoop(volume.sustain, flags & 4, false, sustainBegin, sustainEnd);
        file.seek(at + 24);
        instrument.fadeOut = file.readLE<uint16_t>();
        instrument.newNoteAction = file.readLE<uint8_t>();
        const uint8_t duplicate = file.readLE<uint8_t>();
        // The old layout has a single on/off byte: a nonzero value becomes check type 1 with
        // action 0.
        instrument.duplicateCheck = duplicate ? 1 : 0;
        if (duplicate) instrument.duplicateAction = 0;
        file.seek(at + 64);
        readKeyTable(file, instrument);
        // The nodes are the end of the record: 25 pairs of 2 bytes from byte 504 reach 554, the
        // value of kInstrumentBytes.
        file.seek(at + 504);
        // Up to 25 (tick, value) pairs; a tick of 255 ends the list.
        uint32_t count = kEnvelopeNodes;
        for (int n = 0; n < kEnvelopeNodes; n++) {
            const uint8_t tick = file.readLE<uint8_t>();
            const uint8_t value = file.readLE<uint8_t>();
            if (tick == 255) {
                count = uint32_t(n);
                break;
            }
            volume.nodes[n].tick = tick;
            volume.nodes[n].value = value;
        }
        volume.count = count;
        volume.computeSlopes();
        playLoopEndNodes(volume);
        return;
    }

    file.seek(at + 17);
    instrument.newNoteAction = file.readLE<uint8_t>();
    instrument.duplicateCheck = file.readLE<uint8_t>();
    instrument.duplicateAction = file.readLE<uint8_t>();
    instrument.fadeOut = file.readLE<uint16_t>();
    instrument.pitchSeparation = int8_t(file.readLE<uint8_t>());
    instrument.pitchCentre = file.readLE<uint8_t>();
    // 0-128 in the file, 0-64 for the instrument.
    instrument.globalVolume = std::min<int>(file.readLE<uint8_t>(), 128) / 2;
    const uint8_t pan = file.readLE<uint8_t>();
    // Here a set high bit means no default panning, stored as -1. Sample headers use that bit the
    // other way round.
    instrument.defaultPanning = (pan & 0x80) ? -1 : (pan & 0x7F);
    file.seek(at + 60);
    const uint8_t channel = file.readLE<uint8_t>();
    instrument.midiChannel = midiChannel(channel);
    // Taken from the raw byte, because midiChannel maps both 0 and 1 to channel 1.
    instrument.midiOut = channel != 0;
    instrument.midiProgram = orNone(file.readLE<uint8_t>());
    instrument.midiBankMSB = orNone(file.readLE<uint8_t>());
    instrument.midiBankLSB = orNone(file.readLE<uint8_t>());
    readKeyTable(file, instrument);
    for (int e = 0; e < 3; e++)
        readEnvelope(file, instrument.envelopes[e], e);
}

// Reads one 80-byte sample header: the playing parameters go into the sample, and what the audio
// pass needs goes into source. The audio itself is not touched. From byte 46 on the fields lie
// back to back and are read in file order, so none can be moved or dropped alone.
void readSampleHeader(CMemoryFile& file, uint32_t at, PelornSample& sample, SampleSource& source)
{
    PelornSampleFile& data = sample.data;
    data.filename = Import::fieldText(file, at + 4, 12);
    file.seek(at + 17);
    sample.globalVolume = file.readLE<uint8_t>();
    const uint8_t flags = file.readLE<uint8_t>();
    sample.defaultVolume = file.readLE<uint8_t>();
    sample.setName(Import::fieldText(file, at + 20, 26).c_str());
    file.seek(at + 46);
    const uint8_t conversion = file.readLE<uint8_t>();
    const uint8_t pan = file.readLE<uint8_t>();
    // A set high bit means the sample has a default panning: 160 gives 32, and anything below 128
    // gives -1.
    sample.defaultPanning = (pan & 0x80) ? pan - 128 : -1;
    const uint32_t length = file.readLE<uint32_t>();
    const uint32_t loopBegin = file.readLE<uint32_t>(), loopEnd = file.readLE<uint32_t>();
    data.speed = file.readLE<uint32_t>();
    const uint32_t sustainBegin = file.readLE<uint32_t>(), sustainEnd = file.readLE<uint32_t>();
    source.offset = file.readLE<uint32_t>();
    sample.vibrato.speed = file.readLE<uint8_t>();
    sample.vibrato.depth = file.readLE<uint8_t>();
    sample.vibrato.rate = file.readLE<uint8_t>();
    sample.vibrato.waveform = file.readLE<uint8_t>();
    readLoop(sample.loop, flags & LoopOn, flags & LoopPingPong, loopBegin, loopEnd);
    readLoop(sample.sustain, flags & SustainOn, flags & SustainPingPong, sustainBegin, sustainEnd);

    data.channels = 1; // stereo samples are read as their first channel
    data.bits = (flags & Bits16) ? 16 : 8;
    data.rate = 44100;
    data.length = length;
    // An empty sample has no rate or width, so readSampleData must cope with a width of 0.
    if (length == 0) data.rate = data.bits = 0;
    source.frames = length;
    source.compressed = flags & Compressed;
    source.isSigned = conversion & 1;
    source.it215 = conversion & 4;
}

// Packed pattern data: per row, channel entries closed by 0; each channel remembers its last
// mask and its last value of every field.
struct PatternDecoder
{
    // Masks and last values are not reset by decode, and load uses one decoder for the song, so
    // they carry over from one pattern to the next in file order.
    uint8_t masks[64] = {}; // a channel that never gave one stores nothing
    PelornSubrowData last[64];

    // Unpacks the pattern at a file offset into the song's tracks. A pattern without packed data
    // returns before its length is set and stays empty.
    void decode(CMemoryFile& file, uint32_t at, PelornPattern& pattern, const Header& header)
    {
        pattern.minorStep = header.minorStep;
        pattern.majorStep = header.majorStep;
        file.seek(at);
        if (file.remaining() < 2) return;
        const uint32_t packed = file.readLE<uint16_t>();
        if (packed == 0) return;
        const uint32_t rows = file.readLE<uint16_t>();
        pattern.setLength(rows == 0 ? 256 : int(rows));
        file.skip(4);
        // The packed data follows an 8-byte header: its size, the row count and the 4 bytes
        // skipped above. The end is tested between rows and again after each entry, which stops a
        // damaged pattern from reading on into what follows.
        const uint64_t dataEnd = uint64_t(at) + 8 + packed;
        const int length = pattern.length();
        for (int row = 0; row < 256 && file.offset() < dataEnd && !file.atEnd(); row++) {
            for (;;) {
                const uint8_t channelByte = file.readLE<uint8_t>();
                if (channelByte == 0) break;
                // The low bits give the channel counted from 1, and the high bit says a new mask
                // byte follows. So 0x83 is channel index 2 with a new mask, and 0x03 is the same
                // channel with the mask it had before.
                const int ch = (channelByte - 1) & 63;
                if (channelByte & 0x80) masks[ch] = file.readLE<uint8_t>();
                const uint8_t mask = masks[ch];
                PelornSubrowData& memory = last[ch];
                if (mask & 1) {
                    const uint8_t note = file.readLE<uint8_t>() & 127;
                    // Notes 120 to 125 become -1. The two special codes above them survive the
                    // masking to 7 bits: 255 becomes 127 and 254 becomes 126.
                    memory.pitch = note >= 120 && note <= 125 ? int16_t(-1) : int16_t(note);
                }
                // Numbers above 99 are held at 99.
                if (mask & 2) memory.instrument.number = std::min<uint16_t>(file.readLE<uint8_t>(), 99);
                if (mask & 4) {
                    const uint8_t volume = file.readLE<uint8_t>();
                    // One byte carries either a volume, 0 to 64, or a panning, 128 to 192, so 160
                    // is panning 32. Bytes in the other ranges leave the memory as it was.
                    if (volume <= 64)
                        memory.volume = volume;
                    else if (volume >= 128 && volume <= 192)
                        memory.panning = uint16_t(volume - 128);
                }
                if (mask & 8) {
                    const uint8_t command = file.readLE<uint8_t>();
                    const uint8_t parameter = file.readLE<uint8_t>();
                    // Commands 1 to 26 become the letters A to Z, so 19 is S; any other number is
                    // stored as no effect. The parameter is kept as two hexadecimal digits, not as
                    // a number.
                    memory.type = command >= 1 && command <= 26 ? char('@' + command) : '.';
                    std::memcpy(memory.parameter, HexString[parameter], 2);
                    // S91 (surround on) has no counterpart here.
                    if (memory.type == 'S' && parameter == 0x91) {
                        memory.type = '.';
                        std::memcpy(memory.parameter, "00", 2);
                    }
                }
                // Entries in rows beyond the pattern's length are still decoded, to keep the
                // cursor and the channel memory right, but are not stored.
                if (mask != 0 && row < length) store(pattern.tracks[ch].cells[row], memory, mask);
                if (file.offset() >= dataEnd || file.atEnd()) return;
            }
        }
    }

    // The low four mask bits mark fields just read from the file, the high four ask for the
    // remembered value again. By now the memory holds the right value in both cases, so each pair
    // is tested together and fields outside the mask stay untouched.
    static void store(PelornRow& cell, const PelornSubrowData& memory, uint8_t mask)
    {
        if (mask & (1 | 16)) cell.pitch = memory.pitch;
        if (mask & (2 | 32)) cell.instrument = memory.instrument;
        if (mask & (4 | 64)) {
            cell.volume = memory.volume;
            cell.panning = memory.panning;
        }
        if (mask & (8 | 128)) {
            cell.PelornSubrowData::type = memory.type;
            std::memcpy(cell.parameter, memory.parameter, 2);
        }
    }
};

// The most frames the bytes after `offset` can give: plain data one frame per sample's bytes;
// compressed data one block of frames per block the file holds, found by walking the blocks'
// byte counts (stopping once `wanted` frames are covered).
uint64_t framesAvailable(const CMemoryFile& file, uint32_t offset, int bits, bool compressed, uint64_t wanted)
{
    // An offset at or past the end of the file gives 0 instead of wrapping around in the unsigned
    // subtraction.
    if (!compressed) return (offset < file.size ? file.size - offset : 0) / (bits == 16 ? 2 : 1);
    const uint64_t perBlock = bits == 16 ? 0x4000 : 0x8000;
    uint64_t frames = 0;
    for (uint64_t at = offset; at < file.size && frames < wanted; frames += perBlock) {
        const uint32_t count = at + 1 < file.size ? file.data[at] | file.data[at + 1] << 8 : 0;
        // Each block is a 2-byte length followed by that many bytes. Even a length of 0 moves on
        // by 2, so the walk always ends.
        at += 2 + uint64_t(count);
    }
    return frames;
}

// Whether the file holds every byte of a sample's `frames` frames from `offset`: compressed
// data by their blocks, each with its length in front.
bool dataWhole(const CMemoryFile& file, uint32_t offset, int bits, bool compressed, uint64_t frames)
{
    if (!compressed) return offset <= file.size && (file.size - offset) / (bits == 16 ? 2 : 1) >= frames;
    const uint64_t perBlock = bits == 16 ? 0x4000 : 0x8000;
    uint64_t at = offset;
    for (uint64_t done = 0; done < frames; done += perBlock) {
        if (at + 2 > file.size) return false;
        at += 2 + uint64_t(file.data[at] | file.data[at + 1] << 8);
        if (at > file.size) return false;
    }
    return true;
}

// Decodes one sample's data into its wave, scaled to +-0.5; false when it is refused as too large.
bool readSampleData(CMemoryFile& file, PelornSampleFile& data, const SampleSource& source, bool it215,
                    uint64_t& budget)
{
    const int bits = int(data.bits);
    uint32_t frames = source.frames;
    // The claimed length is cut to what the file can supply before anything is allocated, so a
    // short file with a huge length in a header does not ask for a huge buffer.
    if (frames)
        frames = uint32_t(std::min<uint64_t>(
            frames, framesAvailable(file, source.offset, bits, source.compressed, frames)));
    // A refused sample becomes an empty one with just its guard frames, and the budget is left for
    // the samples after it.
    if (frames > Import::kMaxSampleFrames || frames > budget) {
        data.length = 0;
        data.rate = data.bits = 0;
        data.data.create(1, PelornSampleFile::kGuardFrames);
        data.data.scale = 1.0f;
        Import::finishFrames(data, 0);
        return false;
    }
    budget -= frames;
    data.length = frames;
    if (!data.data.create(1, frames + PelornSampleFile::kGuardFrames)) return false;
    float* out = data.data.data[0];
    file.seek(source.offset);
    if (frames && source.compressed) {
        if (bits == 16) {
            // The decoder writes whole numbers, so they pass through a temporary buffer on their
            // way to the float wave.
            std::unique_ptr<int16_t[]> work(new int16_t[frames]);
            decompress16(file, work.get(), int(frames), it215);
            for (uint32_t i = 0; i < frames; i++)
                out[i] = float(work[i]);
        } else {
            std::unique_ptr<int8_t[]> work(new int8_t[frames]);
            decompress8(file, work.get(), int(frames), it215);
            for (uint32_t i = 0; i < frames; i++)
                out[i] = float(work[i]);
        }
    } else if (frames) {
        Import::readPCM(file, out, frames, bits, source.isSigned);
    }
    Import::finishFrames(data, frames);
    // Full range is 2 to the power of bits, so 8-bit data is divided by 256 and -128 becomes -0.5.
    // An empty sample has a width of 0 and gets a factor of 1.
    const float scale = bits ? 1.0f / float(1u << bits) : 1.0f;
    data.data.scale = scale;
    // Runs after finishFrames and over the wave's whole frame count, not just the frames read, so
    // what lies behind the sample is on the same scale.
    for (uint32_t i = 0; i < data.data.frames; i++)
        out[i] *= scale;
    return true;
}

} // namespace

// Recognises the format by the four letters at the start of the file; nothing else is checked.
Probe probe(const unsigned char* bytes, size_t size)
{
    return probeMagic(bytes, size, "IMPM");
}

// Fills header from the fixed part of the file and answers false when the magic does not match. It
// starts from a fresh Header, so a failed check leaves default values, not those of an earlier
// file.
bool validateHeader(CMemoryFile& file, Header& header)
{
    header = Header();
    if (probe(file.data, file.size) != Probe::Yes) return false;
    // The title ends at byte 30; a shorter file is still accepted, without a title.
    header.hasTitle = file.size >= 30;
    if (header.hasTitle) std::memcpy(header.title, file.data + 4, 26);
    file.seek(30);
    header.minorStep = file.readLE<uint8_t>();
    header.majorStep = file.readLE<uint8_t>();
    header.orders = file.readLE<uint16_t>();
    header.instruments = file.readLE<uint16_t>();
    header.samples = file.readLE<uint16_t>();
    header.patterns = file.readLE<uint16_t>();
    header.createdWith = file.readLE<uint16_t>();
    header.compatibleWith = file.readLE<uint16_t>();
    header.flags = file.readLE<uint16_t>();
    file.seek(48);
    header.globalVolume = file.readLE<uint8_t>();
    header.mixVolume = file.readLE<uint8_t>();
    header.speed = file.readLE<uint8_t>();
    header.tempo = file.readLE<uint8_t>();
    file.skip(1);
    header.pitchWheelDepth = file.readLE<uint8_t>();
    file.seek(64);
    for (uint8_t& p : header.panning)
        p = file.readLE<uint8_t>();
    for (uint8_t& v : header.volume)
        v = file.readLE<uint8_t>();
    return true;
}

// Clears the song first, so a failure leaves an empty song and not the previous one. NotLoaded is
// returned for a wrong magic; later trouble keeps what was read so far and gives Partial or the
// extent's answer.
int load(CMemoryFile& file, PelornModule& song)
{
    song.clear(120.0, 6.0, 4);
    Header header;
    if (!validateHeader(file, header)) {
        Import::error("File is not Impulse Tracker format.");
        return Import::NotLoaded;
    }
    if (header.hasTitle) std::memcpy(song.title, header.title, sizeof header.title);
    // A speed or tempo of 0 cannot be played: the cleared values stand for it.
    if (header.speed) song.speed = header.speed;
    if (header.tempo) song.tempo = header.tempo;
    song.globalVolume = uint8_t(std::min<int>(header.globalVolume, 128));
    // An offset past the end starts the sample again; with the old effects it stops at the end.
    song.offsetPastEnd = (header.flags & 0x10) ? 1 : 2;

    for (int c = 0; c < PelornModule::kChannels; c++) {
        Channel& channel = song.channels[c];
        int pan = header.panning[c];
        // The high bit marks a channel that is switched off: its state changes to 2 if the low
        // state bit was set, and the panning is what remains. A byte of 228 leaves 100, the
        // surround value, which then becomes 32.
        if (pan >= 128) {
            pan -= 128;
            if (channel.state & 1) channel.state = 2;
        }
        channel.panning = pan == 100 ? 32 : pan; // surround plays centred
        channel.volume = header.volume[c];
    }

    file.seek(kHeaderSize);
    for (int i = 0; i < header.orders; i++) {
        const uint8_t byte = file.readLE<uint8_t>();
        // Orders beyond the song's capacity are still read, because the offset tables start right
        // after the last one.
        if (i >= PelornOrder::kEntries) continue;
        // Bytes below 200 are pattern numbers, 254 becomes -2, 255 becomes -3, and 200 to 253
        // become -1.
        song.order.entries[i].layer[0] = byte < 200 ? byte : byte == 254 ? -2 : byte == 255 ? -3 : -1;
    }
    auto readOffsets = [&file](int count) {
        std::vector<uint32_t> offsets(static_cast<size_t>(count));
        for (uint32_t& o : offsets)
            o = file.readLE<uint32_t>();
        return offsets;
    };
    // The three tables lie one behind the other without a gap, so they must be read in this order.
    const std::vector<uint32_t> instrumentOffsets = readOffsets(header.instruments);
    const std::vector<uint32_t> sampleOffsets = readOffsets(header.samples);
    const std::vector<uint32_t> patternOffsets = readOffsets(header.patterns);

    Import::Extent extent(file.size);
    // With 10 orders, 2 instruments, 3 samples and 4 patterns the tables end at 192 + 10 + 4 * 9 =
    // 238 bytes.
    extent.need(0,
                uint64_t(kHeaderSize) + header.orders +
                    4 * (uint64_t(header.instruments) + header.samples + header.patterns),
                "the header");
    for (size_t i = 0; i < instrumentOffsets.size(); i++) {
        // The range is reported before the tag is looked at, so that a missing tag can be told
        // apart: a cut file gives the extent's answer, a complete one the error message.
        extent.need(instrumentOffsets[i], kInstrumentBytes, "instrument " + std::to_string(i + 1));
        file.seek(instrumentOffsets[i]);
        if (!file.startsWith("IMPI")) {
            if (extent.cut()) return extent.answer(Import::Partial);
            Import::error("Impulse Tracker instrument(s) not found.");
            return Import::Partial;
        }
        if (int(i) < song.instruments.count())
            readInstrument(file, instrumentOffsets[i], song.instruments[int(i)], header);
    }

    // The smaller of the song's sample slots and the file's samples. Headers beyond it are still
    // checked for their tag but not stored, and sources has one entry per slot.
    const int sampleSlots = std::min<int>(song.instruments.sampleCount(), int(sampleOffsets.size()));
    std::vector<SampleSource> sources(size_t(std::max(sampleSlots, 0)));
    for (size_t i = 0; i < sampleOffsets.size(); i++) {
        extent.need(sampleOffsets[i], kSampleBytes, "sample " + std::to_string(i + 1));
        file.seek(sampleOffsets[i]);
        if (!file.startsWith("IMPS")) return extent.answer(Import::Partial);
        if (int(i) < sampleSlots) {
            PelornSample& sample = song.instruments.samples()[i];
            readSampleHeader(file, sampleOffsets[i], sample, sources[i]);
            // The mix volume scales the whole output; each sample carries it, so the song
            // starts at its level.
            const bool modPlug =
                header.createdWith == kModPlugCreated && header.compatibleWith == kModPlugCompatible;
            // The factor is taken out of 384, which is 128 * 3, and the added 192 rounds to
            // nearest. At full mix volume a sample level of 64 stays 64; in a ModPlug file the
            // factor is 256 and 64 becomes 43.
            const int scale = std::min<int>(header.mixVolume, 128) * (modPlug ? 2 : 3);
            sample.globalVolume = (std::clamp(sample.globalVolume, 0, 64) * scale + 192) / 384;
        }
    }

    PatternDecoder decoder;
    for (size_t p = 0; p < patternOffsets.size() && p < size_t(PelornModule::kPatterns); p++) {
        const uint64_t at = patternOffsets[p];
        // An offset of 0 stands for an empty pattern, which the cleared song already has.
        if (!at) continue;
        const uint64_t packed = at + 1 < file.size ? file.data[at] | file.data[at + 1] << 8 : 0;
        extent.need(at, 8 + packed, "pattern " + std::to_string(p));
        decoder.decode(file, patternOffsets[p], song.patterns[p], header);
    }

    song.stripObsoleteEffects();

    int result = Import::Complete;
    // One allowance for the whole song, used up in slot order.
    uint64_t budget = Import::kMaxImportFrames;
    for (int i = 0; i < sampleSlots; i++) {
        PelornSample& sample = song.instruments.samples()[i];
        const SampleSource& source = sources[size_t(i)];
        const int bits = int(sample.data.bits);
        // The range asked for ends one byte past the end of the file, which is enough to mark it
        // as cut without knowing how long the compressed data would have been. In a file of 1000
        // bytes, data at 900 asks for 101.
        if (source.frames && !dataWhole(file, source.offset, bits, source.compressed, source.frames))
            extent.need(source.offset, uint64_t(file.size) + 1 - std::min<uint64_t>(source.offset, file.size),
                        "the data of sample " + std::to_string(i + 1));
        if (!readSampleData(file, sample.data, source, header.compatibleWith == kVersion215 || source.it215,
                            budget))
            result = Import::Partial;
        // Loops are bounded after the data is read, because data.length may have become shorter
        // than the header said, or 0.
        Import::boundLoop(sample.loop, sample.data.length);
        Import::boundLoop(sample.sustain, sample.data.length);
    }
    return extent.answer(result);
}

} // namespace Qx::ImpulseTracker

namespace Qx::Import {

// The shared loader supplies the opened file and the target song; this adds just the Impulse
// Tracker reader, whose result codes are those of load.
int loadIT(Pelorn& engine, const char* path, PelornModule* song)
{
    return loadFile(engine, path, song, [](CMemoryFile& file, PelornModule& target) {
        return ImpulseTracker::load(file, target);
    });
}

} // namespace Qx::Import
