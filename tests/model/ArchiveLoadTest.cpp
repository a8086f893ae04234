// Loading song files: the rules by file type, the song lock, damaged archives and a full round
// trip of a song through an archive into a fresh engine.
#include "base/MemoryFile.h"
#include "base/RenderThread.h"
#include "base/System.h"
#include "tests/model/ArchiveSupport.h"
#include "tests/model/OutsideTools.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

using namespace QxTest;
using Qx::Pelorn;
using Qx::PelornModule;

namespace {

// Writes an archive of (name, bytes) entries through python's zipfile.
bool pythonArchive(const std::string& path, const std::string& body)
{
    // The body adds its entries through the name z. The close has to follow it, because it writes
    // the directory that makes the file a readable zip.
    const std::string script =
        "import zipfile,sys\nz=zipfile.ZipFile(sys.argv[1],'w',zipfile.ZIP_DEFLATED)\n" + body +
        "\nz.close()\n";
    return runTool("python3 -c " + shellQuote(script) + " " + shellQuote(path)) == 0;
}

void fillSong(Pelorn& engine)
{
    PelornModule& s = engine.song;
    s.tempo = 133.0;
    s.speed = 3.0;
    Qx::PelornRow& cell = s.patterns[0].tracks[2].cells[0];
    cell.pitch = 48;
    cell.instrument.number = 1;
    cell.volume = 40;
    // The qualified name selects the member of the base PelornSubrowData. The parameters are
    // characters, not numbers.
    cell.PelornSubrowData::type = 'A';
    cell.parameter[0] = '0';
    cell.parameter[1] = '3';
    cell.formula.insert(1, "rnd(1,5)");
    cell.formula.update();
    Qx::PelornRow& later = s.patterns[0].tracks[5].cells[17];
    later.pitch = 60;
    // The text holds <, &, double quotes and an apostrophe, characters that XML treats specially,
    // so it comes back equal only if writing and reading agree on the escapes.
    later.formula.insert(9, "x = 2 < 3 && y > \"a'b\"");
    later.formula.update();
    s.patterns[1].setLength(32);
    s.patterns[1].label = "Verse";
    s.patterns[1].formula.insert(0, "play(1)");
    s.patterns[1].formula.update();
    Qx::Annotation a;
    a.start.channel = 0;
    a.start.row = 2;
    a.end.channel = 1;
    a.end.row = 4;
    a.text = "call";
    s.patterns[0].annotations.add(a);
    s.channels[3].volume = 40;
    // The order becomes 1, 0, -1, 0. The gap at entry 2 checks that the length runs to the last
    // used entry, giving 4, and does not stop at the first -1. The entries are written directly,
    // so updateLength has to follow them.
    s.order.reset();
    s.order.entries[0].layer[0] = 1;
    s.order.entries[1].layer[0] = 0;
    s.order.entries[2].layer[0] = -1;
    s.order.entries[3].layer[0] = 0;
    s.order.updateLength();
    // These settings are reached through the engine, not through its song, so they check that a
    // project carries more than the PelornModule.
    engine.guitarChannel(1).volume = 50;
    engine.guitarChannel(1).threshold = 30.0f;
}

} // namespace

