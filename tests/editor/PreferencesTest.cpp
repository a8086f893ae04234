// The preferences file "Quorvalen.ini" and key-scheme files: the settings tag, the scheme element,
// reading them back, and what happens with damaged input and a missing folder. xmllint is the
// outside judge of every written file.
#include "base/MemoryFile.h"
#include "base/PelornCommandScheme.h"
#include "base/System.h"
#include "editor/PelornEditor.h"
#include "engine/FileCommandScheme.h"
#include "engine/Global.h"
#include "engine/Pelorn.h"
#include "model/XMLTag.h"
#include "platform/cocoa/Alert.h"
#include "platform/foundation/Foundation.h"
#include "tests/support/TempDir.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace {

using Qx::_commands;
using Qx::PelornCommand;
using Qx::PelornCommandScheme;
using Qx::PelornKeyCode;

// Every binding of the live scheme as "path = text form" lines, in tree order.
std::vector<std::string> bindings()
{
    std::vector<const char*> paths;
    _commands.getCommandList(paths);
    std::vector<std::string> out;
    // A command with two keys gives two lines and one without keys gives none, so comparing two
    // lists finds lost, added and reordered bindings alike.
    for (const char* p : paths)
        for (const Qx::PelornCommandKey& k : _commands.getChild(p)->keys)
            out.push_back(std::string(p) + " = " + k.key.getText(true, false));
    return out;
}

// False also when xmllint itself cannot be run, so a machine without it fails these tests instead
// of passing them unchecked.
bool wellFormed(const std::string& path)
{
    const std::string command = "xmllint --noout '" + path + "' 2>/dev/null";
    return std::system(command.c_str()) == 0;
}

// Reads a scheme element from text with the live scheme's reader.
bool loadScheme(const std::string& text)
{
    Qx::CMemoryFile file(text.data(), uint32_t(text.size()));
    Qx::XMLTag tag;
    // Skips whatever stands before the opening scheme tag, then lets the scheme read on from
    // there. The answer is load's own: false when the element is never closed, even though its
    // bindings were taken.
    while (Qx::getXMLTag(file, &tag))
        if (std::string(tag.name) == "scheme" && tag.kind != Qx::XMLTag::Close)
            return _commands.load(file, &tag);
    // ASSERT needs a function that returns void, so the failure is recorded this way and false
    // returned.
    ADD_FAILURE() << "no scheme tag";
    return false;
}

// These tests work on the one live scheme of the program. SetUp rebuilds it with its default
// bindings; TearDown clears its tree, its name and the shared list of conflicts, so nothing
// carries over into the next test.
class SchemeFile : public ::testing::Test
{
protected:
    void SetUp() override { _commands.init(); }
    void TearDown() override
    {
        _commands.children.clear();
        _commands.setName("Default");
        PelornCommandScheme::Conflicts.clear();
    }
    QxTest::TempDir dir;
};

TEST_F(SchemeFile, WithoutSavedBindingsEachCommandGetsItsFirstDefaultThatDoesNotClash)
{
    EXPECT_TRUE(loadScheme("<scheme name=\"Mine\">\n</scheme>\n"));
    EXPECT_STREQ(_commands.name, "Mine");
    // Commands whose defaults all clash with a key given out earlier: they end without a binding
    // and do not share one.
    const char* unbound[] = {"PatternEditor.PatternOptions", "PatternEditor.Pattern.SelectAll",
                             "PatternEditor.Pattern.PasteExternal", "PatternEditor.Pattern.PickUpNote",
                             "PatternEditor.Pattern.NoteEntry.NoteOff"};
    for (const char* p : unbound)
        EXPECT_TRUE(_commands.getChild(p)->keys.empty()) << p;
    // init gives Stop two keys, but a scheme read from a file leaves it only the one that does not
    // clash.
    PelornCommand* stop = _commands.getChild("Stop");
    ASSERT_EQ(stop->keys.size(), 1u);
    EXPECT_EQ(stop->keys[0].key.getText(true, false), "Ctrl-Space");
    // F8 is bound to Reset as a double press, so a single one must match nothing; the id 0 stands
    // for no command.
    PelornKeyCode f8;
    f8.virt = 47;
    EXPECT_EQ(PelornCommandScheme::match2_cmd("", f8, false)->info.id, 0) << "a single F8 selects nothing";
    EXPECT_EQ(_commands.getChild("PatternEditor.OpenFormula")->keys.size(), 1u);
    EXPECT_EQ(_commands.getChild("BaseOctaveDown")->keys[0].key.virt, 39);
    EXPECT_FALSE(PelornCommandScheme::Conflicts.empty()) << "the clashes found stay listed";

    // A saved binding keeps its command from taking defaults; the name stays without "name".
    EXPECT_FALSE(
        loadScheme("<scheme>\n <key command=\"PatternEditor.Pattern.SelectBlock\" shortcut=\"Alt-x\"/>\n"));
    EXPECT_STREQ(_commands.name, "Mine");
    PelornCommand* block = _commands.getChild("PatternEditor.Pattern.SelectBlock");
    ASSERT_EQ(block->keys.size(), 1u);
    EXPECT_EQ(block->keys[0].key.getText(true, false), "Alt-x");
    EXPECT_EQ(_commands.getChild("Copy")->keys.size(), 1u) << "the element ended early; defaults still ran";
}

