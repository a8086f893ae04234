#pragma once
// The code panels that open over the pattern grid: the formula editor, the effect macro and
// MIDI event panels, and the code listing. The formula editor writes a cell's (or a block
// selection's) formulas; the other panels open on their focus code, close on Escape and draw
// their frame.
#include "formula/PelornFormula.h"
#include "panels/PelornCodeEdit.h"
#include "pattern/PageParts.h"
#include "pattern/PelornPolyrow.h"
#include "ui/Rich.h"

#include <string>

namespace Qx {

class PelornCodePanel : public IPageCodePanel
{
public:
    PelornCodePanel(IEditor* editor, const char* title);

    using PelornUI::draw;
    void draw(IDrawContext* ctx) override;
    // Escape closes (payload 0); Enter confirms (payload 1).
    Value keyboard(PelornKeyCode& key) override;
    void open(PelornPatternUI& grid, bool forSelection) override;
    void close() override;

    std::string title;
    bool selection = false;
};

class PelornFormulaUI : public PelornUI_Code, public IPolyrowFormulas
{
public:
    static constexpr int kRows = 16;
    static constexpr int kUnused = 255;
    // Row labels by formula column.
    static const char* const kLabels[9];

    explicit PelornFormulaUI(IEditor* editor);
    ~PelornFormulaUI() override;

    // ---- the page's side ----------------------------------------------------------------------
    bool forSelection() const override { return openedFor != 0; }
    Position cell() const override { return position; }
    using PelornUI_Code::open;
    void open(PelornPatternUI& grid, bool selection) override;
    void close() override;
    IPolyrowFormulas* polyrowFormulas() override { return this; }
    void updatePosition(PelornEditInfo& info, bool scroll) override;

    // ---- layout and storing -------------------------------------------------------------------
    // Row 0, one pitch row per voice (1..8, and no more than the channels left from the master),
    // the instrument row when asked, then volume, pan, depth, effect, type and parameter.
    void setChannel(int polyphony, bool instrumentRow);
    // The texts into the group's cells (stored, not evaluated).
    void set(PelornPolyrow& polyrow) override;
    // Stored, then the master's cell evaluated whole and each further voice's pitch.
    void apply(PelornPolyrow& polyrow) override;
    // The texts into the panel's own selection formulas.
    void set(PelornSelection& selection);
    // The texts evaluated into every cell of an active selection.
    void apply(PelornSelection& selection) override;
    void updateSize(const PelornEditInfo& info, bool fixed);
    Point getTextExtents() const;
    void reset();
    void setMode(char m);

    // ---- input and drawing ------------------------------------------------------------------
    // Integer 1 when the panel closed itself.
    Value keyboard(PelornKeyCode& key) override;
    Value mouse(Point p, int buttons) override;
    using PagePanel::wheel;
    Value wheel(Point p, float dx, float dy) override;
    Value wheel(Point p, float delta) override;
    bool isModal() const override { return isVisible(); }
    void setFocus(char row) override;
    PelornCodeEdit* getEditFocus() override;
    const PelornCodeEdit* getEditFocus() const override;
    using PelornUI::draw;
    void draw(IDrawContext* ctx) override;
    void drawOverlay(IDrawContext* ctx) override;
    // The edited row's text across the group, as the grid shows it.
    void drawRow(IDrawContext* ctx, Point at);
    // Where the edited cell lies from the panel's left edge.
    int cellOffset(const PelornEditInfo& ei) const;

    // The columns of this cell that the shared error list holds errors for (bit per column).
    uint32_t errorColumns() const;
    int rowCountInUse() const { return rowCount; }
    int rowKind(int k) const { return kinds[k]; }
    int getMode() const { return mode; }
    bool isFlipped() const { return flipped != 0; }
    PelornCodeEdit& row(int k) { return rows[k]; }
    PelornCodeEdit& codeBox() { return code; }
    // The footer's runs of a view.
    const Rich::Strings& footer(int view) const { return footers[view]; }

    Formula::PelornFormula selectionFormulas;

private:
    void endCursoring();
    void startCursoring(PelornKeyCode& key);
    // The error of the focused row (or code) to the status log.
    void reportError(uint32_t key, int column);
    void buildFooters();
    // Stores a text, with its form when that was compiled from it beforehand.
    void storeColumn(Formula::PelornFormula& store, int column, const std::string& text,
                     const std::shared_ptr<Formula::Compiled>& form = nullptr);
    // Compiles the rows' and the code box's texts before the song lock is taken, so that
    // storing them under it compiles nothing.
    void compileTexts();
    PelornEditInfo* editInfo() const;

