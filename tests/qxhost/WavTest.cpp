// The render's 16-bit WAV output converts floats itself: every value it writes must be the one
// libsndfile writes for the same float with clipping on.
#include "tests/support/TempDir.h"
#include "tools/qxhost/Wav.h"

#include <gtest/gtest.h>
#include <sndfile.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <random>
#include <string>
#include <vector>

namespace {

// The values at the places a conversion goes wrong: ties and near-ties at 16 and 32 bits,
// full scale and beyond, zeros, tiny and non-finite values.
std::vector<float> edgeValues()
{
    std::vector<float> v = {0.0f,
                            -0.0f,
                            1.0f,
                            -1.0f,
                            2.0f,
                            -2.0f,
                            1e30f,
                            -1e30f,
                            std::numeric_limits<float>::infinity(),
                            -std::numeric_limits<float>::infinity(),
                            std::numeric_limits<float>::quiet_NaN(),
                            std::numeric_limits<float>::denorm_min(),
                            -std::numeric_limits<float>::denorm_min()};
    for (const double at : {0.0, 0.25, 0.5, 0.75, 1.0, 1.5, 2.5, 100.5, 32766.5, 32767.0, 32767.5, 32768.0})
        for (const double sign : {1.0, -1.0})
            for (const float scale : {32768.0f, 2147483648.0f}) {
                const float x = float(sign * at / double(scale));
                // The float on either side as well.
                v.insert(v.end(), {std::nextafter(x, -2.0f), x, std::nextafter(x, 2.0f)});
            }
    std::mt19937 random(7);
    std::uniform_real_distribution<float> level(-1.2f, 1.2f);
    for (int i = 0; i < 20000; ++i)
        v.push_back(level(random));
    // Whole frames of two channels, so many that the last values are converted one at a time.
    while (v.size() % 2 != 0 || (v.size() / 2) % 4 != 3)
        v.push_back(0.3f);
    return v;
}

// The 16-bit values of a WAV file.
std::vector<int16_t> readShorts(const std::string& path)
{
    SF_INFO info{};
    SNDFILE* file = sf_open(path.c_str(), SFM_READ, &info);
    if (!file) return {};
    std::vector<int16_t> out(size_t(info.frames) * size_t(info.channels));
    sf_readf_short(file, out.data(), info.frames);
    sf_close(file);
    return out;
}

TEST(WavStream, SixteenBitValuesAreTheLibrarysForTheSameFloats)
{
    QxTest::TempDir dir;
    const std::vector<float> values = edgeValues();

    // libsndfile's own conversion, the values interleaved as two channels.
    const std::string theirs = dir.file("theirs.wav");
    SF_INFO info{};
    info.samplerate = 44100;
    info.channels = 2;
    info.format = SF_FORMAT_WAV | SF_FORMAT_PCM_16;
    SNDFILE* file = sf_open(theirs.c_str(), SFM_WRITE, &info);
    ASSERT_NE(file, nullptr);
    sf_command(file, SFC_SET_CLIPPING, nullptr, SF_TRUE);
    const sf_count_t frames = sf_count_t(values.size() / 2);
    ASSERT_EQ(sf_writef_float(file, values.data(), frames), frames);
    sf_close(file);

    // The same frames through the stream, in blocks of an uneven size.
    std::vector<float> left, right;
    for (sf_count_t i = 0; i < frames; ++i) {
        left.push_back(values[size_t(2 * i)]);
        right.push_back(values[size_t(2 * i + 1)]);
    }
    const std::string ours = dir.file("ours.wav");
    QxHost::WavStream stream;
    std::string error;
    ASSERT_TRUE(stream.open(ours, 2, 44100, false, 0, error)) << error;
    for (size_t at = 0; at < left.size(); at += 509) {
        const float* channels[2] = {left.data() + at, right.data() + at};
        ASSERT_TRUE(stream.write(channels, uint32_t(std::min<size_t>(509, left.size() - at))));
    }
    ASSERT_TRUE(stream.close(error)) << error;

    const std::vector<int16_t> expected = readShorts(theirs), got = readShorts(ours);
    ASSERT_EQ(got.size(), expected.size());
    for (size_t i = 0; i < got.size(); ++i)
        ASSERT_EQ(got[i], expected[i]) << "value " << values[i] << " at " << i;
    EXPECT_EQ(QxTest::readFile(ours), QxTest::readFile(theirs));
}

} // namespace
