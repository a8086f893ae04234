// The path box and the file box: folder, archive, SoundFont and song listings made from real
// files (zip, TimGM6mb, pingus-data), the keys and clicks that choose and open rows, the octave
// keys, audition through the engine, the listing thread and bad folders.
#include "base/SoundFont.h"
#include "editor/SharedWidgetServices.h"
#include "engine/Global.h"
#include "engine/Pelorn.h"
#include "import/Import.h"
#include "platform/cocoa/FileSelector.h"
#include "tests/support/Drawing.h"
#include "tests/support/TempDir.h"
#include "tests/support/WidgetKeys.h"
#include "ui/FileBox.h"
#include "ui/PelornUI.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <fcntl.h>
#include <regex>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

using Platform::Cocoa::FilePanel;
using Qx::PelornFileBox;
using Qx::PelornKeyCode;
using Qx::PelornListItem;
using Qx::Point;
using Qx::Rect;
using Qx::Value;

namespace {

using QxTest::character;
using QxTest::virtualKey;

constexpr uint8_t kUp = 12, kDown = 14, kEnter = 19, kPadSlash = 39, kPadStar = 34;
const char* const kSoundFont = "/usr/share/sounds/sf2/TimGM6mb.sf2";
const char* const kModule = "/usr/share/games/pingus/data/music/pingus-1.it";

bool exists(const char* path)
{
    struct stat st;
    return ::stat(path, &st) == 0;
}

// A 16-bit mono WAV of `frames` frames.
std::string wav(int frames)
{
    auto u32 = [](uint32_t v) { return std::string{char(v), char(v >> 8), char(v >> 16), char(v >> 24)}; };
    auto u16 = [](uint16_t v) { return std::string{char(v), char(v >> 8)}; };
    const uint32_t bytes = uint32_t(frames) * 2;
    std::string w = "RIFF" + u32(36 + bytes) + "WAVEfmt " + u32(16) + u16(1) + u16(1) + u32(22050) +
                    u32(44100) + u16(2) + u16(16) + "data" + u32(bytes);
    for (int i = 0; i < frames; ++i)
        w += u16(uint16_t(int16_t(8000 * ((i / 25) % 2 ? 1 : -1))));
    return w;
}

// Sets a file's modification time to a local date.
void setLocalTime(const std::string& path, int year, int month, int day, int hour, int minute)
{
    std::tm t{};
    t.tm_year = year - 1900, t.tm_mon = month - 1, t.tm_mday = day, t.tm_hour = hour, t.tm_min = minute;
    t.tm_isdst = -1;
    const timespec times[2] = {{std::mktime(&t), 0}, {std::mktime(&t), 0}};
    ASSERT_EQ(utimensat(AT_FDCWD, path.c_str(), times, AT_SYMLINK_NOFOLLOW), 0);
}

// The editor as the widgets reach it: records what each repaint showed.
class RecordingEditor : public Qx::IEditor
{
public:
    bool onKeyDown(PelornKeyCode) override { return false; }
    bool onKeyUp(PelornKeyCode) override { return false; }
    void redraw() override
    {
        if (box) messages.push_back(box->list.message);
        statuses.push_back(Qx::_global ? Qx::_global->log.getStatus() : std::string());
    }

    PelornFileBox* box = nullptr;
    std::vector<std::string> messages;
    std::vector<std::string> statuses;
};

class RecordingPage : public Qx::PelornPage
{
public:
    explicit RecordingPage(Qx::IEditor* e) : PelornPage(e, nullptr) {}
    bool isModal() const override { return false; }
    void setDirty(bool d, int channel) override
    {
        Control::setDirty(d);
        dirtyChannel = channel;
    }
    void setCurrentOctave(int n) override { octave = n; }

