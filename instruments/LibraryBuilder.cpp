/*
 * Fills instrument slots of a set from the source banks and shapes the result. create walks the
 * selection table in order and passes each row to loadInstrument, except "PP" rows, which copy the
 * slot before them. loadInstrument chooses an archive or SoundFont import by bank number, and the
 * SoundFont path first turns the row's program into a preset position. The empty sample slots are
 * noted before an import and compared after it, so the tuning that follows touches just the
 * samples that import brought in. Slopes are computed last, once the envelope ticks are final.
 */
#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "base/Log.h"
#include "base/MemoryFile.h"
#include "base/SharedObject.h"
#include "base/SoundFont.h"
#include "instruments/Library.h"
#include "instruments/PelornInstruments.h"

namespace Qx {

namespace {

// What a row's import added: the sample slots that were empty before it and hold a sample
// after it, in slot order. Corrections address these, never slots counted from the first
// empty one, which may belong to other instruments.
class NewSamples
{
public:
    // Construct this before the import, since a slot already filled by then is never counted as
    // new. It keeps a reference, so the set must outlive it, and the sample array must keep its
    // size until collect has run.
    explicit NewSamples(const PelornInstruments& set) : set(set), before(size_t(set.sampleCount()))
    {
        for (int i = 0; i < set.sampleCount(); i++)
            before[size_t(i)] = set.samples()[i].isEmpty();
    }
    // Call once, after the import; until then size() is 0. If slots 5, 6 and 9 were empty and the
    // import fills 5 and 9, the list becomes {5, 9} and number(0) is 6.
    void collect()
    {
        for (int i = 0; i < set.sampleCount(); i++)
            if (before[size_t(i)] && !set.samples()[i].isEmpty()) slots.push_back(i);
    }
    int size() const { return int(slots.size()); }
    // The sample number (1-based) of the n-th new sample.
    int number(int n) const { return slots[size_t(n)] + 1; }
    // The stored set is const, so the caller hands in the same set again for writing. Nothing
    // checks n here; callers test size() first.
    PelornSample& sample(PelornInstruments& target, int n) const
    {
        return target.samples()[slots[size_t(n)]];
    }

private:
    const PelornInstruments& set;
    std::vector<bool> before;
    std::vector<int> slots;
};

void filterOff(PelornInstrument& in)
{
    in.cutoff = -1;
    in.resonance = 0;
    in.filterVelocity = 0;
}

// Ticks are rounded and capped before narrowing to 16 bits, so a large factor cannot wrap. A small
// factor can merge neighbours: with 0.1, ticks 12 and 14 both become 1. Slopes are stale
// afterwards until computeSlopes runs.
void scaleTicks(PelornEnvelope& envelope, double factor)
{
    for (uint32_t k = 0; k < envelope.count && k < uint32_t(PelornEnvelope::kNodes); k++) {
        const double tick = std::round(double(envelope.nodes[k].tick) * factor);
        envelope.nodes[k].tick = uint16_t(std::min(tick, double(PelornEnvelope::kMaxTick)));
    }
}

// The sample number key 28 plays at velocity 0: its own, else its first region from velocity 0.
int lowestSample(const PelornKeyMap& map, int key)
{
    // A result of 0 means no sample was found, and the caller's range test must reject it before
    // subtracting one.
    if (const int own = map.keySample(key); own > 0) return own;
    for (const PelornKeyMap::Region& r : map.regions[key])
        if (!r.isZero() && r.low == 0 && r.sample > 0) return r.sample;
    return 0;
}

// Every key row and region that plays sample `from` plays `to` instead.
void moveKeys(PelornKeyMap& map, int from, int to)
{
    for (int k = 0; k < PelornKeyMap::kKeys; k++) {
        // The row's pitch is passed back unchanged, so only the sample moves.
        if (map.keySample(k) == from) map.setKey(k, map.row(k).pitch, to);
        for (PelornKeyMap::Region& r : map.regions[k])
            if (!r.isZero() && r.sample == from) r.sample = int16_t(to);
    }
}

// Hand-tuned corrections of SoundFont rows by bank and program.
void correct(PelornInstruments& set, PelornInstrument& in, const Library::Selection& row,
             const NewSamples& added)
{
    // At most one branch of this chain applies to a row. Programs count from 1, as in findPreset,
    // so bank 1 program 1 is the preset numbered 0.
    const int bank = row.bank, program = row.program;
    if (bank == 3 && program == 68) {
        in.cutoff = 100;
        in.resonance = 3;
        in.filterVelocity = 10;
    } else if (bank == 3 && program == 60) {
        filterOff(in);
    } else if (bank == 2 && program == 10) {
        in.globalVolume = 90;
        in.cutoff = 120;
        if (added.size() >= 1) in.keyMap.reset(added.number(0));
    } else if (bank == 2 && program == 48) {
        if (added.size() >= 2) {
            in.keyMap.regions.insert(0, 64, 0, PelornKeyMap::kKeys - 1, int16_t(added.number(0)));
            in.keyMap.regions.insert(50, 64, 0, PelornKeyMap::kKeys - 1, int16_t(added.number(1)));
        }
    } else if (bank == 2 && (program == 16 || program == 23 || program == 30)) {
        in.globalVolume = 100;
    } else if (bank == 2 && program == 14) {
        filterOff(in);
        in.globalVolume = 80;
        if (added.size() >= 4) {
            // The keys must leave the fourth sample before it is reset, or they would play an
            // emptied slot.
            moveKeys(in.keyMap, added.number(3), added.number(2));
            added.sample(set, 3).reset();
        }
    } else if (bank == 2 && program == 19) {
        for (int n = 0; n < 9 && n < added.size(); n++)
            added.sample(set, n).globalVolume = 32;
    } else if (bank == 2 && program == 50) {
        in.globalVolume = 80;
        scaleTicks(in.envelopes[0], 32.0);
        filterOff(in);
    } else if (bank == 1 && program == 1) {
        // Long piano notes sustain on a loop over their last half when the bank gives none.
        for (int n = 0; n < 6 && n < added.size(); n++) {
            PelornSample& s = added.sample(set, n);
            const uint32_t frames = s.data.length;
            // Short samples and those with a loop of their own stay as imported. For 10000 frames
            // the new loop runs from 5000 to 9999, and assigning it also sets the play positions.
            if (frames < 8192 || s.loop.type != 0) continue;
            Qx::Loop tail;
            tail.type = 1;
            tail.begin = frames / 2;
            tail.end = frames - 1;
            s.loop = tail;
            s.sustain = tail;
        }
        in.envelopes[3].enabled = 0;
        in.cutoff = 36;
        in.resonance = 3;
        in.filterVelocity = 84;
    } else if (bank == 1 && program >= 60 && program <= 62) {
        // Indexed by program minus 60: program 61 gets volume 64 and cutoff 16.
        static constexpr int global[3] = {16, 64, 96}, cutoff[3] = {64, 16, 16};
        in.globalVolume = global[program - 60];
        in.cutoff = cutoff[program - 60];
    }
    // Comparing three characters includes the terminating zero, so only the exact code "PP"
    // matches. create copies such rows instead of importing them, so this serves direct calls to
    // loadInstrument.
    if (std::strncmp(row.code, "PP", 3) == 0) {
        if (added.size() >= 1) added.sample(set, 0).data.mono();
        filterOff(in);
    }
}

} // namespace

// Returns the preset's position in the header list, not its program number, or -1 when the bank
// cannot be read or has no such preset.
int PelornLibrary::findPreset(const std::string& path, int program)
{
    CMemoryFile file;
    if (path.empty() || !file.open(path.c_str())) return -1;
    auto bank = std::make_unique<SF2::File>();
    if (!bank->load(file) || !bank->phdr) return -1;
    const SF2::Chunk& phdr = *bank->phdr;
    // A SoundFont header list ends with a terminal record that is no preset, hence one less. An
    // empty list gives -1 and the loop does not run.
    const int presets = int(phdr.records<SF2::sfPresetHeader>()) - 1;
    for (int i = 0; i < presets; i++) {
        SF2::sfPresetHeader header{};
        // Bank 0 preset 0 is program 1, and bank 1 preset 4 is program 133.
        if (phdr.record(uint32_t(i), header) && int(header.wBank) * 128 + int(header.wPreset) + 1 == program)
            return i;
    }
    return -1;
}

// Returns 1 when the slot was filled and finished, 0 when the row was refused. Each refusal comes
// before the slot's instrument is changed.
int PelornLibrary::loadInstrument(PelornInstruments& set, const Library::Selection& row, int slot)
{
    set.materialise();
    // The importers fill free slots of a full 2000-sample array.
    if (slot < 0 || slot >= set.count() || set.sampleCount() < 2000) return 0;
    if (Listener* log = SharedObject::listener())
        log->notify("Loading Instrument (" + std::string(row.name) + ")", Listener::Status, 0.0f);
    PelornInstrument& in = set[slot];
    NewSamples added(set);
    if (row.bank >= 4 && row.bank <= 7) {
        // An unreadable archive leaves the slot as the read left it; it is finished all the same.
        in.loadQx(Library::libraries[row.bank].c_str(), set.samples(), row.program);
        added.collect();
        if (row.bank == 6 && row.program == 0) {
            const int n = lowestSample(in.keyMap, 28);
            if (n >= 1 && n <= set.sampleCount()) set.samples()[n - 1].data.normalise();
        }
        if (row.bank == 4) {
            scaleTicks(in.envelopes[0], 0.1);
            in.globalVolume = 64;
            in.fadeOut = 75;
        }
    } else if (row.bank >= 1 && row.bank <= 3) {
        const std::string& path = Library::libraries[row.bank - 1];
        const int position = findPreset(path, row.program);
        // Tested before the clear below, so a missing bank or preset leaves the old instrument in
        // place.
        if (position < 0) return 0;
        in.clear();
        in.loadSF2((path + "::" + std::to_string(position)).c_str(), set.samples(), -1);
        // The library's instruments sound as the songs made with them do: one set of envelopes
        // each, which the corrections below shape.
        in.layers.clear();
        in.extraRegions.clear();
        in.envelopes[2].enabled = 0;
        added.collect();
        correct(set, in, row, added);
    } else {
        return 0;
    }
    // The code is eight bytes including its zero padding, so the label must be no larger than
    // that.
    std::memcpy(in.label, row.code, sizeof in.label);
    in.setName(row.name);
    // This must follow the tick scaling above. With fewer than two nodes there is no segment to
    // compute.
    for (PelornEnvelope& envelope : in.envelopes)
        if (envelope.count >= 2) envelope.computeSlopes();
    return 1;
}

// The result describes the last row handled: 1 or 0 from loadInstrument, or -1 when that row was a
// copy.
int PelornLibrary::create(PelornInstruments& set)
{
    set.materialise();
    set.clear();
    int result = 0;
    for (int i = 0; i < Library::kSelections && i < set.count(); i++) {
        const Library::Selection& row = Library::selections[i];
        if (std::strncmp(row.code, "PP", 3) != 0) {
            result = loadInstrument(set, row, i);
            continue;
        }
        // Copying relies on table order: the row before must already be built. Label, name and
        // filter are then replaced on the copy.
        if (i > 0) set[i] = set[i - 1];
        std::memcpy(set[i].label, row.code, sizeof set[i].label);
        set[i].setName(row.name);
        filterOff(set[i]);
        result = -1;
    }
    return result;
}

int PelornLibrary::loadGMInstrument(int program, int slot)
{
    const int row = Library::gmRow(program);
    return row < 0 ? 0 : loadInstrument(*this, Library::selections[row], slot);
}

int PelornLibrary::findGMInstrument(int program) const
{
    // The range test must come first because program indexes the table.
    if (program < 0 || program >= Library::kPrograms || !Library::GMLibraryMap[program]) return -1;
    return find(Library::GMLibraryMap[program]);
}

} // namespace Qx
