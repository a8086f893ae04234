#pragma once
// FLAC and Ogg Vorbis decode into a canonical 44-byte-header WAV image in memory, which the sample
// file's one WAV reader then reads; the FLAC encoder serves the sample file's FLAC writer.
// Messages of the codecs go to standard output, not to the user's log.
#include <FLAC++/decoder.h>
#include <FLAC++/encoder.h>

#include <cstdint>

namespace Qx {

class CMemoryFile;

namespace Codec {

// The largest image a decoder builds: 1 GiB, and never more than this many times the encoded size
// (silence compresses very well, but a forged total must not reserve gigabytes).
constexpr uint64_t kMaxImage = 1ull << 30;
constexpr uint64_t kMaxExpansion = 65536;
uint64_t imageLimit(uint64_t encodedBytes);

// Writes the canonical header: format tag 1 (integer PCM) or 3 (float), at the image's position.
bool putHeader(CMemoryFile& image, uint32_t dataBytes, uint16_t tag, uint16_t channels, uint32_t rate,
               uint16_t bits);

// The state and callbacks both FLAC decoders share.
struct FLACImage
{
    CMemoryFile* out;
    uint64_t totalSamples = 0;
    uint32_t sampleRate = 0, channels = 0, bitsPerSample = 0;
    uint64_t limit = kMaxImage;
    bool refused = false; // the stream declared more than the limit

    explicit FLACImage(CMemoryFile& image) : out(&image) {}
    void metadata(const ::FLAC__StreamMetadata* block);
    bool write(const ::FLAC__Frame* frame, const FLAC__int32* const buffer[]);
};

} // namespace Codec

// Decodes a FLAC file by path.
class FLACDecoder : public FLAC::Decoder::File, public Codec::FLACImage
{
public:
    explicit FLACDecoder(CMemoryFile& out) : Codec::FLACImage(out) {}
    ~FLACDecoder() override;

protected:
    ::FLAC__StreamDecoderWriteStatus write_callback(const ::FLAC__Frame* frame,
                                                    const FLAC__int32* const buffer[]) override;
    void metadata_callback(const ::FLAC__StreamMetadata* metadata) override;
    void error_callback(::FLAC__StreamDecoderErrorStatus status) override;
};

// Decodes FLAC held in memory.
class FLACDecoder2 : public FLAC::Decoder::Stream, public Codec::FLACImage
{
public:
    FLACDecoder2(CMemoryFile& in, CMemoryFile& out) : Codec::FLACImage(out), input(&in) {}
    ~FLACDecoder2() override;

protected:
    ::FLAC__StreamDecoderReadStatus read_callback(FLAC__byte buffer[], size_t* bytes) override;
    ::FLAC__StreamDecoderWriteStatus write_callback(const ::FLAC__Frame* frame,
                                                    const FLAC__int32* const buffer[]) override;
    void metadata_callback(const ::FLAC__StreamMetadata* metadata) override;
    void error_callback(::FLAC__StreamDecoderErrorStatus status) override;

private:
    CMemoryFile* input;
};

// Decodes an Ogg Vorbis file into a 32-bit float image.
class VorbisDecoder
{
public:
    explicit VorbisDecoder(CMemoryFile& out) : output(&out) {}
    virtual ~VorbisDecoder() = default;
    virtual bool init(const char* path);

private:
    CMemoryFile* output;
};

class FLACEncoder : public FLAC::Encoder::File
{
public:
    FLACEncoder() = default;
    ~FLACEncoder() override;

protected:
    void progress_callback(FLAC__uint64, FLAC__uint64, uint32_t, uint32_t) override {}
};

} // namespace Qx
