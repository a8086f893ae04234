/*
 * Writes float audio to WAV files through libsndfile and measures its levels. `writeWav` takes a
 * finished recording in one call, while WavStream takes it piece by piece: `open`, then `write` as
 * often as needed, then `close`. `write` drops the frames to skip, interleaves the rest into a
 * batch and measures them on the way; `flush` sends a full batch to the file, through `toPCM16`
 * when it holds 16-bit values. A failed write is remembered and makes later writes return false,
 * and `close` reports it.
 */
#include "tools/qxhost/Wav.h"

#include <sndfile.h>

#include <algorithm>
#include <cmath>
#include <limits>

#if defined(__SSE2__) || defined(__x86_64__)
#include <emmintrin.h>
// SSE2 belongs to every x86-64 processor, so this path needs no test at run time.
#define QX_WAV_SSE 1
#endif
#if defined(__x86_64__) && defined(__GNUC__) && !defined(__clang__) && !defined(__SANITIZE_THREAD__)
#include <immintrin.h>
// This only decides whether the AVX2 code is built; `toPCM16` asks the processor before using it.
#define QX_WAV_AVX 1
#endif

namespace QxHost {

// The first channel's length sets the frame count, so no other channel may be shorter. Channels of
// no frames still give a valid file without audio.
bool writeWav(const std::string& path, const std::vector<std::vector<float>>& channels, int sampleRate,
              bool asFloat, std::string& error)
{
    if (channels.empty() || sampleRate <= 0) {
        error = "There is no audio to write.";
        return false;
    }
    SF_INFO info{};
    info.samplerate = sampleRate;
    info.channels = int(channels.size());
    info.format = SF_FORMAT_WAV | (asFloat ? SF_FORMAT_FLOAT : SF_FORMAT_PCM_16);
    SNDFILE* file = sf_open(path.c_str(), SFM_WRITE, &info);
    if (!file) {
        error = "Cannot write " + path + ": " + sf_strerror(nullptr) + ".";
        return false;
    }
    // Levels above full scale are held there rather than wrapped round.
    sf_command(file, SFC_SET_CLIPPING, nullptr, SF_TRUE);
    const size_t frames = channels[0].size();
    constexpr size_t kChunk = 4096;
    std::vector<float> interleaved(kChunk * channels.size());
    bool ok = true;
    // Goes through a small buffer instead of interleaving the whole recording: 10000 frames are
    // written as 4096, 4096 and 1808.
    for (size_t at = 0; at < frames && ok; at += kChunk) {
        const size_t n = std::min(kChunk, frames - at);
        for (size_t i = 0; i < n; ++i)
            for (size_t c = 0; c < channels.size(); ++c)
                interleaved[i * channels.size() + c] = channels[c][at + i];
        ok = sf_writef_float(file, interleaved.data(), sf_count_t(n)) == sf_count_t(n);
    }
    // The message is fetched before the close, which ends the handle's life. The close runs after
    // a failed write too, but its own error is reported only when there was none before.
    if (!ok) error = "Cannot write " + path + ": " + sf_strerror(file) + ".";
    if (sf_close(file) != 0 && ok) {
        error = "Cannot finish " + path + ".";
        ok = false;
    }
    return ok;
}

WavStream::~WavStream()
{
    // A destructor has nowhere to report to, so a caller who needs the outcome calls `close`
    // first; this call then finds no file and does nothing.
    std::string ignored;
    close(ignored);
}

bool WavStream::open(const std::string& target, int channels, int sampleRate, bool asFloat, uint64_t skip,
                     std::string& error)
{
    if (channels < 1 || sampleRate <= 0) {
        error = "There is no audio to write.";
        return false;
    }
    SF_INFO info{};
    info.samplerate = sampleRate;
    info.channels = channels;
    info.format = SF_FORMAT_WAV | (asFloat ? SF_FORMAT_FLOAT : SF_FORMAT_PCM_16);
    SNDFILE* opened = sf_open(target.c_str(), SFM_WRITE, &info);
    if (!opened) {
        error = "Cannot write " + target + ": " + sf_strerror(nullptr) + ".";
        return false;
    }
    // Levels above full scale are held there rather than wrapped round.
    sf_command(opened, SFC_SET_CLIPPING, nullptr, SF_TRUE);
    // The members change only once the file is open, so a failed open leaves them as they were.
    file = opened;
    path = target;
    channelCount = channels;
    toSkip = skip;
    written = 0;
    pending = 0;
    interleaved.assign(kBatch * size_t(channels), 0.0f);
    // An empty `pcm` is also the sign by which `flush` knows that the file takes floats.
    pcm.assign(asFloat ? 0 : kBatch * size_t(channels), 0);
    peak = sumOfSquares = 0.0;
    failed = false;
    return true;
}

#ifdef QX_WAV_AVX
namespace {

__attribute__((target("avx2"))) inline __m256i pcmEight(__m256 x)
{
    const __m256 scale = _mm256_set1_ps(2147483648.0f);
    const __m256 y = _mm256_mul_ps(x, scale);
    const __m256i high = _mm256_castps_si256(_mm256_cmp_ps(y, scale, _CMP_GE_OQ));
    return _mm256_srai_epi32(_mm256_or_si256(_mm256_and_si256(high, _mm256_set1_epi32(0x7FFFFFFF)),
                                             _mm256_andnot_si256(high, _mm256_cvtps_epi32(y))),
                             16);
}

// toPCM16 on groups of 16 from i on, where the processor has 256-bit integer vectors.
__attribute__((target("avx2"))) void pcmWide(const float* in, int16_t* out, size_t n, size_t& i)
{
    for (; i + 16 <= n; i += 16) {
        // The pack works within each half; the quarters are put back in order.
        const __m256i packed =
            _mm256_packs_epi32(pcmEight(_mm256_loadu_ps(in + i)), pcmEight(_mm256_loadu_ps(in + i + 8)));
        // The pack leaves the quarters as first low, second low, first high, second high; the
        // selector takes them in the order 0, 2, 1, 3.
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + i), _mm256_permute4x64_epi64(packed, 0xD8));
    }
}

} // namespace
#endif