    int octave = -1;
    int dirtyChannel = 99;
};

class FileBoxTest : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        Qx::Import::install();
        engine = new Qx::Pelorn();
        // The status lines reach the shared object's log as the editor's widgets do.
        Qx::SharedWidgetServices::install();
    }
    static void TearDownTestSuite()
    {
        Qx::WidgetServices::install(nullptr);
        delete engine;
        engine = nullptr;
    }

    FileBoxTest()
    {
        editor.engine = engine;
        editor.octave = 4;
        editor.page = &page;
        Platform::Cocoa::clearShownFilePanels();
    }
    ~FileBoxTest() override
    {
        Platform::Cocoa::setFilePanelResponder(nullptr);
        Platform::Cocoa::clearShownFilePanels();
        QxTest::clearScheme();
        Qx::Control::focus = nullptr;
    }

    // A box over path, its first listing finished.
    std::unique_ptr<PelornFileBox> make(const std::string& path, Qx::PELORN_FILETYPE type)
    {
        std::string copy = path;
        auto box = std::make_unique<PelornFileBox>(Rect{0, 12, 500, 300}, copy.data(), &editor, type);
        box->waitForListing();
        editor.box = box.get();
        return box;
    }
    static std::vector<std::string> texts(const PelornFileBox& box)
    {
        std::vector<std::string> out;
        for (const PelornListItem& item : box.list.items)
            out.push_back(item.text);
        return out;
    }
    static const PelornListItem* row(const PelornFileBox& box, const std::string& text)
    {
        for (const PelornListItem& item : box.list.items)
            if (item.text == text) return &item;
        return nullptr;
    }
    static int indexOf(const PelornFileBox& box, const std::string& text)
    {
        for (size_t i = 0; i < box.list.items.size(); ++i)
            if (box.list.items[i].text == text) return int(i);
        return -1;
    }
    static Value press(PelornFileBox& box, PelornKeyCode key) { return box.keyboard(key); }
    static PelornKeyCode ctrl(char c)
    {
        PelornKeyCode k = character(c);
        k.modifier = PelornKeyCode::Ctrl;
        return k;
    }

    // A folder with a subfolder and one file of every kind, a dangling link, a link loop and a
    // name that is no UTF-8.
    std::string makeFolder()
    {
        const std::string f = dir.file("music");
        mkdir(f.c_str(), 0755);
        mkdir((f + "/sub").c_str(), 0755);
        setLocalTime(f + "/sub", 2024, 3, 5, 9, 7);
        EXPECT_TRUE(QxTest::writeFile(f + "/kick.wav", wav(400)));
        EXPECT_TRUE(QxTest::writeFile(f + "/song.IT", "IMPM"));
        EXPECT_TRUE(QxTest::writeFile(f + "/bank.SF2", "RIFF"));
        EXPECT_TRUE(QxTest::writeFile(f + "/notes.txt", "text"));
        EXPECT_TRUE(QxTest::writeFile(f + "/tune.mid", "MThd"));
        EXPECT_TRUE(QxTest::writeFile(f + "/caf\xe9.txt", "latin-1 name"));
        EXPECT_TRUE(QxTest::writeFile(f + "/readme.txt", "inside"));
        EXPECT_EQ(symlink((f + "/missing.wav").c_str(), (f + "/dangling.wav").c_str()), 0);
        EXPECT_EQ(symlink((f + "/loop").c_str(), (f + "/loop").c_str()), 0);
        const std::string zip = "cd '" + f + "' && zip -q pack.zip kick.wav readme.txt && rm readme.txt";
        EXPECT_EQ(std::system(zip.c_str()), 0);
        return f;
    }

    static Qx::Pelorn* engine;
    QxTest::TempDir dir;
    RecordingEditor editor;
    RecordingPage page{&editor};
};

Qx::Pelorn* FileBoxTest::engine = nullptr;

// ---- path box