TEST_F(SchemeFile, AFileReadIntoTheLiveSchemeIsJudgedByItsOwnBindings)
{
    // The file's own bindings decide which defaults clash, not the ones the live scheme held.
    const char* texts[] = {
        "<scheme name=\"E\"></scheme>\n",
        "<scheme name=\"E\">\n <key command=\"Reset\" shortcut=\"Alt-x\"/>\n</scheme>\n",
        "<scheme name=\"E\">\n <key command=\"Copy\" shortcut=\"F8\"/>\n</scheme>\n",
    };
    for (const char* text : texts) {
        // Both ways of reading start from the same fresh defaults. Without the second init, the
        // file reader would begin with the bindings the direct reader had just left, and a
        // difference could be hidden.
        _commands.init();
        ASSERT_TRUE(loadScheme(text)) << text;
        const std::vector<std::string> direct = bindings();

        _commands.init();
        Qx::CMemoryFile file(text, uint32_t(std::strlen(text)));
        ASSERT_TRUE(Qx::loadSchemeFile(file, _commands)) << text;
        EXPECT_EQ(bindings(), direct) << text;
        EXPECT_STREQ(_commands.name, "E");
    }
    // The empty file gives Stop its Ctrl-Space and Reset its double F8.
    _commands.init();
    // A new file object, since those of the loop have been read to their ends.
    Qx::CMemoryFile file(texts[0], uint32_t(std::strlen(texts[0])));
    ASSERT_TRUE(Qx::loadSchemeFile(file, _commands));
    ASSERT_EQ(_commands.getChild("Stop")->keys.size(), 1u);
    EXPECT_EQ(_commands.getChild("Stop")->keys[0].key.getText(true, false), "Ctrl-Space");
    ASSERT_EQ(_commands.getChild("Reset")->keys.size(), 1u);
    EXPECT_EQ(_commands.getChild("Reset")->keys[0].key.getText(true, false), "F8 x 2");
}

TEST_F(SchemeFile, SavedThenLoadedKeepsEveryBinding)
{
    // Taken before saving, as the list that the reloaded scheme must equal line by line.
    const std::vector<std::string> before = bindings();
    const std::string path = dir.file("scheme.xml");
    FILE* f = std::fopen(path.c_str(), "w");
    ASSERT_TRUE(f);
    _commands.setName("Mine & <yours>");
    _commands.save(f);
    // Closed before it is read, so that no bytes are left in the stream's buffer.
    std::fclose(f);
    EXPECT_TRUE(wellFormed(path)) << QxTest::readFile(path);
    const std::string text = QxTest::readFile(path);
    // A character outside ASCII goes out as a numeric reference, which reads the same whatever
    // encoding the file is taken to have.
    EXPECT_NE(text.find(" <key command=\"PatternEditor.OpenFormula\" shortcut=\"&#167;\"/>\n"),
              std::string::npos);
    // repeat counts the presses after the first, so the double F8, shown as "F8 x 2", is saved as
    // 1.
    EXPECT_NE(text.find("<key command=\"Reset\" shortcut=\"F8\" repeat=\"1\"/>"), std::string::npos);
    // The closing tag with its line break has 10 characters, so this places it at the very end of
    // the file.
    EXPECT_EQ(text.rfind("</scheme>\n"), text.size() - 10);

    _commands.init();
    // Keys and name are wiped, so a saved binding that comes back must have been read from the
    // text.
    _commands.clearKeys();
    _commands.setName("Other");
    ASSERT_TRUE(loadScheme(text));
    EXPECT_STREQ(_commands.name, "Mine & <yours>");
    EXPECT_EQ(bindings(), before);
    // The text form does not carry "no typed character": it comes back as the character.
    const PelornKeyCode copy = _commands.getChild("Copy")->keys[0].key;
    EXPECT_EQ(copy.typed, uint8_t('c'));
    EXPECT_EQ(copy.getText(false, false), "Cmd-c");
    const PelornKeyCode section = _commands.getChild("PatternEditor.OpenFormula")->keys[1].key;
    // 167 is the section sign, the character the reference &#167; stands for.
    EXPECT_EQ(section.character, 167u);
}

