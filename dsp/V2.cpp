/*
 * Reads V2 sound banks and single patches into a fixed set of patch slots. A path or memory file
 * goes through probe, which checks magic, version and sizes without storing anything; load then
 * wraps the bytes in a MemFile and hands them to loadBank or loadPatch through the IFile
 * interface. Both size checks rest on the tables that init derives from the parameter versions,
 * since a bank carries no version number and is recognised by its patch and globals sizes.
 * Parameters newer than the file keep their defaults.
 */
#include "dsp/V2.h"

#include "base/MemoryFile.h"

#include <sys/stat.h>

#include <algorithm>
#include <iterator>
#include <cstring>
#include <new>

namespace V2 {

// Only paths starting with 10 or 11 are remapped; other values pass unchanged. For example 163
// takes index 3 and becomes 192, while 164 and 165 both become 193, so the mapping can't be
// reversed.
int PARAM::check(int value) const
{
    // Square is the pulse LFO and noise its sample and hold.
    static const int kLfoValues[7] = {160, 194, 191, 192, 193, 193, 195};
    const bool lfo = path[0] == 10 || path[0] == 11; // "lfo1", "lfo2"
    if (lfo && value >= 160 && value <= 166) return kLfoValues[value - 160];
    return value;
}

// Memory stream.

MemFile::~MemFile()
{
    file.release();
}

bool MemFile::open(const char* path, int)
{
    return file.open(path);
}

// All or nothing: when fewer than n bytes remain, nothing is copied, the position moves to the end
// and 0 is returned. File::read can return a partial count instead, so callers compare with the
// full size.
uint32_t MemFile::read(void* buffer, uint32_t n)
{
    if (file.remaining() < n) {
        file.seek(file.size);
        return 0;
    }
    file.read(buffer, n);
    return n;
}

// Returns 1 for success, not the byte count that File::write returns.
uint32_t MemFile::write(const void* buffer, uint32_t n)
{
    if (!file.write(buffer, n)) {
        file.seek(file.size);
        return 0;
    }
    return 1;
}

void MemFile::close()
{
    file.release();
}

// The three seeks meet here with a signed 64-bit target, so a negative sum can't wrap. From
// position 10, seekcur(-20) gives -10: the position becomes 0 and the result is false. A target
// equal to the size is valid and means the end.
bool MemFile::moveTo(int64_t target)
{
    if (target < 0) {
        file.seek(0);
        return false;
    }
    if (target > int64_t(file.size)) {
        file.seek(file.size);
        return false;
    }
    file.seek(uint32_t(target));
    return true;
}

bool MemFile::seek(int64_t offset)
{
    return moveTo(offset);
}

bool MemFile::seekcur(int64_t offset)
{
    return moveTo(int64_t(file.offset()) + offset);
}

bool MemFile::seekend(int64_t offset)
{
    return moveTo(int64_t(file.size) + offset);
}

uint32_t MemFile::tell()
{
    return file.offset();
}

uint32_t MemFile::size()
{
    return file.size;
}

uint8_t MemFile::getsU8()
{
    return file.readLE<uint8_t>();
}

uint32_t MemFile::getsU32()
{
    return file.readLE<uint32_t>();
}

// File stream.

bool File::open(const char* path, int)
{
    close();
    if (!path) return false;
    file = std::fopen(path, "rb");
    if (!file) return false;
    struct stat st;
    // Only regular files are accepted, and only up to the largest size that the 32-bit length can
    // hold.
    if (fstat(fileno(file), &st) != 0 || !S_ISREG(st.st_mode) || st.st_size > 0xFFFFFFFFll) {
        close();
        return false;
    }
    length = uint32_t(st.st_size);
    return true;
}

uint32_t File::read(void* buffer, uint32_t n)
{
    return file ? uint32_t(std::fread(buffer, 1, n, file)) : 0;
}

uint32_t File::write(const void* buffer, uint32_t n)
{
    return file ? uint32_t(std::fwrite(buffer, 1, n, file)) : 0;
}

void File::close()
{
    if (file) std::fclose(file);
    file = nullptr;
    length = 0;
}

// Unlike MemFile, fseek accepts a target past the end, so true doesn't prove that bytes are there.
bool File::seek(int64_t offset)
{
    return file && std::fseek(file, long(offset), SEEK_SET) == 0;
}

bool File::seekcur(int64_t offset)
{
    return file && std::fseek(file, long(offset), SEEK_CUR) == 0;
}

bool File::seekend(int64_t offset)
{
    return file && std::fseek(file, long(offset), SEEK_END) == 0;
}

uint32_t File::tell()
{
    if (!file) return 0;
    const long at = std::ftell(file);
    return at < 0 ? 0 : uint32_t(at);
}

uint8_t File::getsU8()
{
    const int c = file ? std::fgetc(file) : EOF;
    return c == EOF ? 0 : uint8_t(c);
}

// Assembled byte by byte, so the value is little-endian on any host. A short read gives 0, which
// callers can't tell from a stored 0.
uint32_t File::getsU32()
{
    uint8_t b[4];
    if (read(b, 4) != 4) return 0;
    return uint32_t(b[0]) | uint32_t(b[1]) << 8 | uint32_t(b[2]) << 16 | uint32_t(b[3]) << 24;
}

// The bank.

namespace {

constexpr int kGroupParams[17] = {0, 2, 8, 14, 20, 23, 26, 28, 32, 38, 44, 51, 58, 68, 72, 79, 88};
constexpr int kGroupGlobals[5] = {0, 4, 11, 13, 22};
constexpr int kTableEnd = kStoredParams - 1; // the last row a destination may walk to

} // namespace

// Copies kNameSize bytes whatever the text's length, so the source must be that large; the last
// byte is then forced to 0.
void Presets::setName(int slot, const char* text)
{
    std::memcpy(names[slot], text, kNameSize);
    names[slot][kNameSize - 1] = 0;
}

// Puts everything back to defaults, dropping any loaded bank. The buffer is allocated once and
// reused by later calls until close frees it.
void Presets::init()
{
    if (!buffer) {
        buffer = new uint8_t[kMapSize];
        patchMap = reinterpret_cast<PatchBinary::Map*>(buffer);
    }
    std::memset(buffer, 0, kMapSize);
    for (int i = 0; i < kPatches; ++i) {
        patchMap->offsets[i] = uint32_t(512 + sizeof(PatchBinary) * size_t(i));
        patch(i) = defaultPatch;
        std::snprintf(names[i], kNameSize, "Init Patch #%03d", i);
    }
    // One more default patch follows the last slot, so kMapSize must cover 512 bytes plus kPatches
    // + 1 patches.
    std::memcpy(buffer + 512 + kPatches * sizeof(PatchBinary), &defaultPatch, sizeof(PatchBinary));
    std::memcpy(globals, defaultGlobals, sizeof globals);

    highestVersion = 6;
    for (const PARAM& p : params)
        highestVersion = std::max(highestVersion, p.version);
    for (const PARAM& p : globalParams)
        highestVersion = std::max(highestVersion, p.version);
    highestVersion = std::min(highestVersion, kVersions - 1);
    for (int v = 0; v < kVersions; ++v) {
        // A stored patch is one byte per parameter known to version v, one count byte and three
        // bytes for each modulation slot, used or not. With 80 known parameters that is 81 + 3 *
        // kStoredModulations.
        patchSizes[v] = 1 + 3 * kStoredModulations;
        globalSizes[v] = 0;
        for (const PARAM& p : params)
            patchSizes[v] += p.version <= v;
        for (const PARAM& p : globalParams)
            globalSizes[v] += p.version <= v;
    }
    std::copy(std::begin(kGroupParams), std::end(kGroupParams), groupParams);
    std::copy(std::begin(kGroupGlobals), std::end(kGroupGlobals), groupGlobals);
    current = 0;
    std::memset(speech, 0, sizeof speech);
    for (int i = 0; i < kSpeechTexts; ++i)
        texts[i] = speech[i];
    std::snprintf(speech[0], kSpeechSize, "%s", defaultSpeech);
    loaded = false;
}

void Presets::close()
{
    delete[] buffer;
    buffer = nullptr;
    patchMap = nullptr;
}

void Presets::initPatch()
{
    if (!buffer) init();
    const int slot = int(current % kPatches);
    patch(slot) = defaultPatch;
    std::snprintf(names[slot], kNameSize, "Init Patch #%03d", slot);
}

Qx::Probe Presets::probe(const unsigned char* bytes, size_t size) const
{
    using Qx::Probe;
    Qx::CMemoryFile file(bytes, uint32_t(std::min<size_t>(size, UINT32_MAX)));
    const Probe bank = Qx::probeMagic(bytes, size, "v2p0");
    if (bank != Probe::No) {
        if (bank == Probe::NeedMoreBytes) return bank;
        file.skip(4 + kPatches * kNameSize);
        const uint32_t D = file.readLE<uint32_t>();
        if (file.overrun()) return Probe::NeedMoreBytes;
        const uint32_t patchData = file.offset();
        // As the load picks the version: a globals size after the patch data must match it too.
        const bool globalsFollow = uint64_t(patchData) + D < size;
        file.skip(D);
        const uint32_t G = file.readLE<uint32_t>();
        // Newest first, so versions with equal sizes resolve to the newer one, as in loadBank.
        // When the patch data is cut short no globals size can be read, so the patch size alone
        // decides and the answer is NeedMoreBytes.
        for (int v = highestVersion; v >= 0; --v)
            if (patchSizes[v] == D / kPatches && (!globalsFollow || globalSizes[v] == G))
                return uint64_t(patchData) + D <= size ? Probe::Yes : Probe::NeedMoreBytes;
        return Probe::No;
    }
    const Probe patch = Qx::probeMagic(bytes, size, "v2p1");
    if (patch != Probe::Yes) return patch;
    file.skip(4 + kNameSize);
    const int32_t version = file.readLE<int32_t>();
    if (file.overrun()) return Probe::NeedMoreBytes;
    // Must come before patchSizes is indexed with the file's own number.
    if (version < 0 || version > highestVersion) return Probe::No;
    // The version's parameters, then the modulation count and its modulations.
    const uint32_t parameters = patchSizes[version] - 1 - 3 * kStoredModulations;
    if (file.remaining() < parameters + 1) return Probe::NeedMoreBytes;
    file.skip(parameters);
    const uint8_t count = file.readLE<uint8_t>();
    // Only the modulations in use are required; a single patch may end without its unused slots.
    return file.remaining() < 3u * count ? Probe::NeedMoreBytes : Probe::Yes;
}

bool Presets::load(Qx::CMemoryFile& memory)
{
    if (probe(memory.data, memory.size) != Qx::Probe::Yes) {
        memory.release();
        return false;
    }
    MemFile file(memory);
    if (!buffer) init();
    char magic[4];
    if (file.read(magic, 4) != 4) return false;
    bool ok = false;
    if (std::memcmp(magic, "v2p0", 4) == 0)
        ok = loadBank(file);
    else if (std::memcmp(magic, "v2p1", 4) == 0)
        ok = loadPatch(file, int(current % kPatches), -1);
    // A failed load doesn't take back an earlier success.
    loaded = loaded || ok;
    return ok;
}

bool Presets::load(const char* path)
{
    Qx::CMemoryFile memory;
    if (!memory.open(path)) return false;
    return load(memory);
}

bool Presets::loadBank(IFile& file)
{
    char read[kPatches][kNameSize];
    if (file.read(read, sizeof read) != sizeof read) return false;
    for (int i = 0; i < kPatches; ++i)
        setName(i, read[i]);

    const uint32_t D = file.getsU32();
    const uint32_t patchData = file.tell();
    // A bank that ends with its patches has no globals size: the patch size alone decides.
    const bool globalsFollow = file.seekcur(int64_t(D)) && !file.eof();
    const uint32_t G = file.getsU32();
    // The look ahead at the globals size is undone, since the patches are read from here once the
    // version is known.
    file.seek(patchData);

    const uint32_t P = D / kPatches;
    int version = -1;
    for (int v = highestVersion; v >= 0 && version < 0; --v)
        if (patchSizes[v] == P && (globalSizes[v] == G || !globalsFollow)) version = v;
    if (version < 0) return false;

    for (int i = 0; i < kPatches; ++i)
        if (!loadPatch(file, i, version)) return false;

    // Past the patch data: the globals field again, then the optional speech texts.
    file.seek(int64_t(patchData) + D);
    if (!file.eof()) {
        std::memcpy(globals, defaultGlobals, sizeof globals);
        const uint32_t size = file.getsU32();
        // A block of at least kGlobals bytes holds them all: they are read at once and any surplus
        // is skipped. A smaller one holds one byte for each global the bank's version knows.
        if (size > uint32_t(kGlobals - 1)) {
            if (file.read(globals, kGlobals) != kGlobals) return false;
            file.seekcur(int64_t(size) - kGlobals);
        } else {
            for (int i = 0; i < kGlobals; ++i)
                if (globalParams[i].version <= version) globals[i] = file.getsU8();
        }
    }

    std::memset(speech, 0, sizeof speech);
    if (file.eof()) return true;
    const uint32_t S = file.getsU32();
    // Limited by the stated size, the buffer and the bytes left. Without the last limit, MemFile's
    // all-or-nothing read would drop a shortened text block entirely. The inner min keeps the
    // subtraction from wrapping when the position lies past the end.
    const uint32_t n =
        std::min({S, uint32_t(sizeof speech), file.size() - std::min(file.size(), file.tell())});
    file.read(speech, n);
    // Each text ends inside its own 256 bytes.
    for (char* text : texts)
        text[kSpeechSize - 1] = 0;
    return true;
}

bool Presets::loadPatch(IFile& file, int slot, int version)
{
    if (slot < 0 || slot >= kPatches) return false;
    char name[kNameSize];
    // Version -1 marks a single patch, which carries its own name and version; in a bank, loadBank
    // has already dealt with both.
    const bool named = version == -1;
    if (named) {
        if (file.read(name, kNameSize) != kNameSize) return false;
        // Checked first because a short File::getsU32 returns 0, which would pass as version 0.
        if (file.size() - std::min(file.size(), file.tell()) < 4) return false;
        version = int(int32_t(file.getsU32()));
    }
    if (version < 0 || version > highestVersion) return false;

    PatchBinary in = defaultPatch;
    for (int j = 0; j < kStoredParams; ++j)
        if (params[j].version <= version) {
            if (file.read(&in.params[j], 1) != 1) return false;
        }
    if (file.read(&in.count, 1) != 1) return false;
    for (int e = 0; e < in.count; ++e) {
        // Suppose only row 3 is newer than the file. A stored destination of 2 stays 2, 3 becomes
        // 4 and 5 becomes 6. The loop's bound grows with the destination, so neighbouring newer
        // rows are stepped over too: with 3 and 4 both newer, 3 becomes 5.
        Modulation& m = in.modulations[e];
        if (file.read(&m, 3) != 3) return false;
        // Destinations count only the parameters of the file's version: step past the newer ones.
        for (int j = 0; j <= m.destination && j <= kTableEnd; ++j)
            if (params[j].version > version) m.destination = uint8_t(m.destination + 1);
    }
    // Unused slots still take up space in a bank, and the next patch begins after them. The result
    // is ignored because a single patch may end earlier.
    file.seekcur(int64_t(kStoredModulations - in.count) * 3);
    // The slot is written only once the whole patch has been read, so a failed read leaves its old
    // patch in place.
    patch(slot) = in;
    if (named) setName(slot, name);
    return true;
}

} // namespace V2
