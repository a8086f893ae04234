#pragma once
// The character grid a pattern layout keeps of its visible cells: four planes (character,
// text colour, a data byte for the cell writers, background), stored line after line, so that
// a redraw copies what changed instead of formatting cells again.
#include "base/Types.h"

#include <cstdint>

namespace Qx {

// A position in the four planes; the cell writers move it as they write.
class Characters
{
public:
    Characters() = default;
    Characters(std::uint8_t* c, ColourRGB* fg, std::uint8_t* data, ColourRGB* bg)
        : chars(c), colours(fg), attributes(data), backgrounds(bg)
    {
    }
    Characters(const Characters&) = default;
    Characters& operator=(const Characters&) = default;
    virtual ~Characters() = default;

    // Moves n characters along the planes (negative: back).
    void advance(int n)
    {
        chars += n;
        colours += n;
        attributes += n;
        backgrounds += n;
    }
    // Writes one character and moves past it.
    void put(std::uint8_t c, ColourRGB fg, std::uint8_t data, ColourRGB bg)
    {
        *chars = c;
        *colours = fg;
        *attributes = data;
        *backgrounds = bg;
        advance(1);
    }

    std::uint8_t* chars = nullptr;
    ColourRGB* colours = nullptr;
    std::uint8_t* attributes = nullptr;
    ColourRGB* backgrounds = nullptr;
};

class Text : public Characters
{
public:
    // The vertical layout's grid and the horizontal layout's.
    static constexpr int kColumns_Y = 910;
    static constexpr int kRows_Y = 321;
    static constexpr int kColumns_X = 1284;
    static constexpr int kRows_X = 325;
    // The data byte of a character that carries none.
    static constexpr std::uint8_t kNoData = 255;

    struct Line
    {
        std::uint8_t* chars;
        ColourRGB* colours;
        std::uint8_t* attributes;
        ColourRGB* backgrounds;
        std::int32_t columns;
    };

    // Both colour planes start opaque black, then the grid is cleared.
    Text(int columns, int rows);
    ~Text() override;
    Text(const Text&) = delete;
    Text& operator=(const Text&) = delete;

    // Spaces, transparent text, no data, the theme's background.
    void clear();
    bool contains(int column, int line) const
    {
        return column >= 0 && line >= 0 && column < columns && line < rows;
    }
    // The position of a character; the caller checks contains() first.
    Characters at(int column, int line) const;

    // Walks a grid along its lines: the horizontal layout's writer starts at a row's slot on a
    // channel's first line and moves down the channel's band.
    class RowIterator : public Characters
    {
    public:
        RowIterator(const Text& text, int column, int line);
        // One line down, same character.
        void nextLine() { advance(text->columns); }
        // The same character one line up, or null on the first line.
        const std::uint8_t* above() const;
        const Text& grid() const { return *text; }
        int lineWidth() const { return text->columns; }
        // Where the iterator stands in the grid.
        int line() const { return int((chars - text->chars) / text->columns); }
        int column() const { return int((chars - text->chars) % text->columns); }

    private:
        const Text* text;
    };

    // Walks a grid along a line: the vertical layout's writer starts at a cell's first
    // character and moves right across its fields.
    class ColumnIterator : public Characters
    {
    public:
        ColumnIterator(const Text& text, int column, int line);
        // The next cell to the right on the same line.
        void skip(int characters) { advance(characters); }
        // The character one line up, or null on the first line.
        const std::uint8_t* above() const;
        ColourRGB colourAbove() const;
        const Text& grid() const { return *text; }
        int lineWidth() const { return text->columns; }

    private:
        const Text* text;
    };

    Line* lines = nullptr;
    std::int32_t columns;
    std::int32_t rows;
};

} // namespace Qx
