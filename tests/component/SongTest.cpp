// A song through the loaded component as a host plays it: given back through the state, started
// by the host's transport at quarter 0, following the host's tempo, stopped and cycled by it.
#include "platform/cocoa/ClassRegistry.h"
#include "tests/component/HostedPlugin.h"
#include "tests/support/Measure.h"
#include "tools/qxhost/Wav.h"

#include <cmath>
#include <dlfcn.h>
#include <string>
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
    // Instrument 1 plays a tone sample loaded from a WAV file, which the archive carries as its
    // entry.
    void toneInstrument(Qx::Pelorn& e)
    {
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
    }

    // Pattern 0 as the song's only order entry, saved as an archive.
    std::string saveSong(Qx::Pelorn& e, const char* name)
    {
        e.song.order.entries[0].layer[0] = 0;
        e.song.order.updateLength();
        const std::string path = dir.file(name);
        EXPECT_TRUE(e.save(path.c_str(), Qx::SAVE_MODE(0)));
        return path;
    }

    // One note of a tone sample on every beat (4 rows a beat) of a 16-row pattern; an octave
    // up from the second beat on.
    std::string songWithBeats()
    {
        Qx::Pelorn& e = engine(*plugin);
        toneInstrument(e);
        for (int r = 0; r < 16; r += 4)
            noteAt(e, 0, r, r == 0 ? 60 : 72);
        return saveSong(e, "beats.kv");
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

TEST_F(Song, TheStandAloneHostKeepsTheSongsTempoWhileThePositionFollowsTheHost)
{
    // The plug-in is made before the host names itself, so the name must still decide.
    const struct
    {
        const char* hostName;
        double tempo;
    } cases[] = {{"qxhost", 150.0}, {"Palundo Host", 120.0}};
    for (const auto& c : cases) {
        plugin = newPlugin();
        songWithBeats();
        AUHostVersionIdentifier identifier{
            CFStringCreateWithCString(kCFAllocatorDefault, c.hostName, kCFStringEncodingUTF8), 1};
        EXPECT_EQ(plugin->DispatchSetProperty(kAudioUnitProperty_AUHostIdentifier, kAudioUnitScope_Global, 0,
                                              &identifier, sizeof identifier),
                  noErr);
        CFRelease(identifier.hostName);
        QxHost::Transport transport;
        const HostCallbackInfo callbacks = transport.callbacks();
        ASSERT_EQ(plugin->DispatchSetProperty(kAudioUnitProperty_HostCallbacks, kAudioUnitScope_Global, 0,
                                              &callbacks, sizeof callbacks),
                  noErr);
        transport.setTempo(150.0);
        transport.locate(0.0);
        transport.play();
        QxTest::HostBuffers buffers(2, 512);
        for (int block = 0; block < 40; ++block) {
            ASSERT_EQ(render(*plugin, buffers, 512, transport.samplePosition()), noErr);
            transport.advance(512);
        }
        const Qx::PelornPlayback& main = *engine(*plugin).playbacks.contexts[0];
        EXPECT_EQ(main.tempo.tempo, c.tempo) << c.hostName;
        // Rows at the host's 150 BPM (4 rows a quarter): within the last block's own advance.
        EXPECT_NEAR(main.position, 4.0 * transport.quarters(), 0.05) << c.hostName;
    }
}

TEST_F(Song, ANoteOnFromTheHostRewritesTheLoopingCellForTheNextPass)
{
    // One C a bar, on a cycle of that bar; the note-on formula writes the received pitch into
    // the cell.
    Qx::Pelorn& e = engine(*plugin);
    toneInstrument(e);
    noteAt(e, 0, 0, 60);
    e.song.formula.insert(10, "[1:0].pitch = p");
    const std::string song = saveSong(e, "noteon.kv");

    QxHost::Host host;
    start(host, song, 120.0);
    host.transport.setCycle(true, 0.0, 4.0);
    constexpr size_t kPass = 4 * 22050;
    ASSERT_TRUE(host.render(kPass + kPass / 2));
    ASSERT_EQ(host.midi(0x90, 67, 100, 0), noErr);
    ASSERT_TRUE(host.render(kPass / 2 + kPass));

    const std::vector<float>& left = host.audio()[0];
    const double g = kTone * std::pow(2.0, 7.0 / 12.0);
    const double expected[] = {kTone, kTone, g};
    for (size_t pass = 0; pass < std::size(expected); ++pass) {
        // The second pass starts in the block where the host's position comes back.
        const size_t from = pass * kPass + size_t(kMasterDelay) + 1024;
        EXPECT_GT(QxTest::peakOf(left.data() + from, 4096), 0.05f) << "pass " << pass;
        const double pitch =
            QxTest::autocorrelationFrequency(left.data() + from, 4096, QxTest::kRate, 100, 1000);
        EXPECT_NEAR(pitch, expected[pass], expected[pass] * 0.005) << "pass " << pass;
    }
}

// The formulas of a restored song are compiled on the host's thread; the library still goes
// when the host unloads it.
TEST_F(Song, TheLibraryThatCompiledTheSongsFormulasUnloads)
{
    const std::string library = std::string(QX_COMPONENT_BUNDLE) + "/Contents/Linux/Quorvalen.so";
    const auto mapped = [&] {
        void* handle = ::dlopen(library.c_str(), RTLD_NOW | RTLD_NOLOAD);
        if (handle) ::dlclose(handle);
        return handle != nullptr;
    };
    // The editor's library, once a view has loaded it, keeps the component's for the process.
    if (mapped()) GTEST_SKIP() << "a view opened earlier in this process holds the library";
    Qx::Pelorn& e = engine(*plugin);
    e.song.formula.insert(10, "[1:0].pitch = p");
    const std::string song = saveSong(e, "formula.kv");
    {
        QxHost::Host host;
        QxTest::openBundle(host);
        std::string error;
        ASSERT_TRUE(host.restoreSong(QxTest::fileBytes(song), error)) << error;
        ASSERT_TRUE(mapped());
    }
    EXPECT_FALSE(mapped());
}

} // namespace
