#include "import/S3MImport.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "base/MemoryFile.h"
#include "engine/Pelorn.h"
#include "engine/PelornPreferences.h"
#include "import/ModuleImport.h"
#include "model/PelornModule.h"
#include "model/PelornRow.h"

namespace Qx::ScreamTracker {

namespace {

constexpr uint32_t kHeaderSize = 96;
constexpr int kRows = 64;

constexpr uint32_t kSampleHeaderBytes = 80;

struct SampleSource
{
    uint32_t offset = 0; // 0: no data
    uint32_t frames = 0;
    bool packed = false;
};

void readSampleHeader(CMemoryFile& file, uint32_t at, PelornSample& sample, SampleSource& source)
{
    PelornSampleFile& data = sample.data;
    data.filename = Import::fieldText(file, at + 1, 12);
    file.seek(at + 13);
    const uint32_t high = file.readLE<uint8_t>();
    const uint32_t low = file.readLE<uint16_t>();
    // Files under 1 MiB keep garbage in the high byte: a pointer past the end falls back to the
    // low word.
    source.offset = (high << 20) | (low << 4);
    if (source.offset > file.size) source.offset = (low << 4) & 0xFFFF;
    const uint32_t length = file.readLE<uint32_t>() & 0xFFFF;
    const uint32_t loopBegin = file.readLE<uint32_t>() & 0xFFFF;
    const uint32_t loopEnd = file.readLE<uint32_t>() & 0xFFFF;
    sample.defaultVolume = file.readLE<uint8_t>();
    file.skip(1);
    source.packed = file.readLE<uint8_t>() == 1;
    const uint8_t flags = file.readLE<uint8_t>();
    data.speed = file.readLE<uint32_t>() & 0xFFFF;
    sample.setName(Import::fieldText(file, at + 48, 28).c_str());

    sample.loop.type = (flags & 1) ? Qx::Loop::Forward : Qx::Loop::Off;
    sample.loop.begin = loopBegin;
    sample.loop.end = loopEnd;
    sample.loop.prepare();
    data.channels = (flags & 2) ? 2 : 1;
    data.bits = (flags & 4) ? 16 : 8;
    data.rate = 44100;
    data.length = length;
    if (length == 0) data.rate = data.bits = 0;
    source.frames = length;
}

// Reads the packed rows at `at` to the end of row 64, bounded by the file alone: the stored
// length is not trusted, as other players do not trust it (some writers store less than the
// data). False when the file ends before the last row does.
bool decodePattern(CMemoryFile& file, uint32_t at, PelornPattern& pattern)
{
    pattern.setLength(kRows);
    file.seek(at);
    file.skip(2); // the stored length
    for (int row = 0; row < kRows; row++) {
        for (;;) {
            if (file.remaining() < 1) return false;
            const uint8_t b = file.readLE<uint8_t>();
            if (b == 0) break;
            const uint32_t bytes = ((b & 32) ? 2 : 0) + ((b & 64) ? 1 : 0) + ((b & 128) ? 2 : 0);
            if (file.remaining() < bytes) return false;
            PelornRow& cell = pattern.tracks[b & 31].cells[row];
            if (b & 32) {
                const uint8_t note = file.readLE<uint8_t>() & 127;
                if (note <= 125)
                    cell.pitch = int16_t((note & 15) + 12 * (note >> 4) + 12);
                else
                    cell.pitch = note == 126 ? int16_t(126) : int16_t(-1);
                cell.instrument.number = file.readLE<uint8_t>();
            }
            if (b & 64) cell.volume = file.readLE<uint8_t>();
            if (b & 128) {
                const uint8_t command = file.readLE<uint8_t>();
                const uint8_t info = file.readLE<uint8_t>();
                cell.PelornSubrowData::type = command >= 1 && command <= 26 ? char('@' + command) : '.';
                std::memcpy(cell.parameter, HexString[info], 2);
            }
        }
    }
    return true;
}

// Planar data: all frames of the left channel, then all of the right; integer-valued.
void readSampleData(CMemoryFile& file, PelornSampleFile& data, const SampleSource& source, bool isSigned)
{
    const uint32_t channels = data.channels;
    if (!data.data.create(int(channels), source.frames + PelornSampleFile::kGuardFrames)) return;
    if (!source.packed && source.frames) {
        file.seek(source.offset);
        for (uint32_t c = 0; c < channels; c++)
            Import::readPCM(file, data.data.data[c], source.frames, int(data.bits), isSigned);
    }
    Import::finishFrames(data, source.frames);
    Import::scaleFrames(data, int(data.bits));
}

} // namespace

Probe probe(const unsigned char* bytes, size_t size)
{
    if ((size > 28 && bytes[28] != 0x1A) || (size > 29 && bytes[29] != 16)) return Probe::No;
    return size > 44 ? probeMagic(bytes + 44, size - 44, "SCRM") : Probe::NeedMoreBytes;
}

bool validateHeader(CMemoryFile& file, Header& header)
{
    header = Header();
    if (probe(file.data, file.size) != Probe::Yes) return false;
    header.hasTitle = file.size > 28;
    std::memcpy(header.title, file.data, 28);
    file.seek(32);
    header.orders = file.readLE<uint16_t>();
    header.instruments = file.readLE<uint16_t>();
    header.patterns = file.readLE<uint16_t>();
    file.skip(2);
    header.createdWith = file.readLE<uint16_t>();
    header.sampleFormat = file.readLE<uint16_t>();
    file.seek(48);
    header.globalVolume = file.readLE<uint8_t>();
    header.speed = file.readLE<uint8_t>();
    header.tempo = file.readLE<uint8_t>();
    header.masterVolume = file.readLE<uint8_t>();
    file.seek(64);
    for (uint8_t& c : header.channels)
        c = file.readLE<uint8_t>();
    return true;
}

int load(CMemoryFile& file, PelornModule& song, const PelornPreferences& preferences)
{
    song.clear(120.0, 6.0, 4);
    Header header;
    if (!validateHeader(file, header)) {
        song.clear(preferences.defaultTempo, preferences.defaultResolution, preferences.defaultRowsPerBeat);
        Import::error("File is not Scream Tracker 3 format.");
        return Import::NotLoaded;
    }
    if (header.hasTitle) std::memcpy(song.title, header.title, sizeof header.title);
    // A speed or tempo of 0 cannot be played: the cleared values stand for it.
    if (header.speed) song.speed = header.speed;
    if (header.tempo) song.tempo = header.tempo;
    song.globalRange = 64;
    // An offset past the sample's end (not its loop's) plays the loop, or nothing without one.
    song.offsetPastEnd = 3;
    // Scream Tracker before 3.20 left the field 0 and played at full.
    song.globalVolume = header.globalVolume == 0 && header.createdWith < 0x1320
                            ? 64
                            : std::min<uint8_t>(header.globalVolume, 64);

    for (int c = 0; c < 32; c++) {
        Channel& channel = song.channels[c];
        const uint8_t setting = header.channels[c];
        if (setting >= 16) {
            if (channel.state & 1) channel.state = 2;
        } else {
            // The player's left and right positions, 3 and 12 of 0-15; a mono song plays every
            // channel in the middle.
            channel.panning = !(header.masterVolume & 0x80) ? 32 : setting < 8 ? 13 : 51;
        }
    }

    file.seek(kHeaderSize);
    for (int i = 0; i < header.orders; i++) {
        const uint8_t byte = file.readLE<uint8_t>();
        if (i >= PelornOrder::kEntries) continue;
        // 255 ends the song and 254 is a marker the players pass over.
        song.order.entries[i].layer[0] = byte < 200 ? byte : byte == 254 ? -2 : byte == 255 ? -3 : -1;
    }
    auto readPointers = [&file](int count) {
        std::vector<uint32_t> pointers(static_cast<size_t>(count));
        for (uint32_t& p : pointers)
            p = uint32_t(file.readLE<uint16_t>()) * 16;
        return pointers;
    };
    const std::vector<uint32_t> instrumentPointers = readPointers(header.instruments);
    const std::vector<uint32_t> patternPointers = readPointers(header.patterns);

    Import::Extent extent(file.size);
    extent.need(0,
                uint64_t(kHeaderSize) + header.orders + 2 * (uint64_t(header.instruments) + header.patterns),
                "the header");
    const int sampleSlots = std::min<int>(song.instruments.sampleCount(), int(instrumentPointers.size()));
    std::vector<SampleSource> sources(size_t(std::max(sampleSlots, 0)));
    for (int i = 0; i < sampleSlots; i++) {
        const uint32_t at = instrumentPointers[size_t(i)];
        if (at) extent.need(at, kSampleHeaderBytes, "sample " + std::to_string(i + 1));
        // Only type 1 holds a sample; AdLib instruments (2 and up) and empty slots have no data.
        if (at >= file.size || file.data[at] != 1) continue;
        PelornSample& sample = song.instruments.samples()[i];
        readSampleHeader(file, at, sample, sources[size_t(i)]);
        // The master volume scales the whole output; each sample carries it, so the song
        // starts at its level. A mono song sounds at 1/sqrt(2) of a stereo one's near side.
        const double mix =
            (header.masterVolume & 0x7F) / 128.0 * ((header.masterVolume & 0x80) ? 1.0 : M_SQRT1_2);
        sample.globalVolume = int(std::lround(std::clamp(sample.globalVolume, 0, 64) * mix));
        const SampleSource& source = sources[size_t(i)];
        const PelornSampleFile& data = song.instruments.samples()[i].data;
        if (source.offset && !source.packed)
            extent.need(source.offset, uint64_t(source.frames) * data.channels * (data.bits == 16 ? 2 : 1),
                        "the data of sample " + std::to_string(i + 1));
    }

    for (size_t p = 0; p < patternPointers.size() && p < size_t(PelornModule::kPatterns); p++)
        if (patternPointers[p] && !decodePattern(file, patternPointers[p], song.patterns[p]))
            extent.need(patternPointers[p], uint64_t(file.size) + 1 - patternPointers[p],
                        "pattern " + std::to_string(p));

    song.stripObsoleteEffects();

    for (int i = 0; i < sampleSlots; i++) {
        const SampleSource& source = sources[size_t(i)];
        if (source.offset == 0) continue;
        PelornSample& sample = song.instruments.samples()[i];
        readSampleData(file, sample.data, source, header.sampleFormat == 1);
        Import::boundLoop(sample.loop, sample.data.length);
    }
    return extent.answer(Import::Complete);
}

} // namespace Qx::ScreamTracker

namespace Qx::Import {

int loadS3M(Pelorn& engine, const char* path, PelornModule* song)
{
    return loadFile(engine, path, song, [&engine](CMemoryFile& file, PelornModule& target) {
        return ScreamTracker::load(file, target, engine.preferences);
    });
}

} // namespace Qx::Import
