// Keys, mouse events and grid commands driven into a vertical grid over a small song: five bytes
// per event (kind, then the event's fields). Whatever arrives, nothing crashes, the cursor stays
// inside the grid, the pattern keeps a length of 1 to 256 rows and every cell holds only values
// a cell can hold.
#include <cstdint>
#include <cstring>

#include "base/PelornCommandScheme.h"
#include "editor/PelornEditor.h"
#include "engine/Pelorn.h"
#include "fuzz/FuzzSupport.h"
#include "model/PelornPattern.h"
#include "model/Undo.h"
#include "pattern/PelornPatternUI.h"

namespace {

struct Rig
{
    Rig()
    {
        QxFuzz::scratch();
        Qx::_commands.init();
        editor.engine = engine;
        grids = new Qx::PelornPatternUI_XY();
        history = new class Qx::Undo(&engine->song);
    }
    Qx::Pelorn* engine = new Qx::Pelorn();
    Qx::PelornEditor editor{nullptr};
    Qx::PelornPatternUI_XY* grids;
    class Qx::Undo* history;
};

bool validHex(char c)
{
    return Qx::HexValues[static_cast<unsigned char>(c)] >= 0;
}

void checkCell(const Qx::PelornSubrow& s)
{
    const int note = s.pitch & 0xFF;
    if (s.pitch >= 0 && !(note <= 119 || (note >= 125 && note <= 127))) __builtin_trap();
    for (uint16_t v : {s.volume, s.panning})
        if (v != 65535 && v > 64) __builtin_trap();
    if (s.instrument.number > 262) __builtin_trap();
    if (!validHex(s.parameter[0]) || !validHex(s.parameter[1])) __builtin_trap();
}

void check(const Qx::PelornPatternUI& grid)
{
    const Qx::PelornPattern& p = *grid.pattern;
    if (p.length() < 1 || p.length() > 256) __builtin_trap();
    const Qx::Position& c = grid.editInfo->cursor;
    if (c.channel < 0 || c.channel > 63 || c.row < 0 || c.row >= p.length()) __builtin_trap();
    for (const Qx::PelornTrack* t : p.tracks.tracks) {
        if (!t) continue;
        if (t->rows() > 256) __builtin_trap();
        for (int r = 0; r < 256; ++r) {
            const Qx::PelornRow* row = t->cells.get(r);
            if (!row) continue;
            if (r >= t->rows()) __builtin_trap();
            checkCell(*row);
            if (row->extraSubrows)
                for (const Qx::PelornSubrow& s : *row->extraSubrows)
                    checkCell(s);
        }
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // Forty events are plenty to reach any state; longer inputs only slow the search.
    if (size > 200) return 0;
    static Rig* rig = new Rig();
    Qx::PelornPattern& pattern = rig->engine->song.patterns[0];
    pattern.clear(64);
    for (int c = 0; c < 8; ++c)
        for (int r = 0; r < 64; r += 3) {
            Qx::PelornRow& cell = pattern.tracks[c].cells[r];
            cell.pitch = int16_t(36 + (c * 7 + r) % 48);
            cell.instrument.number = uint16_t(1 + c % 3);
            cell.volume = uint16_t(r % 65);
        }
    rig->history->clear();
    Qx::PelornPatternUI_Y& grid = *rig->grids->vertical;
    grid(&pattern, &rig->editor, rig->history, Qx::Rect{0, 0, 900, 420});
    rig->grids->setLayout(0);
    grid.updateChannels();
    Qx::PelornEditInfo& info = rig->grids->editInfo;
    info.cursor = Qx::Position{};
    info.selection = Qx::PelornSelection{};
    info.subrowMode = 0;
    grid.setAnnotationEdit(false);
    grid.amplify.open = false;
    grid.buildText();

    for (size_t i = 0; i + 5 <= size; i += 5) {
        const uint8_t* e = data + i;
        switch (e[0] % 4) {
        case 0:
        case 1: {
            Qx::PelornKeyCode key;
            key.character = e[1];
            key.virt = uint8_t(e[2] % 60);
            key.modifier = uint8_t(e[3] & 15);
            key.typed = e[4];
            key.repeat = int16_t(e[0] >> 7);
            grid.keyboard(key);
            break;
        }
        case 2: {
            const int x = int(int8_t(e[1])) * 8, y = int(e[2]) * 3 - 60;
            grid.mouse(Qx::Point{x, y}, e[3] | (e[4] & 3) << 8);
            break;
        }
        default: {
            // The dispatcher's own range, with the clipboard and pasteboard commands but without
            // the audio render, which is slow and reads no input.
            int command = (e[1] | e[2] << 8) % 320;
            if (command == Qx::CopyAudio) command = Qx::Copy;
            info.subrowMode = e[3] & 1;
            Qx::PelornSubrow scratch;
            grid.dispatcher(Qx::PELORN_COMMAND(command), scratch);
            break;
        }
        }
        grid.checkCursor(true);
        check(grid);
    }
    return 0;
}
