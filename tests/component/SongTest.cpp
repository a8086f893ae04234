// A song through the loaded component as a host plays it: given back through the state, started
// by the host's transport at quarter 0, following the host's tempo, stopped and cycled by it.
#include "tests/component/HostedPlugin.h"
#include "tests/support/Measure.h"
#include "tools/qxhost/Wav.h"

#include <cmath>
#include <vector>

namespace {

constexpr double kTone = 261.63; // the sample's note, 60
// The master compressor's fixed 64 ms lookahead delays everything on the output; an onset is
// found a few frames after its note starts, where the tone passes the threshold.
constexpr double kMasterDelay = 0.064 * 44100.0;
constexpr double kOnsetSlack = 6.0;

class Song : public QxTest::HostedPlugin
{
protected:
    // One note of a tone sample on every beat (4 rows a beat) of a 16-row pattern; an octave
    // up from the second beat on.
    std::string songWithBeats()
    {
        Qx::Pelorn& e = engine(*plugin);
        // A single-sample instrument loaded from a WAV file: the archive carries it as its entry.
        const std::string wav = dir.file("Tone.wav");
        std::vector<float> tone(size_t(0.2 * QxTest::kRate));
        for (size_t i = 0; i < tone.size(); ++i)
            tone[i] = float(0.5 * std::sin(2.0 * M_PI * kTone * double(i) / QxTest::kRate));
        std::string error;
        EXPECT_TRUE(QxHost::writeWav(wav, {tone}, int(QxTest::kRate), false, error)) << error;
        EXPECT_EQ(e.song.instruments.samples()[0].load(wav.c_str()), Qx::PelornSample::Loaded);
        Qx::PelornInstrument& in = e.song.instruments[0];
        in.keyMap.reset(1);
        in.setName("Tone.wav");
        in.label[0] = '$';
        in.label[1] = '1';
        in.label[2] = 0;
        for (int r = 0; r < 16; r += 4)
            noteAt(e, 0, r, r == 0 ? 60 : 72);
        e.song.order.entries[0].layer[0] = 0;
        e.song.order.updateLength();
        const std::string path = dir.file("beats.kv");
        EXPECT_TRUE(e.save(path.c_str(), Qx::SAVE_MODE(0)));
        return path;
    }

    // The component with the song, the transport at quarter 0 and playing.
    void start(QxHost::Host& host, const std::string& song, double tempo)
    {
        QxTest::openBundle(host);
        std::string error;
        ASSERT_TRUE(host.restoreSong(QxTest::fileBytes(song), error)) << error;
        host.transport.setTempo(tempo);
        host.transport.locate(0.0);
        host.transport.play();
    }
};

TEST_F(Song, NotesStartOnTheHostsBeatsAtTheCellsPitch)
{
    const std::string song = songWithBeats();
    for (const auto& [tempo, beat] : {std::pair{120.0, 22050}, std::pair{150.0, 17640}}) {
        QxHost::Host host;
        start(host, song, tempo);
        ASSERT_TRUE(host.render(4 * size_t(beat)));
        const std::vector<float>& left = host.audio()[0];
        const auto found = QxTest::onsets(left.data(), left.size(), 0.01f, 1000);
        ASSERT_EQ(found.size(), 4u) << tempo;
        for (size_t k = 0; k < found.size(); ++k)
            EXPECT_NEAR(double(found[k]), double(k * beat) + kMasterDelay, kOnsetSlack)
                << tempo << " BPM, beat " << k;
        const double first =
            QxTest::autocorrelationFrequency(left.data() + found[0], 4096, QxTest::kRate, 100, 1000);
        const double second =
            QxTest::autocorrelationFrequency(left.data() + found[1], 4096, QxTest::kRate, 100, 1000);
        EXPECT_NEAR(first, kTone, kTone * 0.005);
        EXPECT_NEAR(second, 2 * kTone, 2 * kTone * 0.005);
    }
}

TEST_F(Song, TheHostsStopReleasesTheNotesAndItsCycleRepeatsTheFirstBar)
{
    const std::string song = songWithBeats();
    QxHost::Host host;
    start(host, song, 120.0);
    host.transport.setCycle(true, 0.0, 4.0);
    ASSERT_TRUE(host.render(2 * 4 * 22050));
    const std::vector<float>& left = host.audio()[0];
    const auto found = QxTest::onsets(left.data(), left.size(), 0.01f, 1000);
    ASSERT_EQ(found.size(), 8u);
    for (size_t k = 0; k < 4; ++k)
        EXPECT_NEAR(double(found[k]), double(k * 22050) + kMasterDelay, kOnsetSlack) << "beat " << k;
    // The second pass starts in the block where the host's position comes back, and its later
    // beats are on the host's grid again.
    EXPECT_GE(double(found[4]), 88200 + kMasterDelay - kOnsetSlack);
    EXPECT_LE(double(found[4]), 88200 + kMasterDelay + 512 + kOnsetSlack);
    for (size_t k = 5; k < 8; ++k)
        EXPECT_NEAR(double(found[k]), double(88200 + (k - 4) * 22050) + kMasterDelay, kOnsetSlack)
            << "beat " << k;

    host.transport.stop();
    host.clearAudio();
    ASSERT_TRUE(host.render(22050));
    const std::vector<float>& tail = host.audio()[0];
    EXPECT_LT(QxTest::peakOf(tail.data() + 11025, 11025), 0.001f);
}

} // namespace
