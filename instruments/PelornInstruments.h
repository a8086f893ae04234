#pragma once
// An instrument and sample set. Instruments are numbered on through the sets chained to it: the
// song's numbering has 262 slots, its own 99 instruments followed by the 163 of the engine's set.
// A number past the end of the chain resolves to a shared, constant empty instrument.
#include <cstdio>
#include <functional>
#include <memory>

#include "instruments/PelornInstrument.h"
#include "instruments/PelornSample.h"

namespace Qx {

class CMemoryFile;

// The shared, always empty instrument that stands for numbers past the chain.
extern const PelornInstrument& NO_INSTRUMENT;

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
    // The sample array of the set that holds instrument i (0-based, through the chain); null when
    // no set holds it.
    PelornSample* getSamplesPtr(int i);
    const PelornSample* getSamplesPtr(int i) const;

    // False above 98 and below 0; else true when a sample of the instrument's map holds a frame.
    bool isAudible(int i) const;
    // The default volume of `key` on instrument k (1-based, through the chain): the key row's
    // volume, 64 for MIDI out, the key's sample's, the instrument's own sample's; -1 when none.
    // Keys 126, 127 and -1 pass over the key map.
    int getDefaultVolume(int key, int k) const;

    // Reads a whole set from the "Module.xml" of an archive held in memory: 2 at the closing root
    // tag, else 0 (what was read stays). Without that entry the set is untouched.
    int load(CMemoryFile& archive, bool skipSamples);
    int load(const char* path);
    // Writes each non-empty sample that instrument i (through the chain) plays, once, with its
    // sound data into the archive.
    bool saveSamples(int i, FILE* file, const char* archivePath) const;
    // Each non-empty sample that instrument i (through the chain) plays, once, by ascending
    // number (from 0, in the sample array of the set that holds the instrument).
    void forEachSample(int i, const std::function<void(int number, const PelornSample&)>& visit) const;

    // A sample worker: reads the `sample` elements whose index modulo `stride` is k from the
    // archive's "Module.xml" into their slots, in the compact form, posting a status line for
    // each. 2 at the closing root tag, else 0. Two workers may run at once with different k.
    int loadSamples(const CMemoryFile& archive, int k, int stride);

    // Runs N sample workers on threads of their own and joins them in order. A worker whose thread
    // cannot be created is left out (its samples stay empty).
    template <int N> struct loadSamplesThreaded
    {
        struct Arguments
        {
            PelornInstruments* set;
            const CMemoryFile* archive;
            int k;
            int stride;
            int result;
        };
        static void* thread(void* arguments);
        static void run(PelornInstruments& set, const CMemoryFile& archive);
    };

    // Number (from 0, through the chain) of the first instrument whose code equals the first two
    // characters of `label`; -1 when none.
    int find(const char* label) const;
    // The first single-sample instrument whose name (trailing blanks removed) equals `name`; -1.
    int findSample(const char* name) const;
    // The first own instrument that is empty; -1 when none.
    int firstEmpty() const;

    PelornInstruments* chain = nullptr; // the set numbering continues into; not owned

    static const PelornInstrument& empty();

private:
    // The set holding instrument i, with i made local to it; null past the chain.
    const PelornInstruments* holder(int& i) const;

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
