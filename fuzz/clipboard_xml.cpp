// Selection XML pasted from the pasteboard: the first byte places the one-cell target, the rest is
// the text. Whatever the text, every write stays inside the target pattern, the pasted block is a
// valid block of it, and a block that loaded is written again as text that loads.
#include <cstdint>
#include <string>

#include "base/MemoryFile.h"
#include "model/PelornClipboard.h"
#include "model/PelornPattern.h"

namespace {

void checkPattern(const Qx::PelornPattern& pattern)
{
    for (const Qx::PelornTrack* track : pattern.tracks.tracks) {
        if (!track) continue;
        for (int row = track->rows(); row < 256; ++row)
            if (track->cells.get(row)) __builtin_trap();
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1 || size > 1u << 20) return 0;
    static Qx::PelornPattern* pattern = new Qx::PelornPattern;
    pattern->clear(48);

    Qx::PelornSelection target;
    target.pattern = pattern;
    target.active = 1;
    target.start.channel = target.end.channel = int16_t(data[0] & 63);
    target.start.row = target.end.row = int16_t((data[0] >> 2) % 48);
    target.check();

    Qx::PelornClipboard clipboard;
    Qx::CMemoryFile file(data + 1, uint32_t(size - 1));
    const bool loaded = clipboard.load(file, target);
    checkPattern(*pattern);
    checkPattern(*clipboard.pattern);
    if (!loaded) return 0;
    if (target.active && (target.start.channel < 0 || target.end.channel > 63 || target.start.row < 0 ||
                          target.end.row >= pattern->length() || target.start.row > target.end.row))
        __builtin_trap();

    std::string text;
    clipboard.xml(text);
    Qx::PelornClipboard again;
    Qx::CMemoryFile written(text.data(), uint32_t(text.size()));
    if (!again.load(written, target)) __builtin_trap();
    checkPattern(*pattern);
    return 0;
}