TEST_F(SchemeFile, DamagedKeyTagsAreDroppedOrReadSafely)
{
    struct Case
    {
        const char* tag;
        const char* command; // where the binding should land, null when dropped
        const char* text;    // its raw text form
    };
    // Tags without a command, without a shortcut or with an unknown command are dropped. The
    // others bind even when the value is odd: repeat "abc" counts as 0, a single press; "F8 x 2"
    // within the shortcut loses its count, which is taken from repeat alone; an unknown key name
    // gives a binding with empty text. The huge repeat stops at 32767, shown as 32768 presses.
    const Case cases[] = {
        {"<key command=\"Copy\"/>", nullptr, ""},
        {"<key shortcut=\"Cmd-j\"/>", nullptr, ""},
        {"<key command=\"No.Such\" shortcut=\"Cmd-j\"/>", nullptr, ""},
        {"<key command=\"Copy\" shortcut=\"Cmd-j\" repeat=\"abc\"/>", "Copy", "Cmd-j"},
        {"<key COMMAND=\"Copy\" Shortcut=\"F8\" repeat=\"1\"/>", "Copy", "F8 x 2"},
        {"<key command=\"Copy\" shortcut=\"F8 x 2\"/>", "Copy", "F8"},
        {"<key command=\"Copy\" shortcut=\"Foo-Bar\"/>", "Copy", ""},
        {"<key command=\"Copy\" shortcut=\"Cmd-\xA7\"/>", "Copy", "Cmd-\xA7"},
        {"<key command=\"Copy\" shortcut=\"Cmd-&#xA7;\"/>", "Copy", "Cmd-\xA7"},
        {"<key command=\"Copy\" shortcut=\"F8\" repeat=\"99999999999999999999\"/>", "Copy", "F8 x 32768"},
    };
    for (const Case& c : cases) {
        // There is no init between the cases: each load drops the bindings of the case before,
        // which is why Copy has exactly one key every time.
        ASSERT_TRUE(loadScheme(std::string("<scheme>") + c.tag + "</scheme>")) << c.tag;
        const auto& keys = _commands.getChild("Copy")->keys;
        ASSERT_EQ(keys.size(), 1u) << c.tag;
        if (c.command)
            EXPECT_EQ(keys[0].key.getText(true, false), c.text) << c.tag;
        else
            EXPECT_EQ(keys[0].key.getText(true, false), "Cmd-c") << c.tag << ": the default stands";
    }
    // Far longer than the values the tag reader keeps. Such a command is simply not found, and the
    // load still reaches the closing tag and answers true.
    const std::string longPath(2000, 'x');
    EXPECT_TRUE(loadScheme("<scheme><key command=\"" + longPath + "\" shortcut=\"F1\"/></scheme>"));
}

// ---- the preferences file -----------------------------------------------------------------

