#pragma once
// The tables formulas address the synthesiser and the mixer channels through: the channel
// properties as parameter rows, and the values that a setting keyword (a waveform, a filter
// kind, an envelope shape, a distortion mode, an LFO shape) writes into a patch group.
#include "dsp/V2.h"

namespace V2 {

// Channel properties 32 to 60, row i for property 32 + i. Paths are the keywords after
// "channel"; the bare channel has the empty path.
constexpr int kChannelProperties = 29;
extern const PARAM channel_params[kChannelProperties];

// What one setting keyword writes: `count` values from the first parameter of its group.
struct Helper
{
    int32_t count;
    float values[6];
};
constexpr int kFirstHelper = 160; // the "off" keyword
constexpr int kHelpers = 36;      // keywords 160 to 195
extern const Helper helpers[kHelpers];

// The row of a setting keyword; null for any other code or for a keyword that sets nothing.
inline const Helper* helper(int keyword)
{
    if (keyword < kFirstHelper || keyword >= kFirstHelper + kHelpers) return nullptr;
    const Helper& h = helpers[keyword - kFirstHelper];
    return h.count > 0 ? &h : nullptr;
}

} // namespace V2
