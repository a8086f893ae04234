// Key codes from the view: an X key becomes what a grid command sees through one reading of the
// layout; characters beyond a byte are looked up whole and kept; keys enter an editor with the state of its
// own frames current.
#include "platform/cocoa/X11Input.h"
#include "platform/vstgui/KeyCodes.h"
#include "platform/vstgui/VstKeyCode.h"
#include "ui/Control.h"
#include "ui/IEditor.h"
#include "ui/KeyTranslation.h"

#include <gtest/gtest.h>
#include <xkbcommon/xkbcommon.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

namespace {

struct CompiledLayout
{
    explicit CompiledLayout(const char* name)
    {
        context = xkb_context_new(XKB_CONTEXT_NO_ENVIRONMENT_NAMES);
        const xkb_rule_names names{"evdev", "pc105", name, "", ""};
        if (context) keymap = xkb_keymap_new_from_names(context, &names, XKB_KEYMAP_COMPILE_NO_FLAGS);
    }
    ~CompiledLayout()
    {
        if (keymap) xkb_keymap_unref(keymap);
        if (context) xkb_context_unref(context);
    }
    xkb_context* context = nullptr;
    xkb_keymap* keymap = nullptr;
};

// A pressed X key through the window's translation, the kit and the key-down code: the layout
// is read once, where the X event arrives.
TEST(KeyTranslation, AnXKeyReachesTheCommandsWithTheLayoutAppliedOnce)
{
    // X core state bits and pc105 key codes.
    constexpr uint16_t kShift = 1, kLock = 2, kCtrl = 4, kAlt = 8, kNumLock = 16, kAltGr = 128;
    constexpr uint8_t kA = 38, kE = 26, kQ = 24, kX = 53, kTwo = 11, kThree = 12, kZ = 52, kSpace = 65,
                      kReturn = 36, kKpEnter = 104, kKp1 = 87, kKpDivide = 106, kKpMultiply = 63, kF1 = 67,
                      kF12 = 96, kLeft = 113, kUp = 111, kDeAcute = 21, kDeZ = 29, kMenu = 135, kUnused = 250;
    struct Case
    {
        const char* layout;
        uint8_t key;
        uint16_t state;
        uint32_t character;
        uint8_t virt;
        uint8_t modifier;
        uint8_t typed;
    };
    const Case cases[] = {
        {"gb", kA, 0, 'a', 0, 0, 'a'},
        {"gb", kA, kShift, 'a', 0, 1, 'A'},
        {"gb", kA, kLock, 'a', 0, 0, 'A'},
        {"gb", kA, kShift | kLock, 'a', 0, 1, 'a'},
        {"gb", kX, 0, 'x', 0, 0, 'x'}, // its X code is another key's hardware code
        {"gb", kZ, kCtrl, 'z', 0, 8, 0x1A},
        {"gb", kTwo, 0, '2', 0, 0, '2'},
        {"gb", kTwo, kShift, '2', 0, 1, '"'},
        {"us", kTwo, kShift, '2', 0, 1, '@'},
        {"gb", kThree, kShift, '3', 0, 1, 0xA3},
        {"gb", kE, kAlt, 'e', 0, 2, 'e'}, // Alt is no third level on this desktop
        {"gb", kSpace, 0, ' ', 7, 0, ' '},
        {"gb", kKp1, kNumLock, '1', 25, 0, '1'},
        {"gb", kKp1, 0, 0, 9, 0, 0}, // End without Num Lock
        {"gb", kKpDivide, kNumLock, '/', 39, 0, '/'},
        {"gb", kKpMultiply, 0, '*', 34, 0, '*'},
        {"gb", kKpEnter, 0, 0, 19, 0, 0},
        {"gb", kReturn, 0, 0, 4, 0, 0},
        {"gb", kF1, 0, 0, 40, 0, 0},
        {"gb", kF1, kAlt, 0, 40, 2, 0},
        {"gb", kF12, kShift, 0, 51, 1, 0},
        {"gb", kLeft, 0, 0, 11, 0, 0},
        {"gb", kUp, kCtrl, 0, 12, 8, 0},
        {"gb", kMenu, 0, 0, 59, 0, 0}, // the context menu key
        {"de", kDeZ, 0, 'z', 0, 0, 'z'},
        {"de", kQ, kAltGr, 'q', 0, 2, '@'},
        {"de", kDeAcute, 0, 0, 0, 0, 0}, // a dead key types nothing by itself
        {"gb", kUnused, 0, 0, 0, 0, 0},  // nor does a key without a symbol
    };
    std::map<std::string, std::unique_ptr<CompiledLayout>> layouts;
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.layout) + " key " + std::to_string(c.key) + " state " +
                     std::to_string(c.state));
        auto& layout = layouts[c.layout];
        if (!layout) layout = std::make_unique<CompiledLayout>(c.layout);
        if (!layout->keymap) GTEST_SKIP() << "no keyboard data for " << c.layout;
        Platform::Cocoa::KeyTranslator keys(layout->keymap);
        VstKeyCode code = VSTGUI::CreateVstKeyCodeFromNSEvent(keys.translate(true, c.key, c.state));
        const Qx::PelornKeyCode key = Qx::keyDownCode(code);
        EXPECT_EQ(key.character, c.character);
        EXPECT_EQ(key.virt, c.virt);
        EXPECT_EQ(key.modifier, c.modifier);
        EXPECT_EQ(key.typed, c.typed);
        EXPECT_EQ(key.release, 0);
    }
}

