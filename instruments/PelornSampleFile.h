#pragma once
// The sound of one sample: float data of one or two channels at full scale +-0.5 with guard
// frames, where it came from, its rates, depth and pitch, a waveform preview and the buffers
// that a loop crossfade saves. Reads WAV itself and FLAC and Ogg Vorbis through in-memory WAV
// images; writes WAV and FLAC.
#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <utility>

#include "base/Clipboard.h"
#include "base/MemoryFile.h"
#include "instruments/Loop.h"

namespace Qx {

class CMemoryFile;

// A plain multichannel buffer set. Every buffer has one leading guard element (0) before frame
// 0; a missing buffer is null. The wave owns its buffers.
struct PelornWave
{
    float* data[2] = {};      // frame 0 of each float channel
    uint16_t* data16[2] = {}; // frame 0 of each 16-bit channel (u = x * 32767 + 32768)
    uint32_t frames = 0;
    uint32_t channels = 0;
    float scale = 0.0f; // 2^-bits for 8- to 24-bit integer files, 1 for 32-bit data, 0 otherwise

    PelornWave() = default;
    ~PelornWave() { free(); }
    PelornWave(const PelornWave& other) { *this = other; }
    // Frees, then copies every buffer the source has, with its frame and channel counts.
    PelornWave& operator=(const PelornWave& other);
    // Takes the other's buffers; the other is left empty.
    PelornWave(PelornWave&& other) noexcept { *this = std::move(other); }
    PelornWave& operator=(PelornWave&& other) noexcept;

    // Frees everything, then allocates `channels` (at most 2) zeroed float buffers of `frames`.
    // False when the memory cannot be had (the wave is then empty).
    bool create(int channels, uint32_t frames);
    void free();
    bool empty() const { return !data[0] && !data16[0]; }

    static float* allocFloats(uint32_t frames);
    static uint16_t* allocShorts(uint32_t frames);
    // Frees a buffer of allocFloats or allocShorts and nulls the pointer.
    static void freeBuffer(float*& buffer);
    static void freeBuffer(uint16_t*& buffer);
};

// The loop data of a WAV "smpl" chunk.
struct WAV_smpl
{
    struct SampleLoop
    {
        uint32_t identifier, type, start, end, fraction, playCount;
    };
    uint32_t manufacturer = 0, product = 0, samplePeriod = 0, unityNote = 0, pitchFraction = 0,
             smpteFormat = 0, smpteOffset = 0, loopCount = 0, samplerData = 0;
    // True when the file held the chunk: without one, the zero fields say nothing (unity note 0
    // is not the file's base note).
    bool present = false;
    std::unique_ptr<SampleLoop[]> loops; // loopCount entries

    void clear() { *this = WAV_smpl(); }
};

// The clipboard copies a sample by writing it as WAV.
class PelornSampleFile : public System::Clipboard::Audio
{
public:
    static constexpr int kGuardFrames = 6;
    static constexpr int kPreviewColumns = 425;

    struct Preview
    {
        struct Column
        {
            int32_t max = 0;
            int32_t min = 1; // {0, 1} is an empty column
        };
        Column columns[2][kPreviewColumns];
        void clear() { *this = Preview(); }
    };

    // The result of the pitch search over the first channel.
    struct Pitch
    {
        int lag = 0;        // frames per period
        double score = 0.0; // normalised autocorrelation at that lag
        uint32_t frequency = 0;
        bool harmonic() const { return score >= 0.95; }
    };

    PelornSampleFile();
    ~PelornSampleFile();
    PelornSampleFile(const PelornSampleFile& other);
    // Copies everything: name, rates, pitch, depth, header copy, data, crossfade waves, preview.
    PelornSampleFile& operator=(const PelornSampleFile& other);
    // Takes everything, buffers included; the other is left cleared.
    PelornSampleFile& operator=(PelornSampleFile&& other) noexcept;

    void clear();
    // Zeroed data made here: `frames` frames plus the guards, rates `rate`, scale 0.
    bool create(int channels, int bits, int rate, int frames);

