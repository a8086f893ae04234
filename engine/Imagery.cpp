#include "engine/Imagery.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <numbers>

namespace Qx {

void Imagery::ChannelImage::clear()
{
    std::memset(level, 0, sizeof level);
    std::memset(pitch, 0, sizeof pitch);
    lastRow = lastTick = -1;
    lastLevel = 0.0f;
    lastPitch = -1.0f;
    cleared = 1;
}

void Imagery::ChannelImage::resample(int from, int to)
{
    if (from == to || from < 1 || to < 1) return;
    const auto value = [&](int row, int t) {
        const double x = double(t) * from / to + double(row) * from;
        const int k = int(x);
        return float(level[k] + (level[k + 1] - level[k]) * (x - std::floor(x)));
    };
    if (to < from) {
        for (int row = 0; row < 64; ++row)
            for (int t = 0; t < to; ++t)
                level[row * to + t] = value(row, t);
        std::fill(level + 64 * to, level + 64 * from, 0.0f);
        return;
    }
    // Growing: from the end, so that the copy never overwrites values still to be read.
    for (int row = 63; row >= 0; --row)
        for (int t = to - 1; t >= 0; --t)
            level[row * to + t] = value(row, t);
}

Imagery::Imagery()
{
    constexpr double pi = std::numbers::pi;
    for (int i = 0; i < 256; ++i) {
        const double v =
            128.0 * (std::cos(pi - i * pi / 256.0) + 0.25 * std::sin(i * pi / 128.0 - pi / 2.0)) + 160.5;
        shape[i] = std::uint8_t(std::clamp(int(v), 0, 255));
    }
    for (auto& c : channels)
        c = std::make_unique<ChannelImage>(this);
}

void Imagery::clearAll()
{
    for (auto& c : channels)
        c->clear();
}

void Imagery::setResolution(int ticks)
{
    if (ticks == resolution) return;
    for (auto& c : channels)
        if (!c->cleared && c->lastRow != -1) c->resample(resolution, ticks);
    resolution = ticks;
}

} // namespace Qx