class PreferencesFile : public ::testing::Test
{
protected:
    void SetUp() override
    {
        keptSchemeName = _commands.name;
        engine = std::make_unique<Qx::Pelorn>();
        Qx::_global->log.setReaderThread();
        // The same path the program saves to and loads from, so a test can inspect what was
        // written or plant a file to be read.
        ASSERT_TRUE(Qx::System::GetPreferencesPath(ini, "Quorvalen.ini"));
    }
    void TearDown() override
    {
        // A loaded scheme renames the program's live one: a later test would save it by that name.
        _commands.setName(keptSchemeName.c_str());
        _commands.children.clear();
        PelornCommandScheme::Conflicts.clear();
        // Responder and alert list outlive the test; left as they were, they would answer for
        // later tests and spoil their count of alerts.
        Platform::Cocoa::setAlertResponder(nullptr);
        Platform::Cocoa::clearShownAlerts();
    }

    // An editor on the engine, saving when told and not again when it goes.
    void save()
    {
        Qx::PelornEditor editor(nullptr);
        editor.engine = engine.get();
        editor.savePreferences();
        // The engine belongs to the fixture and is only lent. Taking it back here, before the
        // editor's destructor runs, is what prevents a second save.
        editor.engine = nullptr;
    }

    // The attributes of the first "preferences" tag in the file, in order.
    std::vector<std::pair<std::string, std::string>> written() const
    {
        Qx::CMemoryFile file;
        // EXPECT, because a function with a result cannot use ASSERT. A file that does not open,
        // or has no such tag, gives an empty list, which the callers' comparisons then reject.
        EXPECT_TRUE(file.open(ini.c_str()));
        Qx::XMLTag tag;
        std::vector<std::pair<std::string, std::string>> out;
        while (Qx::getXMLTag(file, &tag))
            if (std::string(tag.name) == "preferences") {
                for (int i = 0; i < tag.count; ++i)
                    out.emplace_back(tag.attributes[i].name, tag.attributes[i].value);
                break;
            }
        return out;
    }

    QxTest::TempDir dir;
    std::unique_ptr<Qx::Pelorn> engine;
    std::string ini;
    std::string keptSchemeName;
};

TEST_F(PreferencesFile, WritesTheAttributesInOrderWithTheSchemeAfterThem)
{
    _commands.init();
    // A tempo with a fraction, to show that only its whole part reaches the default tempo.
    engine->song.tempo = 120.5;
    save();
    EXPECT_TRUE(wellFormed(ini)) << QxTest::readFile(ini);
    EXPECT_EQ(Qx::_global->log.getNewest(0), "Preferences saved as default.");
    auto attributes = written();
    std::vector<std::string> names;
    for (auto& a : attributes)
        names.push_back(a.first);
    // The 31 attributes written in every case. fontwidth, username and interpolation are missing,
    // because they are left out while they have their default values.
    const std::vector<std::string> defaultsLeftOut = {
        "version",           "graphicspriority",   "followpattern",  "showguide",    "showhelp",
        "midiinmode",        "mididelay",          "midisyncoutput", "midisynctype", "disablemidi",
        "projectpath",       "instrumentpath",     "samplepath",     "timingmode",   "defaulttempo",
        "defaultresolution", "defaultrowsperbeat", "keyboardmode",   "alwaysontop",  "linkwindows",
        "mergewithhost",     "fontname",           "fontsize",       "fontweight",   "positionx1",
        "positiony1",        "positionx2",         "positiony2",     "fileformat",   "windowstate",
        "showdependencies"};
    EXPECT_EQ(names, defaultsLeftOut);
    EXPECT_EQ(engine->preferences("defaulttempo"), "120.000000") << "120.5 is stored as 120";
    // Index 14 is defaulttempo and 23 is fontweight, counted in the list above.
    EXPECT_EQ(attributes[14].second, "120.000000");
    EXPECT_EQ(attributes[23].second, "400");
    const std::string text = QxTest::readFile(ini);
    // The declared encoding is one byte per character, which lets a single byte such as 0xE9 stand
    // in a well-formed file.
    EXPECT_EQ(text.find("<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>\n<quorvalen>\n<preferences "), 0u);
    // The two closing lines have 10 and 13 characters, so position size - 23 means that nothing
    // follows them.
    EXPECT_EQ(text.rfind("</scheme>\n</quorvalen>\n"), text.size() - 23);
    EXPECT_NE(text.find("\n<scheme name=\"Default\">\n <key command=\"HelpContext\" shortcut=\"Cmd-h\"/>"),
              std::string::npos);

    // Not at their defaults, the three optional attributes appear in their places.
    engine->preferences.fontwidth = 3;
    std::snprintf(engine->preferences.username, sizeof engine->preferences.username, "%s", "me");
    engine->preferences.interpolation = 2;
    engine->preferences.fontstyle = 1;
    save();
    attributes = written();
    // 31 and the three optional ones. fontwidth enters at 24 and moves all that follows by one,
    // which puts username at 30, between fileformat and windowstate; interpolation comes last, at
    // 33.
    ASSERT_EQ(attributes.size(), 34u);
    EXPECT_EQ(attributes[24].first, "fontwidth");
    EXPECT_EQ(attributes[30], (std::pair<std::string, std::string>{"username", "me"}));
    EXPECT_EQ(attributes[33], (std::pair<std::string, std::string>{"interpolation", "2"}));
    // fontweight stands before fontwidth and keeps its index 23; fontstyle 1 turns its 400 into
    // 700.
    EXPECT_EQ(attributes[23].second, "700");
    // Nothing of the temporary file stays beside it.
    int files = 0;
    // Each comparison adds 0 or 1, so the sum is the number of leftover files named "~*.tmp" in
    // the preferences folder.
    for (const auto& entry : std::filesystem::directory_iterator(std::filesystem::path(ini).parent_path()))
        files += entry.path().filename().string()[0] == '~' && entry.path().extension() == ".tmp";
    EXPECT_EQ(files, 0);
}

