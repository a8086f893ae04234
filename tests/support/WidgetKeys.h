#pragma once
// Keys, a small key scheme and pixel comparisons for the widget tests.
#include "base/PelornCommandScheme.h"
#include "base/PelornKeyCode.h"
#include "ui/IDrawContext.h"

namespace QxTest {

inline Qx::PelornKeyCode character(char c)
{
    Qx::PelornKeyCode k;
    k.character = uint8_t(c);
    k.typed = uint8_t(c);
    return k;
}

inline Qx::PelornKeyCode virtualKey(uint8_t virt, uint8_t modifier = 0)
{
    Qx::PelornKeyCode k;
    k.virt = virt;
    k.modifier = modifier;
    return k;
}

inline Qx::PelornKeyCode named(const char* text)
{
    return Qx::PelornKeyCode::fromString(text);
}

// Copy, Cut and Paste (Cmd-c, Cmd-x, Cmd-v) at the root, Undo (Cmd-z) for the pattern editor,
// SelectChannel (Cmd-a) for its pattern, C-0 on "z" and C#0 on "s" for note entry.
inline void installTestScheme()
{
    Qx::PelornCommand& root = Qx::_commands.root;
    root.children.clear();
    root.add(Qx::Copy, "Copy").bind(named("Cmd-c"));
    root.add(Qx::Cut, "Cut").bind(named("Cmd-x"));
    root.add(Qx::Paste, "Paste").bind(named("Cmd-v"));
    Qx::PelornCommand& editor = root.add(2, "PatternEditor");
    editor.add(Qx::Undo, "Undo").bind(named("Cmd-z"));
    Qx::PelornCommand& pattern = editor.add(3, "Pattern");
    pattern.add(Qx::SelectChannel, "SelectChannel").bind(named("Cmd-a"));
    Qx::PelornCommand& notes = pattern.add(4, "NoteEntry");
    notes.add(Qx::C_0, "C-0").bind(named("z"));
    notes.add(Qx::Cs0, "C#0").bind(named("s"));
}

inline void clearScheme()
{
    Qx::_commands.root.children.clear();
}

// The pixel as 0xRRGGBB.
inline uint32_t rgb(Qx::IDrawContext& ctx, int x, int y)
{
    return ctx.getPixel(x, y).value & 0xFFFFFF;
}

inline uint32_t rgb(Qx::ColourRGB c)
{
    return c.value >> 8;
}

// True when the area r of a equals the same area of b.
inline bool sameArea(Qx::IDrawContext& a, Qx::IDrawContext& b, const Qx::Rect& r)
{
    for (int y = r.top; y < r.bottom; ++y)
        for (int x = r.left; x < r.right; ++x)
            if (rgb(a, x, y) != rgb(b, x, y)) return false;
    return true;
}

} // namespace QxTest
