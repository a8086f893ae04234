#pragma once
// The parts of the pattern editor page besides the grids: the panels that the page owns but
// that live above this floor (information bar, code panels, listing) as the page drives them,
// with the makers through which their floor registers them; and the page's own children of
// this floor: the mixer, the pattern options dialog and the scope. Main thread only.
#include "model/Position.h"
#include "pattern/ChannelsUI.h"
#include "pattern/PelornPatternUI.h"
#include "ui/PelornUI.h"
#include "ui/TextEdit.h"

#include <memory>

namespace Qx {

class PelornEditInfo;
class PelornPattern;
struct PelornSelection;
class PelornPatternEditorUI;

// A panel of the page, hidden until opened, that holds the input while it shows; the mouse and
// the wheel are taken without effect unless the panel says otherwise.
class PagePanel : public PelornUI
{
public:
    PagePanel(IEditor* editor, PELORN_CLASS_TYPE type)
        : PelornUI(Rect{0, 0, 1, 1}, 0, BitmapPtrType<VSTBitmap>(), editor, type, nullptr)
    {
        visible = false;
    }

    bool isModal() const override { return visible; }
    Value mouse(Point, int) override { return Value::integer(0); }
    using PelornUI::wheel;
    Value wheel(Point, float, float) override { return Value::integer(0); }
};

// The information bar under (or, in concert mode, beside) the grid.
class IPageInfoBar : public PelornUI, public PelornPatternUI::CoveringPanel
{
public:
    using PelornUI::PelornUI;

    bool isVisible() const override { return visible; }
    // Modes: 0 one line, 1 the block selection's view, 2 the log.
    virtual void setEditInfo(PelornEditInfo* info) = 0;
    virtual void toggleLog() = 0;
    virtual void show(bool on) = 0;
    // Grows (or shrinks) to the height, sliding when animated.
    virtual void setHeight(int h, bool animated) = 0;
    // Draws the bar for the subrow at the cursor.
    virtual void drawFor(IDrawContext* ctx, const PelornSubrow& subrow) = 0;
    // The growth animation runs.
    virtual bool isGrowing() const = 0;
    // The effect menu for the cell at the cursor, as a click on the effect's name opens it;
    // false (and nothing shown) unless the bar shows the cursor's effect column.
    virtual bool openEffectMenu(PelornSubrow& cell) = 0;

    int32_t mode = 0;
    int32_t savedMode = 0;
    // Open height, shown height and the slide-out offset (above 0 while closing).
    int32_t height = 30;
    float shown = 30.0f;
    float closing = 0.0f;
    bool growing = false;
};

// A code panel that opens over the grid: formula, macro or event panel, or the listing.
class IPageCodePanel : public PagePanel
{
public:
    using PagePanel::PagePanel;

    // Opens on the grid; forSelection opens the formula panel for the block selection.
    virtual void open(PelornPatternUI& grid, bool forSelection) = 0;
    virtual void close() = 0;
    // What the panel draws over the frame after the page.
    virtual void drawOverlay(IDrawContext*) {}
    // Formula panel: opened for the selection, the cell it edits, and storing its texts into
    // that cell (evaluated, or only stored); applying to the selection.
    virtual bool forSelection() const { return false; }
    virtual Position cell() const { return Position{}; }
    virtual void store(PelornPatternUI&, bool /*evaluate*/) {}
    // Formula panel: its texts stored into (or stored and evaluated in) a channel group's cells.
    virtual IPolyrowFormulas* polyrowFormulas() { return nullptr; }
    virtual void apply(PelornSelection&) {}
    // Formula panel: placed again at the cursor.
    virtual void updatePosition(PelornEditInfo&, bool) {}
    // Listing: rebuilds its text and resets its colours.
    virtual void buildListing() {}
    virtual void resetColours() {}
    bool suppressDrawing = false;
};

// The keyboard-shortcut editor that the pattern options dialog embeds.
class IShortcutEditor : public PelornUI
{
public:
    using PelornUI::PelornUI;

    // Hidden and idle, nothing pending.
    virtual void reset() = 0;
    // A key is being recorded or waits for confirmation.
    virtual bool isRecording() const = 0;
    virtual void setEditor(IEditor* e) = 0;
    virtual void setFocusIndex(int f) = 0;
};

// How the panels' floor makes the page's panels; any maker may be missing (no such panel).
struct PagePanelMakers
{
    IShortcutEditor* (*shortcutEditor)(IEditor* editor) = nullptr;
    // The code box of the options dialog, and its pop-up drawn with origin as the dialog's corner.
    PelornTextEdit* (*codeBox)() = nullptr;
    void (*codeBoxOverlay)(PelornTextEdit& box, IDrawContext* ctx, const Point& origin) = nullptr;
    IPageInfoBar* (*infoBar)(IEditor* editor, PelornEditInfo* info) = nullptr;
    IPageCodePanel* (*formula)(IEditor* editor) = nullptr;
    IPageCodePanel* (*macro)(IEditor* editor) = nullptr;
    IPageCodePanel* (*event)(IEditor* editor) = nullptr;
    IPageCodePanel* (*listing)(IEditor* editor) = nullptr;
};
PagePanelMakers& pagePanelMakers();

// The pattern options dialog: one pattern's label, row highlights, anacrusis, length and
// initialisation code, the song's tempo, reverb and level, and the colour theme; it embeds the
// keyboard-shortcut editor. Values are written only on Enter or "Apply"; the theme switches at
// once.
class PelornPatternOptionsUI : public Dialog
{
public:
    enum Id
    {
        LabelId,
        MinorId,
        MajorId,
        AnacrusisId,
        LengthId,
        TempoId,
        ReverbTypeId,
        ReverbAmountId,
        LevelId,
        ThemeId,
        ConfigureId,
        ApplyId,
        CodeId,
    };

    explicit PelornPatternOptionsUI(PelornPatternEditorUI* page);
    ~PelornPatternOptionsUI() override;

    void open(PelornPattern* pattern, IEditor* editor);
    void updateSize() override;
    void apply();

    using Dialog::draw;
    void draw(IDrawContext* ctx) override;
    void drawBackground(IDrawContext* ctx, Rect r, const char* title) override;
    bool isAnimated() const override { return shortcuts && shortcuts->isRecording(); }
    // Payload 1 when the dialog applied its values and closed.
    Value keyboard(PelornKeyCode& key) override;
    Value mouse(Point p, int buttons) override;
    using Dialog::wheel;
    Value wheel(Point p, float delta) override;
    bool isModal() const override { return isVisible(); }

    Control* control(int id) const { return controls.get(id); }
    PelornTextEdit* codeBox() const { return code; }
    IShortcutEditor* shortcutEditor() const { return shortcuts.get(); }
    PelornPattern* getPattern() const { return pattern; }
    // The code's heading as drawn: one line, or split before its parenthesis where the box is
    // narrower than the whole.
    std::vector<std::string> headingLines(IDrawContext& dc, int width) const;

private:
    // The theme list's choice applied to the engine's flag and the palette.
    void checkTheme();
    void openShortcuts();
    bool shortcutsTakeInput() const
    {
        return shortcuts && (shortcuts->isVisible() || shortcuts->isRecording());
    }
    PelornPatternEditorUI* page() const;

    PelornPattern* pattern = nullptr;
    PelornPatternEditorUI* owner = nullptr;
    PelornTextEdit* code = nullptr;
    std::unique_ptr<IShortcutEditor> shortcuts;
};

} // namespace Qx
