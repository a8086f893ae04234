#pragma once
// SoundFont 2 banks: the RIFF chunk tree of a bank held in memory, the listings of its presets,
// instruments and samples, and the zone record that turns a zone's generators into physical units.
// The records are those of the published SoundFont 2.01 format, read little-endian.
#include <cstdint>
#include <cstring>
#include <iterator>
#include <map>

#include "base/MemoryFile.h"
#include "base/PelornList.h"
#include "base/Tree.h"

namespace Qx {

namespace SF2 {

#pragma pack(push, 1)
struct sfPresetHeader
{
    char achPresetName[20];
    uint16_t wPreset;
    uint16_t wBank;
    uint16_t wPresetBagNdx;
    uint32_t dwLibrary;
    uint32_t dwGenre;
    uint32_t dwMorphology;
};

struct sfBag
{
    uint16_t wGenNdx;
    uint16_t wModNdx;
};

struct sfGenList
{
    uint16_t sfGenOper;
    uint16_t genAmount; // a range keeps its low bound in the low byte
};

struct sfInst
{
    char achInstName[20];
    uint16_t wInstBagNdx;
};

struct sfSample
{
    char achSampleName[20];
    uint32_t dwStart;
    uint32_t dwEnd;
    uint32_t dwStartloop;
    uint32_t dwEndloop;
    uint32_t dwSampleRate;
    uint8_t byOriginalPitch;
    int8_t chPitchCorrection;
    uint16_t wSampleLink;
    uint16_t sfSampleType;
};
#pragma pack(pop)
static_assert(sizeof(sfPresetHeader) == 38 && sizeof(sfBag) == 4 && sizeof(sfGenList) == 4 &&
              sizeof(sfInst) == 22 && sizeof(sfSample) == 46);

// Sample types.
constexpr uint16_t kRightSample = 2;
constexpr uint16_t kLeftSample = 4;
constexpr uint16_t kCompressedSample = 0x10;
constexpr uint16_t kRomSample = 0x8000;

// Loop modes of the sample modes 0..3: none, continuous, none, until the key is released.
constexpr int32_t LOOP_MODES[4] = {8, 10, 8, 11};

struct Chunk
{
    char id[5] = {};
    uint32_t size = 0; // the file's size field rounded up to even, never past the bank's end
    const unsigned char* data = nullptr;
    bool list = false;

    // Reads the chunk header at the read position; a list takes its list type as id and its data
    // start at that type. False when the header or its data would run past the end.
    bool get(CMemoryFile& file);
    // The read position lies within the chunk's data.
    bool in(const CMemoryFile& file) const;
    // Record n of a chunk of records of T; false when the chunk is too short.
    template <class T> bool record(uint32_t n, T& out) const
    {
        if (!data || n >= records<T>()) return false;
        std::memcpy(&out, data + size_t(n) * sizeof(T), sizeof(T));
        return true;
    }
    template <class T> uint32_t records() const { return size / uint32_t(sizeof(T)); }
};

using ChunkNode = TreeType<Chunk>;

// The chunk tree of one bank (this node is its "RIFF" chunk) with the chunks the importer uses.
// The chunk data stay in the memory file, which must outlive the tree.
class File : public ChunkNode
{
public:
    File() : ChunkNode(Chunk(), nullptr) {}

    // True when the probe answers Yes for the bytes from the read position and every chunk but
    // "sm24" was found.
    bool load(CMemoryFile& file);
    // Depth-first in document order from `node` (the root when null).
    ChunkNode* find(const char* id, ChunkNode* node = nullptr);

