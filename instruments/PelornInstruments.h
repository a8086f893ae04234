#pragma once
// An instrument and sample set. Instruments are numbered on through the sets chained to it: the
// song's numbering has 262 slots, its own 99 instruments followed by the 163 of the engine's set.
// A number past the end of the chain resolves to a shared, constant empty instrument.
#include <memory>

#include "instruments/PelornInstrument.h"
#include "instruments/PelornSample.h"

namespace Qx {

class PelornInstruments
{
public:
    PelornInstruments(int instrumentCapacity, int sampleCapacity);
    virtual ~PelornInstruments();
    PelornInstruments(const PelornInstruments&) = delete;
    PelornInstruments& operator=(const PelornInstruments&) = delete;

    // Resets every instrument and sample, each keeping its index.
    void clear();
    // Takes the other set's instruments, samples and chain (sets of the same capacity).
    void copyFrom(const PelornInstruments& other);

    int count() const { return instrumentCount; }
    int sampleCount() const { return samplesCount; }
    // Own instrument n (0-based); the caller keeps n below count().
    PelornInstrument& operator[](int n) { return instrumentArray[n]; }
    const PelornInstrument& operator[](int n) const { return instrumentArray[n]; }
    // Instrument n (0-based) through the chain; the empty instrument when no set holds it.
    const PelornInstrument& at(int n) const;
    PelornSample* samples() { return sampleArray.get(); }
    const PelornSample* samples() const { return sampleArray.get(); }

    // Number (from 0, through the chain) of the first instrument whose code equals the first two
    // characters of `label`; -1 when none.
    int find(const char* label) const;
    // The first single-sample instrument whose name (trailing blanks removed) equals `name`; -1.
    int findSample(const char* name) const;
    // The first own instrument that is empty; -1 when none.
    int firstEmpty() const;

    PelornInstruments* chain = nullptr; // not owned

    static const PelornInstrument& empty();

private:
    int instrumentCount;
    int samplesCount;
    std::unique_ptr<PelornInstrument[]> instrumentArray;
    std::unique_ptr<PelornSample[]> sampleArray;
};

// The engine's instrument set (163 instruments, 2000 samples), chained behind each song's own.
class PelornLibrary : public PelornInstruments
{
public:
    using PelornInstruments::PelornInstruments;
};

} // namespace Qx
