// The menu confined to a strip 100 points wide.
#include "platform/cocoa/Application.h"
#include "platform/cocoa/MenuNew.h"

#include <gtest/gtest.h>

using namespace Platform::Cocoa;

namespace {

// Answers with whatever rect a test has set and keeps the screen pointer it was passed, so a test
// can check what the menu asked for as well as what it made of the answer.
class Confining : public MenuDelegate
{
public:
    NSRect confinementRectForMenu(const NSMenuNew&, const Screen* s) override
    {
        screen = s;
        return rect;
    }
    NSRect rect;
    const Screen* screen = nullptr;
};

TEST(MenuNewTest, TheConfinementIsTheDelegatesNarrowedTo100Points)
{
    const struct
    {
        NSRect delegates;
        NSRect confined;
    } cases[] = {
        {{20, 30, 600, 400}, {20, 30, 100, 400}},
        {{0, 0, 40, 10}, {0, 0, 100, 10}},
    };
    // The width is replaced, not capped: 600 shrinks to 100 and 40 grows to 100, while origin and
    // height pass through.
    for (const auto& c : cases) {
        Confining delegate;
        delegate.rect = c.delegates;
        NSMenuNew menu;
        menu.delegate = &delegate;
        EXPECT_EQ(menu.confinementRectForMenu(&Screen::main()), c.confined);
        EXPECT_EQ(delegate.screen, &Screen::main());
    }
    // With no delegate the narrowing starts from a zero rect, so just the width is non-zero.
    NSMenuNew alone;
    EXPECT_EQ(alone.confinementRectForMenu(&Screen::main()), (NSRect{0, 0, 100, 0}));
}

} // namespace
