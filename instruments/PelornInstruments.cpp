#include "instruments/PelornInstruments.h"

#include <cstring>

namespace Qx {

PelornInstruments::PelornInstruments(int instrumentCapacity, int sampleCapacity)
    : instrumentCount(instrumentCapacity > 0 ? instrumentCapacity : 0),
      samplesCount(sampleCapacity > 0 ? sampleCapacity : 0),
      instrumentArray(new PelornInstrument[instrumentCount > 0 ? instrumentCount : 1]),
      sampleArray(new PelornSample[samplesCount > 0 ? samplesCount : 1])
{
    clear();
}

PelornInstruments::~PelornInstruments() = default;

void PelornInstruments::clear()
{
    for (int i = 0; i < instrumentCount; i++) {
        instrumentArray[i].index = i;
        instrumentArray[i].clear();
    }
    for (int i = 0; i < samplesCount; i++) {
        sampleArray[i].index = i;
        sampleArray[i].reset();
    }
}

void PelornInstruments::copyFrom(const PelornInstruments& other)
{
    for (int i = 0; i < instrumentCount && i < other.instrumentCount; i++)
        instrumentArray[i] = other.instrumentArray[i];
    for (int i = 0; i < samplesCount && i < other.samplesCount; i++)
        sampleArray[i] = other.sampleArray[i];
    chain = other.chain;
}

const PelornInstrument& PelornInstruments::empty()
{
    // It stands for numbers that no set holds: it plays no sample.
    static const PelornInstrument instrument = [] {
        PelornInstrument none;
        none.keyMap.reset(0);
        return none;
    }();
    return instrument;
}

const PelornInstrument& PelornInstruments::at(int n) const
{
    const PelornInstruments* set = this;
    while (set && n >= 0) {
        if (n < set->instrumentCount) return set->instrumentArray[n];
        n -= set->instrumentCount;
        set = set->chain;
    }
    return empty();
}

int PelornInstruments::find(const char* label) const
{
    // An empty code names nothing: it would otherwise match every cleared instrument.
    if (!label || !label[0]) return -1;
    for (int i = 0; i < instrumentCount; i++) {
        const char* code = instrumentArray[i].label;
        if (code[0] == label[0] && code[1] == label[1]) return i;
    }
    if (chain) {
        int n = chain->find(label);
        if (n >= 0) return n + instrumentCount;
    }
    return -1;
}

int PelornInstruments::findSample(const char* name) const
{
    if (!name) return -1;
    for (int i = 0; i < instrumentCount; i++) {
        const PelornInstrument& in = instrumentArray[i];
        if (in.isSingleSample() && in.trimmedName() == name) return i;
    }
    return -1;
}

int PelornInstruments::firstEmpty() const
{
    for (int i = 0; i < instrumentCount; i++)
        if (instrumentArray[i].isEmpty()) return i;
    return -1;
}

} // namespace Qx
