/*
 * Gives panels their common behaviour: links to the editor and engine, default input handlers, the
 * current octave, instrument and sample, and the drawing of frames and captions. The current
 * values live in the editor, and setters for octave and instrument also tell the editor's page.
 * Dialog builds on this with a column of captioned child controls, for which it handles layout,
 * drawing, focus and input. PelornDialog instead runs one control in a box and keeps its last
 * value as the result.
 */
#include "ui/PelornUI.h"

#include "base/Theme.h"
#include "engine/PelornArchives.h"
#include "ui/IFrame.h"
#include "ui/PelornToolbarUI.h"
#include "ui/VSTDrawContext.h"
#include "ui/VSTMainFrame.h"

#include <algorithm>
#include <cstring>

namespace Qx {

namespace {
constexpr int kLastInstrument = 262;
constexpr int kLastSample = 2000;
// These follow the VST 2 virtual key numbers and are compared with key.virt.
constexpr uint8_t kVirtTab = 2;
constexpr uint8_t kVirtEscape = 6;
constexpr uint8_t kVirtUp = 12;
constexpr uint8_t kVirtDown = 14;
constexpr uint8_t kVirtEnter = 19;
constexpr uint8_t kShift = 1;
} // namespace

PelornUI::PelornUI(IEditor* e, Control::Metrics* metrics) : Control(PELORN_CLASS_PANEL, metrics)
{
    // The panel starts hidden, so its owner has to make it visible.
    panel = true;
    bind(e);
    setVisible(false);
}

PelornUI::PelornUI(const Rect& r, int, BitmapPtrType<VSTBitmap> image, IEditor* e, PELORN_CLASS_TYPE type,
                   Control::Metrics* metrics)
    : Control(type, metrics)
{
    panel = true;
    rectangle = r;
    initialRect = r;
    background = image;
    bind(e);
    setDirty(false);
    setVisible(false);
}

PelornUI::~PelornUI()
{
    // Frees the child controls, so a panel's children must not be deleted elsewhere.
    controls.free();
}

void PelornUI::bind(IEditor* e)
{
    // Without an editor the engine is null too. Engine and song are looked up here once, not at
    // each use.
    editor = e;
    engine = e ? e->engine : nullptr;
    song = songOf(engine);
}

PelornUI* PelornUI::otherPage() const
{
    // The page's own calls must not come back to the page through this base.
    if (!editor || !editor->page || editor->page == this) return nullptr;
    return editor->page;
}

Value PelornUI::keyboard(PelornKeyCode&)
{
    return Value::integer(0);
}

Value PelornUI::mouse(Point, int)
{
    return Value::integer(0);
}

Value PelornUI::wheel(Point, float)
{
    return Value::integer(0);
}

Value PelornUI::wheel(Point p, float dx, float)
{
    // Drops the second delta, so a panel that handles only the two-argument form still gets these
    // events.
    return wheel(p, dx);
}

void PelornUI::flush()
{
    Control::flush();
    controls.flush();
}

void PelornUI::draw(IDrawContext*, Value, bool) {}

void PelornUI::setBackground(ColourRGB c)
{
    controls.setBackground(c);
}

int PelornUI::prompt(const char* text, const char* title, int buttons) const
{
    if (editor && editor->mainFrame) return editor->mainFrame->prompt(text, title, buttons);
    // With no frame to ask in, the caller gets the answer that declines this set of buttons.
    return VSTMainFrame::declined(buttons);
}

void PelornUI::help(const char* page, int mode) const
{
    if (editor && editor->mainFrame) editor->mainFrame->help(page, mode);
}

void PelornUI::setFocus(char c)
{
    focus = c;
    setDirty(true);
}

void PelornUI::setCurrentOctave(int n)
{
    if (!editor) return;
    // Clamped, not refused: 12 becomes 9. The value is stored before the page is told, so the page
    // already finds it in the editor.
    n = std::clamp(n, 0, 9);
    editor->octave = uint8_t(n);
    // When the page itself calls this, otherPage gives null and the call ends here instead of
    // recursing.
    if (PelornUI* page = otherPage()) {
        page->setCurrentOctave(n);
        editor->page->setDirty(true, -1);
    }
}

int PelornUI::getCurrentPattern() const
{
    const PelornUI* page = otherPage();
    return page ? page->getCurrentPattern() : 0;
}

int PelornUI::getCurrentOrder() const
{
    const PelornUI* page = otherPage();
    return page ? page->getCurrentOrder() : 0;
}

int PelornUI::getCurrentRow() const
{
    const PelornUI* page = otherPage();
    return page ? page->getCurrentRow() : 0;
}

bool PelornUI::setCurrentInstrument(int n)
{
    // Numbers run from 1 to 262; 0 is accepted only while the current page is 1.
    const bool accepted = n <= kLastInstrument && (n >= 1 || (n == 0 && IEditor::currentPage == 1));
    if (!accepted || !editor || n == editor->instrument) return true;
    // Stored before the page is told: if the page's call comes back here with the same n, the
    // comparison above ends it.
    editor->instrument = n;
    if (PelornUI* page = otherPage()) {
        page->setCurrentInstrument(n);
        editor->page->setDirty(true, -1);
    }
    // The page was marked above, so only a different focused panel still needs it. The cast makes
    // both sides the same pointer type for the comparison.
    if (editor->focus && editor->focus != static_cast<PelornUI*>(editor->page)) editor->focus->setDirty(true);
    return true;
}

void PelornUI::setCurrentSample(int n)
{
    // A number outside 1 to 2000 is ignored and the old sample stays, unlike the octave, which is
    // clamped.
    if (editor && n >= 1 && n <= kLastSample) editor->sample = n;
}

bool PelornUI::isFocus() const
{
    return editor && editor->focus == this;
}

uint8_t PelornUI::getCurrentOctave() const
{
    return editor ? editor->octave : 0;
}

int PelornUI::getCurrentInstrument() const
{
    return editor ? editor->instrument : 0;
}

int PelornUI::getCurrentSample() const
{
    return editor ? editor->sample : 0;
}

bool PelornUI::incrementInstrument()
{
    // At 262 there is no number left to try, so the loop is skipped and the result is false.
    for (int n = getCurrentInstrument() + 1; n <= kLastInstrument; ++n)
        if (setCurrentInstrument(n)) return true;
    return false;
}

bool PelornUI::decrementInstrument()
{
    for (int n = getCurrentInstrument() - 1; n >= 0; --n)
        if (setCurrentInstrument(n)) return true;
    return false;
}

void PelornUI::redraw()
{
    if (!editor) return;
    // The toolbar lives in a frame of its own. The return stands outside the inner test, so a
    // toolbar without a frame does not redraw the main one instead.
    if (editor->toolbar && static_cast<PelornUI*>(editor->toolbar) == this) {
        if (editor->toolbarFrame) editor->toolbarFrame->redraw();
        return;
    }
    if (editor->mainFrame) editor->mainFrame->redraw();
}

PelornPreferences* PelornUI::getPreferences() const
{
    return preferencesOf(engine);
}

void PelornUI::fade(IDrawContext* ctx, ColourRGB colour)
{
    // Replaces the colour's own alpha with 175 of 255, about 69%, so what lies beneath still shows
    // through.
    ctx->setFillColour(ColourRGB((colour.value & 0xFFFFFF00u) | 175u));
    ctx->fillRect(Rect{0, 0, ctx->width(), ctx->height()});
}

int PelornUI::titleHeight()
{
    // The division comes first and truncates: a font 12 high and 7 wide gives 12 + 3 × 1 = 15.
    return pattern_font_size.height + 3 * (pattern_font_size.width / 4);
}

void PelornUI::drawBackground(IDrawContext* ctx, Rect r, const char* title)
{
    const int m = *margin;
    ctx->setFillColour(Theme::palette[9]);
    ctx->fillRect(r);
    ctx->setFillColour(Theme::palette[8]);
    ctx->fillRect(Rect{r.left + m, r.top + titleHeight(), r.right - m, r.bottom - m},
                  Rounded{2, 12, Theme::palette[9]});
    // Passed with zero height, which makes drawCaption use titleHeight, the same height that was
    // left free above the body. It comes last, over the frame colour.
    drawCaption(ctx, Rect{r.left, r.top, r.right, r.top}, title, Theme::palette[7],
                darker(Theme::palette[7]));
}

void PelornUI::drawCaption(IDrawContext* ctx, Rect r, const char* title, ColourRGB c1, ColourRGB c2)
{
    const int m = *margin;
    const int h = r.height() ? r.height() : titleHeight();
    // At the panel's own place: a panel drawn straight into the page is not at the origin.
    const Rect bar{r.left + m, r.top + m, r.right - m, r.top + h - m};
    ctx->fillRect(bar, Gradient{c1, c2, COLOUR_TRANSPARENT, 0}, Rounded{2, 3, Theme::palette[9]});
    // A null title still leaves the empty bar.
    if (!title) return;
    ctx->setFont("Arial", metrics->size, 1);
    ctx->setFontColour(COLOUR_WHITE);
    ctx->drawString(title, Rect{bar.left + 2 * m, bar.top - *lift, bar.right, bar.bottom}, false, 8);
}

// Dialog ----------------------------------------------------------------------------------------

Dialog::Dialog(IEditor* e, const Rect& r, const char* t)
    : PelornUI(r, 0, BitmapPtrType<VSTBitmap>(), e, PELORN_CLASS_DIALOG, nullptr), title(t ? t : "")
{
    controls.drawInto(this);
}

void Dialog::updateSize()
{
    const int W = metrics->width, F = metrics->size, m = *margin;
    // The font size of the previous layout. Children are scaled by F / F0, so 100 pixels laid out
    // at size 12 become 150 at size 18; the first layout has nothing to compare with and keeps
    // their sizes.
    const int F0 = layoutFontSize ? layoutFontSize : F;
    // Leaves the left part of the dialog free for the captions that draw puts beside each child.
    const int x = 18 * W;
    int y = 8 * m + F;
    Control* last = nullptr;
    for (auto& [id, child] : controls.all()) {
        if (!child) continue;
        const int w = F0 ? child->getSize().width() * F / F0 : child->getSize().width();
        const int h = F0 ? child->getSize().height() * F / F0 : child->getSize().height();
        child->setSize(Rect{x, y, x + w, y + h});
        y += h + 2 * m;
        last = child;
    }
    if (editor && editor->mainFrame && editor->mainFrame->root())
        rectangle.right = editor->mainFrame->root()->getSize().width();
    // Leaves room below the last child. With its top at 100, a height of 20 and m = 2, the extent
    // is 144 and the dialog 134 high. Without children one title row sets the size.
    const int extent = last ? last->getSize().top + 2 * last->getSize().height() + 2 * m : 8 * m + F;
    rectangle.bottom = rectangle.top + extent - 5 * m;
    layoutFontSize = F;
    // Both pictures have the old size and fonts; dropping them makes the next draw build new ones.
    offscreen.reset(nullptr);
    background = IBitmapPtr();
    setDirty(true);
}

void Dialog::draw(IDrawContext* ctx)
{
    const int w = rectangle.width(), h = rectangle.height();
    // The frame and title are painted once and saved as background, so a dirty draw can start from
    // it and wipe the old children without composing the frame again. The dirty mark makes the new
    // offscreen picture get its children.
    if (!offscreen.get() || offscreen->width() != w || offscreen->height() != h || !background.get()) {
        offscreen = new VSTDrawContext(ctx, w, h, COLOUR_TRANSPARENT);
        VSTDrawContext surface(ctx, w, h, COLOUR_TRANSPARENT);
        drawBackground(&surface, Rect{0, 0, w, h}, title.c_str());
        surface.save(background);
        setDirty(true);
    }
    if (isDirty()) {
        setDirty(false);
        if (background.get()) background->draw(offscreen.get(), Point{0, 0});
        offscreen->setFont("Arial", metrics->size, 1);
        offscreen->setFontColour(COLOUR_WHITE);
        const int m = *margin;
        int i = 0;
        for (auto& [id, child] : controls.all()) {
            if (!child) continue;
            const Rect& r = child->getSize();
            offscreen->drawString(child->getCaption().text.c_str(),
                                  Rect{7 * m, r.top - *lift, r.right, r.bottom}, false, 8);
            // A text box draws from its text, other controls from their integer value.
            const Value v = child->getClassType() == PELORN_CLASS_TEXTBOX
                                ? Value::text(child->getText().c_str())
                                : Value::integer(child->getValue());
            child->draw(offscreen.get(), v, i == focus);
            ++i;
        }
    }
    offscreen->copyFrom(ctx, rectangle, Point{0, 0});
}

Control* Dialog::target(Point& p, int& position) const
{
    // p is changed for the caller as well, so what is then passed to the child is in dialog
    // coordinates, the ones the children are laid out in.
    p.x -= rectangle.left;
    p.y -= rectangle.top;
    Control* focused = controls.get(focus);
    // A modal child with the focus takes the event wherever p lies, so a press outside it still
    // reaches it.
    if (focused && focused->isModal()) {
        position = focus;
        return focused;
    }
    int i = 0;
    for (const auto& [id, child] : controls.all()) {
        if (child && child->mouseTest(p, -1)) {
            position = i;
            return child;
        }
        ++i;
    }
    return nullptr;
}

Value Dialog::keyboard(PelornKeyCode& key)
{
    // A dialog without children has nothing to move the focus among.
    const int n = int(controls.size());
    // Also guards the remainders below against division by zero.
    if (n == 0) return Value::None;
    Control* child = controls.get(focus);
    // A child that uses the cursor keys itself keeps up and down; tab still moves the focus away
    // from it.
    const bool cursors = child && child->needsCursors();
    const bool tab = key.virt == kVirtTab;
    const bool shift = key.modifier & kShift;
    if ((key.virt == kVirtUp && !cursors) || (tab && shift)) {
        // Adding n keeps the value from going negative: with 3 children, focus 0 goes to 2.
        setFocus(char((focus + n - 1) % n));
        return Value::None;
    }
    if ((key.virt == kVirtDown && !cursors) || (tab && !shift)) {
        setFocus(char((focus + 1) % n));
        return Value::None;
    }
    if (!child) return Value::None;
    const Value v = child->keyboard(key);
    // The dialog composes its picture only when it is dirty itself, so a child's change has to be
    // passed up.
    setDirty(child->isDirty());
    return v;
}

Value Dialog::mouse(Point p, int buttons)
{
    int position = 0;
    Control* child = target(p, position);
    if (!child) return Value::None;
    // Read before the child handles the event, because that may change its modal state. A press
    // that went to a modal child must not move the focus.
    const bool wasModal = child->isModal() && position == focus;
    const Value v = child->mouse(p, buttons);
    if (!wasModal && (buttons & 1) && position != focus) setFocus(char(position));
    return v;
}

Value Dialog::wheel(Point p, float delta)
{
    int position = 0;
    Control* child = target(p, position);
    if (!child) return Value::None;
    // Marked before the child sees the wheel, so its new value appears at the next draw.
    if (!child->isModal()) setDirty(true);
    return child->wheel(p, delta);
}

// PelornDialog ----------------------------------------------------------------------------------

void PelornDialog::store(const Value& v)
{
    if (textMode) {
        // Any other kind leaves the last text as it was.
        if (v.kind != Value::Text) return;
        std::strncpy(textResult, v.toText(), sizeof textResult - 1);
        // strncpy adds no terminator when the text fills the buffer, so longer text is cut and
        // ended here.
        textResult[sizeof textResult - 1] = 0;
    } else if (v.kind < 4) {
        // Kinds from 4 up leave the last result as it was.
        result = v.toInt();
    }
}

bool PelornDialog::keyboard(PelornKeyCode& key)
{
    if (!control) return false;
    // Escape is not passed to the control, so it changes no result. It returns false as ordinary
    // keys do; open tells the two apart.
    if (key.virt == kVirtEscape) {
        control->OnLoseFocus();
        open = false;
        return false;
    }
    // Enter reaches the control too, and its answer is stored before the box closes, so the result
    // is final when true is returned.
    store(control->keyboard(key));
    if (key.virt != kVirtEnter) return false;
    control->OnLoseFocus();
    open = false;
    return true;
}

void PelornDialog::mouse(Point p, int buttons)
{
    if (!control) return;
    // The control works in the box's own coordinates, matching the offscreen picture it is drawn
    // into.
    p.x -= box.left;
    p.y -= box.top;
    store(control->mouse(p, buttons));
}

void PelornDialog::draw(IDrawContext* ctx)
{
    if (!control) return;
    const int w = background.get() ? background->width() : box.width();
    const int h = background.get() ? background->height() : box.height();
    if (!offscreen.get() || offscreen->width() != box.width() || offscreen->height() != box.height()) {
        offscreen = new VSTDrawContext(ctx, w, h, COLOUR_TRANSPARENT);
        // Set only when the picture is made; later draws reuse the context.
        offscreen->setFont("Quorvalen-Regular", 12, 0);
    }
    offscreen->copyTo(ctx, box, Point{0, 0});
    if (background.get()) background->draw(offscreen.get(), Point{0, 0});
    // Draws the stored result, so the box shows what the caller would receive.
    control->draw(offscreen.get(), textMode ? Value::text(textResult) : Value::integer(result), true);
    offscreen->copyFrom(ctx, box, Point{0, 0});
}

} // namespace Qx
