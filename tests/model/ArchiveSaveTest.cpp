// Saving project archives: target names, the history of earlier documents, entries carried over
// from the archive a save replaces, and the safe replacement of the target.
#include "base/System.h"
#include "model/ProjectArchive.h"
#include "platform/foundation/Foundation.h"
#include "tests/model/ArchiveSupport.h"
#include "tests/model/OutsideTools.h"
#include "tests/support/Child.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <functional>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

using namespace QxTest;
using Qx::Pelorn;
using Qx::SAVE_MODE;

namespace {

// Writes an archive with the given entries in order through python's zipfile (names the ZIP
// wrapper would refuse included), each dated 2020-05-06 07:08:10.
bool makeArchive(const std::string& path, const std::vector<std::pair<std::string, std::string>>& entries)
{
    // The names and texts travel in a JSON file rather than on the command line, so NUL bytes, a
    // nested archive or a megabyte of zeros pass unharmed.
    const std::string script =
        "import zipfile,sys,json\nz=zipfile.ZipFile(sys.argv[1],'w',zipfile.ZIP_DEFLATED)\n"
        "for n,t in json.load(open(sys.argv[2])):\n"
        "  i=zipfile.ZipInfo(n,(2020,5,6,7,8,10)); i.compress_type=zipfile.ZIP_DEFLATED\n"
        "  z.writestr(i,t.encode('latin-1'))\nz.close()\n";
    std::string json = "[";
    for (const auto& [name, text] : entries) {
        auto quote = [](const std::string& s) {
            std::string q = "\"";
            for (unsigned char c : s) {
                char buf[8];
                std::snprintf(buf, sizeof buf, "\\u%04x", c);
                q += buf;
            }
            return q + "\"";
        };
        // The string starts as "[", so a size above 1 means that a pair is already there and a
        // comma is due.
        json += (json.size() > 1 ? "," : "") + std::string("[") + quote(name) + "," + quote(text) + "]";
    }
    json += "]";
    const std::string listing = path + ".json";
    if (!writeFile(listing, json)) return false;
    const int status =
        runTool("python3 -c " + shellQuote(script) + " " + shellQuote(path) + " " + shellQuote(listing));
    // Removed before the status is looked at, so a failed run leaves no listing beside the
    // archive, where a test that lists the folder would see it.
    std::remove(listing.c_str());
    return status == 0;
}

// Lists hidden files too (-A). Callers search the result for '~', the mark of the temporary files
// a save makes there, and the status of ls is not looked at.
std::string preferencesFolderListing(const TempDir& dir)
{
    std::string out;
    runTool("ls -A " + shellQuote(dir.path() + "/data/Quorvalen"), &out);
    return out;
}

} // namespace

TEST(ArchiveTargets, ExtensionsFollowTheMode)
{
    // A normal save keeps .kv and .zip in whatever case they are typed and appends .kv to anything
    // else, so "c.kvu" becomes "c.kvu.kv". A bundle accepts .kvu alone, so even "z.kv" gets a
    // second extension.
    struct Case
    {
        const char* path;
        SAVE_MODE mode;
        const char* target;
    } cases[] = {
        {"song", Qx::SAVE_NORMAL, "song.kv"}, {"a.ZIP", Qx::SAVE_NORMAL, "a.ZIP"},
        {"b.Kv", Qx::SAVE_NORMAL, "b.Kv"},    {"c.kvu", Qx::SAVE_NORMAL, "c.kvu.kv"},
        {"d.kv", Qx::SAVE_EMBEDDED, "d.kv"},  {"x", Qx::SAVE_BUNDLE, "x.kvu"},
        {"y.KVU", Qx::SAVE_BUNDLE, "y.KVU"},  {"z.kv", Qx::SAVE_BUNDLE, "z.kv.kvu"},
    };
    for (const Case& c : cases) {
        std::string target;
        ASSERT_TRUE(Qx::ProjectArchive::targetPath(c.path, c.mode, target)) << c.path;
        EXPECT_EQ(target, c.target) << c.path;
    }
    std::string target;
    // The limit counts the finished name: 1020 characters plus ".kv" make 1023 and pass, while
    // 1021 make 1024 and are refused.
    EXPECT_TRUE(Qx::ProjectArchive::targetPath(std::string(1020, 'p').c_str(), Qx::SAVE_NORMAL, target));
    EXPECT_FALSE(Qx::ProjectArchive::targetPath(std::string(1021, 'p').c_str(), Qx::SAVE_NORMAL, target));
}

