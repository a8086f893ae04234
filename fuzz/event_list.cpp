// Event-list text of another sequencer pasted into a pattern: the first two bytes pick the
// pattern's beat and bar steps, the third the paste position, the rest is the pasteboard's text.
// Every note lands inside the pattern with a pitch and volume a cell can hold.
#include <cstdint>
#include <string>

#include "base/Clipboard.h"
#include "model/LogicClipboard.h"
#include "model/PelornClipboard.h"
#include "model/PelornPattern.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 3 || size > 1u << 18) return 0;
    static Qx::PelornPattern* pattern = new Qx::PelornPattern;
    pattern->clear(40);
    pattern->minorStep = data[0] % 13;
    pattern->majorStep = data[1] % 40;
    const std::string text(reinterpret_cast<const char*>(data + 3), size - 3);

    Qx::LogicClipboard parser(text);
    for (const Qx::LogicClipboard::Note& note : parser.notes())
        if (note.pitch < 0 || note.pitch > 119 || note.velocity < 0 || note.velocity > 199 ||
            note.channel < 1 || note.channel > 99)
            __builtin_trap();

    Qx::System::Clipboard::setText(text);
    Qx::Position pos;
    pos.channel = int16_t(data[2] & 63);
    pos.row = int16_t(data[2] >> 2);
    Qx::PelornClipboard clipboard;
    clipboard.pasteExternal(pattern, pos);
    for (const Qx::PelornTrack* track : pattern->tracks.tracks) {
        if (!track) continue;
        for (int row = 0; row < 256; ++row) {
            const Qx::PelornRow* cell = track->cells.get(row);
            if (!cell) continue;
            if (row >= pattern->length()) __builtin_trap();
            if (cell->pitch > 119 && cell->pitch != 127) __builtin_trap();
            if (cell->volume > 64 && cell->volume != 65535) __builtin_trap();
        }
    }
    return 0;
}
