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
    static const Qx::PelornCommandInfo root[] = {
        {Qx::Copy, "Copy", "&Copy", "", 0},
        {Qx::Cut, "Cut", "Cu&t", "", 0},
        {Qx::Paste, "Paste", "&Paste", "", 0},
        {Qx::PatternEditor, "PatternEditor", "Pattern Editor", "", 0},
    };
    static const Qx::PelornCommandInfo editor[] = {
        {Qx::Undo, "Undo", "Undo", "", 0},
        {Qx::Pattern, "Pattern", "Pattern", "", 0},
    };
    static const Qx::PelornCommandInfo pattern[] = {
        {Qx::SelectChannel, "SelectChannel", "Select channel", "", 0},
        {Qx::NoteEntry, "NoteEntry", "Note Entry", "", 0},
    };
    static const Qx::PelornCommandInfo notes[] = {
        {Qx::C_0, "C-0", "C-0", "", 0},
        {Qx::Cs0, "C#0", "C#0", "", 0},
    };
    Qx::PelornCommandScheme& scheme = Qx::_commands;
    scheme.children.clear();
    scheme.addChildren(root, 4);
    scheme.getChild("PatternEditor")->addChildren(editor, 2);
    scheme.getChild("PatternEditor.Pattern")->addChildren(pattern, 2);
    scheme.getChild("PatternEditor.Pattern.NoteEntry")->addChildren(notes, 2);
    const struct
    {
        const char* path;
        const char* key;
    } bindings[] = {
        {"Copy", "Cmd-c"},
        {"Cut", "Cmd-x"},
        {"Paste", "Cmd-v"},
        {"PatternEditor.Undo", "Cmd-z"},
        {"PatternEditor.Pattern.SelectChannel", "Cmd-a"},
        {"PatternEditor.Pattern.NoteEntry.C-0", "z"},
        {"PatternEditor.Pattern.NoteEntry.C#0", "s"},
    };
    for (const auto& b : bindings)
        scheme.getChild(b.path)->addKey(named(b.key));
}

inline void clearScheme()
{
    Qx::_commands.children.clear();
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
