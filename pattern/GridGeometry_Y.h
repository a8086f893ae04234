#pragma once
// The small measures the vertical grid's drawing shares: metrics of the grid font, the theme
// test, channel groups and their colours, and row positions from the line list.
#include "base/Palette.h"
#include "base/Theme.h"
#include "model/Channel.h"
#include "pattern/PelornEditInfo.h"

#include <algorithm>
#include <vector>

namespace Qx::GridY {

struct Metrics
{
    explicit Metrics(const PelornEditInfo& info)
        : W(std::max(info.charWidth, 1)), H(info.rowPixels()), M(std::max(info.charWidth, 1) / 4),
          G(info.channelGap)
    {
    }
    int W, H, M, G;
};

inline bool lightTheme()
{
    return Theme::palette[11] == COLOUR_BLACK;
}

// Red, green and blue scaled, clamped and truncated; alpha kept.
inline ColourRGB scale(ColourRGB c, double f)
{
    auto part = [&](int shift) {
        const int v = int(((c.value >> shift) & 0xFF) * f);
        return std::uint32_t(std::clamp(v, 0, 255)) << shift;
    };
    return ColourRGB(part(24) | part(16) | part(8) | c.alpha());
}

inline ColourRGB withAlpha(ColourRGB c, int alpha)
{
    return ColourRGB((c.value & 0xFFFFFF00u) | std::uint32_t(std::clamp(alpha, 0, 255)));
}

inline int masterOf(const Channel* channels, int c)
{
    if (!channels || c < 0 || c >= PelornEditInfo::kChannels) return c;
    const int m = channels[c].master;
    return m >= 0 && m < PelornEditInfo::kChannels ? m : c;
}

inline bool isMaster(const Channel* channels, int c)
{
    return !channels || channels[c].master == c;
}

inline bool mutedGroup(const Channel* channels, int c)
{
    return channels && c >= 0 && c < PelornEditInfo::kChannels && channels[masterOf(channels, c)].muted();
}

// The group master's colour; white stands for the theme's channel colour.
inline ColourRGB channelColour(const Channel* channels, int c)
{
    if (!channels) return Theme::palette[7];
    const ColourRGB colour(channels[masterOf(channels, c)].colour);
    return colour == COLOUR_WHITE ? Theme::palette[7] : colour;
}

// The y of the last line at or before (row, subrow); -1 when the list is empty.
inline int lineY(const std::vector<PelornScreenPositionY>& lines, int row, int subrow)
{
    int y = -1;
    for (const PelornScreenPositionY& l : lines) {
        if (l.row > row || (l.row == row && l.subrow > subrow)) break;
        y = l.position;
    }
    return y;
}

// The y of the first line after (row, subrow), or one line beyond the last entry; false when
// the list cannot tell (empty, or a single entry with nothing after it).
inline bool lineBottom(const std::vector<PelornScreenPositionY>& lines, int row, int subrow, int& y)
{
    for (const PelornScreenPositionY& l : lines)
        if (l.row > row || (l.row == row && l.subrow > subrow)) {
            y = l.position;
            return true;
        }
    const size_t n = lines.size();
    if (n < 2) return false;
    y = lines[n - 1].position + (lines[n - 1].position - lines[n - 2].position);
    return true;
}

} // namespace Qx::GridY
