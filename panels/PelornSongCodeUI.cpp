/*
 * Two panels over the pattern grid edit formula text kept with the song: one shows a single macro
 * box beside a column of labels, the other stacks its event boxes. open copies the stored texts
 * into the boxes, typing changes just the boxes, and close writes them back under the song's lock.
 * Box positions are relative to the panel, so mouse and draw shift by rectangle. Each draw first
 * runs updateSize, which measures the text and calls place; a changed rectangle drops the cached
 * background in offscreen, and beginStatic then paints it anew.
 */
#include "base/KeyConvention.h"
#include "base/Theme.h"
#include "engine/Pelorn.h"
#include "model/PelornModule.h"
#include "panels/PelornCodePanels.h"
#include "pattern/PelornEditInfo.h"
#include "pattern/PelornPatternEditorUI.h"
#include "ui/Keys.h"
#include "ui/Slider.h"

#include <algorithm>
#include <cstdio>

namespace Qx {

namespace {
constexpr ColourRGB kBoxColour{0x20202000}, kInner{0x404650FF}, kBoxArea{0x333840FF};
// Key names and descriptions alternate, and both buildCodeFooter and beginStatic rely on that
// pairing. The constructor passes the length as 8.
constexpr const char* kFooter[] = {"Esc ",       "Close   ",    "Tab ",   "Next   ",
                                   "Shift-Tab ", "Previous   ", "Cmd-H ", "Help / Code Reference"};

// Lines of a box's text, at least one.
int textLines(const PelornCodeEdit& box)
{
    return 1 + int(std::count(box.getText().begin(), box.getText().end(), '\n'));
}

// Lets a box grow with its text up to visibleLines, though minimum wins if the two conflict. With
// minimum 3 and visibleLines 12, texts of 1, 7 and 40 lines give 3, 7 and 12.
int boxLines(const PelornCodeEdit& box, int minimum)
{
    return std::max(minimum, std::min(box.visibleLines, textLines(box)));
}

void setBoxSize(PelornCodeEdit& box, const Rect& r)
{
    if (r == box.getSize()) return;
    // Has to be read before setSize replaces the old size. Any change of height counts, a shrink
    // as well as a growth.
    const bool taller = r.height() != box.getSize().height();
    box.setSize(r);
    if (taller) box.flush();
}

} // namespace

void buildCodeFooter(Rich::Strings& out, const char* const* runs, int count)
{
    const int size = Control::font.width > 0 ? Control::font.width : 12;
    out.clear();
    for (int k = 0; k < count; ++k) {
        const bool keyName = k % 2 == 0;
        Rich::String r{keyName ? COLOUR_WHITE : COLOUR_GREY, FontInfo{}, keyHintAsPressed(runs[k]),
                       Rect{0, 0, 0, 0}, Point{0, 0}};
        std::snprintf(r.font.name, sizeof r.font.name, "%s", "ArialMT");
        r.font.size = size;
        r.font.style = keyName ? 1 : 0;
        out += r;
    }
}

// ---- the shared part -------------------------------------------------------------------------

PelornSongCodeUI::PelornSongCodeUI(IEditor* editor, int n, int firstColumn)
    : PelornUI_Code(editor), boxes(nullptr), count(n), first(firstColumn)
{
    // A provisional size until updateSize calls place. boxes is still null here; the derived
    // constructor points it at its own array.
    rectangle = Rect{0, 0, 640, 480};
    buildCodeFooter(footerRuns, kFooter, 8);
}

PelornSongCodeUI::~PelornSongCodeUI() = default;

void PelornSongCodeUI::open(PelornPatternUI& grid, bool)
{
    open(&grid);
}

// Loads box k from formula column first + k, the same mapping close uses to store it. Without a
// song, or for a column with no text, the box opens empty.
void PelornSongCodeUI::open(PelornPatternUI* g)
{
    if (!g) return;
    setVisible(true);
    focus = 0;
    PelornUI_Code::open(g);
    const Formula::PelornFormula* store = song ? &song->formula : nullptr;
    for (int k = 0; k < count; ++k) {
        const std::string* text = store ? store->text(first + k) : nullptr;
        PelornCodeEdit& box = boxes[k];
        box.setText(text ? text->c_str() : "");
        box.setCursorIndex(0);
        box.horizontalScroll = box.verticalScroll = 0;
        box.clearHelp();
        box.editInfo = g->editInfo;
        box.setDirty(true);
    }
    // Comes after the texts and the focus are set, because the height depends on the boxes' line
    // counts and, for macros, on which box has the focus.
    if (g->editInfo) updateSize(*g->editInfo);
    drawnRect = Rect{0, 0, 0, 0};
    offscreen.reset(nullptr);
    dirty = true;
}

// Hides the panel and stores its boxes. open must have filled them before: each box is written
// back whether edited or not, so boxes left blank would erase the stored formulas.
void PelornSongCodeUI::close()
{
    setVisible(false);
    PelornUI_Code::close();
    if (!song) return;
    // The render thread reads these formulas while it plays: the lock is waited for.
    const bool locked = song->lock(0xFFFFFFFFu);
    for (int k = 0; k < count; ++k) {
        const std::string& text = boxes[k].getText();
        if (text.empty())
            song->formula.list.erase(first + k);
        else
            song->formula.insert(first + k, text.c_str());
        song->formula.update();
    }
    if (locked) song->unlock();
    dirty = true;
}

void PelornSongCodeUI::setFocus(char k)
{
    focus = std::clamp<int>(k, 0, count - 1);
    boxes[focus].checkCursor();
    dirty = true;
}

void PelornSongCodeUI::drawOverlay(IDrawContext* ctx)
{
    if (!ctx || !isVisible()) return;
    getEditFocus()->drawOverlay(ctx, Point{rectangle.left, rectangle.top});
}

// The panel swallows each key it gets, releases included. A press goes to the base class, then to
// the command lookup, then to Tab and Escape, and what is left is typed into the focused box.
Value PelornSongCodeUI::keyboard(PelornKeyCode& key)
{
    const Value handled = Value::integer(0);
    if (key.release) return handled;
    if (PelornUI_Code::keyboard(key).payload != 0 ||
        PelornCommandScheme::resolve("PatternEditor", key, false) == HelpContext) {
        setDirty(true);
        return handled;
    }
    if (key.virt == Keys::Tab) {
        // Adding count before taking 1 away keeps the operand of % from going negative. With 3
        // boxes, Shift-Tab from box 0 gives (0 + 3 - 1) % 3 = 2.
        setFocus(
            char((key.modifier & PelornKeyCode::Shift) ? (focus + count - 1) % count : (focus + 1) % count));
    } else if (key.virt == Keys::Escape) {
        close();
    } else {
        getEditFocus()->keyboard(key);
    }
    setDirty(true);
    return handled;
}

// Returns null while the cached background still fits rectangle, and otherwise the fresh surface,
// onto which the caller may add its own unchanging parts. offscreen keeps ownership, so the caller
// must not delete the result.
IDrawContext* PelornSongCodeUI::beginStatic(IDrawContext* ctx, const char* title)
{
    if (offscreen.get() && drawnRect == rectangle) return nullptr;
    const auto [cw, lh, m] = metrics();
    const int W = rectangle.width(), H = rectangle.height();
    offscreen.reset(widgetSurface(ctx, W, H, COLOUR_TRANSPARENT));
    IDrawContext* dc = offscreen.get();
    dc->setFillColour(Theme::palette[9]);
    dc->fillRect(Rect{0, 0, W, H}, Rounded{15, 15, Theme::palette[9]});
    dc->setFillColour(kInner);
    dc->fillRect(Rect{m, 2 * m + lh, W - m, H - lh - 2 * m}, Rounded{12, 15, kInner});
    dc->setFont("Quorvalen-Regular", Control::font.width > 0 ? Control::font.width : 12, 1);
    dc->setFontColour(COLOUR_WHITE);
    dc->drawString(title, Rect{2 * cw, m, W - 2 * cw, m + lh}, false, 8);
    // The key hints that fit whole: a narrow panel, as beside the docked help, leaves out the
    // last ones rather than cut one at its edge.
    Rich::Strings shown;
    // A key name and its description are measured together, so neither is shown without the other.
    int used = 0;
    for (int k = 0; k + 1 < footerRuns.size(); k += 2) {
        const int w = dc->runWidth(footerRuns[k]) + dc->runWidth(footerRuns[k + 1]);
        if (used + w > W - 4 * cw) break;
        used += w;
        shown += footerRuns[k];
        shown += footerRuns[k + 1];
    }
    dc->drawString(shown, Rect{2 * cw, H - lh - 2 * m, W - 2 * cw, H - m}, 8);
    drawnRect = rectangle;
    return dc;
}

void PelornSongCodeUI::place(const Rect& r)
{
    if (r == rectangle) return;
    rectangle = r;
    offscreen.reset(nullptr);
}

PelornSongCodeUI::Metrics PelornSongCodeUI::metrics() const
{
    const PelornEditInfo* ei = grid ? grid->editInfo : nullptr;
    if (!ei) return {8, 15, Control::font.margin};
    // Kept at 1 or more because PelornMacroUI::mouse divides by the row height.
    return {std::max(1, ei->charWidth + ei->channelGap), std::max(1, ei->rowPixels()), gridMargin(*ei)};
}

Rect PelornSongCodeUI::panelArea() const
{
    const auto [cw, lh, m] = metrics();
    (void)lh;
    Point off{0, 0};
    if (grid) grid->getPatternOffset(off, 3, true);
    const int gap = grid && grid->editInfo ? grid->editInfo->channelGap : 0;
    // With cw 8 and gap 0 this is 4 * 112 - 16 = 432 pixels.
    const int width = 4 * (14 * cw + gap) - 2 * cw;
    Rect r{off.x + 5 * m, off.y, off.x + 5 * m + width, off.y};
    // Within the grid, which lies beside the docked help: narrowed to its right edge.
    if (grid && grid->getSize().width() > 0)
        r.right = std::max(r.left + 1, std::min(r.right, grid->getSize().right - m));
    return r;
}

// ---- effect macros -----------------------------------------------------------------------------

PelornMacroUI::PelornMacroUI(IEditor* editor) : PelornSongCodeUI(editor, kMacros, 0)
{
    boxes = macros;
    for (PelornCodeEdit& box : macros) {
        box.init(Rect{0, 0, 1, 1}, PelornTextEdit::kMultiLine, "", false);
        box.setColour(kBoxColour);
    }
}

PelornMacroUI::~PelornMacroUI() = default;

// Layout, drawing and the click test all take the top of the first label from here, so they stay
// aligned. With m 4, lh 15 and cw 8 it is 16 + 15 + 6 = 37.
int PelornMacroUI::labelTop() const
{
    const auto [cw, lh, m] = metrics();
    return 4 * m + lh + cw * 5 / 6;
}

// Gives all macro boxes the same place, since one is shown at a time. The height follows the
// focused box, so a change of focus can resize the panel.
void PelornMacroUI::updateSize(const PelornEditInfo&)
{
    const auto [cw, lh, m] = metrics();
    Rect r = panelArea();
    const int top = labelTop();
    const int labelWidth = 5 * cw;
    const int g = cw * 5 / 6;
    const PelornCodeEdit& selected = boxes[focusIndex()];
    // Ten lines at least, so the labels 0xy to 9xy fit beside the box.
    const int lines = boxLines(selected, 10);
    const Rect box{g + labelWidth + m, top, std::max(g + labelWidth + m + 1, r.width() - 2 * m),
                   top + lines * lh};
    for (PelornCodeEdit& b : macros)
        setBoxSize(b, box);
    r.bottom = r.top + box.bottom + 2 * m + lh + 2 * m;
    place(r);
}

Value PelornMacroUI::mouse(Point p, int buttons)
{
    p.x -= rectangle.left;
    p.y -= rectangle.top;
    PelornCodeEdit& box = *getEditFocus();
    const Rect& b = box.getSize();
    const bool left = (buttons & 1) && !cursoring;
    // A modal box receives each event, wherever the pointer is; otherwise the box needs the left
    // button and a hit.
    if (box.isModal() || (left && box.mouseTest(p, 0))) {
        box.mouse(Point{p.x - b.left, p.y - b.top}, buttons);
        setDirty(true);
        return Value::integer(0);
    }
    if (left) {
        const auto [cw, lh, m] = metrics();
        (void)m;
        const int g = cw * 5 / 6, top = labelTop();
        if (p.x >= g && p.x <= b.left && p.y >= top && p.y <= top + kMacros * lh) {
            // The test above lets in the bottom edge, where the division gives kMacros; clamp
            // turns that into the last row. With top 37 and lh 15, a y of 70 gives 33 / 15 = 2,
            // the label 2xy.
            setFocus(char(std::clamp((p.y - top) / lh, 0, kMacros - 1)));
            setDirty(true);
            return Value::integer(0);
        }
    }
    return Value::None;
}

Value PelornMacroUI::wheel(Point p, float delta)
{
    p.x -= rectangle.left;
    p.y -= rectangle.top;
    PelornCodeEdit& box = *getEditFocus();
    if (!box.mouseTest(p, 0)) return Value::None;
    box.PelornTextEdit::wheel(p, delta);
    setDirty(true);
    return Value::integer(1);
}

// Paints in two layers: the cached frame with the labels in grey, then the selected label and its
// box on top, straight to ctx.
void PelornMacroUI::draw(IDrawContext* ctx)
{
    if (!ctx || !grid) return;
    const PelornEditInfo& ei = *grid->editInfo;
    updateSize(ei);
    const auto [cw, lh, m] = metrics();
    const int W = rectangle.width(), H = rectangle.height();
    if (W <= 1 || H <= 1) return;
    const int top = labelTop(), g = cw * 5 / 6;
    const Rect& box = macros[0].getSize();
    if (IDrawContext* dc = beginStatic(ctx, "Effect Macros")) {
        dc->setFillColour(kBoxArea);
        dc->fillRect(Rect{box.left - m, box.top - m, box.right + m, box.bottom + m},
                     Rounded{9, 15, kBoxArea});
        dc->setFontColour(COLOUR_GREY);
        dc->setFont("Quorvalen-Regular", lh * 4 / 5, 0);
        const char* labels = "0xy 1xy 2xy 3xy 4xy 5xy 6xy 7xy 8xy 9xy ";
        for (int k = 0; k < kMacros; ++k)
            dc->drawString(std::string(labels + 4 * k, 4).c_str(),
                           Rect{g + cw / 2, top + k * lh, box.left, top + (k + 1) * lh}, false, 8);
    }
    offscreen->copyFrom(ctx, rectangle, Point{0, 0});
    // The selected macro's label line and its box, over the cached part.
    const int k = focusIndex();
    const Rect line{rectangle.left + g, rectangle.top + top + k * lh, rectangle.left + box.left - m,
                    rectangle.top + top + (k + 1) * lh};
    ctx->setFillColour(COLOUR_GREY);
    ctx->fillRect(line, Rounded{6, 15, kInner});
    ctx->setLineColour(kInner);
    ctx->roundRect(line, Rounded{9, 15, kInner});
    const FontInfo& font = ei.fontInfo;
    ctx->setFont(font.name[0] ? font.name : "Quorvalen-Regular", lh * 4 / 5, 0);
    ctx->setFontColour(COLOUR_WHITE);
    char label[4] = {char('0' + k), 'x', 'y', 0};
    ctx->drawString(label, Rect{line.left + cw / 2, line.top, line.right, line.bottom}, false, 8);
    // Reaches from the panel's corner to the box's far corner, so the box can draw at its panel
    // coordinates; the copy below takes just the box's part.
    IDrawContextPtr boxSurface(widgetSurface(ctx, box.right, box.bottom, COLOUR_TRANSPARENT));
    PelornCodeEdit& selected = macros[k];
    selected.draw(boxSurface.get(), Value::text(selected.getText().c_str()), !cursoring);
    boxSurface->copyFrom(ctx,
                         Rect{rectangle.left + box.left, rectangle.top + box.top, rectangle.left + box.right,
                              rectangle.top + box.bottom},
                         Point{box.left, box.top});
    dirty = false;
}

// ---- MIDI events -------------------------------------------------------------------------------

const char* const PelornEventUI::kLabels[kEvents] = {"Note On ", "Note Off", "MIDI CC "};
// Each hint needs one line feed, where draw cuts it into two rows. Without one, npos + 1 wraps to
// 0 and the whole text would appear in both rows.
const char* const PelornEventUI::kHints[kEvents] = {"p = pitch\nv = velocity", "p = pitch\nv = velocity",
                                                    "cc = control\nv = value"};

// Box k holds column COLUMN_NOTE_ON + k, so kLabels and kHints must follow the order of the
// formula columns.
PelornEventUI::PelornEventUI(IEditor* editor) : PelornSongCodeUI(editor, kEvents, Formula::COLUMN_NOTE_ON)
{
    boxes = events;
    for (PelornCodeEdit& box : events) {
        box.init(Rect{0, 0, 1, 1}, PelornTextEdit::kMultiLine, "", false);
        box.setColour(kBoxColour);
    }
}

PelornEventUI::~PelornEventUI() = default;

void PelornEventUI::updateSize(const PelornEditInfo&)
{
    const auto [cw, lh, m] = metrics();
    Rect r = panelArea();
    const int labelWidth = 7 * (Control::font.width > 0 ? Control::font.width : 12) + cw * 5 / 6 + m;
    int y = 4 * m + lh + cw * 5 / 6;
    for (PelornCodeEdit& box : events) {
        // Three lines at least, to match the label and two hint rows at the left. With lh 15 a
        // one-line box is 45 high and the next starts 55 below its top.
        const int lines = boxLines(box, 3);
        setBoxSize(box, Rect{labelWidth, y, std::max(labelWidth + 1, r.width() - 2 * m), y + lines * lh});
        y += lines * lh + 10;
    }
    r.bottom = r.top + y + 2 * m + lh + m;
    place(r);
}

Value PelornEventUI::mouse(Point p, int buttons)
{
    p.x -= rectangle.left;
    p.y -= rectangle.top;
    PelornCodeEdit& focused = *getEditFocus();
    // A modal box keeps the mouse even over another box, so it is asked before the hit tests.
    if (focused.isModal()) {
        focused.mouse(Point{p.x - focused.getSize().left, p.y - focused.getSize().top}, buttons);
        setDirty(true);
        return Value::integer(0);
    }
    if (!(buttons & 1) || cursoring) return Value::None;
    for (int k = 0; k < kEvents; ++k) {
        PelornCodeEdit& box = events[k];
        if (!box.mouseTest(p, 0)) continue;
        setFocus(char(k));
        box.mouse(Point{p.x - box.getSize().left, p.y - box.getSize().top}, buttons);
        setDirty(true);
        break;
    }
    return Value::None;
}

void PelornEventUI::draw(IDrawContext* ctx)
{
    if (!ctx || !grid) return;
    updateSize(*grid->editInfo);
    const auto [cw, lh, m] = metrics();
    const int W = rectangle.width(), H = rectangle.height();
    if (W <= 1 || H <= 1) return;
    beginStatic(ctx, "MIDI Events");
    // The boxes change with typing, so they are drawn on a temporary copy; drawing them on
    // offscreen would leave old text in the cache.
    IDrawContextPtr panel(widgetSurface(ctx, W, H, COLOUR_TRANSPARENT));
    offscreen->copyFrom(panel.get(), Rect{0, 0, W, H}, Point{0, 0});
    IDrawContext* dc = panel.get();
    const int size = Control::font.width > 0 ? Control::font.width : 12;
    for (int k = 0; k < kEvents; ++k) {
        PelornCodeEdit& box = events[k];
        const Rect& b = box.getSize();
        dc->setLineColour(kInner);
        dc->roundRect(Rect{b.left - m, b.top - m, b.right + m, b.bottom + m}, Rounded{15, 15, kInner});
        box.draw(dc, Value::text(box.getText().c_str()), k == focus && !cursoring);
        dc->setFont("Arial", lh, 1);
        dc->setFontColour(COLOUR_WHITE);
        dc->drawString(kLabels[k], Rect{2 * cw, b.top, b.left - m, b.top + lh}, false, 0);
        dc->setFont("Arial", size * 14 / 16, 0);
        dc->setFontColour(COLOUR_GREY);
        const std::string hint = kHints[k];
        const size_t feed = hint.find('\n');
        dc->drawString(hint.substr(0, feed).c_str(), Rect{2 * cw, b.top + lh, b.left - m, b.top + 2 * lh},
                       false, 0);
        dc->drawString(hint.substr(feed + 1).c_str(),
                       Rect{2 * cw, b.top + 2 * lh, b.left - m, b.top + 3 * lh}, false, 0);
    }
    panel->copyFrom(ctx, rectangle, Point{0, 0});
    dirty = false;
}

} // namespace Qx
