// The guitar's body-impulse reading on any bytes: read into a slot chosen by the first byte,
// normalised, padded with the others, then plucked and rendered, so that every frame the
// impulse promises is read.
#include <cmath>
#include <cstdint>
#include <memory>

#include "base/MemoryFile.h"
#include "engine/Guitar.h"
#include "engine/PelornNotes.h"
#include "engine/PelornOutput.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1 || size > 1u << 16) return 0;
    static Qx::Guitar* guitar = [] {
        auto* g = new Qx::Guitar();
        g->init(44100.0f);
        return g;
    }();
    const int slot = data[0] & 7;
    Qx::CMemoryFile image(data + 1, uint32_t(size - 1));
    guitar->readImpulse(slot, image);
    guitar->padImpulses();
    const Qx::GuitarDsp::Body& body = guitar->bodies[slot];
    if (body.samples) {
        float peak = 0.0f;
        for (int i = 0; i < body.frames; ++i)
            peak = std::fmax(peak, std::fabs(body.samples[i]));
        if (peak > 0.5f + 1e-5f && std::isfinite(peak)) __builtin_trap();
    }
    Qx::Channel record, bound;
    record.clear(0);
    bound.clear(0);
    Qx::ChannelX runtime(bound);
    Qx::Note note;
    note.channelRecord = &record;
    note.effects = &runtime;
    note.pitch = 60;
    note.velocity = 64;
    guitar->preset.values[9 + 3] = float(slot);
    guitar->prepareNote(0, note);
    static Qx::PelornOutput out;
    for (int block = 0; block < 4; ++block) {
        out.clear(2048);
        guitar->output(&out);
    }
    guitar->stop();
    return 0;
}
