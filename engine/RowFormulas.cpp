// Formulas while the song plays: the formula context made ready for each row, a row cell's
// formulas with the song timeline rebuilt when they change a flow command, the tick part of
// digit-effect song formulas, the goto slot, and the dependency records a row leaves.
// render thread, song lock held: no allocation, no waiting once the texts are compiled.
#include "engine/Pelorn.h"
#include "engine/PelornNotes.h"
#include "formula/FormulaValue.h"
#include "model/GlobalVolume.h"
#include "model/PelornPattern.h"
#include "model/PelornRow.h"

#include <algorithm>

namespace Qx {

namespace {

using Parser = Formula::PelornParser;

struct Effect
{
    char type = '.';
    char parameter[2] = {'0', '0'};

    bool operator==(const Effect& other) const
    {
        return type == other.type && parameter[0] == other.parameter[0] && parameter[1] == other.parameter[1];
    }

    // Tempo, speed, jump, break, "S" Bx pattern loops and the global volume commands change
    // the song's timeline.
    bool changesFlow() const
    {
        return type == '@' || type == 'A' || type == 'B' || type == 'C' || type == kGlobalVolumeEffect ||
               type == kGlobalSlideEffect || (type == 'S' && HexValues[uint8_t(parameter[0])] == 0xB);
    }
};

Effect effectAt(const PelornPattern* pattern, int channel, int row)
{
    const PelornSubrow* cell = pattern && row >= 0 && row < 256 ? pattern->getRow(channel, row, 0) : nullptr;
    if (!cell) return {};
    return {cell->type, {cell->parameter[0], cell->parameter[1]}};
}

} // namespace

void Pelorn::resetRowFormulas(bool dependencies)
{
    Global* shared = global ? *global : nullptr;
    Parser::m = shared ? &shared->formula : nullptr;
    if (Formula::Context* context = Parser::m) {
        context->resetHead();
        if (dependencies) context->dependencyCount = 0;
    }
    if (std::vector<MIDIMessage>* out = Parser::midi.getOutput()) out->clear();
    // The host's MIDI thread fills the input list under its lock: taken only when free.
    if (Parser::midi.tryLock()) {
        if (std::vector<MIDIMessage>* in = Parser::midi.getInput()) in->clear();
        Parser::midi.unlock();
    }
}

bool Pelorn::applyRowFormula(PelornPlayback* p, int channel, int frame)
{
    const bool watch = playMode == 4 && p && p == playbacks.contexts[0];
    const Effect before = watch ? effectAt(p->pattern, channel, p->row) : Effect{};
    const bool ran = applyFormula(p, channel, frame);
    if (!watch || !ran) return ran;
    const Effect after = effectAt(p->pattern, channel, p->row);
    if (after == before || !(after.changesFlow() || before.changesFlow())) return ran;
    rebuildSongTimeline(*p);
    return ran;
}

void Pelorn::applyTickFormula(PelornPlayback* p, int channel, int frame)
{
    Formula::Context* context = Parser::m;
    if (!context || !p || channel < 0 || channel >= PelornModule::kChannels) return;
    const NoteGroup* group = p->notes[channel].list.head;
    if (!group) return;
    PelornModule& played = p->module ? *p->module : song;
    for (Note* voice : group->notes) {
        if (!voice) break;
        // Only a sounding voice that a pattern's cell started runs the tick part.
        if (voice->patternIndex >= kPatterns || voice->frame.flags == 0) continue;
        PelornPattern& source = played.patterns[voice->patternIndex];
        const PelornSubrow* cell = p->row >= 0 && p->row < 256 ? source.getRow(channel, p->row, 0) : nullptr;
        if (!cell || cell->type < '0' || cell->type > '9') continue;
        const int digit = cell->type - '0';
        const std::string_view text = song.formula.formulaPart(digit, 2);
        if (text.empty()) continue;
        context->playback = p;
        context->contexts = &playbacks;
        context->pattern = &source;
        context->song = &song;
        context->cell = Position{int16_t(channel), 0, 0, int16_t(p->row), int16_t(p->tick)};
        Parser& parser = frameParsers[digit];
        parser.SetDigitNames(cell->parameter);
        parser.Process(voice->cell, text, 9, song.formula.compiledPart(digit, 2));
        routeFormulaMIDI(p, channel, frame);
        postFormulaMessages();
    }
}

bool Pelorn::takeGoto(PelornPlayback& p)
{
    Formula::Address target{};
    if (!Parser::GetBranch(&target)) return false;
    // A pattern byte past the song's patterns would point the context at nothing.
    if (!p.pattern || target.pattern >= kPatterns || target.row >= p.pattern->length()) return false;
    p.jumpRow = target.row;
    p.jumpPattern = target.pattern;
    return true;
}

void Pelorn::collectDependencies()
{
    Formula::Context* context = Parser::m;
    if (!context) return;
    int32_t free = 0;
    if (!dependencyOwner.compare_exchange_strong(free, 1, std::memory_order_acquire)) return;
    const uint32_t count = std::min<uint32_t>(context->dependencyCount, Formula::Context::kDependencies);
    for (uint32_t i = 0; i < count && dependencyCount < kDependencies - 1; ++i)
        dependencies[dependencyCount++] = context->dependencies[i];
    context->dependencyCount = 0;
    dependencyOwner.store(0, std::memory_order_release);
}

int Pelorn::takeDependencies(Formula::Context::Dependency* out, int capacity)
{
    int32_t free = 0;
    if (!dependencyOwner.compare_exchange_strong(free, 2, std::memory_order_acquire)) return -1;
    const int n = std::clamp(std::min(int(dependencyCount), capacity), 0, int(kDependencies));
    std::copy(dependencies.get(), dependencies.get() + n, out);
    std::fill(dependencies.get(),
              dependencies.get() + std::clamp(int(dependencyCount), 0, int(kDependencies)),
              Formula::Context::Dependency{});
    dependencyCount = 0;
    dependencyOwner.store(0, std::memory_order_release);
    return n;
}

} // namespace Qx
