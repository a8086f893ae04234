// The song kept in the host's state: saved as a project archive under "PalundoState", restored
// from it with progress on the status line, through private files of each save alone.
#include "model/Zip.h"
#include "tests/component/HostedPlugin.h"
#include "tests/engine/SongLockHolder.h"

#include <sndfile.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <dirent.h>
#include <filesystem>
#include <mutex>
#include <sys/stat.h>
#include <thread>

using Qx::PelornPlugin;

namespace {

// One status message as the listener received it. The type is kept as a plain int, so expected
// lists can be written with literals such as 0 and 1.
struct Note
{
    std::string text;
    int type;
    float value;
    // Compares the float exactly, which works because the expected values 0, 1 and -1 have exact
    // float forms.
    bool operator==(const Note&) const = default;
};

// Collects status messages for a test to compare. Two instances can share one recorder and save
// from two threads at once, so both methods take the lock.
class Recorder : public Qx::Listener
{
public:
    void notify(std::string text, Type type, float value) override
    {
        std::lock_guard<std::mutex> hold(lock);
        notes.push_back({std::move(text), int(type), value});
    }
    // Hands over the messages gathered since the last call and leaves the list empty. Tests also
    // call it just to discard the messages of a preparatory save.
    std::vector<Note> taken()
    {
        std::lock_guard<std::mutex> hold(lock);
        return std::exchange(notes, {});
    }

private:
    std::mutex lock;
    std::vector<Note> notes;
};

// Fixture whose own plug-in reports to the recorder. Songs are compared through the text the song
// saver writes, so two songs count as equal when their documents match.
class State : public QxTest::HostedPlugin
{
protected:
    // Only the fixture's plug-in is connected here. An instance from newPlugin() reports to the
    // recorder only after a test sets its statusListener.
    State() { plugin->statusListener = &recorder; }

    // The document the song saver writes, which holds every setting of the song.
    static std::string document(Qx::PelornModule& song)
    {
        char* buffer = nullptr;
        size_t size = 0;
        FILE* file = open_memstream(&buffer, &size);
        song.save(file, nullptr, Qx::SAVE_MODE(0));
        // The memory stream guarantees buffer and size only after a flush or close, so the close
        // has to come before the text is copied. The buffer then belongs to the caller and is
        // freed below.
        std::fclose(file);
        std::string text(buffer, size);
        std::free(buffer);
        return text;
    }

    // Saves and expects noErr, even when no archive could be stored. The caller owns the returned
    // dictionary and releases it. The cast lets tests replace entries in it directly.
    CFMutableDictionaryRef save(PelornPlugin& p)
    {
        CFPropertyListRef state = nullptr;
        EXPECT_EQ(p.SaveState(&state), noErr);
        return static_cast<CFMutableDictionaryRef>(const_cast<void*>(state));
    }

    // Returns a borrowed reference, valid only while the dictionary holds the entry and not to be
    // released. It is null when the key is absent, which is how a test recognises a save that
    // stored no archive.
    static CFDataRef archiveOf(CFDictionaryRef state)
    {
        return static_cast<CFDataRef>(CFDictionaryGetValue(state, CFStringMakeConstant("PalundoState")));
    }

    static void setArchive(CFMutableDictionaryRef state, const std::string& bytes)
    {
        CFDataRef data =
            CFDataCreate(nullptr, reinterpret_cast<const uint8_t*>(bytes.data()), CFIndex(bytes.size()));
        CFDictionarySetValue(state, CFStringMakeConstant("PalundoState"), data);
        // The dictionary holds its own reference after the set, so the one from the create call is
        // given up here.
        CFRelease(data);
    }

    // A song with a few settings that an empty one lacks.
    static void marked(Qx::Pelorn& e, int pitch)
    {
        noteAt(e, 3, 5, pitch);
        e.song.channels[3].colour = 0x4488CCFFu;
        e.song.channels[3].panning = -40;
    }

    // Walks the whole tree below home and returns the first directory named HostState, or an empty
    // string if there is none.
    static std::string privateFolder(const std::string& home)
    {
        for (const auto& entry : std::filesystem::recursive_directory_iterator(home))
            if (entry.is_directory() && entry.path().filename() == "HostState") return entry.path();
        return {};
    }

