// The speech synthesiser heard from outside: the voice it writes to an ALSA file device, how
// long it lasts, its loudness and pitch, and how a stop cuts it short.
#include "platform/cocoa/Speech.h"
#include "tests/support/TempDir.h"
#include "tests/support/Wait.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

namespace {

using Platform::Cocoa::SpeechSynthesizer;

const char* const kSentence = "The quick brown fox jumps over the lazy dog, and then it says hello again.";

class Speech : public ::testing::Test
{
protected:
    Speech() : kept(SpeechSynthesizer::output()) {}
    ~Speech() override { SpeechSynthesizer::output() = kept; }

    // Every later start writes raw samples to the file; paced, at the real rate.
    std::string toFile(const std::string& name, bool paced)
    {
        const std::string path = dir.file(name);
        SpeechSynthesizer::output().device = "file:FILE=" + path + ",FORMAT=raw";
        SpeechSynthesizer::output().paced = paced;
        return path;
    }

    static std::vector<float> samples(const std::string& path)
    {
        const std::string bytes = QxTest::readFile(path);
        std::vector<float> v(bytes.size() / 4);
        if (!v.empty()) std::memcpy(v.data(), bytes.data(), v.size() * 4);
        return v;
    }

    // The whole sentence, unpaced, as the device received it.
    std::vector<float> spokenSentence()
    {
        const std::string path = toFile("whole.raw", false);
        SpeechSynthesizer speech;
        EXPECT_TRUE(speech.startSpeaking(kSentence));
        EXPECT_TRUE(QxTest::waitUntil([&] { return !speech.isSpeaking(); }, 30000));
        return samples(path);
    }

    QxTest::TempDir dir;
    Platform::Audio::PcmSettings kept;
};

// The strongest autocorrelation lag between 50 and 500 Hz, over one window.
double pitchOf(const float* x, int n, double rate)
{
    int best = 0;
    double bestScore = 0;
    for (int lag = int(rate / 500); lag <= int(rate / 50); ++lag) {
        double s = 0;
        for (int i = 0; i + lag < n; ++i)
            s += double(x[i]) * x[i + lag];
        if (s > bestScore) bestScore = s, best = lag;
    }
    return best ? rate / best : 0;
}

TEST_F(Speech, ASentenceBecomesAVoiceOfSpeakingLengthLoudnessAndPitch)
{
    const std::vector<float> v = spokenSentence();
    const double rate = SpeechSynthesizer::output().rate;
    const double seconds = double(v.size()) / rate;
    EXPECT_GT(seconds, 2.0);
    EXPECT_LT(seconds, 12.0);

    double sum = 0, peak = 0;
    for (float s : v) {
        ASSERT_TRUE(std::isfinite(s));
        sum += double(s) * s;
        peak = std::max(peak, double(std::fabs(s)));
    }
    EXPECT_GT(std::sqrt(sum / double(v.size())), 0.01);
    EXPECT_LE(peak, 1.0);

    // Voiced windows (the loud ones) carry a speaking voice's fundamental; silence separates words.
    const int window = int(rate * 0.04);
    int voiced = 0, plausible = 0, quiet = 0;
    for (size_t at = 0; at + window <= v.size(); at += window) {
        double e = 0;
        for (int i = 0; i < window; ++i)
            e += double(v[at + i]) * v[at + i];
        const double rms = std::sqrt(e / window);
        if (rms < 0.002) ++quiet;
        if (rms < 0.05) continue;
        ++voiced;
        const double f0 = pitchOf(&v[at], window, rate);
        if (f0 >= 70 && f0 <= 300) ++plausible;
    }
    EXPECT_GT(voiced, 10);
    EXPECT_GT(plausible, voiced * 6 / 10) << plausible << " of " << voiced;
    EXPECT_GT(quiet, 0) << "pauses between the words";
}

TEST_F(Speech, AStopSilencesTheVoiceAtOnceAndAStartBeginsAgain)
{
    const size_t whole = spokenSentence().size();
    const std::string path = toFile("cut.raw", true);
    SpeechSynthesizer speech;
    ASSERT_TRUE(speech.startSpeaking(kSentence));
    EXPECT_TRUE(speech.isSpeaking());
    ASSERT_TRUE(QxTest::waitUntil([&] { return !samples(path).empty(); }, 5000)) << "sounding";
    speech.stopSpeaking();
    EXPECT_FALSE(speech.isSpeaking());
    const size_t cut = samples(path).size();
    EXPECT_LT(cut, whole / 4);

    // A start while speaking begins the new text from its start.
    ASSERT_TRUE(speech.startSpeaking(kSentence));
    ASSERT_TRUE(speech.startSpeaking("again"));
    EXPECT_TRUE(speech.isSpeaking());
}

TEST_F(Speech, NothingToSayOrNoDeviceStartsNoVoice)
{
    SpeechSynthesizer speech;
    toFile("empty.raw", false);
    EXPECT_FALSE(speech.startSpeaking(""));
    EXPECT_FALSE(speech.isSpeaking());
    SpeechSynthesizer::output().device = "no-such-device";
    EXPECT_FALSE(speech.startSpeaking(kSentence));
    EXPECT_FALSE(speech.isSpeaking());
    speech.stopSpeaking();
}

} // namespace
