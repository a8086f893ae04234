// An SFZ text becomes an instrument: its regions (and groups with their own sample) name sample
// files, each loaded once into a free slot, and give the keys and velocities that play them.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <strings.h>

#include "base/MemoryFile.h"
#include "base/SFZ.h"
#include "instruments/ImportHelpers.h"
#include "instruments/PelornInstrument.h"
#include "instruments/PelornSample.h"

namespace Qx {

namespace {

// Longest sample name taken from the text.
constexpr size_t kMaxName = 1024;

// The opcode or header name at the read position, case ignored.
bool opens(const CMemoryFile& file, const char* text)
{
    // The length is checked first so that the comparison stays inside the text. The read position
    // does not move; callers skip the name themselves.
    const size_t n = std::strlen(text);
    return n <= file.remaining() && strncasecmp(reinterpret_cast<const char*>(file.cursor()), text, n) == 0;
}

std::string afterLastSlash(const std::string& path)
{
    const size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// The value of "sample=": the name up to ".wav" or ".ogg" (a line feed ends the name early), with
// the extension in lower case; false when the text ends before an extension.
bool sampleName(CMemoryFile& file, std::string& name)
{
    name.clear();
    bool ended = false;
    while (!file.atEnd()) {
        // Spaces belong to the name, so only the extension ends it: "Piano C4.WAV" gives "Piano
        // C4.wav". The extension is added even when the name was cut at kMaxName.
        if (opens(file, ".wav") || opens(file, ".ogg")) {
            name += opens(file, ".wav") ? ".wav" : ".ogg";
            file.skip(4);
            return true;
        }
        const int c = file.peek();
        file.skip(1);
        if (c == '\n') ended = true;
        if (!ended && name.size() < kMaxName) name += char(c);
    }
    return false;
}

} // namespace

unsigned PelornInstrument::loadSFZRegion(PelornSample& sample, const sfz_region& region)
{
    PelornSampleFile& d = sample.data;
    // Cuts the start off in place: with offset 100, frame 100 becomes frame 0 and a length of 1000
    // becomes 900. An offset at or past the end is ignored, so at least one frame remains.
    if (region.offset != 0 && region.offset < d.length) {
        // Loop points stay where they were.
        const uint32_t keep = d.data.frames - region.offset;
        // The two areas overlap, which memmove allows and memcpy does not.
        for (uint32_t c = 0; c < 2; c++)
            if (d.data.data[c])
                std::memmove(d.data.data[c], d.data.data[c] + region.offset, keep * sizeof(float));
        d.data.frames = keep;
        d.length -= region.offset;
    }
    // The volume is in decibels: -20 multiplies by 0.1 and 6 by about 2, while 0 needs no pass
    // over the data.
    if (region.volume != 0.0f) {
        // The format's range; a larger gain would overflow the data.
        const float gain = float(std::pow(10.0, std::clamp(region.volume, -144.0f, 6.0f) / 20.0));
        for (uint32_t c = 0; c < 2; c++)
            if (float* p = d.data.data[c])
                for (uint32_t i = 0; i < d.data.frames; i++)
                    p[i] *= gain;
    }
    d.pitch = region.pitch_keycenter;
    // Comes last because the offset and gain above change the waveform.
    d.rebuildPreview();
    return 2;
}

unsigned PelornInstrument::loadSFZRegion(PelornInstrument& instrument, const PelornSample& sample,
                                         const sfz_region& region)
{
    // Of regions that take turns, only the first is mapped. A region starting above key 119 is
    // left out, and one that merely reaches past it is cut there by the loop. Both cases return 2,
    // so the import goes on.
    if (region.seq_position > 1 || region.lokey > 119 || region.lokey > region.hikey) return 2;
    const int number = int(sample.index) + 1;
    const int lo = halfVelocity(region.lovel), hi = halfVelocity(region.hivel);
    // Finds the used entry that covers a velocity, as a pointer so that the caller can trim it. A
    // zero entry ends the used part of the list.
    auto containing = [](PelornKeyMap::Regions& g, int v) -> PelornKeyMap::Region* {
        for (PelornKeyMap::Region& r : g) {
            if (r.isZero()) return nullptr;
            if (r.holds(v)) return &r;
        }
        return nullptr;
    };
    auto region_ = [](int a, int b, int n) {
        return PelornKeyMap::Region{uint8_t(std::clamp(std::min(a, b), 0, 64)),
                                    uint8_t(std::clamp(std::max(a, b), 0, 64)), int16_t(n)};
    };
    for (int key = region.lokey; key <= std::min<int>(region.hikey, 119); key++) {
        PelornKeyMap::Regions& g = instrument.keyMap.regions[key];
        if (g[0].isZero()) {
            g[0] = region_(lo, hi, number);
            continue;
        }
        // Where the new range meets an existing one at an end, one step is given up so that both
        // do not hold it. With 33 to 64 present, a new 0 to 33 goes in as 0 to 32.
        int H = hi;
        if (PelornKeyMap::Region* r = containing(g, hi)) {
            if (lo != hi) {
                H = hi - 1;
            } else {
                // A new range of one step cannot shrink, so the existing one gives way: 32 to 64
                // becomes 33 to 64 for a new 32. If that one also has a single step it stays, and
                // the new region is dropped on this key.
                if (r->low == r->high) continue;
                r->low++;
            }
        }
        int L = lo;
        if (PelornKeyMap::Region* r = containing(g, lo)) {
            // Compares with H, not hi, because the top may already have been lowered. With 0 to 32
            // and 33 to 64 present, a new 32 to 33 has H at 32, so the lower neighbour shrinks to
            // 0 to 31 and the new region becomes 32 alone.
            if (H != lo) {
                L = lo + 1;
            } else {
                if (r->low == r->high) continue;
                r->high--;
            }
        }
        g.insert(region_(L, H, number));
    }
    return 2;
}

// Returns 3 when an argument is null or the file does not open, 1 when the text is refused, 4 when
// no slot is free and 2 on success. The instrument is built apart and replaces this one only at
// the end, but sample slots are filled as sections finish.
unsigned PelornInstrument::loadSFZ(const char* path, PelornSample* samples)
{
    if (!path || !samples) return 3;
    std::unique_ptr<PelornInstrument> fresh(new PelornInstrument);
    fresh->keyMap.reset(0);
    const std::string text = path;
    fresh->setName(afterLastSlash(text).c_str());
    // Keeps the trailing slash, so "kits/drum.sfz" gives "kits/" and a bare file name gives an
    // empty folder.
    const std::string folder = text.substr(0, text.size() - afterLastSlash(text).size());

    CMemoryFile file;
    if (!file.open(path)) return 3;
    // A text with no section header (or not text at all) is no instrument: the target stays.
    if (SFZ::probe(file.data, file.size) != Probe::Yes) return 1;

    std::unique_ptr<PelornSample> scratch(new PelornSample);
    sfz_region group, region;
    sfz_region* current = nullptr;
    std::string defaultPath;
    std::map<std::string, int> loaded;
    int nextSlot = 0;

    // A section ends at the next header or at the end of the text; one whose sample file cannot
    // be loaded is dropped.
    auto finish = [&]() -> unsigned {
        if (!current || current->sample.empty()) return 2;
        int slot = 0;
        // A file already loaded is found by its full path and its slot is used as it stands; only
        // the mapping is added.
        if (auto found = loaded.find(current->sample); found != loaded.end()) {
            slot = found->second;
        } else {
            PelornSample& s = *scratch;
            s.reset();
            const std::string& p = current->sample;
            const bool ogg = p.size() >= 4 && strcasecmp(p.c_str() + p.size() - 4, ".ogg") == 0;
            bool ok = ogg && s.data.loadOGG(p.c_str());
            // Also the second try for an .ogg name that did not load as Ogg Vorbis. Loading into
            // the scratch sample means a failure touches no slot.
            if (!ok) ok = s.loadWAV(p.c_str()) == PelornSample::Loaded;
            if (!ok) {
                s.reset();
                return 2;
            }
            s.setName(afterLastSlash(p).c_str());
            slot = freeSlot(samples, nextSlot);
            if (slot < 0) return 4;
            // Offset, gain and key are applied before the copy, so the slot receives the finished
            // data. The index must be set before the mapping below, which reads it.
            loadSFZRegion(s, *current);
            samples[slot] = s;
            samples[slot].index = uint32_t(slot);
            loaded[p] = slot;
            nextSlot = slot + 1;
        }
        return loadSFZRegion(*fresh, samples[slot], *current);
    };

    std::string value;
    while (!file.atEnd()) {
        const int c = file.peek();
        if (c == '<') {
            // The section before must be mapped before current or the group is overwritten.
            if (finish() == 4) return 4;
            file.skip(1);
            if (opens(file, "region")) {
                // A region starts with everything its group has set, and its own opcodes then
                // replace single values. A new group starts from the defaults, so nothing passes
                // from one group to the next.
                region = group;
                current = &region;
                file.skip(6);
            } else if (opens(file, "group")) {
                group = sfz_region();
                current = &group;
                file.skip(5);
            } else if (opens(file, "control") || opens(file, "global")) {
                // The section before is finished: mapping it again at the next header would
                // split its velocity range.
                current = nullptr;
                file.skip(opens(file, "control") ? 7 : 6);
            } else {
                return 1;
            }
            continue;
        }
        if (c == '/') {
            while (!file.atEnd() && file.peek() != '\n')
                file.skip(1);
            continue;
        }
        // Tested before the check for a current section, because under a control header there is
        // none and the path would be skipped.
        if (opens(file, "default_path=")) {
            file.skip(13);
            if (sfz_region::get_value(file, value, true)) {
                defaultPath = value;
                std::replace(defaultPath.begin(), defaultPath.end(), '\\', '/');
            }
            continue;
        }
        if (!current) {
            file.skip(1);
            continue;
        }
        sfz_region& r = *current;
        uint8_t key = 0;
        if (opens(file, "sample=")) {
            file.skip(7);
            if (!sampleName(file, value)) return 1;
            // The three parts are simply joined: "kits/", "wav/" and "kick.wav" give
            // "kits/wav/kick.wav". A default path therefore has to bring its own closing slash,
            // and it applies only to samples named after it.
            r.sample = folder + defaultPath + value;
        } else if (opens(file, "key=")) {
            file.skip(4);
            // Sets three values at once, and later opcodes can still change one: key=60 followed
            // by pitch_keycenter=57 plays on key 60 alone with 57 as its pitch.
            if (sfz_region::get_pitch(file, key)) r.lokey = r.hikey = r.pitch_keycenter = key;
        } else if (opens(file, "lokey=")) {
            file.skip(6);
            sfz_region::get_pitch(file, r.lokey);
        } else if (opens(file, "hikey=")) {
            file.skip(6);
            sfz_region::get_pitch(file, r.hikey);
        } else if (opens(file, "lovel=")) {
            file.skip(6);
            sfz_region::get_byte(file, r.lovel);
        } else if (opens(file, "hivel=")) {
            file.skip(6);
            sfz_region::get_byte(file, r.hivel);
        } else if (opens(file, "offset=")) {
            file.skip(7);
            unsigned offset = 0;
            // Read into a local first, so a value that cannot be parsed leaves the one inherited
            // from the group.
            if (sfz_region::get_integer(file, offset)) r.offset = offset;
        } else if (opens(file, "volume=")) {
            file.skip(7);
            float volume = 0.0f;
            if (sfz_region::get_float(file, volume)) r.volume = volume;
        } else if (opens(file, "seq_position=")) {
            file.skip(13);
            sfz_region::get_pitch(file, r.seq_position);
        } else if (opens(file, "seq_length=")) {
            file.skip(11);
            sfz_region::get_pitch(file, r.seq_length);
        } else if (opens(file, "pitch_keycenter=")) {
            file.skip(16);
            sfz_region::get_pitch(file, r.pitch_keycenter);
        } else {
            file.skip(1);
        }
    }
    // No header follows the last section, so it is finished here.
    if (finish() == 4) return 4;
    fresh->keyMap.update();
    *this = *fresh;
    return 2;
}

} // namespace Qx