TEST_F(ArchiveTest, ASongComesBackWholeInAFreshEngine)
{
    Pelorn& first = newEngine();
    fillSong(first);
    const std::string path = dir.file("round.kv");
    ASSERT_TRUE(first.save(path.c_str(), Qx::SAVE_NORMAL));
    expectCleanArchive(path, dir.file("check.xml"));

    Pelorn& second = newEngine();
    // 2 is the answer for a loaded song. The tests below get 0 or 1 from files that bring none.
    ASSERT_EQ(second.load(path.c_str(), nullptr), 2);
    const PelornModule& s = second.song;
    EXPECT_EQ(s.tempo, 133.0);
    EXPECT_EQ(s.speed, 3.0);
    const Qx::PelornRow* cell = s.patterns[0].tracks.get(2)->cell(0);
    ASSERT_NE(cell, nullptr);
    EXPECT_EQ(cell->pitch, 48);
    ASSERT_NE(cell->formula.text(1), nullptr);
    EXPECT_EQ(*cell->formula.text(1), "rnd(1,5)");
    const Qx::PelornRow* code = s.patterns[0].tracks.get(5)->cell(17);
    ASSERT_NE(code, nullptr);
    ASSERT_NE(code->formula.text(9), nullptr);
    EXPECT_EQ(*code->formula.text(9), "x = 2 < 3 && y > \"a'b\"");
    EXPECT_EQ(s.patterns[1].length(), 32);
    EXPECT_EQ(s.patterns[1].label, "Verse");
    ASSERT_EQ(s.patterns[0].annotations.size(), 1u);
    EXPECT_EQ(s.patterns[0].annotations[0].text, "call");
    EXPECT_EQ(s.order.length, 4);
    EXPECT_EQ(s.order.entries[2].layer[0], -1);
    EXPECT_EQ(s.order.entries[3].layer[0], 0);
    EXPECT_EQ(second.guitarChannel(1).volume, 50);
    EXPECT_EQ(second.guitarChannel(1).threshold, 30.0f);
    // fillSong leaves guitar 0 alone, so the settings of guitar 1 must not spill over to it.
    EXPECT_EQ(second.guitarChannel(0).volume, 64);
    for (int p = 0; p < PelornModule::kPatterns; ++p)
        ASSERT_FALSE(s.patterns[p] != first.song.patterns[p]) << p;
    // Everything the document holds: the fresh engine writes the same document again.
    ASSERT_TRUE(second.save(dir.file("again.kv").c_str(), Qx::SAVE_NORMAL));
    // The documents are compared, not the archives: zip entries also carry times, which may differ
    // between two saves.
    EXPECT_EQ(entryText(dir.file("again.kv"), "Module.xml"), entryText(path, "Module.xml"));
    // The path is still that of the loaded file. The save to again.kv just before did not replace
    // it.
    EXPECT_EQ(std::string(second.projectPath), path);
}

TEST_F(ArchiveTest, TheFileTypeDecidesTheTrackerSpeedFlag)
{
    Pelorn& engine = newEngine();
    struct Case
    {
        const char* name;
        Qx::SAVE_MODE mode;
        uint8_t saved;
        uint8_t loaded;
    } cases[] = {
        {"keeps.kv", Qx::SAVE_NORMAL, 0, 0},
        {"keeps1.kv", Qx::SAVE_NORMAL, 1, 1},
        {"sets.kvu", Qx::SAVE_BUNDLE, 0, 1},
    };
    for (const Case& c : cases) {
        engine.song.trackerSpeed = c.saved;
        ASSERT_TRUE(engine.save(dir.file(c.name).c_str(), c.mode));
        // The flag is set to the opposite of what was saved, so for the .kv files the expected
        // value can come only from the load. The .kvu file was saved with 0 and still ends with 1,
        // so its type overrides the saved flag.
        engine.song.trackerSpeed = 1 - c.saved;
        EXPECT_EQ(engine.load(dir.file(c.name).c_str(), nullptr), 2) << c.name;
        EXPECT_EQ(engine.song.trackerSpeed, c.loaded) << c.name;
    }
}

