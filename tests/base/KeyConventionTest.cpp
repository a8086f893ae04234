// How the key scheme's modifiers are pressed on a Linux desktop: Cmd as Ctrl, the few default
// Ctrl bindings that would then meet a Cmd binding moved to a free combination, texts as
// pressed, keys resolved as pressed, and a clash check that finds nothing the Mac form lacks.
#include "base/KeyConvention.h"
#include "base/PelornCommandScheme.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

namespace {

using Qx::_commands;
using Qx::KeyConvention;
using Qx::PelornCommandScheme;
using Qx::PelornKeyCode;

class KeyConventionTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        was = Qx::keyConvention();
        _commands.init();
        _commands.init2();
    }
    void TearDown() override
    {
        Qx::setKeyConvention(was);
        _commands.children.clear();
        PelornCommandScheme::Conflicts.clear();
    }
    // The clash list of the live scheme under the convention, as (command, other) pairs.
    static std::set<std::pair<std::string, std::string>> clashes(KeyConvention c)
    {
        Qx::setKeyConvention(c);
        PelornCommandScheme::checkConflicts();
        std::set<std::pair<std::string, std::string>> out;
        for (const Qx::PelornCommandConflict& k : PelornCommandScheme::Conflicts)
            out.insert({k.path, k.other});
        return out;
    }
    // A key as the desktop delivers it.
    static PelornKeyCode pressed(const char* text)
    {
        PelornKeyCode k = PelornKeyCode::fromString(text);
        k.typed = 0;
        return k;
    }
    KeyConvention was = KeyConvention::Mac;
};

// The text of a binding, stored and as each desktop presses it; the moved ones are the defaults
// whose Ctrl form would meet a Cmd binding of a context that sees them.
TEST_F(KeyConventionTest, BindingsShowAsTheyArePressed)
{
    struct Case
    {
        const char* path;
        const char* stored;
        const char* linux;
    };
    const Case cases[] = {
        {"Copy", "Cmd-c", "Ctrl-c"},
        {"SaveProjectAs", "Cmd-Shift-s", "Ctrl-Shift-s"},
        {"PatternEditor.Pattern.Overwrite", "Cmd-Alt-v", "Ctrl-Alt-v"},
        {"PatternEditor.Pattern.ScrollLeft", "Cmd-Left", "Ctrl-Left"},
        // Met Cmd-Left of the same context, and Cmd-d of the grid inside the page.
        {"PatternEditor.Pattern.CursorLeft1", "Ctrl-Left", "Ctrl-Alt-Left"},
        {"PatternEditor.ShowDependencies", "Ctrl-d", "Ctrl-Alt-d"},
        // Cmd-Ctrl-z would be Undo's Ctrl-z.
        {"PatternEditor.CommandHistory", "Cmd-Ctrl-z", "Ctrl-Alt-z"},
    };
    for (const Case& c : cases) {
        const Qx::PelornCommand* command = _commands.getChild(c.path);
        ASSERT_TRUE(command) << c.path;
        const PelornKeyCode* key = nullptr;
        for (const Qx::PelornCommandKey& k : command->keys)
            if (k.key.getText(true, true) == c.stored) key = &k.key;
        ASSERT_TRUE(key) << c.path << " " << c.stored;
        EXPECT_EQ(Qx::pressedText(c.path, *key, true, true, KeyConvention::Mac), c.stored);
        EXPECT_EQ(Qx::pressedText(c.path, *key, true, true, KeyConvention::Linux), c.linux) << c.path;
    }
}

// No default of any context needs the Super key (the Cmd bit) on Linux, and every default is
// pressed with a combination of its own where the Mac form has one.
TEST_F(KeyConventionTest, NoDefaultNeedsSuperAndTheClashCheckFindsNothingNew)
{
    std::vector<Qx::PelornCommandKey> defaults(std::begin(Qx::defaultKeys), std::end(Qx::defaultKeys));
    defaults.insert(defaults.end(), std::begin(Qx::defaultKeys2), std::end(Qx::defaultKeys2));
    for (const Qx::PelornCommandKey& d : defaults)
        EXPECT_FALSE(Qx::pressedModifiers(d.path, d.key, KeyConvention::Linux) & PelornKeyCode::Cmd)
            << d.path << " " << d.key.getText(true, true);
    const auto mac = clashes(KeyConvention::Mac);
    const auto linux = clashes(KeyConvention::Linux);
    EXPECT_FALSE(mac.empty()) << "the defaults have clashes of their own, which stay";
    for (const auto& clash : linux)
        EXPECT_TRUE(mac.count(clash)) << clash.first << " / " << clash.second;
}

// Keys as the desktop delivers them resolve through the contexts as pressed: Ctrl is the
// scheme's Cmd, the moved bindings answer their new combination, and the Super key (Cmd bit)
// still selects the stored form.
TEST_F(KeyConventionTest, KeysResolveAsPressed)
{
    Qx::setKeyConvention(KeyConvention::Linux);
    struct Case
    {
        const char* context;
        const char* key;
        Qx::PELORN_COMMAND id;
    };
    const Case cases[] = {
        {"PatternEditor.Pattern", "Ctrl-c", Qx::Copy},
        {"PatternEditor.Pattern", "Ctrl-v", Qx::Paste},
        {"PatternEditor", "Ctrl-s", Qx::SaveProject},
        {"PatternEditor", "Ctrl-Shift-s", Qx::SaveProjectAs},
        {"PatternEditor", "Ctrl-z", Qx::Undo},
        {"PatternEditor", "Ctrl-Alt-z", Qx::CommandHistory},
        {"PatternEditor.Pattern", "Ctrl-d", Qx::SelectBlock},
        {"PatternEditor", "Ctrl-Alt-d", Qx::ShowDependencies},
        {"PatternEditor.Pattern", "Ctrl-Left", Qx::ScrollLeft},
        {"PatternEditor.Pattern", "Ctrl-Alt-Left", Qx::CursorLeft1},
        {"PatternEditor.Pattern", "Cmd-c", Qx::Copy},
        {"PatternEditor.Pattern", "Cmd-Left", Qx::ScrollLeft},
    };
    for (const Case& c : cases)
        EXPECT_EQ(PelornCommandScheme::resolve(c.context, pressed(c.key), false), c.id)
            << c.context << " " << c.key;

    // On a Mac the stored form is what is pressed.
    Qx::setKeyConvention(KeyConvention::Mac);
    EXPECT_EQ(PelornCommandScheme::resolve("PatternEditor.Pattern", pressed("Ctrl-Left"), false),
              Qx::CursorLeft1);
    EXPECT_EQ(PelornCommandScheme::resolve("PatternEditor.Pattern", pressed("Ctrl-c"), false), Qx::NoCommand);
}

TEST(KeyConventionStoring, APressedCtrlIsStoredAsTheSchemesCmd)
{
    struct Case
    {
        const char* pressed;
        KeyConvention convention;
        const char* stored;
    };
    const Case cases[] = {
        {"Ctrl-c", KeyConvention::Linux, "Cmd-c"}, {"Ctrl-Shift-F5", KeyConvention::Linux, "Cmd-Shift-F5"},
        {"Alt-x", KeyConvention::Linux, "Alt-x"},  {"Cmd-x", KeyConvention::Linux, "Cmd-x"},
        {"Ctrl-c", KeyConvention::Mac, "Ctrl-c"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Qx::storedKey(PelornKeyCode::fromString(c.pressed), c.convention).getText(true, true),
                  c.stored)
            << c.pressed;
}

} // namespace
