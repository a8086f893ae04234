// Reading a minute of stereo 16-bit sound as WAV and as FLAC, and writing it as FLAC, beside the
// plain conversion loop and libFLAC's own decoding of the same stream.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <unistd.h>
#include <vector>

#include <benchmark/benchmark.h>

#include "base/MemoryFile.h"
#include "instruments/Codecs.h"
#include "instruments/PelornSampleFile.h"

namespace {

// The sound is 60 × 44100 = 2,646,000 frames per channel. The reference loop sizes its vectors
// from kFrames too, so it converts as many frames as the files hold.
constexpr int kRate = 44100;
constexpr int kFrames = 60 * kRate;

struct Minute
{
    std::string folder, wav, flac;
    Qx::CMemoryFile wavBytes, flacBytes;
    Qx::PelornSampleFile sound;

    // The order matters: the sound is filled first, then saved in both formats, and only then are
    // the two files opened as memory files for the loading benchmarks to read.
    Minute()
    {
        // mkdtemp writes the chosen name over the X's, so this has to be a writable array. If it
        // returns null, the files go straight into /tmp.
        char pattern[] = "/tmp/qx-bench-XXXXXX";
        folder = mkdtemp(pattern) ? pattern : "/tmp";
        wav = folder + "/minute.wav";
        flac = folder + "/minute.flac";
        sound.create(2, 16, kRate, kFrames);
        sound.data.scale = 1.0f / 65536;
        // Both channels are rounded to whole 16-bit steps before the division by 65536, so the
        // values are exact in float: a step of 8192 becomes 0.125. The left channel peaks below
        // 9300 steps, well inside the 16-bit range.
        for (int i = 0; i < kFrames; i++) {
            sound.data.data[0][i] =
                float(std::round(9000 * std::sin(i * 0.031) + 300 * std::sin(i * 1.7)) / 65536);
            sound.data.data[1][i] = float(std::round(7000 * std::sin(i * 0.017)) / 65536);
        }
        sound.saveWAV(wav.c_str());
        sound.saveFLAC(flac.c_str());
        wavBytes.open(wav.c_str());
        flacBytes.open(flac.c_str());
    }
    ~Minute()
    {
        // Both files go first because rmdir removes only an empty folder.
        std::remove(wav.c_str());
        std::remove(flac.c_str());
        rmdir(folder.c_str());
    }
};

Minute& minute()
{
    // Built on the first call. Each benchmark calls minute() before its loop, so making and saving
    // the sound is never timed.
    static Minute m;
    return m;
}

// libFLAC decoding with nothing done to the samples.
class NullDecoder : public FLAC::Decoder::Stream
{
public:
    explicit NullDecoder(Qx::CMemoryFile& in) : input(&in) {}

protected:
    ::FLAC__StreamDecoderReadStatus read_callback(FLAC__byte buffer[], size_t* bytes) override
    {
        // Hands over at most what libFLAC asks for and at most what is left. A count of zero has
        // to be reported as end of stream, or the decoder would go on asking for data.
        const size_t n = std::min<size_t>(*bytes, input->remaining());
        input->read(buffer, n);
        *bytes = n;
        return n ? FLAC__STREAM_DECODER_READ_STATUS_CONTINUE : FLAC__STREAM_DECODER_READ_STATUS_END_OF_STREAM;
    }
    ::FLAC__StreamDecoderWriteStatus write_callback(const ::FLAC__Frame* frame,
                                                    const FLAC__int32* const buffer[]) override
    {
        benchmark::DoNotOptimize(buffer[0][frame->header.blocksize - 1]);
        return FLAC__STREAM_DECODER_WRITE_STATUS_CONTINUE;
    }
    // Pure virtual in libFLAC's class, so it needs a body even though decoding errors are ignored
    // here.
    void error_callback(::FLAC__StreamDecoderErrorStatus) override {}

private:
    Qx::CMemoryFile* input;
};

} // namespace

static void LoadWAVMinute(benchmark::State& state)
{
    Minute& m = minute();
    for (auto _ : state) {
        Qx::PelornSampleFile f;
        // Every iteration reads the same memory file, so the position is set back to the start
        // first.
        m.wavBytes.seek(0);
        benchmark::DoNotOptimize(f.loadWAV(m.wavBytes, nullptr));
    }
}
BENCHMARK(LoadWAVMinute)->Unit(benchmark::kMillisecond);

static void PlainInt16ToFloatMinute(benchmark::State& state)
{
    Minute& m = minute();
    std::vector<float> left(kFrames), right(kFrames);
    for (auto _ : state) {
        // Frame i is read as two interleaved 16-bit values at bytes 44 + 4i and 46 + 4i. This
        // relies on the samples starting at byte 44 of the saved WAV.
        const int16_t* s = reinterpret_cast<const int16_t*>(m.wavBytes.data + 44);
        for (int i = 0; i < kFrames; i++) {
            left[i] = s[2 * i] * (1.0f / 65536);
            right[i] = s[2 * i + 1] * (1.0f / 65536);
        }
        benchmark::DoNotOptimize(left.data());
        benchmark::DoNotOptimize(right.data());
    }
}
BENCHMARK(PlainInt16ToFloatMinute)->Unit(benchmark::kMillisecond);

static void LoadFLACMinute(benchmark::State& state)
{
    Minute& m = minute();
    for (auto _ : state) {
        Qx::PelornSampleFile f;
        benchmark::DoNotOptimize(f.loadFLAC(m.flacBytes));
    }
}
BENCHMARK(LoadFLACMinute)->Unit(benchmark::kMillisecond);

static void LibFLACDecodeOnlyMinute(benchmark::State& state)
{
    Minute& m = minute();
    for (auto _ : state) {
        m.flacBytes.seek(0);
        NullDecoder d(m.flacBytes);
        // Has to come before init, since libFLAC refuses the setting on an initialised decoder.
        // With it on, the time includes the MD5 sum over the decoded samples.
        d.set_md5_checking(true);
        d.init();
        benchmark::DoNotOptimize(d.process_until_end_of_stream());
        d.finish();
    }
}
BENCHMARK(LibFLACDecodeOnlyMinute)->Unit(benchmark::kMillisecond);

static void SaveFLACMinute(benchmark::State& state)
{
    Minute& m = minute();
    const std::string out = m.folder + "/out.flac";
    for (auto _ : state)
        benchmark::DoNotOptimize(m.sound.saveFLAC(out.c_str()));
    // Removed here because Minute's destructor deletes just its own two files, and a leftover
    // would keep its rmdir from succeeding.
    std::remove(out.c_str());
}
BENCHMARK(SaveFLACMinute)->Unit(benchmark::kMillisecond);