TEST_F(FileBoxTest, PathBoxDialogKeysAndClicks)
{
    Qx::PelornPathBox box(Rect{10, 10, 200, 22}, 1024, "/old/", &editor);
    EXPECT_EQ(box.getClassType(), Qx::PELORN_CLASS_PATHBOX);
    EXPECT_FALSE(box.isEnabled());
    ASSERT_EQ(box.buttonWidth(), 20);

    // A disabled box answers any key with its text; Enter opens the dialog.
    PelornKeyCode x = character('x');
    EXPECT_STREQ(box.keyboard(x).toText(), "/old/");
    EXPECT_TRUE(Platform::Cocoa::shownFilePanels().empty());

    struct Case
    {
        std::vector<std::string> answer;
        const char* expected;
    };
    for (const Case& c : std::vector<Case>{{{}, "/old/"},
                                           {{"/chosen/folder"}, "/chosen/folder/"},
                                           {{"/chosen/folder/"}, "/chosen/folder/"},
                                           {{"/chosen/folder//"}, "/chosen/folder/"}}) {
        box.setText("/old/");
        Platform::Cocoa::setFilePanelResponder([&](const FilePanel&) { return c.answer; });
        PelornKeyCode enter = virtualKey(kEnter);
        EXPECT_STREQ(box.keyboard(enter).toText(), c.expected);
        EXPECT_EQ(box.getCursor(), int(std::string(c.expected).size()));
    }
    const FilePanel& panel = Platform::Cocoa::shownFilePanels().back();
    EXPECT_EQ(panel.kind, FilePanel::Folder);
    EXPECT_EQ(panel.title, "Select a directory...");
    EXPECT_EQ(panel.initialFolder, "/old/");

    // Enabled: a click on the text moves the cursor; 3 pixels left of the text edge opens it.
    box.enable();
    box.setText("/abc/def/");
    Platform::Cocoa::setFilePanelResponder(
        [](const FilePanel&) { return std::vector<std::string>{"/picked"}; });
    const size_t shown = Platform::Cocoa::shownFilePanels().size();
    EXPECT_EQ(box.mouse(Point{10 + 2 + 6 * 3, 15}, 0x101), Value::integer(0));
    EXPECT_EQ(box.getCursor(), 3);
    EXPECT_STREQ(box.mouse(Point{200 - 20 - 3 + 2, 15}, 0x101).toText(), "/picked/");
    EXPECT_EQ(Platform::Cocoa::shownFilePanels().size(), shown + 1);
    EXPECT_TRUE(box.mouseTest(Point{220, 15}, 0)) << "the button lies right of the box";
    EXPECT_FALSE(box.mouseTest(Point{221, 15}, 0));

    // Enabled keys edit; Enter gives the text.
    PelornKeyCode a = character('a');
    EXPECT_EQ(box.keyboard(a), Value::integer(0));
    PelornKeyCode enter = virtualKey(kEnter);
    EXPECT_STREQ(box.keyboard(enter).toText(), "/picked/a");

    auto ctx = QxTest::drawToPng(230, 30, 0x3F4851FF, [&](Qx::VSTDrawContext& c) { box.draw(&c, true); });
    EXPECT_FALSE(box.isDirty());
    EXPECT_NE(QxTest::rgb(*ctx, 200 + 6, 15), 0x3F4851u) << "the browse button is drawn";
}

// ---- listings

TEST_F(FileBoxTest, FolderListsFoldersFirstThenEveryFileByKindSkippingBrokenEntries)
{
    const std::string folder = makeFolder();
    ASSERT_TRUE(engine->save((folder + "/project.kv").c_str(), 0));
    // A sparse file past 2 GiB: its size is printed whole.
    ASSERT_TRUE(QxTest::writeFile(folder + "/huge.bin", ""));
    ASSERT_EQ(truncate((folder + "/huge.bin").c_str(), 3LL << 30), 0);
    auto box = make(folder, Qx::PELORN_FILETYPE_SAMPLE);
    EXPECT_STREQ(box->current, (folder + "/").c_str());
    EXPECT_EQ(box->pathBox.getText(), folder + "/");
    EXPECT_EQ(box->list.message[0], 0);

    const std::vector<std::string> rows = texts(*box);
    ASSERT_GE(rows.size(), 3u);
    EXPECT_EQ(rows[0], "/");
    const int up = indexOf(*box, ".."), sub = indexOf(*box, "sub");
    ASSERT_GE(up, 1);
    ASSERT_GE(sub, 1);
    EXPECT_LE(std::max(up, sub), 2) << "folders come before files";
    EXPECT_EQ(indexOf(*box, "dangling.wav"), -1);
    EXPECT_EQ(indexOf(*box, "loop"), -1);
    EXPECT_EQ(rows.size(), 3u + 9u) << "every other file is listed";

    EXPECT_EQ(row(*box, "sub")->second, "           Folder  05/03/24 09:07");
    EXPECT_EQ(row(*box, "sub")->type, 1);
    struct Kind
    {
        const char* name;
        const char* kind;
        int type;
        bool grey;
    };
    for (const Kind& k : std::vector<Kind>{{"kick.wav", "Sample", 3, false},
                                           {"song.IT", "Module", 5, false},
                                           {"project.kv", "Module", 2, false},
                                           {"bank.SF2", "SndFont", 7, false},
                                           {"pack.zip", "Archive", 4, false},
                                           {"notes.txt", "---", 0, true},
                                           {"tune.mid", "---", 0, true},
                                           {"caf\xe9.txt", "---", 0, true}}) {
        const PelornListItem* item = row(*box, k.name);
        ASSERT_NE(item, nullptr) << k.name;
        EXPECT_EQ(item->second.substr(11, 7), (std::string(k.kind) + "       ").substr(0, 7)) << k.name;
        EXPECT_EQ(item->type, k.type) << k.name;
        EXPECT_EQ(item->colour == Qx::COLOUR_GREY, k.grey) << k.name;
    }
    EXPECT_EQ(row(*box, "kick.wav")->second.substr(0, 10), "       844");
    EXPECT_EQ(row(*box, "huge.bin")->second.substr(0, 10), "3221225472");

    // The root lists neither "/" nor "..".
    ASSERT_TRUE(box->updatePath("/", false));
    EXPECT_NE(box->list.items.at(0).text, "/");
    EXPECT_EQ(indexOf(*box, ".."), -1);
    EXPECT_EQ(box->pathBox.getText(), "/");

    // An empty path, one of no known kind and one too long to hold change nothing.
    for (const std::string& bad : {std::string(), folder + "/notes.txt", "/" + std::string(1100, 'a')})
        EXPECT_FALSE(box->updatePath(bad, true));
    EXPECT_EQ(box->pathBox.getText(), "/");
}

