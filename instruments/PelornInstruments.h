#pragma once
// An instrument and sample set. Instruments are numbered on through the sets chained to it: the
// song's numbering has 262 slots, its own 99 instruments followed by the 163 of the engine's set.
// A number past the end of the chain resolves to a shared, constant empty instrument.
#include <atomic>
#include <cstdio>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

#include "instruments/Library.h"
#include "instruments/PelornInstrument.h"
#include "instruments/PelornSample.h"

class PelornLockable;

namespace Qx {

class CMemoryFile;

// The shared, always empty instrument that stands for numbers past the chain.
extern const PelornInstrument& NO_INSTRUMENT;

class PelornInstruments
{
public:
    // A deferred set holds no slots until materialise() makes them: a library that a song never
    // reaches then costs no memory.
    PelornInstruments(int instrumentCapacity, int sampleCapacity, bool deferred = false);
    virtual ~PelornInstruments();
    PelornInstruments(const PelornInstruments&) = delete;
    PelornInstruments& operator=(const PelornInstruments&) = delete;

    // Resets every instrument and sample, each keeping its index.
    void clear();
    // Gives a deferred set its cleared slots, stored under the guard, so that a reader on the
    // render thread sees either none or all of them. Allocates: main and loader threads only.
    // Nothing happens for a set that has them.
    void materialise();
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
    // The default panning of `key` on instrument k (1-based, through the chain): the key row's
    // panning, the instrument's, the key's sample's, the instrument's own sample's; -1 when the
    // channel's panning applies (none of those set, an instrument that sends to MIDI output, or a
    // number no set holds). Keys 126, 127 and -1 pass over the key map.
    int getDefaultPanning(int key, int k) const;

    // Reads a whole set from the "Module.xml" of an archive held in memory: 2 at the closing root
    // tag, else 0 (what was read stays). Without that entry the set is untouched. `sampleElements`
    // receives the number of `sample` elements met, read or skipped. A raised `stop` ends the
    // read before the next element (0).
    int load(CMemoryFile& archive, bool skipSamples, int* sampleElements = nullptr,
             const std::atomic<bool>* stop = nullptr);
    int load(const char* path);
    // Writes own instruments 0..count-1 whole (as an export bundle writes them) in a `module`
    // element, each followed by the samples it plays, as the "Module.xml" of an archive at
    // `path`; what stood there is replaced only by a complete new archive.
    bool save(const char* path, int count) const;
    // Writes each non-empty sample that instrument i (through the chain) plays, once, with its
    // sound data into the archive.
    bool saveSamples(int i, FILE* file, const char* archivePath) const;
    // Each non-empty sample that instrument i (through the chain) plays, once, by ascending
    // number (from 0, in the sample array of the set that holds the instrument).
    void forEachSample(int i, const std::function<void(int number, const PelornSample&)>& visit) const;

    // A sample worker: reads the `sample` elements whose index modulo `stride` is k from the
    // archive's "Module.xml" into their slots, in the compact form, posting a status line for
    // each. 2 at the closing root tag, else 0. Two workers may run at once with different k. A
    // raised `stop` ends the worker before its next sample (0).
    int loadSamples(const CMemoryFile& archive, int k, int stride, const std::atomic<bool>* stop = nullptr);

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
            const std::atomic<bool>* stop;
        };
        static void* thread(void* arguments);
        static void run(PelornInstruments& set, const CMemoryFile& archive,
                        const std::atomic<bool>* stop = nullptr);
    };

    // Fills the set from the resource "Instruments.zip": its instruments (with the selections'
    // categories), its samples through two workers, the library's fix-ups and loop names, then
    // ten MIDI-out instruments from the first empty slot. True when the archive was read whole.
    // `sampleTotal` is set to 0 at the start and to the archive's sample count before the sample
    // workers start: each of them posts one status step per sample.
    // A raised `stop` ends the load between one instrument or sample and the next: the set is
    // emptied again (no instrument is left without its samples), the status line cleared, false.
    bool loadLibrary(std::atomic<int>* sampleTotal = nullptr, const std::atomic<bool>* stop = nullptr);

    // Stores a fully built instrument or sample in slot n, under the guard when there is one: a
    // thread that reads the set under that lock never sees a half-written slot. A deferred set
    // is given its slots first. The sample is
    // moved in; whatever the slot held is freed after the lock is released.
    void store(int n, const PelornInstrument& instrument);
    void store(int n, PelornSample&& sample);
    // Stores a changed copy of instrument n (see store), its label as the change left it.
    void edit(int n, const std::function<void(PelornInstrument&)>& change);
    // Runs `write` while holding the guard (at once when there is none).
    void guarded(const std::function<void()>& write);

    // Number (from 0, through the chain) of the first instrument whose code equals the first two
    // characters of `label`; -1 when none.
    int find(const char* label) const;
    // The first single-sample instrument whose name (trailing blanks removed) equals `name`; -1.
    int findSample(const char* name) const;
    // The first code character of "1234567890ABC..xyz" that no own single-sample instrument uses;
    // 0 when all 62 are in use.
    char unusedSampleCode() const;
    // The first own instrument that is empty; -1 when none.
    int firstEmpty() const;
    // Every own instrument is empty (so is a set without any).
    bool isEmpty() const;

    PelornInstruments* chain = nullptr; // the set numbering continues into; not owned
    // The lock under which readers on other threads (the render thread) read the set: the
    // engine's song lock for its library set. Loaders store slots under it. Not owned.
    PelornLockable* guard = nullptr;

    static const PelornInstrument& empty();

