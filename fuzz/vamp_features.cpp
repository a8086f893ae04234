// The results a Vamp plug-in hands back: feature sets decoded from the bytes, fed into the three
// sinks and reduced to pitches. A plug-in may return any number of features with any values,
// NaN and infinities included; the sinks stay inside their grids and every pitch they give is
// either invalid or a real note with a text that fits.
//
// Input: byte 0 the output index to feed (low two bits); then features, each: a flags byte
// (bit 0 timestamp, bit 1 duration, bit 2 label, bits 4-5 its output), the timestamp and the
// duration as two 32-bit words each (seconds, nanoseconds) when flagged, a 16-bit value count
// and that many 32-bit floats, and a label length byte with the label when flagged.
#include "score/Feature.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>

namespace {

struct Reader
{
    const uint8_t* at;
    const uint8_t* end;
    bool has(size_t n) const { return size_t(end - at) >= n; }
    template <class T> T take()
    {
        T v{};
        if (!has(sizeof v)) {
            at = end;
            return v;
        }
        std::memcpy(&v, at, sizeof v);
        at += sizeof v;
        return v;
    }
};

void checkPitch(const Analysis::Pitch& p)
{
    if (p.octave <= 9 && p.pitchclass > 11) __builtin_trap();
    if (std::strlen(p.text()) > 7) __builtin_trap();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1 || size > 1u << 20) return 0;
    Reader in{data + 1, data + size};
    Vamp::Plugin::FeatureSet set;
    while (in.at < in.end) {
        const uint8_t flags = in.take<uint8_t>();
        Vamp::Plugin::Feature f;
        if (flags & 1) {
            f.hasTimestamp = true;
            f.timestamp.sec = in.take<int32_t>();
            f.timestamp.nsec = in.take<int32_t>();
        }
        if (flags & 2) {
            f.hasDuration = true;
            f.duration.sec = in.take<int32_t>();
            f.duration.nsec = in.take<int32_t>();
        }
        const uint16_t count = in.take<uint16_t>();
        for (uint16_t i = 0; i < count && in.has(4); ++i)
            f.values.push_back(in.take<float>());
        if (flags & 4) {
            const uint8_t n = in.take<uint8_t>();
            const size_t length = std::min<size_t>(n, size_t(in.end - in.at));
            f.label.assign(reinterpret_cast<const char*>(in.at), length);
            in.at += length;
        }
        set[(flags >> 4) & 3].push_back(f);
    }

    const int output = data[0] & 3;
    static auto* notes = new Feature_Notes;
    static auto* timbres = new Feature_Timbres;
    static auto* plot = new Feature_Plot;
    for (IFeature* sink :
         {static_cast<IFeature*>(notes), static_cast<IFeature*>(timbres), static_cast<IFeature*>(plot)}) {
        sink->reset();
        sink->add(output, set);
        sink->add(output, set);
        if (sink->step > 2) __builtin_trap();
    }
    Analysis::Pitches all, limited;
    notes->getPitches(all, 0);
    notes->getPitches(limited, 256);
    if (all.size() > 256 || limited.size() != 256) __builtin_trap();
    for (const Analysis::Pitch& p : all)
        checkPitch(p);
    for (const Analysis::Pitch& p : limited)
        checkPitch(p);
    checkPitch(notes->getPitch());
    const int c = limited.pitchclass(0.5), o = limited.octave(0.0);
    if (c < -1 || c > 11 || o < -1 || o > 9) __builtin_trap();
    return 0;
}