TEST_F(FileBoxTest, ArchiveSoundFontAndSongListings)
{
    const std::string folder = makeFolder();
    auto box = make(folder + "/pack.zip", Qx::PELORN_FILETYPE_SAMPLE);
    ASSERT_EQ(texts(*box), (std::vector<std::string>{"/", "..", "kick.wav", "readme.txt"}));
    EXPECT_EQ(box->list.items[2].type, 3);
    EXPECT_EQ(box->list.items[2].second.substr(0, 18), "       844 Sample ");
    EXPECT_EQ(box->list.items[3].type, 0);
    EXPECT_EQ(box->list.items[3].colour, Qx::COLOUR_GREY);
    EXPECT_TRUE(std::regex_match(box->list.items[3].second,
                                 std::regex(" +6 ---     \\d\\d/\\d\\d/\\d\\d \\d\\d:\\d\\d")))
        << box->list.items[3].second;

    // A broken archive lists only the navigation rows.
    ASSERT_TRUE(QxTest::writeFile(folder + "/broken.zip", "PK\x03\x04 this is no archive at all"));
    EXPECT_TRUE(box->updatePath(folder + "/broken.zip", false));
    EXPECT_EQ(texts(*box), (std::vector<std::string>{"/", ".."}));

    if (exists(kSoundFont)) {
        box->fileType = Qx::PELORN_FILETYPE_INSTRUMENT;
        ASSERT_TRUE(box->updatePath(kSoundFont, false));
        Qx::PelornList<Qx::SF2::sfPresetHeader> presets;
        ASSERT_NE(Qx::SF2::listPresets(kSoundFont, &presets), nullptr);
        ASSERT_EQ(box->list.count(), presets.count + 2);
        EXPECT_EQ(box->list.items[0].text, "/");
        EXPECT_EQ(box->list.items[1].text, "..");
        int lastBank = -1, lastProgram = -1;
        for (int i = 2; i < box->list.count(); ++i) {
            int index, bank, program;
            ASSERT_EQ(std::sscanf(box->list.items[size_t(i)].second.c_str(), "@%d MIDI Bank %d / Program %d",
                                  &index, &bank, &program),
                      3);
            EXPECT_TRUE(bank > lastBank || (bank == lastBank && program >= lastProgram)) << i;
            lastBank = bank, lastProgram = program;
        }
        // Enter on a preset row gives the bank's path, "::" and its index.
        box->listFocus = 1;
        box->list.selection = 2;
        const std::string detail = box->list.items[2].second;
        EXPECT_EQ(press(*box, virtualKey(kEnter)).toText(),
                  std::string(kSoundFont) + "::" + detail.substr(1, 3));
    }

    if (exists(kModule)) {
        box->fileType = Qx::PELORN_FILETYPE_INSTRUMENT;
        ASSERT_TRUE(box->updatePath(kModule, false));
        ASSERT_GT(box->list.count(), 3);
        for (int i = 2; i < box->list.count(); ++i)
            EXPECT_TRUE(std::regex_match(box->list.items[size_t(i)].text, std::regex("\\d\\d:.*")))
                << box->list.items[size_t(i)].text;
        box->listFocus = 1;
        box->list.selection = 4;
        const std::string number = box->list.items[4].text.substr(0, 2);
        EXPECT_EQ(press(*box, virtualKey(kEnter)).toText(), std::string(kModule) + "::" + number);
    }

    // A song that does not load lists only "/" and "..".
    ASSERT_TRUE(box->updatePath(folder + "/song.IT", false));
    EXPECT_EQ(texts(*box), (std::vector<std::string>{"/", ".."}));
}

