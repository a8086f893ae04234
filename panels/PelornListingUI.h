#pragma once
// The code listing over the pattern editor page: every distinct formula text of the current
// pattern once, with the addresses of the cells that hold it folded into compact row lists, the
// song's effect macros and MIDI handlers, and statistics comparing pattern data, code and the
// data played; while the song plays the blocks whose code just ran light up and fade. A second
// view dumps the synthesiser patch of the cursor's channel. Main thread only: what the render
// thread publishes (code run, counters, played data) is read without waiting, once per frame.
#include "base/Anim.h"
#include "model/PelornSelection.h"
#include "pattern/PageParts.h"

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

namespace Qx {

class PelornPattern;

class PelornListingUI : public IPageCodePanel
{
public:
    // Cells of one formula text: channels and rows, kind 0 for a cell formula, the field (0 the
    // whole cell, 1..8 pitch to effect parameter, 9 the cell's code), and the next range of the
    // same chain (null at a chain's end). A song code block is (64, n, 64, n).
    struct Range
    {
        uint8_t firstChannel = 0, firstRow = 0, lastChannel = 0, lastRow = 0, kind = 0, field = 0;
        Range* next = nullptr;
    };
    // A block's sort key: channel, row, field; song code blocks (64, n, 0) after all channels.
    struct Start
    {
        uint8_t channel = 0, row = 0, field = 0;
        bool operator<(const Start& o) const
        {
            return channel != o.channel ? channel < o.channel : row != o.row ? row < o.row : field < o.field;
        }
        bool operator==(const Start& o) const = default;
    };
    using Colour = AnimArray<ColourRGB, unsigned char>;
    struct Line
    {
        Line() : colour(COLOUR_WHITE) {}
        Line(ColourRGB c, std::string t) : colour(c), text(std::move(t)) {}
        Line(Colour&& c, std::string t) : colour(std::move(c)), text(std::move(t)) {}
        // The colour restarts from the source's current value.
        Line(const Line& o) : colour(o.colour.get()), text(o.text) {}
        Line(Line&&) noexcept = default;
        Line& operator=(const Line&) = default;
        Line& operator=(Line&&) noexcept = default;

        Colour colour;
        std::string text;
    };
    struct Block
    {
        Line address;
        Line code;
    };
    struct Listing
    {
        void Summary(std::string&) {}
        int size() const { return int(blocks.size()); }

        std::map<Start, Block> blocks;
        int32_t codeBytes = 0, uniqueCodeBytes = 0, repeatedCodeBytes = 0;
        int32_t codeLines = 0, uniqueCodeLines = 0, repeatedCodeLines = 0;
    };
    // Formula text to its ranges; the ranges live in a pool the map owns.
    struct CodeMap
    {
        std::vector<Range*>& operator[](const std::string& key) { return keys[key]; }
        Range* make(const Range& r);
        void clear();
        // The block's code ran in the last render block.
        bool isActive(const Block& block, int pattern) const;

        std::unordered_map<std::string, std::vector<Range*>> keys;
        std::vector<std::unique_ptr<Range[]>> pool;
        int used = 0;
    };

    explicit PelornListingUI(IEditor* editor);
    ~PelornListingUI() override;

    void buildListing() override;
    void resetColours() override;
    void show(int v);
    // Shows the listing view (the page's command) or hides.
    void setVisible(bool on) override;
    bool isVisible() const override { return view != 0; }
    bool isModal() const override { return isVisible(); }
    void open(PelornPatternUI&, bool) override { show(1); }
    void close() override { view = 0; }

    using PelornUI::draw;
    void draw(IDrawContext* ctx) override;
    // Every key is taken.
    Value keyboard(PelornKeyCode& key) override;
    Value mouse(Point, int) override { return Value::integer(0); }
    using PagePanel::wheel;
    Value wheel(Point p, float delta) override;

    // The synthesiser patch of the cursor's channel as the four columns of the second view.
    void synthState(std::string columns[4]) const;
    // The eight statistics lines.
    std::vector<std::string> statistics() const;
    // Song or pattern playback is running.
    bool isPlaying() const;

    const Listing& getListing() const { return *listing; }
    int getView() const { return view; }
    int getScroll() const { return scroll; }

private:
    void scrollBy(int steps);
    // The current pattern's grid, or null.
    PelornPatternUI* activeGrid() const;

    int32_t scroll = 0;
    int32_t view = 0;
    std::unique_ptr<Listing> listing;
    CodeMap codeMap;
    PelornSelection selection;
    int32_t selectedPattern = -1;
};

// The address text of one chain of ranges: "[1:0,4...12,16] =" and its kin, or "@label =" for
// an annotated single cell.
std::string listingAddress(const PelornListingUI::Range& chain, const PelornPattern* pattern);
// Characters of a formula text with every run of letters counted once.
int listingTokens(const std::string& text);
// Lines of a text: a final newline does not start one.
int listingLines(const std::string& text);

} // namespace Qx