TEST_F(ArchiveTest, APathWithoutExtensionLoadsNothingAndRebuildsTheLiveGroups)
{
    Pelorn& engine = newEngine();
    engine.song.tempo = 77.0;
    engine.song.trackerSpeed = 0;
    // A group of 5 from channel 62 would reach 62 + 5 - 1 = 66. The live channels take it only up
    // to 64, which leaves 62, 63 and 64, hence the polyphony of 3 expected below.
    engine.song.channels[62].polyphony = 5;
    engine.song.channels[62].master = 62;
    EXPECT_EQ(engine.load(dir.file("noextension").c_str(), nullptr), 1);
    EXPECT_EQ(engine.song.trackerSpeed, 1);
    EXPECT_EQ(engine.song.tempo, 77.0);
    // The pointer is taken once and read again after the second engine has loaded, so the lambda
    // relies on the live channel array staying where it is.
    const Qx::Channel* live = Qx::_global->channels;
    auto expectGroupAtTheEnd = [&](const char* after) {
        EXPECT_EQ(live[62].polyphony, 3) << after;
        for (int c : {63, 64}) {
            EXPECT_EQ(live[c].polyphony, 1) << after << c;
            EXPECT_EQ(live[c].master, 62) << after << c;
        }
    };
    expectGroupAtTheEnd("no extension");

    // The same group stored in a project comes back the same into a fresh engine.
    ASSERT_TRUE(engine.save(dir.file("group.kv").c_str(), Qx::SAVE_NORMAL));
    Pelorn& fresh = newEngine();
    ASSERT_EQ(fresh.load(dir.file("group.kv").c_str(), nullptr), 2);
    // The song's record keeps the 5 that was asked for. Only the live group is cut to 3, so saving
    // again loses nothing.
    EXPECT_EQ(fresh.song.channels[62].polyphony, 5);
    EXPECT_EQ(fresh.song.channels[63].master, 62);
    expectGroupAtTheEnd("archive");
}

TEST_F(ArchiveTest, AnEmptyOrderListPlaysTheFirstPattern)
{
    Pelorn& engine = newEngine();
    engine.song.order.reset();
    ASSERT_TRUE(engine.save(dir.file("empty.kv").c_str(), Qx::SAVE_NORMAL));
    engine.song.order.init();
    ASSERT_EQ(engine.load(dir.file("empty.kv").c_str(), nullptr), 2);
    // Pattern 0 is put in as the single entry, so the empty list becomes 0, -1 with length 1.
    EXPECT_EQ(engine.song.order.entries[0].layer[0], 0);
    EXPECT_EQ(engine.song.order.entries[1].layer[0], -1);
    EXPECT_EQ(engine.song.order.length, 1);
    // The timeline plays it: pattern 0's 64 rows from order entry 0.
    EXPECT_EQ(engine.songTimeline.length, 64);
}