TEST_F(FileBoxTest, StatusTextShowsDuringTheWorkAndIsClearedAfter)
{
    const std::string folder = makeFolder();
    auto box = make(folder, Qx::PELORN_FILETYPE_SAMPLE);
    editor.messages.clear();
    ASSERT_TRUE(box->updatePath(folder + "/sub", true));
    ASSERT_TRUE(box->updatePath(folder + "/pack.zip", true));
    EXPECT_EQ(editor.messages, (std::vector<std::string>{"Scanning folder...", "Loading archive..."}));
    EXPECT_EQ(box->list.message[0], 0);
    EXPECT_EQ(box->pathBox.getText(), folder + "/pack.zip");

    auto ctx = QxTest::drawToPng(520, 310, 0x3F4851FF, [&](Qx::VSTDrawContext& c) {
        box->updatePath(folder, false);
        box->listFocus = 1;
        box->list.selection = 3;
        box->draw(&c, Value::None, true);
    });
    EXPECT_FALSE(box->isDirty());
}

// ---- keys

TEST_F(FileBoxTest, KeysMoveFocusFindChangeTheOctaveAndChooseFiles)
{
    const std::string folder = makeFolder();
    auto box = make(folder, Qx::PELORN_FILETYPE_SAMPLE);

    // Down gives the list the keys, Up on row 0 gives them back.
    EXPECT_EQ(box->listFocus, 0);
    press(*box, virtualKey(kDown));
    EXPECT_EQ(box->listFocus, 1);
    press(*box, virtualKey(kUp));
    EXPECT_EQ(box->listFocus, 0);

    // Ctrl+F opens the find box with the last text and marks the rows at once.
    box->list.search.text = "KICK";
    EXPECT_EQ(press(*box, ctrl('f')), Value::integer(0));
    EXPECT_TRUE(box->list.isSearching());
    EXPECT_EQ(box->list.hits, 1);
    EXPECT_EQ(box->listFocus, 1);
    // Enter after a find with hits opens the selected hit: a sample, its canonical path.
    press(*box, virtualKey(kDown));
    EXPECT_EQ(box->list.items[size_t(box->list.selection)].text, "kick.wav");
    EXPECT_EQ(std::string(press(*box, virtualKey(kEnter)).toText()), folder + "/kick.wav");
    EXPECT_FALSE(box->list.isSearching());

    // Octave keys, bounded to 0..9, reach the page.
    struct Octave
    {
        int from;
        PelornKeyCode key;
        int expected;
    };
    for (const Octave& o : std::vector<Octave>{{0, virtualKey(kPadSlash), 0},
                                               {9, virtualKey(kPadStar), 9},
                                               {4, ctrl('='), 5},
                                               {4, ctrl('-'), 3},
                                               {4, virtualKey(kPadStar), 5}}) {
        editor.octave = uint8_t(o.from);
        EXPECT_EQ(press(*box, o.key), Value::integer(0));
        EXPECT_EQ(editor.octave, o.expected) << o.from;
        EXPECT_EQ(page.octave, o.expected);
        EXPECT_EQ(page.dirtyChannel, -1);
    }

    // Enter on a folder lists it and keeps the keys in the list; ".." goes back up.
    box->list.selection = indexOf(*box, "sub");
    EXPECT_EQ(press(*box, virtualKey(kEnter)), Value::integer(0));
    EXPECT_STREQ(box->current, (folder + "/sub/").c_str());
    EXPECT_EQ(box->listFocus, 1);
    box->list.selection = indexOf(*box, "..");
    press(*box, virtualKey(kEnter));
    EXPECT_STREQ(box->current, (folder + "/").c_str());

    // A path typed with "::" is the choice as it stands.
    box->listFocus = 0;
    box->pathBox.setText((folder + "/pack.zip::kick.wav").c_str());
    EXPECT_EQ(std::string(press(*box, virtualKey(kEnter)).toText()), folder + "/pack.zip::kick.wav");

    // A songs box lists a song's folder entry and chooses "folder + name".
    box->fileType = Qx::PELORN_FILETYPE_SONG;
    box->updatePath(folder, false);
    box->listFocus = 1;
    box->list.selection = indexOf(*box, "song.IT");
    EXPECT_EQ(std::string(press(*box, virtualKey(kEnter)).toText()), folder + "/song.IT");
}