// A dead key marks the key after it: what the two type together no single key typed, so it comes
// as the typed character without a character of its own. A key that ends no sequence, or a
// release in between, changes nothing.
TEST(KeyTranslation, ADeadKeyMarksTheNextKey)
{
    constexpr uint16_t kShift = 1;
    constexpr uint8_t kAcute = 21, kE = 26, kQ = 24, kShiftL = 50;
    struct Press
    {
        bool down;
        uint8_t key;
        uint16_t state;
    };
    struct Case
    {
        std::vector<Press> presses;
        uint32_t character;
        uint8_t modifier;
        uint8_t typed;
    };
    const Case cases[] = {
        {{{true, kAcute, 0}, {false, kAcute, 0}, {true, kE, 0}}, 0, 0, 0xE9},
        {{{true, kAcute, 0}, {true, kShiftL, 0}, {true, kE, kShift}}, 0, 1, 0xC9},
        {{{true, kAcute, 0}, {true, kQ, 0}}, 'q', 0, 'q'},
        {{{true, kAcute, 0}, {true, kQ, 0}, {true, kE, 0}}, 'e', 0, 'e'},
    };
    CompiledLayout layout("de");
    if (!layout.keymap) GTEST_SKIP() << "no keyboard data for de";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.presses.size());
        Platform::Cocoa::KeyTranslator keys(layout.keymap);
        Platform::Cocoa::Event last;
        for (const Press& p : c.presses)
            last = keys.translate(p.down, p.key, p.state);
        VstKeyCode code = VSTGUI::CreateVstKeyCodeFromNSEvent(last);
        const Qx::PelornKeyCode key = Qx::keyDownCode(code);
        EXPECT_EQ(key.character, c.character);
        EXPECT_EQ(key.modifier, c.modifier);
        EXPECT_EQ(key.typed, c.typed);
    }
}

TEST(KeyTranslation, ACodePointBeyondAByteTypesNoByteButStaysTheCharacter)
{
    // U+263A would read as ':' (0x3A) if it were cut to its low byte; U+013A as ':' too. The
    // whole code point stays, for a text box to insert.
    for (int32_t character : {0x263A, 0x013A, 0x1F600}) {
        VstKeyCode code{character, 0, 0};
        const Qx::PelornKeyCode key = Qx::keyDownCode(code);
        EXPECT_EQ(key.typed, 0) << std::hex << character;
        EXPECT_EQ(key.character, uint32_t(character)) << std::hex << character;
    }
}

// Keeps, for each key it is handed, whether it was a release and the frames' state then current.
class StateEditor : public Qx::IEditor
{
public:
    struct Seen
    {
        int release;
        Qx::FrameState* current;
    };
    bool onKeyDown(Qx::PelornKeyCode key) override { return see(key); }
    bool onKeyUp(Qx::PelornKeyCode key) override { return see(key); }
    std::vector<Seen> seen;

private:
    bool see(const Qx::PelornKeyCode& key)
    {
        seen.push_back({key.release, Qx::FrameState::current()});
        return true;
    }
};

TEST(KeyTranslation, AKeyEntersItsEditorWithThatEditorsFrameStateCurrent)
{
    StateEditor a, b;
    Qx::FrameState* stateA = Qx::FrameState::acquire(&a);
    Qx::FrameState* stateB = Qx::FrameState::acquire(&b);
    stateB->makeCurrent();
    VstKeyCode code{'a', 0, 0};
    EXPECT_TRUE(Qx::keyDownToEditor(&a, code));
    EXPECT_TRUE(Qx::keyUpToEditor(&b, code));
    EXPECT_TRUE(Qx::keyUpToEditor(&a, code));
    ASSERT_EQ(a.seen.size(), 2u);
    ASSERT_EQ(b.seen.size(), 1u);
    EXPECT_EQ(a.seen[0].release, 0);
    EXPECT_EQ(a.seen[0].current, stateA);
    EXPECT_EQ(b.seen[0].release, 1);
    EXPECT_EQ(b.seen[0].current, stateB);
    EXPECT_EQ(a.seen[1].current, stateA);
    EXPECT_FALSE(Qx::keyDownToEditor(nullptr, code));
    Qx::FrameState::release(stateA);
    Qx::FrameState::release(stateB);
}

} // namespace
