// Sound data in project archives: single-sample instruments travel as their sample files, bundles
// and embedded projects carry numbered FLAC entries, and loading refills or makes instruments.
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "base/IPlugin.h"
#include "base/MemoryFile.h"
#include "engine/Global.h"
#include "engine/Pelorn.h"
#include "instruments/PelornInstruments.h"
#include "model/Zip.h"
#include "tests/engine/SharedGlobal.h"
#include "tests/instruments/InstrumentSupport.h"
#include "tests/instruments/SampleHelpers.h"
#include "tests/support/SoundFontWriter.h"
#include "tests/support/TempDir.h"

using namespace Qx;
using namespace QxTest;

namespace {

// As in the component, a plug-in is attached: the document carries its version, and with it the
// colour form.
struct AttachedPlugin
{
    IPlugin plugin{1.8, "Quorvalen.component", ""};
    // A destructor body runs before the members are destroyed, so the global pointer is cleared
    // while the plug-in still exists. Tests hold this object as a local, which goes before the
    // fixture's engines do; a pointer left set would dangle while they are torn down and in the
    // next test.
    ~AttachedPlugin() { _global->plugin = nullptr; }
};

// Members are destroyed in reverse order: first the engines, then the directory, last the kept
// live state. It has to stay the first member, so that it outlives every engine that still writes
// those records.
struct SoundData : ::testing::Test
{
    // The engines write the live channel records as they load and go.
    KeptLiveState keptLive{sharedGlobal()};
    TempDir dir;
    std::vector<std::unique_ptr<Pelorn>> engines;

