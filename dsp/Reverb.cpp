#include "dsp/Reverb.h"

#include <cstring>

namespace Reverb {

const Preset Presets[kPresets] = {
    {0, {}},
    {2, {0.9f, 0.25f, 0.5f, 1.0f, 0.0f, 0.0f}},        // Cathedral
    {2, {1.0f, 0.5f, 0.5f, 0.75f, 0.0f, 0.0f}},        // Interstellar
    {2, {0.5f, 0.25f, 0.5f, 1.0f, 0.0f, 0.0f}},        // Large Room
    {2, {0.25f, 0.25f, 0.5f, 1.0f, 0.0f, 0.0f}},       // Small Room
    {2, {0.5f, 0.5f, 0.33f, 0.4f, 1.0f, 0.0f}},        // Ambience
    {1, {0, 0, 1500, 0, 315, 0, 6000, 2, 3, 200, 60}}, // FDN Default
};

const char* const Names[kPresets] = {
    "Off", "Cathedral", "Interstellar", "Large Room", "Small Room", "Ambience", "FDN Default",
};

} // namespace Reverb

void ReverbFDN::setControls(const float* p)
{
    float* controls[] = {&level,   &balance,  &eq2Frequency, &eq2Level,  &eq1Frequency, &eq1Level,
                         &damping, &midDecay, &lowDecay,     &crossover, &delay};
    for (int i = 0; i < 11; ++i)
        *controls[i] = p[i];
}

ReverbMS::ReverbMS()
{
    setParameters(Reverb::Presets[5].parameters);
    // Start from silence and glide to the targets.
    damping.current = feedback.current = dry.current = wet1.current = wet2.current = 0.0f;
    setSampleRate(44100.0);
}

void ReverbMS::setParameters(const float* p)
{
    std::memcpy(parameters, p, sizeof(parameters));
    const float room = p[0], damp = p[1], wet = p[2], dryLevel = p[3], width = p[4];
    const bool freeze = p[5] >= 0.5f;
    dry.target = dryLevel * 2.0f;
    wet1.target = wet * 1.5f * (1.0f + width);
    wet2.target = wet * 1.5f * (1.0f - width);
    gain = freeze ? 0.0f : 0.015f;
    feedback.target = freeze ? 1.0f : room * 0.28f + 0.7f;
    damping.target = freeze ? 0.0f : damp * 0.4f;
}

void ReverbMS::setSampleRate(double r)
{
    if (r > 0.0 && static_cast<float>(r) != rate) rate = static_cast<float>(r);
}

namespace Qx {

void ReverbUnit::load(const Reverb::Preset& row)
{
    parameters = row;
    if (row.type == 1)
        fdn.setControls(row.parameters);
    else
        ms.setParameters(row.parameters);
}

} // namespace Qx
