#include "pattern/PelornEditInfo.h"

namespace Qx {

int PelornEditInfo::getCellX(const Position& cell, int) const
{
    return (cell.channel - firstChannel) * channelWidth;
}

int PelornEditInfo::getCellY(const Position& cell, int) const
{
    return (cell.row - firstRow) * rowHeight;
}

} // namespace Qx
