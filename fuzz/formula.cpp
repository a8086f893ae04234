// A cell formula: the cell syntax rewritten by the preprocessor, compiled and evaluated in the
// first cell of a fresh song, then evaluated again with its failures kept as a status, with no
// engine running but a synthesiser and two guitar models that object paths reach (channel 0 has a
// patch, channel 1 none).
#include <cstdint>
#include <string>

#include "engine/Global.h"
#include "engine/Guitar.h"
#include "engine/PelornV2.h"
#include "formula/PelornParser.h"
#include "fuzz/FuzzSupport.h"
#include "model/PelornModule.h"
#include "model/PelornPattern.h"

namespace {

struct Fixture
{
    Fixture()
    {
        QxFuzz::scratch();
        global = new Qx::Global; // shared by every run, as in the editor
        Qx::_global = global;
        global->log.setReaderThread();
        song = new Qx::PelornModule;
        parser = new Qx::Formula::PelornParser; // its vocabulary takes long to build: made once
        synth = new Qx::PelornV2;
        guitars = new Qx::Guitar[2];
    }
    Qx::Global* global;
    Qx::PelornV2* synth;
    Qx::Guitar* guitars;
    Qx::PelornModule* song;
    Qx::Formula::PelornParser* parser;
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > 4096) return 0;
    static Fixture fixture;
    Qx::PelornModule& song = *fixture.song;
    song.clear(125, 6, 4);
    fixture.global->errors.clear();
    fixture.global->formula.init();
    fixture.global->formula.dependencyCount = 0;

    Qx::Formula::PelornParser& parser = *fixture.parser;
    parser.Reset(true);
    Qx::Formula::Context* context = Qx::Formula::PelornParser::m;
    context->song = &song;
    context->pattern = &song.patterns[0];
    context->cell = Qx::Position{};
    context->synth = fixture.synth;
    context->guitars = fixture.guitars;
    for (auto& state : fixture.synth->synth.chanState)
        state.program = 255;
    fixture.synth->synth.chanState[0].program = 5;
    fixture.synth->synth.patches[5] = V2::defaultPatch;

    const std::string text(reinterpret_cast<const char*>(data), size);
    bool compiled = false;
    try {
        parser.Prepare(text, false);
        parser.Compile();
        compiled = true;
        double value = parser.Eval();
        std::string shown;
        parser.ToString(shown, value);
    } catch (mu::ParserError&) {
        // A clear error is the expected answer to most inputs.
    }
    // Run again as the render thread runs it, failures kept as a status: whatever fails in the
    // functions comes back there, and nothing leaves the evaluation as an exception.
    if (compiled) {
        mu::Status status;
        const mu::StatusScope keep(status);
        try {
            parser.Eval();
        } catch (...) {
            __builtin_trap();
        }
    }
    return 0;
}
