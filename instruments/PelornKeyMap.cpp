/*
 * Resolves a key and velocity to a sample number in two layers: the key's row is asked first, and
 * its sorted velocity regions answer when the row holds no sample. A reset map borrows its rows
 * from a process-wide table, built once per sample number under a lock, and the borrowed flag has
 * to travel with the cell pointers. After regions are edited, update() merges them and moves a
 * lone full-range region back into the row. Loading starts from the default map, which is why
 * saving can leave out rows that equal it.
 */
#include "instruments/PelornKeyMap.h"

#include <algorithm>
#include <cstring>
#include <iterator>
#include <memory>
#include <mutex>
#include <new>
#include <utility>

#include "base/MemoryFile.h"
#include "base/ZeroPages.h"
#include "model/ElementIO.h"
#include "model/XMLTag.h"

namespace Qx {

// ---- one key's regions --------------------------------------------------------------------------

int PelornKeyMap::Regions::count() const
{
    int n = 0;
    while (n < kRegions && !slots[n].isZero())
        n++;
    return n;
}

void PelornKeyMap::Regions::clear()
{
    for (Region& r : slots)
        r = Region();
}

// The new region goes in front of the first slot that sorts after it. With 0-30 and 31-64 stored,
// inserting 31-40 stops at the second slot, because the lows are equal and 64 is above 40.
bool PelornKeyMap::Regions::insert(const Region& region)
{
    int at = 0;
    while (at < kRegions && !slots[at].isZero() &&
           !(slots[at].low > region.low || (slots[at].low == region.low && slots[at].high > region.high)))
        at++;
    // Slots fill from the first, so an occupied last slot means the key is full. The test comes
    // before the shift, which would otherwise push the last region out.
    if (at >= kRegions || !slots[kRegions - 1].isZero()) return false;
    // Shifting runs from the top down so that a slot is copied before it is overwritten.
    for (int i = kRegions - 1; i > at; i--)
        slots[i] = slots[i - 1];
    slots[at] = region;
    return true;
}

static void addSample(std::map<int, int>& map, int sample)
{
    if (!map.count(sample)) {
        // The size is read before the new entry is added, so orders count from 0 without gaps:
        // samples 7, 3, 7 give 7 order 0 and 3 order 1.
        const int order = int(map.size());
        map[sample] = order;
    }
}

void PelornKeyMap::Regions::getSampleMap(std::map<int, int>& map) const
{
    for (const Region& r : slots) {
        if (r.isZero()) break;
        addSample(map, r.sample);
    }
}

bool PelornKeyMap::Regions::make_space(uint8_t from, uint8_t to)
{
    int i = 0;
    while (i < kRegions && !slots[i].isZero()) {
        Region& r = slots[i];
        if (r.high < from || r.low > to) {
            i++;
        } else if (r.low >= from && r.high <= to) {
            // The following region moves into slot i, so i stays put and that region is examined
            // next.
            for (int j = i; j < kRegions - 1; j++)
                slots[j] = slots[j + 1];
            slots[kRegions - 1] = Region();
        } else if (r.low < from && r.high <= to) {
            // The first test has ruled out regions ending below the span, so this one reaches into
            // it from below. As low is less than from, from is at least 1 and the subtraction
            // cannot wrap.
            r.high = uint8_t(from - 1);
            i++;
        } else if (r.low >= from) {
            // Here high lies above to, so to + 1 still fits in a byte.
            r.low = uint8_t(to + 1);
            i++;
        } else {
            // Split around the span: needs the next slot.
            if (i == kRegions - 1 || !slots[kRegions - 1].isZero()) return false;
            // The upper half is copied before high is cut. Clearing 20..30 out of 0-64 leaves 0-19
            // in this slot and 31-64 in the next.
            Region upper = r;
            upper.low = uint8_t(to + 1);
            r.high = uint8_t(from - 1);
            for (int j = kRegions - 1; j > i + 1; j--)
                slots[j] = slots[j - 1];
            slots[i + 1] = upper;
            // Both halves already lie outside the span, so the scan goes on behind them.
            i += 2;
        }
    }
    return true;
}

// ---- all keys' regions --------------------------------------------------------------------------

bool PelornKeyMap::RegionMap::insert(uint8_t from, uint8_t to, int firstKey, int lastKey, int16_t sample)
{
    bool all = true;
    // Keys outside the keyboard are cut off rather than refused: -5..200 becomes 0..119, and a
    // range wholly outside it touches no key and still returns true. A full key does not stop the
    // loop, so the remaining keys get the region even when the result is false.
    if (firstKey < 0) firstKey = 0;
    if (lastKey >= kKeys) lastKey = kKeys - 1;
    for (int k = firstKey; k <= lastKey; k++)
        if (!keys[k].insert({from, to, sample})) all = false;
    return all;
}

bool PelornKeyMap::RegionMap::region(int key, int velocity, RECT& rect, int) const
{
    if (key < 0 || key >= kKeys) return false;
    const Region* found = nullptr;
    for (const Region& r : keys[key]) {
        if (r.isZero()) break;
        if (r.holds(velocity)) {
            found = &r;
            break;
        }
    }
    if (!found) return false;
    rect = {found->low, key, found->high, key};
    // Growth needs a region over 0..64 that is alone on the neighbouring key and has the same
    // sample. If keys 48 to 59 hold just that region, asking for key 50 gives top 48 and bottom
    // 59; a partial region keeps a rectangle one key high.
    auto same = [&](int k) {
        const Regions& g = keys[k];
        return found->low == 0 && found->high == kFullVelocity && g[0] == *found && g[1].isZero();
    };
    for (int k = key - 1; k >= 0 && same(k); k--)
        rect.top = k;
    for (int k = key + 1; k < kKeys && same(k); k++)
        rect.bottom = k;
    return true;
}

// ---- key map ------------------------------------------------------------------------------------

namespace {

// Sample numbers whose default key rows are shared: the slots of the song's set and the library's.
constexpr int kSharedSamples = 512;

// The rows every key map reset to a sample number reads until it is changed: key k plays its own
// note on that sample. Made on first use, on the thread that resets a map (never the render
// thread, which only reads them), and kept until the library goes; a map still borrowing them
// then only forgets them.
const PelornRow* sharedDefaultRows(int sample)
{
    // A null result tells reset() to fill rows of the map's own.
    if (sample < 0 || sample >= kSharedSamples) return nullptr;
    // All tables lie side by side on zero pages and are built where first asked for: the
    // numbers that no map resets to cost nothing, and the built ones share pages.
    static constexpr std::size_t kBytes = sizeof(PelornRow) * PelornKeyMap::kKeys * kSharedSamples;
    struct Tables
    {
        PelornRow* rows = static_cast<PelornRow*>(ZeroPages::allocate(kBytes));
        bool built[kSharedSamples] = {};
        ~Tables()
        {
            // Rows were constructed just for the numbers marked as built, so the destructor may
            // run on those alone before the pages are released.
            for (int s = 0; s < kSharedSamples; s++)
                if (built[s])
                    for (int k = 0; k < PelornKeyMap::kKeys; k++)
                        rows[s * PelornKeyMap::kKeys + k].~PelornRow();
            ZeroPages::release(rows, kBytes);
        }
    };
    static std::mutex mutex;
    static Tables tables;
    // The lock covers both the check and the construction, so two threads resetting maps to the
    // same number cannot build its table twice.
    std::lock_guard<std::mutex> hold(mutex);
    // Tables follow one another in steps of 120 rows, so sample 3 starts at row 360.
    PelornRow* table = tables.rows + std::size_t(sample) * PelornKeyMap::kKeys;
    if (!tables.built[sample]) {
        for (int k = 0; k < PelornKeyMap::kKeys; k++) {
            // The pages are raw storage, so the row object has to be constructed in place before
            // its fields are set.
            PelornRow& r = *::new (static_cast<void*>(table + k)) PelornRow;
            r.index = int16_t(k);
            r.pitch = int16_t(k);
            r.instrument.number = uint16_t(sample);
            r.instrument.code[0] = r.instrument.code[1] = 0;
        }
        tables.built[sample] = true;
    }
    return table;
}

} // namespace

PelornKeyMap::PelornKeyMap() : rows(-1, kKeys) {}

PelornKeyMap& PelornKeyMap::operator=(const PelornKeyMap& other)
{
    if (this == &other) return *this;
    rows.cells.eraseFrom(0);
    if (other.rows.cells.isBorrowed()) {
        // Still the shared default rows: share them too.
        std::copy(std::begin(other.rows.cells.cells), std::end(other.rows.cells.cells), rows.cells.cells);
        // With this flag set, dropping the cells later forgets the pointers instead of freeing
        // rows that belong to the shared table.
        rows.cells.borrowed = true;
        rows.cells.rows = other.rows.cells.rows;
        rows.envelope = other.rows.envelope;
    } else {
        rows.copyFrom(other.rows);
    }
    rows.setRows(kKeys);
    regions = other.regions;
    return *this;
}

// Old rows are dropped before new ones are borrowed. Sample numbers 0..511 share a table; others,
// such as 512, get their rows written one by one through setKey().
void PelornKeyMap::reset(int sample)
{
    rows.cells.eraseFrom(0);
    rows.setRows(kKeys);
    for (int k = 0; k < kKeys; k++)
        regions[k].clear();
    if (const PelornRow* shared = sharedDefaultRows(sample)) {
        rows.cells.borrow(shared, kKeys);
        return;
    }
    for (int k = 0; k < kKeys; k++)
        setKey(k, k, sample);
}

int PelornKeyMap::keySample(int key) const
{
    const PelornRow* r = rows.cell(key);
    return r && key < kKeys ? r->instrument.number : 0;
}

void PelornKeyMap::setKey(int key, int pitch, int sample)
{
    if (key < 0 || key >= kKeys) return;
    PelornRow& r = rows.cells[key];
    r.pitch = int16_t(pitch);
    r.instrument.number = uint16_t(sample);
    r.instrument.code[0] = r.instrument.code[1] = 0;
}

bool PelornKeyMap::hasRegions() const
{
    for (const Regions& key : regions.keys)
        for (const Region& r : key)
            if (!r.isZero()) return true;
    return false;
}

const PelornRow& PelornKeyMap::row(int key) const
{
    const PelornRow* r = key >= 0 && key < kKeys ? rows.cell(key) : nullptr;
    return r ? *r : kEmptyRow;
}

// A sample in the row answers n = 0 and hides the regions. Otherwise n counts down over the
// regions that hold the velocity: with 0-40 on sample 3 and 20-64 on sample 8, velocity 30 and n =
// 1 skip the first and return 8.
int PelornKeyMap::sample(int key, int velocity, int n) const
{
    if (key < 0 || key >= kKeys || n < 0) return 0;
    if (n == 0 && keySample(key) >= 1) return keySample(key);
    for (const Region& r : regions[key]) {
        if (r.isZero()) return 0;
        if (r.holds(velocity) && n-- == 0) return r.sample;
    }
    return 0;
}

// Keys are walked upwards with the same priority as sample() at n = 0, so the regions of a key
// count only when its row has no sample.
void PelornKeyMap::getSampleMap(std::map<int, int>& map) const
{
    for (int k = 0; k < kKeys; k++) {
        const int s = keySample(k);
        if (s >= 1)
            addSample(map, s);
        else
            regions[k].getSampleMap(map);
    }
}

void PelornKeyMap::update()
{
    // The shared default rows carry no codes, and without regions nothing below changes them.
    if (rows.cells.isBorrowed() && !hasRegions()) return;
    for (int k = 0; k < kKeys; k++) {
        PelornRow& r = rows.cells[k];
        r.instrument.code[0] = r.instrument.code[1] = 0;
        Regions& g = regions[k];
        if (g[0].isZero()) continue;
        // The row must give up its sample here, or sample() would answer from it and not reach the
        // regions.
        r.instrument.number = 0;
        // Neighbours merge when they share a sample and touch without a gap. After a merge i
        // stays, so the widened region meets the next one: 0-20, 21-40 and 41-64 on one sample
        // become 0-40 and then 0-64.
        for (int i = 1; i < kRegions && !g[i].isZero();) {
            if (g[i].sample == g[i - 1].sample && g[i].low == g[i - 1].high + 1) {
                g[i - 1].high = g[i].high;
                for (int j = i; j < kRegions - 1; j++)
                    g[j] = g[j + 1];
                g[kRegions - 1] = Region();
            } else {
                i++;
            }
        }
        // This comes after the merging, since the full range may only appear then. The plain row
        // says the same as one full-range region, so the slots are freed.
        if (g[1].isZero() && g[0].low == 0 && g[0].high == kFullVelocity) {
            r.instrument.number = uint16_t(g[0].sample);
            g.clear();
        }
    }
}

// The sample an instrument's keys play by default: the next number, kept to 16 bits. Unsigned,
// because a document may give any index, the largest too.
static int defaultSample(int instrument)
{
    // Instrument 0 plays sample 1, while 65535 wraps to sample 0, which means none.
    return int((unsigned(instrument) + 1u) & 0xFFFFu);
}

static bool isDefaultRow(const PelornSubrow* r, int key, int sample)
{
    // Pitch bits above the low seven are ignored, so 188, which is 128 + 60, still counts as
    // default on key 60. A missing row is not default.
    return r && r->pitch >= 0 && (r->pitch & 127) == key && r->volume == 65535 && r->panning == 65535 &&
           r->depth == 65535 && r->instrument.number == sample && r->type == '.' && r->parameterValue() == 0;
}

bool PelornKeyMap::isDefault(int instrument) const
{
    if (hasRegions()) return false;
    const int sample = defaultSample(instrument);
    for (int k = 0; k < kKeys; k++)
        if (!isDefaultRow(rows.cell(k), k, sample)) return false;
    return true;
}

bool PelornKeyMap::load(CMemoryFile& file, XMLTag* tag, int instrument)
{
    // Rows absent from the element keep these defaults, which matches save() leaving them out.
    reset(defaultSample(instrument));
    if (tag->kind == XMLTag::Empty) return true;
    XMLTag t;
    while (Element::next(file, t)) {
        if (Element::closes(t, "keymap")) return true;
        if (Element::opens(t, "row")) {
            // The row is read into a scratch object because its key is known only after loading;
            // an index outside 0..119 is read past and dropped.
            PelornRow scratch;
            const bool whole = scratch.load(file, &t);
            if (scratch.index >= 0 && scratch.index < kKeys) {
                PelornRow& target = rows.cells[scratch.index];
                target = scratch;
                target.index = scratch.index;
            }
            if (!whole) return false;
        } else if (Element::opens(t, "map")) {
            if (t.kind == XMLTag::Empty) continue;
            // A region without from, to or value takes the previous region's.
            int64_t key = 0, from = 0, to = 0, value = 0;
            bool closed = false;
            while (!closed && Element::next(file, t)) {
                if (Element::closes(t, "map")) {
                    closed = true;
                } else if (Element::opens(t, "region")) {
                    // Unlike the other three values, the key starts again at 0. After key 5 with
                    // 0-64 on sample 3, a region that names just key 6 gets 0-64 on sample 3 too.
                    key = 0;
                    t.getValue("key", &key);
                    t.getValue("from", &from);
                    t.getValue("to", &to);
                    t.getValue("value", &value);
                    // The limits are tested on the 64-bit values, before narrowing could turn 256
                    // into 0. A fifth region for a key is dropped, as the result of insert() is
                    // not used.
                    if (key >= 0 && key < kKeys && from >= 0 && to <= 255 && from <= to &&
                        value >= INT16_MIN && value <= INT16_MAX)
                        regions[int(key)].insert({uint8_t(from), uint8_t(to), int16_t(value)});
                    if (t.kind == XMLTag::Open && !Element::skipTo(file, "region")) return false;
                } else if (t.kind == XMLTag::Open && !Element::skipTo(file, t.name)) {
                    return false;
                }
            }
            if (!closed) return false;
        } else if (t.kind == XMLTag::Open && !Element::skipTo(file, t.name)) {
            return false;
        }
    }
    return false;
}

void PelornKeyMap::save(FILE* file, int instrument) const
{
    if (isDefault(instrument)) return;
    putXMLTag(file, XMLTag("keymap", XMLTag::Open), true, true);
    const int sample = defaultSample(instrument);
    for (int k = 0; k < kKeys; k++) {
        const PelornRow* r = rows.cell(k);
        if (r && !isDefaultRow(r, k, sample)) {
            // A copy is written so that the index can name the key without touching the const map.
            PelornRow out(*r);
            out.index = int16_t(k);
            out.save(file);
        }
    }
    if (hasRegions()) {
        putXMLTag(file, XMLTag("map", XMLTag::Open), true, true);
        for (int k = 0; k < kKeys; k++) {
            const int n = regions[k].count();
            for (int i = 0; i < n; i++) {
                const Region& g = regions[k][i];
                XMLTag tag("region", XMLTag::Empty);
                tag.add("key", k);
                tag.add("from", int(g.low));
                tag.add("to", int(g.high));
                tag.add("value", int(g.sample));
                putXMLTag(file, tag, true, i == n - 1);
            }
        }
        putXMLTag(file, XMLTag("map", XMLTag::Close), true, true);
    }
    putXMLTag(file, XMLTag("keymap", XMLTag::Close), true, true);
}

bool PelornKeyMap::operator==(const PelornKeyMap& other) const
{
    if (!(regions == other.regions)) return false;
    for (int k = 0; k < kKeys; k++) {
        // Comparison goes through row(), so a missing row equals an empty one, and borrowed rows
        // equal own rows with the same content.
        const PelornRow& a = row(k);
        const PelornRow& b = other.row(k);
        if (!a.sameEvent(b) || a.instrument.code[0] != b.instrument.code[0] ||
            a.instrument.code[1] != b.instrument.code[1])
            return false;
    }
    return true;
}

void PelornKeyMap::exchange(PelornKeyMap& other)
{
    std::swap(rows.cells.cells, other.rows.cells.cells);
    std::swap(rows.cells.rows, other.rows.cells.rows);
    std::swap(rows.cells.kind, other.rows.cells.kind);
    // The flag has to move with the cell pointers; otherwise a map would treat shared rows as its
    // own.
    std::swap(rows.cells.borrowed, other.rows.cells.borrowed);
    std::swap(regions, other.regions);
}

} // namespace Qx
