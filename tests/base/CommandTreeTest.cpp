// The command tree built from its tables and default bindings: paths, lookups by id and by key
// with their walk out to the root, the text form of keys, the clash list and the binding edits.
#include "base/Impulses.h"
#include "base/Palette.h"
#include "base/PelornCommandScheme.h"
#include "base/Theme.h"
#include "platform/keyboard/Keyboard.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <string>

namespace {

using Qx::_commands;
using Qx::PelornCommand;
using Qx::PelornCommandScheme;
using Qx::PelornKeyCode;

// Parses a binding's text. The repeat count is passed beside it because the parser does not take
// it from an "x 2" suffix.
PelornKeyCode key(const char* text, int repeat = 0)
{
    return PelornKeyCode::fromString(text, repeat);
}

// A key as the platform hands it over: the character, the modifiers and what the layout typed.
PelornKeyCode pressed(char c, uint8_t modifier, uint8_t typed)
{
    PelornKeyCode k;
    // The cast keeps characters above 127 positive where char is signed: 167 would otherwise turn
    // into a huge 32-bit value.
    k.character = uint8_t(c);
    k.modifier = modifier;
    k.typed = typed;
    return k;
}

// A key known by its virtual code, with no character. The repeat counts presses beyond the first,
// so 0 is a single press and 2 is three.
PelornKeyCode virtualKey(uint8_t virt, uint8_t modifier = 0, int repeat = 0)
{
    PelornKeyCode k;
    k.virt = virt;
    k.modifier = modifier;
    k.repeat = int16_t(repeat);
    return k;
}

std::string resolved(const char* context, const PelornKeyCode& k, bool allowRelease = false)
{
    // The result is used without a null check, since a failed match answers with command_None,
    // whose path reads "None".
    return PelornCommandScheme::match2_cmd(context, k, allowRelease)->path;
}

// The tree is one global object, so it is rebuilt before each test and emptied afterwards;
// bindings edited in one test do not reach the next. Tests that look up commands need this
// fixture, while those that only parse or print keys do without it.
class CommandTree : public ::testing::Test
{
protected:
    void SetUp() override { _commands.init(); }
    void TearDown() override
    {
        _commands.children.clear();
        // The clash list lives outside the tree and survives the clearing of its children, so it
        // needs its own clear.
        PelornCommandScheme::Conflicts.clear();
    }
};

TEST_F(CommandTree, InitBuildsTheLiveTreeWithItsPathsAndBindings)
{
    std::vector<const char*> paths;
    _commands.getCommandList(paths);
    ASSERT_EQ(paths.size(), 151u);
    EXPECT_STREQ(paths[0], "HelpContext");
    EXPECT_STREQ(paths[1], "HelpKeyboard");
    EXPECT_STREQ(paths[2], "Copy");
    // Depth first: the pattern editor's children follow it, its pattern's children follow that.
    const auto at = [&](const char* p) {
        // Compares the text, as comparing the pointers would only find the very same string
        // object. A missing path yields the list's size, not an error.
        return std::find_if(paths.begin(), paths.end(), [&](const char* q) { return std::string(q) == p; }) -
               paths.begin();
    };
    EXPECT_EQ(at("PatternEditor.Pattern"), at("PatternEditor") + 1);
    EXPECT_EQ(at("PatternEditor.Pattern.NoteEntry"), at("PatternEditor.Pattern") + 1);
    EXPECT_EQ(at("PatternEditor.Pattern.NoteEntry.C-0"), at("PatternEditor.Pattern.NoteEntry") + 1);
    EXPECT_STREQ(paths.back(), "Quit");

    PelornCommand* ditto = _commands.getChild("PatternEditor.Pattern.NoteEntry.NoteDitto");
    ASSERT_TRUE(ditto);
    EXPECT_STREQ(ditto->info.title, "Note Ditto (\"\"\")");
    EXPECT_STREQ(_commands.getChild("PatternEditor.EditMacros")->info.description, "No decsription");
    EXPECT_STREQ(_commands.getChild("PatternEditor.Pattern.Mix")->info.description, "No description");
    EXPECT_EQ(_commands.getChild("PatternEditor.Pattern.NoteEntry.E-2")->info.id, Qx::E_2);
    // The root has a name but an empty path, which is why its children's paths start with their
    // own names and not with "Default.".
    EXPECT_STREQ(_commands.name, "Default");
    EXPECT_TRUE(_commands.path.empty());

    // Every default binding lands on its command except the three whose command is missing.
    size_t bound = 0;
    for (const char* p : paths)
        bound += _commands.getChild(p)->keys.size();
    // A default binding whose command is not in the tree is dropped by init, so the sum over the
    // listed commands falls short by those three. Adding a command for one of them, or another
    // binding without a command, changes this number.
    EXPECT_EQ(bound, size_t(Qx::kDefaultKeys - 3));
    EXPECT_EQ(_commands.getChild("PatternEditor.OpenFormula")->keys.size(), 4u);
    EXPECT_EQ(_commands.getChild("BaseOctaveDown")->keys.size(), 2u);
    EXPECT_EQ(_commands.getChild("PatternEditor.PatternBrowser"), nullptr);
}

TEST_F(CommandTree, GetChildTakesDottedPathsAndRefusesOverlongOnes)
{
    EXPECT_EQ(_commands.getChild(""), &_commands);
    PelornCommand* pattern = _commands.getChild("PatternEditor.Pattern");
    ASSERT_TRUE(pattern);
    EXPECT_EQ(pattern->getChild(""), pattern);
    EXPECT_EQ(pattern->getChild("NoteEntry.C#0")->path, "PatternEditor.Pattern.NoteEntry.C#0");
    // An unknown leaf, an unknown parent, a leading dot, the wrong case and a doubled dot: names
    // must match exactly, and an empty step in the middle is not skipped.
    const char* missing[] = {"PatternEditor.Nothing", "Nothing.Pattern", ".PatternEditor", "patterneditor",
                             "PatternEditor..Pattern"};
    for (const char* p : missing)
        EXPECT_EQ(_commands.getChild(p), nullptr) << p;
    // Paths come from song formulas too: a long one finds nothing and reads nothing beyond it.
    const std::string longPath = "PatternEditor." + std::string(286, 'x');
    // Guards the test itself: "PatternEditor." is 14 characters, and 14 + 286 = 300.
    ASSERT_EQ(longPath.size(), 300u);
    EXPECT_EQ(_commands.getChild(longPath.c_str()), nullptr);
    // A single trailing dot is accepted, because the empty rest names the node already reached.
    EXPECT_EQ(_commands.getChild("PatternEditor.")->path, "PatternEditor");
}

TEST_F(CommandTree, IdLookupsWalkOutToTheRootAndNeverAnswerNull)
{
    struct Case
    {
        const char* context;
        Qx::PELORN_COMMAND id;
        const char* path; // "None" for no command
    };
    // Undo is found from NoteEntry, two levels below its owner, but not from the root, so lookups
    // go outward and never down. From PatternEditor.Pattern, PlayPattern answers with the root's
    // command although PatternEditor has one of its own; do not assume that the closest enclosing
    // command wins. A context that does not exist is treated like the root.
    const Case cases[] = {
        {"PatternEditor.Pattern", Qx::Copy, "Copy"},
        {"", Qx::PlayPattern, "PlayPattern"},
        {"PatternEditor", Qx::PlayPattern, "PatternEditor.PlayPattern"},
        {"PatternEditor.Pattern", Qx::PlayPattern, "PlayPattern"},
        {"PatternEditor.Pattern", Qx::InsertChannel, "PatternEditor.Pattern.InsertChannel"},
        {"PatternEditor.Pattern.NoteEntry", Qx::Undo, "PatternEditor.Undo"},
        {"Missing.Context", Qx::Stop, "Stop"},
        {"", Qx::Undo, "None"},
        {"PatternEditor", Qx::PELORN_COMMAND(55), "None"},
    };
    for (const Case& c : cases) {
        PelornCommand* found = PelornCommandScheme::match2_cmd(c.context, c.id);
        ASSERT_NE(found, nullptr);
        EXPECT_EQ(found->path, c.path) << c.context << " " << c.id;
    }
    // Compares addresses: a miss returns the one shared command_None object, so callers can test
    // for it by pointer.
    EXPECT_EQ(_commands.match_cmd(Qx::Undo), &Qx::command_None);
    EXPECT_EQ(Qx::command_None.info.id, 0);
    EXPECT_EQ(_commands.getChild("PatternEditor.Pattern")->match_cmd(Qx::Copy)->path, "Copy");
    const std::string overlong(1500, 'P');
    // An overlong context behaves like an unknown one, and the root's commands stay reachable.
    EXPECT_EQ(PelornCommandScheme::match2_cmd(overlong.c_str(), Qx::Copy)->path, "Copy");
}

TEST(KeyCode, TextFormsAndParsing)
{
    struct Case
    {
        PelornKeyCode key;
        bool raw, noRepeat;
        const char* text;
    };
    PelornKeyCode ctrlEquals = pressed('=', 8, 255);
    PelornKeyCode dollar = pressed('4', 1, '$');
    // One Latin-1 byte, not UTF-8; getText hands it back as the single byte A7.
    PelornKeyCode section = pressed(char(167), 0, 255);
    // Shift with 4 that typed "$" prints as just "$", while the raw form names the keys held,
    // "Shift-4". Where the typed character equals the key's own, as with "!", Shift stays in the
    // text. A repeat of 2 prints as "x 3", and noRepeat leaves that suffix out.
    const Case cases[] = {
        {ctrlEquals, false, false, "Ctrl-="},
        {dollar, false, false, "$"},
        {dollar, true, false, "Shift-4"},
        {virtualKey(40, 0, 2), false, false, "F1 x 3"},
        {virtualKey(40, 0, 2), false, true, "F1"},
        {virtualKey(47, 0, 1), false, false, "F8 x 2"},
        {virtualKey(7, 2), false, false, "Alt-Space"},
        {virtualKey(29), false, false, "Numpad 5"},
        {section, false, false, "\xA7"},
        {pressed('!', 1, '!'), false, false, "Shift-!"},
        {pressed('k', 4, 255), false, false, "Cmd-k"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.key.getText(c.raw, c.noRepeat), c.text) << c.text;

    // Function keys are numbered in a row from F1 at 40, so F10 is 40 + 9 = 49.
    EXPECT_EQ(PelornKeyCode::fromString("F10").virt, 49);
    const PelornKeyCode cmdAltV = PelornKeyCode::fromString("Cmd-Alt-v");
    // The modifiers are bits that add up: Alt 2 + Cmd 4. Shift is 1 and Ctrl is 8.
    EXPECT_EQ(cmdAltV.modifier, 6);
    EXPECT_EQ(cmdAltV.character, uint32_t('v'));
    PelornKeyCode zero;
    // Set by hand because parsing leaves typed at 0 here, and the comparison below takes in the
    // whole key.
    zero.typed = 0;
    zero.repeat = 3;
    EXPECT_EQ(PelornKeyCode::fromString("", 3), zero);
    // A null text is allowed and gives a key of zeros that still carries the repeat passed in.
    EXPECT_EQ(PelornKeyCode::fromString(nullptr, 3), zero);
    PelornKeyCode shiftOnly;
    shiftOnly.typed = 0;
    shiftOnly.modifier = 1;
    // A modifier with no key after it parses to the modifier alone.
    EXPECT_EQ(PelornKeyCode::fromString("Shift-"), shiftOnly);
    EXPECT_EQ(PelornKeyCode("Foo-Bar", 0).virt, 0) << "no such key name: nothing but zeros";
    EXPECT_EQ(PelornKeyCode("Foo-Bar", 0).character, 0u);
    EXPECT_EQ(PelornKeyCode("F8 x 2", 0).repeat, 0) << "the suffix travels separately";
    EXPECT_EQ(PelornKeyCode("F8 x 2", 0).virt, 47);
    // A long text reads without overrun; its text form stays within 31 characters.
    const std::string long_(400, 'A');
    EXPECT_LE(PelornKeyCode(long_.c_str(), 0).getText(false, false).size(), 31u);
}

TEST_F(CommandTree, KeysResolveByRepeatCountReleaseAndContext)
{
    const PelornKeyCode f8 = virtualKey(47);
    PelornKeyCode f8Twice = f8, f8Thrice = f8;
    f8Twice.repeat = 1;
    f8Thrice.repeat = 2;
    // The root binds F8 to Stop and F8 x 2 to Reset.
    EXPECT_EQ(resolved("", f8), "Stop");
    EXPECT_EQ(resolved("", f8Twice), "Reset");
    // Three presses have no binding of their own and fall back to the single-press one, Stop, not
    // to the two-press Reset.
    EXPECT_EQ(resolved("", f8Thrice), "Stop");
    PelornKeyCode up = f8;
    up.release = 1;
    // A key going up matches nothing unless the caller allows releases; with that allowed it finds
    // the same command as the press. Here match gives the command's id, match_cmd the command
    // itself.
    EXPECT_EQ(_commands.match_cmd(up, false), &Qx::command_None);
    EXPECT_EQ(_commands.match(up, true), Qx::Stop);

    const char* noteEntry = "PatternEditor.Pattern.NoteEntry";
    EXPECT_EQ(resolved(noteEntry, pressed('z', 0, 'z')), "PatternEditor.Pattern.NoteEntry.C-0");
    // F5 is 40 + 4 = 44. Note entry has no binding for it, so the search ends at the root.
    EXPECT_EQ(resolved(noteEntry, virtualKey(44)), "PlaySong");
    // F2 is bound both at the root and in the pattern editor: each context finds its own first.
    EXPECT_EQ(resolved("PatternEditor.Pattern", virtualKey(41)), "PatternEditor");
    EXPECT_EQ(resolved("PatternEditor", virtualKey(41)), "PatternEditor.PatternOptions");
    // A double press whose only binding asks for three presses falls back to the root.
    PelornKeyCode formula = PelornKeyCode("Ctrl-Alt-Shift-=", 1);
    EXPECT_EQ(resolved("PatternEditor.Pattern", formula), "None");
    // Repeat 2 is the third press, the count this binding asks for; with repeat 1 the same keys
    // found nothing.
    EXPECT_EQ(resolved("PatternEditor.Pattern", PelornKeyCode("Ctrl-Alt-Shift-=", 2)),
              "PatternEditor.Pattern.ClearFormula");
    // The dots make the context overlong without changing its valid beginning. It must not be cut
    // back to that beginning: "z" would then still enter a note, but it finds nothing, and only
    // the root's F5 works.
    const std::string overlong = std::string(noteEntry) + std::string(1100, '.');
    EXPECT_EQ(resolved(overlong.c_str(), virtualKey(44)), "PlaySong");
    EXPECT_EQ(resolved(overlong.c_str(), pressed('z', 0, 'z')), "None");
}

TEST_F(CommandTree, TypedCharactersMatchByWhatTheLayoutTyped)
{
    // Shift+1 typing "!" matches a binding of "!" and the default NoteDitto (Shift with "1"), but
    // not "Shift-1" as parsed (typed "1").
    const PelornKeyCode bang = pressed('1', 1, '!');
    EXPECT_TRUE(bang.matches(key("!")));
    EXPECT_FALSE(bang.matches(key("Shift-1")));
    EXPECT_EQ(resolved("PatternEditor.Pattern.NoteEntry", bang), "PatternEditor.Pattern.NoteEntry.NoteDitto");

    // Real layouts: Shift+3 types "£" on a British keyboard and "#" on an American one.
    static const Qx::PelornCommandInfo symbols[] = {
        {Qx::NoteMask, "Pound", "Pound", "", 0},
        {Qx::NoteClear, "Hash", "Hash", "", 0},
    };
    PelornCommand* entry = _commands.getChild("PatternEditor.Pattern.NoteEntry");
    // The rows are static and so outlive the test body; TearDown drops the commands made from them
    // after it ends. Their ids play no part here, as the results are compared by path.
    entry->addChildren(symbols, 2);
    // The pound sign as one Latin-1 byte, the same form in which the typed character is stored
    // below.
    entry->getChild("Pound")->addKey(key("\xA3"));
    entry->getChild("Hash")->addKey(key("#"));
    struct Case
    {
        const char* layout;
        const char* command;
    };
    const Case cases[] = {{"gb", "Pound"}, {"us", "Hash"}};
    for (const Case& c : cases) {
        auto source = Platform::Keyboard::InputSource::create(c.layout);
        ASSERT_TRUE(source) << c.layout;
        // The layout is asked which physical key gives "3", and then what that key types with
        // Shift, so no key code is fixed in the test.
        const uint16_t three = source->keyCodeForCharacter('3');
        const uint32_t typed = source->translate(three, Platform::Keyboard::kShiftKey);
        // Character and modifier are the same for both layouts; only the typed byte differs, A3
        // for the British one and "#" for the American. That byte alone decides between Pound and
        // Hash.
        const PelornKeyCode shiftThree = pressed('3', 1, uint8_t(typed));
        EXPECT_EQ(resolved("PatternEditor.Pattern.NoteEntry", shiftThree),
                  std::string("PatternEditor.Pattern.NoteEntry.") + c.command)
            << c.layout;
        // The plain key stays D#1.
        const PelornKeyCode plain = pressed('3', 0, uint8_t(source->translate(three, 0)));
        EXPECT_EQ(resolved("PatternEditor.Pattern.NoteEntry", plain), "PatternEditor.Pattern.NoteEntry.D#1");
    }
}

TEST_F(CommandTree, ConflictsListTheSixClashingPairsFromBothSides)
{
    PelornCommandScheme::checkConflicts();
    // A multiset, because Reset and Stop clash twice and a plain set would merge the two. Six
    // different pairs, one of them double, make seven clashes, and each is listed from both sides:
    // 14 entries.
    std::multiset<std::pair<std::string, std::string>> found;
    for (const Qx::PelornCommandConflict& c : PelornCommandScheme::Conflicts)
        found.insert({c.path, c.other});
    const std::multiset<std::pair<std::string, std::string>> expected = {
        {"PatternEditor.Pattern.OverwriteHighlights", "PatternEditor.Pattern.PasteExternal"},
        {"PatternEditor.Pattern.PasteExternal", "PatternEditor.Pattern.OverwriteHighlights"},
        {"PatternEditor.Pattern.SelectChannel", "PatternEditor.Pattern.SelectAll"},
        {"PatternEditor.Pattern.SelectAll", "PatternEditor.Pattern.SelectChannel"},
        {"Reset", "Stop"},
        {"Reset", "Stop"},
        {"Stop", "Reset"},
        {"Stop", "Reset"},
        {"PatternEditor.PatternOptions", "PatternEditor"},
        {"PatternEditor", "PatternEditor.PatternOptions"},
        {"PatternEditor.Pattern.PickUpNote", "PatternEditor.PickUpInstrumentNote"},
        {"PatternEditor.PickUpInstrumentNote", "PatternEditor.Pattern.PickUpNote"},
        {"PatternEditor.Pattern.NoteEntry.NoteOff", "PatternEditor.Pattern.CycleEditMode"},
        {"PatternEditor.Pattern.CycleEditMode", "PatternEditor.Pattern.NoteEntry.NoteOff"},
    };
    EXPECT_EQ(found, expected);

    // The entries own their texts: rebuilding the tree leaves them readable.
    _commands.init();
    _commands.children.clear();
    // The count also shows that init neither empties the list nor adds to it; only checkConflicts
    // fills it here.
    ASSERT_EQ(PelornCommandScheme::Conflicts.size(), 14u);
    EXPECT_EQ(PelornCommandScheme::Conflicts.front().path, "Stop");
    EXPECT_EQ(PelornCommandScheme::Conflicts.front().other, "Reset");
}

TEST_F(CommandTree, BindingEditsDeprecatedArrowsAndDefaults)
{
    PelornCommand* up = _commands.getChild("PatternEditor.InstrumentUp");
    PelornCommand* down = _commands.getChild("PatternEditor.InstrumentDown");
    const PelornKeyCode ctrlUp = virtualKey(12, 8), ctrlDown = virtualKey(14, 8);
    // addKey appends, so the new binding is the last one and the default stays in front. The
    // checks below rely on that order.
    up->addKey(ctrlUp);
    down->addKey(ctrlDown);
    EXPECT_FALSE(up->keys.back().isDefault());
    EXPECT_TRUE(up->keys.front().isDefault());
    EXPECT_EQ(up->keys.back().path, "PatternEditor.InstrumentUp");

    // The cut-off lies between the two numbers: 1.709 keeps the Ctrl-arrow bindings, 1.708 removes
    // them. The default bindings survive both calls.
    _commands.removeDeprecated(1.709);
    EXPECT_EQ(up->keys.size(), 2u);
    _commands.removeDeprecated(1.708);
    EXPECT_EQ(up->keys.size(), 1u);
    EXPECT_EQ(down->keys.size(), 1u);
    EXPECT_EQ(up->keys.front().key.character, uint32_t('>'));

    // Removal takes the first binding that matches, whatever its repeat count.
    PelornCommand* reset = _commands.getChild("Reset");
    // Reset is bound to F8 with repeat 1, yet a plain F8 with repeat 0 removes that binding and
    // leaves the one on virtual key 7.
    _commands.removeKey("Reset", virtualKey(47));
    ASSERT_EQ(reset->keys.size(), 1u);
    EXPECT_EQ(reset->keys.front().key.virt, 7);
    // An unknown path is ignored without an error.
    _commands.removeKey("No.Such.Command", virtualKey(7, 8));
    // Clearing reaches all the way down: C-0, two levels below, loses its key, while Copy at the
    // root keeps its own.
    _commands.getChild("PatternEditor")->clearKeys();
    EXPECT_TRUE(_commands.getChild("PatternEditor.Pattern.NoteEntry.C-0")->keys.empty());
    EXPECT_FALSE(_commands.getChild("Copy")->keys.empty());
}

TEST_F(CommandTree, PitchOfAKeyIsTheNoteItEnters)
{
    struct Case
    {
        PelornKeyCode key;
        int pitch;
    };
    // A key's pitch comes from the command it resolves to in the global tree, so rebinding a note
    // would change these results. Shift is disregarded, but Alt is not: Alt-z gives 0. A command
    // that is not a note, such as PlaySong, gives 0 too.
    const Case cases[] = {
        {pressed('z', 0, 'z'), Qx::C_0},
        {pressed('z', 1, 'Z'), Qx::C_0}, // Shift and the typed character play no part
        {pressed('p', 0, 'p'), Qx::E_2},
        {pressed('1', 0, '1'), 0}, // note cut: no pitch
        {virtualKey(44), 0},       // F5 finds PlaySong at the root
        {virtualKey(29), 0},       // keypad digits enter no note
        {pressed('z', 2, 'z'), 0},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.key.getPitch(), c.pitch) << c.key.getText(true, false);
}

TEST_F(CommandTree, TheExtendedTreeAddsOnlyWhereItsContextsExist)
{
    // Adds to the tree that SetUp built, so the 151 commands of the first test remain part of the
    // total.
    _commands.init2();
    std::vector<const char*> paths;
    _commands.getCommandList(paths);
    // 35 new root commands, 59 under the pattern, and the controls' own tables below them.
    const size_t controls = 3 + 7 + 3 + 15 + 15 + 5 + 11 + 7 + 13 + 36 + 20 + 36;
    EXPECT_EQ(paths.size(), 151u + 35u + 59u + controls);
    EXPECT_EQ(PelornCommandScheme::match2_cmd("Slider", virtualKey(13))->path, "Slider.Increment");
    EXPECT_EQ(PelornCommandScheme::match2_cmd("PatternEditor.Pattern", virtualKey(11))->path,
              "PatternEditor.Pattern.CursorLeft");
    // A table whose parent context is not in the tree is left out, and its context is not created
    // for it.
    EXPECT_EQ(_commands.getChild("SampleList"), nullptr);
}

TEST(SharedDefaults, ColoursPalettesTablesAndImpulses)
{
    for (const Qx::ColourRGB c : Qx::NAMED_COLOUR_TABLE) {
        // Two named colours are meant to be see-through; the others must be fully opaque.
        const bool clear = c == Qx::COLOUR_TRANSPARENT || c == Qx::COLOUR_CLEAR;
        EXPECT_EQ(c.alpha(), clear ? 0 : 255) << std::hex << c.value;
    }
    // Alpha is the lowest byte, so this is white with an alpha of 0.
    EXPECT_EQ(Qx::COLOUR_CLEAR.value, 0xFFFFFF00u);
    EXPECT_EQ(Qx::NAMED_COLOUR_TABLE[0], Qx::COLOUR_BLACK);
    EXPECT_EQ(Qx::NAMED_COLOUR_TABLE[48], Qx::COLOUR_YELLOW);
    // Collects the slots where the light and dark palettes agree. The exact list is expected, so
    // giving another slot the same colour in both palettes, or changing one of these five in a
    // single palette, fails here.
    std::vector<int> shared;
    for (int i = 0; i < Qx::PALETTE_SIZE; ++i)
        if (Qx::PALETTE_LIGHT[i] == Qx::PALETTE_DARK[i]) shared.push_back(i);
    EXPECT_EQ(shared, (std::vector<int>{3, 4, 5, 18, 19}));
    EXPECT_EQ(Qx::PALETTE_LIGHT[11], Qx::COLOUR_BLACK);

    // Fixed sizes: adding or removing a default binding means changing these counts too.
    EXPECT_EQ(std::size(Qx::defaultKeys), 154u);
    EXPECT_EQ(std::size(Qx::defaultKeys2), 362u);
    // Impulses are reached by index, so a reordered table would give a different file at the same
    // number.
    EXPECT_STREQ(Qx::Impulses[0].file, "guitar1.wav");
    EXPECT_STREQ(Qx::Impulses[7].file, "om2ha.wav");
}

} // namespace
