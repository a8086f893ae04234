// A song through the loaded component as a host plays it: given back through the state, started
// by the host's transport at quarter 0, following the host's tempo, stopped and cycled by it.
// Disabled until the engine starts playback from the host's transport.
#include "tests/component/HostedPlugin.h"
#include "tests/support/Measure.h"

namespace {

constexpr double kTone = 261.63; // the sample's note, 60

class Song : public QxTest::HostedPlugin
{
protected:
    // One note of a tone sample on every beat (4 rows a beat) of a 16-row pattern; an octave
    // up from the second beat on.
    std::string songWithBeats()
    {
        Qx::Pelorn& e = engine(*plugin);
        toneSample(e, 0.5f, kTone, 0.2);
        e.song.instruments[0].keyMap.reset(1);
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

TEST_F(Song, DISABLED_NotesStartOnTheHostsBeatsAtTheCellsPitch)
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
            EXPECT_NEAR(double(found[k]), double(k * beat), 1.0) << tempo << " BPM, beat " << k;
        const double first =
            QxTest::autocorrelationFrequency(left.data() + found[0], 4096, QxTest::kRate, 100, 1000);
        const double second =
            QxTest::autocorrelationFrequency(left.data() + found[1], 4096, QxTest::kRate, 100, 1000);
        EXPECT_NEAR(first, kTone, kTone * 0.005);
        EXPECT_NEAR(second, 2 * kTone, 2 * kTone * 0.005);
    }
}

TEST_F(Song, DISABLED_TheHostsStopReleasesTheNotesAndItsCycleRepeatsTheFirstBar)
{
    const std::string song = songWithBeats();
    QxHost::Host host;
    start(host, song, 120.0);
    host.transport.setCycle(true, 0.0, 4.0);
    ASSERT_TRUE(host.render(2 * 4 * 22050));
    const std::vector<float>& left = host.audio()[0];
    const auto found = QxTest::onsets(left.data(), left.size(), 0.01f, 1000);
    ASSERT_EQ(found.size(), 8u);
    for (size_t k = 0; k < 8; ++k)
        EXPECT_NEAR(double(found[k]), double(k * 22050), 1.0);

    host.transport.stop();
    host.clearAudio();
    ASSERT_TRUE(host.render(22050));
    const std::vector<float>& tail = host.audio()[0];
    EXPECT_LT(QxTest::peakOf(tail.data() + 11025, 11025), 0.001f);
}

} // namespace