    // Reads a RIFF WAVE image: its chunks are walked by their sizes (odd sizes padded, unknown
    // chunks skipped, the format chunk found wherever it stands). A data chunk cut short plays
    // the frames present; a format chunk cut short, or a file without format or data, is
    // refused, and `failure` says why.
    bool loadWAV(CMemoryFile& image, WAV_smpl* loops);
    bool loadWAV(const char* path, WAV_smpl* loops);
    bool loadFLAC(CMemoryFile& file);
    bool loadFLAC(const char* path);
    bool loadOGG(const char* path);
    // Walks the chunks of an AIFF file without decoding them.
    bool loadAIFF(const char* path);

    bool saveWAV(const char* path) const override;
    bool saveFLAC(const char* path) const;
    // The `samplefile` element and, with data, the entry "Sample %.3d.flac" of the archive.
    bool save(FILE* xml, const char* archivePath, int index, bool withData) const;
    // Adds the data to the archive as "Sample %.3d.flac"; true without data.
    bool saveEntry(const char* archivePath, int index) const;
    // Adds the data to the archive under the file name: WAV for a WAV name, else FLAC (FLAC and
    // Ogg Vorbis names); false for other names.
    bool save(const char* archivePath) const;

    void buildPreview(Preview* out, long long first, long long last) const;
    // The waveform preview over all frames: empty columns until data are read or it is rebuilt.
    const Preview& preview() const;
    void rebuildPreview();
    int getActiveLength() const;
    // The strongest period of the first channel at the playback rate; false for no data.
    bool findPitch(Pitch& out) const;
    // Prints the pitch report to standard output.
    void detectPitch() const;
    // The frame near `target` whose value is nearest the value at `current` (click-free jumps).
    uint32_t sync(Phase current, Phase target) const;
    uint32_t sync_rom(Phase current, Phase target) const;
    // Mixes down to one channel and, for float data, normalises to the depth's full scale.
    void mono();
    // Scales float data so that the peak over all channels reaches the depth's full scale
    // (silent data stay as they are); false for data held only in the 16-bit form.
    bool normalise();
    // The full-scale peak of the data's own form: 0.5 for 32-bit data, 2^(bits-1) - 1 scaled by
    // the data's scale factor, or unscaled for integer-valued data.
    double fullScale() const;

    // Frames written by the WAV and FLAC writers: the length, which for a file read is the file's.
    uint32_t savedFrames() const;
    bool hasHeader() const { return header[0] != 0; }
    // The guard frames hold the last frame, not silence, as the module readers leave them: the
    // WAV and FLAC entries of a save do not store them, and a voice's interpolation at the
    // sample's end reads them.
    bool holdsLastFrame() const;

    PelornWave data;
    // The four crossfade waves, made when first asked for: most slots of a set never keep one, so
    // they carry none. Allocates: not on the render thread.
    PelornWave* crossfade();
    // The waves when made, else null.
    const PelornWave* crossfadeWaves() const { return crossfades.get(); }
    std::string filename;
    uint32_t speed = 0; // playback rate
    uint8_t pitch = 60;
    uint32_t rate = 0; // the rate the file declared
    uint32_t bits = 0;
    uint32_t channels = 0;
    uint32_t length = 0;
    uint8_t header[44] = {};
    // Why the last WAV read was refused (a fixed text), or null.
    const char* failure = nullptr;

    // Whether the bytes are a WAV file: "RIFF" and "WAVE", then the chunks walked by their sizes
    // until a whole format chunk and the head of a data chunk have been seen, wherever they
    // stand. A format chunk or a header cut short needs more bytes; the data may be cut (the
    // frames present play). The RIFF size is not trusted, as the reader does not trust it.
    static Probe probeWAV(const unsigned char* bytes, size_t size);

private:
    // Held only for data that have one: an empty slot of a set carries none.
    std::unique_ptr<Preview> previewData;
    std::unique_ptr<PelornWave[]> crossfades; // four, or none

    // Null when the image was read, else why not.
    const char* decodeImage(CMemoryFile& image, WAV_smpl* loops);
    void decodeFrames(const unsigned char* samples, uint64_t frames, uint32_t count, uint32_t width,
                      uint32_t tag, uint32_t depth, bool container);
    // The integer that the writers store for channel c at frame i.
    int64_t integerAt(int c, uint32_t i, bool offset8) const;
    uint32_t syncOn(bool floats, uint32_t current, uint32_t target) const;
};

} // namespace Qx
