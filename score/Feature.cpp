#include "score/Feature.h"

#include <cmath>
#include <cstring>

namespace {

float frameOf(const Vamp::RealTime& time)
{
    return float(Vamp::RealTime::realTime2Frame(time, 44100));
}

bool inGrid(int row, int index)
{
    return row >= 0 && row < IFeature::kSize && index >= 0 && index < IFeature::kSize;
}

} // namespace

void IFeature::addFeature(int, int index, float value)
{
    addFeature(index, value);
}

void IFeature::add(int output, const Vamp::Plugin::FeatureSet& features)
{
    const auto entry = features.find(output);
    if (entry == features.end()) return;
    int k = 0;
    for (const Vamp::Plugin::Feature& f : entry->second) {
        const auto& v = f.values;
        if (!v.empty()) {
            if (f.hasTimestamp && f.hasDuration) {
                addFeature(k, 0, v[0]);
                addFeature(k, 1, frameOf(f.timestamp));
                addFeature(k, 2, frameOf(f.duration));
                if (!f.label.empty() && v.size() > 1) addFeature(k, 3, v[1]);
            } else if (f.hasTimestamp && v.size() != 1024) {
                addFeature(k, 0, v[0]);
                addFeature(k, 1, frameOf(f.timestamp));
            } else {
                // A spectrum of 1024 bins keeps its values even when it carries a time.
                const int n = v.size() < std::size_t(kSize) ? int(v.size()) : kSize;
                for (int i = 0; i < n; ++i)
                    addFeature(k, i, v[std::size_t(i)]);
            }
        }
        ++k;
    }
    nextStep();
}

void Feature_Notes::reset()
{
    step = 0;
    std::memset(data, 0, sizeof data);
}

void Feature_Notes::addFeature(int index, float value)
{
    if (inGrid(step, index) && std::isfinite(value)) data[step][index] += value;
}

void Feature_Notes::addFeature(int row, int index, float value)
{
    if (inGrid(row, index) && std::isfinite(value)) data[row][index] += value;
}

void Feature_Notes::getPitches(Analysis::Pitches& out, int maxSteps) const
{
    for (int s = 0; s < kSize; ++s) {
        if (maxSteps != 0 && s >= maxSteps) break;
        const float f = data[s][0];
        double p;
        // Only a positive, finite frequency has a pitch; the sink keeps no other values, but
        // an accumulated sum can overflow.
        if (f > 0.0f && std::isfinite(f)) {
            p = 12.0 * std::log(double(f) * (1.0 / 440.0)) * Analysis::LOG2INV + 69.0;
        } else {
            if (maxSteps == 0) break;
            p = s == 0 ? 128.0 : 0.0;
        }
        const long n = std::lround(p);
        // Below pitch 0 the octave rounds down, so that its byte wraps to 10 or more and the
        // pitch reads as invalid (a truncated octave 0 would pass as valid).
        const long octave = n >= 0 ? n / 12 : -((11 - n) / 12);
        Analysis::Pitch pitch;
        pitch.octave = std::uint8_t(octave);
        pitch.pitchclass = std::uint8_t(n - 12 * octave);
        pitch.detune = std::int8_t(std::lround((p - double(n)) * 100.0));
        out.push_back(pitch);
    }
}

Analysis::Pitch Feature_Notes::getPitch() const
{
    Analysis::Pitches v;
    getPitches(v, 0);
    if (v.size() == 1) return v[0];
    const int c = v.pitchclass(0.5);
    const int o = v.octave(0.0);
    if (c != -1 && o != -1) return Analysis::Pitch{std::uint8_t(c), std::uint8_t(o), 0};
    return Analysis::PitchInvalid;
}