TEST_F(ArchiveTest, ArchivesWithoutAReadableDocumentLeaveTheSongAlone)
{
    Pelorn& engine = newEngine();
    fillSong(engine);
    ASSERT_TRUE(engine.save(dir.file("good.kv").c_str(), Qx::SAVE_NORMAL));
    const std::string good = readFile(dir.file("good.kv"));
    ASSERT_TRUE(pythonArchive(dir.file("nodoc.kv"), "z.writestr('readme.htm','x')"));
    // The fixed seed gives the same 20000 bytes from run to run, so a failure can be repeated.
    ASSERT_TRUE(pythonArchive(dir.file("garbage.kv"),
                              "import random\nrandom.seed(7)\n"
                              "z.writestr('Module.xml',bytes(random.getrandbits(8) for _ in range(20000)))"));
    // 200 MiB of zero bytes pack very small, so the archive looks harmless on disk and the size
    // appears only in the unpacked document.
    ASSERT_TRUE(pythonArchive(dir.file("bomb.kv"), "z.writestr('Module.xml',bytes(200*1024*1024))"));

    struct Case
    {
        std::string path;
        int result;
    } cases[] = {{dir.file("nodoc.kv"), 0}, {dir.file("garbage.kv"), 1}, {dir.file("bomb.kv"), 1}};
    // 0 means that there was no Module.xml, 1 that there was one but it gave no song. In both
    // cases the tempo 133 and the first order entry 1 from fillSong must survive.
    for (const Case& c : cases) {
        // A document that holds no song element reads as a document with nothing in it.
        EXPECT_EQ(engine.loadQx(c.path.c_str(), nullptr), c.result) << c.path;
        EXPECT_EQ(engine.song.tempo, 133.0) << c.path;
        EXPECT_EQ(engine.song.order.entries[0].layer[0], 1) << c.path;
    }

    // Through load, a project file without a document is a failure that changes nothing.
    engine.song.trackerSpeed = 0;
    // A .kvu that loads sets the flag to 1, as tested above, so a flag that stays 0 shows that the
    // failure came before the file type was applied.
    for (const char* name : {"nodoc.kv", "nodoc.zip", "nodoc.kvu"}) {
        ASSERT_TRUE(pythonArchive(dir.file(name), "z.writestr('readme.htm','x')"));
        EXPECT_EQ(engine.load(dir.file(name).c_str(), nullptr), 0) << name;
        EXPECT_EQ(engine.song.trackerSpeed, 0) << name;
    }

    // Cut at every kilobyte: nothing loads, nothing crashes, the song stays.
    const std::string cut = dir.file("cut.kv");
    // A zip keeps its directory at the end, so every shortened copy has lost at least part of it.
    // The loop starts with an empty file and stays below the full size, so the intact archive is
    // never among the cuts.
    for (size_t n = 0; n < good.size(); n += 1024) {
        ASSERT_TRUE(writeFile(cut, good.substr(0, n)));
        EXPECT_EQ(engine.loadQx(cut.c_str(), nullptr), 0) << n;
        EXPECT_EQ(engine.load(cut.c_str(), nullptr), 0) << n;
        EXPECT_EQ(engine.song.tempo, 133.0) << n;
        EXPECT_EQ(engine.song.trackerSpeed, 0) << n;
    }
    Qx::CMemoryFile memory(good.data(), uint32_t(good.size() / 2));
    EXPECT_EQ(engine.loadQx(memory, nullptr), 0);

    // One damaged byte anywhere: a clear answer, never a crash.
    for (size_t at = 0; at < good.size(); at += 61) {
        // Each pass damages a fresh copy, so exactly one byte is wrong at a time. XOR with a
        // nonzero value always changes the byte.
        std::string damaged = good;
        damaged[at] = char(damaged[at] ^ 0x5A);
        Qx::CMemoryFile bytes(damaged.data(), uint32_t(damaged.size()));
        const int r = engine.loadQx(bytes, nullptr);
        // Only the range of the answer is fixed. A damaged byte may be one that the reader does
        // not need, and then the song can still load with 2.
        ASSERT_TRUE(r >= 0 && r <= 2) << at;
    }
}