    Recorder recorder;
};

TEST_F(State, AnEmptySongComesBackEmptyWithTheFourMessagesInOrder)
{
    const std::string empty = document(engine(*plugin).song);
    CFMutableDictionaryRef state = save(*plugin);
    ASSERT_NE(archiveOf(state), nullptr);
    marked(engine(*plugin), 50);
    // Makes sure the marks show up in the document. Without this, the equality after the restore
    // could hold even if restoring did nothing.
    ASSERT_NE(document(engine(*plugin).song), empty);
    EXPECT_EQ(plugin->RestoreState(state), noErr);
    CFRelease(state);
    EXPECT_EQ(document(engine(*plugin).song), empty);
    // Both operations start with value 0 and end with -1, and the exact list also rules out any
    // message in between.
    EXPECT_EQ(recorder.taken(), (std::vector<Note>{{"Saving to host...", 0, 0.0f},
                                                   {"Saving to host... completed.", 0, -1.0f},
                                                   {"Loading from host...", 0, 0.0f},
                                                   {"Loading from host... completed.", 0, -1.0f}}));
}

TEST_F(State, AWholeSongWithItsSampleTravelsToAFreshInstanceAndSoundsTheSame)
{
    Qx::Pelorn& a = engine(*plugin);
    // Sample 1 as a 16-bit WAV file that the archive carries.
    const std::string wav = dir.file("Tone.wav");
    {
        SF_INFO info{};
        info.samplerate = QxTest::kRate;
        info.channels = 1;
        info.format = SF_FORMAT_WAV | SF_FORMAT_PCM_16;
        SNDFILE* f = sf_open(wav.c_str(), SFM_WRITE, &info);
        ASSERT_NE(f, nullptr);
        std::vector<short> tone(8000);
        // The peak of 12000 stays well inside the 16-bit range, so the conversion to short cannot
        // overflow.
        for (size_t i = 0; i < tone.size(); ++i)
            tone[i] = short(12000 * std::sin(2.0 * M_PI * 261.63 * double(i) / QxTest::kRate));
        sf_write_short(f, tone.data(), sf_count_t(tone.size()));
        sf_close(f);
    }
    Qx::PelornInstrument& in = a.song.instruments[0];
    std::strcpy(in.label, "$1");
    in.setName("Tone.wav");
    in.keyMap.reset(1);
    ASSERT_EQ(a.song.instruments.samples()[0].load(wav.c_str()), Qx::PelornSample::Loaded);
    // Rows 0, 4, 8 and 12 get the pitches 60, 64, 68 and 72, so a note restored to the wrong row
    // or pitch changes both the document and the sound.
    for (int r = 0; r < 16; r += 4)
        noteAt(a, 0, r, 60 + r);
    a.song.patterns[0].tracks[1].cells[2].formula.insert(1, "[1:0].pitch + 12");
    a.song.patterns[0].tracks[1].cells[2].formula.update();
    a.song.patterns[1].label = "Second";
    a.song.channels[2].colour = 0x336699FFu;
    a.song.channels[2].panning = -50;
    a.song.channels[3].panning = 50;

    CFMutableDictionaryRef state = save(*plugin);
    auto fresh = newPlugin();
    fresh->statusListener = &recorder;
    Qx::Pelorn& b = engine(*fresh);
    EXPECT_EQ(fresh->RestoreState(state), noErr);
    CFRelease(state);
    // Only the last message is checked, because the recorder still holds those of the save above.
    EXPECT_EQ(recorder.taken().back(), (Note{"Loading from host... completed.", 0, -1.0f}));

    // The document covers the settings; the audio itself is compared separately below.
    EXPECT_EQ(document(b.song), document(a.song));
    const Qx::PelornSampleFile &x = a.song.instruments.samples()[0].data,
                               &y = b.song.instruments.samples()[0].data;
    // Length and channels are asserted rather than expected, since the memcmp below reads x.length
    // floats from both samples and must not run past the shorter one.
    ASSERT_EQ(y.length, x.length);
    ASSERT_EQ(y.channels, x.channels);
    EXPECT_EQ(y.pitch, x.pitch);
    EXPECT_EQ(y.rate, x.rate);
    EXPECT_EQ(std::memcmp(x.data.data[0], y.data.data[0], x.length * sizeof(float)), 0);

    // One after the other: instances of a process share the sends and the voices' scratch.
    const auto played = [&](PelornPlugin& p) {
        engine(p).playPattern(0, 0);
        QxTest::HostBuffers host(2, 512);
        std::vector<float> out;
        // 40 blocks of 512 give 20480 frames, several times the delay of the master compressor's
        // look-ahead, so the comparison includes audible output and not just the leading silence.
        for (int i = 0; i < 40; ++i) {
            EXPECT_EQ(render(p, host, 512), noErr);
            out.insert(out.end(), host.data[0].begin(), host.data[0].end());
        }
        // Ends this instance's playback before the other one renders through the shared state.
        engine(p).stopNow();
        return out;
    };
    const std::vector<float> first = played(*plugin);
    // Guards against two silent renders passing as equal.
    EXPECT_GT(*std::max_element(first.begin(), first.end()), 0.01f);
    EXPECT_EQ(played(*fresh), first);
}

TEST_F(State, DictionariesWithoutAUsableArchiveLeaveTheSong)
{
    Qx::Pelorn& e = engine(*plugin);
    marked(e, 55);
    const std::string before = document(e.song);
    // Saves a valid state, then replaces the archive entry, or removes it when value is null, and
    // restores the result. The save sends messages of its own, so they are dropped first and the
    // recorder afterwards holds only those of the restore.
    const auto withValue = [&](CFTypeRef value) {
        CFMutableDictionaryRef state = save(*plugin);
        if (value)
            CFDictionarySetValue(state, CFStringMakeConstant("PalundoState"), value);
        else
            CFDictionaryRemoveValue(state, CFStringMakeConstant("PalundoState"));
        recorder.taken();
        const OSStatus status = plugin->RestoreState(state);
        CFRelease(state);
        return status;
    };
    CFDataRef empty = CFDataCreate(nullptr, nullptr, 0);
    CFStringRef text = CFStringCreateWithCString(nullptr, "PK", kCFStringEncodingUTF8);
    // None of these counts as a failed load: the restore returns noErr, sends no message and
    // leaves the song as it was. The string case shows that the entry's type matters, not just its
    // presence.
    const struct
    {
        const char* what;
        CFTypeRef value;
    } cases[] = {{"absent", nullptr}, {"zero bytes", empty}, {"a string", text}};
    for (const auto& c : cases) {
        EXPECT_EQ(withValue(c.value), noErr) << c.what;
        EXPECT_TRUE(recorder.taken().empty()) << c.what;
        EXPECT_EQ(document(e.song), before) << c.what;
    }
    CFRelease(empty);
    CFRelease(text);
}

TEST_F(State, BytesThatAreNoArchiveAreReportedAsAFailedLoad)
{
    CFMutableDictionaryRef good = save(*plugin);
    CFDataRef archive = archiveOf(good);
    ASSERT_NE(archive, nullptr);
    // Copies the bytes out, as the archive reference is only borrowed from the dictionary.
    const std::string whole(reinterpret_cast<const char*>(CFDataGetBytePtr(archive)),
                            size_t(CFDataGetLength(archive)));
    // The half archive starts like a real one but lacks its end, where a ZIP file keeps its
    // central directory.
    const std::string cases[] = {"not an archive at all", whole.substr(0, whole.size() / 2),
                                 std::string(4096, '\0')};
    for (const std::string& bytes : cases) {
        CFMutableDictionaryRef state = save(*plugin);
        setArchive(state, bytes);
        recorder.taken();
        // The status is noErr even though loading fails; the failure shows only in the message of
        // type 1 with value 1.
        EXPECT_EQ(plugin->RestoreState(state), noErr);
        CFRelease(state);
        EXPECT_EQ(recorder.taken(), (std::vector<Note>{{"Loading from host...", 0, 0.0f},
                                                       {"ERROR: Loading from host... failed.", 1, 1.0f}}))
            << bytes.size() << " bytes";
    }
    CFRelease(good);
}

TEST_F(State, AnotherComponentOrVersionIsRefusedAndTheParameterKeepsItsValue)
{
    Qx::Pelorn& e = engine(*plugin);
    const std::string empty = document(e.song);
    // Saved while the song is still empty and restored over a marked one, so a dictionary accepted
    // by mistake would visibly wipe the marks.
    CFMutableDictionaryRef saved = save(*plugin);
    marked(e, 57);
    const std::string before = document(e.song);
    const struct
    {
        const char* key;
        int32_t value;
    } cases[] = {{"type", int32_t(FourCharCode("aufx"))},
                 {"subtype", int32_t(FourCharCode("qrvm"))},
                 {"manufacturer", int32_t(FourCharCode("Vosq"))},
                 {"version", 1}};
    for (const auto& c : cases) {
        // Each case starts from a new copy of the good state, so exactly one key differs and the
        // refusal can be put down to it.
        CFMutableDictionaryRef state = CFDictionaryCreateMutableCopy(nullptr, 0, saved);
        CFNumberRef n = CFNumberCreate(nullptr, kCFNumberSInt32Type, &c.value);
        CFDictionarySetValue(state, CFStringMakeConstant(c.key), n);
        CFRelease(n);
        EXPECT_EQ(plugin->RestoreState(state), kAudioUnitErr_InvalidPropertyValue) << c.key;
        CFRelease(state);
        EXPECT_EQ(document(e.song), before) << c.key;
    }
    // A property list that is no dictionary gets the same error as a wrong identity.
    EXPECT_EQ(plugin->RestoreState(CFStringMakeConstant("a string")), kAudioUnitErr_InvalidPropertyValue);

    // "data" holds the parameter at 0.5; whatever it holds, the current value stays.
    ASSERT_EQ(plugin->SetParameter(0, kAudioUnitScope_Global, 0, 0.9f, 0), noErr);
    // The unaltered state is accepted, which shows that the refusals above came from the changed
    // keys. The song becomes empty again while the parameter stays at 0.9.
    EXPECT_EQ(plugin->RestoreState(saved), noErr);
    AudioUnitParameterValue value = 0.0f;
    ASSERT_EQ(plugin->GetParameter(0, kAudioUnitScope_Global, 0, value), noErr);
    EXPECT_EQ(value, 0.9f);
    EXPECT_EQ(document(e.song), empty);
    CFRelease(saved);
}

TEST_F(State, SavesAndRestoresLeaveNoFileAndUseAPrivateFolder)
{
    // A file planted at the old shared name is neither read nor nested into the state.
    const std::string shared = "/tmp/~zelkdmp.zip";
    // Plants the file only if nothing is there, and the same flag guards the removal below, so a
    // file that already existed is neither overwritten nor deleted.
    const bool planted = !std::filesystem::exists(shared);
    auto other = newPlugin();
    marked(engine(*other), 70);
    if (planted) {
        ASSERT_TRUE(engine(*other).save(shared.c_str(), Qx::SAVE_MODE(0)));
    }

    CFMutableDictionaryRef state = save(*plugin);
    EXPECT_EQ(plugin->RestoreState(state), noErr);
    const std::string folder = privateFolder(dir.path());
    ASSERT_FALSE(folder.empty());
    struct stat s;
    ASSERT_EQ(::stat(folder.c_str(), &s), 0);
    // The mask drops the file type bits; 0700 leaves access to the owner alone.
    EXPECT_EQ(s.st_mode & 0777, 0700u);
    // Checked after both a save and a restore, so neither may leave its working file behind.
    EXPECT_TRUE(std::filesystem::is_empty(folder));
    if (planted) std::remove(shared.c_str());
    EXPECT_FALSE(std::filesystem::exists(dir.file("~zelkdmp.zip")));

    // The stored archive holds this song alone, with no history.
    CFDataRef archive = archiveOf(state);
    const std::string path = dir.file("stored.zip");
    // The ZIP reader takes a path, so the stored bytes go into a file of the test's own folder
    // first.
    ASSERT_TRUE(QxTest::writeFile(path, std::string(reinterpret_cast<const char*>(CFDataGetBytePtr(archive)),
                                                    size_t(CFDataGetLength(archive)))));
    Qx::ZIP::List entries;
    ASSERT_TRUE(Qx::ZIP::listFiles(path.c_str(), entries));
    for (const auto& entry : entries)
        EXPECT_NE(std::string(entry.name), "Archive.zip");
    CFRelease(state);
}

TEST_F(State, TwoInstancesSavingAtOnceEachGetTheirOwnSong)
{
    auto other = newPlugin();
    other->statusListener = &recorder;
    marked(engine(*plugin), 40);
    marked(engine(*other), 80);
    // Both documents are taken before the first round, as the restores below move the songs
    // between the instances.
    const std::string mine = document(engine(*plugin).song), theirs = document(engine(*other).song);
    CFMutableDictionaryRef states[2] = {};
    for (int round = 0; round < 5; ++round) {
        // Each thread writes only its own array slot, and the slots are read after both joins. The
        // two saves share the recorder, whose lock keeps their messages intact.
        std::thread a([&] { states[0] = save(*plugin); });
        std::thread b([&] { states[1] = save(*other); });
        a.join();
        b.join();
        // Each restores into the other instance: it must bring its own song there.
        EXPECT_EQ(other->RestoreState(states[0]), noErr);
        EXPECT_EQ(plugin->RestoreState(states[1]), noErr);
        EXPECT_EQ(document(engine(*other).song), mine);
        EXPECT_EQ(document(engine(*plugin).song), theirs);
        // Swaps the songs back, so every round starts with mine in plugin and theirs in other.
        // Without it the expectations would be reversed in the second round.
        EXPECT_EQ(other->RestoreState(states[1]), noErr);
        EXPECT_EQ(plugin->RestoreState(states[0]), noErr);
        CFRelease(states[0]);
        CFRelease(states[1]);
    }
}

TEST_F(State, AFailedSaveStoresNoArchiveAndSaysSo)
{
    CFMutableDictionaryRef state = nullptr;
    {
        // Holding the song's lock for the whole save is what makes it fail; the inner scope
        // releases it before the checks.
        QxTest::SongLockHolder busy(engine(*plugin).song);
        state = save(*plugin);
    }
    ASSERT_NE(state, nullptr);
    EXPECT_EQ(archiveOf(state), nullptr);
    // The rest of the state is still saved: only the archive entry is left out.
    EXPECT_NE(CFDictionaryGetValue(state, CFStringMakeConstant("data")), nullptr);
    const auto notes = recorder.taken();
    ASSERT_FALSE(notes.empty());
    // Only the first and last messages are fixed, so the save may report progress in between.
    EXPECT_EQ(notes.front(), (Note{"Saving to host...", 0, 0.0f}));
    EXPECT_EQ(notes.back(), (Note{"ERROR: Saving to host... failed.", 1, 1.0f}));
    CFRelease(state);
}

TEST_F(State, SavesWhileFormulasRewriteCellsEachRestoreToAValidSong)
{
    Qx::Pelorn& e = engine(*plugin);
    toneSample(e, 0.2f);
    for (int r = 0; r < 16; ++r) {
        noteAt(e, 0, r, 48 + r);
        Qx::PelornRow& c = e.song.patterns[0].tracks[1].cells[r];
        c.formula.insert(1, "[1:0].pitch + 12");
        c.formula.update();
    }
    e.playPattern(0, 0);
    auto check = newPlugin();
    check->statusListener = &recorder;
    {
        // A host's render thread: a block of 128 frames, then a pause until the next is due.
        std::atomic<bool> done{false};
        // The thread's destructor joins at the end of this scope, while the loop watches only
        // done. The flag is declared first, so it outlives the thread.
        std::jthread renderer([&] {
            QxTest::HostBuffers host(2, 128);
            while (!done) {
                render(*plugin, host, 128);
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            }
        });
        for (int i = 0; i < 50; ++i) {
            CFMutableDictionaryRef state = save(*plugin);
            EXPECT_NE(archiveOf(state), nullptr) << i;
            // Drops the messages of the save, so that the last note below belongs to the restore.
            recorder.taken();
            EXPECT_EQ(check->RestoreState(state), noErr);
            const auto notes = recorder.taken();
            EXPECT_FALSE(notes.empty());
            // An ASSERT here would return before done is set, and the join would then wait
            // forever; hence the expectation and the guard.
            if (!notes.empty()) {
                EXPECT_EQ(notes.back(), (Note{"Loading from host... completed.", 0, -1.0f})) << i;
            }
            CFRelease(state);
        }
        // Has to be set before the scope closes, or the renderer never leaves its loop.
        done = true;
    }
    // Row 3 was given 48 + 3 = 51, and the instance that only restored must hold the same pitch.
    EXPECT_EQ(engine(*check).song.patterns[0].tracks[0].cells[3].pitch, 51);
}

} // namespace
