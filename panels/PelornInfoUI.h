#pragma once
// The information bar under the pattern grid (beside it in concert mode). It explains the cell
// at the grid cursor and edits it with the mouse: a piano keyboard for the note, the
// instrument, volume or panning with a 65-cell bar, the effect with its meaning and parameter
// bars; while a code panel is open its keyword help; the score of the block selection; or the
// error log. Opening, growing and closing slide over successive draws. Main thread only.
#include "model/PelornSelection.h"
#include "pattern/PageParts.h"
#include "score/View.h"
#include "ui/IBitmap.h"
#include "ui/Rich.h"

#include <memory>

namespace Qx {

class PelornEditInfo;
class PelornSubrow;
class PelornUI_Code;
struct PelornEffectInfo;

class PelornInfoUI : public IPageInfoBar
{
public:
    enum Mode : int32_t
    {
        Details = 0,
        Large = 1,
        CodePanel = 2,
        ErrorLog = 3,
    };
    // The keyboard: 120 keys, 56 pixels an octave.
    static constexpr int kKeys = 120;
    static constexpr int kKeyboardWidth = 560;
    static constexpr int kOctaveWidth = 56;

    PelornInfoUI(IEditor* editor, PelornEditInfo* info);
    ~PelornInfoUI() override;

    bool isModal() const override { return visible; }
    bool isDirty() const override;
    void setDirty(bool d) override;
    using PelornUI::draw;
    // The bar draws only through drawFor.
    void draw(IDrawContext*) override {}
    Value keyboard(PelornKeyCode&) override { return Value::integer(0); }
    // The page's click: the cell at its grid's cursor is edited.
    Value mouse(Point p, int buttons) override;

    void setEditInfo(PelornEditInfo* info) override { editInfo = info; }
    void toggleLog() override;
    // Shows or hides with the slide.
    void show(bool on) override { show(on, false); }
    void show(bool visible, bool delayed);
    // h × lh / 15 when scaled; growing slides, shrinking is at once. The previous height.
    void setHeight(int h, bool scaled) override;
    int setHeightScaled(int h, bool scaled);
    Mode setMode(Mode m);
    void drawFor(IDrawContext* ctx, const PelornSubrow& cell) override { draw(ctx, cell); }
    bool isGrowing() const override { return growing; }
    float animation() const override { return height > 0 ? shown / float(height) : 0.0f; }
    Rect rectangle() const override { return View::rectangle; }

    // Lays the bar out, redraws its surface when dirty and slides it into ctx.
    void draw(IDrawContext* ctx, const PelornSubrow& cell);
    // Edits the cell by a click at p (relative to the bar).
    Value mouse(Point p, int buttons, PelornSubrow& cell);
    bool openEffectMenu(PelornSubrow& cell) override;
    bool isScoreView() const;
    int getAlignment() const;
    // The open height of a mode (before scaling); -1 for none.
    int modeHeight(int m) const;
    // The bar's rectangle in a frame of fw × fh.
    Rect placement(int fw, int fh) const;
    // The block a concert bar scores: the major-step block of the playing row on every channel,
    // else the visible channels and rows widened to whole major-step blocks.
    PelornSelection concertSelection() const;

    // Note at a keyboard click, -1 outside the keys; kx, ky the keyboard's corner.
    static int keyAt(int x, int y, int kx, int ky);
    // The lookup code of a cell's effect with the cursor on digit (1 or 2; 0 the command).
    static std::string effectCode(const PelornSubrow& cell, int digit);

    uint8_t formulaShown = 0;
    PelornEditInfo* editInfo;
    Position lastCursor;
    Mode previousMode = Details;
    Rect effectArea{0, 0, 0, 0};
    Rect valueArea[2] = {};
    int32_t cellEdges[256] = {};
    PelornUI_Code* codePanel = nullptr;
    IBitmapPtr helpIcon;
    Score::View scoreView;
    // The selection the score last drew (in concert mode the block of the playing or visible rows).
    PelornSelection scoreSelection;

    // The drawn surface and the runs of the last instrument, volume or effect line.
    IDrawContext* surface() { return offscreen.get(); }
    const Rich::Strings& lastRuns() const { return runs; }
    // The text of the last cell formula line.
    const std::string& lastFormulaText() const { return formulaText; }

private:
    void drawContent(IDrawContext* dc, const PelornSubrow& cell);
    void drawKeyboard(IDrawContext* dc, const PelornSubrow& cell);
    void drawKey(IDrawContext* dc, Rect& r, int note, int state);
    void drawInstrument(IDrawContext* dc, const PelornSubrow& cell);
    void drawVolume(IDrawContext* dc, const PelornSubrow& cell);
    void drawEffect(IDrawContext* dc, const PelornSubrow& cell);
    void drawLog(IDrawContext* dc);
    bool drawFormula(IDrawContext* dc, const PelornSubrow& cell);
    void drawScore(IDrawContext* dc);
    void mouseNote(Point p, PelornSubrow& cell);
    void mouseVolume(Point p, int buttons, PelornSubrow& cell);
    void mouseEffect(Point p, PelornSubrow& cell);
    // The effect menu at p (relative to the bar); a picked entry is written into the cell.
    // byKey: the list comes up under the point, else at the pointer.
    // By key the menu opens below the item of height itemHeight that p lies below.
    void showEffectMenu(Point p, PelornSubrow& cell, bool byKey = false, int itemHeight = 0);
    int cursorColumnType() const;
    int cursorDigit() const;
    void markPageDirty();
    bool concert() const;
    int lh() const;
    int fontSize() const;
    int gap() const;
    int border() const;

    Rich::Strings runs;
    std::string formulaText;
};

} // namespace Qx
