#pragma once
// What the module readers promise of the song they fill, whatever the bytes: every sample's
// frames, guards included, are there to read, its loops lie inside them, and every cell sits
// inside its pattern with a pitch the song can hold; and of their messages, that a file gets at
// most one line for each kind of message, however often it repeats a fault.
#include <cstdint>

#include "engine/Global.h"
#include "model/PelornModule.h"

namespace QxFuzz {

// The log the readers' messages land in: the process-wide state, made once, that applies this
// thread's messages at once.
inline Qx::Log& readerLog()
{
    static Qx::Log& log = []() -> Qx::Log& {
        auto* global = new Qx::Global; // lives to the end of the program
        Qx::_global = global;
        global->log.setReaderThread();
        return global->log;
    }();
    return log;
}

// Lines logged so far, to give checkMessages after a load.
inline int loggedLines()
{
    return readerLog().getTotal();
}

// Traps when a load logged more lines since `before` than its reader has kinds of message.
inline void checkMessages(int before, int kinds)
{
    if (loggedLines() - before > kinds) __builtin_trap();
}

inline void checkModuleSong(const Qx::PelornModule& song, int result)
{
    if (result < 0 || result > 2) __builtin_trap();
    volatile float sum = 0;
    for (int n = 0; n < Qx::PelornModule::kSamples; n++) {
        const Qx::PelornSample& sample = song.instruments.samples()[n];
        const Qx::PelornWave& wave = sample.data.data;
        if (wave.empty()) continue;
        if (wave.frames != sample.data.length + Qx::PelornSampleFile::kGuardFrames) __builtin_trap();
        for (uint32_t c = 0; c < wave.channels; c++)
            for (int64_t i = -1; i < int64_t(wave.frames); i++)
                sum = sum + wave.data[c][i];
        for (const Qx::Loop* loop :
             {static_cast<const Qx::Loop*>(&sample.loop), static_cast<const Qx::Loop*>(&sample.sustain)})
            if (loop->type != Qx::Loop::Off && (loop->begin >= loop->end || loop->end > sample.data.length))
                __builtin_trap();
    }
    for (int i = 0; i < song.instruments.count(); i++)
        for (const Qx::PelornEnvelope& e : song.instruments[i].envelopes)
            if (e.count > uint32_t(Qx::PelornEnvelope::kNodes)) __builtin_trap();
    for (const Qx::PelornPattern& p : song.patterns)
        for (const Qx::PelornTrack* t : p.tracks.tracks) {
            if (!t) continue;
            for (int r = 0; r < 256; r++) {
                const Qx::PelornRow* cell = t->cells.get(r);
                if (!cell) continue;
                if (r >= p.length() || cell->pitch > 127) __builtin_trap();
            }
        }
}

} // namespace QxFuzz
