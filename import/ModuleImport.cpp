/*
 * Opens a module or MIDI file, clears the target song and passes both to a format's loader, along
 * with the helpers such a loader needs. For sample data, readPCM yields integer-valued floats,
 * finishFrames fills the guard frames after them, and scaleFrames brings both to playing level.
 * Messages go out through the process-wide state. Extent remembers the earliest missing part of a
 * truncated file until the load asks for its final answer.
 */
#include "import/ModuleImport.h"

#include <algorithm>
#include <cstring>

#include "base/MemoryFile.h"
#include "engine/Global.h"
#include "engine/Pelorn.h"
#include "instruments/Loop.h"
#include "instruments/PelornSampleFile.h"

namespace Qx::Import {

static void message(const char* prefix, const char* text, float value)
{
    if (!_global) return;
    _global->notify(std::string(prefix) + text, Listener::Message, value);
}

int loadFile(Pelorn& engine, const char* path, PelornModule* song,
             const std::function<int(CMemoryFile& file, PelornModule& song)>& load)
{
    PelornModule& target = song ? *song : engine.song;
    // Clearing comes before the open, so a null or unreadable path still leaves an emptied song.
    target.clear(120.0, 6.0, 4);
    CMemoryFile file;
    if (!path || !file.open(path)) return NotLoaded;
    return load(file, target);
}

void Extent::need(uint64_t start, uint64_t bytes, const std::string& what)
{
    // Only a gap that starts before the earliest known one replaces it, so parts may be announced
    // in any order: gaps at 900 and then 500 leave 500.
    if (start + bytes <= size || start >= first) return;
    first = start;
    missing = what;
}

int Extent::answer(int result) const
{
    if (!cut()) return result;
    error(("File is cut short: " + missing + " and what follows are missing.").c_str());
    return result == NotLoaded ? NotLoaded : Partial;
}

void error(const char* text)
{
    message("ERROR: ", text, 1.0f);
}

void warning(const char* text)
{
    message("WARNING: ", text, 0.0f);
}

std::string fieldText(const CMemoryFile& file, uint32_t offset, uint32_t size)
{
    // Subtracting the offset, once it is known to fit, avoids a 32-bit wrap that adding a huge
    // size could cause.
    if (offset > file.size || size > file.size - offset) return {};
    const char* begin = reinterpret_cast<const char*>(file.data) + offset;
    return std::string(begin, strnlen(begin, size));
}

void readPCM(CMemoryFile& file, float* out, uint32_t frames, int bits, bool isSigned)
{
    const uint32_t width = bits == 16 ? 2 : 1;
    // Whole frames only: 7 remaining bytes of 16-bit data hold 3 frames, and the rest get the fill
    // value below.
    const uint32_t held = uint32_t(std::min<uint64_t>(frames, file.remaining() / width));
    const unsigned char* in = file.cursor();
    if (width == 2) {
        for (uint32_t i = 0; i < held; i++) {
            const uint16_t raw = uint16_t(in[2 * i] | in[2 * i + 1] << 8);
            out[i] = float(isSigned ? int32_t(int16_t(raw)) : int32_t(raw) - 32768);
        }
    } else {
        for (uint32_t i = 0; i < held; i++)
            out[i] = float(isSigned ? int32_t(int8_t(in[i])) : int32_t(in[i]) - 128);
    }
    // Frames past the end read as 0 bytes: the centre for unsigned data is then -2^(bits-1).
    const float missing = isSigned ? 0.0f : -float(1u << (bits == 16 ? 15 : 7));
    for (uint32_t i = held; i < frames; i++)
        out[i] = missing;
    file.skip(size_t(frames) * width);
}

void finishFrames(PelornSampleFile& sample, uint32_t frames)
{
    sample.rebuildPreview();
    PelornWave& wave = sample.data;
    for (uint32_t c = 0; c < wave.channels && c < 2; c++) {
        float* x = wave.data[c];
        if (!x) continue;
        const float last = frames ? x[frames - 1] : 0.0f;
        for (uint32_t i = frames; i < wave.frames; i++)
            x[i] = last;
    }
}

void scaleFrames(PelornSampleFile& sample, int bits)
{
    PelornWave& wave = sample.data;
    if (bits < 1 || bits > 16 || wave.empty()) return;
    // Full scale lands on one half: a 16-bit -32768 becomes -32768 / 65536 = -0.5.
    const float scale = 1.0f / float(1u << bits);
    for (uint32_t c = 0; c < wave.channels && c < 2; c++)
        if (float* x = wave.data[c])
            for (uint32_t i = 0; i < wave.frames; i++)
                x[i] *= scale;
    wave.scale = scale;
    sample.rebuildPreview();
}

void boundLoop(Loop& loop, uint32_t frames)
{
    // With 400 frames, a loop of 500 to 900 becomes 400 to 400 and is switched off.
    loop.end = std::min(loop.end, frames);
    if (loop.begin >= loop.end) {
        loop.type = Loop::Off;
        loop.begin = std::min(loop.begin, frames);
    }
    loop.prepare();
}

} // namespace Qx::Import