private:
    static bool stopped(const std::atomic<bool>* stop)
    {
        return stop && stop->load(std::memory_order_acquire);
    }
    // clear() one slot at a time under the guard.
    void guardedClear();
    // The set holding instrument i, with i made local to it; null past the chain.
    const PelornInstruments* holder(int& i) const;
    // What a key's defaults are read from: instrument k (1-based, through the chain), the key's
    // row (the empty row for keys 126, 127 and -1), and the sample the key plays (its row's,
    // else the instrument's own; null when the set holds neither). False when no set holds k.
    struct KeyDefaults
    {
        const PelornInstrument* instrument = nullptr;
        const PelornRow* row = nullptr;
        bool realKey = false;
        const PelornSample* sample = nullptr;
    };
    bool keyDefaults(int key, int k, KeyDefaults& out) const;

    int instrumentCount;
    int samplesCount;
    std::unique_ptr<PelornInstrument[]> instrumentArray;
    std::unique_ptr<PelornSample[]> sampleArray;
    // A deferred set's capacities until materialise() takes them, and the one-slot arrays it
    // held before, kept for a reader that may still hold their address.
    int deferredInstruments = 0;
    int deferredSamples = 0;
    std::mutex materialising;
    std::unique_ptr<PelornInstrument[]> retiredInstruments;
    std::unique_ptr<PelornSample[]> retiredSamples;
};

// The engine's instrument set (163 instruments, 2000 samples), chained behind each song's own,
// with the builder that makes library instruments from the source banks of Library::libraries.
// The builder runs on the caller's thread and writes only the set it is given.
class PelornLibrary : public PelornInstruments
{
public:
    using PelornInstruments::PelornInstruments;

    // Clears the set, then builds selection row i into slot i (a "PP" row copies the slot before
    // it without its filter): the last row's result, -1 when the last row was a copy.
    int create(PelornInstruments& set);
    // Builds one selection row into a slot of the set, its samples into the set's free sample
    // slots: 1 when built, 0 when the source bank cannot be read or holds no such preset.
    int loadInstrument(PelornInstruments& set, const Library::Selection& row, int slot);
    // The row that General MIDI program `program` maps to, built into a slot of this set; 0 for
    // a program outside 0..127 or one that maps to no row.
    int loadGMInstrument(int program, int slot);
    // The position (record order) of the first preset of the SoundFont bank at `path` whose
    // bank x 128 + preset + 1 is `program`; -1 when the bank cannot be read or has none.
    static int findPreset(const std::string& path, int program);
    // The slot (through the chain) labelled with the program's library code; -1 for none.
    int findGMInstrument(int program) const;

    // Set by the loader thread when it ends with the library in, whatever it found; read by the
    // editor. Cleared when a loader starts.
    std::atomic<bool> loaded{false};
    // Taken by whoever starts a loader thread and given back by the thread when it ends: one
    // loader at a time fills the set.
    std::atomic<bool> loading{false};
    // Raised by the editor that closes while its loader runs: the loader stops between one
    // instrument or sample and the next.
    std::atomic<bool> stopLoading{false};
    // The archive's sample count, known before the sample workers start; 0 while unknown.
    std::atomic<int> sampleTotal{0};
};

} // namespace Qx