    ChunkNode* phdr = nullptr;
    ChunkNode* pbag = nullptr;
    ChunkNode* pgen = nullptr;
    ChunkNode* inst = nullptr;
    ChunkNode* ibag = nullptr;
    ChunkNode* igen = nullptr;
    ChunkNode* shdr = nullptr;
    ChunkNode* smpl = nullptr;
    ChunkNode* sm24 = nullptr;
};

// Yes when the bytes begin with "RIFF" and "sfbk", hold every byte the RIFF size counts, and each
// chunk at the top of the bank (its "LIST" chunks) has a size within the bank (fewer bytes than a
// chunk header after the last are padding);
// No when the names differ or a size cannot fit; NeedMoreBytes for a bank cut short. The chunks
// inside the lists are the load's: one running past its list ends the reading there.
Probe probe(const unsigned char* bytes, size_t size);

// The records of the bank at `path`, the terminal record left out, each named by its first 20
// characters; null when the file cannot be read or is not a loadable bank.
PelornList<sfPresetHeader>* listPresets(const char* path, PelornList<sfPresetHeader>* list);
PelornList<sfInst>* listInstruments(const char* path, PelornList<sfInst>* list);
PelornList<sfSample>* listSamples(const char* path, PelornList<sfSample>* list);

// Generator numbers the importer reads.
enum Generator : int
{
    modLfoToPitch = 5,
    vibLfoToPitch = 6,
    modEnvToPitch = 7,
    initialFilterFc = 8,
    initialFilterQ = 9,
    modLfoToFilterFc = 10,
    modEnvToFilterFc = 11,
    modLfoToVolume = 13,
    delayVibLFO = 23,
    sustainModEnv = 29,
    instrumentGen = 41,
    keyRange = 43,
    velRange = 44,
    initialAttenuation = 48,
    fixedVelocityGen = 47,
    sampleID = 53,
    overridingRootKey = 58,
};

// One zone with its generators in physical units: milliseconds, Hz, dB, percent and cents in an
// instrument zone; factors for times and frequencies in a preset zone.
struct sf2_bag
{
    // Distinct values with their counts.
    template <class T> struct multiple
    {
        std::map<T, int> values;

        void clear() { values.clear(); }
        bool empty() const { return values.empty(); }
        void set(T v)
        {
            values.clear();
            values[v] = 1;
        }
        int count(T v) const
        {
            auto it = values.find(v);
            return it == values.end() ? 0 : it->second;
        }
        // The most frequent value, the smallest on a tie; 0 when empty.
        T mode() const
        {
            T best = T();
            int most = 0;
            for (const auto& [v, n] : values)
                if (n > most) {
                    best = v;
                    most = n;
                }
            return best;
        }
        // The first value whose running count passes half the total; where the running count
        // meets half exactly, the mean of that value and the next. 0 when empty.
        T median() const
        {
            long long total = 0;
            for (const auto& entry : values)
                total += entry.second;
            const long long half = total / 2;
            long long sum = 0;
            for (auto it = values.begin(); it != values.end(); ++it) {
                sum += it->second;
                if (sum > half) return it->first;
                if (sum == half) {
                    auto next = std::next(it);
                    return next == values.end() ? it->first : (it->first + next->first) / 2;
                }
            }
            return T();
        }
    };

    uint64_t mask = 0; // bit g: generator g (modulo 64) occurred
    uint8_t keyHigh = 127, keyLow = 0;
    uint8_t velHigh = 127, velLow = 0;
    uint8_t exclusiveClass = 0;
    uint16_t fixedKey = 65535;
    uint16_t fixedVelocity = 65535;
    uint16_t instrument = 65535;
    uint32_t sample = 0;
    int32_t startOffset = 0, endOffset = 0, loopStartOffset = 0, loopEndOffset = 0;
    int32_t loopMode = 8;
    int16_t coarseTune = 0, fineTune = 0;
    uint16_t scaleTuning = 100;
    uint16_t rootKey = 65535;
    multiple<float> cutoffs;
    float resonance = 0; // dB
    float reverb = 0, chorus = 0;
    float vibDelay = 0, vibFrequency = 0, vibToPitch = 0;
    float modDelay = 0, modAttack = 0, modHold = 0, modDecay = 0, modSustain = 100, modRelease = 0;
    float modToPitch = 0, modToCutoff = 0;
    float modLfoDelay = 0, modLfoFrequency = 0, modLfoToPitch = 0, modLfoToCutoff = 0, modLfoToVolume = 0;
    float pan = 0;
    float attenuation = 0; // dB, 0 or negative
    float volDelay = 0, volAttack = 0, volHold = 0, volDecay = 0, volSustain = 0, volRelease = 0;
    int32_t count = 1;

    bool has(int generator) const { return (mask >> (unsigned(generator) % 64)) & 1; }
    void set(int generator) { mask |= uint64_t(1) << (unsigned(generator) % 64); }
    void clear(int generator) { mask &= ~(uint64_t(1) << (unsigned(generator) % 64)); }
    // The cutoff the zone stands for: the mode, or the median when no value repeats.
    float cutoff() const;

    void importInstrument(const sfGenList* generators, int count);
    void importPreset(const sfGenList* generators, int count);
    // Fills the generators this zone lacks from its global zone.
    sf2_bag& addGlobal(const sf2_bag& global);
    // Applies a preset zone to this instrument zone.
    sf2_bag& addPreset(const sf2_bag& preset);
    // Folds another instrument zone into this one: means weighted by the zone counts.
    sf2_bag& mergeInstrument(const sf2_bag& other);
    // Settles the cutoff and resonance flags.
    void check();

private:
    void read(const sfGenList* generators, int count, bool preset);
};

} // namespace SF2
} // namespace Qx
