// The sample editor's files: real WAV (with a "smpl" loop), FLAC and Ogg Vorbis files, samples of
// a song the file box opened, ZIP entries (hostile names included), damaged files; and saving
// through the save panel, checked with sndfile-info, flac and unzip.
#include "panels/PelornSampleListUI.h"
#include "tests/panels/SampleListFixture.h"
#include "tests/support/TempDir.h"

#include <sndfile.h>

#include <cmath>
#include <filesystem>
#include <vector>

namespace {

using QxTest::PanelBench;
using QxTest::SampleList;
namespace fs = std::filesystem;

// The panel gives this one text for damaged files, songs not opened, bad sample numbers and bad
// archive entries alike. The log keeps its newest message in front, where the tests read it.
const char* const kCorrupt = "ERROR: Corrupt or unsupported sample file.";

// A mono 16-bit WAV of a sine with a forward "smpl" loop, written by libsndfile.
bool writeLoopedWav(const std::string& path, int frames, int loopStart, int loopEnd)
{
    SF_INFO info{};
    info.samplerate = 44100;
    info.channels = 1;
    info.format = SF_FORMAT_WAV | SF_FORMAT_PCM_16;
    SNDFILE* f = sf_open(path.c_str(), SFM_WRITE, &info);
    if (!f) return false;
    // The loop is set before the samples are written, so that libsndfile can put the smpl chunk
    // into the header it writes ahead of them.
    SF_INSTRUMENT inst{};
    inst.basenote = 60;
    inst.velocity_hi = 127;
    inst.key_hi = 127;
    inst.loop_count = 1;
    inst.loops[0].mode = SF_LOOP_FORWARD;
    inst.loops[0].start = uint32_t(loopStart);
    inst.loops[0].end = uint32_t(loopEnd);
    sf_command(f, SFC_SET_INSTRUMENT, &inst, sizeof inst);
    std::vector<short> samples(static_cast<size_t>(frames), 0);
    // 0.05 radians a frame make a tone near 351 Hz at 44100 frames a second, and a peak of 8000
    // stays well inside 16 bits.
    for (int i = 0; i < frames; ++i)
        samples[size_t(i)] = short(8000 * std::sin(i * 0.05));
    sf_write_short(f, samples.data(), frames);
    // Closing completes the header; the file is read by other programs only after this.
    sf_close(f);
    return true;
}

size_t leftovers(const std::string& folder)
{
    size_t n = 0;
    // With a start of 0 rfind can match at the first character only, so this counts the names that
    // begin with "~zelk". Folders below are not entered.
    for (const auto& e : fs::directory_iterator(folder))
        n += e.path().filename().string().rfind("~zelk", 0) == 0;
    return n;
}

class SampleFiles : public SampleList
{
protected:
    // Loads in library mode into a working copy of sample 1 and writes it back as the panel does.
    Qx::PelornSample& load(const std::string& path)
    {
        // The result refers to the song's first slot, so the references from several loads all
        // name the same sample. The copy is written back after a failure too, which makes an
        // unchanged sample proof that loadSample left the copy alone.
        Qx::PelornSample& s = bench.song().instruments.samples()[0];
        panel->mode = 1;
        Qx::PelornSample copy(s);
        panel->loadSample(path.c_str(), copy);
        s = copy;
        return s;
    }
    std::string folder() const { return bench.folder("samples"); }
};

TEST_F(SampleFiles, RealSampleFilesLoadAndEndLibraryMode)
{
    const std::string wav = folder() + "looped.wav";
    ASSERT_TRUE(writeLoopedWav(wav, 6000, 1000, 5000));
    // Makes sure the loop really is in the file before the panel is asked to find it.
    const std::string described = QxTest::run("sndfile-info '" + wav + "' 2>&1");
    ASSERT_NE(described.find("smpl"), std::string::npos) << described;
    ASSERT_EQ(std::system(
                  ("flac --silent --force -o '" + folder() + "tone.flac' '" + wav + "' 2>/dev/null").c_str()),
              0);
    const std::string ogg = folder() + "bell.ogg";
    // The test needs the desktop sound theme, as well as the flac and sndfile-info programs, and
    // fails on a machine without them. The copy's name turns .oga into .ogg.
    const char* theme = "/usr/share/sounds/freedesktop/stereo/bell.oga";
    ASSERT_TRUE(fs::exists(theme));
    fs::copy_file(theme, ogg);

    Qx::PelornSample& s = load(wav);
    EXPECT_EQ(bench.log().status, "Sample 'looped.wav' loaded successfully.");
    EXPECT_EQ(bench.log().value, -1.0f);
    EXPECT_EQ(panel->mode, 0);
    EXPECT_EQ(s.data.savedFrames(), 6000u);
    EXPECT_EQ(s.loop.type, uint32_t(Qx::Loop::Forward));
    EXPECT_EQ(s.loop.begin, 1000u);

    for (const char* name : {"tone.flac", "bell.ogg"}) {
        Qx::PelornSample& t = load(folder() + name);
        EXPECT_EQ(bench.log().status, std::string("Sample '") + name + "' loaded successfully.");
        EXPECT_EQ(panel->mode, 0);
        EXPECT_GT(t.data.length, 0u);
    }
}

TEST_F(SampleFiles, DamagedFilesLeaveTheSampleAndLibraryModeAsTheyWere)
{
    const std::string wav = folder() + "good.wav";
    ASSERT_TRUE(writeLoopedWav(wav, 2000, 100, 1500));
    const std::string good = QxTest::readFile(wav);
    std::string riffZero = good;
    // Bytes 4 to 7 hold the RIFF size. Zeroed there and cut to 12 bytes, the file is a RIFF header
    // with no chunk after it.
    riffZero.replace(4, 4, std::string(4, '\0'));
    riffZero.resize(12);
    // A length is given where the bytes contain zeros, since a plain literal would end at the
    // first one. The truncated WAV stops after 30 bytes, inside its format chunk, and the FLAC
    // header announces 0x22 = 34 bytes where only 20 follow.
    const struct
    {
        const char* name;
        std::string bytes;
    } cases[] = {
        {"truncated.wav", good.substr(0, 30)},
        {"riffzero.wav", riffZero},
        {"broken.flac", std::string("fLaC\x80\x00\x00\x22", 8) + std::string(20, '\xFF')},
        {"notvorbis.ogg", std::string("OggS\0\x02", 6) + std::string(40, '\x11')},
        {"unknown.xyz", "hello"},
    };
    // Sample 1 is slot 0, the one load() works on, so each failed load has to leave this name and
    // these 100 frames in place.
    Qx::PelornSample& s = bench.makeSample(1, 1, 16, 44100, 100, PanelBench::sine(1000.0f), "kept");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(QxTest::writeFile(folder() + c.name, c.bytes));
        load(folder() + c.name);
        EXPECT_EQ(bench.log().messages.front(), kCorrupt);
        EXPECT_EQ(panel->mode, 1);
        EXPECT_EQ(s.trimmedName(), "kept");
        EXPECT_EQ(s.data.length, 100u);
    }
}

