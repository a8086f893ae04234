#pragma once
// The guitar body impulse files among the plug-in's resources, in the order the guitar model
// loads them.
#include <cstdint>

namespace Qx {

struct PelornImpulse
{
    int32_t used; // always 1; not read
    const char* file;
};

inline constexpr int kImpulseFiles = 8;
inline constexpr PelornImpulse Impulses[kImpulseFiles] = {
    {1, "guitar1.wav"},     {1, "guitar2.wav"}, {1, "classical.wav"}, {1, "hd28.wav"},
    {1, "hummingbird.wav"}, {1, "j45.wav"},     {1, "mandolin.wav"},  {1, "om2ha.wav"},
};

} // namespace Qx
