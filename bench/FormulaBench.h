#pragma once
// The song that formula benchmarks run against: made once per program, its pattern 0 filled by
// the caller and bound to the formula context with the current cell at [41:10].
#include "engine/Global.h"
#include "formula/PelornParser.h"
#include "model/PelornModule.h"
#include "model/PelornRow.h"

namespace QxBench {

template <class Fill> Qx::PelornPattern& boundPattern(int rows, int channels, Fill fill)
{
    using Qx::Formula::PelornParser;
    static Qx::Global* global = new Qx::Global;
    Qx::_global = global;
    static Qx::PelornModule* song = [&] {
        auto* s = new Qx::PelornModule;
        s->clear(125, 6, 4);
        Qx::PelornPattern& p = s->patterns[0];
        if (rows != p.length()) p.setLength(rows);
        for (int channel = 0; channel < channels; ++channel)
            for (int row = 0; row < rows; ++row)
                fill(p.tracks[channel].cells[row], channel, row);
        return s;
    }();
    static PelornParser* parser = new PelornParser;
    (void)parser;
    PelornParser::m->song = song;
    PelornParser::m->pattern = &song->patterns[0];
    PelornParser::m->cell = Qx::Position{40, 9, 0, 0, 0};
    PelornParser::m->recording = false;
    return song->patterns[0];
}

} // namespace QxBench