TEST_F(SampleFiles, SamplesOfASongTheFileBoxOpened)
{
    bench.makeSample(12, 1, 16, 44100, 321, PanelBench::sine(500.0f), "twelve");
    const std::string song = folder() + "song.kv";
    ASSERT_TRUE(bench.pelorn().save(song.c_str(), 0));
    // Before the file box opened it, the song is not looked into.
    load(song + "::12");
    EXPECT_EQ(bench.log().messages.front(), kCorrupt);
    ASSERT_TRUE(panel->fileBox->loadModule(song.c_str()));
    // The box's own song holds the listed song's samples.
    panel->fileBox->getSong()->instruments.samples()[11] = bench.song().instruments.samples()[11];
    // Empties the slot load() works on, so that the name and the 321 frames below can come only
    // from the file box's song.
    bench.song().instruments.samples()[0].reset();

    // The number after "::" counts from 1, so 12 is samples()[11]. The loaded sample keeps the
    // index of the slot it lands in, 0, and does not bring 11 along.
    Qx::PelornSample& s = load(song + "::12");
    EXPECT_EQ(bench.log().messages.front(), "Sample 12 loaded successfully.");
    EXPECT_EQ(panel->mode, 0);
    EXPECT_EQ(s.trimmedName(), "twelve");
    EXPECT_EQ(s.data.length, 321u);
    EXPECT_EQ(s.index, 0u);

    // One below the first number, one above the last sample 2000, nothing at all, and a sample's
    // name where a number belongs.
    for (const char* entry : {"0", "2001", "", "twelve"}) {
        bench.clearLog();
        load(song + "::" + entry);
        EXPECT_EQ(bench.log().messages.front(), kCorrupt) << entry;
        EXPECT_EQ(panel->mode, 1) << entry;
    }
    // A container part of 1024 characters or more.
    load(std::string(1024, 'a') + ".kv::1");
    EXPECT_EQ(bench.log().messages.front(), kCorrupt);
}

