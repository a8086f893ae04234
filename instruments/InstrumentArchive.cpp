// Instrument archives (".kvi": "Instrument.xml" with the instrument element and the sample
// elements of its samples, and their sound data), library archives read the same way, and
// loading an instrument file by its kind.
#include "instruments/PelornInstrument.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>
#include <strings.h>
#include <vector>

#include "base/IPlugin.h"
#include "base/MemoryFile.h"
#include "instruments/PelornSample.h"
#include "instruments/ScratchArchive.h"
#include "model/ElementIO.h"
#include "model/FileKind.h"
#include "model/PelornModule.h"
#include "model/XMLTag.h"
#include "model/Zip.h"

namespace Qx {

namespace {

// Paths live in buffers of this size elsewhere; longer ones are refused whole.
constexpr size_t kPathSize = 1024;
constexpr int kSetSamples = 2000;

bool pathFits(const char* path)
{
    return path && *path && std::strlen(path) < kPathSize - 1;
}

// Gives every key row and every velocity region (up to a key's first empty one) the new number
// of the sample it plays; `renumbered` answers 0 for a number that stays. Each row and region is
// looked at once, so a new number equal to a later old one is not renumbered again.
template <class Renumbered> void renumber(PelornKeyMap& map, Renumbered renumbered)
{
    for (int k = 0; k < PelornKeyMap::kKeys; k++) {
        const int s = map.keySample(k);
        if (s >= 1) {
            if (const int n = renumbered(s)) map.setKey(k, map.row(k).pitch, n);
        }
        for (PelornKeyMap::Region& r : map.regions[k]) {
            if (r.isZero()) break;
            if (r.sample == 0) continue;
            if (const int n = renumbered(r.sample)) r.sample = int16_t(n);
        }
    }
}

// Extracts an entry, matching its name without regard to case when no entry has it exactly.
bool extract(CMemoryFile& archive, CMemoryFile& out, const char* entry)
{
    out.release();
    if (ZIP::unzip(&archive, &out, entry)) return true;
    out.release();
    ZIP::List list;
    if (!ZIP::listFiles(archive, list)) return false;
    for (int i = 0; i < list.count; i++)
        if (strcasecmp(list.items[i].name, entry) == 0 && std::strcmp(list.items[i].name, entry) != 0)
            return ZIP::unzip(&archive, &out, list.items[i].name);
    return false;
}

} // namespace

bool PelornInstrument::saveQx(const char* path, const PelornSample* samples, int slot) const
{
    if (!pathFits(path)) return false;
    const std::string target = archiveTarget(path, ".kvi");
    if (target.size() >= kPathSize) return false;

    // The samples in order of first use become 1, 2, ...; numbers that name no sample of a set
    // stay as they are and carry nothing.
    std::map<int, int> used;
    getSampleMap(used);
    std::vector<std::pair<int, int>> firstUse; // (order, old number)
    for (const auto& [s, order] : used)
        if (samples && s >= 1 && s <= kSetSamples) firstUse.emplace_back(order, s);
    std::sort(firstUse.begin(), firstUse.end());
    std::map<int, int> renumbered; // old number -> new number
    for (size_t i = 0; i < firstUse.size(); i++)
        renumbered[firstUse[i].second] = int(i) + 1;
    auto copy = std::make_unique<PelornInstrument>(*this);
    auto to = [&](int s) {
        const auto it = renumbered.find(s);
        return it == renumbered.end() ? 0 : it->second;
    };
    renumber(copy->keyMap, to);
    copy->renumberLayers(to);

    return writeScratchArchive(target, "Instrument.xml", [&](FILE* xml, const char* archive) {
        bool ok = true;
        for (const auto& [old, number] : renumbered)
            ok = samples[old - 1].save(number - 1, xml, archive, true) && ok;
        // In full whatever the label: an archive that held only a reference would lose the
        // instrument.
        copy->save(slot, xml, SAVE_BUNDLE);
        return ok;
    });
}

int PelornInstrument::loadRV(const char* path, PelornSample* samples, int which)
{
    if (!pathFits(path) || !samples) return Failed;
    CMemoryFile archive;
    if (!archive.open(path)) return Failed;
    return loadRV(archive, samples, which);
}

int PelornInstrument::loadRV(CMemoryFile& archive, PelornSample* samples, int which)
{
    if (!samples) return Failed;
    CMemoryFile xml;
    // An instrument archive holds colours in today's form; a library archive names its version.
    double version = std::max(IPlugin::getVersion(), kColourRGBAVersion);
    const bool module = !extract(archive, xml, "Instrument.xml");
    if (module && !extract(archive, xml, "Module.xml")) return Failed;

    auto scratch = std::make_unique<PelornInstrument>();
    bool found = false;
    int seen = 0;
    XMLTag tag;
    while (!found && Element::next(xml, tag)) {
        if (module && Element::opens(tag, "module")) tag.getValue("version", &version);
        if (!Element::opens(tag, "instrument")) continue;
        if (seen < which || which < 0) {
            seen++;
            continue;
        }
        // An element that fails to read does not count; the next one takes its place.
        XMLTag::DocumentVersion scope(version);
        found = scratch->load(xml, &tag);
    }
    if (!found) return Failed;

    std::map<int, int> used;
    scratch->getSampleMap(used);
    std::vector<int> slotOf(kSetSamples, -1); // archive sample index -> slot
    auto sample = std::make_unique<PelornSample>();
    int result = Loaded;
    int start = 0;
    xml.seek(0);
    while (Element::next(xml, tag)) {
        if (!Element::opens(tag, "sample")) continue;
        int archived = 0;
        tag.getValue("index", &archived);
        if (archived < 0 || archived >= kSetSamples || !used.count(archived + 1)) continue;
        sample->load(xml, archive, &tag, false);
        while (start < kSetSamples && !samples[start].isEmpty())
            start++;
        if (start >= kSetSamples) {
            result = NoRoom;
            continue;
        }
        samples[start] = *sample;
        slotOf[archived] = start++;
    }
    if (result != Loaded) return result;
    auto to = [&](int s) { return s >= 1 && s <= kSetSamples && slotOf[s - 1] >= 0 ? slotOf[s - 1] + 1 : 0; };
    renumber(scratch->keyMap, to);
    scratch->renumberLayers(to);
    *this = *scratch;
    return Loaded;
}

int PelornInstrument::load(const char* path, PelornSample* samples, int which)
{
    if (!pathFits(path)) return NotHandled;
    switch (isInstrument(path)) {
    case 1:
        return loadRV(path, samples, which);
    case 2:
        return int(loadSFZ(path, samples));
    case 3:
        return int(loadSF2(path, samples, -1));
    default:
        return NotHandled;
    }
}

} // namespace Qx
