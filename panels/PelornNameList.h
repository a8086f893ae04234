#pragma once
// The instrument and sample name list at the side of the instrument editor: a tree whose top
// rows are the song's 99 instruments, each expanding to the samples its key map uses or, for an
// instrument with MIDI output, to one row of its MIDI channel, program and banks. Names edit in
// place as fixed 25-character fields, labels and MIDI numbers character by character, the colour
// through a palette; note keys audition the instrument or sample under the cursor. The bitmap
// look (PelornNameList) draws 8-pixel rows from the bitmap fonts; the compact look (NameList)
// draws rows of the pattern grid's font. Main thread only.
#include "ui/Treeview.h"

#include <string>

namespace Qx {

class PelornEditor;
class PelornInstrument;
class PelornPalette;
class PelornSample;

class PelornNameList : public PelornTreeview
{
public:
    static constexpr int kInstrumentNodes = 2262;
    static constexpr int kListedInstruments = 99;
    static constexpr int kNameLength = 25;
    // The column of row mode: no text cursor.
    static constexpr int kRowMode = 25;
    static constexpr int kMIDIRow = 0xFFFF;
    static constexpr int kSlots = 50;
    static constexpr int kIndicatorSlots = 48;

    enum class RowKind
    {
        Instrument,
        Sample,
        MIDI,
    };

    PelornNameList(const Rect& r, PelornEditor* editor);
    ~PelornNameList() override;

    // Labels, children and listed rows again from the song; the cursor stays on its node id or
    // falls back to that node's instrument.
    void update();
    // Expands or collapses every instrument; hiding moves the cursor to its instrument row.
    void showSamples(bool show);
    // The id value of the next sample node after the cursor in display order; 0 for none.
    int getNextSample() const;
    // The first listed row of that sample; 0 finds the first instrument or MIDI row.
    Tree* findSample(int sample) const;
    // "Ch 05 #012 Bk001/003": channel (or "Mp"), program, bank LSB and MSB ("---" when unset).
    static void getMIDICaption(std::string& caption, const PelornInstrument& instrument);

    // Scrolls to the cursor, leaves the root and clamps the column to the row kind; true when
    // the first row stayed.
    bool checkCursor() override;
    using PelornTreeview::keyboard;
    using PelornTreeview::mouse;
    // instrument: the owner's working copy of the cursor row's instrument (its parent's on a
    // sample or MIDI row), where labels, colours and MIDI fields are edited; sample names are
    // edited in the song. Integer 0, or for Enter on a name a tree-node value with payload 1.
    virtual Value keyboard(PelornKeyCode& key, PelornInstrument& instrument);
    // p in parent coordinates; flags 1 left button, 128 double click. The cursor's node, or the
    // integer 0 while the palette is open.
    virtual Value mouse(Point p, int flags, PelornInstrument& instrument);
    bool isModal() const override;
    using PelornTreeview::draw;
    void draw(IDrawContext* ctx, Value, bool focused) override { draw(ctx, focused); }
    virtual void draw(IDrawContext* ctx, bool focus);
    // The activity indicators and the open palette, in the target's coordinates.
    virtual void drawOverlay(IDrawContext* ctx);

    static RowKind kindOf(const Tree* node);
    static int instrumentOf(const Tree* node) { return int(uint32_t(node->id.value) >> 16); }
    static int sampleOf(const Tree* node) { return node->id.value & 0xFFFF; }
    // The owner moves the cursor by node (found by id); the root is not taken.
    void setCursor(Tree* node)
    {
        if (node && node != root) cursor = node;
    }
    PelornPalette& getPalette() { return *palette; }
    // Where the palette opens: the row of the label cursor, in parent coordinates.
    const Rect& getPaletteRow() const { return paletteRow; }

    int32_t column = kRowMode;

protected:
    // The song's instrument n (1-based, through the chained sets; the empty instrument past them).
    const PelornInstrument& instrumentAt(int n) const;
    // Sample s of the set that holds instrument n; null when there is none.
    PelornSample* sampleAt(int n, int s) const;
    bool isCursorRow(const Tree* node) const { return node == cursor && focusShown; }
    bool inRowMode(const Tree* node) const { return isCursorRow(node) && column == kRowMode; }
    // Whether the cursor lies on this instrument's row or one of its children.
    bool cursorWithin(int instrument) const;
    // The text an instrument row shows before its name: its label when the grids show labels,
    // else its two-digit number.
    std::string numberText(int n, const PelornInstrument& instrument) const;
    // A colour picked on the palette: into the working copy, the grids' instrument fields marked.
    void takeColour(PelornInstrument& instrument, uint32_t colour);
    Value paletteMouse(Point p, int flags, PelornInstrument& instrument);
    // Column and row from a click inside the list (local coordinates) and the row it picks.
    Value pick(int newColumn, Tree* row, int flags);
    void loadBitmaps();

    PelornEditor* editor;
    IBitmapPtr playMarker;
    IBitmapPtr treeArt;
    IBitmapPtr instrumentActivity;
    IBitmapPtr sampleActivity;
    PelornPalette* palette;
    Rect paletteRow{0, 0, 0, 0};

private:
    void typedCharacter(const PelornKeyCode& key, PelornInstrument& instrument, char* target);
    // The pitch a note key auditions at the editor's octave; -1 for other keys.
    int auditionPitch(const PelornKeyCode& key) const;
    void audition(const PelornKeyCode& key);
    void stopAudition(const PelornKeyCode& key);
    void openPalette(const PelornInstrument& instrument);
    void moveWithinListed(PelornKeyCode& key);
};

// The compact look the instrument editor builds: rows and columns are cells of the pattern
// grid's font, text in the product font, tree lines and row markers as its glyphs, activity as
// bars. The command NameList of the key schemes hides the name where an expression could start:
// declare objects as `class Qx::NameList`.
class NameList : public PelornNameList
{
public:
    using PelornNameList::PelornNameList;
    ~NameList() override = default;

    // A height under 2 takes one pattern-font row plus two margins; unchanged or only moved:
    // false; resized: flushed, the scrollbar laid out again, true.
    bool setSize(Rect r) override;
    Value wheel(Point p, float delta) override;
    bool checkCursor() override;
    using PelornNameList::mouse;
    Value mouse(Point p, int flags, PelornInstrument& instrument) override;
    using PelornNameList::draw;
    void draw(IDrawContext* ctx, bool focus) override;
    // Drawn on its own, as a view of a window: the rows, focused while it holds the keyboard.
    void draw(IDrawContext* ctx) override;
    void drawOverlay(IDrawContext* ctx) override;
    // The rows that fit: height / cell height.
    int getCapacity() const;

private:
    int cellWidth() const;
    int cellHeight() const;
    // True when the scrollbar took the event.
    bool scrollbarMouse(Point local, int flags);
};

} // namespace Qx