TEST_F(SampleFiles, ZipEntriesLoadBesideTheArchiveAndLeaveNothingBehind)
{
    const std::string work = folder() + "zips/";
    // The archive lies one folder below the work folder, so an entry that climbs out with "../"
    // lands where the recursive count below sees it.
    const std::string inner = work + "inner/";
    fs::create_directories(inner);
    ASSERT_TRUE(writeLoopedWav(work + "kick.wav", 1500, 0, 0));
    ASSERT_EQ(
        std::system(
            ("flac --silent --force -o '" + work + "snare.flac' '" + work + "kick.wav' 2>/dev/null").c_str()),
        0);
    const std::string archive = inner + "drums.zip";
    // Python's zipfile stores the names as given, "../" included. The last dot of a.b/../../x is
    // in its folder part, so what follows that dot is "/x" and no file extension, although its
    // bytes are those of the good WAV.
    const std::string make =
        "cd '" + work +
        "' && python3 -c \"import zipfile,sys\n"
        "z=zipfile.ZipFile('inner/drums.zip','w')\n"
        "w=open('kick.wav','rb').read()\n"
        "z.writestr('kick.wav',w)\n"
        "z.writestr('snare.flac',open('snare.flac','rb').read())\n"
        "for n in ['../escape.wav','a.b/../../x','dir/../../up.wav','sub/deep.wav','bad.wav']:\n"
        "    z.writestr(n, w if n!='bad.wav' else b'RIFF')\n"
        "z.close()\"";
    ASSERT_EQ(std::system(make.c_str()), 0);

    Qx::PelornSample& s = load(archive + "::kick.wav");
    EXPECT_EQ(bench.log().status, "Sample 'kick.wav' loaded successfully.");
    // The raw name is padded with spaces to 25 characters: 8 + 17 here, and 5 + 20 for "saved" in
    // the saving test.
    EXPECT_EQ(std::string(s.name), "kick.wav" + std::string(17, ' '));
    EXPECT_EQ(s.data.savedFrames(), 1500u);
    EXPECT_EQ(leftovers(inner), 0u);

    load(archive + "::snare.flac");
    EXPECT_EQ(bench.log().status, "Sample 'snare.flac' loaded successfully.");
    EXPECT_EQ(leftovers(inner), 0u);

    // Hostile and damaged entries: no file appears outside the archive's folder, none is left.
    const auto before =
        std::distance(fs::recursive_directory_iterator(work), fs::recursive_directory_iterator());
    for (const char* entry : {"missing.wav", "bad.wav", "a.b/../../x", ""}) {
        SCOPED_TRACE(entry);
        bench.clearLog();
        load(archive + "::" + entry);
        EXPECT_EQ(bench.log().messages.front(), kCorrupt);
        EXPECT_EQ(leftovers(inner), 0u);
        EXPECT_EQ(std::distance(fs::recursive_directory_iterator(work), fs::recursive_directory_iterator()),
                  before);
    }
    // An entry whose name climbs out still loads from inside the archive's folder only.
    load(archive + "::../escape.wav");
    EXPECT_EQ(bench.log().status, "Sample '../escape.wav' loaded successfully.");
    EXPECT_FALSE(fs::exists(folder() + "escape.wav"));
    EXPECT_EQ(leftovers(inner), 0u);
    EXPECT_EQ(leftovers(work), 0u);
}

