/*
 * Builds WAV images in memory from FLAC and Ogg Vorbis input. For FLAC the library's callbacks
 * drive the work: the metadata call records the stream's format and allocates the whole image, and
 * later write calls append one frame's samples each, so the stream info must arrive before the
 * audio. The by-path and in-memory decoders share that state and differ in where their bytes come
 * from. Vorbis is decoded within one call that pulls blocks in a loop. Either way the image gets
 * its full size first and is then filled at its moving write position.
 */
#include "instruments/Codecs.h"

#include <vorbis/vorbisfile.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <sys/stat.h>

#include "base/MemoryFile.h"

namespace Qx {

namespace Codec {

uint64_t imageLimit(uint64_t encodedBytes)
{
    // Testing by division picks the cap before multiplying: above 16384 encoded bytes the cap
    // applies at once, while 100 bytes give 6553600.
    const uint64_t scaled =
        encodedBytes > kMaxImage / kMaxExpansion ? kMaxImage : encodedBytes * kMaxExpansion;
    // The extra 4096 leaves room for the header even when the encoded size is 0, and the outer
    // minimum holds the sum to the cap.
    return std::min<uint64_t>(kMaxImage, scaled + 4096);
}

namespace {

void put16(unsigned char* p, uint16_t v)
{
    p[0] = uint8_t(v);
    p[1] = uint8_t(v >> 8);
}

void put32(unsigned char* p, uint32_t v)
{
    for (int i = 0; i < 4; i++)
        p[i] = uint8_t(v >> (8 * i));
}

// Replaces the image's buffer by a zeroed one of exactly `bytes`; false when it cannot be had.
bool allocateImage(CMemoryFile& image, uint64_t bytes)
{
    // The old buffer is given up first, so it is gone even when this fails. The 32-bit test must
    // precede the cast, or 4 GiB plus 10 bytes would narrow to 10.
    image.release();
    return bytes <= UINT32_MAX && image.allocate(uint32_t(bytes)) && image.size == bytes;
}

} // namespace

bool putHeader(CMemoryFile& image, uint32_t dataBytes, uint16_t tag, uint16_t channels, uint32_t rate,
               uint16_t bits)
{
    unsigned char h[44];
    std::memcpy(h, "RIFF", 4);
    // The RIFF size leaves out the 8 bytes up to and including itself: 44 - 8 = 36, plus the data.
    put32(h + 4, dataBytes + 36);
    std::memcpy(h + 8, "WAVEfmt ", 8);
    put32(h + 16, 16);
    put16(h + 20, tag);
    put16(h + 22, channels);
    put32(h + 24, rate);
    // For 16-bit stereo at 44100 this is 176400 bytes a second, and the next field is 4 bytes a
    // frame.
    put32(h + 28, rate * channels * (bits / 8));
    put16(h + 32, uint16_t(channels * (bits / 8)));
    put16(h + 34, bits);
    std::memcpy(h + 36, "data", 4);
    put32(h + 40, dataBytes);
    return image.write(h, sizeof h);
}

void FLACImage::metadata(const ::FLAC__StreamMetadata* block)
{
    if (block->type != FLAC__METADATA_TYPE_STREAMINFO) return;
    const auto& info = block->data.stream_info;
    totalSamples = info.total_samples;
    sampleRate = info.sample_rate;
    channels = info.channels;
    bitsPerSample = info.bits_per_sample;
    out->release();
    // Whole bytes per sample: 24 bits count as 3, and 20 would count as 2, a depth that write
    // turns away.
    const uint64_t bytes = totalSamples * channels * (bitsPerSample / 8) + 44;
    // A declared size past the limit is refused before anything is allocated.
    refused = bytes > limit || !allocateImage(*out, bytes);
    if (refused) out->release();
}

bool FLACImage::write(const ::FLAC__Frame* frame, const FLAC__int32* const buffer[])
{
    const uint64_t dataBytes = totalSamples * channels * (bitsPerSample / 8);
    // A refused stream has no buffer, so its first frame returns false here, which aborts the
    // decoding.
    if (refused || !out->data || out->size < dataBytes) return false;
    // STREAMINFO gives 0 for an unknown length, from which metadata could reserve no room for
    // samples.
    if (totalSamples == 0) {
        std::printf("ERROR: no total_samples count in STREAMINFO\n");
        return false;
    }
    if (channels > 2 || (bitsPerSample != 8 && bitsPerSample != 16 && bitsPerSample != 24)) {
        std::printf("ERROR: only supports 8, 16 and 24-bit mono/stereo files\n");
        return false;
    }
    // Channels the frame lacks are filled with silence and surplus ones dropped, so the
    // interleaving keeps the width the header states.
    const unsigned frameChannels = std::min<unsigned>(frame->header.channels, channels);
    const unsigned blocksize = frame->header.blocksize;
    // The header goes in just before the first frame's samples, since both are written at the
    // image's current position.
    if (frame->header.number.sample_number == 0 &&
        !putHeader(*out, uint32_t(dataBytes), 1, uint16_t(channels), sampleRate, uint16_t(bitsPerSample))) {
        std::printf("ERROR: write error\n");
        return false;
    }
    const unsigned width = bitsPerSample / 8;
    for (unsigned i = 0; i < blocksize; i++) {
        for (unsigned c = 0; c < channels; c++) {
            const FLAC__int32 v = c < frameChannels ? buffer[c][i] : 0;
            unsigned char p[4];
            if (width == 1) {
                // WAV holds 8-bit samples unsigned; flipping the top bit maps -128, 0 and 127 to
                // 0, 128 and 255.
                p[0] = uint8_t(v) ^ 0x80;
            } else {
                // Low byte first: a 24-bit -2 becomes FE FF FF.
                for (unsigned b = 0; b < width && b < 4; b++)
                    p[b] = uint8_t(uint32_t(v) >> (8 * b));
            }
            if (!out->write(p, width)) {
                out->seek(out->size);
                std::printf("ERROR: write error\n");
                return false;
            }
        }
    }
    return true;
}

} // namespace Codec

namespace {

::FLAC__StreamDecoderWriteStatus status(bool ok)
{
    return ok ? FLAC__STREAM_DECODER_WRITE_STATUS_CONTINUE : FLAC__STREAM_DECODER_WRITE_STATUS_ABORT;
}

} // namespace

FLACDecoder::~FLACDecoder()
{
    // Finishing must happen in this destructor: once it has run, the library's virtual callbacks
    // no longer reach these overrides.
    finish();
}

::FLAC__StreamDecoderWriteStatus FLACDecoder::write_callback(const ::FLAC__Frame* frame,
                                                             const FLAC__int32* const buffer[])
{
    return status(write(frame, buffer));
}

void FLACDecoder::metadata_callback(const ::FLAC__StreamMetadata* block)
{
    metadata(block);
}

void FLACDecoder::error_callback(::FLAC__StreamDecoderErrorStatus s)
{
    std::printf("Got error callback: %s\n", FLAC__StreamDecoderErrorStatusString[s]);
}

FLACDecoder2::~FLACDecoder2()
{
    finish();
}

::FLAC__StreamDecoderReadStatus FLACDecoder2::read_callback(FLAC__byte buffer[], size_t* bytes)
{
    if (*bytes == 0) return FLAC__STREAM_DECODER_READ_STATUS_ABORT;
    const size_t n = std::min<size_t>(*bytes, input->remaining());
    input->read(buffer, n);
    *bytes = n;
    // A last piece shorter than asked for still counts as a normal read; the end is reported by
    // the following call, when nothing remains.
    return n == 0 ? FLAC__STREAM_DECODER_READ_STATUS_END_OF_STREAM
                  : FLAC__STREAM_DECODER_READ_STATUS_CONTINUE;
}

::FLAC__StreamDecoderWriteStatus FLACDecoder2::write_callback(const ::FLAC__Frame* frame,
                                                              const FLAC__int32* const buffer[])
{
    return status(write(frame, buffer));
}

void FLACDecoder2::metadata_callback(const ::FLAC__StreamMetadata* block)
{
    metadata(block);
}

void FLACDecoder2::error_callback(::FLAC__StreamDecoderErrorStatus s)
{
    std::printf("FLAC Error: %s\n", FLAC__StreamDecoderErrorStatusString[s]);
}

bool VorbisDecoder::init(const char* path)
{
    if (!path) return false;
    FILE* file = std::fopen(path, "rb");
    if (!file) return false;
    struct stat st
    {
    };
    // When the size cannot be read, 0 limits the image to 4096 bytes.
    const uint64_t encoded = ::fstat(fileno(file), &st) == 0 ? uint64_t(st.st_size) : 0;
    OggVorbis_File vf;
    // On success the library owns the file and closes it with ov_clear.
    if (ov_open_callbacks(file, &vf, nullptr, 0, OV_CALLBACKS_DEFAULT) != 0) {
        std::fclose(file);
        return false;
    }
    const ogg_int64_t total = ov_pcm_total(&vf, -1);
    const vorbis_info* info = ov_info(&vf, -1);
    if (!info || total < 0 || info->channels < 0) {
        ov_clear(&vf);
        return false;
    }
    const uint32_t channels = uint32_t(info->channels);
    const uint64_t dataBytes = uint64_t(total) * channels * 4;
    if (dataBytes + 44 > Codec::imageLimit(encoded) || !Codec::allocateImage(*output, dataBytes + 44)) {
        output->release();
        ov_clear(&vf);
        return false;
    }
    if (!Codec::putHeader(*output, uint32_t(dataBytes), 3, uint16_t(channels), uint32_t(info->rate), 32))
        std::printf("ERROR: write error\n");
    float** pcm = nullptr;
    int section = 0;
    int holes = 0;
    for (;;) {
        const long frames = ov_read_float(&vf, &pcm, 1024, &section);
        // Damaged pages are passed over, but a stream of nothing else ends the decoding.
        if (frames == OV_HOLE && ++holes < 1024) continue;
        if (frames <= 0) break;
        if (channels == 0) continue;
        // A chained stream may change its channel count; only the first stream's are written.
        const vorbis_info* now = ov_info(&vf, section);
        // A mono section in a stereo image fills the left channel and leaves the right silent.
        const uint32_t have = now ? std::min<uint32_t>(channels, uint32_t(std::max(now->channels, 0))) : 0;
        for (long i = 0; i < frames; i++) {
            for (uint32_t c = 0; c < channels; c++) {
                // The image was sized from the declared total, so samples beyond it are dropped
                // while the loop runs on to the stream's end.
                if (output->remaining() < 4) break;
                const float v = c < have ? pcm[c][i] : 0.0f;
                output->write(&v, 4);
            }
        }
    }
    // Whatever the total promised but the stream did not yield becomes silence, so the header's
    // data size still holds and a partly decoded file returns true.
    if (!output->atEnd()) std::memset(output->data + output->offset(), 0, output->remaining());
    ov_clear(&vf);
    return true;
}

FLACEncoder::~FLACEncoder()
{
    finish();
}

} // namespace Qx
