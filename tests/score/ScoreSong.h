#pragma once
// A song made in the test with one pattern to select from, and the texts the formats write.
#include "model/PelornModule.h"
#include "model/PelornPattern.h"
#include "model/PelornSelection.h"
#include "score/Format.h"
#include "score/Rules.h"
#include "ui/View.h"

#include <memory>
#include <string>

namespace QxTest {

struct ScoreSong
{
    ScoreSong()
    {
        song->clear(120.0, 6.0, 4); // 64 rows, bars of 16, beats of 4
    }

    Qx::PelornPattern& pattern() { return song->patterns[0]; }

    // A note (or code) with an instrument and an effect character at a cell.
    Qx::PelornRow& note(int channel, int row, int pitch, int instrument = 1, char effect = '.')
    {
        Qx::PelornRow& cell = pattern().tracks[channel].cells[row];
        cell.pitch = static_cast<std::int16_t>(pitch);
        cell.instrument.number = static_cast<std::uint16_t>(instrument);
        Qx::Score::effectOf(cell) = effect;
        return cell;
    }

    Qx::PelornSelection select(int firstChannel, int firstRow, int lastChannel, int lastRow)
    {
        Qx::PelornSelection s;
        s.active = 1;
        s.start.channel = static_cast<std::int16_t>(firstChannel);
        s.start.row = static_cast<std::int16_t>(firstRow);
        s.end.channel = static_cast<std::int16_t>(lastChannel);
        s.end.row = static_cast<std::int16_t>(lastRow);
        s.pattern = &pattern();
        s.song = song.get();
        return s;
    }

    std::unique_ptr<Qx::PelornModule> song = std::make_unique<Qx::PelornModule>();
};

// A part that takes every instrument and the channels first..last.
inline Qx::Score::Part partOf(int first, int last)
{
    Qx::Score::Part part{};
    for (auto& i : part.instruments)
        i = 1;
    for (int c = first; c <= last; ++c)
        part.channels[c] = 1;
    return part;
}

// The whole text of one conversion.
inline std::string convert(Qx::Score::Format& format, const Qx::PelornSelection& selection,
                           Qx::Size size = {300, 100})
{
    Qx::Score::Stream out;
    format.convert(selection, size, out);
    return out.str();
}

} // namespace QxTest