TEST_F(FileBoxTest, NoteKeysAuditionASampleAndReleaseStopsIt)
{
    QxTest::installTestScheme();
    const std::string folder = makeFolder();
    auto box = make(folder, Qx::PELORN_FILETYPE_SAMPLE);
    ASSERT_NE(Qx::_global, nullptr);
    box->listFocus = 1;
    box->list.selection = indexOf(*box, "kick.wav");
    editor.octave = 5;
    editor.statuses.clear();

    PelornKeyCode note = character('z'); // C-0 in the test scheme
    EXPECT_EQ(press(*box, note), Value::integer(0));
    EXPECT_EQ(editor.statuses, std::vector<std::string>{"(Loading sample...)"});
    ASSERT_NE(box->audition, nullptr);
    ASSERT_NE(box->getSong(), nullptr);
    EXPECT_EQ(box->getSong()->instruments.samples()[0].data.savedFrames(), 400u);
    EXPECT_NE(engine->auditions[0][60], 0u) << "C-0 at octave 5 plays pitch 60";
    EXPECT_EQ(row(*box, "kick.wav")->second, Qx::sampleDetail(400, 16, 22050));

    note.release = 1;
    EXPECT_EQ(press(*box, note), Value::integer(0));
    EXPECT_EQ(engine->auditions[0][60], 0u);
}

// ---- threads and bad input

TEST_F(FileBoxTest, ALargeFolderListsOnItsThreadWithoutTheSongLockAndDestructionWaits)
{
    const std::string big = dir.file("big");
    mkdir(big.c_str(), 0755);
    for (int i = 0; i < 10000; ++i)
        close(open((big + "/f" + std::to_string(i) + ".txt").c_str(), O_CREAT | O_WRONLY, 0644));
    {
        // Destroyed while the first listing runs: the destructor waits for it.
        std::string path = big;
        PelornFileBox box(Rect{0, 12, 400, 200}, path.data(), &editor, Qx::PELORN_FILETYPE_SAMPLE);
    }
    // The listing completes while this thread holds the engine's song lock.
    ASSERT_TRUE(engine->song.lock(0));
    std::string path = big;
    auto box = std::make_unique<PelornFileBox>(Rect{0, 12, 400, 200}, path.data(), &editor,
                                               Qx::PELORN_FILETYPE_SAMPLE);
    box->waitForListing();
    engine->song.unlock();
    EXPECT_EQ(box->list.count(), 10000 + 2);
}

TEST_F(FileBoxTest, AnEmptyListTakesEveryKeyAndClick)
{
    std::string missing = dir.file("nowhere");
    Qx::FileView view(Rect{0, 0, 300, 100}, missing.data(), &editor, Qx::PELORN_FILETYPE_SONG);
    view.waitForListing();
    EXPECT_EQ(view.list.count(), 0);
    view.setSize(Rect{0, 0, 300, 120});
    for (uint8_t k : {uint8_t(4), uint8_t(9), uint8_t(10), uint8_t(12), uint8_t(14), uint8_t(15), uint8_t(16),
                      uint8_t(19)}) {
        view.listFocus = 1;
        PelornKeyCode key = virtualKey(k);
        view.keyboard(key);
        EXPECT_EQ(view.list.selection, 0);
    }
    for (int buttons : {0, 1, 0x101, 0x181})
        EXPECT_EQ(view.mouse(Point{20, 50}, buttons), Value::None);
    view.wheel(Point{20, 50}, -3);
    Qx::VSTDrawContext ctx(nullptr, 300, 120, Qx::COLOUR_BLACK);
    view.draw(&ctx, Value::None, true);
}

} // namespace

namespace {

// The rightmost column in [from, to) of the picture's rows [top, top + 8) that differs from the
// row's colour at paperX; -1 when none does.
int lastInk(Qx::VSTDrawContext& ctx, int from, int to, int top, int paperX)
{
    const uint32_t paper = QxTest::rgb(ctx, paperX, top + 4);
    for (int x = to - 1; x >= from; --x)
        for (int y = top; y < top + 8; ++y)
            if (QxTest::rgb(ctx, x, y) != paper) return x;
    return -1;
}

} // namespace

