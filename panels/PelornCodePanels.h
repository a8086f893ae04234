#pragma once
// The code panels that open over the pattern grid: the formula editor, the effect macro and
// MIDI event panels, and the code listing. These forms open on their focus code, close on
// Escape and draw their frame; the code editing comes with the panels themselves.
#include "formula/PelornFormula.h"
#include "pattern/PageParts.h"
#include "pattern/PelornPolyrow.h"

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

class PelornFormulaUI : public PelornCodePanel, public IPolyrowFormulas
{
public:
    explicit PelornFormulaUI(IEditor* editor) : PelornCodePanel(editor, "Formula") {}
    bool forSelection() const override { return selection; }
    Position cell() const override { return at; }
    void open(PelornPatternUI& grid, bool forSelection) override;
    IPolyrowFormulas* polyrowFormulas() override { return this; }
    // The edited texts become the formulas of the group's cells, cell by cell.
    void set(PelornPolyrow& polyrow) override;
    // As set, then every cell's formulas run once with a parser of their own, bound to the song.
    void apply(PelornPolyrow& polyrow) override;

    Position at;
    // The texts being edited, one formula list per cell of the group.
    Formula::PelornFormula texts[PelornPolyrow::kCells];
};

class PelornMacroUI : public PelornCodePanel
{
public:
    explicit PelornMacroUI(IEditor* editor) : PelornCodePanel(editor, "Effect Macros") {}
};

class PelornEventUI : public PelornCodePanel
{
public:
    explicit PelornEventUI(IEditor* editor) : PelornCodePanel(editor, "MIDI Events") {}
};

class PelornListingUI : public PelornCodePanel
{
public:
    explicit PelornListingUI(IEditor* editor) : PelornCodePanel(editor, "Listing") {}
    void buildListing() override { ++builds; }
    void resetColours() override { ++colourResets; }

    int builds = 0;
    int colourResets = 0;
};

// Makes the panels' floor the maker of the pattern editor page's panels.
void registerPagePanels();

} // namespace Qx
