/*
 * Lays out, fills, draws and applies the dialog for one pattern's settings, the song-wide
 * defaults, the theme and the pattern's initialisation code. open() copies model values into the
 * controls, the input methods change those controls, and apply() copies them back, so cancelling
 * leaves the pattern and song as they were. The theme is the exception, since checkTheme() puts it
 * into force while the dialog is still open. updateSize() places the code box either beside or
 * below the value controls, and draw() works out from that placement where the box's heading goes.
 * A nested shortcut editor, when one can be made, takes over keyboard, mouse and wheel while it
 * accepts input.
 */
#include "base/Theme.h"
#include "engine/Pelorn.h"
#include "model/PelornModule.h"
#include "model/PelornPattern.h"
#include "model/PelornTrack.h"
#include "pattern/PageParts.h"
#include "pattern/PelornEditInfo.h"
#include "pattern/PelornPatternEditorUI.h"
#include "ui/Keys.h"
#include "ui/Slider.h"
#include "ui/TextEdit.h"
#include "ui/Treeview.h"
#include "ui/VSTDrawContext.h"
#include "ui/VSTMainFrame.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

namespace Qx {

namespace {

// One slider of the dialog as data. The constructor passes the numbers to Slider and uses the
// `empty` string as the slider's text.
struct SliderRow
{
    int id;
    const char* caption;
    int minimum, maximum, initial, digits, shiftStep;
    const char* empty;
};

// The order here is the order in which the constructor adds the sliders. The reverb type list is
// slipped in just before the ReverbAmountId row, so moving that row moves the list too.
constexpr SliderRow kSliders[] = {
    {PelornPatternOptionsUI::MinorId, "Minor Row Highlight", 0, 64, 4, 2, 4, "--"},
    {PelornPatternOptionsUI::MajorId, "Major Row Highlight", 0, 128, 16, 3, 4, "---"},
    {PelornPatternOptionsUI::AnacrusisId, "Anacrusis / Pickup", 0, 128, 16, 3, 4, "---"},
    {PelornPatternOptionsUI::LengthId, "Pattern Length", 1, 256, 64, 3, 8, "---"},
    {PelornPatternOptionsUI::TempoId, "Default Tempo", 1, 255, 120, 3, 8, "---"},
    {PelornPatternOptionsUI::ReverbAmountId, "Default Reverb Amount", 0, 255, 0, 3, 8, "---"},
    {PelornPatternOptionsUI::LevelId, "Global Level (dB)", 0, 128, 96, 3, 4, "---"},
};

constexpr const char* kReverbTypes[] = {"Off",        "Cathedral", "Interstellar", "Large Room",
                                        "Small Room", "Ambience",  "FDN Default"};
constexpr const char* kThemes[] = {"Dark", "Light"};
// Modifier bit that keyboard() tests to let Enter confirm the dialog from inside the code box.
constexpr uint8_t kCtrl = 8;
constexpr const char* kCodeHeading = "Initialisation Code (runs at start of pattern playback)";
// The narrowest code box beside the values; a narrower one goes below them, across the dialog.
constexpr int kLeastCodeWidth = 320;

// Serves as both font size and line height, in updateSize() and in draw(), so the space reserved
// for the heading matches what is drawn. Falls back to 15 without usable metrics.
int headingFont(const Control::Metrics* metrics)
{
    return metrics && metrics->size > 0 ? metrics->size : 15;
}

void captionOf(Control& c, const char* text)
{
    c.setCaption(text, Caption::Style(1), COLOUR_WHITE, 0);
}

DropList* dropList(IFrame* frame, View* parent, const char* text, const char* const* entries, int n)
{
    auto* list = new DropList(frame, Rect{0, 0, 200, 1}, parent);
    for (int k = 0; k < n; ++k)
        list->addEntry(entries[k]);
    captionOf(*list, text);
    return list;
}

// A missing control reads as 0, so callers need no null check of their own.
int valueOf(const Control* c)
{
    return c ? c->getValue() : 0;
}

} // namespace

// The page may be null, in which case the dialog starts without an editor. The shortcut editor is
// optional too: without its maker the pointer stays empty and the other methods test for that. The
// dialog starts hidden, and open() shows it.
PelornPatternOptionsUI::PelornPatternOptionsUI(PelornPatternEditorUI* p)
    : Dialog(p ? p->getEditor() : nullptr, Rect{0, 0, 1, 1}, "Pattern Options"), owner(p)
{
    PagePanelMakers& makers = pagePanelMakers();
    if (makers.shortcutEditor) shortcuts.reset(makers.shortcutEditor(editor));
    IFrame* frame = editor && editor->mainFrame ? editor->mainFrame->root() : nullptr;
    const ColourRGB face = Theme::palette[16], text = Theme::palette[7];

    auto* label = new TextBox(Rect{0, 0, 200, 1}, 32, "001", false);
    captionOf(*label, "Pattern Label");
    controls.add(LabelId, label);
    for (const SliderRow& row : kSliders) {
        if (row.id == ReverbAmountId)
            controls.add(ReverbTypeId, dropList(frame, this, "Default Reverb Type", kReverbTypes, 7));
        auto* s = new Slider(Rect{0, 0, 200, 1}, row.minimum, row.maximum, 0, row.initial, row.digits,
                             row.shiftStep, COLOUR_LIGHTTAN);
        s->setColour(COLOUR_LIGHTTAN);
        s->setText(row.empty);
        captionOf(*s, row.caption);
        controls.add(row.id, s);
    }
    controls.add(ThemeId, dropList(frame, this, "UI Theme", kThemes, 2));
    auto* configure = new Button(Rect{0, 0, 200, 24}, "Configure...", face, text, false);
    captionOf(*configure, "Keyboard Shortcuts");
    controls.add(ConfigureId, configure);
    controls.add(ApplyId, new Button(Rect{0, 0, 100, 24}, "Apply", face, text, false));
    // A registered maker can supply its own kind of code box; the plain text edit is the fallback.
    // Either way init() switches it to multi-line.
    code = makers.codeBox ? makers.codeBox() : new PelornTextEdit();
    code->init(Rect{0, 0, 200, 200}, PelornTextEdit::kMultiLine, "", false);
    controls.add(CodeId, code);
    if (shortcuts) shortcuts->setParent(this);
    setBackground(Theme::palette[9]);
    visible = false;
}

PelornPatternOptionsUI::~PelornPatternOptionsUI()
{
    pattern = nullptr;
    // The shortcut editor has this dialog as its parent, so it goes first, while the dialog and
    // its controls still exist.
    shortcuts.reset();
    controls.free();
}

// The editor's current page wins over the page given at construction. If the editor shows a page
// of another type the cast gives null, not the owner, so callers must check the result.
PelornPatternEditorUI* PelornPatternOptionsUI::page() const
{
    return editor && editor->page ? dynamic_cast<PelornPatternEditorUI*>(editor->page) : owner;
}

// ---- layout and opening ----------------------------------------------------------------------

void PelornPatternOptionsUI::updateSize()
{
    PelornPatternEditorUI* p = page();
    if (!p) return;
    Point off;
    p->grids.active().getPatternOffset(off, 0, false);
    // Beside the docked help, not under it.
    const Rect area = p->pageArea();
    // The left and top edges start at the pattern's offset, while the offsets cancel out on the
    // right and bottom. With an offset of 40 and an area 800 wide, the dialog runs from 40 to 800.
    rectangle = Rect{off.x, off.y, off.x + area.width() - off.x, off.y + area.height() - off.y};
    Dialog::updateSize();
    // The dialog's own layout reaches the frame's edge.
    rectangle.right = std::min(rectangle.right, area.right);
    const int g = *margin, lh = headingFont(metrics);
    const Rect minor = controls.get(MinorId)->getSize();
    const Rect configure = controls.get(ConfigureId)->getSize();
    const Rect apply = controls.get(ApplyId)->getSize();
    // Control rectangles are relative to the dialog, so these limits are as well. With a margin of
    // 4, a dialog 800 wide and the minor slider ending at 300, the box could run from 328 to 768.
    const int right = rectangle.width() - 8 * g, beside = minor.right + 7 * g;
    // A throwaway one-pixel context, needed just to measure text outside of drawing. Its font must
    // match the one set in draw(), or the heading could wrap differently there.
    VSTDrawContext measure(nullptr, 1, 1, COLOUR_TRANSPARENT);
    measure.setFont("Arial", lh, 1);
    Rect whole{0, 0, 0, lh};
    measure.measureString(kCodeHeading, whole, 0);
    // The box goes beside the values when it has at least kLeastCodeWidth and the whole heading
    // fits above it on one line. In the example above, 440 is enough for a heading up to 440 wide.
    if (right - beside >= std::max(kLeastCodeWidth, whole.width())) {
        code->setSize(Rect{beside, minor.top + g, right, configure.bottom - g});
        rectangle.bottom = rectangle.top + apply.bottom + 5 * g;
    } else {
        // Below the values with its heading above it, and above the information and status bars.
        const int left = 8 * g;
        const int lines = int(headingLines(measure, right - left).size());
        // Leaves room for the heading lines plus two margins under them. draw() subtracts the same
        // amounts from the box's top, so the two sums must change together.
        const int top = apply.bottom + 3 * g + lines * lh + 2 * g;
        int floor = area.bottom - (lh + 2 * g);
        if (p->infoBar && p->infoBar->isVisible()) floor = std::min(floor, p->infoBar->getSize().top);
        // The floor is in the coordinates of the page area, so the dialog's top is taken off
        // before comparing it with `top`. Five margins stay free under the box, as in the
        // rectangle's bottom below.
        const int room = floor - rectangle.top - 5 * g - top;
        // The box is no taller than the span of the value controls, but keeps three text lines
        // even when there is less room. With a line height of 15 and a span of 300, room for 120
        // gives 120 and room for 20 gives 45.
        const int height = std::max(3 * lh, std::min(configure.bottom - minor.top, room));
        code->setSize(Rect{left, top, right, top + height});
        rectangle.bottom = rectangle.top + top + height + 5 * g;
    }
    if (shortcuts) shortcuts->setSize(rectangle);
}

// A null pattern leaves the dialog's state alone apart from the editor. The label and code boxes
// get the page's edit info before they are filled, and layout comes before the values. Without a
// song, its controls keep their previous values.
void PelornPatternOptionsUI::open(PelornPattern* p, IEditor* e)
{
    if (e) editor = e;
    if (!p) return;
    PelornPatternEditorUI* pageUI = page();
    if (pageUI) {
        code->editInfo = &pageUI->grids.editInfo;
        static_cast<PelornTextEdit*>(controls.get(LabelId))->editInfo = &pageUI->grids.editInfo;
    }
    updateSize();
    controls.get(LabelId)->setText(p->getLabel(false).c_str());
    if (song) {
        // The tempo control works in whole numbers: a song at 120.5 shows 120, and apply() stores
        // what the slider holds.
        controls.get(TempoId)->setValue(int(std::trunc(song->tempo)));
        // The list's current entry and the control's value are set together, because apply() reads
        // back the value through valueOf().
        static_cast<DropList*>(controls.get(ReverbTypeId))->setCurrent(song->reverbType);
        controls.get(ReverbTypeId)->setValue(song->reverbType);
        controls.get(ReverbAmountId)->setValue(song->reverbAmount);
        controls.get(LevelId)->setValue(song->level);
    }
    controls.get(MinorId)->setValue(p->minorStep);
    controls.get(MajorId)->setValue(p->majorStep);
    controls.get(AnacrusisId)->setValue(p->anacrusis);
    controls.get(LengthId)->setValue(p->length());
    const int theme = engine ? engine->preferences.theme : 0;
    static_cast<DropList*>(controls.get(ThemeId))->setCurrent(theme);
    controls.get(ThemeId)->setValue(theme);
    // A pattern without initialisation code gives a null pointer here, shown as an empty box.
    const std::string* init = p->formula.text(Formula::COLUMN_EVENT);
    code->setText(init ? init->c_str() : "");
    code->setCursorIndex(0);
    if (shortcuts) shortcuts->reset();
    pattern = p;
    focus = LabelId;
    setVisible(true);
    setDirty(true);
}

// ---- applying --------------------------------------------------------------------------------

void PelornPatternOptionsUI::checkTheme()
{
    if (!engine) return;
    const int t = valueOf(controls.get(ThemeId)) == 1 ? 1 : 0;
    if (t == engine->preferences.theme) return;
    engine->preferences.theme = t;
    Theme::setPaper(t != 0);
    if (PelornPatternEditorUI* p = page()) p->updateAll(true);
}

// Needs an editor, a page and an open pattern, and changes nothing without them. Simple values are
// written first, then the formula and length under the song's lock, and the undo entry comes last
// so that it follows the changes.
void PelornPatternOptionsUI::apply()
{
    PelornPatternEditorUI* p = page();
    if (!editor || !p || !pattern) return;
    char number[16];
    std::snprintf(number, sizeof number, "%03d", pattern->index);
    const std::string& label = controls.get(LabelId)->getText();
    // A label equal to the pattern's own three-digit number counts as no label. For pattern 7,
    // typing "007" stores an empty string.
    pattern->label = label == number ? std::string() : label;
    pattern->minorStep = valueOf(controls.get(MinorId));
    pattern->majorStep = valueOf(controls.get(MajorId));
    pattern->anacrusis = valueOf(controls.get(AnacrusisId));
    if (song) {
        song->tempo = double(valueOf(controls.get(TempoId)));
        song->reverbType = valueOf(controls.get(ReverbTypeId));
        song->reverbAmount = valueOf(controls.get(ReverbAmountId));
        song->level = valueOf(controls.get(LevelId));
    }
    if (engine) engine->initOutput();
    checkTheme();
    PelornEditInfo& ei = p->grids.editInfo;
    // The formula, the length and the prepared playback change together while the song is locked.
    // If the lock is not obtained, these three stay as they were.
    if (song && song->lock(1000)) {
        const std::string& text = code->getText();
        // An emptied box removes the formula entry instead of storing an empty one.
        if (text.empty()) {
            pattern->formula.remove(Formula::COLUMN_EVENT);
        } else {
            pattern->formula.insert(Formula::COLUMN_EVENT, text.c_str());
            pattern->formula.update();
        }
        int rows = valueOf(controls.get(LengthId));
        if (rows == 0) rows = 256;
        pattern->setLength(rows);
        ei.optionsPattern = pattern;
        if (engine) engine->preparePlayback(3, pattern->index, true, nullptr);
        song->unlock();
    }
    if (ei.undo) ei.addUndo(pattern, "Pattern Options");
}

// ---- drawing ---------------------------------------------------------------------------------

std::vector<std::string> PelornPatternOptionsUI::headingLines(IDrawContext& dc, int width) const
{
    const std::string whole = kCodeHeading;
    Rect r{0, 0, 0, 0};
    dc.measureString(whole.c_str(), r, 0);
    const size_t split = whole.find(" (");
    if (r.width() <= width || split == std::string::npos) return {whole};
    return {whole.substr(0, split), whole.substr(split + 1)};
}

void PelornPatternOptionsUI::drawBackground(IDrawContext* ctx, Rect r, const char* title)
{
    PelornUI::drawBackground(ctx, r, title);
    const int g = *margin;
    const Rect& c = code->getSize();
    ctx->setFillColour(COLOUR_BLACK);
    // A black panel one margin larger than the code box on each side. The coordinates are relative
    // to the dialog here, whereas draw() adds the dialog's position for the heading.
    ctx->fillRect(Rect{c.left - g, c.top - g, c.right + g, c.bottom + g}, Rounded{g, 15, COLOUR_TRANSPARENT});
}

void PelornPatternOptionsUI::draw(IDrawContext* ctx)
{
    if (!ctx) return;
    // Both buttons go back to 0 before drawing, so neither stays pressed after its action.
    controls.get(ConfigureId)->setValue(0);
    controls.get(ApplyId)->setValue(0);
    setDirty(true);
    Dialog::draw(ctx);
    const Point origin{rectangle.left, rectangle.top};
    if (PagePanelMakers& makers = pagePanelMakers(); makers.codeBoxOverlay)
        makers.codeBoxOverlay(*code, ctx, origin);
    const Rect& c = code->getSize();
    const int g = *margin, lh = headingFont(metrics);
    ctx->setFont("Arial", lh, 1);
    ctx->setFontColour(COLOUR_WHITE);
    const std::vector<std::string> lines = headingLines(*ctx, c.width());
    // Beside the values on the label's row; below them, just above the box.
    const bool below = c.top > controls.get(ApplyId)->getSize().bottom;
    int top = rectangle.top +
              (below ? c.top - 2 * g - int(lines.size()) * lh : controls.get(LabelId)->getSize().top + g);
    for (const std::string& line : lines) {
        ctx->drawString(line.c_str(), Rect{rectangle.left + c.left, top, rectangle.left + c.right, top + lh},
                        false, 0);
        top += lh;
    }
    // Drawn last so that it covers the dialog's own controls and heading.
    if (shortcuts && shortcuts->isVisible()) shortcuts->draw(ctx);
}

// ---- input ---------------------------------------------------------------------------------------

void PelornPatternOptionsUI::openShortcuts()
{
    if (!shortcuts) return;
    const Rect r = shortcuts->getSize();
    shortcuts->setSize(
        Rect{rectangle.left, rectangle.top, rectangle.left + r.width(), rectangle.top + r.height()});
    shortcuts->setVisible(true);
    shortcuts->setEditor(editor);
    shortcuts->setFocusIndex(0);
    shortcuts->setDirty(true);
}

// Returns 1 when the settings were applied and 0 otherwise. The shortcut editor gets keys first,
// releases included, while it takes input. Escape closes the dialog without applying.
Value PelornPatternOptionsUI::keyboard(PelornKeyCode& key)
{
    const Value stay = Value::integer(0), applied = Value::integer(1);
    const int f0 = focus;
    Control* focused = controls.get(f0);
    // Focus and modal state are taken before Dialog::keyboard(), which may change both. Otherwise
    // an Enter that just closes an open list would look like an Enter on the dialog and apply it.
    const bool m0 = focused && focused->isModal();
    if (shortcutsTakeInput()) {
        shortcuts->keyboard(key);
        setDirty(true);
        return stay;
    }
    if (key.release) return stay;
    if (key.virt == Keys::Escape) {
        setVisible(false);
        return stay;
    }
    Dialog::keyboard(key);
    checkTheme();
    setDirty(true);
    if (key.virt != Keys::Enter) return stay;
    if (f0 == ConfigureId) {
        openShortcuts();
        return stay;
    }
    const bool inCode = f0 == CodeId;
    // Plain Enter in the code box belongs to the text, so confirming from there needs the kCtrl
    // modifier.
    if (!m0 && (!inCode || (key.modifier & kCtrl))) {
        apply();
        setVisible(false);
        return applied;
    }
    return stay;
}

Value PelornPatternOptionsUI::mouse(Point p, int buttons)
{
    const Value stay = Value::integer(0);
    if (shortcutsTakeInput()) {
        const Rect& r = shortcuts->getSize();
        // The shortcut editor expects points relative to its own corner: a click at 140 with its
        // left edge at 40 arrives as 100.
        shortcuts->mouse(Point{p.x - r.left, p.y - r.top}, buttons);
        setDirty(true);
        return stay;
    }
    // Without the first button down, mouse events matter just while a control is modal, such as an
    // open list that follows the pointer.
    if (!(buttons & 1) && !controls.isModal()) return stay;
    if (Dialog::mouse(p, buttons).kind == Value::Nothing) return stay;
    checkTheme();
    // After the dialog has handled the click, the focused control decides what happens:
    // ConfigureId opens the shortcuts, ApplyId confirms, and others merely redraw.
    if (focus == ConfigureId) {
        openShortcuts();
        setDirty(true);
        return stay;
    }
    if (focus == ApplyId) {
        apply();
        setVisible(false);
        return Value::integer(1);
    }
    setDirty(true);
    return stay;
}

Value PelornPatternOptionsUI::wheel(Point p, float delta)
{
    if (shortcutsTakeInput()) {
        const Rect& r = shortcuts->getSize();
        return shortcuts->wheel(Point{p.x - r.left, p.y - r.top}, delta);
    }
    return Dialog::wheel(p, delta);
}

} // namespace Qx
