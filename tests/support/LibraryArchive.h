#pragma once
// Small library archives for the loader tests: instruments numbered and labelled like the
// library's selection rows, named "Archive n", each playing one short sample of its own.
#include <cstdio>
#include <cstring>
#include <functional>
#include <memory>
#include <string>

#include "instruments/Library.h"
#include "instruments/PelornInstruments.h"
#include "instruments/ScratchArchive.h"
#include "model/PelornModule.h"

namespace QxTest {

constexpr int kLibraryFrames = 48;

// The set the archive is written from: rows 0..count-1, sample i (number i + 1) for slot i, a
// pitch envelope on slot 104. `change` may alter it before it is written.
inline std::unique_ptr<Qx::PelornInstruments>
libraryRows(int count, const std::function<void(Qx::PelornInstruments&)>& change = {})
{
    auto set = std::make_unique<Qx::PelornInstruments>(Qx::Library::kSelections, 2000);
    for (int i = 0; i < count && i < Qx::Library::kSelections; i++) {
        Qx::PelornInstrument& in = (*set)[i];
        std::memcpy(in.label, Qx::Library::selections[i].code, sizeof in.label);
        in.setName(("Archive " + std::to_string(i)).c_str());
        in.keyMap.reset(i + 1);
        Qx::PelornSample& s = set->samples()[i];
        s.setName(("Sound " + std::to_string(i)).c_str());
        if (!s.data.create(1, 16, 44100, kLibraryFrames)) continue;
        for (int f = 0; f < kLibraryFrames; f++)
            s.data.data.data[0][f] = float((f * 397 + i * 31) % 2001 - 1000);
    }
    if (count > 104) {
        Qx::PelornEnvelope& pitch = (*set)[104].envelopes[2];
        pitch.enabled = 1;
        pitch.insertNode(0, 32, 0);
        pitch.insertNode(20, 40, 0);
    }
    if (change) change(*set);
    return set;
}

// Writes instruments 0..count-1 of `set` with their samples into a "Module.xml"; without
// `close` the root element is left open, so a read of it ends early.
inline bool writeLibrary(const std::string& path, const Qx::PelornInstruments& set, int count,
                         bool close = true)
{
    return Qx::writeScratchArchive(path, "Module.xml", [&](FILE* xml, const char* archive) {
        std::fprintf(xml, "<module>\n");
        for (int i = 0; i < count; i++) {
            set[i].save(i, xml, Qx::SAVE_BUNDLE);
            set.forEachSample(i, [&](int n, const Qx::PelornSample& s) { s.save(n, xml, archive, true); });
        }
        if (close) std::fprintf(xml, "</module>\n");
        return true;
    });
}

} // namespace QxTest