TEST_F(ArchiveTest, SavesGrowTheHistoryOneDocumentAtATime)
{
    // Three saves to one target. The first has nothing to keep, and each later one moves the
    // document it replaces to the end of the nested Archive.zip, under a name made from that
    // document's date.
    Pelorn& engine = newEngine();
    const std::string path = dir.file("song");
    const std::string target = path + ".kv";
    ASSERT_TRUE(engine.save(path.c_str(), Qx::SAVE_NORMAL));
    EXPECT_EQ(entryNames(target), std::vector<std::string>{"Module.xml"});
    int seconds = -1;
    const std::string first = moduleStamp(target, &seconds);
    // ZIP stores times in units of two seconds, so an odd value could not come from the entry's
    // own date.
    EXPECT_EQ(seconds % 2, 0);
    expectCleanArchive(target, dir.file("check.xml"));

    ASSERT_TRUE(engine.save(path.c_str(), 0)); // the mode as a plain number
    EXPECT_EQ(entryNames(target), (std::vector<std::string>{"Module.xml", "Archive.zip"}));
    EXPECT_EQ(historyNames(target, dir.file("h.zip")), std::vector<std::string>{first});
    // Read before the next save, because that save turns this document into a history entry and
    // the stamp is the name it must get there.
    const std::string second = moduleStamp(target);

    ASSERT_TRUE(engine.save(target.c_str(), Qx::SAVE_NORMAL));
    // This also extracts the new history into h.zip, which the check of the history entry below
    // reads, so it has to run first.
    EXPECT_EQ(historyNames(target, dir.file("h.zip")), (std::vector<std::string>{first, second}));
    expectCleanArchive(target, dir.file("check.xml"));
    // History entries are documents too.
    expectCleanArchive(dir.file("h.zip"), dir.file("check.xml"), first.c_str());

    // Nothing of the saves stays behind in the preferences folder.
    EXPECT_EQ(preferencesFolderListing(dir).find('~'), std::string::npos) << preferencesFolderListing(dir);
}

TEST_F(ArchiveTest, SavingOverAnArchiveCarriesItsEntriesAndMovesOldDocumentsIntoTheHistory)
{
    Pelorn& engine = newEngine();
    const std::string target = dir.file("pack.kv");
    const std::string document = "<module version=\"1.7\" tempo=\"99.000000\"></module>\n";
    // Module.xml carries the date makeArchive gives each entry, 2020-05-06 07:08:10, which yields
    // the history name Module_2020-05-06_07h08m10.xml. The 2019 document lies beside it in the
    // outer archive and already has a history name.
    ASSERT_TRUE(makeArchive(target, {{"readme.htm", "<p>hello</p>"},
                                     {"Module_2019-01-02_03h04m06.xml", document},
                                     {"Module.xml", document},
                                     {"notes.txt", "n"}}));
    ASSERT_TRUE(engine.save(target.c_str(), Qx::SAVE_NORMAL));
    // The new document comes first, the other entries follow in their old order, and the history
    // closes the archive. The dated document is gone from the outer level because it moved into
    // the history.
    EXPECT_EQ(entryNames(target),
              (std::vector<std::string>{"Module.xml", "readme.htm", "notes.txt", "Archive.zip"}));
    // The order is that of the old archive, where the 2019 entry stood before Module.xml.
    EXPECT_EQ(historyNames(target, dir.file("h.zip")),
              (std::vector<std::string>{"Module_2019-01-02_03h04m06.xml", "Module_2020-05-06_07h08m10.xml"}));
    EXPECT_EQ(entryText(target, "readme.htm"), "<p>hello</p>");
    EXPECT_EQ(entryText(dir.file("h.zip"), "Module_2020-05-06_07h08m10.xml"), document);
    expectCleanArchive(target, dir.file("check.xml"));
}

