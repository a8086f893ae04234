#include "model/PelornSelection.h"

#include <algorithm>
#include <utility>

#include "model/ISubrowCount.h"
#include "model/PelornModule.h"
#include "model/PelornPattern.h"

namespace Qx {

namespace {

constexpr int kChannels = PelornModule::kChannels;

// The first and last channel of the polyphony group a channel belongs to.
std::pair<int, int> groupOf(const PelornModule* song, int channel)
{
    if (!song) return {channel, channel};
    const Channel& record = song->channels[channel];
    const int master = record.master >= 0 && record.master < kChannels ? record.master : channel;
    const int size = std::clamp(song->channels[master].polyphony, 1, kChannels - master);
    return {master, std::max(channel, master + size - 1)};
}

} // namespace

void PelornSelection::check()
{
    if (start.channel > end.channel) std::swap(start.channel, end.channel);
    if (start.row > end.row || (start.row == end.row && start.subrow > end.subrow)) {
        std::swap(start.row, end.row);
        std::swap(start.subrow, end.subrow);
    }
    start.column = 0;
    start.digit = 0;
    end.column = 8;
    end.digit = 0;
    const int rows = pattern ? pattern->length() : 0;
    if (!pattern || start.channel >= kChannels || end.channel < 0 || start.row >= rows || end.row < 0) {
        active = 0;
        return;
    }
    start.channel = int16_t(groupOf(song, std::max<int>(start.channel, 0)).first);
    end.channel = int16_t(groupOf(song, std::min<int>(end.channel, kChannels - 1)).second);
    if (start.row < 0) {
        start.row = 0;
        start.subrow = 0;
    }
    start.subrow = std::max<int16_t>(start.subrow, 0);
    end.row = int16_t(std::min(int(end.row), rows - 1));
    end.subrow = int16_t(std::max(subrowCounts().subrowsAt(end.row), 1) - 1);
}

} // namespace Qx
