/*
 * Allocates the four character planes of a grid and finds positions in them. A cell has the same
 * index, line * columns + column, in each plane, and the line records and iterators are plain
 * pointers into these arrays, so they are valid only while the Text lives.
 */
#include "pattern/Text.h"

#include "base/Palette.h"
#include "base/Theme.h"

#include <algorithm>
#include <cstring>

namespace Qx {

// At least one column and one row, so no plane is ever empty.
Text::Text(int c, int r) : columns(std::max(c, 1)), rows(std::max(r, 1))
{
    const size_t n = size_t(columns) * size_t(rows);
    chars = new std::uint8_t[n];
    colours = new ColourRGB[n];
    attributes = new std::uint8_t[n];
    backgrounds = new ColourRGB[n];
    lines = new Line[size_t(rows)];
    std::fill(colours, colours + n, COLOUR_BLACK);
    std::fill(backgrounds, backgrounds + n, COLOUR_BLACK);
    clear();
}

Text::~Text()
{
    delete[] chars;
    delete[] colours;
    delete[] attributes;
    delete[] backgrounds;
    delete[] lines;
}

void Text::clear()
{
    const size_t n = size_t(columns) * size_t(rows);
    std::memset(chars, ' ', n);
    std::fill(colours, colours + n, COLOUR_TRANSPARENT);
    std::memset(attributes, kNoData, n);
    std::fill(backgrounds, backgrounds + n, Theme::palette[0]);
    for (int i = 0; i < rows; ++i) {
        const size_t start = size_t(i) * size_t(columns);
        lines[i] = Line{chars + start, colours + start, attributes + start, backgrounds + start, columns};
    }
}

Characters Text::at(int column, int line) const
{
    const size_t i = size_t(line) * size_t(columns) + size_t(column);
    return Characters(chars + i, colours + i, attributes + i, backgrounds + i);
}

Text::RowIterator::RowIterator(const Text& t, int column, int line) : Characters(t.at(column, line)), text(&t)
{
}

const std::uint8_t* Text::RowIterator::above() const
{
    // The offset from the plane's start tells the line: with 10 columns, offset 9 has nothing
    // above it, while offset 10 gives offset 0.
    return chars - text->chars >= text->columns ? chars - text->columns : nullptr;
}

Text::ColumnIterator::ColumnIterator(const Text& t, int column, int line)
    : Characters(t.at(column, line)), text(&t)
{
}

const std::uint8_t* Text::ColumnIterator::above() const
{
    return chars - text->chars >= text->columns ? chars - text->columns : nullptr;
}

ColourRGB Text::ColumnIterator::colourAbove() const
{
    // The first line has nothing above it and reports transparent, the colour clear() gives to
    // text.
    return colours - text->colours >= text->columns ? *(colours - text->columns) : COLOUR_TRANSPARENT;
}

} // namespace Qx