TEST_F(ArchiveTest, AnArchiveThatBeginsWithItsHistoryKeepsIt)
{
    Pelorn& engine = newEngine();
    const std::string target = dir.file("old.zip");
    const std::string history = dir.file("inner.zip");
    ASSERT_TRUE(makeArchive(history, {{"Module_2018-01-01_00h00m00.xml", "<module/>"}}));
    // The history stands before Module.xml here, the reverse of what a save writes, so the result
    // must not depend on meeting the document first.
    ASSERT_TRUE(makeArchive(target, {{"Archive.zip", readFile(history)}, {"Module.xml", "<module/>"}}));
    ASSERT_TRUE(engine.save(target.c_str(), Qx::SAVE_NORMAL));
    EXPECT_EQ(entryNames(target), (std::vector<std::string>{"Module.xml", "Archive.zip"}));
    // The kept history leads and the document just replaced is appended to it.
    EXPECT_EQ(historyNames(target, dir.file("h.zip")),
              (std::vector<std::string>{"Module_2018-01-01_00h00m00.xml", "Module_2020-05-06_07h08m10.xml"}));
}

TEST_F(ArchiveTest, ABundleReplacesTheOldOneWithoutHistory)
{
    Pelorn& engine = newEngine();
    const std::string target = dir.file("export.kvu");
    // Neither the old document nor extra.txt may survive: a bundle is written from the song alone,
    // while a normal save over the same archive would carry both.
    ASSERT_TRUE(makeArchive(target, {{"Module.xml", "<module/>"}, {"extra.txt", "x"}}));
    ASSERT_TRUE(engine.save(dir.file("export").c_str(), Qx::SAVE_BUNDLE));
    EXPECT_EQ(entryNames(target), std::vector<std::string>{"Module.xml"});
    expectCleanArchive(target, dir.file("check.xml"));
}

TEST_F(ArchiveTest, OddEntryNamesAreCarriedWithoutTouchingTheFileSystem)
{
    Pelorn& engine = newEngine();
    const std::string target = dir.file("odd.kv");
    const std::string longName(300, 'L');
    // Two names would lead out of a folder if they were used as paths, one relative and one
    // absolute. The third, of 300 characters, is too long for the archive library.
    ASSERT_TRUE(makeArchive(
        target,
        {{"Module.xml", "<module/>"}, {"../x", "up"}, {dir.file("abs-y"), "abs"}, {longName, "long"}}));
    ASSERT_TRUE(engine.save(target.c_str(), Qx::SAVE_NORMAL));
    const auto names = entryNames(target);
    EXPECT_EQ(names, (std::vector<std::string>{"Module.xml", "../x", dir.file("abs-y"), "Archive.zip"}));
    // The name the archive library cannot look up is left out, and the user is told.
    EXPECT_EQ(Qx::_global->log.getNewest(0), "WARNING: Entry of the old archive not kept - " + longName);
    struct stat st;
    // These checks look where the names would lead as paths. The preferences folder is
    // data/Quorvalen, so "../x" taken from there is data/x, and taken from data it is x in the
    // temporary folder itself.
    EXPECT_NE(::stat(dir.file("abs-y").c_str(), &st), 0);
    EXPECT_NE(::stat((dir.path() + "/data/x").c_str(), &st), 0);
    EXPECT_NE(::stat((dir.path() + "/x").c_str(), &st), 0);
}

TEST_F(ArchiveTest, APathTooLongIsRefusedAndWritesNothing)
{
    Pelorn& engine = newEngine();
    // Far above the 1023 characters that targetPath accepts, so the save has to fail without
    // leaving a temporary file.
    const std::string path = dir.path() + "/" + std::string(2000, 'q');
    EXPECT_FALSE(engine.save(path.c_str(), Qx::SAVE_NORMAL));
    EXPECT_EQ(preferencesFolderListing(dir).find('~'), std::string::npos);
}