TEST_F(PreferencesFile, ReadsBackWhatItWroteWithTheOlderFormsOfSomeSettings)
{
    _commands.init();
    Qx::PelornPreferences& p = engine->preferences;
    p.mididelay = 25;
    p.graphicspriority = 3;
    p.followpattern = true;
    p.showdependencies = false;
    // A byte outside ASCII, to check that it survives both the writing and the reading.
    std::snprintf(p.midisyncoutput, sizeof p.midisyncoutput, "%s", "Port \xE9 1");
    p.positionx2 = -40;
    p.fontsize = 99; // read back
    std::snprintf(p.fontname, sizeof p.fontname, "%s", "Other");
    save();
    // Taken after the save, because saving itself updates some settings, the default tempo among
    // them.
    const auto before = p.attributes();
    // Back to the defaults, so a value that matches afterwards must have come from the file.
    p.clear();
    ASSERT_TRUE(engine->loadPreferences(&_commands));
    std::vector<std::pair<const char*, std::string>> after = p.attributes();
    ASSERT_EQ(after.size(), before.size());
    for (size_t i = 0; i < after.size(); ++i) {
        if (std::string(after[i].first) == "fontname") continue;
        EXPECT_EQ(after[i].second, before[i].second) << after[i].first;
    }
    EXPECT_STREQ(p.fontname, "Quorvalen-Regular") << "font attributes are written, not read";

    struct Case
    {
        const char* attributes;
        const char* syncOutput;
        const char* user;
        int interpolation, fontwidth;
    };
    // Only the exact old name "(VST Host)" is translated; with a small h it is kept as written.
    // emailaddress fills the user name when there is no username, and loses to it even when it
    // comes later. interpolation is 1 when absent but 0 when it is not a number, and fontwidth is
    // not taken from the file at all.
    const Case cases[] = {
        {"midisyncoutput=\"(VST Host)\"", "(Plugin Host)", "", 1, 0},
        {"midisyncoutput=\"(VST host)\" emailaddress=\"a@b\"", "(VST host)", "a@b", 1, 0},
        {"username=\"me\" EMAILADDRESS=\"a@b\" interpolation=\"0\" fontwidth=\"7\"", "(Plugin Host)", "me", 0,
         0},
        {"interpolation=\"abc\"", "(Plugin Host)", "", 0, 0},
    };
    for (const Case& c : cases) {
        // A bare tag is enough, without declaration or root element. Each load also starts from
        // the defaults: the user "me" of the third case is gone in the fourth.
        ASSERT_TRUE(QxTest::writeFile(ini, std::string("<preferences ") + c.attributes + "/>\n"));
        ASSERT_TRUE(engine->loadPreferences(nullptr));
        EXPECT_STREQ(p.midisyncoutput, c.syncOutput) << c.attributes;
        EXPECT_STREQ(p.username, c.user) << c.attributes;
        EXPECT_EQ(p.interpolation, c.interpolation) << c.attributes;
        EXPECT_EQ(p.fontwidth, c.fontwidth) << c.attributes;
    }
}