TEST_F(SampleFiles, ASampleArchiveWithoutASample)
{
    const std::string archive = folder() + "empty.zip";
    // The backslashes in this literal leave an escaped quote for the shell, which hands Python a
    // plain one. The XML is well formed but lists no sample, so the message differs from the one
    // for a damaged file.
    const std::string make =
        "python3 -c \"import zipfile\nz=zipfile.ZipFile('" + archive +
        "','w')\nz.writestr('sample.xml','<?xml version=\\\"1.0\\\"?><samples></samples>')\nz.close()\"";
    ASSERT_EQ(std::system(make.c_str()), 0);
    load(archive);
    EXPECT_EQ(bench.log().messages.front(), "ERROR: No samples found in file.");
    EXPECT_EQ(panel->mode, 1);
}

// ---- saving -------------------------------------------------------------------------------------

TEST_F(SampleFiles, SavingThroughThePanelInEachKind)
{
    bench.makeSample(1, 2, 16, 44100, 3000, PanelBench::sine(9000.0f), "saved");
    // An empty path is the answer of a cancelled file panel.
    bench.choose({""});
    panel->saveSample();
    ASSERT_EQ(bench.filePanels.size(), 1u);
    // This refers into the bench's own list, so it is read in full before later saves can add to
    // that list.
    const Platform::Cocoa::FilePanel& asked = bench.filePanels[0];
    EXPECT_EQ(asked.kind, Platform::Cocoa::FilePanel::Save);
    EXPECT_EQ(asked.title, "Save Sample...");
    EXPECT_EQ(asked.initialFolder + (asked.initialFolder.back() == '/' ? "" : "/"), folder());
    ASSERT_EQ(asked.types.size(), 3u);
    const char* const types[3][2] = {
        {"Quorvalen Sample", "zip"}, {"Wave File", "wav"}, {"FLAC File", "flac"}};
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(asked.types[size_t(i)].description, types[i][0]);
        EXPECT_EQ(asked.types[size_t(i)].extension, types[i][1]);
    }
    EXPECT_EQ(bench.log().status, "Saving cancelled.");
    EXPECT_EQ(bench.log().value, 0.0f);

    const std::string out = bench.folder("exports");
    fs::create_directories(out);
    // The extension of the chosen name picks the format, and an outside program then reads the
    // result. Its error output is joined in, and the zip listing is put in lower case so that the
    // entry matches however it is spelled.
    const struct
    {
        const char* name;
        std::string check;
        const char* expect;
    } cases[] = {
        {"a.wav", "sndfile-info '" + out + "a.wav' 2>&1", "Channels    : 2"},
        {"a.flac", "flac -t '" + out + "a.flac' 2>&1", "ok"},
        {"a.zip", "unzip -l '" + out + "a.zip' 2>&1 | tr A-Z a-z", "sample.xml"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        bench.choose({out + c.name});
        panel->saveSample();
        EXPECT_EQ(bench.log().status, "Sample 'saved" + std::string(20, ' ') + "' saved successfully.");
        EXPECT_EQ(bench.log().value, -1.0f);
        const std::string report = QxTest::run(c.check);
        EXPECT_NE(report.find(c.expect), std::string::npos) << report;
        EXPECT_STREQ(bench.editor().sampleFolder, out.c_str());
    }

    // A folder that is not there: the error, and the folder is still taken.
    const std::string missing = bench.folder("missing");
    bench.choose({missing + "b.wav"});
    panel->saveSample();
    EXPECT_EQ(bench.log().messages.front(), "ERROR: Saving failed.");
    EXPECT_STREQ(bench.editor().sampleFolder, missing.c_str());
}

} // namespace
