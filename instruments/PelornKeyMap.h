#pragma once
// The key map of an instrument: one key row per key 0..119 (pitch = the note played, instrument
// number = the sample number) and up to four velocity regions per key, with the `keymap` element.
#include <cstdint>
#include <cstdio>
#include <map>

#include "base/Types.h"
#include "model/PelornTrack.h"

namespace Qx {

class CMemoryFile;
struct XMLTag;

class PelornKeyMap
{
public:
    static constexpr int kKeys = 120;
    static constexpr int kRegions = 4;
    static constexpr int kFullVelocity = 64;

    // One 32-bit slot: lowest velocity, highest velocity, sample number. All zero = empty.
    struct Region
    {
        uint8_t low = 0;
        uint8_t high = 0;
        int16_t sample = 0;
        bool isZero() const { return low == 0 && high == 0 && sample == 0; }
        bool holds(int velocity) const { return low <= velocity && velocity <= high; }
        bool operator==(const Region& o) const = default;
    };

    // The four slots of one key, filled from the first and sorted by low, then high.
    struct Regions
    {
        Region slots[kRegions];

        Region& operator[](int n) { return slots[n]; }
        const Region& operator[](int n) const { return slots[n]; }
        Region* begin() { return slots; }
        Region* end() { return slots + kRegions; }
        const Region* begin() const { return slots; }
        const Region* end() const { return slots + kRegions; }

        // Occupied slots (up to the first empty one).
        int count() const;
        void clear();
        // Inserts in sorted position (an equal region goes after); false when no slot is left.
        bool insert(const Region& region);
        // Adds the sample numbers of the occupied slots (see PelornKeyMap::getSampleMap).
        void getSampleMap(std::map<int, int>& map) const;
        // Frees the velocities from..to: trims, deletes or splits the regions over them; false
        // when a split needs a fifth slot.
        bool make_space(uint8_t from, uint8_t to);
        bool operator==(const Regions& o) const = default;
    };

    // The region table of all keys, for editing.
    struct RegionMap
    {
        Regions keys[kKeys];

        Regions& operator[](int key) { return keys[key]; }
        const Regions& operator[](int key) const { return keys[key]; }

        // Inserts {from, to, sample} into every key firstKey..lastKey; false when a key had no room
        // (that key is left unchanged).
        bool insert(uint8_t from, uint8_t to, int firstKey, int lastKey, int16_t sample);
        // The rectangle (velocities across, keys down) of the region holding a velocity at a key,
        // grown over neighbouring keys that hold exactly the same single full-range region.
        bool region(int key, int velocity, RECT& rect, int unused = 0) const;
        bool operator==(const RegionMap& o) const = default;
    };

    PelornKeyMap();
    PelornKeyMap(const PelornKeyMap&) = delete;
    PelornKeyMap& operator=(const PelornKeyMap& other);

    // Every key plays its own note on `sample` (1-based, 0 = none); no velocity regions.
    void reset(int sample);
    // Sample number of a key's row (0 when the row holds none).
    int keySample(int key) const;
    void setKey(int key, int pitch, int sample);
    bool hasRegions() const;
    // The key row; kEmptyRow for a missing row or a key outside 0..119.
    const PelornRow& row(int key) const;

    // The sample number of the n-th sample for a key and velocity; 0 when there is none.
    int sample(int key, int velocity, int n) const;
    // Sample numbers in use, each mapped to the order of its first use.
    void getSampleMap(std::map<int, int>& map) const;
    // Tidies the velocity regions after editing or import.
    void update();
    // True when the map is as `reset(instrument + 1)` leaves it (effects and parameters of 0).
    bool isDefault(int instrument) const;

    // The `keymap` element whose start tag is `tag`; false when the data end before its close tag.
    bool load(CMemoryFile& file, XMLTag* tag, int instrument);
    // Writes the `keymap` element; nothing for a default map.
    void save(FILE* file, int instrument) const;

    bool operator==(const PelornKeyMap& other) const;
    // Exchanges rows and regions with the other map without copying a row.
    void exchange(PelornKeyMap& other);

    PelornTrack rows;
    RegionMap regions;
};

} // namespace Qx
