/*
 * Turns a ProTracker-style module into a song in one pass over the file. The four-byte tag decides
 * whether the file is accepted and how many channels it has. After that, title, sample headers,
 * order table, patterns and sample data are read in file order from a shared read position, so a
 * step that reads too little or too much shifts everything behind it. Byte counts and finetunes
 * found in the sample headers wait in SampleSource until the data pass at the end. Pattern cells
 * become song notes and effects through the period and effect conversions.
 */
#include "import/MODImport.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>

#include "base/MemoryFile.h"
#include "engine/Global.h"
#include "import/AmigaTables.h"
#include "import/ModuleImport.h"
#include "import/XMImport.h"
#include "model/PelornModule.h"
#include "model/PelornRow.h"

namespace Qx::ProTracker {

namespace {

constexpr int kRows = 64;
// 20 title bytes, 31 sample headers of 30 bytes, the length and restart bytes and 128 order
// entries add up to 1080.
constexpr uint32_t kTagOffset = 1080;

// What the sample headers leave for the data pass.
struct SampleSource
{
    // Up to 65535 words of two bytes, 131070, which 16 bits could not hold.
    uint32_t bytes = 0;
    uint8_t finetune = 0;
};

// 2^(i/192) and its reciprocal as the shared tables hold them.
float ratio(int i)
{
    // A negative i reads the reciprocal table at -i. The only caller passes -16 to 14.
    if (_global) return i >= 0 ? _global->up[i] : _global->down[-i];
    return float(std::pow(2.0, i / 192.0));
}

void readSampleHeader(CMemoryFile& file, PelornSample& sample, SampleSource& source)
{
    // One byte more than the field, so a name that fills all 22 still ends in a zero.
    char name[23] = {};
    for (int i = 0; i < 22; i++)
        name[i] = char(file.readLE<uint8_t>());
    sample.setName(name);
    const uint32_t words = file.readBE<uint16_t>();
    // Only the low nibble is the finetune: higher bits would index past the 16 rows.
    source.finetune = file.readLE<uint8_t>() & 15;
    sample.defaultVolume = file.readLE<uint8_t>();
    const uint32_t loopStart = file.readBE<uint16_t>();
    const uint32_t loopLength = file.readBE<uint16_t>();
    source.bytes = words * 2;

    PelornSampleFile& data = sample.data;
    data.length = source.bytes;
    if (source.bytes) {
        data.rate = 44100;
        data.bits = 8;
    }
    // Loop points are counted in words, like the length, and a loop length of 0 or 1 word means no
    // loop. Start 100 and length 50 give bytes 200 to 300.
    sample.loop.type = loopLength >= 2 ? Qx::Loop::Forward : Qx::Loop::Off;
    sample.loop.begin = loopStart * 2;
    sample.loop.end = (loopStart + loopLength) * 2;
    sample.loop.prepare();
}

void readPattern(CMemoryFile& file, PelornPattern& pattern, int channels)
{
    pattern.setLength(kRows);
    for (int row = 0; row < kRows; row++) {
        for (int c = 0; c < channels; c++) {
            const uint8_t b0 = file.readLE<uint8_t>(), b1 = file.readLE<uint8_t>(),
                          b2 = file.readLE<uint8_t>(), b3 = file.readLE<uint8_t>();
            PelornRow& cell = pattern.tracks[c].cells[row];
            // The instrument number is split over two bytes: b0 = 0x13 and b2 = 0x4C give 0x14,
            // instrument 20. The low nibble of b0 belongs to the period and that of b2 is the
            // effect command, here 12.
            const int instrument = (b0 & 0xF0) | (b2 >> 4);
            if (instrument >= 1 && instrument <= 99) cell.instrument.number = uint16_t(instrument);
            cell.pitch = int16_t(periodPitch((b0 & 0x0F) << 8 | b1));
            convertEffect(cell, b2 & 0x0F, b3);
        }
    }
}

void readSampleData(CMemoryFile& file, PelornSampleFile& data, const SampleSource& source)
{
    data.channels = 1;
    // Bytes past the end read as 0: a sample cut short ends in silence.
    if (!data.data.create(1, source.bytes + PelornSampleFile::kGuardFrames)) return;
    data.speed = finetuneSpeed(source.finetune);
    Import::readPCM(file, data.data.data[0], source.bytes, 8, true);
    Import::finishFrames(data, source.bytes);
    Import::scaleFrames(data, int(data.bits));
}

} // namespace

// Starts from the table's answer for the command and then overrides the cases the song treats
// differently. A zero parameter takes its own branch because for several commands it means no
// effect at all.
void convertEffect(PelornRow& cell, int command, uint8_t p)
{
    const AmigaEffect effect = lookupAmigaEffect(command, p);
    char type = effect.type;
    uint8_t parameter = effect.parameter;
    if (p != 0) {
        if (command == 15 && p >= 32) type = 'T';
        // The break row is written as two decimal digits: 0x25 means row 25, not 37.
        if (command == 13) parameter = uint8_t((p >> 4) * 10 + (p & 15));
        // Set volume becomes the cell's volume and leaves the effect column free.
        if (command == 12) {
            type = '.';
            parameter = 0;
            cell.volume = p;
        }
        if (effect.sub == 4 || effect.sub == 7) parameter = 0;
        if ((effect.sub == 10 || effect.sub == 11) && (p & 15) == 0) type = '.';
    } else {
        parameter = 0;
        if (command == 0 || command == 5 || command == 6 || command == 10 || command == 15) type = '.';
        // Volume 0 is a real setting that silences the note, so it is stored, not dropped like the
        // empty commands above.
        if (command == 12) {
            type = '.';
            cell.volume = 0;
        }
    }
    cell.PelornSubrowData::type = type;
    std::memcpy(cell.parameter, HexString[parameter], 2);
}

int periodPitch(int period)
{
    // Period 1712 (index 0) lies below the song's range too.
    const int index = getAmigaPitch(short(period), 0);
    // Index 1 becomes pitch 13; -1 means the cell has no note.
    return index >= 1 ? index + 12 : -1;
}

// Letter case is ignored. "8CHN" gives 8 and "12CH" gives 12; an unknown tag, or a count of 0,
// gives 0. A non-digit before "CHN" yields -1, which the range check at the end also turns into 0.
int tagChannels(const char tag[4])
{
    char t[4];
    for (int i = 0; i < 4; i++)
        t[i] = char(std::toupper(static_cast<unsigned char>(tag[i])));
    if (!std::memcmp(t, "M.K.", 4) || !std::memcmp(t, "M!K!", 4) || !std::memcmp(t, "FLT4", 4)) return 4;
    auto digit = [](char c) { return c >= '0' && c <= '9' ? c - '0' : -1; };
    int channels = 0;
    if (!std::memcmp(t + 1, "CHN", 3))
        channels = digit(t[0]);
    else if (!std::memcmp(t + 2, "CH", 2) && digit(t[0]) >= 0 && digit(t[1]) >= 0)
        channels = 10 * digit(t[0]) + digit(t[1]);
    // A song holds 64 channels: a tag naming more describes a file this reader cannot place.
    return channels >= 1 && channels <= PelornModule::kChannels ? channels : 0;
}

std::string printableTag(const char tag[4])
{
    std::string text;
    for (int i = 0; i < 4; i++) {
        const unsigned char c = static_cast<unsigned char>(tag[i]);
        if (c >= 0x20 && c <= 0x7E) {
            text += char(c);
        } else {
            // Holds the four characters of one escape and the terminator.
            char escaped[5];
            std::snprintf(escaped, sizeof escaped, "\\x%02X", c);
            text += escaped;
        }
    }
    return text;
}

// The tag is kept even when it names no channel count, so that load can show it in its error
// message.
bool validateHeader(const CMemoryFile& file, Header& header)
{
    header = Header();
    header.hasTag = file.size > kHeaderSize;
    if (header.hasTag) std::memcpy(header.tag, file.data + kTagOffset, 4);
    header.channels = header.hasTag ? tagChannels(header.tag) : 0;
    return header.channels > 0;
}

namespace {

// Some tag that begins with the first n bytes of `tag` names a channel count.
bool tagCouldName(const unsigned char* tag, size_t n)
{
    // Only the first n bytes have arrived: with n = 2, "M." still fits "M.K.", so probe asks for
    // more instead of refusing.
    auto begins = [tag, n](const char* candidate) {
        for (size_t i = 0; i < n; i++)
            if (std::toupper(tag[i]) != std::toupper(static_cast<unsigned char>(candidate[i]))) return false;
        return tagChannels(candidate) > 0;
    };
    for (const char* fixed : {"M.K.", "M!K!", "FLT4"})
        if (begins(fixed)) return true;
    char candidate[16];
    for (int c = 1; c <= PelornModule::kChannels; c++) {
        std::snprintf(candidate, sizeof candidate, "%02dCH", c);
        if (begins(candidate)) return true;
        std::snprintf(candidate, sizeof candidate, "%dCHN", c);
        // From 10 on this form has five characters and cannot be a tag.
        if (c < 10 && begins(candidate)) return true;
    }
    return false;
}

} // namespace

Probe probe(const unsigned char* bytes, size_t size)
{
    if (size <= kTagOffset) return Probe::NeedMoreBytes;
    if (!tagCouldName(bytes + kTagOffset, std::min<size_t>(size - kTagOffset, 4))) return Probe::No;
    // The header promises at least one pattern after the tag.
    return size > kHeaderSize ? Probe::Yes : Probe::NeedMoreBytes;
}

// The nibble is a signed value: 0 to 7 stay, 8 to 15 become -8 to -1. One step is 2/192 of an
// octave, an eighth of a semitone, so 8 lowers the speed by a whole semitone.
uint32_t finetuneSpeed(int finetune)
{
    const int f = (finetune & 15) < 8 ? (finetune & 15) : (finetune & 15) - 16;
    return uint32_t(std::lround(33037.67 * double(ratio(2 * f))));
}

int load(CMemoryFile& file, PelornModule& song)
{
    // Cleared before the check, so a refused file does not leave the former song in place.
    song.clear(120.0, 6.0, 4);
    Header header;
    validateHeader(file, header);
    if (probe(file.data, file.size) != Probe::Yes) {
        const std::string tag = header.hasTag ? printableTag(header.tag) : std::string();
        Import::error(("File is not a recognised MOD format. (" + tag + ")").c_str());
        return Import::NotLoaded;
    }
    const int channels = header.channels;
    // Channels go 0, 64, 64, 0 and repeat, the Amiga's left and right pairing.
    for (int c = 0; c < channels; c++)
        song.channels[c].panning = ((c ^ (c >> 1)) & 1) ? 64 : 0;
    std::memcpy(song.title, file.data, 20);
    song.title[20] = 0;
    song.tempo = 125.0;
    // An offset past the end plays the loop, or nothing without one.
    song.offsetPastEnd = 1;

    file.seek(20);
    SampleSource sources[kSamples];
    for (int i = 0; i < kSamples; i++)
        readSampleHeader(file, song.instruments.samples()[i], sources[i]);

    // The entries after the song's length are padding (mostly 0): played, they would repeat
    // pattern 0 to the end of the table. A length of 0 or past the table keeps all 128.
    int length = file.readLE<uint8_t>();
    if (length == 0 || length > kOrders) length = kOrders;
    file.skip(1); // restart position
    // Taken over all 128 entries, including those past the length, because the file stores
    // patterns up to the highest number anywhere in the table. With length 2 and a 5 among the
    // later entries, six patterns precede the samples; counting fewer would read pattern bytes as
    // sample data.
    int highest = 0;
    for (int i = 0; i < kOrders; i++) {
        const uint8_t byte = file.readLE<uint8_t>();
        if (i < length) song.order.entries[i].layer[0] = byte < PelornModule::kPatterns ? byte : -1;
        highest = std::max<int>(highest, byte);
    }
    file.seek(kHeaderSize);
    const int patterns = highest + 1;
    Import::Extent extent(file.size);
    extent.need(0, kHeaderSize, "the header");
    // Four channels make 1024 bytes a pattern, so with three patterns the sample data starts 3072
    // bytes after the header.
    const uint64_t patternBytes = uint64_t(kRows) * uint64_t(channels) * 4;
    for (int p = 0; p < patterns; p++)
        extent.need(kHeaderSize + uint64_t(p) * patternBytes, patternBytes, "pattern " + std::to_string(p));
    uint64_t at = kHeaderSize + uint64_t(patterns) * patternBytes;
    for (int i = 0; i < kSamples; i++) {
        extent.need(at, sources[i].bytes, "the data of sample " + std::to_string(i + 1));
        at += sources[i].bytes;
    }
    for (int p = 0; p < std::min(patterns, PelornModule::kPatterns); p++)
        readPattern(file, song.patterns[p], channels);
    // Patterns the song cannot hold still lie between the read ones and the sample data.
    if (patterns > PelornModule::kPatterns)
        file.skip(size_t(patterns - PelornModule::kPatterns) * kRows * size_t(channels) * 4);

    song.stripObsoleteEffects();

    for (int i = 0; i < kSamples; i++) {
        PelornSample& sample = song.instruments.samples()[i];
        readSampleData(file, sample.data, sources[i]);
        // The header's loop points may reach past the sample, so they are bounded once its data is
        // in place.
        Import::boundLoop(sample.loop, sample.data.length);
    }
    return extent.answer(Import::Complete);
}

} // namespace Qx::ProTracker

namespace Qx::Import {

// The ProTracker probe has precedence, and a file that neither probe accepts goes to the
// ProTracker reader, which reports the error.
int loadMOD(Pelorn& engine, const char* path, PelornModule* song)
{
    return loadFile(engine, path, song, [](CMemoryFile& file, PelornModule& target) {
        // A FastTracker module under a MOD name, as games ship some, is read as what it is.
        if (ProTracker::probe(file.data, file.size) != Probe::Yes &&
            FastTracker::probe(file.data, file.size) == Probe::Yes)
            return FastTracker::load(file, target);
        return ProTracker::load(file, target);
    });
}

} // namespace Qx::Import