// Names from the file system are UTF-8: accented Latin, Greek and Japanese names take a cell a
// character (two for a wide one), a byte that is no UTF-8 shows as one replacement mark, a name
// too long for its column ends with "…", and in a narrow box the date is shortened around, not
// cut off.
TEST_F(FileBoxTest, NamesAreDrawnAsUTF8AndColumnsThatDoNotFitAreShortened)
{
    const std::string f = dir.file("n\xc3\xa4mes"); // "nämes"
    mkdir(f.c_str(), 0755);
    struct Name
    {
        std::string name;
        int cells;
    };
    const Name names[] = {
        {"\xc3\x9cn\xc3\xaf"
         "c\xc3\xb8"
         "d\xc3\xa9.txt",
         11},                                                                         // Ünïcødé.txt
        {"\xce\x95\xce\xbb\xce\xbb\xce\xb7\xce\xbd\xce\xb9\xce\xba\xce\xac.txt", 12}, // Ελληνικά.txt
        {"\xe6\x97\xa5\xe6\x9c\xac\xe8\xaa\x9e.txt", 10},                             // 日本語.txt
        {"caf\xe9.txt", 8},                                                           // no UTF-8
    };
    for (const Name& n : names) {
        ASSERT_TRUE(QxTest::writeFile(f + "/" + n.name, "x")) << n.name;
        setLocalTime(f + "/" + n.name, 2024, 3, 5, 9, 7);
    }
    const std::string longName = "a_name_far_too_long_for_its_column.txt";
    ASSERT_TRUE(QxTest::writeFile(f + "/" + longName, "x"));
    setLocalTime(f + "/" + longName, 2024, 3, 5, 9, 7);

    std::unique_ptr<Qx::VSTDrawContext> pictures[2];
    const int widths[2] = {400, 640};
    Qx::PelornListBox* lists[2] = {};
    std::unique_ptr<PelornFileBox> boxes[2];
    for (int i = 0; i < 2; ++i) {
        std::string copy = f;
        boxes[i] = std::make_unique<PelornFileBox>(Rect{0, 0, widths[i], 200}, copy.data(), &editor,
                                                   Qx::PELORN_FILETYPE_SAMPLE);
        boxes[i]->waitForListing();
        lists[i] = &boxes[i]->list;
        pictures[i] = QxTest::drawToPng(
            widths[i], 200, 0x3F4851FF,
            [&](Qx::VSTDrawContext& c) { boxes[i]->draw(&c, Value::None, false); },
            std::to_string(widths[i]));
    }
    Qx::VSTDrawContext& narrow = *pictures[0];
    const Rect list = lists[0]->getSize();
    const int w = 8, nameX = list.left + 10, detailX = list.left + Qx::PelornListBox::kDetailX;
    auto rowTop = [&](const std::string& text) {
        const int i = indexOf(*boxes[0], text);
        EXPECT_GE(i, 0) << text;
        return list.top + (i - lists[0]->top) * 8 + 1;
    };
    for (const Name& n : names) {
        const int ink = lastInk(narrow, nameX, detailX - 2, rowTop(n.name), detailX - 2);
        EXPECT_GE(ink, nameX + (n.cells - 1) * w) << n.name;
        EXPECT_LT(ink, nameX + n.cells * w) << n.name;
    }
    // The long name fills its column up to the ellipsis and leaves the gap before the detail.
    const int top = rowTop(longName);
    const int nameCells = (Qx::PelornListBox::kDetailX - 10 - w / 2) / w;
    const int ink = lastInk(narrow, nameX, detailX - 2, top, detailX - 2);
    EXPECT_GE(ink, nameX + (nameCells - 1) * w);
    EXPECT_LE(ink, nameX + nameCells * w);
    // The ellipsis' dots sit low in the last cell: its upper half is empty, the cell before is not.
    auto inkIn = [&](int x0, int y0, int y1) {
        const uint32_t paper = QxTest::rgb(narrow, detailX - 2, top + 4);
        for (int x = x0; x < x0 + w; ++x)
            for (int y = y0; y < y1; ++y)
                if (QxTest::rgb(narrow, x, y) != paper) return true;
        return false;
    };
    EXPECT_FALSE(inkIn(nameX + (nameCells - 1) * w, top, top + 4)) << "an ellipsis ends the name";
    EXPECT_TRUE(inkIn(nameX + (nameCells - 2) * w, top, top + 4));

    // The path box shows the folder's path a character a cell too.
    const Rect path = boxes[1]->pathBox.getSize();
    const int pathCells = int(f.size()); // the "ä" of two bytes in one cell, and the final "/"
    const int pathInk = lastInk(*pictures[1], path.left, path.right - 24, path.top + 2, path.right - 26);
    const int pw = 6, at = path.left + 2; // the path box writes in the small font from 2 pixels in
    EXPECT_GE(pathInk, at + (pathCells - 1) * pw);
    EXPECT_LT(pathInk, at + pathCells * pw);

    // The date and time at the end of the detail show in the narrow box as in the wide one.
    const Rect wideList = lists[1]->getSize();
    const int wideX = wideList.left + Qx::PelornListBox::kDetailX;
    const int narrowEnd = lastInk(narrow, detailX, list.right - 12, top, detailX - 2);
    const int wideEnd = lastInk(*pictures[1], wideX, wideList.right - 12, top, wideX - 2);
    ASSERT_GT(narrowEnd, detailX);
    ASSERT_GT(wideEnd, detailX);
    const uint32_t narrowPaper = QxTest::rgb(narrow, detailX - 2, top + 4);
    const uint32_t widePaper = QxTest::rgb(*pictures[1], wideX - 2, top + 4);
    for (int dx = 0; dx < 5 * w; ++dx)
        for (int y = top; y < top + 8; ++y)
            ASSERT_EQ(QxTest::rgb(narrow, narrowEnd - dx, y) != narrowPaper,
                      QxTest::rgb(*pictures[1], wideEnd - dx, y) != widePaper)
                << "\"09:07\" at " << dx << "," << y;
}

