/*
 * Keeps an instrument array and a sample array, resolves numbers across sets linked by `chain`,
 * and fills both arrays from the "Module.xml" of an archive. Lookups run an instrument number down
 * the chain, subtracting each set's count until a set holds it; sample numbers stay local to that
 * set and count from 1, so number k is element k - 1. Loaders build an instrument or sample aside
 * and hand it to store(), which puts it into its slot under `guard`. A deferred set has no slots
 * until materialise() runs, so code that tests a number against the counts must call that first.
 */
#include "instruments/PelornInstruments.h"

#include <algorithm>
#include <cstring>
#include <map>
#include <string>
#include <utility>

#include "base/Lockable.h"
#include "base/Log.h"
#include "base/MemoryFile.h"
#include "base/SharedObject.h"
#include "base/Thread.h"
#include "instruments/Compact.h"
#include "instruments/ScratchArchive.h"
#include "model/ElementIO.h"
#include "model/XMLTag.h"
#include "model/Zip.h"

namespace Qx {

const PelornInstrument& NO_INSTRUMENT = PelornInstruments::empty();

namespace {

// Each slot emptied and numbered by its place.
void blankSlots(PelornInstrument* instruments, int instrumentCount, PelornSample* samples, int sampleCount)
{
    // The index goes in before clear(), because a cleared instrument's keys play the sample of its
    // own number: slot 4 plays sample 5.
    for (int i = 0; i < instrumentCount; i++) {
        instruments[i].index = i;
        instruments[i].clear();
    }
    for (int i = 0; i < sampleCount; i++) {
        samples[i].index = i;
        samples[i].reset();
    }
}

} // namespace

// The counts are declared before the arrays, so they are set by the time the array sizes read
// them; the members must keep that order. With a count of 0 one element is still allocated, which
// gives samples() an address to return, but clear() does not touch it.
PelornInstruments::PelornInstruments(int instrumentCapacity, int sampleCapacity, bool deferred)
    : instrumentCount(instrumentCapacity > 0 && !deferred ? instrumentCapacity : 0),
      samplesCount(sampleCapacity > 0 && !deferred ? sampleCapacity : 0),
      instrumentArray(new PelornInstrument[instrumentCount > 0 ? instrumentCount : 1]),
      sampleArray(new PelornSample[samplesCount > 0 ? samplesCount : 1])
{
    if (deferred) {
        deferredInstruments = std::max(instrumentCapacity, 0);
        deferredSamples = std::max(sampleCapacity, 0);
    }
    clear();
}

void PelornInstruments::materialise()
{
    // Two threads may get here together: the second waits, then finds both capacities at 0 and
    // returns. store() and edit() come through here on every call, so that early return is the
    // usual path.
    std::lock_guard<std::mutex> hold(materialising);
    if (deferredInstruments == 0 && deferredSamples == 0) return;
    const int instruments = deferredInstruments, samples = deferredSamples;
    // Built and cleared off the lock; only the exchange happens under it.
    std::unique_ptr<PelornInstrument[]> madeInstruments(
        new PelornInstrument[instruments > 0 ? instruments : 1]);
    std::unique_ptr<PelornSample[]> madeSamples(new PelornSample[samples > 0 ? samples : 1]);
    blankSlots(madeInstruments.get(), instruments, madeSamples.get(), samples);
    // Arrays and counts change in one hold of the lock; a reader that saw the new counts with the
    // old one-slot arrays would index past their end.
    guarded([&] {
        retiredInstruments = std::exchange(instrumentArray, std::move(madeInstruments));
        retiredSamples = std::exchange(sampleArray, std::move(madeSamples));
        instrumentCount = instruments;
        samplesCount = samples;
    });
    deferredInstruments = deferredSamples = 0;
}

PelornInstruments::~PelornInstruments() = default;

void PelornInstruments::clear()
{
    blankSlots(instrumentArray.get(), instrumentCount, sampleArray.get(), samplesCount);
}

// Copies the slots both sets have and leaves further ones as they are. No lock is taken and no
// slots are made, so a deferred set that is still without slots takes over just the chain.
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

// With 99 own instruments chained to 163 more, n = 120 becomes 21 in the second set, while n = 262
// is reduced to 0 with no set left and gives the empty instrument. A negative n skips the loop.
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
    // Own instruments come before chained ones, so they win when a label occurs in both. Each
    // level adds its own count on the way back: slot 5 of a set chained behind 99 instruments is
    // returned as 104.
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
        // The slot's name is trimmed but the argument is not, so a `name` with trailing blanks
        // matches nothing. The chain is not searched.
        if (in.isSingleSample() && in.trimmedName() == name) return i;
    }
    return -1;
}

