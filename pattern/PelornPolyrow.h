#pragma once
// The cells of one channel group at one position, as the grid gathers them for the formula
// editor, and the formula editor's side of them. The editor lives on the panels' floor above
// this one: it implements IPolyrowFormulas and the page reaches it through its formula panel.
// Main thread only.
#include "model/Position.h"

namespace Qx {

class Channel;
class PelornPattern;
class PelornSubrow;

struct PelornPolyrow
{
    static constexpr int kCells = 8;

    // The group's master record.
    Channel* channel = nullptr;
    // The group's cells in channel order; the ones past the group (or past 8 channels) are null.
    PelornSubrow* cells[kCells] = {};
    // The first cell.
    PelornSubrow* row = nullptr;
    // Where the cells were gathered, so that formulas evaluate against their own cells.
    PelornPattern* pattern = nullptr;
    Position at;
};

// What the grid asks of the formula editor: its texts stored into a polyrow's cells, or stored
// and evaluated.
class IPolyrowFormulas
{
public:
    virtual ~IPolyrowFormulas() = default;
    virtual void set(PelornPolyrow& polyrow) = 0;
    virtual void apply(PelornPolyrow& polyrow) = 0;
};

} // namespace Qx
