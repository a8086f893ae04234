#pragma once
// The writers that turn one cell of a pattern into characters of a grid's character grid: the
// fields in the channel's column order, each with its text colour and a data byte, only where
// the dirty bits ask. They live on the stack of one rebuild pass.
#include "base/Types.h"
#include "pattern/PelornEditInfo.h"
#include "pattern/Text.h"

#include <cstdint>

namespace Qx {

class Channel;
class PelornModule;
class PelornPattern;
class PelornRow;
class PelornSubrow;

template <class Iterator> class Cell
{
public:
    using Bits = std::uint32_t;

    Cell(PelornEditInfo* info, PelornModule* song, PelornPattern* pattern)
        : editInfo(info), song(song), pattern(pattern)
    {
    }
    virtual ~Cell() = default;

    // Fills the background of the channel's characters, dimmed when it is muted.
    virtual void setBackground(Iterator& it, ColourRGB colour, const Channel& channel,
                               const CColumnSet& set) = 0;
    // Writes the fields of subrow 0 (subrow null) or of the subrow whose bits are set, and
    // always the one-character column; the position moves past the cell.
    virtual void build(Characters& position, Iterator& it, const PelornRow& row, const Channel& channel,
                       const CColumnSet& set, int bits, const PelornSubrow* subrow) = 0;
    // Marks the columns that carry formula errors in red.
    virtual void errors(Bits bits, Iterator& it, const CColumnSet& set) = 0;

    // Fields formulas write, fields formulas refer to, and both.
    void setMasks(Bits formula, Bits referenced)
    {
        formulaMask = formula;
        referencedMask = referenced;
        unionMask = formula | referenced;
    }

    PelornEditInfo* editInfo;
    PelornModule* song;
    PelornPattern* pattern;
    Bits formulaMask = 0;
    Bits referencedMask = 0;
    Bits unionMask = 0;
};

// The vertical grid's writer: a cell is one text line of its fields side by side.
class Cell_Y : public Cell<Text::ColumnIterator>
{
public:
    using Cell::Cell;

    void setBackground(Text::ColumnIterator& it, ColourRGB colour, const Channel& channel,
                       const CColumnSet& set) override;
    void build(Characters& position, Text::ColumnIterator& it, const PelornRow& row, const Channel& channel,
               const CColumnSet& set, int bits, const PelornSubrow* subrow) override;
    void errors(Bits bits, Text::ColumnIterator& it, const CColumnSet& set) override;

    // Red, green and blue x 0.43: a muted channel's colours.
    static ColourRGB dim(ColourRGB c);

    // The group master's event, whose instrument, volume and effect a channel of a polyphony
    // group shows beside its own note; null: the row's own fields.
    const PelornSubrowData* groupFields = nullptr;

private:
    // The channel record that decides colours and mutes: the group master of the cell's channel.
    const Channel& masterOf(const Channel& channel) const;
    // Stores a field's characters with one colour and data byte 255.
    static void put(Characters& at, const char* text, int n, ColourRGB colour);
};

} // namespace Qx