// A single-sample label is "$" followed by one code character, and that second character is what
// is compared here. With "$1" and "$2" taken the result is '3'; '0' comes after '9'.
char PelornInstruments::unusedSampleCode() const
{
    static constexpr const char* kCodes = "1234567890ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz";
    for (const char* c = kCodes; *c; c++) {
        bool used = false;
        for (int i = 0; i < instrumentCount && !used; i++)
            used = instrumentArray[i].isSingleSample() && instrumentArray[i].label[1] == *c;
        if (!used) return *c;
    }
    return 0;
}

int PelornInstruments::firstEmpty() const
{
    for (int i = 0; i < instrumentCount; i++)
        if (instrumentArray[i].isEmpty()) return i;
    return -1;
}

bool PelornInstruments::isEmpty() const
{
    for (int i = 0; i < instrumentCount; i++)
        if (!instrumentArray[i].isEmpty()) return false;
    return true;
}

} // namespace Qx

namespace Qx {

// `i` is both input and output: on success it is the slot within the returned set, and callers
// index with it directly. After a null result it has been reduced too and no longer means
// anything.
const PelornInstruments* PelornInstruments::holder(int& i) const
{
    const PelornInstruments* set = this;
    while (set && i >= 0) {
        if (i < set->instrumentCount) return set;
        i -= set->instrumentCount;
        set = set->chain;
    }
    return nullptr;
}

const PelornSample* PelornInstruments::getSamplesPtr(int i) const
{
    const PelornInstruments* set = holder(i);
    return set ? set->sampleArray.get() : nullptr;
}

PelornSample* PelornInstruments::getSamplesPtr(int i)
{
    return const_cast<PelornSample*>(static_cast<const PelornInstruments*>(this)->getSamplesPtr(i));
}

bool PelornInstruments::isAudible(int i) const
{
    // The bound stays 98 on every set; a negative number names nothing.
    if (i < 0 || i > 98) return false;
    const PelornInstruments* set = holder(i);
    if (!set) return false;
    std::map<int, int> used;
    set->instrumentArray[i].getSampleMap(used);
    for (const auto& [k, order] : used) {
        if (k < 1 || k > 2000 || k > set->samplesCount) continue;
        if (set->sampleArray[k - 1].data.length > 0) return true;
    }
    return false;
}

bool PelornInstruments::keyDefaults(int key, int k, KeyDefaults& out) const
{
    if (k < 1) return false;
    // From 1-based to 0-based before the chain is walked: behind 99 own instruments, k = 100 is
    // slot 0 of the next set.
    int i = k - 1;
    const PelornInstruments* set = holder(i);
    if (!set || set->instrumentCount < 1) return false;
    out.instrument = &set->instrumentArray[i];
    out.realKey = key != 126 && key != 127 && key != -1;
    // Keys outside the map read as the empty row.
    out.row = &out.instrument->keyMap.row(out.realKey ? key : -1);
    // The key's sample is used when its number lies in this set; 0 or a number past the count
    // falls back to the instrument's own. For index 7 that is element 7, sample number 8, the same
    // one defaultSample() names.
    const int sample = out.realKey ? out.row->instrument.number : 0;
    const int own = out.instrument->index;
    out.sample = sample > 0 && sample <= set->samplesCount ? &set->sampleArray[sample - 1]
                 : own >= 0 && own < set->samplesCount     ? &set->sampleArray[own]
                                                           : nullptr;
    return true;
}

int PelornInstruments::getDefaultVolume(int key, int k) const
{
    KeyDefaults d;
    if (!keyDefaults(key, k, d)) return -1;
    // 65535 in a row means that the key sets no volume, so the search goes on to the instrument.
    // MIDI output is tested before the sample, whose volume therefore does not count for such an
    // instrument.
    if (d.realKey && d.row->volume != 65535) return int(d.row->volume);
    if (d.instrument->midiOut) return 64;
    return d.sample ? d.sample->defaultVolume : -1;
}

int PelornInstruments::getDefaultPanning(int key, int k) const
{
    KeyDefaults d;
    if (!keyDefaults(key, k, d)) return -1;
    if (d.realKey && d.row->panning != 65535) return int(d.row->panning);
    // -1 stands for no panning here, unlike the 65535 of a key row. This test precedes the MIDI
    // one, so a panning set on the instrument itself still applies when it sends to MIDI.
    if (d.instrument->defaultPanning != -1) return d.instrument->defaultPanning;
    // MIDI out pans on the channel: its samples do not sound.
    if (d.instrument->midiOut) return -1;
    return d.sample ? d.sample->defaultPanning : -1;
}

namespace {

bool isRoot(const XMLTag& tag)
{
    return std::strcmp(tag.name, "module") == 0 || std::strcmp(tag.name, "instruments") == 0;
}

// Reads up to the opening (or empty) root tag; false at the end of the data.
bool findRoot(CMemoryFile& xml, XMLTag& tag)
{
    while (Element::next(xml, tag))
        if (Element::opens(tag) && isRoot(tag)) return true;
    return false;
}

bool closesRoot(const XMLTag& tag)
{
    return tag.kind == XMLTag::Close && isRoot(tag);
}

// The element's "index" attribute; false when it has none.
bool elementNumber(const XMLTag& tag, int64_t& number)
{
    return tag.getValue("index", &number);
}

} // namespace

int PelornInstruments::load(CMemoryFile& archive, bool skipSamples, int* sampleElements,
                            const std::atomic<bool>* stop)
{
    CMemoryFile xml;
    // Unpacked before anything is cleared, so an archive without this entry costs the set nothing.
    if (!ZIP::unzip(&archive, &xml, "Module.xml")) return 0;
    // The range tests below read the counts before store() is reached; with the counts of a
    // deferred set still at 0 they would drop every element.
    materialise();
    guardedClear();
    auto sample = std::make_unique<PelornSample>();
    auto instrument = std::make_unique<PelornInstrument>();
    auto tag = std::make_unique<XMLTag>();
    // This return comes before finish(), so `sampleElements` is not written; callers should
    // initialise it.
    if (!findRoot(xml, *tag)) return 0;
    int samples = 0;
    const auto finish = [&](int result) {
        if (sampleElements) *sampleElements = samples;
        return result;
    };
    while (Element::next(xml, *tag)) {
        if (stopped(stop)) return finish(0);
        if (closesRoot(*tag)) return finish(2);
        if (Element::opens(*tag, "sample")) {
            ++samples;
            if (skipSamples) continue;
            int64_t n = -1;
            // The index is read before the load, which is handed the same tag object and may
            // overwrite it with the tags of child elements.
            const bool numbered = elementNumber(*tag, n);
            if (!sample->load(xml, archive, tag.get(), false)) return finish(0);
            if (numbered && n >= 0 && n < samplesCount) store(int(n), std::move(*sample));
        } else if (Element::opens(*tag, "instrument")) {
            int64_t n = -1;
            const bool numbered = elementNumber(*tag, n);
            // One working instrument serves all elements, so it is cleared to keep settings of the
            // previous one out of an element that leaves them unsaid.
            instrument->clear();
            if (!instrument->load(xml, tag.get())) return finish(0);
            if (numbered && n >= 0 && n < instrumentCount) store(int(n), *instrument);
        }
    }
    // The data ended without a closing root tag. What was stored stays, but 0 tells the caller
    // that the set is incomplete.
    return finish(0);
}

// `write` runs exactly once, whichever branch is taken. Readers wait for as long as it runs under
// the lock, so callers do slow preparation before calling this.
void PelornInstruments::guarded(const std::function<void()>& write)
{
    if (guard && guard->lock(kLockForever)) {
        write();
        guard->unlock();
    } else {
        write();
    }
}

void PelornInstruments::store(int n, const PelornInstrument& instrument)
{
    materialise();
    if (n < 0 || n >= instrumentCount) return;
    guarded([&] { instrumentArray[n] = instrument; });
}

// The copy is taken and changed outside the lock, so `change` may take its time. Edits and stores
// of one slot must not overlap: whatever is stored between the copy and the write-back is
// overwritten.
void PelornInstruments::edit(int n, const std::function<void(PelornInstrument&)>& change)
{
    materialise();
    if (n < 0 || n >= instrumentCount) return;
    auto copy = std::make_unique<PelornInstrument>(instrumentArray[n]);
    // The label is carried over byte for byte, so that `change` starts from exactly what the slot
    // holds.
    std::memcpy(copy->label, instrumentArray[n].label, sizeof copy->label);
    change(*copy);
    guarded([&] {
        instrumentArray[n] = *copy;
        // The slot keeps the label it was given, even one that reads like a slot number.
        std::memcpy(instrumentArray[n].label, copy->label, sizeof copy->label);
    });
}

void PelornInstruments::store(int n, PelornSample&& sample)
{
    materialise();
    if (n < 0 || n >= samplesCount) return;
    // The old content leaves the slot under the lock and is freed after it.
    auto old = std::make_unique<PelornSample>();
    guarded([&] {
        *old = std::move(sampleArray[n]);
        sampleArray[n] = std::move(sample);
    });
}

void PelornInstruments::guardedClear()
{
    if (!guard) {
        clear();
        return;
    }
    // Slot by slot, so that a reader waits no longer than one slot's exchange.
    auto blank = std::make_unique<PelornInstrument>();
    for (int i = 0; i < instrumentCount; i++) {
        // The blank takes each slot's number before it is cleared, so its default key map suits
        // that slot; the assignment in store() leaves the slot's own index alone.
        blank->index = i;
        blank->clear();
        store(i, *blank);
    }
    for (int i = 0; i < samplesCount; i++) {
        // Skipping empty slots avoids taking the lock for them.
        if (sampleArray[i].isEmpty()) continue;
        PelornSample none;
        store(i, std::move(none));
    }
}

int PelornInstruments::load(const char* path)
{
    CMemoryFile archive;
    if (!path || !archive.open(path)) return 0;
    return load(archive, false);
}

void PelornInstruments::forEachSample(int i, const std::function<void(int, const PelornSample&)>& visit) const
{
    // Past the chain stands the empty instrument, which plays nothing.
    const PelornInstruments* set = holder(i);
    if (!set) return;
    std::map<int, int> used;
    set->instrumentArray[i].getSampleMap(used);
    for (const auto& [k, order] : used) {
        // Sample numbers count from 1 and `visit` gets them from 0: number 5 is passed on as 4.
        // Numbers outside the set's array are passed over.
        if (k < 1 || k > set->samplesCount) continue;
        const PelornSample& s = set->sampleArray[k - 1];
        if (!s.isEmpty()) visit(k - 1, s);
    }
}

bool PelornInstruments::save(const char* path, int count) const
{
    if (!path) return false;
    return writeScratchArchive(path, "Module.xml", [&](FILE* xml, const char* archive) {
        std::fprintf(xml, "<module>\n");
        bool ok = true;
        for (int i = 0; i < count && i < instrumentCount; i++) {
            instrumentArray[i].save(i, xml, static_cast<SAVE_MODE>(2));
            // save() stands before `&& ok`, so one failed sample does not keep the later ones from
            // being written. A sample played by two instruments is written after each of them.
            forEachSample(
                i, [&](int number, const PelornSample& s) { ok = s.save(number, xml, archive, true) && ok; });
        }
        std::fprintf(xml, "</module>\n");
        return ok;
    });
}

bool PelornInstruments::saveSamples(int i, FILE* file, const char* archivePath) const
{
    forEachSample(i, [&](int number, const PelornSample& s) { s.save(number, file, archivePath, true); });
    return true;
}

namespace {

// The sample's name as the status line shows it: first letter upper-cased, trailing blanks cut,
// slashes as underscores.
std::string displayName(const char* name)
{
    // The length is capped at 256 for a name without a terminator. As an example, "kick/low  "
    // becomes "Kick_low".
    std::string text(name, strnlen(name, 256));
    while (!text.empty() && text.back() == ' ')
        text.pop_back();
    if (!text.empty() && text[0] >= 'a' && text[0] <= 'z') text[0] = char(text[0] - 'a' + 'A');
    for (char& c : text)
        if (c == '/') c = '_';
    return text;
}

} // namespace

int PelornInstruments::loadSamples(const CMemoryFile& archive, int k, int stride,
                                   const std::atomic<bool>* stop)
{
    // A stride of 0 would divide by zero in the remainder below.
    if (stride < 1) return 0;
    auto sample = std::make_unique<PelornSample>();
    // Each worker reads the shared bytes through a position of its own and decompresses its own
    // copy of the document.
    CMemoryFile bytes(archive.data, archive.size);
    CMemoryFile xml;
    if (!ZIP::unzip(&bytes, &xml, "Module.xml")) return 0;
    auto tag = std::make_unique<XMLTag>();
    if (!findRoot(xml, *tag)) return 0;
    while (Element::next(xml, *tag)) {
        if (closesRoot(*tag)) return 2;
        if (!Element::opens(*tag, "sample")) continue;
        int64_t n = 0;
        // With a stride of 2, worker 0 takes indices 0, 2, 4 and worker 1 takes 1, 3, 5, so two
        // workers do not write the same slot. Elements that repeat an index go to the same worker,
        // and the last one stays.
        if (!elementNumber(*tag, n) || n % stride != k) continue;
        if (stopped(stop)) return 0;
        if (!sample->load(xml, bytes, tag.get(), false)) return 0;
        // Posted before the range test, so a sample whose number has no slot still counts as a
        // step.
        if (Listener* log = SharedObject::listener())
            log->notify("Loading sample (" + displayName(sample->name) + ")...", Listener::Step, 0.0f);
        // The set must have its slots before the workers start, since a count of 0 would drop each
        // sample here. Negative indices such as -2, whose remainder is 0, also end here.
        if (n < 0 || n >= samplesCount) continue;
        // Compacted before it is stored: readers never see the float form being replaced.
        compact(sample->data.data);
        store(int(n), std::move(*sample));
    }
    return 0;
}

// Fits loadSamples() to the thread entry signature; the result goes back through the caller's
// Arguments.
template <int N> void* PelornInstruments::loadSamplesThreaded<N>::thread(void* arguments)
{
    auto* a = static_cast<Arguments*>(arguments);
    a->result = a->set->loadSamples(*a->archive, a->k, a->stride, a->stop);
    return nullptr;
}

template <int N>
void PelornInstruments::loadSamplesThreaded<N>::run(PelornInstruments& set, const CMemoryFile& archive,
                                                    const std::atomic<bool>* stop)
{
    Arguments arguments[N];
    pthread_t threads[N];
    for (int k = 0; k < N; k++) {
        // These live on the stack of run(), which is why it must wait for the threads before it
        // returns. Each entry is filled before its thread starts, and a worker that never starts
        // keeps the result 0.
        arguments[k] = {&set, &archive, k, N, 0, stop};
        threads[k] = System::Thread::Create(&thread, &arguments[k]);
    }
    // A thread that could not be created has handle 0 and is not waited for.
    System::Thread::Wait(threads, N);
}

// The member bodies are in this source file, so other units can link just the worker counts
// instantiated here; another N needs its own line.
template struct PelornInstruments::loadSamplesThreaded<2>;

} // namespace Qx
