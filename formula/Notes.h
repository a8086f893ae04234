#pragma once
// Note helpers shared by the music functions: valid notes, written tones and block walks.
// Render thread: no allocation, no waiting.
#include <algorithm>
#include <cstdint>

#include "formula/FunctionSupport.h"
#include "model/PelornPattern.h"
#include "model/PelornRow.h"

namespace Qx::Formula::Notes {

// A subrow whose pitch is a note 0..119 (fine offsets ignored).
inline bool isNote(int16_t pitch)
{
    return pitch >= 0 && (pitch & 0x7F) <= 119;
}
inline int noteOf(int16_t pitch)
{
    return pitch & 0x7F;
}
// The pitch field of a written tone: none outside the note range.
inline int16_t tone(int pitch)
{
    return pitch >= 0 && pitch <= 119 ? int16_t(pitch) : int16_t(-1);
}

// Dependency records stay off while cells are looked up for writing.
class NoRecording
{
public:
    NoRecording() : context_(Support::context()), recording_(context_.recording)
    {
        context_.recording = false;
    }
    ~NoRecording() { context_.recording = recording_; }
    NoRecording(const NoRecording&) = delete;
    NoRecording& operator=(const NoRecording&) = delete;

private:
    Context& context_;
    bool recording_;
};

// Visits the stored cells of a block holding a note, channel by channel and down each channel,
// never past channel 63 or the pattern's rows; a block written backwards is empty, and so is
// every block once a function of the evaluation has failed.
template <class Visit> void forEachNote(const Support::Block& block, Visit visit)
{
    if (mu::Failing()) return;
    const Range& r = block.range;
    const int lastRow = std::min(r.lastRow, Support::rowLimit(block.pattern) - 1);
    const int lastChannel = std::min(r.lastChannel, 63);
    for (int channel = r.firstChannel; channel <= lastChannel; ++channel)
        for (int row = r.firstRow; row <= lastRow; ++row) {
            PelornRow* cell = Support::storedRow(block.pattern, channel, row);
            if (cell && isNote(cell->pitch)) visit(static_cast<PelornSubrow&>(*cell));
        }
}

} // namespace Qx::Formula::Notes