// The stages share `i`, each going on where the one before stopped. With AVX2, 29 values are done
// as 16, then 8, then 5 single ones, and the last go through the same conversion as the groups, so
// a value's result does not depend on its position.
void toPCM16(const float* in, int16_t* out, size_t n)
{
    size_t i = 0;
#ifdef QX_WAV_AVX
    if (__builtin_cpu_supports("avx2")) pcmWide(in, out, n, i);
#endif
#ifdef QX_WAV_SSE
    // Full scale is 2^31; a NaN converts to the lowest value, as the library's does.
    const __m128 scale = _mm_set1_ps(2147483648.0f);
    const __m128i top = _mm_set1_epi32(0x7FFFFFFF);
    auto four = [&](__m128 x) {
        const __m128 y = _mm_mul_ps(x, scale);
        const __m128i high = _mm_castps_si128(_mm_cmpge_ps(y, scale));
        const __m128i v = _mm_or_si128(_mm_and_si128(high, top), _mm_andnot_si128(high, _mm_cvtps_epi32(y)));
        return _mm_srai_epi32(v, 16);
    };
    for (; i + 8 <= n; i += 8)
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i),
                         _mm_packs_epi32(four(_mm_loadu_ps(in + i)), four(_mm_loadu_ps(in + i + 4))));
    for (; i < n; ++i)
        out[i] = int16_t(_mm_cvtsi128_si32(four(_mm_load_ss(in + i))));
#else
    for (; i < n; ++i) {
        const float y = in[i] * 2147483648.0f;
        // The limits are tested before the conversion because `lrintf` has no defined result for a
        // NaN or a value outside its range.
        const int32_t v = y >= 2147483648.0f                     ? std::numeric_limits<int32_t>::max()
                          : std::isnan(y) || y <= -2147483648.0f ? std::numeric_limits<int32_t>::min()
                                                                 : int32_t(std::lrintf(y));
        out[i] = int16_t(v >> 16);
    }
#endif
}

namespace {

// Interleaves n frames of the channels from `at` into out, giving their peak and, in place of
// the RMS, their sum of squares. Squares are summed in float lanes over one call's frames (at
// most a batch), the calls' sums in double.
Levels interleave(const float* const* channels, size_t count, size_t at, size_t n, float* out)
{
    // Frames already interleaved by the stereo shortcut; the general loop below starts from there
    // and handles the rest, or everything for other channel counts.
    size_t done = 0;
#ifdef QX_WAV_SSE
    if (count == 2)
        for (const float *l = channels[0] + at, *r = channels[1] + at; done + 4 <= n; done += 4) {
            // Four frames at a time: the low unpack gives l0 r0 l1 r1 and the high one l2 r2 l3
            // r3.
            const __m128 a = _mm_loadu_ps(l + done), b = _mm_loadu_ps(r + done);
            _mm_storeu_ps(out + 2 * done, _mm_unpacklo_ps(a, b));
            _mm_storeu_ps(out + 2 * done + 4, _mm_unpackhi_ps(a, b));
        }
#endif
    for (size_t c = 0; c < count; ++c) {
        const float* in = channels[c] + at;
        for (size_t i = done; i < n; ++i)
            out[i * count + c] = in[i];
    }
    const size_t values = n * count;
    float sum = 0.0f, top = 0.0f;
    size_t i = 0;
#ifdef QX_WAV_SSE
    // Minus zero has just its sign bit set, so masking with its complement gives the absolute
    // value.
    const __m128 sign = _mm_set1_ps(-0.0f);
    __m128 s0 = _mm_setzero_ps(), s1 = s0, p0 = s0, p1 = s0;
    for (; i + 8 <= values; i += 8) {
        const __m128 x0 = _mm_loadu_ps(out + i), x1 = _mm_loadu_ps(out + i + 4);
        s0 = _mm_add_ps(s0, _mm_mul_ps(x0, x0));
        s1 = _mm_add_ps(s1, _mm_mul_ps(x1, x1));
        // maxps passes over a NaN as the scalar comparison does.
        p0 = _mm_max_ps(_mm_andnot_ps(sign, x0), p0);
        p1 = _mm_max_ps(_mm_andnot_ps(sign, x1), p1);
    }
    alignas(16) float sums[4], peaks[4];
    _mm_store_ps(sums, _mm_add_ps(s0, s1));
    _mm_store_ps(peaks, _mm_max_ps(p0, p1));
    for (int k = 0; k < 4; ++k) {
        sum += sums[k];
        top = peaks[k] > top ? peaks[k] : top;
    }
#endif
    for (; i < values; ++i) {
        const float m = std::fabs(out[i]);
        // A comparison with a NaN is false, so a NaN does not become the peak.
        top = m > top ? m : top;
        sum += out[i] * out[i];
    }
    Levels l;
    l.peak = top;
    l.rms = sum;
    return l;
}

} // namespace

