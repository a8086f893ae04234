/*
 * Holds one sample's sound as a float buffer per channel and moves it between audio files, project
 * archives and memory. WAV data are decoded straight into the buffers, at a full scale of plus or
 * minus 0.5; FLAC and Ogg data are first unpacked into a WAV image in memory and then take the
 * same path. Saving runs the other way, turning floats back into integers of the stored depth for
 * WAV or FLAC. The buffers have one spare element before frame 0 and guard frames after the sound,
 * and the copying, mixing and saving code relies on both. The preview is a cached picture of the
 * samples, so code that changes them must rebuild it afterwards.
 */
#include "instruments/PelornSampleFile.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <utility>
#include <new>
#include <vector>

#include "base/MemoryFile.h"
#include "base/System.h"
#include "instruments/Codecs.h"
#include "model/FileKind.h"
#include "model/XMLTag.h"
#include "model/Zip.h"

namespace Qx {

// ---- PelornWave ---------------------------------------------------------------------------------

namespace {

// Returns a pointer one element into the block, so that index -1 can be read as well as 0 to
// frames - 1. The contents start at zero, and a request for 0 frames still gives a non-null
// pointer. Failure gives null instead of an exception.
template <typename T> T* allocGuarded(uint32_t frames)
{
    T* p = new (std::nothrow) T[size_t(frames) + 1]();
    return p ? p + 1 : nullptr;
}

// Steps back to the address that new[] returned, which is the one delete[] needs. The pointer is
// set to null, so a second call does nothing.
template <typename T> void freeGuarded(T*& p)
{
    if (p) delete[](p - 1);
    p = nullptr;
}

// The copy starts at index -1 to include the leading guard element, hence frames + 1 items. The
// source must come from allocGuarded with at least that many frames; a plain array would be read
// before its start.
template <typename T> T* copyGuarded(const T* source, uint32_t frames)
{
    T* p = allocGuarded<T>(frames);
    if (p && source) std::memcpy(p - 1, source - 1, (size_t(frames) + 1) * sizeof(T));
    return p;
}

uint32_t rd16(const unsigned char* p)
{
    return uint32_t(p[0]) | uint32_t(p[1]) << 8;
}

uint32_t rd32(const unsigned char* p)
{
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

// Writes the low `bytes` bytes of v, lowest first, and b limits that to 8. Write errors are not
// reported here; saveWAV asks ferror once at the end.
void wr(FILE* f, int64_t v, unsigned bytes)
{
    unsigned char b[8];
    for (unsigned i = 0; i < bytes; i++)
        b[i] = uint8_t(uint64_t(v) >> (8 * i));
    std::fwrite(b, 1, bytes, f);
}

// Accepts both kinds of slash, so "a/b\c.wav" gives "c.wav". The result points into `path` and
// lives as long as it does; a path that ends in a slash gives an empty name.
const char* lastComponent(const char* path)
{
    const char* name = path;
    for (const char* p = path; *p; p++)
        if (*p == '/' || *p == '\\') name = p + 1;
    return name;
}

// Keeps the closing slash, so that a file name can be appended directly: "x/y.kvs" gives "x/". A
// bare file name gives an empty string, which leaves the appended name relative.
std::string folderOf(const char* path)
{
    return std::string(path, size_t(lastComponent(path) - path));
}

} // namespace

// The pointer lies one element into its block, so it must be released with freeBuffer and not with
// delete[].
float* PelornWave::allocFloats(uint32_t frames)
{
    return allocGuarded<float>(frames);
}

uint16_t* PelornWave::allocShorts(uint32_t frames)
{
    return allocGuarded<uint16_t>(frames);
}

void PelornWave::freeBuffer(float*& buffer)
{
    freeGuarded(buffer);
}

void PelornWave::freeBuffer(uint16_t*& buffer)
{
    freeGuarded(buffer);
}

// Leaves scale as it was. decodeImage depends on that: it sets the scale first and then calls
// create(), which comes through here.
void PelornWave::free()
{
    for (int c = 0; c < 2; c++) {
        freeGuarded(data[c]);
        freeGuarded(data16[c]);
    }
    frames = 0;
    channels = 0;
}

// The count is limited to 0 to 2. With 0 it succeeds without buffers but still records the length.
// If the second channel cannot be allocated, the first is released too, so a failed call leaves no
// half-built wave.
bool PelornWave::create(int count, uint32_t length)
{
    free();
    count = std::clamp(count, 0, 2);
    for (int c = 0; c < count; c++) {
        data[c] = allocFloats(length);
        if (!data[c]) {
            free();
            return false;
        }
    }
    frames = length;
    channels = uint32_t(count);
    return true;
}

// The self-assignment test must come before free(), which would otherwise destroy the source. A
// channel that is null in the source stays null here.
PelornWave& PelornWave::operator=(const PelornWave& other)
{
    if (this == &other) return *this;
    free();
    for (int c = 0; c < 2; c++) {
        if (other.data[c]) data[c] = copyGuarded(other.data[c], other.frames);
        if (other.data16[c]) data16[c] = copyGuarded(other.data16[c], other.frames);
    }
    frames = other.frames;
    channels = other.channels;
    scale = other.scale;
    return *this;
}

// Takes over the buffers themselves, so no samples are copied and nothing can fail. The source
// ends with null buffers and zero counts, and its destructor has nothing left to release.
PelornWave& PelornWave::operator=(PelornWave&& other) noexcept
{
    if (this == &other) return *this;
    free();
    for (int c = 0; c < 2; c++) {
        data[c] = std::exchange(other.data[c], nullptr);
        data16[c] = std::exchange(other.data16[c], nullptr);
    }
    frames = std::exchange(other.frames, 0u);
    channels = std::exchange(other.channels, 0u);
    scale = std::exchange(other.scale, 0.0f);
    return *this;
}

// ---- PelornSampleFile ---------------------------------------------------------------------------

PelornSampleFile::PelornSampleFile() = default;

PelornSampleFile::~PelornSampleFile() = default;

PelornSampleFile::PelornSampleFile(const PelornSampleFile& other)
{
    *this = other;
}

PelornSampleFile& PelornSampleFile::operator=(const PelornSampleFile& other)
{
    if (this == &other) return *this;
    clear();
    filename = other.filename;
    speed = other.speed;
    rate = other.rate;
    pitch = other.pitch;
    bits = other.bits;
    std::memcpy(header, other.header, sizeof header);
    data = other.data;
    // The four crossfade waves exist only once they have been needed. They are copied only if the
    // source has them and the allocation here succeeds.
    if (other.crossfades && crossfade())
        for (int i = 0; i < 4; i++)
            crossfades[i] = other.crossfades[i];
    channels = other.channels;
    length = other.length;
    if (other.previewData) previewData.reset(new (std::nothrow) Preview(*other.previewData));
    return *this;
}

PelornSampleFile& PelornSampleFile::operator=(PelornSampleFile&& other) noexcept
{
    if (this == &other) return *this;
    clear();
    // clear() has just emptied this name, so the swap hands the source an empty string.
    filename.swap(other.filename);
    speed = other.speed;
    rate = other.rate;
    pitch = other.pitch;
    bits = other.bits;
    std::memcpy(header, other.header, sizeof header);
    data = std::move(other.data);
    crossfades = std::move(other.crossfades);
    channels = other.channels;
    length = other.length;
    previewData = std::move(other.previewData);
    // Brings the source's remaining fields, such as rate and pitch, back to their cleared values
    // as well, so that they do not describe sound it no longer has.
    other.clear();
    return *this;
}

// Does not touch `failure`, so the text of a failed load outlives the clearing that follows it. A
// pitch of 60 is the default that the XML writer leaves out.
void PelornSampleFile::clear()
{
    filename.clear();
    speed = rate = bits = channels = length = 0;
    pitch = 60;
    std::memset(header, 0, sizeof header);
    data.free();
    data.scale = 0.0f;
    crossfades.reset();
    previewData.reset();
}

// Allocates the four waves on first use and returns the same array afterwards. Callers must test
// for null, which means that memory ran out.
PelornWave* PelornSampleFile::crossfade()
{
    if (!crossfades) crossfades.reset(new (std::nothrow) PelornWave[4]);
    return crossfades.get();
}

// Makes silent data of the given format, with the guard frames on top of the length. The scale of
// 0 marks the values as plain integers of that depth, which integerAt and fullScale treat
// differently from scaled floats. Negative arguments count as 0, and without channels it succeeds
// with no buffers.
bool PelornSampleFile::create(int count, int depth, int frameRate, int frames)
{
    if (!data.empty()) clear();
    speed = rate = uint32_t(std::max(frameRate, 0));
    bits = uint32_t(std::max(depth, 0));
    channels = uint32_t(std::clamp(count, 0, 2));
    length = uint32_t(std::max(frames, 0));
    data.scale = 0.0f;
    if (channels < 1) return true;
    if (!data.create(int(channels), length + kGuardFrames)) {
        clear();
        return false;
    }
    return true;
}

// The guard frames are not part of what is written to files.
uint32_t PelornSampleFile::savedFrames() const
{
    return length;
}

// ---- reading WAV --------------------------------------------------------------------------------

bool PelornSampleFile::loadWAV(CMemoryFile& image, WAV_smpl* loops)
{
    // Old data go first, so a failed load does not leave the previous sound in place. The loops
    // are emptied for the same reason.
    clear();
    if (loops) loops->clear();
    failure = decodeImage(image, loops);
    if (!failure) return true;
    // A decode may fail after header, scale or length have been set, so the fields are cleared
    // again.
    clear();
    if (loops) loops->clear();
    return false;
}

namespace {

constexpr uint32_t kExtensible = 0xFFFE;

// The loop record of a "smpl" chunk: nine fields, then 24 bytes a loop, as many as it holds.
void readLoops(CMemoryFile& chunk, WAV_smpl& loops)
{
    // The nine fixed fields take 4 bytes each. A shorter chunk leaves the record as it was, with
    // `present` not set here.
    if (chunk.remaining() < 36) return;
    uint32_t* fields[] = {&loops.manufacturer, &loops.product,       &loops.samplePeriod,
                          &loops.unityNote,    &loops.pitchFraction, &loops.smpteFormat,
                          &loops.smpteOffset,  &loops.loopCount,     &loops.samplerData};
    for (uint32_t* field : fields)
        *field = chunk.readLE<uint32_t>();
    loops.present = true;
    // The stated count is cut to what the chunk can hold: 5 stated loops with 60 bytes left give
    // 60 / 24 = 2. loopCount is changed to match, so it can be used as the length of the array.
    const uint32_t held = std::min<uint32_t>(loops.loopCount, chunk.remaining() / 24);
    loops.loopCount = held;
    loops.loops.reset(held ? new WAV_smpl::SampleLoop[held] : nullptr);
    for (uint32_t l = 0; l < held; l++) {
        WAV_smpl::SampleLoop& loop = loops.loops[l];
        uint32_t* values[] = {&loop.identifier, &loop.type,     &loop.start,
                              &loop.end,        &loop.fraction, &loop.playCount};
        for (uint32_t* value : values)
            *value = chunk.readLE<uint32_t>();
    }
}

// The next chunk's name and stated size; false when fewer than 8 bytes remain. A chunk's name
// never starts with 0: zeros here are padding that a writer added or an empty format extension
// that it did not count.
bool nextChunk(CMemoryFile& file, char (&id)[4], uint32_t& size)
{
    while (file.remaining() >= 8 && file.peek() == 0)
        file.skip(1);
    if (file.remaining() < 8) return false;
    file.read(id, 4);
    size = file.readLE<uint32_t>();
    return true;
}

} // namespace

Probe PelornSampleFile::probeWAV(const unsigned char* bytes, size_t size)
{
    // The RIFF size between the two names is not trusted.
    const Probe wave = probeRIFF(bytes, size, "WAVE");
    if (wave != Probe::Yes) return wave;
    CMemoryFile file(bytes, uint32_t(std::min<size_t>(size, UINT32_MAX)));
    // Skips the 4-byte name, the 4-byte size and the 4-byte form type to reach the first chunk.
    file.seek(12);
    bool haveFormat = false, haveSamples = false;
    char id[4];
    uint32_t chunk = 0;
    while (!(haveFormat && haveSamples)) {
        if (!nextChunk(file, id, chunk)) return Probe::NeedMoreBytes;
        // The first format chunk is the one read; a later one changes nothing.
        if (std::memcmp(id, "fmt ", 4) == 0 && !haveFormat) {
            if (chunk < 16) return Probe::No;
            if (chunk > file.remaining()) return Probe::NeedMoreBytes;
            haveFormat = true;
        } else if (std::memcmp(id, "data", 4) == 0) {
            // An empty data chunk does not count, in line with decodeImage, which passes over it
            // too.
            haveSamples = haveSamples || chunk > 0;
        }
        // Leaves before the size test below, so the sample bytes themselves need not be present
        // yet; the chunk's header is enough for a yes.
        if (haveFormat && haveSamples) break;
        if (uint64_t(chunk) + (chunk & 1) > file.remaining()) return Probe::NeedMoreBytes;
        file.skip(size_t(chunk) + (chunk & 1));
    }
    return Probe::Yes;
}

// Returns null on success and otherwise a fixed text that says what stopped it. It may leave
// fields partly filled on failure; loadWAV clears them.
const char* PelornSampleFile::decodeImage(CMemoryFile& image, WAV_smpl* loops)
{
    if (!image.data) return "No data.";
    // Keeps the raw first 44 bytes, the length of the plain header that saveWAV writes. A shorter
    // image leaves the header zeroed.
    if (image.size >= 44) std::memcpy(header, image.data, 44);
    CMemoryFile file(image.data, image.size);
    if (!file.readMagic("RIFF")) return "Not a RIFF file.";
    // The RIFF size is not trusted: writers that stream leave it wrong, so the bytes present
    // bound the walk.
    file.readLE<uint32_t>();
    if (!file.readMagic("WAVE")) return "Not a WAVE file.";

    CMemoryFile format, samples;
    bool haveFormat = false, haveSamples = false;
    char id[4];
    uint32_t size = 0;
    while (nextChunk(file, id, size)) {
        // Must be worked out before file.chunk(), which moves the read position past the body.
        const bool whole = size <= file.remaining();
        CMemoryFile body = file.chunk(size);
        // The walk goes on after format and samples are found, because a "smpl" chunk may stand
        // behind them. The first format chunk and the first non-empty data chunk are the ones
        // used.
        if (std::memcmp(id, "fmt ", 4) == 0) {
            if (!whole) return "The format chunk runs past the end of the file.";
            if (!haveFormat) format = std::move(body);
            haveFormat = true;
        } else if (std::memcmp(id, "data", 4) == 0) {
            // Cut short, the frames present play, as other programs play them.
            if (!haveSamples && size > 0) {
                samples = std::move(body);
                haveSamples = true;
            }
        } else if (std::memcmp(id, "smpl", 4) == 0) {
            if (loops) readLoops(body, *loops);
        }
        if (!whole) break;
        // Chunks start at even offsets: a body of 5 bytes takes 6, and without this step the next
        // name would be read one byte early.
        if (size & 1) file.skip(1);
    }
    if (!haveFormat) return file.overrun() ? "A chunk runs past the end of the file." : "No format chunk.";
    if (!haveSamples) return file.overrun() ? "A chunk runs past the end of the file." : "No data chunk.";

    uint32_t tag = format.readLE<uint16_t>();
    const uint32_t count = format.readLE<uint16_t>();
    const uint32_t frameRate = format.readLE<uint32_t>();
    format.readLE<uint32_t>(); // bytes a second
    const uint32_t blockAlign = format.readLE<uint16_t>();
    const uint32_t depth = format.readLE<uint16_t>();
    // The reads above are not tested one by one; a single check afterwards catches a chunk that
    // ended during any of them.
    if (format.overrun()) return "The format chunk is too short.";
    if (tag == kExtensible) {
        // Other programs write every 24- and 32-bit file this way: the real format is the
        // subformat's first two bytes, in a GUID whose remaining bytes are fixed.
        static const unsigned char kGuidTail[14] = {0x00, 0x00, 0x00, 0x00, 0x10, 0x00, 0x80,
                                                    0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71};
        const uint32_t extension = format.readLE<uint16_t>();
        format.skip(6); // valid bits and the speaker mask
        tag = format.readLE<uint16_t>();
        unsigned char tail[sizeof kGuidTail];
        format.readStruct<sizeof kGuidTail>(tail);
        // The extension must state at least the 22 bytes read after its size: 6 skipped, 2 for the
        // format and 14 for the rest of the GUID.
        if (format.overrun() || extension < 22 || std::memcmp(tail, kGuidTail, sizeof kGuidTail) != 0)
            return "Unknown extensible format.";
    }
    if (tag != 1 && tag != 3) return "Unsupported sample format.";
    if (count < 1 || count > 2 || depth < 8) return "Unsupported channel count or depth.";
    if (tag == 1 && depth > 32) return "Unsupported depth.";

    // 24-bit values in 4-byte containers hold the value in the container's top bytes.
    const bool container = tag == 1 && depth == 24 && blockAlign == 4 * count;
    // For 24-bit stereo, a block of 8 bytes means containers and a width of 4, while a block of 6
    // means packed values and a width of 3.
    const uint32_t width = container ? 4 : depth / 8;
    const uint64_t frameBytes = uint64_t(width) * count;

    // Maps integers to plus or minus 0.5: at 16 bits the scale is 1/65536, so -32768 becomes -0.5.
    // At 32 bits and for floats it is 1, and decodeFrames applies the factor itself. It must be
    // set before decodeFrames reads it.
    data.scale = (tag == 1 && depth < 32) ? std::ldexp(1.0f, -int(depth)) : 1.0f;
    // The checks above keep width and count at 1 or more, so the divisor is not 0. A last frame
    // that is cut short is dropped: 4003 bytes of 16-bit stereo give 1000 frames.
    const uint64_t frames = samples.size / frameBytes;
    // The length is the file's; the silent frame that ends the sound is the first guard frame.
    if (frames + kGuardFrames > UINT32_MAX) return "Too many frames.";
    length = uint32_t(frames);
    if (!data.create(int(count), length + kGuardFrames)) return "Out of memory.";
    decodeFrames(samples.data, frames, count, width, tag, depth, container);

    rate = speed = frameRate;
    bits = depth;
    channels = count;
    // Comes last because the preview is drawn from the samples, the length and the channel count,
    // all of which must be in place.
    rebuildPreview();
    return nullptr;
}

namespace {

// De-interleaves frames with one converter per format, so that the loop holds no format tests.
template <typename Convert>
void deinterleave(float* const* out, const unsigned char* s, uint64_t frames, uint32_t channels,
                  uint32_t width, Convert convert)
{
    // The read pointer moves on after each value, across channels and frames alike, so channel 0
    // of a frame is taken before channel 1.
    for (uint64_t i = 0; i < frames; i++)
        for (uint32_t c = 0; c < channels; c++, s += width)
            out[c][i] = convert(s);
}

} // namespace

void PelornSampleFile::decodeFrames(const unsigned char* s, uint64_t frames, uint32_t count, uint32_t width,
                                    uint32_t tag, uint32_t depth, bool container)
{
    float* const* out = data.data;
    const float scale = data.scale;
    if (tag == 3) {
        // 32-bit floats at half scale; other float widths stay silent.
        if (depth == 32)
            deinterleave(out, s, frames, count, width, [](const unsigned char* q) {
                // The value is assembled as an integer and its bits are copied over, which works
                // at unaligned addresses and whatever the byte order of the machine.
                const uint32_t raw = rd32(q);
                float f;
                std::memcpy(&f, &raw, 4);
                return f * 0.5f;
            });
    } else if (depth == 8) {
        // 8-bit WAV values are unsigned with silence at 128: byte 0 becomes -0.5 and byte 255
        // becomes 127 / 256, about 0.496.
        deinterleave(out, s, frames, count, width,
                     [scale](const unsigned char* q) { return float(int(q[0]) - 128) * scale; });
    } else if (depth == 16) {
        deinterleave(out, s, frames, count, width,
                     [scale](const unsigned char* q) { return float(int16_t(rd16(q))) * scale; });
    } else if (container) {
        // The arithmetic shift drops the unused low byte and keeps the sign: 0x40000000 becomes
        // 0x400000, which is 4194304, and times 2^-24 that is 0.25.
        deinterleave(out, s, frames, count, width,
                     [scale](const unsigned char* q) { return float(int32_t(rd32(q)) >> 8) * scale; });
    } else if (depth == 32) {
        // The scale is 1 for this depth, so the division by 2^32 stands here: 0x40000000 gives
        // 0.25.
        deinterleave(out, s, frames, count, width,
                     [](const unsigned char* q) { return float(double(int32_t(rd32(q))) / 4294967296.0); });
    } else {
        // Any other depth: its bytes little-endian, sign-extended at the depth's top bit.
        deinterleave(out, s, frames, count, width, [width, depth, scale](const unsigned char* q) {
            // For packed 24-bit data, the bytes FF FF FF give 16777215. The top bit is set, so
            // 2^24 is taken away and the value is -1. Without that step negative samples would
            // turn into large positive ones.
            uint64_t raw = 0;
            for (uint32_t b = 0; b < width; b++)
                raw |= uint64_t(q[b]) << (8 * b);
            raw &= (uint64_t(1) << depth) - 1;
            int64_t value = int64_t(raw);
            if (raw & (uint64_t(1) << (depth - 1))) value -= int64_t(1) << depth;
            return float(value) * scale;
        });
    }
}

bool PelornSampleFile::loadWAV(const char* path, WAV_smpl* loops)
{
    CMemoryFile file;
    if (!path || !file.open(path)) {
        clear();
        if (loops) loops->clear();
        return false;
    }
    if (!loadWAV(file, loops)) return false;
    // Has to follow the decoding, because loadWAV on the image clears the name.
    filename = lastComponent(path);
    return true;
}

// Unpacks the stream into a WAV image and lets loadWAV decode that, so both formats share one
// path. The early clear() matters when the decoder fails, since loadWAV is then not reached.
bool PelornSampleFile::loadFLAC(CMemoryFile& file)
{
    clear();
    CMemoryFile image;
    bool ok = false;
    {
        CMemoryFile input;
        // Reads through a second file object set to the start, so decoding begins at the first
        // byte wherever the caller had been reading.
        input.share(file);
        input.seek(0);
        FLACDecoder2 decoder(input, image);
        // Bounds the size of the decoded image by that of the encoded data, since a small stream
        // can unpack to a very large one; `refused` is checked with the other results. The limit
        // and the checksum option must be set before init().
        decoder.limit = Codec::imageLimit(file.size);
        decoder.set_md5_checking(true);
        ok = decoder.init() == FLAC__STREAM_DECODER_INIT_STATUS_OK && decoder.process_until_end_of_stream() &&
             decoder.finish() && !decoder.refused;
    }
    // The decoder's block has ended here, so it is gone before the image is rewound and read.
    image.seek(0);
    return ok && loadWAV(image, nullptr);
}

bool PelornSampleFile::loadFLAC(const char* path)
{
    clear();
    CMemoryFile probe;
    if (!path || std::strlen(path) > 1023) return false;
    FILE* f = std::fopen(path, "rb");
    if (!f) return false;
    // The file is measured first because the limit on the decoded image depends on its encoded
    // size. ftell returns -1 on failure, which is passed on as 0.
    std::fseek(f, 0, SEEK_END);
    const long encoded = std::ftell(f);
    std::fclose(f);
    CMemoryFile image;
    bool ok = false;
    {
        FLACDecoder decoder(image);
        decoder.limit = Codec::imageLimit(encoded > 0 ? uint64_t(encoded) : 0);
        decoder.set_md5_checking(true);
        ok = decoder.init(path) == FLAC__STREAM_DECODER_INIT_STATUS_OK &&
             decoder.process_until_end_of_stream() && decoder.finish() && !decoder.refused;
    }
    image.seek(0);
    if (!ok || !loadWAV(image, nullptr)) return false;
    filename = lastComponent(path);
    return true;
}

// init() does the whole decoding here: no further decoder call is made before the WAV image is
// read. The name is set last because loadWAV clears it.
bool PelornSampleFile::loadOGG(const char* path)
{
    clear();
    if (!path || std::strlen(path) > 1023) return false;
    CMemoryFile image;
    VorbisDecoder decoder(image);
    if (!decoder.init(path)) return false;
    image.seek(0);
    if (!loadWAV(image, nullptr)) return false;
    filename = lastComponent(path);
    return true;
}

bool PelornSampleFile::loadAIFF(const char* path)
{
    CMemoryFile file;
    if (!path || !file.open(path)) return false;
    const unsigned char* p = file.data;
    const uint64_t n = file.size;
    if (n < 12 || std::memcmp(p, "FORM", 4) != 0 || std::memcmp(p + 8, "AIFF", 4) != 0) return false;
    for (uint64_t pos = 12; n - pos >= 8;) {
        const uint64_t size = uint64_t(p[pos + 4]) << 24 | uint64_t(p[pos + 5]) << 16 |
                              uint64_t(p[pos + 6]) << 8 | uint64_t(p[pos + 7]);
        const uint64_t next = pos + 8 + size + (size & 1);
        if (next > n) break;
        pos = next;
    }
    // Nothing is decoded: the data present get their guard frames and preview again.
    if (length > 0)
        for (int c = 0; c < 2; c++)
            if (data.data[c])
                for (uint32_t g = length; g < data.frames; g++)
                    data.data[c][g] = data.data[c][length - 1];
    rebuildPreview();
    return true;
}

// ---- writing ------------------------------------------------------------------------------------

int64_t PelornSampleFile::integerAt(int c, uint32_t i, bool offset8) const
{
    // Without floats the 16-bit form is used, whose middle is 32768: 40960 lies 8192 above it and
    // gives 16384. Values 16384 or more above the middle double past the range and stop at 32767.
    if (!data.data[c]) {
        if (!data.data16[c]) return 0;
        return std::clamp<int64_t>((int64_t(data.data16[c][i]) - 32768) * 2, -32768, 32767);
    }
    const double x = data.data[c][i];
    // Undoes the scale from loading: at 16 bits 0.25 times 65536 is 16384. For 32 bits the
    // remainder is 0 and the factor 1, because that case multiplies by 2^32 on its own. Unscaled
    // data are integers already.
    const double g = data.scale != 0.0f ? std::ldexp(1.0, int(bits % 32)) : 1.0;
    const double xg = x * g;
    // WAV stores 8-bit values unsigned, so its writer asks for the offset of 128; FLAC takes them
    // signed and does not.
    if (bits == 8) return std::clamp<int64_t>(int64_t(std::trunc(xg)), -128, 127) + (offset8 ? 128 : 0);
    // 0.5 would become 2^31, one more than 32 bits can hold, so it and anything above turn into
    // the largest value. The lower end, -0.5, fits exactly.
    if (bits == 32) return xg >= 0.5 ? INT32_MAX : int64_t(std::trunc(std::max(xg, -0.5) * 4294967296.0));
    const int64_t top = bits >= 2 && bits <= 63 ? int64_t(1) << (bits - 1) : 0;
    if (!std::isfinite(xg)) return 0;
    // The inner limit keeps the number within 64 bits before the conversion, which is undefined
    // for larger values. The outer one then cuts it to the depth, -32768 to 32767 at 16 bits.
    return std::clamp<int64_t>(int64_t(std::clamp(std::trunc(xg), -9.0e18, 9.0e18)), -top, top - 1);
}

// Writes a plain 44-byte header and integer samples, even when the data came from a float file.
bool PelornSampleFile::saveWAV(const char* path) const
{
    FILE* f = path ? std::fopen(path, "wb") : nullptr;
    if (!f) return false;
    const uint32_t frames = savedFrames();
    const uint32_t width = bits / 8;
    const uint32_t blockAlign = width * channels;
    std::fwrite("RIFF", 1, 4, f);
    // The size counts what follows this field: 36 header bytes plus the samples. 1000 frames of
    // 16-bit stereo take 4000 bytes, so 4036 is written.
    wr(f, 36 + int64_t(frames) * blockAlign, 4);
    std::fwrite("WAVEfmt ", 1, 8, f);
    wr(f, 16, 4);
    wr(f, 1, 2);
    wr(f, channels, 2);
    wr(f, rate, 4);
    wr(f, int64_t(blockAlign) * rate, 4);
    wr(f, blockAlign, 2);
    wr(f, bits, 2);
    std::fwrite("data", 1, 4, f);
    wr(f, int64_t(frames) * blockAlign, 4);
    std::vector<unsigned char> row(blockAlign);
    for (uint32_t i = 0; i < frames; i++) {
        unsigned char* q = row.data();
        for (uint32_t c = 0; c < channels; c++) {
            const int64_t v = integerAt(int(c), i, true);
            for (uint32_t b = 0; b < width; b++)
                *q++ = uint8_t(uint64_t(v) >> (8 * b));
        }
        std::fwrite(row.data(), 1, row.size(), f);
    }
    // ferror must be asked while the stream is still open. fclose is called even after an error,
    // and its own result counts because it writes out what is still buffered.
    const bool ok = std::ferror(f) == 0;
    return std::fclose(f) == 0 && ok;
}

bool PelornSampleFile::saveFLAC(const char* path) const
{
    if (!path) return false;
    const bool shorts = !data.data[0] && data.data16[0];
    // 32-bit data go down to 24 bits: the decoders read no deeper streams, and a sample saved
    // into a project must load again.
    const bool wide = !shorts && bits == 32;
    const uint32_t depth = shorts ? 16 : wide ? 24 : bits;
    const uint32_t frames = savedFrames();
    std::vector<FLAC__int32> interleaved;
    try {
        interleaved.resize(size_t(frames) * channels);
    } catch (const std::bad_alloc&) {
        return false;
    }
    // Going from 32 to 24 bits drops the low 8 bits: 0.25 is 1073741824 at 32 bits and 4194304
    // after the shift.
    for (uint32_t i = 0; i < frames; i++)
        for (uint32_t c = 0; c < channels; c++)
            interleaved[size_t(i) * channels + c] =
                FLAC__int32(integerAt(int(c), i, false) >> (wide ? 8 : 0));
    FLACEncoder encoder;
    // The settings only take effect before init(). With verify on, the encoder decodes its own
    // output and reports a mismatch as a failure.
    bool ok = encoder.set_verify(true) && encoder.set_do_mid_side_stereo(true) &&
              encoder.set_apodization("tukey(5e-1)") && encoder.set_max_lpc_order(8) &&
              encoder.set_qlp_coeff_precision(0) && encoder.set_do_qlp_coeff_prec_search(false) &&
              encoder.set_do_exhaustive_model_search(false) && encoder.set_min_residual_partition_order(0) &&
              encoder.set_max_residual_partition_order(5) && encoder.set_channels(channels) &&
              encoder.set_sample_rate(rate) && encoder.set_total_samples_estimate(frames) &&
              encoder.set_bits_per_sample(depth);
    ok = ok && encoder.init(path) == FLAC__STREAM_ENCODER_INIT_STATUS_OK;
    if (!ok) return false;
    ok = frames == 0 || encoder.process_interleaved(interleaved.data(), frames);
    // finish() stands first so that it runs and closes the file even when the encoding failed.
    return encoder.finish() && ok;
}

// Writes the attributes that differ from their defaults, then stores the sound in the archive if
// asked. The result speaks for the archive entry; the element is written before it.
bool PelornSampleFile::save(FILE* xml, const char* archivePath, int index, bool withData) const
{
    XMLTag tag("samplefile", XMLTag::Empty);
    if (speed != 0) tag.add("speed", (long long)speed);
    if (pitch != 60) tag.add("pitch", int(pitch));
    if (!filename.empty()) tag.add("filename", filename);
    if (length != 0) tag.add("frames", (long long)length);
    if (holdsLastFrame()) tag.add("held", 1);
    putXMLTag(xml, tag, false, false);
    return !withData || saveEntry(archivePath, index);
}

// Tells whether the guard frames repeat the last frame instead of being silent, which the "held"
// attribute records because the guard frames are not saved. With a last frame of 0.2, all guard
// frames must be 0.2 too. In stereo both channels must match, but one with a last value other than
// 0 is enough.
bool PelornSampleFile::holdsLastFrame() const
{
    if (length == 0 || data.frames <= length) return false;
    bool sounding = false;
    for (uint32_t c = 0; c < data.channels && c < 2; c++) {
        const float* x = data.data[c];
        if (!x) continue;
        for (uint32_t i = length; i < data.frames; i++)
            if (x[i] != x[length - 1]) return false;
        sounding = sounding || x[length - 1] != 0.0f;
    }
    // A silent last frame holds either way.
    return sounding;
}

bool PelornSampleFile::saveEntry(const char* archivePath, int index) const
{
    // An empty sample has no entry, and that counts as success.
    if (length == 0 || !archivePath) return true;
    // Scratch files are made afresh, never opened through a name someone else could plant.
    std::string temp;
    if (!System::ReserveUniqueFile(temp, folderOf(archivePath) + "~zelksmp", ".tmp")) return false;
    char entry[32];
    // The number is padded to three digits, so index 7 gives "Sample 007.flac".
    std::snprintf(entry, sizeof entry, "Sample %.3d.flac", index);
    const bool ok = saveFLAC(temp.c_str()) && ZIP::zip(temp.c_str(), archivePath, entry);
    // Removes the scratch file whether or not the steps before it succeeded.
    std::remove(temp.c_str());
    return ok;
}

bool PelornSampleFile::save(const char* archivePath) const
{
    // Ogg Vorbis data are kept as FLAC under their own name: there is no Vorbis writer, and the
    // loader reads FLAC data in any entry of a single-sample instrument.
    const int kind = isSample(filename.c_str());
    // Kind 1 is written as WAV, 3 and 4 as FLAC. A stored name of another kind is refused before a
    // scratch file is made.
    if (!archivePath || (kind != 1 && kind != 3 && kind != 4)) return false;
    // The data pass through a file of our own name: the stored name may hold folders.
    std::string folder, temp;
    if (!System::GetPreferencesPath(folder, "") ||
        !System::ReserveUniqueFile(temp, folder + "/~zelksnd", ".tmp"))
        return false;
    const bool ok = (kind == 1 ? saveWAV(temp.c_str()) : saveFLAC(temp.c_str())) &&
                    ZIP::zip(temp.c_str(), archivePath, filename.c_str());
    std::remove(temp.c_str());
    return ok;
}

// ---- analysis -----------------------------------------------------------------------------------

void PelornSampleFile::buildPreview(Preview* out, long long first, long long last) const
{
    // The output is emptied first, so an empty range or missing float data give a blank preview.
    out->clear();
    if (first >= last || !data.data[0]) return;
    // Frames per column, usually not a whole number. With w = 2.5 and first = 0, the first four
    // columns end before frames 2, 5, 7 and 10, so rounding does not add up across the picture.
    const double w = double(last - first + 1) / kPreviewColumns;
    const int shown = channels == 2 && data.data[1] ? 2 : 1;
    // The column value trunc(x * 101 + 0.5001) rises with x: a column's extremes come from its
    // extreme samples. Values far outside full scale (float files may hold any) stay beyond it.
    auto toColumn = [](float x) {
        const double v = std::trunc(double(x) * 101.0 + 0.5001);
        // NaN is the value that does not equal itself; it cannot be converted to an integer and
        // counts as 0.
        return v == v ? int(std::clamp(v, -1.0e6, 1.0e6)) : 0;
    };
    for (int c = 0; c < shown; c++) {
        const float* x = data.data[c];
        Preview::Column* columns = out->columns[c];
        bool previous = false;
        int prevMax = 0, prevMin = 0;
        long long i = first;
        for (int k = 1; k <= kPreviewColumns; k++) {
            // Column k holds the frames before first + trunc(k * w), the last one those before last.
            const long long to = std::min(first + (long long)(k * w), last);
            // The range asked for may begin before frame 0 or end past the sound; just the part
            // inside is read.
            const long long from = std::max(i, 0LL), stop = std::min<long long>(to, length);
            i = std::max(i, to);
            // With fewer frames than columns, some columns get none. They stay blank, and the next
            // filled one is not joined to the one before the gap.
            if (from >= stop) {
                previous = false;
                continue;
            }
            float hi = x[from], lo = x[from];
            for (long long j = from + 1; j < stop; j++) {
                hi = std::max(hi, x[j]);
                lo = std::min(lo, x[j]);
            }
            int mx = toColumn(hi), mn = toColumn(lo);
            // Stretches a column that lies wholly above or below its neighbour so that the drawn
            // line has no break: after one from 5 to 10, one from 20 to 30 becomes 12 to 30.
            if (previous && mn > prevMax) mn = prevMax + 2;
            if (previous && mx < prevMin) mx = prevMin - 2;
            // The values are remembered before the cut to the visible range, so joining works on
            // the real heights.
            prevMax = mx;
            prevMin = mn;
            previous = true;
            // Limits the picture to 50 above and 50 below: a sample of 0.5 gives 51 and is shown
            // as 50.
            columns[k - 1].max = std::min(mx, 50);
            columns[k - 1].min = mn < -49 ? -50 : mn;
        }
    }
}

// The shared blank preview stands in when none was built, so callers need no null test. The
// reference to a built one ends when the sample is cleared.
const PelornSampleFile::Preview& PelornSampleFile::preview() const
{
    static const Preview empty;
    return previewData ? *previewData : empty;
}

// Must be called after samples, length or channel count change. The old storage is used again, and
// if none can be allocated, preview() falls back to the blank one.
void PelornSampleFile::rebuildPreview()
{
    if (!previewData) previewData.reset(new (std::nothrow) Preview);
    if (previewData) buildPreview(previewData.get(), 0, length);
}

int PelornSampleFile::getActiveLength() const
{
    if (channels == 0 || length == 0) return 0;
    for (uint32_t i = length; i-- > 0;)
        for (uint32_t c = 0; c < channels && c < 2; c++)
            if (data.data[c] && data.data[c][i] > 0.0f) return int(i + 1);
    return 0;
}

// Compares the first channel with itself shifted by each lag, wrapping at the end, and keeps the
// lag with the highest score; a score of 1 is a perfect repeat. The work is the number of lags
// times the number of frames, so long samples take long.
bool PelornSampleFile::findPitch(Pitch& out) const
{
    out = Pitch();
    const float* x = data.data[0];
    const uint32_t n = length;
    const uint32_t r = speed;
    if (!x || n == 0 || r == 0) return false;
    // At 44100 frames a second the lags run from 20 to 2205, which means 2205 Hz down to 20 Hz.
    // Below 400 frames a second, or with 20 frames or fewer, there is no lag to try and the result
    // is false.
    const uint32_t lowest =
        std::max<uint32_t>(20, r / std::max<uint32_t>(1, std::min<uint32_t>(r / 2, 8000)));
    const uint32_t limit = std::min<uint32_t>(n, r / 20 + 1);
    double energy = 0.0;
    for (uint32_t i = 0; i < n; i++)
        energy += double(x[i]) * x[i];
    bool found = false;
    for (uint32_t lag = lowest; lag < limit; lag++) {
        double sum = 0.0;
        for (uint32_t i = 0; i < n; i++) {
            uint32_t j = i + lag;
            // One subtraction is enough, because the lag is smaller than n.
            if (j >= n) j -= n;
            sum += double(x[i]) * x[j];
        }
        // The rotated signal has the same energy as the signal.
        const double score = energy > 0.0 ? sum / std::sqrt(energy * energy) : 0.0;
        // Only a higher score replaces the best one, so equal scores keep the shorter lag. The
        // first lag is taken whatever its score, so a silent sample reports lag 20 with score 0.
        if (!found || score > out.score) {
            out.lag = int(lag);
            out.score = score;
            found = true;
        }
    }
    // A lag of 100 at 44100 frames a second gives 441 Hz.
    if (found) out.frequency = r / uint32_t(out.lag);
    return found;
}

void PelornSampleFile::detectPitch() const
{
    Pitch p;
    if (!findPitch(p)) return;
    std::printf("Frequency = %f / Offset = %d (Score: %f) %s\n", double(p.frequency), p.lag, p.score,
                p.harmonic() ? "HARMONIC" : "");
}

// Looks up to 99 frames either side of the target for the value closest to the one at `current`,
// so that a jump between them makes a small step. If current holds 0.30, the target 0.10, the
// frame after it 0.28 and the one before it 0.33, the frame after wins with a difference of 0.02.
// Without data, or with current out of range, the target comes back unchanged.
uint32_t PelornSampleFile::syncOn(bool floats, uint32_t current, uint32_t target) const
{
    const float* f = data.data[0];
    const uint16_t* s = data.data16[0];
    if (floats ? !f : !s) return target;
    if (current >= data.frames) return target;
    auto value = [&](uint32_t i) { return floats ? double(f[i]) : double(s[i]); };
    const double v = value(current);
    uint32_t best = target;
    double nearest = INFINITY;
    for (uint32_t k = 0; k < 100; k++) {
        if (uint64_t(target) + k < length) {
            const double d = std::fabs(value(target + k) - v);
            // Only a smaller difference replaces the best, so a tie goes to the frame nearer the
            // target and, at equal distance, to the later one.
            if (d < nearest) {
                nearest = d;
                best = target + k;
            }
        }
        // Searching back stops before frame 0. The bound here is the buffer and not the sound, so
        // a target within the guard frames still finds candidates.
        if (k < target && target - k < data.frames) {
            const double d = std::fabs(value(target - k) - v);
            if (d < nearest) {
                nearest = d;
                best = target - k;
            }
        }
    }
    return best;
}

// Prefers the float data and uses the 16-bit data when there are none. Just the whole part of each
// position counts.
uint32_t PelornSampleFile::sync(Phase current, Phase target) const
{
    return syncOn(data.data[0] != nullptr, current.whole, target.whole);
}

// Compares the 16-bit data even when floats exist, and returns the target when there are none.
uint32_t PelornSampleFile::sync_rom(Phase current, Phase target) const
{
    return syncOn(false, current.whole, target.whole);
}

// Averages the float channels into the first, frees the second and raises the result to full
// scale: 0.4 and 0.2 mix to 0.3 before that. The guard frames are mixed as well, so a held last
// frame stays held.
void PelornSampleFile::mono()
{
    uint32_t n = 0;
    while (n < 2 && data.data[n])
        n++;
    channels = 1;
    data.channels = 1;
    if (n == 0) return;
    float* mix = data.data[0];
    for (uint32_t c = 1; c < n; c++) {
        for (uint32_t i = 0; i < data.frames; i++)
            mix[i] += data.data[c][i];
        freeGuarded(data.data[c]);
    }
    const float share = 1.0f / float(n);
    for (uint32_t i = 0; i < data.frames; i++)
        mix[i] *= share;
    // normalise() rebuilds the preview itself when it returns true; the call below serves the
    // other cases.
    if (length > 0 && normalise()) return;
    rebuildPreview();
}

double PelornSampleFile::fullScale() const
{
    // Full scale of the data's own form: the scaled range, or integer values when unscaled.
    const double top = bits >= 1 && bits <= 32 ? std::ldexp(1.0, int(bits) - 1) - 1.0 : 0.5;
    // At 16 bits top is 32767, which is about 0.49998 when scaled by 1/65536. 32-bit data have a
    // scale of 1, so the product would be about 2^31; their limit of 0.5 is given directly.
    return bits == 32 ? 0.5 : data.scale != 0.0f ? top * data.scale : top;
}

// Finds the loudest value of both channels, guard frames included, and applies one gain to both,
// which keeps their balance. At 16 bits a peak of 0.1 gives a gain of about 5. It returns false,
// changing nothing, when there are 16-bit data or no floats.
bool PelornSampleFile::normalise()
{
    if (data.data16[0] || !data.data[0]) return false;
    float peak = 0.0f;
    for (int c = 0; c < 2; c++)
        if (data.data[c])
            for (uint32_t i = 0; i < data.frames; i++)
                peak = std::max(peak, std::fabs(data.data[c][i]));
    // Silence has no peak to divide by; it stays as it is and counts as success.
    if (peak == 0.0f) {
        rebuildPreview();
        return true;
    }
    const float gain = float(fullScale() / peak);
    for (int c = 0; c < 2; c++)
        if (data.data[c])
            for (uint32_t i = 0; i < data.frames; i++)
                data.data[c][i] *= gain;
    rebuildPreview();
    return true;
}

} // namespace Qx
