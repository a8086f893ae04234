#pragma once
// A vertical grid over a pattern of the engine's song with an undo history attached, the live
// key scheme, and helpers that run grid commands and keys and read what they left.
#include "base/PelornCommandScheme.h"
#include "engine/Global.h"
#include "model/PelornModule.h"
#include "model/Undo.h"
#include "platform/cocoa/Pasteboard.h"
#include "ui/EditorView.h"
#include "ui/VSTMainFrame.h"

#include "tests/pattern/GridFixture.h"
#include "tests/support/TempDir.h"

#include <memory>
#include <string>

namespace QxTest {

// The user folders point at a fresh folder before the engine reads its preferences and until
// after it wrote them.
struct TemporaryUserRoot
{
    TempDir temp;
};

// The class's name is also a command's.
typedef class Qx::Undo UndoHistory;

class GridEditFixture : protected TemporaryUserRoot, public GridFixture
{
protected:
    GridEditFixture()
    {
        Qx::_commands.init();
        Qx::PelornPatternUI::lastcmd = Qx::NoCommand;
        Qx::PelornPatternUI::repeat = 0;
        Platform::Cocoa::Pasteboard::general().clearContents();
        Platform::Cocoa::Pasteboard::drag().clearContents();
        editor.mainFrame = &main;
        main.create(&host, &editor);
        engine->preferences.midiinmode = 0;
        editor.octave = 4;
        editor.instrument = 3;
        song().patterns[0].setLength(64);
        attach(&song().patterns[0]);
    }

    ~GridEditFixture() override { editor.mainFrame = nullptr; }

    Qx::PelornModule& song() { return engine->song; }
    Qx::PelornPattern& shown() { return *grid().pattern; }
    // Binds the vertical grid to a pattern with the history attached.
    void attach(Qx::PelornPattern* p, bool withHistory = true)
    {
        grid()(p, &editor, withHistory ? &history : nullptr, Qx::Rect{0, 0, 900, 420});
        grids.setLayout(0);
        grid().updateChannels();
        grid().buildText();
    }
    bool run(int command)
    {
        Qx::PelornSubrow scratch;
        return grid().dispatcher(Qx::PELORN_COMMAND(command), scratch);
    }
    bool runOn(int command, Qx::PelornSubrow& cell)
    {
        return grid().dispatcher(Qx::PELORN_COMMAND(command), cell);
    }
    void select(int firstChannel, int firstRow, int lastChannel, int lastRow)
    {
        Qx::PelornSelection& s = info.selection;
        s.active = 1;
        s.flags = 0;
        s.pattern = grid().pattern;
        s.start = at(firstChannel, firstRow);
        s.end = at(lastChannel, lastRow);
        s.check();
    }
    Qx::PelornRow& cellOf(int c, int r) { return shown().tracks[c].cells[r]; }
    void note(int c, int r, int pitch, int instrument = 1, int volume = 65535)
    {
        Qx::PelornRow& cell = cellOf(c, r);
        cell.pitch = int16_t(pitch);
        cell.instrument.number = uint16_t(instrument);
        cell.volume = uint16_t(volume);
    }
    const std::string& pending() const { return history.pending; }
    // Runs a command and answers the label of the undo step it left: its snapshot's, or the one
    // still pending; empty when it left none. What the dispatcher answered goes to `answered`.
    std::string labelled(int command)
    {
        history.pending.clear();
        const int count = history.count();
        const UndoHistory::Entry* newest = history.entry(0);
        answered = run(command);
        if (!history.pending.empty()) return history.pending;
        const UndoHistory::Entry* now = history.entry(0);
        return now && (history.count() != count || now != newest) ? std::string(now->label) : std::string();
    }
    bool answered = false;
    std::string status() const { return Qx::_global ? Qx::_global->log.getStatus() : std::string(); }
    std::string newest() const { return Qx::_global ? Qx::_global->log.getNewest(0) : std::string(); }
    // The newest snapshot's label without its pattern number.
    std::string snapshot() const
    {
        const UndoHistory::Entry* e = history.entry(0);
        if (!e) return std::string();
        std::string l = e->label;
        const std::size_t colon = l.find(": ");
        return colon == std::string::npos ? l : l.substr(colon + 2);
    }
    // The first key bound to a command in a context of the live scheme.
    static Qx::PelornKeyCode keyFor(const char* context, int id)
    {
        if (Qx::PelornCommand* node = Qx::_commands.getChild(context))
            for (const Qx::PelornCommand& child : node->children)
                if (child.info.id == id && !child.keys.empty()) return child.keys.front().key;
        return Qx::PelornKeyCode();
    }
    static Qx::PelornKeyCode virt(int v, int modifier = 0)
    {
        Qx::PelornKeyCode k;
        k.virt = uint8_t(v);
        k.modifier = uint8_t(modifier);
        return k;
    }
    static Qx::PelornKeyCode typed(char c, int modifier = 0)
    {
        Qx::PelornKeyCode k;
        k.character = uint32_t(c);
        k.typed = uint8_t(c);
        k.modifier = uint8_t(modifier);
        return k;
    }
    void press(Qx::PelornKeyCode key) { grid().keyboard(key); }

    UndoHistory history{&engine->song};
    ::EditorView host{{0, 0, 1280, 800}};
    Qx::VSTMainFrame main;
};

} // namespace QxTest