// A folder and a file whose names are no UTF-8 are listed with the replacement mark, as a name
// holding the mark itself is drawn, and still open by the bytes of their names.
TEST_F(FileBoxTest, NamesThatAreNoUTF8ShowTheMarkAndStillOpen)
{
    const std::string f = dir.file("broken");
    mkdir(f.c_str(), 0755);
    const std::string folder = "d\xe9j\xe0"; // Latin-1 "déjà"
    mkdir((f + "/" + folder).c_str(), 0755);
    mkdir((f + "/d\xef\xbf\xbdj\xef\xbf\xbd").c_str(), 0755);
    ASSERT_TRUE(QxTest::writeFile(f + "/" + folder + "/kick\xff.wav", wav(400)));

    std::string copy = f;
    PelornFileBox box(Rect{0, 0, 400, 200}, copy.data(), &editor, Qx::PELORN_FILETYPE_SAMPLE);
    box.waitForListing();
    auto picture = QxTest::drawToPng(400, 200, 0x3F4851FF,
                                     [&](Qx::VSTDrawContext& c) { box.draw(&c, Value::None, false); });
    const Rect list = box.list.getSize();
    const auto rowTop = [&](const std::string& text) {
        return list.top + (indexOf(box, text) - box.list.top) * 8 + 1;
    };
    ASSERT_GE(indexOf(box, folder), 0);
    const int broken = rowTop(folder), marked = rowTop("d\xef\xbf\xbdj\xef\xbf\xbd");
    // The first and last pixel rows are left out: the neighbouring rows' glyphs reach into them.
    for (int y = 1; y < 7; ++y)
        for (int x = list.left + 10; x < list.left + 10 + 5 * 8; ++x)
            ASSERT_EQ(QxTest::rgb(*picture, x, broken + y), QxTest::rgb(*picture, x, marked + y))
                << x << "," << y;

    // Enter opens the folder by its own bytes, and the file in it is chosen by its path.
    box.listFocus = 1;
    box.list.selection = indexOf(box, folder);
    EXPECT_EQ(press(box, virtualKey(kEnter)), Value::integer(0));
    EXPECT_STREQ(box.current, (f + "/" + folder + "/").c_str());
    box.waitForListing();
    box.list.selection = indexOf(box, "kick\xff.wav");
    ASSERT_GE(box.list.selection, 0);
    const Value chosen = press(box, virtualKey(kEnter));
    ASSERT_EQ(chosen.kind, Value::Text);
    EXPECT_EQ(std::string(chosen.toText()), f + "/" + folder + "/kick\xff.wav");
    EXPECT_TRUE(exists(chosen.toText()));
}