    void SetUp() override
    {
        sharedGlobal();
        _global->log.setReaderThread();
    }
    // The vector holds pointers, not engines, so a reference returned here stays valid when a
    // later call makes the vector grow. Tests rely on this when they compare the saving engine
    // with the loading one. The fixture owns each engine until the test ends.
    Pelorn& newEngine()
    {
        engines.push_back(std::make_unique<Pelorn>());
        return *engines.back();
    }
    // A stereo 16-bit WAV made from the alsa-utils sound, or a tone when it is missing.
    std::string makeWAV(const std::string& name, int frames)
    {
        // The rate depends on the branch: sox gets no rate option and keeps that of its source,
        // while the generated tone has 44100 Hz. Tests therefore compare rates between samples,
        // not with a literal. A failed command or write is recorded as a test failure, but the
        // path is still returned.
        const std::string path = dir.file(name);
        const char* alsa = "/usr/share/sounds/alsa/Front_Center.wav";
        if (haveTool("sox")) {
            if (FILE* f = std::fopen(alsa, "rb")) {
                std::fclose(f);
                // The "s" suffix makes sox count the trim length in samples per channel, so both
                // branches give the same number of frames.
                EXPECT_TRUE(sh(std::string("sox '") + alsa + "' -c 2 -b 16 -t wavpcm '" + path + "' trim 0 " +
                               std::to_string(frames) + "s"));
                return path;
            }
        }
        std::string samples;
        // The samples are interleaved, two a frame, so the channels differ by 37 at each frame and
        // a swap would show. The 16-bit value wraps: i = 1771 gives 65527, and i = 1772 gives
        // 65564 - 65536 = 28.
        for (int i = 0; i < frames * 2; i++)
            samples += le(uint16_t(i * 37), 2);
        EXPECT_TRUE(writeFile(path, wavImage(1, 2, 44100, 16, samples)));
        return path;
    }
    // Names come in the order in which the archive lists them, so tests that compare the whole
    // vector check the order of the entries too. An archive that cannot be listed gives an empty
    // vector.
    static std::vector<std::string> entries(const std::string& archive)
    {
        std::vector<std::string> names;
        ZIP::List list;
        if (ZIP::listFiles(archive.c_str(), list))
            for (const auto& e : list)
                names.push_back(e.name);
        return names;
    }
    // Slots count from 0 but sample numbers from 1: slot 3 has its keys set to number 4, which is
    // samples()[3]. Only the instrument is set up here; the caller loads the sound into the sample
    // of the same index. The label is copied without a length check, so it must fit the
    // instrument's array.
    static PelornInstrument& singleSample(Pelorn& engine, int slot, const char* label, const char* name)
    {
        PelornInstrument& in = engine.song.instruments[slot];
        std::strcpy(in.label, label);
        in.setName(name);
        in.keyMap.reset(slot + 1);
        return in;
    }
    static bool sameData(const PelornSampleFile& a, const PelornSampleFile& b)
    {
        // The shape is compared first because the loop below reads a.length frames of a.channels
        // channels from both sides; with unequal shapes it would run past the smaller one.
        if (a.length != b.length || a.channels != b.channels || a.rate != b.rate) return false;
        // Floats are compared bit for bit, and only up to length: frames the buffer holds after
        // the sample's end are not looked at here.
        for (uint32_t c = 0; c < a.channels; c++)
            if (std::memcmp(a.data.data[c], b.data.data[c], a.length * sizeof(float)) != 0) return false;
        return true;
    }
    // 0 is the latest log line and larger values go back in time.
    static std::string newest(int k = 0) { return _global->log.getNewest(k); }
};

// Three file formats go through one normal save and come back in a second engine, where
// instruments are looked up by name and samples through the key map, since neither needs to keep
// its old position.
TEST_F(SoundData, SingleSampleInstrumentsTravelWithTheirFiles)
{
    AttachedPlugin attached;
    Pelorn& a = newEngine();
    a.setPlugin(&attached.plugin);
    singleSample(a, 0, "$1", "kick.wav").colour = 0x112233FFu;
    PelornSample& sample = a.song.instruments.samples()[0];
    ASSERT_EQ(sample.load(makeWAV("kick.wav", 2000).c_str()), PelornSample::Loaded);
    ASSERT_EQ(sample.data.channels, 2u);

    // A FLAC file's data go back as FLAC under its name.
    singleSample(a, 1, "$2", "snare.flac");
    const std::string flac = dir.file("snare.flac");
    // The FLAC file is written from the kick's data, so this sample holds the same sound and only
    // the format of its file differs.
    ASSERT_TRUE(sample.data.saveFLAC(flac.c_str()));
    PelornSample& snare = a.song.instruments.samples()[1];
    ASSERT_EQ(snare.load(flac.c_str()), PelornSample::Loaded);

    // Ogg Vorbis data have no writer: they go as FLAC under their own name.
    QX_REQUIRE_TOOL("oggenc");
    singleSample(a, 2, "$3", "pad.ogg");
    const std::string ogg = dir.file("pad.ogg");
    // The encoder reads the kick.wav that makeWAV left in the directory earlier in this test.
    ASSERT_TRUE(sh("oggenc -Q -o '" + ogg + "' '" + dir.file("kick.wav") + "'"));
    PelornSample& pad = a.song.instruments.samples()[2];
    ASSERT_EQ(pad.load(ogg.c_str()), PelornSample::Loaded);

    const std::string path = dir.file("song");
    // The path has no extension and the archive is found under path + ".kv"; tests that pass the
    // extension themselves read back the very path they gave.
    ASSERT_TRUE(a.save(path.c_str(), SAVE_NORMAL));
    const std::vector<std::string> names = entries(path + ".kv");
    // The sound entries come first, in the order of the instruments' slots, and the document comes
    // last.
    EXPECT_EQ(names, (std::vector<std::string>{"kick.wav", "snare.flac", "pad.ogg", "Module.xml"}));

    Pelorn& b = newEngine();
    ASSERT_EQ(b.load((path + ".kv").c_str()), 2);
    const int slot = b.song.instruments.findSample("kick.wav");
    ASSERT_GE(slot, 0);
    const PelornInstrument& in = b.song.instruments[slot];
    EXPECT_STREQ(in.label, "$1");
    EXPECT_EQ(in.colour, 0x112233FFu);
    // This test sets no category on the instrument it saves.
    EXPECT_EQ(in.category, "User Samples");
    const PelornSample* samples = b.song.instruments.samples();
    // Starts below any sample number so that key 0 supplies the value that every other key has to
    // match.
    int first = -1;
    for (int k = 0; k < PelornKeyMap::kKeys; k++) {
        if (first < 0) first = in.keyMap.keySample(k);
        ASSERT_EQ(in.keyMap.keySample(k), first) << k;
    }
    // Sample numbers start at 1, so anything lower would make the index first - 1 fall before the
    // array.
    ASSERT_GE(first, 1);
    const PelornSample& back = samples[first - 1];
    EXPECT_TRUE(sameData(back.data, sample.data));
    EXPECT_EQ(back.trimmedName(), "kick.wav");

    const int snareSlot = b.song.instruments.findSample("snare.flac");
    ASSERT_GE(snareSlot, 0);
    // One key is enough here: the kick's check above has already gone through the whole key range.
    const int snareSample = b.song.instruments[snareSlot].keyMap.keySample(60);
    ASSERT_GE(snareSample, 1);
    EXPECT_TRUE(sameData(samples[snareSample - 1].data, snare.data));
    const int padSlot = b.song.instruments.findSample("pad.ogg");
    ASSERT_GE(padSlot, 0);
    const int padSample = b.song.instruments[padSlot].keyMap.keySample(60);
    ASSERT_GE(padSample, 1);
    // Vorbis floats pass through 24-bit integers.
    EXPECT_EQ(samples[padSample - 1].data.length, pad.data.length);
    // The loss of Vorbis encoding lies before pad was loaded, so it does not count here. One step
    // of a 24-bit integer is 2^-23, about 1.2e-7, and the tolerance leaves room for some eight of
    // them.
    EXPECT_NEAR(samples[padSample - 1].data.data.data[0][500], pad.data.data.data[0][500], 1e-6);
}

// Settings are given values of their own before a normal save, then the whole instrument is
// compared, not just its sound.
TEST_F(SoundData, ASingleSampleInstrumentKeepsEverySetting)
{
    AttachedPlugin attached;
    Pelorn& a = newEngine();
    a.setPlugin(&attached.plugin);
    PelornInstrument& in = singleSample(a, 3, "$V", "voice.wav");
    PelornSample& sample = a.song.instruments.samples()[3];
    ASSERT_EQ(sample.load(makeWAV("voice.wav", 800).c_str()), PelornSample::Loaded);
    in.colour = 0x336699FFu;
    for (int i = 0; i < 4; i++)
        loopedEnvelope(in.envelopes[i], i);
    in.cutoff = 90;
    in.resonance = 20;
    in.range = 3;
    in.filterDynamics = 4;
    in.globalVolume = 50;
    in.fadeOut = 300;
    in.defaultPanning = 10;
    // MIDI out would leave the sound data behind; the other MIDI settings travel.
    in.midiThru = 1;
    in.midiChannel = 5;
    in.midiProgram = 33;
    in.setPitchBendRange(2);
    in.midiEffects[1] = 7;

    const std::string path = dir.file("song");
    ASSERT_TRUE(a.save(path.c_str(), SAVE_NORMAL));
    Pelorn& b = newEngine();
    ASSERT_EQ(b.load((path + ".kv").c_str()), 2);
    const int slot = b.song.instruments.findSample("voice.wav");
    ASSERT_GE(slot, 0);
    const PelornInstrument& back = b.song.instruments[slot];
    const int number = back.keyMap.keySample(60);
    ASSERT_GE(number, 1);
    const PelornSampleFile& got = b.song.instruments.samples()[number - 1].data;
    EXPECT_TRUE(sameData(got, sample.data));
    // The reloaded sample may sit in another slot than the saved one, which was number 4. The
    // copy's key map is therefore pointed at the number found after the load; otherwise the
    // comparison would fail over the slot alone.
    PelornInstrument expected(in);
    expected.keyMap.reset(number);
    expectSameInstrument(expected, back);
}

// Three cases share engine b, and their order matters: a song with no free instrument, then a song
// with none at all and some odd entries, then that same archive once more with every sample slot
// taken.
TEST_F(SoundData, NewInstrumentsCapacityAndCorruptEntries)
{
    Pelorn& a = newEngine();
    // Saved before the instruments are filled, so this archive describes a song with none in use.
    // The entries for the second case are added to it below.
    const std::string song = dir.file("plain");
    ASSERT_TRUE(a.save(song.c_str(), SAVE_NORMAL));
    // Every instrument in use: entries named like none of them find no place.
    for (int i = 0; i < 99; i++)
        singleSample(a, i, "$1", ("n" + std::to_string(i) + ".wav").c_str());
    const std::string full = dir.file("full");
    ASSERT_TRUE(a.save(full.c_str(), SAVE_NORMAL));
    const std::string wav = makeWAV("x.wav", 100);
    ASSERT_TRUE(ZIP::zip(wav.c_str(), (full + ".kv").c_str(), "x.wav"));
    // Added after x.wav on purpose: it shows that an entry without a place does not end the
    // loading of those behind it.
    ASSERT_TRUE(ZIP::zip(wav.c_str(), (full + ".kv").c_str(), "n5.wav"));
    Pelorn& b = newEngine();
    ASSERT_EQ(b.load((full + ".kv").c_str()), 2);
    // The message need not be the latest, because n5.wav is handled after x.wav and may log lines
    // of its own; the four newest are searched.
    bool reported = false;
    for (int k = 0; k < 4; k++)
        reported |= newest(k) == "ERROR: Maximum instrument capacity reached.";
    EXPECT_TRUE(reported);
    // singleSample had set this instrument's keys to number 6. Number 1 shows that the load
    // remapped them to the sample's new slot, and that x.wav, which found no instrument, used up
    // no sample slot.
    EXPECT_EQ(b.song.instruments[5].keyMap.keySample(0), 1); // the next entry still loaded
    EXPECT_EQ(b.song.instruments.samples()[0].data.length, 100u);

    // An entry with a code in its name makes a new instrument in the first empty slot.
    ASSERT_TRUE(ZIP::zip(wav.c_str(), (song + ".kv").c_str(), "a$B.wav"));
    // A sample archive whose element names no data: a zero-length sample, reported.
    PelornSample empty;
    empty.setName("nothing");
    ASSERT_TRUE(empty.saveRV(dir.file("empty.kvs").c_str(), 0));
    // The entry holds a sample archive although its name says WAV, so the content has to decide
    // how it is read.
    ASSERT_TRUE(ZIP::zip(dir.file("empty.kvs").c_str(), (song + ".kv").c_str(), "kick.wav"));
    // Garbage and empty entries touch nothing.
    ASSERT_TRUE(writeFile(dir.file("junk"), "not a sound"));
    ASSERT_TRUE(ZIP::zip(dir.file("junk").c_str(), (song + ".kv").c_str(), "junk.wav"));
    ASSERT_TRUE(writeFile(dir.file("nil"), ""));
    ASSERT_TRUE(ZIP::zip(dir.file("nil").c_str(), (song + ".kv").c_str(), "nil.flac"));
    // The same engine still holds 99 instruments from the first case. Finding new ones in slots 0
    // and 1 and nothing in slot 2 shows that a load starts from an empty song.
    ASSERT_EQ(b.load((song + ".kv").c_str()), 2);
    const PelornInstrument& made = b.song.instruments[0];
    // The label comes from the code in the entry's name, while the name keeps it as well. The
    // entry below without a code gets "$1".
    EXPECT_STREQ(made.label, "$B");
    EXPECT_EQ(made.trimmedName(), "a$B.wav");
    EXPECT_EQ(made.keyMap.keySample(77), 1);
    EXPECT_EQ(b.song.instruments.samples()[0].data.length, 100u);
    EXPECT_STREQ(b.song.instruments[1].label, "$1");
    // The zero-length sample still takes a slot and a number of its own, after the one of a$B.wav.
    EXPECT_EQ(b.song.instruments[1].keyMap.keySample(0), 2);
    // The junk and empty entries follow kick.wav in the archive, so this warning being the newest
    // line also shows that they log nothing.
    EXPECT_EQ(newest(0), "WARNING: Corrupt sample (zero length) - kick.wav");
    EXPECT_TRUE(b.song.instruments[2].isEmpty());
    EXPECT_TRUE(b.song.instruments.samples()[2].isEmpty());

    // Every sample slot in use.
    for (int s = 0; s < b.song.instruments.sampleCount(); s++)
        b.song.instruments.samples()[s].setName("busy");
    // A name without any sound is enough for a sample slot to count as used.
    const std::string archive = readFile(song + ".kv");
    CMemoryFile memory(archive.data(), uint32_t(archive.size()));
    // Called directly, since a full load would first empty the slots that were just filled.
    b.loadSoundData(memory, b.song);
    EXPECT_EQ(newest(0), "ERROR: Maximum sample capacity reached.");
}

// The instrument is named like no file and maps its keys to an empty sample, so the two loaded
// samples are played by no instrument. They must be stored all the same, each under its slot.
TEST_F(SoundData, EmbeddedSamplesAndBundleEntriesMakeNoInstruments)
{
    Pelorn& a = newEngine();
    singleSample(a, 0, "DR", "Drums");
    PelornSample* samples = a.song.instruments.samples();
    ASSERT_EQ(samples[4].load(makeWAV("hat.wav", 300).c_str()), PelornSample::Loaded);
    ASSERT_EQ(samples[9].load(makeWAV("tom.wav", 200).c_str()), PelornSample::Loaded);
    const std::string path = dir.file("embedded");
    ASSERT_TRUE(a.save(path.c_str(), SAVE_EMBEDDED));
    const std::vector<std::string> names = entries(path + ".kv");
    // The number in an entry's name is the slot counted from 0, not the sample number counted from
    // 1 that key maps use.
    EXPECT_EQ(names, (std::vector<std::string>{"Sample 004.flac", "Sample 009.flac", "Module.xml"}));
    CMemoryFile document;
    ASSERT_TRUE(ZIP::unzip((path + ".kv").c_str(), &document, "Module.xml"));
    // The size is passed along so that the text does not depend on a terminating zero in the
    // buffer.
    const std::string text(reinterpret_cast<char*>(document.data), document.size);
    // The entry is numbered, so the sample's own name has to travel in the document.
    const size_t four = text.find("<sample index=\"4\" name=\"hat.wav\"");
    const size_t nine = text.find("<sample index=\"9\"");
    ASSERT_NE(four, std::string::npos);
    ASSERT_NE(nine, std::string::npos);
    // Sample elements stand ahead of the instruments in the document.
    EXPECT_LT(nine, text.find("<instrument"));

    // The samples come back in their own slots; no instrument is made for their entries.
    Pelorn& b = newEngine();
    ASSERT_EQ(b.load((path + ".kv").c_str()), 2);
    // Starts at 1 because slot 0 holds the saved Drums instrument.
    for (int i = 1; i < 99; i++)
        ASSERT_TRUE(b.song.instruments[i].isEmpty()) << i;
    for (int s = 0; s < 20; s++)
        EXPECT_EQ(b.song.instruments.samples()[s].isEmpty(), s != 4 && s != 9) << s;
    EXPECT_TRUE(sameData(b.song.instruments.samples()[4].data, samples[4].data));
    EXPECT_TRUE(sameData(b.song.instruments.samples()[9].data, samples[9].data));
}

// One song is saved in each of the three modes and loaded into a fresh engine each time. The
// samples differ in length, channels and rate, so one put in another's place is noticed.
TEST_F(SoundData, EverySaveModeBringsBackEverySample)
{
    struct Made
    {
        const char* name;
        int frames;
        bool mono;
    } made[] = {{"kick.wav", 2000, false},
                {"hat.wav", 300, true},
                {"tom.wav", 1200, false},
                {"bell.wav", 4100, true}};
    Pelorn& a = newEngine();
    PelornSample* samples = a.song.instruments.samples();
    for (int i = 0; i < 4; i++) {
        const std::string label = "$" + std::to_string(i + 1);
        singleSample(a, i, label.c_str(), made[i].name);
        PelornSample& s = samples[i];
        std::string path = makeWAV(made[i].name, made[i].frames);
        // A mono case overwrites the stereo file just made at the same path with one channel at
        // 22050 Hz. Adding i shifts each sample's values, so the two mono sounds differ in content
        // too.
        if (made[i].mono) {
            std::string samples16;
            for (int f = 0; f < made[i].frames; f++)
                samples16 += le(uint16_t(f * 911 + i), 2);
            ASSERT_TRUE(writeFile(path, wavImage(1, 1, 22050, 16, samples16)));
        }
        ASSERT_EQ(s.load(path.c_str()), PelornSample::Loaded) << made[i].name;
        // Loop and defaults depend on i, so that settings swapped between samples would show:
        // kick.wav loops from 10 to 1000, bell.wav from 13 to 2050.
        s.loop.type = Loop::Forward;
        s.loop.begin = uint32_t(10 + i);
        s.loop.end = uint32_t(made[i].frames / 2);
        s.loop.prepare();
        s.defaultVolume = 20 + i;
        s.defaultPanning = 30 + i;
        // The song plays every instrument, so that a bundle carries them all.
        a.song.patterns[0].tracks[i].cells[0].pitch = 60;
        a.song.patterns[0].tracks[i].cells[0].instrument.number = uint16_t(i + 1);
    }
    struct Mode
    {
        SAVE_MODE mode;
        const char* file;
    } modes[] = {{SAVE_NORMAL, "normal.kv"}, {SAVE_EMBEDDED, "embedded.kv"}, {SAVE_BUNDLE, "bundle.kvu"}};
    for (const Mode& m : modes) {
        SCOPED_TRACE(m.file);
        const std::string path = dir.file(m.file);
        ASSERT_TRUE(a.save(path.c_str(), m.mode));
        Pelorn& b = newEngine();
        ASSERT_EQ(b.load(path.c_str()), 2);
        for (int i = 0; i < 4; i++) {
            SCOPED_TRACE(made[i].name);
            // The lookup by name works in each mode: numbered entries do not rename the
            // instruments.
            const int slot = b.song.instruments.findSample(made[i].name);
            ASSERT_GE(slot, 0);
            const int number = b.song.instruments[slot].keyMap.keySample(60);
            ASSERT_GE(number, 1);
            const PelornSample& back = b.song.instruments.samples()[number - 1];
            EXPECT_TRUE(sameData(back.data, samples[i].data));
            // A project of sample files carries their sound only; the numbered forms carry the
            // whole sample element.
            if (m.mode == SAVE_NORMAL) continue;
            // These values can be compared as they stand, without regard to the slot, because none
            // of them refers to a sample number.
            EXPECT_EQ(back.loop, samples[i].loop);
            EXPECT_EQ(back.defaultVolume, samples[i].defaultVolume);
            EXPECT_EQ(back.defaultPanning, samples[i].defaultPanning);
        }
    }
}

// The first half saves an instrument whose key map reaches a sample beyond its own file; the
// second takes that sample away and checks that the archive goes back to plain sample files.
TEST_F(SoundData, VelocityRegionsReachTheirOwnSamplesAfterAReload)
{
    // Loud notes of key 60 play a second sample that no instrument stores as its file.
    Pelorn& a = newEngine();
    PelornInstrument& in = singleSample(a, 0, "$1", "soft.wav");
    PelornSample* samples = a.song.instruments.samples();
    ASSERT_EQ(samples[0].load(makeWAV("soft.wav", 400).c_str()), PelornSample::Loaded);
    std::string loud;
    // The loud sample is mono with 300 frames and the soft one stereo with 400, so sameData cannot
    // take one for the other. The 16-bit values wrap: f = 54 gives 66636 - 65536 = 1100.
    for (int f = 0; f < 300; f++)
        loud += le(uint16_t(f * 1234), 2);
    ASSERT_TRUE(writeFile(dir.file("loud.wav"), wavImage(1, 1, 44100, 16, loud)));
    ASSERT_EQ(samples[1].load(dir.file("loud.wav").c_str()), PelornSample::Loaded);
    // The two regions split the velocities of key 60 without gap or overlap, 0 to 99 and 100 to
    // 127. Their last argument is a sample number counted from 1.
    ASSERT_TRUE(in.keyMap.regions.insert(0, 99, 60, 60, 1));
    ASSERT_TRUE(in.keyMap.regions.insert(100, 127, 60, 60, 2));
    in.keyMap.update();
    ASSERT_EQ(in.keyMap.sample(60, 120, 0), 2);

    const std::string path = dir.file("regions.kv");
    ASSERT_TRUE(a.save(path.c_str(), SAVE_NORMAL));
    Pelorn& b = newEngine();
    ASSERT_EQ(b.load(path.c_str()), 2);
    const PelornInstrument& back = b.song.instruments[0];
    const PelornSample* reloaded = b.song.instruments.samples();
    // Velocity 50 lies in the first region and 120 in the second, so each lookup takes a different
    // one.
    const int soft = back.keyMap.sample(60, 50, 0), strong = back.keyMap.sample(60, 120, 0);
    ASSERT_GE(soft, 1);
    ASSERT_GE(strong, 1);
    EXPECT_TRUE(sameData(reloaded[soft - 1].data, samples[0].data));
    EXPECT_TRUE(sameData(reloaded[strong - 1].data, samples[1].data));
    // The instrument still counts as single-sample although a region reaches a second sample, so
    // this property alone cannot decide whether a song may travel as sample files.
    EXPECT_TRUE(back.isSingleSample());

    // Without the second sample the song travels as sample files, as before.
    samples[1].reset();
    // Emptying the sample is not enough: the loud region would still name number 2, so all keys go
    // back to sample 1.
    in.keyMap.reset(1);
    const std::string plain = dir.file("plain.kv");
    ASSERT_TRUE(a.save(plain.c_str(), SAVE_NORMAL));
    EXPECT_EQ(entries(plain), (std::vector<std::string>{"soft.wav", "Module.xml"}));
}

// A SoundFont preset of two layers with envelopes of their own, one held 66 cents above the
// note (16 of them the layer's own detune): after a project save and a reload every layer
// plays its own sample with its own settings.
TEST_F(SoundData, SoundFontLayersComeBackWithTheirSamples)
{
    using W = SoundFontWriter;
    W w;
    // The two sounds have 1000 and 1500 frames, so layers that came back with each other's sample
    // would fail the comparison.
    for (int period : {100, 150}) {
        W::Sample s;
        s.name = "Tone " + std::to_string(period);
        // A sawtooth that stays within 16 bits: it starts at -15000 and peaks at 14700 for a
        // period of 100, and at 29700 for 150.
        for (int i = 0; i < 10 * period; i++)
            s.frames.push_back(int16_t(i % period * 300 - 15000));
        s.loopStart = 0;
        s.loopEnd = uint32_t(s.frames.size());
        w.samples.push_back(s);
    }
    // The pairs are SoundFont generators and amounts. Times are in timecents, so -1200 is 2^-1 =
    // 0.5 s: the decay of the first layer and the attack of the second. The second also lowers its
    // filter's cutoff and lets the modulation envelope raise the pitch by 66 cents.
    w.instruments.push_back(
        {"Layers",
         {{W::amount(36, -1200), W::amount(37, 400), W::amount(54, 1), W::amount(53, 0)},
          {W::amount(34, -1200), W::amount(8, 9000), W::amount(7, 66), W::amount(54, 1), W::amount(53, 1)}}});
    w.presets.push_back({"Layers", 0, 0, {{W::amount(41, 0)}}});
    ASSERT_TRUE(writeFile(dir.file("layers.sf2"), w.build()));

    Pelorn& a = newEngine();
    PelornInstrument& in = a.song.instruments[2];
    const PelornSample* samples = a.song.instruments.samples();
    // The song's first slots are taken, so the import's numbers are not the reload's by chance.
    ASSERT_EQ(a.song.instruments.samples()[0].load(makeWAV("first.wav", 200).c_str()), PelornSample::Loaded);
    singleSample(a, 0, "$1", "first.wav");
    // The suffix after the path picks the preset by its index in the bank.
    ASSERT_EQ(in.loadSF2((dir.file("layers.sf2") + "::0").c_str(), a.song.instruments.samples(), -1), 2u);
    ASSERT_EQ(in.layers.size(), 2u);
    EXPECT_FALSE(in.layers[0].sounds(in.layers[1]));
    // The sum does not depend on which layer comes first: one has no detune and the other 16
    // cents, which leaves 50 of the 66 to the pitch envelope.
    EXPECT_EQ(in.layers[0].cents + in.layers[1].cents, 16);
    std::strcpy(in.label, "03");

    const std::string path = dir.file("layers.kv");
    ASSERT_TRUE(a.save(path.c_str(), SAVE_NORMAL));
    Pelorn& b = newEngine();
    ASSERT_EQ(b.load(path.c_str()), 2);
    const PelornInstrument& back = b.song.instruments[2];
    const PelornSample* reloaded = b.song.instruments.samples();
    // Checked with an assertion because the loop below indexes both lists by the same i.
    ASSERT_EQ(back.layers.size(), in.layers.size());
    for (size_t i = 0; i < in.layers.size(); i++) {
        SCOPED_TRACE(i);
        const PelornInstrument::Layer& l = back.layers[i];
        EXPECT_TRUE(l.sounds(in.layers[i]));
        EXPECT_EQ(l.cents, in.layers[i].cents);
        ASSERT_GE(l.sample, 1);
        // Each side is read through its own layer's sample number, as the two engines may have
        // placed the same sound in different slots.
        EXPECT_TRUE(sameData(reloaded[l.sample - 1].data, samples[in.layers[i].sample - 1].data));
        // The key map plays the layer's sample where it played it before.
        EXPECT_EQ(back.keyMap.sample(60, 64, int(i)), l.sample);
        EXPECT_EQ(in.keyMap.sample(60, 64, int(i)), in.layers[i].sample);
    }
}

TEST_F(SoundData, TheFramesAfterAnEmbeddedSampleComeBackAsTheyWere)
{
    // A voice's interpolation at a sample's end reads the frames after it: the module readers
    // hold the last frame there, a WAV file read leaves them silent, and a reload keeps either.
    std::string frames;
    // The ramp ends at 9000 + 199 * 17 = 12383, well away from zero, so a held last frame cannot
    // be mistaken for silence.
    for (int f = 0; f < 200; f++)
        frames += le(uint16_t(9000 + f * 17), 2);
    const std::string wav = dir.file("end.wav");
    ASSERT_TRUE(writeFile(wav, wavImage(1, 1, 44100, 16, frames)));
    for (const bool held : {true, false}) {
        SCOPED_TRACE(held ? "held" : "silent");
        Pelorn& a = newEngine();
        singleSample(a, 0, "$1", "end.wav");
        // The reference is taken before the load and stays good, since load fills this same
        // sample.
        PelornSampleFile& data = a.song.instruments.samples()[0].data;
        ASSERT_EQ(a.song.instruments.samples()[0].load(wav.c_str()), PelornSample::Loaded);
        // Without frames past the end neither case would test anything.
        ASSERT_GT(data.data.frames, data.length);
        ASSERT_EQ(data.data.data[0][data.length], 0.0f);
        if (held)
            for (uint32_t i = data.length; i < data.data.frames; i++)
                data.data.data[0][i] = data.data.data[0][data.length - 1];
        const std::string path = dir.file("end.kv");
        ASSERT_TRUE(a.save(path.c_str(), SAVE_EMBEDDED));
        Pelorn& b = newEngine();
        ASSERT_EQ(b.load(path.c_str()), 2);
        const PelornSampleFile& back = b.song.instruments.samples()[0].data;
        ASSERT_EQ(back.length, data.length);
        // The sizes must agree before the whole buffers are compared. sameData would not do here,
        // as it stops at length and so misses the very frames this test is about.
        ASSERT_EQ(back.data.frames, data.data.frames);
        EXPECT_EQ(std::memcmp(back.data.data[0], data.data.data[0], data.data.frames * sizeof(float)), 0);
    }
}

} // namespace
