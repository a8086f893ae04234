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
    // The group master's event, whose instrument, volume and effect a channel of a polyphony
    // group shows beside its own note; null: the row's own fields.
    const PelornSubrowData* groupFields = nullptr;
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
};

// The horizontal grid's writer: a row owns a slot of four characters on every line of its
// channel's band, a separator and three characters of one field per line. The separator holds
// the marks the drawing turns into shapes: 4 a code formula or an error, 16 a held note; a group
// master's first line holds the group line (8, 9 with extra subrows).
class Cell_X : public Cell<Text::RowIterator>
{
public:
    using Cell::Cell;

    // The slot's four characters on the channel's band lines, dimmed when muted; group-line
    // marks there are cleared.
    void setBackground(Text::RowIterator& it, ColourRGB colour, const Channel& channel,
                       const CColumnSet& set) override;
    // The position starts at the iterator and ends on the effect line at the field's text.
    void build(Characters& position, Text::RowIterator& it, const PelornRow& row, const Channel& channel,
               const CColumnSet& set, int bits, const PelornSubrow* subrow) override;
    // Fields in red; an error of the code formula marks every separator below the group line.
    void errors(Bits bits, Text::RowIterator& it, const CColumnSet& set) override;

    // Lines a channel's writes reach from its first line: its polyphony, the group line of a
    // master, and the field lines of the group's last channel (4, or 3 when the group master
    // has a fixed instrument, as the column sets count them).
    int bandLength(const Channel& channel) const;
};

} // namespace Qx