TEST_F(PreferencesFile, OlderVersionsLoseTheCtrlArrowsOfTheInstrumentCommands)
{
    // The two versions lie on either side of the limit: a file of 1.7 loses the Ctrl-Up binding,
    // one of 1.709 keeps it.
    for (const char* version : {"1.7", "1.709"}) {
        ASSERT_TRUE(
            QxTest::writeFile(ini, std::string("<preferences version=\"") + version +
                                       "\"/>\n<scheme name=\"Old\">\n"
                                       " <key command=\"PatternEditor.InstrumentUp\" shortcut=\"Ctrl-Up\"/>\n"
                                       "</scheme>\n"));
        ASSERT_TRUE(engine->loadPreferences(&_commands));
        const auto& keys = _commands.getChild("PatternEditor.InstrumentUp")->keys;
        // In the older file the command ends with no key at all; no default steps in for the one
        // removed.
        EXPECT_EQ(keys.size(), std::string(version) == "1.7" ? 0u : 1u) << version;
        EXPECT_STREQ(_commands.name, "Old");
    }
    // Without a scheme element the defaults of init stand; without a file too, and it answers false.
    ASSERT_TRUE(QxTest::writeFile(ini, "<preferences version=\"1.7\"/>\n"));
    ASSERT_TRUE(engine->loadPreferences(&_commands));
    // Reading even an empty scheme element would leave this command without a key, because its
    // default clashes. One key therefore shows that the defaults of init were left untouched.
    EXPECT_EQ(_commands.getChild("PatternEditor.Pattern.SelectAll")->keys.size(), 1u);
    std::filesystem::remove(ini);
    // The tree is emptied, so the commands found below must have been built by the failed load
    // itself.
    _commands.children.clear();
    EXPECT_FALSE(engine->loadPreferences(&_commands));
    // Both defaults of Stop are present, where a scheme read from a file keeps only one.
    EXPECT_EQ(_commands.getChild("Stop")->keys.size(), 2u);
}

TEST_F(PreferencesFile, DamagedFilesKeepWhatWasReadBeforeTheDamage)
{
    _commands.init();
    save();
    const std::string whole = QxTest::readFile(ini);
    const size_t scheme = whole.find("<scheme");
    const size_t cut = whole.find("PatternEditor.Pattern.Mix");
    ASSERT_NE(cut, std::string::npos);
    // Cut inside a key tag: the settings and the bindings before the cut are there.
    engine->preferences.mididelay = 77;
    ASSERT_TRUE(QxTest::writeFile(ini, whole.substr(0, cut)));
    _commands.clearKeys();
    ASSERT_TRUE(engine->loadPreferences(&_commands));
    EXPECT_EQ(engine->preferences.mididelay, -1) << "read from the file";
    EXPECT_EQ(_commands.getChild("HelpContext")->keys.size(), 1u);
    // Every cut of the file reads without harm.
    for (size_t n = 0; n < whole.size(); n += 7) {
        ASSERT_TRUE(QxTest::writeFile(ini, whole.substr(0, n)));
        // The scheme is passed only once the cut lies beyond the start of its element. The answer
        // is ignored, since the shortest pieces, beginning with an empty file, hold no complete
        // settings tag.
        engine->loadPreferences(n > scheme ? &_commands : nullptr);
    }
    // Over-long values are cut by the tag reader.
    ASSERT_TRUE(QxTest::writeFile(ini, "<preferences username=\"" + std::string(5000, 'u') +
                                           "\" projectpath=\"" + std::string(5000, 'p') + "\"/>"));
    ASSERT_TRUE(engine->loadPreferences(nullptr));
    // 255 characters are kept of the 5000.
    EXPECT_EQ(std::string(engine->preferences.username).size(), 255u);
    EXPECT_EQ(std::string(engine->preferences.projectpath).size(), 255u);
}

