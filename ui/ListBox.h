#pragma once
// The scrolling list of one-line rows (icon, name, detail) with type-ahead, a scroll bar it
// drives itself, a find box that marks the rows whose name holds a text, and a message line
// that stands in for the rows while the owner is busy. Rows are drawn once into a cached
// surface; later frames copy it and redraw only the rows whose look changed.
// Main thread; an owner that fills the list from another thread holds its own lock around
// filling and drawing (the list takes no lock).
#include "ui/Control.h"
#include "ui/Slider.h"
#include "ui/TextBox.h"

#include <string>
#include <vector>

namespace Qx {

class PelornInstrument;
class PelornSample;

// The unit glyphs of the bitmap fonts: "bit" over 132 and 133, "kHz" over 134 and 135.
constexpr char kGlyphBits[3] = {char(132), char(133), 0};
constexpr char kGlyphKiloHertz[3] = {char(134), char(135), 0};

// The detail of a sample row: frame count, "Sample", depth in bits and rate in kHz.
std::string sampleDetail(uint32_t frames, uint32_t bits, uint32_t rate);

struct PelornListItem
{
    // Set while the row matches the find text.
    static constexpr uint32_t kHit = 2;

    // A null second text is an empty one.
    PelornListItem(const char* text, unsigned char type, ColourRGB colour, const char* second);
    // "NN: name" with the frame count, depth and rate as detail.
    explicit PelornListItem(const PelornSample& sample);
    // "NN: name" with the MIDI settings or the number of samples as detail.
    explicit PelornListItem(const PelornInstrument& instrument);

    // SoundFont preset rows ("@nnn MIDI Bank b / Program p") by bank, then program; any other
    // pair by the detail's bytes.
    bool operator<(const PelornListItem& other) const;

    std::string text;
    uint8_t type = 0;
    ColourRGB colour = COLOUR_WHITE;
    // Its first five characters are a hidden sort prefix when it begins with "@".
    std::string second;
    uint32_t flags = 0;
};

// The find box's line: closing hides it and keeps the text for the next opening.
class PelornSearchEntry : public PelornTextEntry
{
public:
    bool isVisible() const override { return visible; }
    void close() override { visible = false; }
    bool filter(char c) const override { return c != 0; }

    bool visible = false;
};

class PelornListBox : public Control
{
public:
    static constexpr int kNameColumns = 32;
    static constexpr int kDetailX = 196;

    explicit PelornListBox(const Rect& r);
    ~PelornListBox() override;

    // Dirty, or the selection moved since the last draw.
    bool isDirty() const override;
    using Control::getSize;
    const Rect& getSize() const override { return rectangle; }
    // A height below 2 takes the pattern font's line and two margins. True when the size
    // changed (the cached surfaces are dropped and the scroll bar follows).
    bool setSize(Rect r) override;
    // The selection as an integer, or -1 for a key the open find box took.
    Value keyboard(PelornKeyCode& key) override;
    // The selection as an integer; presses on the scroll bar drag it.
    Value mouse(Point p, int buttons) override;
    Value wheel(Point p, float delta) override;
    // The value is not used; focused: the list holds its owner's keys.
    void draw(IDrawContext* ctx, Value value, bool focused) override;
    using Control::setColour;
    // The second colour is c × 0.43; the scroll bar takes both.
    void setColour(ColourRGB c) override;

    // The scroll bar at the right edge, one page = the visible rows (1 and 1 when empty).
    virtual void updateScrollbar();
    virtual int getRowHeight() const { return 8; }

    void addEntry(const char* text, unsigned char type, ColourRGB colour, const char* second);
    void addEntry(const PelornListItem& item);
    // Clears the cached surface to black at the list's size (made anew when it does not fit)
    // and marks every row for drawing.
    void buildBackground();
    // Marks the rows whose name holds text (upper-cased), counts them and reports the count on
    // the status line; an empty text marks nothing.
    void doSearch(const std::string& text);
    // The first hit from start on (up to last unless -1), then from row 0; -1 when none.
    int nextSearchResult(unsigned start, int last) const;
    // The first hit going back from start (down to first unless -1), then from the end.
    int prevSearchResult(unsigned start, int first) const;

    int count() const { return int(items.size()); }
    bool isSearching() const { return search.isVisible(); }
    // Clamps the selection to the rows and scrolls it into view (dirty when the top moved).
    void keepSelectionVisible();

    std::vector<PelornListItem> items;
    // The most cells a name takes; a longer one ends with "…" in its last cell.
    int32_t nameColumns = kNameColumns;
    int32_t top = 0;
    int32_t selection = 0;
    int32_t drawnSelection = 0;
    IBitmapPtr listBitmap;
    // Drawn instead of the rows while its first character is not 0.
    char message[256] = {};
    PelornScrollbar scrollbar;
    IBitmapPtr searchBitmap;
    PelornSearchEntry search;
    int32_t hits = 0;

protected:
    int visibleRows() const;
    // Whether a row gets drawn in this pass; all rows unless only the selection or focus moved.
    bool rowNeedsDrawing(int row, bool full, bool focusChanged) const;
    // The row's background as the find box and focus ask.
    ColourRGB rowBackground(const PelornListItem& item, int row, bool focused) const;
    // Makes the cached surface when there is none or it no longer fits; true when made.
    bool ensureSurface(IDrawContext* like);
    // The surface into ctx, then the open find box over it.
    void present(IDrawContext* ctx);

    bool drawnFocused = false;
};

// The same list drawn with the vector font at the metrics' line height.
class PelornListBox2 : public PelornListBox
{
public:
    explicit PelornListBox2(const Rect& r) : PelornListBox(r) {}
    ~PelornListBox2() override = default;

    void draw(IDrawContext* ctx, Value value, bool focused) override;
    int getRowHeight() const override { return metrics->size; }
};

} // namespace Qx