namespace {

// Counts the renames since the current RenameHook was made, as its constructor sets the count back
// to 0.
int renameCalls = 0;
// Fails once per hook and then renames for real, so a save has to take its second route: copy the
// archive beside the target and rename the copy. A second save under the same hook would meet no
// failure.
int renameFailsAcrossVolumes(const char* from, const char* to)
{
    // The first rename (preferences folder to target) behaves as across file systems.
    if (renameCalls++ == 0) {
        errno = EXDEV;
        return -1;
    }
    return std::rename(from, to);
}
// The error is again the one for different file systems, so a save that falls back to a copy
// beside the target fails at that copy's rename as well.
int renameAlwaysFails(const char*, const char*)
{
    errno = EXDEV;
    return -1;
}

// Replaces the rename function of ProjectArchive for one scope. The destructor puts std::rename
// back even when an ASSERT leaves the test early. It does not restore an earlier hook, so hooks
// must not be nested.
struct RenameHook
{
    explicit RenameHook(int (*f)(const char*, const char*))
    {
        renameCalls = 0;
        Qx::ProjectArchive::renameFile = f;
    }
    ~RenameHook() { Qx::ProjectArchive::renameFile = &std::rename; }
};

} // namespace

TEST_F(ArchiveTest, TheOldTargetStaysUntilTheNewArchiveIsInPlace)
{
    Pelorn& engine = newEngine();
    const std::string target = dir.file("keep.kv");
    ASSERT_TRUE(engine.save(target.c_str(), Qx::SAVE_NORMAL));
    // Whole contents, not just entry names, so that a target rewritten with the same entries would
    // show as well.
    const std::string before = readFile(target);
    {
        // Nowhere to put the new archive: the old one is still there, whole.
        RenameHook hook(&renameAlwaysFails);
        EXPECT_FALSE(engine.save(target.c_str(), Qx::SAVE_NORMAL));
    }
    EXPECT_EQ(readFile(target), before);
    {
        // Across file systems: copied beside the target, then renamed over it.
        RenameHook hook(&renameFailsAcrossVolumes);
        ASSERT_TRUE(engine.save(target.c_str(), Qx::SAVE_NORMAL));
    }
    EXPECT_EQ(entryNames(target), (std::vector<std::string>{"Module.xml", "Archive.zip"}));
    std::string listing;
    // The copy beside the target has a name ending in .tmp. Neither the failed save nor the one
    // that went through may leave it in the folder.
    runTool("ls -A " + shellQuote(dir.path()), &listing);
    EXPECT_EQ(listing.find(".tmp"), std::string::npos) << listing;
    EXPECT_EQ(preferencesFolderListing(dir).find('~'), std::string::npos);
}

TEST_F(ArchiveTest, AReadOnlyTargetFolderGivesFalse)
{
    Pelorn& engine = newEngine();
    // /proc takes no new files, whoever runs the test.
    EXPECT_FALSE(engine.save("/proc/qx-archive-test/song.kv", Qx::SAVE_NORMAL));
    EXPECT_EQ(preferencesFolderListing(dir).find('~'), std::string::npos);
    // Root may write into a folder without write permission, so this half would fail for root and
    // is skipped.
    if (::geteuid() != 0) {
        const std::string folder = dir.file("locked");
        ASSERT_EQ(::mkdir(folder.c_str(), 0755), 0);
        ASSERT_TRUE(engine.save((folder + "/a.kv").c_str(), Qx::SAVE_NORMAL));
        const std::string before = readFile(folder + "/a.kv");
        ::chmod(folder.c_str(), 0555);
        // The file itself is still writable. What is refused is a new name in the folder, which
        // both the copy and the rename need, so the save must fail and not write into the old file
        // instead.
        EXPECT_FALSE(engine.save((folder + "/a.kv").c_str(), Qx::SAVE_NORMAL));
        ::chmod(folder.c_str(), 0755);
        EXPECT_EQ(readFile(folder + "/a.kv"), before);
    }
}