TEST_F(PreferencesFile, FoldersTooLongForTheFileKeepTheirPreviousSetting)
{
    _commands.init();
    // The editor is set up here and not by save(), because the folders under test are its own
    // members and must be filled before it saves.
    Qx::PelornEditor editor(nullptr);
    editor.engine = engine.get();
    // 401 characters, more than the 255 a setting holds.
    const std::string deep = "/" + std::string(400, 'd');
    std::snprintf(editor.projectFolder, sizeof editor.projectFolder, "%s", deep.c_str());
    std::snprintf(editor.sampleFolder, sizeof editor.sampleFolder, "%s", "/samples");
    // The previous setting, which has to survive: storing a shortened folder would point to a
    // different place.
    std::snprintf(engine->preferences.projectpath, sizeof engine->preferences.projectpath, "%s", "/before");
    editor.savePreferences();
    editor.engine = nullptr;
    EXPECT_TRUE(wellFormed(ini));
    engine->preferences.clear();
    ASSERT_TRUE(engine->loadPreferences(nullptr));
    EXPECT_STREQ(engine->preferences.projectpath, "/before");
    EXPECT_STREQ(engine->preferences.samplepath, "/samples");
    bool warned = false;
    // Looks through the four newest messages, because others may follow the warning, such as the
    // one that reports the save.
    for (int k = 0; k < 4; ++k)
        warned |= Qx::_global->log.getNewest(k).find("ERROR: The project folder is too long") == 0;
    EXPECT_TRUE(warned);
}

TEST_F(PreferencesFile, WithoutAPreferencesFolderTheUserIsToldAndNothingIsWritten)
{
    // The data folder lies below a plain file, so no preferences folder can be made.
    const std::string blocker = dir.file("blocker");
    ASSERT_TRUE(QxTest::writeFile(blocker, "x"));
    Platform::Foundation::setUserDataRoot(blocker + "/data");
    // Answers the alert in place of the user, so the test does not wait for a click.
    Platform::Cocoa::setAlertResponder(
        [](const Platform::Cocoa::Alert&) { return Platform::Cocoa::AlertAnswer{}; });
    save();
    // Set back at once, before an assertion can end the test: the root holds for the whole program
    // and TearDown does not restore it.
    Platform::Foundation::setUserDataRoot("");
    const auto& alerts = Platform::Cocoa::shownAlerts();
    ASSERT_EQ(alerts.size(), 1u);
    // Joined, so the checks hold whichever of the two texts carries the words.
    const std::string shown = alerts[0].messageText + "|" + alerts[0].informativeText;
    EXPECT_NE(shown.find("Error saving preferences (Could not access preferences folder)."),
              std::string::npos);
    EXPECT_NE(shown.find("Quorvalen"), std::string::npos);
    EXPECT_FALSE(std::filesystem::exists(blocker + "/data/Quorvalen/Quorvalen.ini"));
}

TEST_F(PreferencesFile, TheGenericNodePairKeepsOtherElements)
{
    Qx::XMLNode* other = nullptr;
    EXPECT_FALSE(engine->preferences.save(other)) << "only an existing file is replaced";
    // Two foreign elements, one of them nested, stand beside the settings; both have to pass
    // through load and save without breaking the file.
    ASSERT_TRUE(QxTest::writeFile(ini,
                                  "<preferences mididelay=\"5\"/>\n<extra a=\"1\">\n <inner/>\n</extra>\n"
                                  "<last b=\"2\"/>\n"));
    // Settings go into the preferences object, while the other elements come back as nodes. The
    // pointer received is the node of the last element, and the caller owns it.
    ASSERT_TRUE(engine->preferences.load(&other));
    ASSERT_TRUE(other);
    EXPECT_STREQ(other->name, "last");
    EXPECT_EQ(engine->preferences.mididelay, 5);
    ASSERT_TRUE(engine->preferences.save(other));
    // save does not take the nodes over, so each load is paired with one delete here. The pointer
    // is nulled before it is handed to the second load.
    delete other;
    other = nullptr;
    EXPECT_TRUE(wellFormed(ini));
    ASSERT_TRUE(engine->preferences.load(&other));
    ASSERT_TRUE(other);
    EXPECT_STREQ(other->name, "last");
    EXPECT_STREQ(other->find("b"), "2");
    delete other;
}

} // namespace
