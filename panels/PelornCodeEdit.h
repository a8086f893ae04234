#pragma once
// The code text box of the code panels, with formula help: the token at the cursor looked up
// in the formula reference, a pop-up of the matching keywords, completion on Tab or Enter and
// the one row that matches exactly (for the information bar); and the base of the code panels:
// the cell they edit, the information bar while they are open, cell addresses and annotation
// labels in the code and their evaluation. Main thread only.
#include "formula/FormulaHelp.h"
#include "model/Position.h"
#include "pattern/PageParts.h"
#include "ui/TextEdit.h"

#include <string>
#include <vector>

namespace Qx {

class PelornEditInfo;
class PelornInfoUI;

// The grid's margin and its scroll target as {channel, row}.
int gridMargin(const PelornEditInfo& ei);
Point scrollOf(const PelornPatternUI& grid);

class PelornCodeEdit : public PelornTextEdit
{
public:
    // Token characters with and without the dot; the characters whose typing opens the pop-up.
    static constexpr const char* kTokenWithDot = "abcdefghijklmnopqrstuvwxyz_0123456789.(";
    static constexpr const char* kToken = "abcdefghijklmnopqrstuvwxyz_0123456789(";
    static constexpr const char* kPopup = "([abcdefghijklmnopqrstuvwxyz_0123456789.";

    PelornCodeEdit();
    ~PelornCodeEdit() override = default;

    // Editing with the help pop-up; always a text value of the edited text.
    Value keyboard(PelornKeyCode& key) override;
    // Clears the help state, then edits as the text editor does.
    Value mouse(Point p, int buttons) override;
    // The scrollbar is held, or a completion or two or more matches wait.
    bool isModal() const override;
    bool needsCursors() const override { return true; }
    // The pop-up under the cursor; origin is the top-left corner of the owning panel.
    virtual void drawOverlay(IDrawContext* ctx, const Point& origin);

    // The token that ends at pos, bracketed parts skipped; true when any character lies
    // between the walk's end and pos.
    bool getToken(std::string& out, int pos, bool withDot) const;
    void updateHelp(bool popup);
    void clearHelp();
    // The syntax row's usage and description (one static string, overwritten by the next
    // call), else the list of matching keywords.
    const char* getHelpText() const;

    // The cursor position (0..length).
    int cursorIndex() const { return cursor; }
    int firstVisibleLine() const { return verticalScroll; }
    void setFirstVisibleLine(int line) { verticalScroll = line < 0 ? 0 : line; }

    const FormulaHelp::Entry* syntax = nullptr;
    std::string listText;
    std::string token;
    std::string completion;
    std::vector<Syntax::Match> matches;
    int32_t visibleLines = 31;
    int32_t secondSize = 56;

private:
    // Only an exact single match becomes the syntax row; the pop-up stays closed.
    void lookupExact();
    // The first visible line follows the cursor.
    void followCursor();
};

// Labels and addresses in a code text; pos is a character index.
namespace Code {
// Length of the annotation label ("@" and lower-case label characters) holding pos, 0 when
// none; start receives the index of its "@".
int labelAt(const std::string& text, int pos, int* start);
// Length of the label holding pos, else of the innermost bracketed address around pos; start
// receives its first index.
int addressAt(const std::string& text, int pos, int* start);
// The address text of a cell seen from a panel's cell: "[" channel ":" row "." subrow "]",
// the channel only when forced or other than the panel's, the subrow only when other.
std::string addressText(const Position& cell, const Position& panel, bool withChannel);
} // namespace Code

class PelornUI_Code : public IPageCodePanel
{
public:
    explicit PelornUI_Code(IEditor* editor);
    ~PelornUI_Code() override;

    using PelornUI::setDirty;
    // Also marks the whole page dirty.
    void setDirty(bool d) override;
    // HelpContext shows the code reference; a modal code box takes the key (integer 1).
    Value keyboard(PelornKeyCode& key) override;

    virtual void getFormulaText(int, std::string& out);
    virtual void getFormulaHelp(std::string& out);
    virtual const FormulaHelp::Entry* getFormulaSyntax() const;
    // The current value of the syntax row's synthesiser parameter on the grid cursor's
    // channel, appended; false (out untouched) for every missing piece.
    virtual bool getFormulaValue(std::string& out);
    // The base protocol of opening: the cell, the pattern and the information bar.
    virtual void open(PelornPatternUI* grid);
    using IPageCodePanel::open;
    // The information bar back as it was before opening.
    void close() override;
    virtual PelornCodeEdit* getEditFocus() = 0;
    virtual const PelornCodeEdit* getEditFocus() const = 0;

    // Tab width in pixels of the panel's channel group.
    int getTabWidth() const;
    // pos -1: the focused box's cursor.
    int inLabel(const char** start, int pos) const;
    int inAddress(const char** start, int pos) const;
    // The address or label at the cursor evaluated to a cell; null while playing, without the
    // song lock, for no address, or for a cell outside the pattern's 64 channels and 256 rows.
    Position* getAddress(Position& pos) const;
    // An evaluated address into pos; false (pos untouched) for a cell outside the pattern.
    static bool decodeAddress(double value, Position& pos);
    void getAddressText(const Position& pos, std::string& out, bool withChannel) const;
    // The masked text with the address of pos in place of "$ADR$"; the index behind it.
    int getCursorText(const Position& pos, std::string& out) const;
    bool useInfoBar() const { return isVisible(); }
    void maskAddress();
    void setCursoring(bool on);

    // The page's information bar; null without one.
    PelornInfoUI* infoBar() const;
    PelornPatternUI* getGrid() const { return grid; }
    using View::getPosition;
    const Position& getPosition() const { return position; }
    bool isCursoring() const { return cursoring != 0; }

    int32_t pattern = 0;
    std::string maskedText;
    PelornPatternUI* grid = nullptr;
    Position position;
    uint8_t showBar = 1;
    uint8_t restoreBar = 0;
    uint8_t cursoring = 0;
    Point savedScroll{0, 0};

protected:
    // The bar's show/mode steps of opening and closing, in place.
    void openInfoBar();
    void closeInfoBar();
    // The master of a channel's group.
    int masterOf(int channel) const;
    // A label or address finder run over the focused box's text.
    int findInFocus(int (*find)(const std::string&, int, int*), const char** start, int pos) const;
};

} // namespace Qx