bool WavStream::write(const float* const* channels, uint32_t frames)
{
    if (!file || failed) return false;
    // The skip can span several calls. With 1000 to skip and calls of 512 frames, the first is
    // dropped whole, the second loses 488 and keeps 24.
    const uint32_t skipped = uint32_t(std::min<uint64_t>(toSkip, frames));
    toSkip -= skipped;
    const size_t count = size_t(channelCount);
    for (uint32_t at = skipped; at < frames && !failed;) {
        // Limited by the input left and by the room in the batch. There is room for at least one
        // frame, because a full batch is flushed at once and `flush` resets `pending`, so the loop
        // moves on.
        const size_t n = std::min<size_t>(frames - at, kBatch - pending);
        float* out = interleaved.data() + pending * count;
        const Levels block = interleave(channels, count, at, n, out);
        peak = std::max(peak, block.peak);
        sumOfSquares += block.rms;
        pending += n;
        // Counts frames as they enter the batch, so `frames` and `levels` include those not yet in
        // the file, but not the skipped ones.
        written += n;
        at += uint32_t(n);
        if (pending == kBatch) flush();
    }
    return !failed;
}

void WavStream::flush()
{
    if (!file || failed || pending == 0) return;
    SNDFILE* f = static_cast<SNDFILE*>(file);
    if (pcm.empty()) {
        // A short count is a failure as well, not a reason to try again.
        failed = sf_writef_float(f, interleaved.data(), sf_count_t(pending)) != sf_count_t(pending);
    } else {
        toPCM16(interleaved.data(), pcm.data(), pending * size_t(channelCount));
        failed = sf_writef_short(f, pcm.data(), sf_count_t(pending)) != sf_count_t(pending);
    }
    pending = 0;
}

bool WavStream::close(std::string& error)
{
    // Without an open file this repeats the earlier verdict: true for a stream that was never
    // opened, and the first result when `close` is called twice.
    if (!file) return !failed;
    // The last batch is usually not full and would otherwise be missing from the file.
    flush();
    SNDFILE* f = static_cast<SNDFILE*>(file);
    bool ok = !failed;
    if (!ok) error = "Cannot write " + path + ": " + sf_strerror(f) + ".";
    if (sf_close(f) != 0 && ok) {
        error = "Cannot finish " + path + ".";
        ok = false;
    }
    file = nullptr;
    failed = !ok;
    return ok;
}

// Linear values in which 1.0 is full scale. They are taken from the floats before clipping, so the
// peak can exceed 1.0. The mean runs over frames times channels.
Levels WavStream::levels() const
{
    Levels l;
    l.peak = peak;
    const uint64_t count = written * uint64_t(channelCount);
    l.rms = count ? std::sqrt(sumOfSquares / double(count)) : 0.0;
    return l;
}

Levels levelsOf(const std::vector<std::vector<float>>& channels)
{
    Levels l;
    double sum = 0.0;
    size_t count = 0;
    for (const auto& channel : channels) {
        for (float x : channel) {
            l.peak = std::max(l.peak, double(std::fabs(x)));
            // Squares are summed in double, so that small ones still count beside a large total in
            // a long recording.
            sum += double(x) * x;
        }
        count += channel.size();
    }
    l.rms = count ? std::sqrt(sum / double(count)) : 0.0;
    return l;
}

// Full scale, 1.0, is 0 dB and 0.5 is about -6.02 dB. Zero is caught first and gives minus
// infinity.
double dBFS(double level)
{
    return level > 0.0 ? 20.0 * std::log10(level) : -std::numeric_limits<double>::infinity();
}

} // namespace QxHost