TEST_F(ArchiveTest, TwoEnginesSavingAtOnceBothWriteWholeArchives)
{
    // Both engines share one preferences folder, so their temporary files have to stay apart even
    // though they save at the same time. The two tempos show whose document ended up in which
    // target.
    Pelorn& a = newEngine();
    Pelorn& b = newEngine();
    a.song.tempo = 101.0;
    b.song.tempo = 102.0;
    // Each flag is written by one thread and read after the join. The save stands on the left of
    // && in the loops, so all four saves run even after one has failed.
    bool okA = true, okB = true;
    std::thread ta([&] {
        for (int i = 0; i < 4; ++i)
            okA = a.save(dir.file("a.kv").c_str(), Qx::SAVE_NORMAL) && okA;
    });
    std::thread tb([&] {
        for (int i = 0; i < 4; ++i)
            okB = b.save(dir.file("b.kv").c_str(), Qx::SAVE_NORMAL) && okB;
    });
    ta.join();
    tb.join();
    EXPECT_TRUE(okA);
    EXPECT_TRUE(okB);
    EXPECT_NE(entryText(dir.file("a.kv"), "Module.xml").find("tempo=\"101.000000\""), std::string::npos);
    EXPECT_NE(entryText(dir.file("b.kv"), "Module.xml").find("tempo=\"102.000000\""), std::string::npos);
    // Four saves make three history entries, since the first has nothing to replace. The saves may
    // fall within the same two seconds and share a time stamp, and each replaced document must
    // still be counted.
    EXPECT_EQ(historyNames(dir.file("a.kv"), dir.file("h.zip")).size(), 3u);
    EXPECT_EQ(historyNames(dir.file("b.kv"), dir.file("h.zip")).size(), 3u);
}

TEST_F(ArchiveTest, NoPlaceForTheTemporaryFilesLeavesTheTargetAlone)
{
    Pelorn& engine = newEngine();
    const std::string target = dir.file("safe.kv");
    ASSERT_TRUE(engine.save(target.c_str(), Qx::SAVE_NORMAL));
    const std::string before = readFile(target);
    // The preferences folder cannot be made there.
    Platform::Foundation::setUserDataRoot("/proc/qx-archive-test");
    // The result is kept and checked later, so the user folder is set back before any check runs.
    const bool saved = engine.save(target.c_str(), Qx::SAVE_NORMAL);
    Platform::Foundation::setUserDataRoot(dir.path() + "/data");
    EXPECT_FALSE(saved);
    EXPECT_EQ(readFile(target), before);
}

TEST_F(ArchiveTest, AStaleHistoryLeftInThePreferencesFolderJoinsNoProject)
{
    Pelorn& engine = newEngine();
    std::string stale;
    // The name a save would use for a history of its own, so a leftover here could be taken for
    // one.
    ASSERT_TRUE(Qx::System::GetPreferencesPath(stale, "~Archive.zip"));
    ASSERT_TRUE(makeArchive(stale, {{"Module_2001-01-01_00h00m00.xml", "<module/>"}}));
    ASSERT_TRUE(engine.save(dir.file("fresh.kv").c_str(), Qx::SAVE_NORMAL));
    // An Archive.zip in this list would mean that the planted history had been picked up, as a
    // first save has none.
    EXPECT_EQ(entryNames(dir.file("fresh.kv")), std::vector<std::string>{"Module.xml"});
}

namespace {

// Watches the song lock from another thread at every step of a save that should run without it.
struct LockWatch
{
    // The save step hook is a plain function pointer and can capture nothing, so the state is
    // static and one LockWatch may exist at a time.
    static inline Pelorn* engine = nullptr;
    static inline std::vector<std::string> steps, refused;
    static void step(const char* name)
    {
        steps.push_back(name);
        bool taken = false;
        // The try comes from a second thread because the question is whether the saving thread
        // holds the lock, and a recursive lock would let its own holder in again. A lock that is
        // taken is released at once, so the save can go on.
        std::thread other([&] {
            taken = engine->song.lock(0);
            if (taken) engine->song.unlock();
        });
        // The join makes it sound to read the plain bool that the other thread wrote.
        other.join();
        if (!taken) refused.push_back(name);
    }
    explicit LockWatch(Pelorn& e)
    {
        engine = &e;
        // The lists outlive the object, so steps recorded by an earlier watch have to go first.
        steps.clear();
        refused.clear();
        Qx::ProjectArchive::saveStep = &step;
    }
    ~LockWatch() { Qx::ProjectArchive::saveStep = nullptr; }
};

// Gives an engine a song with a tempo, a channel name, a formula and a guitar channel, so that a
// save has more to write than an empty song. Two engines filled this way must produce the same
// document.
void fillSong(Pelorn& engine)
{
    engine.song.tempo = 133.0;
    std::snprintf(engine.song.channels[3].name, sizeof engine.song.channels[3].name, "%s", "Lead");
    engine.song.formula.insert(0, "a = 1");
    engine.song.formula.update();
    engine.guitarChannel(1).volume = 50;
}

} // namespace

