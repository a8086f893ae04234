/*
 * Packs the frames of several samples end to end into one combined sample and cuts them out again.
 * The ranges, keyed by start frame, and the running total are the shared state: add and load fill
 * them, save writes them as XML and builds the combined FLAC from the same list, and loadSamples
 * copies each range back into the sample it names. So add or load has to run before save or
 * loadSamples has frames to move. A range that does not fit its target is passed over and the
 * others go on.
 */
#include "instruments/PelornSampleFiles.h"

#include <algorithm>
#include <cstring>
#include <string>

#include "base/Log.h"
#include "base/MemoryFile.h"
#include "base/SharedObject.h"
#include "base/System.h"
#include "instruments/PelornInstruments.h"
#include "model/ElementIO.h"
#include "model/XMLTag.h"

namespace Qx {

void PelornSampleFiles::add(const PelornSample& sample)
{
    // The old total is the new start and the end is exclusive: samples of 100 and 50 frames give
    // the ranges 0 to 100 and 100 to 150, with a total of 150.
    const uint32_t start = total;
    total += sample.data.length;
    // A sample of no frames leaves its start taken by the next one.
    ranges.emplace(start, Range{start + sample.data.length, sample.index});
}

bool PelornSampleFiles::load(CMemoryFile& xml, const XMLTag& tag)
{
    ranges.clear();
    if (tag.kind == XMLTag::Empty) return true;
    int64_t instrument = 0;
    if (tag.getValue("index", &instrument)) index = uint32_t(std::clamp<int64_t>(instrument, 0, UINT32_MAX));
    XMLTag t;
    while (Element::next(xml, t)) {
        if (Element::closes(t, "samples")) return true;
        if (!Element::opens(t, "range")) continue;
        int64_t start = -1, end = -1, sample = 0;
        if (!t.getValue("start", &start) || !t.getValue("end", &end)) continue;
        t.getValue("index", &sample);
        // Bounds outside the 32-bit frame counts, or an end not above the start, mean nothing.
        if (start < 0 || end <= start || end > int64_t(UINT32_MAX) || sample < 0 ||
            sample > int64_t(UINT32_MAX))
            continue;
        ranges.emplace(uint32_t(start), Range{uint32_t(end), uint32_t(sample)});
        total = std::max(total, uint32_t(end));
    }
    // The data ended before the close tag; ranges read up to here stay in the map.
    return false;
}

void PelornSampleFiles::loadSamples(const PelornSampleFile& combined, PelornInstruments& set) const
{
    if (ranges.empty()) return;
    const int at = index > uint32_t(INT32_MAX) ? -1 : int(index);
    PelornSample* samples = set.getSamplesPtr(at);
    if (!samples) return;
    // The sample count of the set that holds the instrument.
    uint32_t limit = 0;
    // The pointer alone does not tell how many samples it covers, so the chain is searched for the
    // set that owns it. With no match the limit stays 0 and the loop below skips every range.
    for (const PelornInstruments* s = &set; s; s = s->chain)
        if (s->samples() == samples) limit = uint32_t(s->sampleCount());
    const uint32_t channels = std::min<uint32_t>(combined.channels, 2);
    for (const auto& [start, range] : ranges) {
        // The end is exclusive, so one equal to the combined length is still valid. Testing it
        // against the start keeps the unsigned subtraction below from wrapping.
        if (range.sample >= limit || range.end <= start || range.end > combined.length) continue;
        const uint32_t frames = range.end - start;
        PelornSample& target = samples[range.sample];
        if (!target.data.data.empty()) target.data.clear();
        if (!target.data.create(int(channels), int(combined.bits), int(combined.rate), int(frames))) continue;
        target.data.speed = target.data.rate = combined.rate;
        // A sample made by create has scale 0, so the combined file's factor must be carried over
        // after it.
        target.data.data.scale = combined.data.scale;
        for (uint32_t c = 0; c < channels; c++)
            if (combined.data.data[c] && target.data.data.data[c])
                std::memcpy(target.data.data.data[c], combined.data.data[c] + start,
                            size_t(frames) * sizeof(float));
    }
}

namespace {

void report(const char* name, const char* what)
{
    if (Listener* log = SharedObject::listener())
        log->notify(std::string("ERROR: ") + name + ": " + what, Listener::Message, 1.0f);
}

} // namespace

void PelornSampleFiles::save(int slot, FILE* file, const char* name, const PelornSample* samples,
                             int count) const
{
    XMLTag open("samples", XMLTag::Open);
    open.add("index", slot);
    putXMLTag(file, open, true, true);
    const auto first = ranges.begin();
    // The lowest range decides the format of the combined file. Without a usable first sample the
    // element is closed empty and no FLAC is written.
    if (first == ranges.end() || !samples || first->second.sample >= uint32_t(std::max(count, 0))) {
        putXMLTag(file, XMLTag("samples", XMLTag::Close), true, true);
        return;
    }
    const PelornSampleFile& model = samples[first->second.sample].data;
    PelornSampleFile combined;
    const uint32_t channels = std::min<uint32_t>(model.channels, 2);
    combined.create(int(channels), int(model.bits), int(model.rate), int(total));
    combined.data.scale = model.data.scale;
    for (const auto& [start, range] : ranges) {
        if (range.sample >= uint32_t(count)) continue;
        const PelornSampleFile& s = samples[range.sample].data;
        if (s.channels != model.channels) report(name, "Mismatched channels.");
        if (s.bits != model.bits) report(name, "Mismatched bit depth.");
        if (s.rate != model.rate) report(name, "Mismatched sample rate.");
        XMLTag tag("range", XMLTag::Empty);
        tag.add("index", (long long)range.sample);
        tag.add("start", (long long)start);
        tag.add("end", (long long)range.end);
        putXMLTag(file, tag, true, true);
        // Never past the combined buffer, whatever the ranges claim.
        const uint32_t room = start < total ? total - start : 0;
        const uint32_t frames = std::min(s.length, room);
        // Frames go in only for channels both sides have: a mono sample in a stereo file leaves
        // the second channel at zero, and channels beyond the first sample's are dropped.
        for (uint32_t c = 0; c < std::min<uint32_t>(s.channels, channels); c++)
            if (s.data.data[c] && combined.data.data[c])
                std::memcpy(combined.data.data[c] + start, s.data.data[c], size_t(frames) * sizeof(float));
    }
    putXMLTag(file, XMLTag("samples", XMLTag::Close), true, true);
    std::string path;
    if (name && System::GetPreferencesPath(path, name)) combined.saveFLAC(path.c_str());
}

} // namespace Qx