// A song loaded while the render thread plays a pattern of the old one takes its place part by
// part: the blocks go on through the half-switched song without a fault, and the song ends as
// the file holds it.
TEST_F(ArchiveTest, ALoadBesideRenderedBlocksEndsWithTheFilesSong)
{
    Pelorn& engine = newEngine();
    Qx::PelornPattern& pattern = engine.song.patterns[0];
    pattern.setLength(256);
    for (int c = 0; c < 64; ++c)
        for (int r = 0; r < 256; ++r) {
            Qx::PelornRow& cell = pattern.tracks[c].cells[r];
            // The pitch depends on both channel and row and stays within 36 to 83, so shifted
            // cells show up. Channel 31 at row 255 gives 286 % 48 = 46, so pitch 82.
            cell.pitch = int16_t(36 + (c + r) % 48);
            cell.instrument.number = 1;
        }
    engine.song.tempo = 133.0;
    const std::string path = dir.file("full.kv");
    ASSERT_TRUE(engine.save(path.c_str(), Qx::SAVE_NORMAL));
    // The song that plays meanwhile is shorter and holds other notes.
    pattern.tracks.deleteAll();
    // The playing pattern has 16 rows and the file's has 256, so the load has to change the length
    // under the renderer.
    pattern.setLength(16);
    pattern.tracks[0].cells[3].pitch = 60;
    engine.song.tempo = 90.0;
    engine.setSampleRate(44100);
    // Playback starts before the thread does, so its first block already has a pattern to play.
    engine.playPattern(0, 0);

    std::atomic<bool> stop{false};
    std::atomic<int> blocks{0};
    std::thread render([&] {
        // The scope object lives as long as the lambda, so every prepare call runs inside it.
        Qx::RenderThread::Scope rendering;
        while (!stop) {
            engine.prepare(512);
            ++blocks;
            // Blocks come as a sound card asks for them, with time between.
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
    });
    EXPECT_EQ(engine.load(path.c_str(), nullptr), 2);
    // Read before stop is set, so it counts only blocks finished by the time load returned. 0
    // would mean that nothing was rendered beside the load and the test proved nothing.
    const int during = blocks;
    stop = true;
    // After the join no other thread touches the song, so the checks below can read it without a
    // lock.
    render.join();
    EXPECT_GT(during, 0);
    EXPECT_EQ(engine.song.tempo, 133.0);
    EXPECT_EQ(engine.song.patterns[0].length(), 256);
    // First, middle and last channel, each at the last row, which the 16-row pattern did not have.
    for (int c : {0, 31, 63}) {
        const Qx::PelornTrack* track = engine.song.patterns[0].tracks.get(c);
        ASSERT_NE(track, nullptr) << c;
        ASSERT_NE(track->cell(255), nullptr) << c;
        EXPECT_EQ(track->cell(255)->pitch, 36 + (c + 255) % 48) << c;
    }
}

TEST_F(ArchiveTest, LoadGivesUpWhenTheSongStaysLocked)
{
    Pelorn& engine = newEngine();
    fillSong(engine);
    ASSERT_TRUE(engine.save(dir.file("locked.kv").c_str(), Qx::SAVE_NORMAL));
    engine.song.tempo = 90.0;
    std::atomic<bool> held{false};
    std::thread holder([&] {
        engine.song.lock(kLockForever);
        // Set only once the lock is held. The main thread waits for it, so load cannot get to the
        // song first.
        held = true;
        std::this_thread::sleep_for(std::chrono::seconds(2));
        engine.song.unlock();
    });
    while (!held)
        std::this_thread::yield();
    const auto start = std::chrono::steady_clock::now();
    const int result = engine.load(dir.file("locked.kv").c_str(), nullptr);
    const auto waited = std::chrono::steady_clock::now() - start;
    // The wait was measured before this join, so the rest of the holder's two seconds is not
    // counted. The join itself is required, as destroying a running std::thread ends the program.
    holder.join();
    EXPECT_EQ(result, 0);
    EXPECT_EQ(engine.song.tempo, 90.0);
    // load gives up after about a second. The lower bound shows that it did wait for the lock, and
    // the upper one that it returned by itself, before the holder let go at 2 seconds.
    EXPECT_GE(waited, std::chrono::milliseconds(950));
    EXPECT_LT(waited, std::chrono::milliseconds(1900));
}

TEST_F(ArchiveTest, ImportedKindsGoToTheirLoadersAndOtherSongsLeaveTheEngineAlone)
{
    Pelorn& engine = newEngine();
    // The module and MIDI file readers answer "nothing loaded" for now; the flags still follow.
    ASSERT_TRUE(writeFile(dir.file("tune.mid"), "MThd"));
    ASSERT_TRUE(writeFile(dir.file("tune.it"), "IMPM"));
    // The flag starts at 1 so that the 0 after the .mid file must come from load. The .it file
    // then finds 0 and has to turn it back to 1.
    engine.song.trackerSpeed = 1;
    Qx::PelornRow& effect = engine.song.patterns[0].tracks[1].cells[3];
    effect.PelornSubrowData::type = '3';
    effect.parameter[0] = '4';
    effect.parameter[1] = '0';
    EXPECT_EQ(engine.load(dir.file("tune.mid").c_str(), nullptr), 0);
    EXPECT_EQ(engine.song.trackerSpeed, 0);
    // Nothing was imported, so the song's own effects stay.
    ASSERT_NE(engine.song.patterns[0].tracks.get(1), nullptr);
    ASSERT_NE(engine.song.patterns[0].tracks.get(1)->cell(3), nullptr);
    EXPECT_EQ(engine.song.patterns[0].tracks.get(1)->cell(3)->PelornSubrowData::type, '3');
    EXPECT_EQ(engine.load(dir.file("tune.it").c_str(), nullptr), 0);
    EXPECT_EQ(engine.song.trackerSpeed, 1);

    fillSong(engine);
    ASSERT_TRUE(engine.save(dir.file("other.kv").c_str(), Qx::SAVE_NORMAL));
    engine.song.tempo = 111.0;
    // Emptied so that a path written by the load into the preview would show.
    engine.projectPath[0] = 0;
    // A song passed as the second argument receives the file in place of the engine's own: 133
    // arrives here while the engine keeps 111.
    auto preview = std::make_unique<PelornModule>();
    EXPECT_EQ(engine.load(dir.file("other.kv").c_str(), preview.get()), 2);
    EXPECT_EQ(preview->tempo, 133.0);
    EXPECT_EQ(preview->order.length, 4);
    EXPECT_EQ(engine.song.tempo, 111.0);
    EXPECT_STREQ(engine.projectPath, "");
}

TEST_F(ArchiveTest, GuitarRecordsReadmeAndMemoryArchives)
{
    Pelorn& engine = newEngine();
    // The document has two top-level elements side by side, module and guitars, and both must be
    // read. The guitar records are out of order on purpose, with an unknown index first and one
    // without an index before the last.
    ASSERT_TRUE(writeFile(dir.file("doc.xml"), R"(<module version="1.709" tempo="100.000000"></module>
<guitars>
<guitar index="5">
<channel index="0" volume="10"/>
</guitar>
<guitar index="0">
<channel index="0" volume="20"/>
</guitar>
<guitar>
</guitar>
<guitar index="1">
<channel index="0" volume="30"/>
</guitar>
</guitars>
)"));
    // The result of shellQuote serves here as a Python string literal inside the script, which
    // pythonArchive then quotes once more for the shell.
    ASSERT_TRUE(pythonArchive(dir.file("guitars.kv"),
                              "z.write(" + shellQuote(dir.file("doc.xml")) +
                                  ",'Module.xml')\nz.writestr('readme.htm','<p>read me</p>')"));
    ASSERT_EQ(engine.load(dir.file("guitars.kv").c_str(), nullptr), 2);
    EXPECT_EQ(engine.song.tempo, 100.0);
    // Index 5 names no model; a guitar without an index ends the element.
    EXPECT_EQ(engine.guitarChannel(0).volume, 20);
    // The volume 30 stands after the guitar without an index and is not reached, so 64 remains.
    // Guitar 0 did get its 20, so the unknown index 5 is skipped and does not end the reading.
    EXPECT_EQ(engine.guitarChannel(1).volume, 64);
    std::string readme;
    // Loading unpacks the archive's readme.htm into this file in the preferences folder.
    ASSERT_TRUE(Qx::System::GetPreferencesPath(readme, "~zelktmp.htm"));
    EXPECT_EQ(readFile(readme), "<p>read me</p>");

    // The component's state restore: the same archive from memory.
    fillSong(engine);
    ASSERT_TRUE(engine.save(dir.file("state.kv").c_str(), Qx::SAVE_NORMAL));
    const std::string bytes = readFile(dir.file("state.kv"));
    // Moved away from the saved 133, so the value checked below can come only from the archive in
    // memory.
    engine.song.tempo = 60.0;
    Qx::CMemoryFile memory(bytes.data(), uint32_t(bytes.size()));
    EXPECT_EQ(engine.loadQx(memory, nullptr), 2);
    EXPECT_EQ(engine.song.tempo, 133.0);
    // An archive without a readme leaves none behind.
    EXPECT_EQ(readFile(readme), "");
}