TEST_F(ArchiveTest, TheSongLockIsFreeWhileTheDocumentIsWrittenZippedAndRenamed)
{
    Pelorn& quiet = newEngine();
    fillSong(quiet);
    ASSERT_TRUE(quiet.save(dir.file("quiet.kv").c_str(), Qx::SAVE_NORMAL));

    Pelorn& watched = newEngine();
    fillSong(watched);
    const std::string target = dir.file("watched.kv");
    ASSERT_TRUE(quiet.save(target.c_str(), Qx::SAVE_NORMAL)); // something to carry and rename over
    {
        LockWatch watch(watched);
        ASSERT_TRUE(watched.save(target.c_str(), Qx::SAVE_NORMAL));
        // The steps come in this order, and "carry" needs an old archive at the target, which is
        // why the quiet engine saved there first.
        EXPECT_EQ(LockWatch::steps, (std::vector<std::string>{"serialise", "zip", "carry", "rename"}));
        EXPECT_TRUE(LockWatch::refused.empty());
    }
    const std::string document = entryText(target, "Module.xml");
    EXPECT_NE(document.find("tempo=\"133.000000\""), std::string::npos);
    EXPECT_NE(document.find("<guitars>"), std::string::npos);
    // Watching the save must not change what is written. The texts can be compared whole because
    // the same song gives the same document, whichever engine writes it and whenever.
    EXPECT_EQ(document, entryText(dir.file("quiet.kv"), "Module.xml"));
}

namespace {

// Runs a test's own action at each save step. The hook is a bare function pointer, so the
// std::function with its captures sits in a static and step() forwards to it. The destructor
// unhooks step(), so the action is not called after the objects it refers to are gone.
struct StepHook
{
    static inline std::function<void(const std::string&)> action;
    static void step(const char* name) { action(name); }
    explicit StepHook(std::function<void(const std::string&)> f)
    {
        action = std::move(f);
        Qx::ProjectArchive::saveStep = &step;
    }
    ~StepHook() { Qx::ProjectArchive::saveStep = nullptr; }
};

// The raw record of an entry as python's zipfile reads it: flag bits, method, sizes and CRC.
std::string entryRecord(const std::string& archive, const std::string& name)
{
    std::string out;
    runTool(
        "python3 -c " +
            shellQuote("import zipfile,sys\ni=zipfile.ZipFile(sys.argv[1]).getinfo(sys.argv[2])\n"
                       "print(i.flag_bits & 0x800, i.compress_type, i.compress_size, i.file_size, i.CRC)") +
            " " + shellQuote(archive) + " " + shellQuote(name),
        &out);
    return out;
}

} // namespace

