// The import window heard: an audition sounds the chosen instrument of the window's song at its
// pitch, and the preview plays a module as the host program renders it.
#include "base/RenderThread.h"
#include "tests/import/ImporterSupport.h"
#include "tests/import/ModuleBytes.h"
#include "tests/support/Measure.h"

#include <sndfile.h>

#include <cmath>
#include <cstdlib>
#include <vector>

namespace {

using QxTest::Bytes;

constexpr int kHeardRate = 44100;
constexpr int kHeardBlock = 512;

std::string quotedForShell(const std::string& s)
{
    std::string q = "'";
    for (char c : s)
        q += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return q + "'";
}

// Pearson's correlation of the overlapping part of two signals.
double signalCorrelation(const std::vector<float>& a, const std::vector<float>& b)
{
    const size_t n = std::min(a.size(), b.size());
    double ma = 0.0, mb = 0.0;
    for (size_t i = 0; i < n; ++i) {
        ma += a[i];
        mb += b[i];
    }
    ma /= double(n);
    mb /= double(n);
    double ab = 0.0, aa = 0.0, bb = 0.0;
    for (size_t i = 0; i < n; ++i) {
        ab += (a[i] - ma) * (b[i] - mb);
        aa += (a[i] - ma) * (a[i] - ma);
        bb += (b[i] - mb) * (b[i] - mb);
    }
    return aa > 0.0 && bb > 0.0 ? ab / std::sqrt(aa * bb) : 0.0;
}

class PreviewSoundTest : public QxTest::ImporterTest
{
protected:
    PreviewSoundTest() { engine().setSampleRate(float(kHeardRate)); }
    ~PreviewSoundTest() override { importer().stop(); }

    std::string writeModule(const Bytes& bytes, const std::string& name)
    {
        std::filesystem::create_directories(bench.folder("songs"));
        const std::string path = bench.folder("songs") + name;
        std::ofstream(path, std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
        return path;
    }
    // What the engine puts out for `seconds`, left side.
    std::vector<float> renderLeft(double seconds)
    {
        std::vector<float> left;
        Qx::RenderThread::Scope renderThread;
        for (int done = 0; done < int(seconds * kHeardRate); done += kHeardBlock) {
            engine().prepare(kHeardBlock);
            left.insert(left.end(), engine().outputBus.bus[0], engine().outputBus.bus[0] + kHeardBlock);
            engine().outputBus.ready = false;
        }
        left.resize(size_t(seconds * kHeardRate));
        return left;
    }
    // The host program's render of a song for `seconds` without a tail, left side; empty when
    // it failed. Its user folders are the bench's.
    std::vector<float> hostRender(const std::string& song, double seconds)
    {
        const std::string home = bench.folder("host"), wav = home + "render.wav";
        std::filesystem::create_directories(home);
        const std::string command =
            "HOME=" + quotedForShell(home) + " XDG_DATA_HOME=" + quotedForShell(home) +
            " XDG_CONFIG_HOME=" + quotedForShell(home) + " " + QX_QXHOST + " render " + quotedForShell(song) +
            " " + quotedForShell(wav) + " --float --tail 0 --seconds " + std::to_string(seconds) +
            " >/dev/null 2>&1";
        if (std::system(command.c_str()) != 0) return {};
        SF_INFO info{};
        SNDFILE* f = sf_open(wav.c_str(), SFM_READ, &info);
        if (!f) return {};
        std::vector<float> frames(size_t(info.frames) * size_t(info.channels));
        sf_readf_float(f, frames.data(), info.frames);
        sf_close(f);
        std::vector<float> left;
        for (size_t i = 0; i < frames.size(); i += size_t(info.channels))
            left.push_back(frames[i]);
        return left;
    }
};

// Each instrument sounds at the frequency its sample plays C-5 at; instrument 1 of a real
// module is heard too.
TEST_F(PreviewSoundTest, AnAuditionSoundsTheInstrumentAtItsPitch)
{
    const std::string sines = writeModule(QxTest::threeSines(), "sines.it");
    const struct
    {
        std::string file;
        int instrument;
        double hertz; // 0: only heard
    } cases[] = {{sines, 0, 110.0}, {sines, 2, 440.0}, {QxTest::kPingus, 0, 0.0}};
    for (const auto& c : cases) {
        if (!std::filesystem::exists(c.file)) continue;
        importer().load(c.file.c_str());
        page().update(true);
        page().audition(c.instrument);
        const std::vector<float> heard = renderLeft(0.5);
        importer().stop();
        const double rms = QxTest::rmsOf(heard.data() + 4410, heard.size() - 4410);
        EXPECT_GT(QxTest::decibels(rms), -40.0) << c.file << " instrument " << c.instrument;
        if (c.hertz > 0.0) {
            const double f = QxTest::autocorrelationFrequency(heard.data() + 4410, heard.size() - 4410,
                                                              kHeardRate, 50.0, 2000.0);
            EXPECT_NEAR(f, c.hertz, c.hertz * 0.01) << "instrument " << c.instrument;
        }
        // Nothing is left sounding after Stop, once the output stage has let the last block out.
        const std::vector<float> after = renderLeft(0.3);
        EXPECT_LT(QxTest::peakOf(after.data() + 8192, after.size() - 8192), 1e-4f);
    }
}

// The preview is the song as the host renders it on its own: its reverb, channels and master
// stage, not those of the edited song (a song made here, whose master compressor is on).
TEST_F(PreviewSoundTest, ThePreviewPlaysAModuleAsTheHostRendersIt)
{
    const struct
    {
        std::string file;
        double seconds;
    } cases[] = {{writeModule(QxTest::threeSines(), "sines.it"), 4.0}, {QxTest::kPingus, 30.0}};
    for (const auto& c : cases) {
        if (!std::filesystem::exists(c.file)) continue;
        importer().load(c.file.c_str());
        page().update(true);
        ASSERT_TRUE(importer().play(0, 0));
        const std::vector<float> preview = renderLeft(c.seconds);
        importer().stop();
        const std::vector<float> host = hostRender(c.file, c.seconds);
        ASSERT_FALSE(host.empty()) << "the host rendered " << c.file;
        EXPECT_GE(signalCorrelation(preview, host), 0.99) << c.file;
        const double ours = QxTest::rmsOf(preview.data(), preview.size());
        const double theirs = QxTest::rmsOf(host.data(), host.size());
        EXPECT_NEAR(QxTest::decibels(ours / theirs), 0.0, 0.5) << c.file;
    }
}

} // namespace
