#include "platform/cocoa/Input.h"
#include "platform/cocoa/RunLoop.h"
#include "platform/cocoa/X11Input.h"

#include <gtest/gtest.h>
#include <xkbcommon/xkbcommon.h>

#include <chrono>
#include <thread>
#include <unistd.h>

using namespace Platform::Cocoa;

namespace {

// X core state bits.
constexpr uint16_t kShift = 1, kLock = 2, kControl = 4, kAlt = 8, kSuper = 64, kButton1 = 256,
                   kButton3 = 1024;

TEST(X11Input, StateBecomesModifiersAndButtons)
{
    EXPECT_EQ(modifiersFromX(kShift | kControl), uint32_t(kModifierShift | kModifierControl));
    EXPECT_EQ(modifiersFromX(kLock | kAlt | kSuper),
              uint32_t(kModifierCapsLock | kModifierOption | kModifierCommand));
    EXPECT_EQ(modifiersFromX(kButton1), 0u);
    EXPECT_EQ(buttonsFromX(kButton1 | kButton3 | kShift), uint32_t(kButtonLeft | kButtonRight));
}

// Menus name their keys with the Mac's glyphs; this desktop shows the keys as they are pressed.
TEST(X11Input, MenuKeyGlyphsBecomeTheKeysPressedHere)
{
    const std::pair<const char*, const char*> cases[] = {
        {"New (\u2318N)", "New (Ctrl+N)"},
        {"Save As... (\u21e7\u2318S)", "Save As... (Ctrl+Shift+S)"},
        {"Context Help\t\u2318H", "Context Help   Ctrl+H"},
        {"Mix \u2325\u2303M", "Mix Ctrl+Alt+M"},
        {"Plain \u00e9t\u00e9", "Plain \u00e9t\u00e9"},
        {"", ""},
    };
    for (const auto& [label, shown] : cases)
        EXPECT_EQ(keyGlyphsAsText(label), shown) << label;
}

TEST(X11Input, ButtonsWheelAndMotion)
{
    struct Case
    {
        bool press;
        uint8_t detail;
        uint16_t state;
        bool made;
        EventType type;
        uint32_t buttons;
        int axis;
        float delta;
    };
    const Case cases[] = {
        {true, 1, 0, true, EventType::MouseDown, kButtonLeft, 0, 0},
        {true, 3, kButton1, true, EventType::MouseDown, kButtonLeft | kButtonRight, 0, 0},
        {false, 1, kButton1, true, EventType::MouseUp, 0, 0, 0},
        {false, 1, kButton1 | kButton3, true, EventType::MouseUp, kButtonRight, 0, 0},
        {true, 4, 0, true, EventType::ScrollWheel, 0, 0, 1},
        {true, 5, 0, true, EventType::ScrollWheel, 0, 0, -1},
        {true, 6, 0, true, EventType::ScrollWheel, 0, 1, 1},
        {true, 7, 0, true, EventType::ScrollWheel, 0, 1, -1},
        {false, 4, 0, false, EventType::ScrollWheel, 0, 0, 0}, // the wheel's release is nothing
        {true, 9, 0, false, EventType::MouseDown, 0, 0, 0},    // a side button has no meaning here
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(int(c.detail));
        Event e;
        ASSERT_EQ(buttonEvent(c.press, c.detail, c.state | kShift, 12, 34, 2, e), c.made);
        if (!c.made) continue;
        EXPECT_EQ(e.type, c.type);
        EXPECT_EQ(e.x, 12);
        EXPECT_EQ(e.y, 34);
        EXPECT_EQ(e.modifiers, uint32_t(kModifierShift));
        if (c.type == EventType::ScrollWheel) {
            EXPECT_EQ(e.axis, c.axis);
            EXPECT_EQ(e.delta, c.delta);
        } else {
            EXPECT_EQ(e.buttons, c.buttons);
            EXPECT_EQ(e.clickCount, 2);
        }
    }
    const Event drag = motionEvent(kButton1 | kControl, 5, 6);
    EXPECT_EQ(drag.type, EventType::MouseDragged);
    EXPECT_EQ(drag.buttons, uint32_t(kButtonLeft));
    EXPECT_EQ(drag.modifiers, uint32_t(kModifierControl));
}

TEST(X11Input, ClicksCountByTimeDistanceAndButton)
{
    ClickCounter clicks;
    EXPECT_EQ(clicks.press(1, 1000, 10, 10), 1);
    EXPECT_EQ(clicks.press(1, 1200, 12, 9), 2);
    EXPECT_EQ(clicks.press(1, 1400, 12, 9), 3);
    EXPECT_EQ(clicks.press(1, 1400 + ClickCounter::kIntervalMs + 1, 12, 9), 1); // too late
    EXPECT_EQ(clicks.press(1, 2000, 30, 9), 1);                                 // too far
    EXPECT_EQ(clicks.press(3, 2100, 30, 9), 1);                                 // another button
    // The server's clock wraps after 49 days; a double click across it still counts.
    ClickCounter wrapping;
    EXPECT_EQ(wrapping.press(1, 0xFFFFFF00u, 0, 0), 1);
    EXPECT_EQ(wrapping.press(1, 0x40, 0, 0), 2);
}

class KeyTranslation : public ::testing::Test
{
protected:
    void SetUp() override
    {
        context = xkb_context_new(XKB_CONTEXT_NO_ENVIRONMENT_NAMES);
        ASSERT_NE(context, nullptr);
        const xkb_rule_names names{"evdev", "pc105", "gb", "", ""};
        keymap = xkb_keymap_new_from_names(context, &names, XKB_KEYMAP_COMPILE_NO_FLAGS);
        if (!keymap) GTEST_SKIP() << "no keyboard data to compile the gb layout";
    }
    void TearDown() override
    {
        if (keymap) xkb_keymap_unref(keymap);
        if (context) xkb_context_unref(context);
    }
    xkb_context* context = nullptr;
    xkb_keymap* keymap = nullptr;
};

TEST_F(KeyTranslation, KeysOfTheLayout)
{
    KeyTranslator keys(keymap);
    // X key codes of the pc105 "gb" layout.
    constexpr uint8_t kA = 38, kX = 53, kTwo = 11, kReturn = 36, kLeft = 113, kF1 = 67, kBackSpace = 22,
                      kEscape = 9, kShiftL = 50, kUnused = 250;
    struct Case
    {
        uint8_t code;
        uint16_t state;
        const char* characters;
        const char* plain;
        uint16_t keyCode;
    };
    const Case cases[] = {
        {kA, 0, "a", "a", kA},
        {kA, kShift, "A", "A", kA},
        {kA, kControl | kShift, "\x01", "A", kA},
        {kTwo, kShift, "\"", "\"", kTwo}, // the gb layout's Shift-2
        {kX, 0, "x", "x", 0},             // 53 would read as Escape
        {kReturn, 0, "\r", "\r", 36},
        {kEscape, 0, "\x1b", "\x1b", 53},
        {kBackSpace, 0, "\b", "\b", 51},
        {kLeft, kShift, "", "", 123},
        {kF1, 0, "", "", 122},
        {kUnused, 0, "", "", kUnused}, // a key code without a symbol types nothing
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(int(c.code));
        const Event e = keys.translate(true, c.code, c.state);
        EXPECT_EQ(e.type, EventType::KeyDown);
        EXPECT_EQ(e.characters, c.characters);
        EXPECT_EQ(e.charactersIgnoringModifiers, c.plain);
        EXPECT_EQ(e.keyCode, c.keyCode);
        EXPECT_EQ(e.modifiers, modifiersFromX(c.state));
    }
    EXPECT_EQ(keys.translate(false, kA, 0).type, EventType::KeyUp);
    EXPECT_TRUE(keys.isModifier(kShiftL));
    EXPECT_FALSE(keys.isModifier(kA));
    // Without a key map a key still arrives, typing nothing.
    KeyTranslator none(nullptr);
    EXPECT_EQ(none.translate(true, kA, 0).characters, "");
}

// The run loop as a display drives it: it sleeps in poll until a timer, a descriptor or a
// posted block needs it.
TEST(RunLoopWait, WakesForTimersDescriptorsAndPostsWithoutSpinning)
{
    RunLoop loop;
    int fds[2];
    ASSERT_EQ(::pipe(fds), 0);
    int readable = 0;
    loop.addSource(fds[0], [&] {
        char c;
        if (::read(fds[0], &c, 1) == 1) ++readable;
    });
    int fired = 0;
    loop.addTimer(30, true, [&] { ++fired; });
    EXPECT_GT(loop.msUntilNextTimer(), 0);
    EXPECT_LE(loop.msUntilNextTimer(), 30);

    // Idle: one turn sleeps until the timer and runs it, nothing more.
    const auto start = std::chrono::steady_clock::now();
    int turns = 0;
    while (fired == 0 && turns < 100) {
        loop.runOnce(-1);
        ++turns;
    }
    const auto waited = std::chrono::steady_clock::now() - start;
    EXPECT_EQ(fired, 1);
    EXPECT_LE(turns, 3);
    EXPECT_GE(waited, std::chrono::milliseconds(25));

    // A descriptor wakes it at once.
    ASSERT_EQ(::write(fds[1], "x", 1), 1);
    EXPECT_GE(loop.runOnce(1000), 1);
    EXPECT_EQ(readable, 1);

    // A block posted from another thread wakes it, and stop() ends run().
    std::thread other([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
        loop.post([&] { loop.stop(); });
    });
    loop.run();
    other.join();
    EXPECT_TRUE(loop.stopRequested());
    // A timeout with nothing ready returns with nothing run.
    RunLoop quiet;
    EXPECT_EQ(quiet.msUntilNextTimer(), -1);
    EXPECT_EQ(quiet.runOnce(1), 0);
    ::close(fds[0]);
    ::close(fds[1]);
}

} // namespace