TEST_F(ArchiveTest, SavingOverHostileArchivesKeepsTheOldProjectAndTouchesNothingElse)
{
    Pelorn& engine = newEngine();
    const std::string victim = dir.file("victim.txt");
    ASSERT_TRUE(writeFile(victim, "untouched"));

    // A large entry is carried compressed, byte for byte, never inflated.
    const std::string big = dir.file("big.kv");
    ASSERT_TRUE(makeArchive(big, {{"Module.xml", "<module/>"}, {"zeros.bin", std::string(1 << 20, '\0')}}));
    // Taken before the save, which replaces the archive. Equal compressed size, method and CRC
    // afterwards show that the entry was passed on as it was.
    const std::string before = entryRecord(big, "zeros.bin");
    ASSERT_TRUE(engine.save(big.c_str(), Qx::SAVE_NORMAL));
    EXPECT_EQ(entryRecord(big, "zeros.bin"), before);

    // A history that does not extract whole is not carried, and the user is told.
    const std::string damaged = dir.file("damaged.kv");
    {
        const std::string history = dir.file("history.zip");
        std::string text;
        // The scattered numbers compress badly, so the history has a body long enough to be hit in
        // its middle, and they are the same on each run. The largest product, 1999 * 7919, is
        // about 15.8 million and fits an int.
        for (int i = 0; i < 2000; ++i)
            text += std::to_string(i * 7919 % 10007) + " ";
        ASSERT_TRUE(makeArchive(history, {{"Module_2018-01-01_00h00m00.xml", text}}));
        ASSERT_TRUE(makeArchive(damaged, {{"Module.xml", "<module/>"}, {"Archive.zip", readFile(history)}}));
        // Damage the middle of the history's compressed bytes in the outer archive.
        std::string bytes = readFile(damaged);
        // The first hit is the name in the entry's own header, ahead of the directory at the end
        // of the file. Adding 11, the length of "Archive.zip", leads to where its data begins.
        const size_t at = bytes.find("Archive.zip") + 11;
        // A third of the way from there to the end lies inside the data and before the directory,
        // so the archive can still be listed and only this entry fails to extract. The XOR changes
        // the byte whatever its value.
        bytes[at + (bytes.size() - at) / 3] ^= 0x55;
        ASSERT_TRUE(writeFile(damaged, bytes));
    }
    ASSERT_TRUE(engine.save(damaged.c_str(), Qx::SAVE_NORMAL));
    // The one entry is the document this save replaced. The 2018 document went with the damaged
    // history, yet the save itself succeeds.
    EXPECT_EQ(historyNames(damaged, dir.file("h.zip")).size(), 1u);
    bool told = false;
    // Index 0 is the newest message. Four are searched because the save may log others after this
    // one.
    for (int i = 0; i < 4; ++i)
        told = told || Qx::_global->log.getNewest(i).find("history of the old archive") != std::string::npos;
    EXPECT_TRUE(told);

    // Links planted at the names side files used to have lead nowhere.
    const std::string linked = dir.file("linked.kv");
    ASSERT_TRUE(engine.save(linked.c_str(), Qx::SAVE_NORMAL));
    // The target's name, ".~", the process id and ".tmp". The link planted there points at the
    // victim, so a copy written through it would overwrite that file.
    const std::string side = linked + ".~" + std::to_string(::getpid()) + ".tmp";
    ASSERT_EQ(::symlink(victim.c_str(), side.c_str()), 0);
    {
        // The failed first rename makes the save copy beside the target, which is the step that
        // could meet the planted link.
        RenameHook hook(&renameFailsAcrossVolumes);
        ASSERT_TRUE(engine.save(linked.c_str(), Qx::SAVE_NORMAL));
    }
    struct stat st;
    // lstat looks at the name itself. With stat, a link renamed over the target would pass for the
    // regular file it points to.
    ASSERT_EQ(::lstat(linked.c_str(), &st), 0);
    EXPECT_TRUE(S_ISREG(st.st_mode));
    EXPECT_EQ(readFile(victim), "untouched");
    EXPECT_EQ(historyNames(linked, dir.file("h.zip")).size(), 1u);
}

TEST_F(ArchiveTest, ANewArchiveKeepsTheTargetsModeAndLink)
{
    Pelorn& engine = newEngine();
    const std::string own = dir.file("own.kv");
    ASSERT_TRUE(engine.save(own.c_str(), Qx::SAVE_NORMAL));
    // The save puts a new file in the target's place, and that file would come with a mode of its
    // own unless the old one is passed on.
    ASSERT_EQ(::chmod(own.c_str(), 0600), 0);
    ASSERT_TRUE(engine.save(own.c_str(), Qx::SAVE_NORMAL));
    struct stat st;
    ASSERT_EQ(::stat(own.c_str(), &st), 0);
    // The mask drops the file type and keeps the permission bits with setuid, setgid and sticky.
    EXPECT_EQ(st.st_mode & 07777, 0600u);

    const std::string link = dir.file("link.kv");
    ASSERT_EQ(::symlink(own.c_str(), link.c_str()), 0);
    engine.song.tempo = 77.0;
    ASSERT_TRUE(engine.save(link.c_str(), Qx::SAVE_NORMAL));
    ASSERT_EQ(::lstat(link.c_str(), &st), 0);
    // Renaming onto the link's own name would replace the link with a file and leave own.kv old.
    // The save has to write to the file the link leads to.
    EXPECT_TRUE(S_ISLNK(st.st_mode));
    EXPECT_NE(entryText(own, "Module.xml").find("tempo=\"77.000000\""), std::string::npos);
    // Three saves reached own.kv, two by its name and one through the link, so two documents were
    // replaced.
    EXPECT_EQ(historyNames(own, dir.file("h.zip")).size(), 2u);
}

