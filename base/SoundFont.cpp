/*
 * A bank in memory becomes a tree of chunks, and the generator lists of its zones become sf2_bag
 * values in milliseconds, Hz, dB and percent. File::load() probes the bytes, builds the tree and
 * keeps pointers to the chunks that the listings and zone readers need. A bag is first imported
 * from one generator list, then addGlobal() fills its gaps, addPreset() applies the preset's
 * mostly relative values, and mergeInstrument() averages bags. The mark kept per generator, asked
 * with has(), steers these steps, so a value and its mark must change together.
 */
#include "base/SoundFont.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>

#include "base/MemoryFile.h"

namespace Qx::SF2 {

// ---- chunks -------------------------------------------------------------------------------------

namespace {

// Lists nested deeper than this end the reading: the tree's walks recurse.
constexpr int kMaxDepth = 32;

} // namespace

// Reads a header and leaves the position at the start of the data, or behind the form name of a
// list. Stepping over the data of a plain chunk is left to the caller.
bool Chunk::get(CMemoryFile& file)
{
    *this = Chunk();
    for (int i = 0; i < 4; i++) {
        const int c = file.peek();
        id[i] = c < 0 ? 0 : char(c);
        file.skip(1);
    }
    if (file.atEnd()) return false;
    if (file.remaining() < 4) {
        file.skip(file.remaining());
        return false;
    }
    const uint32_t raw = file.readLE<uint32_t>();
    // A header that ends the file is refused even when its size is 0.
    if (file.atEnd() || raw > file.remaining()) return false;
    // The pad byte of an odd chunk belongs to it; a missing last pad byte is forgiven.
    size = uint32_t(std::min<uint64_t>(uint64_t(raw) + (raw & 1), file.remaining()));
    // This is a pointer into the file's memory, not a copy, so the chunk can be used only as long
    // as that memory exists.
    data = file.cursor();
    // Too short for a form name, such a list stays a plain chunk and is skipped like one.
    if (size < 4) return true;
    if (std::memcmp(id, "RIFF", 4) == 0 || std::memcmp(id, "LIST", 4) == 0) {
        list = true;
        // The form name replaces "RIFF" or "LIST", so find() meets a list under its form name.
        // data and size still include these four bytes.
        file.read(id, 4);
    }
    return true;
}

// The end is exclusive: a position just behind the last byte is outside, and an empty chunk
// contains no position.
bool Chunk::in(const CMemoryFile& file) const
{
    return data && file.cursor() >= data && file.cursor() < data + size;
}

Probe probe(const unsigned char* bytes, size_t size)
{
    const Probe form = probeRIFF(bytes, size, "sfbk");
    if (form != Probe::Yes) return form;
    CMemoryFile file(bytes, uint32_t(std::min<size_t>(size, UINT32_MAX)));
    file.skip(4);
    const uint32_t declared = file.readLE<uint32_t>();
    if (declared < 4) return Probe::No; // no room for the form name it has
    // The reader takes nothing past the bytes the RIFF size counts.
    if (declared > file.remaining()) return Probe::NeedMoreBytes;
    // The RIFF size does not count the eight bytes of id and size before it.
    const uint64_t end = 8 + uint64_t(declared);
    file.skip(4);
    // Fewer bytes than a chunk header at the end are padding, which the reader passes over.
    while (uint64_t(file.offset()) + 8 <= end) {
        file.skip(4);
        const uint32_t n = file.readLE<uint32_t>();
        // The loop condition left room for the eight header bytes, so the offset is at most end
        // and the subtraction cannot wrap. Only the top level is walked here; nested chunks are
        // checked as load() reads them.
        if (n > end - file.offset()) return Probe::No;
        file.skip(size_t(n) + (n & 1));
    }
    return Probe::Yes;
}

bool File::load(CMemoryFile& file)
{
    // These point at nodes deleted just below, so they are cleared first and stay null when the
    // probe fails.
    for (ChunkNode** p : {&phdr, &pbag, &pgen, &inst, &ibag, &igen, &shdr, &smpl, &sm24})
        *p = nullptr;
    // The loop relies on a node's destructor taking it off its parent's list of children.
    while (!GetChildren().empty())
        delete GetChildren().back();
    if (probe(file.cursor(), file.remaining()) != Probe::Yes) return false;
    Chunk root;
    if (!root.get(file) || !root.list) return false;
    // Only the chunk part is assigned; the links of this node in the tree stay as they are.
    static_cast<Chunk&>(*this) = root;

    ChunkNode* current = this;
    int depth = 0;
    for (;;) {
        Chunk c;
        // An unreadable chunk ends the reading but keeps the tree so far; the result then depends
        // on whether the required chunks were found.
        if (!c.get(file)) break;
        ChunkNode* node = current->AddChild(c);
        if (c.list) {
            if (++depth > kMaxDepth) break;
            current = node;
        } else {
            file.skip(c.size);
        }
        // Lists end with their data; children that overrun their list end it too.
        bool done = false;
        // Several lists can end at the same byte, so this climbs until one still contains the
        // position. Running out of parents means the root has ended as well.
        while (!done && !current->in(file)) {
            if (!current->GetParent()) {
                done = true;
            } else {
                current = current->GetParent();
                depth--;
            }
        }
        if (done || file.atEnd()) break;
    }

    phdr = find("phdr");
    pbag = find("pbag");
    pgen = find("pgen");
    inst = find("inst");
    ibag = find("ibag");
    igen = find("igen");
    shdr = find("shdr");
    smpl = find("smpl");
    sm24 = find("sm24");
    // sm24 is left out of the test because it is optional: it holds the extra low bytes of 24-bit
    // samples.
    return phdr && pbag && pgen && inst && ibag && igen && shdr && smpl;
}

// Searches depth first, the node itself before its children, and returns the first match; a null
// node means the whole tree. Four bytes are compared, so id needs no terminating zero.
ChunkNode* File::find(const char* id, ChunkNode* node)
{
    if (!node) node = this;
    if (std::memcmp(node->id, id, 4) == 0) return node;
    for (ChunkNode* child : node->GetChildren())
        if (ChunkNode* found = child ? find(id, child) : nullptr) return found;
    return nullptr;
}

// ---- listings -----------------------------------------------------------------------------------

namespace {

template <class T>
PelornList<T>* listRecords(const char* path, PelornList<T>* list, const char* id,
                           const char* (*name)(const T&))
{
    CMemoryFile file;
    if (!list || !path || !file.open(path)) return nullptr;
    std::unique_ptr<File> bank(new File);
    if (!bank->load(file)) return nullptr;
    // Not null for the three ids used below, since load() succeeds only when those chunks exist.
    const ChunkNode* chunk = bank->find(id);
    const uint32_t records = chunk->records<T>();
    // The last record of these chunks is a terminator and is not listed: 5 records give 4 entries,
    // and 1 or 0 give an empty list.
    list->reset(records > 1 ? int(records - 1) : 0);
    for (int i = 0; i < list->count; i++) {
        // A name may fill its 20 bytes without a terminating zero, hence the bounded length below.
        T* item = new T;
        chunk->record(uint32_t(i), *item);
        (*list)[i].item = item;
        (*list)[i].setText(name(*item), strnlen(name(*item), 20));
    }
    // The caller's own list comes back, so null alone tells of a failure.
    return list;
}

} // namespace

PelornList<sfPresetHeader>* listPresets(const char* path, PelornList<sfPresetHeader>* list)
{
    return listRecords<sfPresetHeader>(
        path, list, "phdr", [](const sfPresetHeader& r) -> const char* { return r.achPresetName; });
}

PelornList<sfInst>* listInstruments(const char* path, PelornList<sfInst>* list)
{
    return listRecords<sfInst>(path, list, "inst",
                               [](const sfInst& r) -> const char* { return r.achInstName; });
}

PelornList<sfSample>* listSamples(const char* path, PelornList<sfSample>* list)
{
    return listRecords<sfSample>(path, list, "shdr",
                                 [](const sfSample& r) -> const char* { return r.achSampleName; });
}

// ---- zones --------------------------------------------------------------------------------------

namespace {

// How convert() turns the raw 16-bit amount of a generator into the number a bag stores.
enum class Unit
{
    Cents,    // unchanged
    Time,     // timecents to milliseconds
    Freq,     // absolute cents to Hz
    Factor,   // relative cents to a factor
    Db,       // centibels to dB
    NegDb,    // centibels of attenuation to negative dB
    PercentU, // tenths of a percent, unsigned
    Percent,  // tenths of a percent
    Pan,      // -500..500 to -100..100
};

// How addPreset() joins a preset's value to the one the instrument zone holds.
enum class Combine
{
    Add,
    Multiply,
    // Multiplies a value the zone has marked; otherwise the preset's value is stored as it is.
    MultiplyOrTake,
    Sustain, // this + preset - 100
};

// One row ties a generator number to its field in the bag. The two units differ where a preset
// amount is relative: adding timecents equals multiplying the time, so a preset's 1200 becomes a
// factor that doubles it.
struct FloatGenerator
{
    int generator;
    float sf2_bag::*field;
    Unit instrument;
    Unit preset;
    Combine combine;
};

// Every sound parameter a zone carries as a float; all of them are merged across zones.
constexpr FloatGenerator kFloats[] = {
    {5, &sf2_bag::modLfoToPitch, Unit::Cents, Unit::Cents, Combine::Add},
    {6, &sf2_bag::vibToPitch, Unit::Cents, Unit::Cents, Combine::Add},
    {7, &sf2_bag::modToPitch, Unit::Cents, Unit::Cents, Combine::Add},
    {9, &sf2_bag::resonance, Unit::Db, Unit::Db, Combine::Add},
    {10, &sf2_bag::modLfoToCutoff, Unit::Factor, Unit::Factor, Combine::MultiplyOrTake},
    {11, &sf2_bag::modToCutoff, Unit::Factor, Unit::Factor, Combine::MultiplyOrTake},
    {13, &sf2_bag::modLfoToVolume, Unit::Db, Unit::Db, Combine::Add},
    {15, &sf2_bag::chorus, Unit::PercentU, Unit::PercentU, Combine::Add},
    {16, &sf2_bag::reverb, Unit::PercentU, Unit::PercentU, Combine::Add},
    {17, &sf2_bag::pan, Unit::Pan, Unit::Pan, Combine::Add},
    {21, &sf2_bag::modLfoDelay, Unit::Time, Unit::Factor, Combine::Multiply},
    {22, &sf2_bag::modLfoFrequency, Unit::Freq, Unit::Factor, Combine::MultiplyOrTake},
    {23, &sf2_bag::vibDelay, Unit::Time, Unit::Factor, Combine::Multiply},
    {24, &sf2_bag::vibFrequency, Unit::Freq, Unit::Factor, Combine::MultiplyOrTake},
    {25, &sf2_bag::modDelay, Unit::Time, Unit::Factor, Combine::Multiply},
    {26, &sf2_bag::modAttack, Unit::Time, Unit::Factor, Combine::Multiply},
    {27, &sf2_bag::modHold, Unit::Time, Unit::Factor, Combine::Multiply},
    {28, &sf2_bag::modDecay, Unit::Time, Unit::Factor, Combine::Multiply},
    {29, &sf2_bag::modSustain, Unit::Percent, Unit::Percent, Combine::Sustain},
    {30, &sf2_bag::modRelease, Unit::Time, Unit::Factor, Combine::Multiply},
    {33, &sf2_bag::volDelay, Unit::Time, Unit::Factor, Combine::Multiply},
    {34, &sf2_bag::volAttack, Unit::Time, Unit::Factor, Combine::Multiply},
    {35, &sf2_bag::volHold, Unit::Time, Unit::Factor, Combine::Multiply},
    {36, &sf2_bag::volDecay, Unit::Time, Unit::Factor, Combine::Multiply},
    {37, &sf2_bag::volSustain, Unit::NegDb, Unit::NegDb, Combine::Add},
    {38, &sf2_bag::volRelease, Unit::Time, Unit::Factor, Combine::Multiply},
    {48, &sf2_bag::attenuation, Unit::NegDb, Unit::NegDb, Combine::Add},
};

// Null tells the callers that the generator is not a float and needs its own handling.
const FloatGenerator* floatGenerator(int g)
{
    for (const FloatGenerator& f : kFloats)
        if (f.generator == g) return &f;
    return nullptr;
}

float convert(Unit unit, uint16_t amount)
{
    // The amount is stored unsigned but mostly means a signed number: 65535 is -1.
    const int x = int16_t(amount);
    switch (unit) {
    case Unit::Cents:
        return float(x);
    case Unit::Time:
        // 0 timecents is 1000 ms and 1200 is 2000 ms; from -12000 down the time is exactly 0.
        return x < -11999 ? 0.0f : float(1000.0 * std::exp2(x / 1200.0));
    case Unit::Freq:
        // 6900 cents gives 440 Hz.
        return float(8.1757989156437 * std::exp2(x / 1200.0));
    case Unit::Factor:
        return float(std::exp2(x / 1200.0) + 0.0001);
    case Unit::Db:
        return float(x * 0.1);
    case Unit::NegDb:
        return float(x * -0.1);
    case Unit::PercentU:
        // Uses the unsigned amount, unlike the signed percent below.
        return float(amount * 0.1);
    case Unit::Percent:
        return float(x * 0.1);
    case Unit::Pan:
        return float(x * 0.2);
    }
    return 0.0f;
}

// The offset field that an address generator (fine or coarse) adds to, with its step.
int32_t sf2_bag::*offsetOf(int g, int32_t& step)
{
    // A coarse amount counts blocks of 32768 frames, so 2 means 65536; the fine generators count
    // single frames.
    step = g == 4 || g == 12 || g == 45 || g == 50 ? 32768 : 1;
    switch (g) {
    case 0:
    case 4:
        return &sf2_bag::startOffset;
    case 1:
    case 12:
        return &sf2_bag::endOffset;
    case 2:
    case 45:
        return &sf2_bag::loopStartOffset;
    case 3:
    case 50:
        return &sf2_bag::loopEndOffset;
    default:
        return nullptr;
    }
}

// Copies the field (or fields) that generator g sets; false when g sets none.
bool copyField(sf2_bag& to, const sf2_bag& from, int g)
{
    // Fine and coarse share one field, so either number copies the whole sum; the step is not
    // needed here.
    int32_t step = 0;
    if (int32_t sf2_bag::*offset = offsetOf(g, step)) {
        to.*offset = from.*offset;
        return true;
    }
    if (const FloatGenerator* f = floatGenerator(g)) {
        to.*(f->field) = from.*(f->field);
        return true;
    }
    switch (g) {
    case initialFilterFc:
        to.cutoffs = from.cutoffs;
        return true;
    case instrumentGen:
        to.instrument = from.instrument;
        return true;
    case keyRange:
        to.keyLow = from.keyLow;
        to.keyHigh = from.keyHigh;
        return true;
    case velRange:
        to.velLow = from.velLow;
        to.velHigh = from.velHigh;
        return true;
    case 46:
        to.fixedKey = from.fixedKey;
        return true;
    case fixedVelocityGen:
        to.fixedVelocity = from.fixedVelocity;
        return true;
    case 51:
        to.coarseTune = from.coarseTune;
        return true;
    case 52:
        to.fineTune = from.fineTune;
        return true;
    case 53:
        to.sample = from.sample;
        return true;
    case 54:
        to.loopMode = from.loopMode;
        return true;
    case 56:
        to.scaleTuning = from.scaleTuning;
        return true;
    case 57:
        to.exclusiveClass = from.exclusiveClass;
        return true;
    case overridingRootKey:
        to.rootKey = from.rootKey;
        return true;
    default:
        return false;
    }
}

} // namespace

// Starts from a default bag, so a null or empty list leaves the defaults with no marks. When a
// float generator occurs twice, the later amount replaces the earlier one.
void sf2_bag::read(const sfGenList* generators, int n, bool preset)
{
    *this = sf2_bag();
    for (int i = 0; generators && i < n; i++) {
        const int g = generators[i].sfGenOper;
        const uint16_t amount = generators[i].genAmount;
        const int x = int16_t(amount);
        set(g);
        // The mark is already set at this point: has() tells that the generator was in the list,
        // even when its value is passed over here or below.
        if (preset ? g < 5 || g > 56 : g > 58) continue;
        if (const FloatGenerator* f = floatGenerator(g)) {
            this->*(f->field) = convert(preset ? f->preset : f->instrument, amount);
            continue;
        }
        int32_t step = 0;
        if (int32_t sf2_bag::*offset = offsetOf(g, step)) {
            // Offsets add up, so a fine 100 and a coarse 2 make 65636 frames. The sum is taken
            // unsigned because signed overflow would be undefined. Preset zones do not store
            // offsets.
            if (!preset) this->*offset = int32_t(uint32_t(this->*offset) + uint32_t(x * step));
            continue;
        }
        switch (g) {
        case initialFilterFc:
            // In a preset the cutoff is a factor on the instrument's; in an instrument it is a
            // frequency, with the amount read as unsigned: 13500 gives about 19912 Hz.
            if (preset)
                cutoffs.set(convert(Unit::Factor, amount));
            else
                cutoffs.set(float(8.1757989156437 * std::exp2(amount / 1200.0)));
            break;
        case instrumentGen:
            // Only a preset zone names an instrument, just as only an instrument zone names a
            // sample below.
            if (preset) instrument = amount;
            break;
        case keyRange:
            // The low byte is the lower limit: 0x7F3C covers keys 60 to 127.
            keyLow = uint8_t(amount & 0xFF);
            keyHigh = uint8_t(amount >> 8);
            break;
        case velRange:
            velLow = uint8_t(amount & 0xFF);
            velHigh = uint8_t(amount >> 8);
            break;
        case 46:
            fixedKey = amount;
            break;
        case fixedVelocityGen:
            fixedVelocity = amount;
            break;
        case 51:
            coarseTune = int16_t(x);
            break;
        case 52:
            fineTune = int16_t(x);
            break;
        case 56:
            scaleTuning = amount;
            break;
        case sampleID:
            if (!preset) sample = amount;
            break;
        case 54:
            // The mask keeps the table index within 0..3 whatever the file holds.
            if (!preset) loopMode = LOOP_MODES[amount & 3];
            break;
        case 57:
            // Only whether a class is given is kept, not its number.
            if (!preset) exclusiveClass = amount != 0;
            break;
        case overridingRootKey:
            if (!preset) rootKey = amount;
            break;
        default:
            break;
        }
    }
}

void sf2_bag::importInstrument(const sfGenList* generators, int n)
{
    read(generators, n, false);
    check();
    // Reached both when the zone gives no cutoff and when check() dropped one out of range. The
    // mark matters: with it addPreset() scales these 20000 Hz, without it the preset's bare factor
    // would be stored as the frequency.
    if (!has(initialFilterFc)) {
        cutoffs.set(20000.0f);
        set(initialFilterFc);
    }
}

// No cutoff is filled in here, because an unmarked one makes addPreset() leave the instrument's
// cutoff alone.
void sf2_bag::importPreset(const sfGenList* generators, int n)
{
    read(generators, n, true);
    check();
}

float sf2_bag::cutoff() const
{
    const float c = cutoffs.mode();
    // The most frequent value counts only if it was stored at least twice; with single values the
    // median stands in.
    return !cutoffs.empty() && cutoffs.count(c) < 2 ? cutoffs.median() : c;
}

void sf2_bag::check()
{
    const float c = cutoff();
    // Written as a negation so that a NaN is dropped too. Losing the mark lets addGlobal() supply
    // the global zone's value instead.
    if (!(c > 0.0f) || c > 20000.0f) clear(initialFilterFc);
    if (!(resonance > 0.0f)) clear(initialFilterQ);
}

sf2_bag& sf2_bag::addGlobal(const sf2_bag& global)
{
    for (int g = 0; g < 64; g++) {
        // The zone's own values win: if it has a pan and the global zone has pan and reverb, only
        // the reverb is copied.
        if (has(g) || !global.has(g)) continue;
        copyField(*this, global, g);
        set(g);
    }
    // The copied cutoff and resonance must meet the same limits as the zone's own.
    check();
    return *this;
}

sf2_bag& sf2_bag::addPreset(const sf2_bag& preset)
{
    for (int g = 0; g < 64; g++) {
        // Generators missing from the preset leave the instrument's value untouched.
        if (!preset.has(g)) continue;
        if (const FloatGenerator* f = floatGenerator(g)) {
            float& mine = this->*(f->field);
            const float theirs = preset.*(f->field);
            switch (f->combine) {
            case Combine::Add:
                // If the instrument gave no value, the sum starts from the field's default.
                mine += theirs;
                break;
            case Combine::Multiply:
                mine *= theirs;
                break;
            case Combine::MultiplyOrTake:
                mine = has(g) ? mine * theirs : theirs;
                break;
            case Combine::Sustain:
                mine = mine + theirs - 100.0f;
                break;
            }
        } else {
            switch (g) {
            case sampleID:
            case instrumentGen:
            case keyRange:
            case velRange:
            case 46:
            case fixedVelocityGen:
                // For ranges and fixed values the instrument's own setting has priority; the
                // preset's is used only where none is marked.
                if (!has(g)) copyField(*this, preset, g);
                break;
            case 51:
                // Tunings add up: -12 from the instrument and 5 from the preset give -7.
                coarseTune = int16_t(coarseTune + preset.coarseTune);
                break;
            case 52:
                fineTune = int16_t(fineTune + preset.fineTune);
                break;
            case 56:
                scaleTuning = uint16_t(scaleTuning + preset.scaleTuning);
                break;
            case initialFilterFc:
                if (has(g)) {
                    // Every stored frequency is scaled and keeps its count, so 1000 Hz counted 3
                    // times becomes 500 Hz counted 3 times at a factor of 0.5. Counts are added
                    // because two frequencies may round to the same float.
                    const float factor = preset.cutoffs.median();
                    multiple<float> scaled;
                    for (const auto& [v, n] : cutoffs.values)
                        scaled.values[v * factor] += n;
                    cutoffs = scaled;
                } else {
                    cutoffs = preset.cutoffs;
                }
                break;
            default:
                // Also skips the marking below, so the bag does not claim a value it never
                // received.
                continue; // not carried from a preset zone
            }
        }
        set(g);
    }
    // A factor can lift the cutoff above 20000 Hz, in which case its mark is removed.
    check();
    return *this;
}

// Averages two bags, each weighted by its count. Fields not handled here, such as key range,
// sample and tuning, keep the values of this bag.
sf2_bag& sf2_bag::mergeInstrument(const sf2_bag& other)
{
    const double mine = count, theirs = other.count;
    for (const FloatGenerator& f : kFloats) {
        // A bag with count 3 and pan 10 merged with one of count 1 and pan 50 gives (30 + 50) / 4
        // = 20. A value marked on one side only is taken whole, not averaged with a default.
        if (!other.has(f.generator)) continue;
        if (has(f.generator)) {
            this->*(f.field) =
                float((mine * (this->*(f.field)) + theirs * (other.*(f.field))) / (mine + theirs));
        } else {
            this->*(f.field) = other.*(f.field);
            set(f.generator);
        }
    }
    if (other.has(fixedVelocityGen)) {
        if (has(fixedVelocityGen)) {
            // The wide type keeps the products from overflowing, and the division drops the
            // fraction: 100 and 101 with equal counts give 100. Two zero counts would divide by
            // zero, so the other bag's value is taken then.
            const long long a = count, b = other.count;
            fixedVelocity = a + b > 0 ? uint16_t((a * fixedVelocity + b * other.fixedVelocity) / (a + b))
                                      : other.fixedVelocity;
        } else {
            fixedVelocity = other.fixedVelocity;
            set(fixedVelocityGen);
        }
    }
    // Only frequencies not held yet are added; one already present keeps its count.
    for (const auto& [v, n] : other.cutoffs.values)
        cutoffs.values.emplace(v, n);
    if (other.has(initialFilterFc)) set(initialFilterFc);
    // Must come after the averages, which need the old count as their weight.
    count += other.count;
    return *this;
}

} // namespace Qx::SF2
