#pragma once
// The pattern grid's metrics as the drawings over it see them: cells measured from the first
// channel and row shown. Columns are channelWidth pixels wide and rows rowHeight high.
#include "formula/Graphics.h"

namespace Qx {

class PelornEditInfo : public Graphics::EditInfo
{
public:
    // Pixel offsets of a cell from the grid's scroll origin (from = -1).
    int getCellX(const Position& cell, int from) const override;
    int getCellY(const Position& cell, int from) const override;

    int firstChannel = 0;
    int firstRow = 0;
    int channelWidth = 0;
    // The channels and rows the grid shows, in that order; swapped while the grid is transposed.
    int visible[2] = {0, 0};
};

} // namespace Qx