TEST_F(ArchiveTest, ATargetFolderThatVanishesBeforeTheWriteGivesFalse)
{
    Pelorn& engine = newEngine();
    const std::string folder = dir.file("gone");
    ASSERT_EQ(::mkdir(folder.c_str(), 0755), 0);
    // The folder exists when the save starts and goes at the "zip" step, so a check made at the
    // start cannot catch it. rmdir removes only an empty folder, so this works as long as the save
    // has put nothing there yet.
    StepHook hook([&](const std::string& step) {
        if (step == "zip") ::rmdir(folder.c_str());
    });
    EXPECT_FALSE(engine.save((folder + "/song.kv").c_str(), Qx::SAVE_NORMAL));
    EXPECT_EQ(preferencesFolderListing(dir).find('~'), std::string::npos);
}

TEST_F(ArchiveTest, ManyEntriesAreCarriedInOrder)
{
    Pelorn& engine = newEngine();
    const std::string target = dir.file("many.kv");
    std::vector<std::pair<std::string, std::string>> entries{{"Module.xml", "<module/>"}};
    // Every seventh name, from e0 on, contains the byte FC, which makeArchive turns into a UTF-8
    // name. Names with and without the UTF-8 mark therefore alternate through the archive.
    for (int i = 0; i < 300; ++i)
        entries.emplace_back("e" + std::to_string(i) + (i % 7 == 0 ? "-n\xfcn" : ""), std::to_string(i));
    ASSERT_TRUE(makeArchive(target, entries));
    ASSERT_TRUE(engine.save(target.c_str(), Qx::SAVE_NORMAL));
    const auto names = entryNames(target);
    // The 300 entries with the new Module.xml before them and Archive.zip after them. Entry e(n)
    // is thus found at names[n + 1], so names[300] is e299.
    ASSERT_EQ(names.size(), 302u);
    EXPECT_EQ(names[1], "e0-n\xc3\xbcn");
    // UTF-8 names say so (bit 11), plain ones stay as they were.
    EXPECT_EQ(entryRecord(target, names[1]).substr(0, 5), "2048 ");
    EXPECT_EQ(entryRecord(target, names[2]).substr(0, 2), "0 ");
    EXPECT_EQ(names[300], "e299");
    EXPECT_EQ(entryText(target, "e150"), "150");
}

// A save whose process dies at any step of the write leaves the project it was replacing whole
// and loadable: the new archive goes somewhere else until the rename.
TEST_F(ArchiveTest, AProcessKilledWhileSavingLeavesTheOldProjectWhole)
{
    Pelorn& engine = newEngine();
    fillSong(engine);
    const std::string target = dir.file("song.kv");
    ASSERT_TRUE(engine.save(target.c_str(), Qx::SAVE_NORMAL));
    const std::string before = readFile(target);
    // The children try to save 90, so a target that still says 133 holds the old document.
    engine.song.tempo = 90.0;
    for (const char* at : {"serialise", "zip", "carry", "rename"}) {
        const pid_t child = forkChild();
        ASSERT_GE(child, 0);
        // The hook and the save live in the child's copy of the process, so the parent's engine
        // and hook stay as they are for the next step. SIGKILL cannot be caught, so no destructor
        // or clean-up code gets to run.
        if (child == 0) {
            StepHook hook([at](const std::string& step) {
                if (step == at) ::kill(::getpid(), SIGKILL);
            });
            engine.save(target.c_str(), Qx::SAVE_NORMAL);
            ::_exit(0);
        }
        const int status = waitChild(child);
        // A child that gets past the save exits with 0. That fails here, so a step that is not
        // reached cannot pass unnoticed.
        ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << at;
        // This holds for "rename" too, so that step is announced before the target is replaced.
        EXPECT_EQ(readFile(target), before) << at;
        EXPECT_NE(entryText(target, "Module.xml").find("tempo=\"133.000000\""), std::string::npos) << at;
    }
}