    PelornCodeEdit rows[kRows];
    PelornCodeEdit code;
    std::shared_ptr<Formula::Compiled> compiledRows[kRows];
    std::shared_ptr<Formula::Compiled> compiledCode;
    int32_t kinds[kRows];
    int32_t rowCount = 0;
    uint8_t flipped = 0;
    int32_t mode = 0;
    int32_t openedFor = 0;
    Rich::Strings footers[2];
    // The last error text sent, so that a repeat is not sent again.
    std::string lastError;
    // The static part's size and row count when it was drawn.
    Rect drawnRect{0, 0, 0, 0};
    int32_t drawnRows = -1;
    int32_t drawnMode = -1;
};

// The footer of a code panel: pairs of a key name (bold, white) and what it does (grey) in
// "ArialMT" at the panel font's size.
void buildCodeFooter(Rich::Strings& out, const char* const* runs, int count);

// A code panel over formulas that the song keeps in consecutive columns of its own store: the
// effect macros and the MIDI event handlers. The texts are read on opening and written back,
// under the song lock, on every closing.
class PelornSongCodeUI : public PelornUI_Code
{
public:
    ~PelornSongCodeUI() override;

    using PelornUI_Code::open;
    void open(PelornPatternUI& grid, bool forSelection) override;
    void open(PelornPatternUI* grid) override;
    // Hides, restores the information bar and writes every box into the song.
    void close() override;
    bool isModal() const override { return isVisible(); }
    PelornCodeEdit* getEditFocus() override { return &boxes[focusIndex()]; }
    const PelornCodeEdit* getEditFocus() const override { return &boxes[focusIndex()]; }
    void drawOverlay(IDrawContext* ctx) override;
    void setFocus(char k) override;
    // Tab and Shift+Tab cycle the boxes, Escape closes, the rest goes to the focused box; always
    // the integer 0.
    Value keyboard(PelornKeyCode& key) override;

    // Lays the panel and its boxes out over the grid.
    virtual void updateSize(const PelornEditInfo& info) = 0;

    PelornCodeEdit& box(int k) { return boxes[k]; }
    int boxCount() const { return count; }
    int firstColumn() const { return first; }
    const Rich::Strings& footer() const { return footerRuns; }

protected:
    PelornSongCodeUI(IEditor* editor, int count, int firstColumn);
    int focusIndex() const { return focus >= 0 && focus < count ? focus : 0; }
    // A new rectangle drops the cached surface.
    void place(const Rect& r);
    // The cached static part (frame, inner area, title and footer) made again when the
    // rectangle changed: its context, for the panel's own static parts, else null.
    IDrawContext* beginStatic(IDrawContext* ctx, const char* title);
    // The edit info's character width (with its gap), line height and margin.
    struct Metrics
    {
        int cw, lh, m;
    };
    Metrics metrics() const;
    // Left, top and width of the panel: over the grid's first four default channels.
    Rect panelArea() const;

    PelornCodeEdit* boxes;
    int count;
    int first;
    Rich::Strings footerRuns;
    Rect drawnRect{0, 0, 0, 0};
};

// The song's ten effect macros "0xy".."9xy", one box shown at a time.
class PelornMacroUI : public PelornSongCodeUI
{
public:
    static constexpr int kMacros = 10;

    explicit PelornMacroUI(IEditor* editor);
    ~PelornMacroUI() override;

    Value mouse(Point p, int buttons) override;
    using PagePanel::wheel;
    Value wheel(Point p, float delta) override;
    using PelornUI::draw;
    void draw(IDrawContext* ctx) override;
    void updateSize(const PelornEditInfo& info) override;
    // The top of the first label line (relative to the panel).
    int labelTop() const;

private:
    PelornCodeEdit macros[kMacros];
};

// The song's three MIDI event handlers (note on, note off, controller), shown together.
class PelornEventUI : public PelornSongCodeUI
{
public:
    static constexpr int kEvents = 3;
    static const char* const kLabels[kEvents];
    static const char* const kHints[kEvents];

    explicit PelornEventUI(IEditor* editor);
    ~PelornEventUI() override;

    Value mouse(Point p, int buttons) override;
    using PelornUI::draw;
    void draw(IDrawContext* ctx) override;
    void updateSize(const PelornEditInfo& info) override;

private:
    PelornCodeEdit events[kEvents];
};

// Makes the panels' floor the maker of the pattern editor page's panels.
void registerPagePanels();

} // namespace Qx
