#pragma once
// The base of every editor panel: a control that knows the editor, the engine and the song,
// owns its child controls, draws the common panel frame with its gradient title bar and
// forwards prompts, help requests and the editor's current octave, pattern, order, row,
// instrument and sample. Also the two dialog forms: Dialog, a panel laying out a column of
// captioned controls with keyboard focus among them, and PelornDialog, a box a panel embeds to
// host one control for a quick value or text entry. Main thread only.
#include "model/Position.h"
#include "ui/Control.h"
#include "ui/IEditor.h"
#include "ui/VSTBitmap.h"

#include <string>

namespace Qx {

class PatternOverview;
class PelornModule;
class PelornPreferences;

class PelornUI : public Control
{
public:
    // Class type 52 at {0, 0, 1, 1}; starts invisible.
    PelornUI(IEditor* editor, Control::Metrics* metrics);
    // Starts invisible and clean, so that only its owner shows it. The int is not used.
    PelornUI(const Rect& r, int, BitmapPtrType<VSTBitmap> background, IEditor* editor, PELORN_CLASS_TYPE type,
             Control::Metrics* metrics);
    // Deletes owned children.
    ~PelornUI() override;

    bool isModal() const override = 0;
    Value keyboard(PelornKeyCode& key) override;
    Value mouse(Point p, int buttons) override;
    Value wheel(Point p, float delta) override;
    // The panel's own caches, then every child's.
    void flush() override;
    using Control::draw;
    void draw(IDrawContext* ctx, Value value, bool focused) override;
    // Passed to every child; the panel's own background colour stays.
    void setBackground(ColourRGB c) override;

    // The first delta serves.
    virtual Value wheel(Point p, float dx, float dy);
    // The main frame's prompt (codes 1 OK, 2 Cancel, 4 Retry, 5 Ignore, 6 Yes, 7 No).
    virtual int prompt(const char* text, const char* title, int buttons) const;
    virtual void help(const char* page, int mode) const;
    virtual void lostFocus(PelornUI*) {}
    virtual void takeFocus(PelornUI*) {}
    virtual char getFocus() const { return char(focus); }
    virtual void setFocus(char c);
    virtual void setCurrentOctave(int n);
    // The editor's page answers; 0 without an editor or page.
    virtual int getCurrentPattern() const;
    virtual int getCurrentOrder() const;
    virtual int getCurrentRow() const;
    // 1..262, or 0 while the pattern editor page is shown; true in every case.
    virtual bool setCurrentInstrument(int n);
    virtual void setCurrentSample(int n);
    virtual void drawBackground(IDrawContext* ctx, Rect r, const char* title);

    // The editor's focus panel is this one.
    bool isFocus() const;
    uint8_t getCurrentOctave() const;
    int getCurrentInstrument() const;
    int getCurrentSample() const;
    // The next (previous) number that setCurrentInstrument accepts; false when none does.
    bool incrementInstrument();
    bool decrementInstrument();
    // The toolbar redraws its own frame; other panels the editor's main frame.
    void redraw();
    PelornPreferences* getPreferences() const;
    // A veil of the colour at alpha 175 over the whole context.
    void fade(IDrawContext* ctx, ColourRGB colour);
    // The title bar: a gradient from c1 to c2 with the title in white bold; an empty r takes
    // the title-bar height.
    void drawCaption(IDrawContext* ctx, Rect r, const char* title, ColourRGB c1, ColourRGB c2);
    using Control::drawCaption;

    // The title bar's height, after the pattern font: row height + 3 × (character width / 4).
    static int titleHeight();

    Controls& getControls() { return controls; }
    IEditor* getEditor() const { return editor; }

protected:
    int32_t focus = 0;
    Pelorn* engine = nullptr;
    IEditor* editor = nullptr;
    PelornModule* song = nullptr;
    Controls controls;
    Rect initialRect{0, 0, 1, 1};
    int32_t user1 = 0;
    int32_t user2 = 0;

private:
    void bind(IEditor* e);
    PelornUI* otherPage() const;
};

// The editor's page as the panels reach it; the pattern editor screen implements it.
class PelornPage : public PelornUI
{
public:
    using PelornUI::PelornUI;
    using PelornUI::setDirty;
    // Marks the page and its parts dirty; channel -1 means all channels.
    virtual void setDirty(bool dirty, int channel) = 0;
    // A new miniature of the current pattern for the host toolbar; null when there is none.
    virtual PatternOverview* makeOverview() { return nullptr; }
    // The channels and rows the grid in use shows; both 0 without a grid.
    virtual void getVisibleCounts(int& channels, int& rows) const { channels = rows = 0; }
    // Scrolls the grid in use so that the cell is its first channel and row.
    virtual void scrollTo(int, int) {}
    // The cell under the cursor of the grid in use; this form: channel 0 at the current row.
    virtual Position getCursor() const { return Position{0, 0, 0, int16_t(getCurrentRow()), 0}; }
};

// A column of captioned controls with keyboard focus among them (class type 20).
class Dialog : public PelornUI
{
public:
    Dialog(IEditor* editor, const Rect& r, const char* title);

    bool isModal() const override { return controls.isModal(); }
    void draw(IDrawContext* ctx) override;
    using PelornUI::draw;
    // Tab and Down move the focus on, Shift+Tab and Up back (Up and Down stay with a child
    // that needs the cursor keys); other keys go to the focused child.
    Value keyboard(PelornKeyCode& key) override;
    Value mouse(Point p, int buttons) override;
    Value wheel(Point p, float delta) override;
    using PelornUI::wheel;
    // Lays the children out in a column, scaled by the change of font size since the last
    // layout.
    virtual void updateSize();

    const std::string& getTitle() const { return title; }

private:
    // The child under p and its position, a modal focused child first; p becomes relative to
    // the dialog.
    Control* target(Point& p, int& position) const;

    std::string title;
    // The font size of the last layout; 0 before the first.
    int32_t layoutFontSize = 0;
};

// A box that a panel shows over itself to host one control for a quick entry.
class PelornDialog
{
public:
    PELORN_CLASS_TYPE classType = PELORN_CLASS_DIALOG;
    int32_t result = 0;
    char textResult[256] = {};
    IBitmapPtr background;
    bool open = false;
    Control* control = nullptr;
    bool textMode = false;
    Rect box;
    IDrawContextPtr offscreen;

    void draw(IDrawContext* ctx);
    // Escape closes (false); Enter closes after the control took the key (true).
    bool keyboard(PelornKeyCode& key);
    void mouse(Point p, int buttons);

private:
    void store(const Value& v);
};

} // namespace Qx
