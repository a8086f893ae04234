/*
 * Runs the pattern editor's info bar, which shows a score, the message log, a formula or a picture
 * of the field under the cursor: piano keys, instrument name, volume or panning scale, effect
 * parameter. draw() places the bar, moves its slide one step, repaints an off-screen surface when
 * something changed and blends the part that shows. drawContent() picks the picture, and the
 * drawing methods leave rectangles, cell edges and a formula flag behind. The mouse methods
 * measure clicks against those, so a hit test refers to the last repaint, and they write straight
 * into the cell they are given. Height, visibility and slide share the state height, shown,
 * closing and growing.
 */
#include "panels/PelornInfoUI.h"

#include "base/Theme.h"
#include "engine/Global.h"
#include "engine/Pelorn.h"
#include "formula/PelornFormula.h"
#include "model/PelornPattern.h"
#include "panels/EffectInfo.h"
#include "panels/PelornCodeEdit.h"
#include "pattern/PelornEditInfo.h"
#include "pattern/PelornPatternEditorUI.h"
#include "engine/PelornContext.h"
#include "score/Formats.h"
#include "ui/IFrame.h"
#include "ui/Treeview.h"
#include "ui/VSTMainFrame.h"

#include <algorithm>
#include <limits>
#include <cmath>
#include <cstdio>
#include <cstring>

namespace Qx {

namespace {
constexpr const char* kProduct = "Quorvalen-Regular";
// The bar glyph and the help mark of the product font.
constexpr const char* kCell = "\u00A4";
constexpr const char* kHelpMark = "\u00C4";
// Both values fit in the seven bits noteOf() keeps, so a cell holding them yields 127 or 126 there
// and not -1.
constexpr int kNoteOff = 127, kNoteCut = 126;

// Leaves the rectangle and offset at zero. The drawing methods read a run's rect only after
// dc->drawString() has laid the line out. A font name too long for its array is cut, not overrun.
Rich::String run(const char* text, ColourRGB colour, int size, int style, const char* font = "ArialMT")
{
    Rich::String r{colour, FontInfo{}, text, Rect{0, 0, 0, 0}, Point{0, 0}};
    std::snprintf(r.font.name, sizeof r.font.name, "%s", font);
    r.font.size = size;
    r.font.style = style;
    return r;
}

// Gives the run a width in pixels where run() leaves 0, so that a text of changing length, such as
// a value going from 9 to 10, does not push the runs after it sideways.
Rich::String fixed(Rich::String r, int width)
{
    r.rect = Rect{0, 0, width, 0};
    return r;
}

// y grows downwards, hence the minus sign: raised(r, 2) lifts the run two pixels.
Rich::String raised(Rich::String r, int by)
{
    r.offset.y = -by;
    return r;
}

// Zero or a negative n gives an empty string. The volume scale relies on it: with no value, v is
// -1 and cells(v + 1) adds nothing.
std::string cells(int n)
{
    std::string out;
    for (int k = 0; k < n; ++k)
        out += kCell;
    return out;
}

// Takes capitals only; a dot or a lower-case letter gives -1, which the effect code treats as a
// parameter that is not a number.
int hexDigit(char c)
{
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// The note of the pitch field, -1 when its top bit is set (none).
int noteOf(const PelornSubrow& cell)
{
    return cell.pitch & 0x8000 ? -1 : cell.pitch & 0x7F;
}

// Null when there is no editor or its page is of another type, so a caller has to test the result
// before using it.
PelornPatternEditorUI* pageOf(IEditor* editor)
{
    return editor ? dynamic_cast<PelornPatternEditorUI*>(editor->page) : nullptr;
}

// Lower row (white keys) and upper row of one octave's 56 units.
int octaveNote(bool upper, int i)
{
    // The bounds are inclusive: unit 10 gives 2 here, and unit 55 gives 12, the first note of the
    // next octave, which keyAt() carries over by adding it to octave * 12.
    if (!upper)
        return i <= 6    ? 0
               : i <= 14 ? 2
               : i <= 22 ? 4
               : i <= 30 ? 5
               : i <= 38 ? 7
               : i <= 46 ? 9
               : i <= 54 ? 11
                         : 12;
    // Pairs of last unit and note. The first pair that reaches i wins, so the table has to stay in
    // ascending order: 9 gives the black key 1, 10 gives 2 through the pair that ends at 11.
    static const int bounds[][2] = {{3, 0},  {9, 1},  {11, 2}, {17, 3},  {22, 4},  {27, 5}, {33, 6},
                                    {35, 7}, {41, 8}, {43, 9}, {49, 10}, {54, 11}, {55, 12}};
    for (const auto& b : bounds)
        if (i <= b[0]) return b[1];
    return 12;
}

// The pitch mouseNote() last sent to the engine. Further mouse events with the same pitch do not
// strike the note again. It belongs to the file, so several bars would share it.
int16_t lastAudition = 0;
} // namespace

// Starts hidden with nothing shown. The mode is stored directly rather than through setMode(), so
// the height stays at the unscaled 30 until setMode() or setHeight() is called.
PelornInfoUI::PelornInfoUI(IEditor* editor, PelornEditInfo* info)
    : IPageInfoBar(Rect{0, 0, 1, 1}, 0, BitmapPtrType<VSTBitmap>(), editor, PELORN_CLASS_TYPE(25),
                   &Control::font),
      editInfo(info), scoreView(new Score::Interactive)
{
    mode = concert() ? Large : Details;
    previousMode = Mode(mode);
    height = 30;
    growing = false;
    shown = 0.0f;
    closing = 0.0f;
    visible = false;
    initEffectInfo();
}

PelornInfoUI::~PelornInfoUI() = default;

// Without the global object the bar behaves as outside a concert.
bool PelornInfoUI::concert() const
{
    return _global && _global->concert;
}
// This getter returns the metrics' width while lh() returns their size; the two are not
// interchangeable. Horizontal distances here are mostly multiples of fontSize(), line heights
// multiples of lh().
int PelornInfoUI::fontSize() const
{
    return metrics->width;
}
int PelornInfoUI::lh() const
{
    return metrics->size;
}
int PelornInfoUI::gap() const
{
    return metrics->margin;
}
int PelornInfoUI::border() const
{
    return metrics->lift;
}

// A running slide counts as dirty because draw() moves it by one step per repaint; without that
// the bar would stop half open. A cursor move counts too, measured against the position draw()
// stored at its last repaint.
bool PelornInfoUI::isDirty() const
{
    if (dirty || growing) return true;
    if (!editInfo) return false;
    const Position& c = editInfo->cursor;
    return c.channel != lastCursor.channel || c.row != lastCursor.row || c.column != lastCursor.column ||
           c.digit != lastCursor.digit || c.subrow != lastCursor.subrow;
}

// Setting the flag passes it on to the score view; clearing it leaves the score view's own flag as
// it is.
void PelornInfoUI::setDirty(bool d)
{
    if (d) scoreView.dirty = true;
    dirty = d;
}

// Marks the page and its active grid together, as a change of the bar's height alters how much of
// them it covers. Does nothing on a page of another type.
void PelornInfoUI::markPageDirty()
{
    if (PelornPatternEditorUI* page = pageOf(editor)) {
        page->setDirty(true, -1);
        page->grids.active().markAll(63);
    }
}

// ---- heights, modes, visibility -------------------------------------------------------------------

int PelornInfoUI::modeHeight(int m) const
{
    // Heights for a line height of 15, which setHeightScaled() converts to the current font. The
    // -1 tells setMode() that the mode has no height of its own.
    switch (m) {
    case Details:
        return 30;
    case Large:
        return editInfo && editInfo->isHorizontal() ? 240 : 120;
    case CodePanel:
        return 85;
    case ErrorLog:
        return 200;
    default:
        return -1;
    }
}

void PelornInfoUI::setHeight(int h, bool scaled)
{
    setHeightScaled(h, scaled);
}

// Returns the height before the call. A visible bar outside a concert slides up to a larger
// height; a smaller height, or a second growth while one is running, takes effect at once. On a
// hidden bar only the target height changes and shown stays.
int PelornInfoUI::setHeightScaled(int h, bool scaled)
{
    // With a line height of 18 the 30 of Details becomes 30 * 18 / 15 = 36. The multiplication
    // comes first, since 18 / 15 alone would round to 1.
    if (scaled) h = h * lh() / 15;
    const int old = height;
    if (h == height) return old;
    if (visible) {
        if (!concert() && !growing && h > height) {
            // Clearing closing turns a bar that was on its way out back into an opening one; the
            // slide then starts from the old height, which is still fully drawn.
            closing = 0.0f;
            shown = float(height);
            growing = true;
        } else {
            growing = false;
            shown = float(h);
        }
        // Comes before the new height is stored, but only sets marks; the repaint itself finds the
        // new height.
        markPageDirty();
    }
    height = h;
    dirty = true;
    return old;
}

// Returns the mode before the call, which toggleLog() keeps in order to go back to it. During a
// concert there are two modes only, the log and Large, whatever is asked for.
PelornInfoUI::Mode PelornInfoUI::setMode(Mode m)
{
    previousMode = Mode(mode);
    int h = height;
    if (concert()) {
        mode = m == ErrorLog ? ErrorLog : Large;
        // The bar's rectangle is already in pixels, which is why the call below switches scaling
        // off in a concert.
        h = View::rectangle.height();
    } else {
        mode = m;
        h = modeHeight(m);
        // The new mode stays set here; just the height is left as it was.
        if (h < 0) return previousMode;
    }
    setHeightScaled(h, !concert());
    return previousMode;
}

// Starts a slide rather than finishing it. The sign of closing tells draw() what to do: below zero
// it waits, at zero the bar opens or stands open, above zero it holds the pixels still to be taken
// away.
void PelornInfoUI::show(bool on, bool delayed)
{
    if (concert()) {
        if (on != visible) {
            // A concert has no slide: visibility changes at once and the page is told to work out
            // its size again.
            setVisible(on);
            if (PelornPatternEditorUI* page = pageOf(editor)) page->updateSize(true);
        }
        return;
    }
    // Only a change of visibility slides: a hidden bar is never drawn, so it could not finish.
    if (on != visible) growing = true;
    if (on) {
        // draw() adds 1 per repaint before it shows anything, so a delayed bar 30 high waits 30
        // repaints. A bar called back while closing is still visible and still growing, so
        // clearing closing lets it rise again from the pixels left.
        closing = delayed ? -float(height) : 0.0f;
        setVisible(true);
    } else if (visible) {
        // Starts from the pixels now showing, so a bar that was half open closes from there
        // without a jump. It stays visible until draw() has shrunk it to nothing.
        closing = shown;
    }
    dirty = true;
}

// The first call opens the log and remembers the mode and whether the bar was showing; the next
// one restores both.
void PelornInfoUI::toggleLog()
{
    // Both values have to outlive the call, from opening the log to closing it. Being static they
    // exist once, shared by several bars, and take their first values from the bar that calls
    // first.
    static int rememberedMode = mode;
    static bool rememberedVisible = visible;
    // A bar that is sliding shut still has visible set, but counts as hidden here, so the call
    // brings it back.
    const bool isShown = visible && closing <= 0.0f;
    if (isShown && mode == ErrorLog) {
        if (!rememberedVisible) show(false, false);
        setMode(Mode(rememberedMode));
        return;
    }
    if (isShown)
        rememberedVisible = true;
    else {
        show(true, false);
        rememberedVisible = false;
    }
    // setMode() returns the mode it replaces, so one statement switches to the log and stores the
    // way back.
    rememberedMode = setMode(ErrorLog);
}

// Decides the content and also whether clicks count: mouse() and openEffectMenu() refuse to edit
// while a score shows. In a concert the answer does not depend on editInfo, so drawScore() tests
// that pointer itself.
bool PelornInfoUI::isScoreView() const
{
    if (concert()) return mode != ErrorLog;
    if (!editInfo) return false;
    const PelornSelection& s = editInfo->selection;
    return s.active || s.dragging || s.flags == 1;
}

int PelornInfoUI::getAlignment() const
{
    return concert() ? 2 : 16;
}

Rect PelornInfoUI::placement(int fw, int fh) const
{
    if (concert()) {
        // Half the height on frames up to 16:9, the full height on wider ones. 1920 by 1080 gives
        // 17280 on both sides and so a box from (1280, 0) to (1920, 540); at 2560 by 1080 the left
        // side is 23040 and the box reaches down to 1080.
        const int bottom = 9 * fw <= 16 * fh ? fh / 2 : fh;
        return Rect{fw - fw / 3, 0, fw, bottom};
    }
    const int st = Control::font.size + 2 * Control::font.margin;
    // Uses the full height even during a slide, so the rectangle and the surface keep their size
    // and only the blended part changes. The strip of height st at the bottom of the frame stays
    // free.
    return Rect{0, fh - height - st, fw, fh - st};
}

// ---- drawing -------------------------------------------------------------------------------------

void PelornInfoUI::draw(IDrawContext* ctx, const PelornSubrow& cell)
{
    // Inside a window the bar places itself in the frame; without one it keeps the rectangle
    // its page gave it.
    if (editor && editor->mainFrame && editor->mainFrame->root()) {
        const Rect f = editor->mainFrame->root()->getSize();
        // Beside the docked help, not under it.
        const PelornPatternEditorUI* page = pageOf(editor);
        const Rect r = placement(page ? page->pageArea().width() : f.width(), f.height());
        if (r != View::rectangle) {
            View::rectangle = r;
            flush();
            dirty = true;
        }
    }
    const int W = View::rectangle.width(), H = View::rectangle.height();
    if (W <= 0 || H <= 0) return;
    // The surface has to match the rectangle exactly. A new one is empty, hence the dirty flag,
    // without which a bar at rest would blend nothing visible.
    if (!offscreen.get() || offscreen->width() != W || offscreen->height() != H) {
        offscreen.reset(widgetSurface(ctx, W, H, COLOUR_TRANSPARENT));
        offscreen->setFont(kProduct, 12, 0);
        dirty = true;
    }
    if (isDirty()) {
        // Stored before drawing, so that isDirty() turns false after this repaint until the cursor
        // moves again.
        if (editInfo) lastCursor = editInfo->cursor;
        dirty = false;
        // The delay set by show(): counts up and leaves before anything is painted or blended.
        // growing keeps the bar dirty, so the count goes on.
        if (closing < 0.0f) {
            closing += 1.0f;
            return;
        }
        if (closing == 0.0f) {
            if (shown < float(height)) {
                // Covers 40 percent of the remaining way, 10 pixels at most. Opening to 30 goes 0,
                // 10, 18, 22.8 and so on. The least step of 0.1 is what makes it arrive; a pure
                // share of the rest never would.
                const float step = std::clamp((float(height) - shown) * 0.4f, 0.1f, 10.0f);
                shown = std::min(float(height), shown + step);
            }
            if (shown >= float(height)) {
                growing = false;
                if (PelornPatternEditorUI* page = pageOf(editor)) page->grids.active().markAll(63);
            }
        } else {
            // Closing is slower, a fifteenth of what is left: from 30 it goes to 28, then to about
            // 26.1.
            const float step = std::clamp(shown * (1.0f / 15.0f), 0.1f, 10.0f);
            closing = std::max(0.0f, closing - step);
            // Less than one pixel ends the slide. The bar becomes invisible here and not in
            // show(), since a hidden bar is not blended and its way down would not be seen.
            if (closing < 1.0f) {
                closing = 0.0f;
                setVisible(false);
                growing = false;
            }
            // Keeps both values in step, so that a bar reopened halfway continues from this
            // height. The page is repainted because the shrinking bar uncovers it.
            shown = closing;
            if (PelornPatternEditorUI* page = pageOf(editor)) page->setDirty(true, -1);
        }
        IDrawContext* dc = offscreen.get();
        dc->setFillColour(Theme::palette[8]);
        dc->fillRect(Rect{0, 0, W, H});
        dc->setFillColour(COLOUR_BLACK);
        dc->fillRect(Rect{0, 0, W, border()});
        // Cleared before the content is drawn; drawFormula() sets it again if it shows a formula.
        // mouse() reads it to ignore clicks on text.
        formulaShown = 0;
        drawContent(dc, cell);
    }
    // Only the top f pixels of the surface show, at the bottom of the bar.
    if (visible) {
        // With top 700, height 30 and f at 10 the blend starts at y 720 and takes the surface from
        // its upper edge, so the picture rises as a whole instead of being unrolled.
        const float f = closing > 0.0f ? closing : shown;
        const Rect& r = View::rectangle;
        offscreen->blendFrom(ctx, 255, Rect{r.left, r.top + height - int(std::lround(f)), r.right, r.bottom},
                             Point{0, 0});
    }
}

// The column type under the cursor, which selects both the picture and the click handler. The
// channel is clamped because it indexes an array; without editInfo the type is 0.
int PelornInfoUI::cursorColumnType() const
{
    if (!editInfo) return 0;
    const int channel = std::clamp<int>(editInfo->cursor.channel, 0, PelornEditInfo::kChannels - 1);
    return editInfo->columns[channel].stopType(editInfo->cursor.column);
}

int PelornInfoUI::cursorDigit() const
{
    if (!editInfo) return 0;
    const int channel = std::clamp<int>(editInfo->cursor.channel, 0, PelornEditInfo::kChannels - 1);
    return editInfo->columns[channel]
        .stopDigit[std::min<int>(editInfo->cursor.column, CColumnSet::kStops - 1)];
}

// The order is a ranking: the log first, then a formula, then the score, then the picture for the
// cursor's column. drawFormula() returns false if it has nothing to show, and the choice goes on
// from there.
void PelornInfoUI::drawContent(IDrawContext* dc, const PelornSubrow& cell)
{
    if (mode == ErrorLog) {
        drawLog(dc);
        return;
    }
    const bool score = isScoreView();
    // An open code panel goes before the score, even in a concert. Without one, a formula is
    // looked for only outside concerts and where no score would show.
    if ((codePanel && codePanel->isVisible()) || (!concert() && !score))
        if (drawFormula(dc, cell)) return;
    if (score) {
        drawScore(dc);
        return;
    }
    switch (cursorColumnType()) {
    case COLUMN_NOTE:
        drawKeyboard(dc, cell);
        break;
    case COLUMN_INSTRUMENT_CODE:
        drawInstrument(dc, cell);
        break;
    case COLUMN_VOLUME:
        drawVolume(dc, cell);
        break;
    case COLUMN_EFFECT:
        drawEffect(dc, cell);
        break;
    default:
        break;
    }
}

// Draws one key and moves r on to the next, so keys have to be drawn in rising order from a C. The
// state is 0 for a key at rest, 1 for a sounding one, 2 for the note of the cell. At 16 pixels
// height u is 1 and bh is 10.
void PelornInfoUI::drawKey(IDrawContext* dc, Rect& r, int note, int state)
{
    const int u = (r.bottom - r.top) / 14, bh = 9 * (r.bottom - r.top) / 14;
    const int L = r.left, R = r.right, T = r.top;
    const ColourRGB lit[3] = {COLOUR_WHITE, COLOUR_LIGHTRED, COLOUR_RED};
    const Rounded lower{u, 4 | 8, COLOUR_TRANSPARENT};
    // White keys fall into three shapes, depending on where a black key cuts into the upper part:
    // on the right only (C, F), on both sides (D, G, A) or on the left only (E, B).
    switch (note % 12) {
    case 0:
    case 5:
        dc->setFillColour(lit[state]);
        dc->fillRect(Rect{L + u, T, R - 3 * u, T + bh});
        dc->fillRect(Rect{L + u, T + bh, R - u, r.bottom}, lower);
        r.left += 4 * u;
        r.right += 4 * u;
        break;
    case 2:
    case 7:
    case 9:
        dc->setFillColour(lit[state]);
        dc->fillRect(Rect{L + 3 * u, T, R - 3 * u, T + bh});
        dc->fillRect(Rect{L + u, T + bh, R - u, r.bottom}, lower);
        r.left += 4 * u;
        r.right += 4 * u;
        break;
    case 4:
    case 11:
        dc->setFillColour(lit[state]);
        dc->fillRect(Rect{L + 3 * u, T, R - u, T + bh});
        dc->fillRect(Rect{L + u, T + bh, R - u, r.bottom}, lower);
        // Twice the usual step, as no black key follows E or B. Ten steps of 4 and two of 8 make
        // the 56 units of an octave that octaveNote() counts with.
        r.left += 8 * u;
        r.right += 8 * u;
        break;
    default:
        r.left += 4 * u;
        r.right += 4 * u;
        // The first entry of lit is the white key's colour at rest, so a black key at rest needs
        // its own.
        dc->setFillColour(state == 0 ? COLOUR_BLACK : lit[state]);
        dc->fillRect(Rect{L + 2 * u, T, R - 2 * u, T + bh - u});
        break;
    }
}

// The geometry here, kx, ky and keys one pixel below ky, is repeated in mouseNote(); the two have
// to change together or clicks land on the wrong key.
void PelornInfoUI::drawKeyboard(IDrawContext* dc, const PelornSubrow& cell)
{
    const int W = View::rectangle.width(), H = View::rectangle.height();
    const int kx = (W - kKeyboardWidth) >> 1, ky = (H - 16) / 2;
    const int own = noteOf(cell);
    int instrument = 0;
    // Lights the notes of the instrument the cursor's channel is playing. A slave value of 1 to 64
    // refers to another channel, counted from 1, whose instrument is taken instead; if none is
    // found, the currently selected instrument serves.
    if (editInfo && _global) {
        const int channel = std::clamp<int>(editInfo->cursor.channel, 0, 63);
        const Channel* live = Formula::Context::channel(channel);
        if (live && live->slave >= 1 && live->slave <= 64) live = Formula::Context::channel(live->slave - 1);
        instrument = live ? live->instrument : 0;
    }
    if (instrument == 0) instrument = getCurrentInstrument();
    Rect r{kx, ky + 1, kx + 8, ky + 17};
    for (int note = 0; note < kKeys; ++note) {
        int state = 0;
        // The cell's own note is tested first, so it keeps its colour even while it sounds.
        if (note == own)
            state = 2;
        else if (instrument > 0 && instrument <= 262 && _global &&
                 _global->display.voices[instrument - 1][note] > 0)
            state = 1;
        drawKey(dc, r, note, state);
    }
    const int s = fontSize();
    dc->setFont("Arial", lh(), 1);
    dc->setFontColour(COLOUR_GREY);
    // A bar too narrow for the label beside the keys leaves it out rather than cut it.
    Rect label{0, 0, 0, 0};
    dc->measureString(".pitch =", label, 0);
    if (label.width() <= kx - s) dc->drawString(".pitch =", Rect{0, ky, kx - s, ky + 16}, false, 2 | 8);
    // Keeps the top bit along with the note, so that an empty cell does not pass for a note-off: a
    // pitch of -1 gives 0x807F, not 127, and OFF stays white.
    const int masked = cell.pitch & 0x807F;
    dc->setFont("Arial", 8, 1);
    dc->setFontColour(masked == kNoteOff ? COLOUR_RED : COLOUR_WHITE);
    dc->drawString("OFF", kx + kKeyboardWidth + gap(), ky, 3);
    dc->setFontColour(masked == kNoteCut ? COLOUR_RED : COLOUR_WHITE);
    dc->drawString("CUT", kx + kKeyboardWidth + gap(), ky + 8, 3);
}

// Shows the instrument's number or label and its name. Both branches add exactly two runs after
// the caption, because the clickable area at the end is taken from runs 1 and 2.
void PelornInfoUI::drawInstrument(IDrawContext* dc, const PelornSubrow& cell)
{
    const int W = View::rectangle.width(), H = View::rectangle.height();
    const int x0 = (W - 2 * W / 3) / 2, y0 = (H - 22) / 2;
    const Rect box{x0, y0, x0 + 2 * W / 3, y0 + 21};
    const int L = lh();
    runs.clear();
    runs += run(".instr = ", COLOUR_GREY, L, 1);
    const int number = cell.instrument.number;
    // Instrument numbers count from 1, with 0 for none, while the list counts from 0.
    const PelornInstrument* instrument = song && number > 0 ? &song->instruments.at(number - 1) : nullptr;
    if (!instrument || instrument->isEmpty()) {
        runs += run("none ", COLOUR_WHITE, L, 1);
        runs += run("(no instrument) ", COLOUR_GREY, L, 0);
    } else {
        char digits[8], label[8];
        // Compares the last two digits of the number with the label. Number 5 labelled 05 shows as
        // 05; labelled AB it shows \"AB\" in quotes. Number 105 labelled 05 also matches, and is
        // then written out as 105.
        std::snprintf(digits, sizeof digits, "%.2d", (instrument->index + 1) % 100);
        std::snprintf(label, sizeof label, "%.2s", instrument->label);
        char second[16];
        if (std::strcmp(digits, label) == 0)
            std::snprintf(second, sizeof second, "%02d ", instrument->index + 1);
        else
            std::snprintf(second, sizeof second, "\"%s\" ", label);
        runs += run(second, COLOUR_WHITE, L, 1);
        runs += run((instrument->trimmedName() + " ").c_str(), COLOUR_WHITE, L, 0);
    }
    dc->drawString(runs, box, 9);
    effectArea = Rect{runs[1].rect.left, box.top, runs[2].rect.right, box.bottom};
}

// Serves volume and panning alike, according to editInfo->panningMode: the caption and value, then
// a scale of 65 cells for 0 to 64.
void PelornInfoUI::drawVolume(IDrawContext* dc, const PelornSubrow& cell)
{
    const int W = View::rectangle.width(), H = View::rectangle.height();
    const int x0 = (W - 2 * W / 3) / 2, y0 = (H - 22) / 2;
    const Rect box{x0, y0, x0 + 2 * W / 3, y0 + 21};
    const bool panning = editInfo && editInfo->panningMode;
    const uint16_t field = panning ? cell.panning : cell.volume;
    // 65535 marks an empty field and becomes -1, which from here on means no value. Other values
    // are kept within the scale.
    int v = field == 65535 ? -1 : std::clamp<int>(field, 0, 64);
    const bool set = v >= 0;
    const int number = cell.instrument.number;
    // An empty field with an instrument shows the value the instrument would bring, in grey, to
    // tell it from one set in the cell. Cells with effect G or L are left out and read none.
    if (!set && number > 0 && !cell.hasEffect('G', -1, -1) && !cell.hasEffect('L', -1, -1) && song) {
        const int note = noteOf(cell);
        if (!panning) {
            v = song->instruments.getDefaultVolume(note, number);
        } else {
            v = song->instruments.getDefaultPanning(note, number);
            // Without a panning of its own the instrument leaves the channel's setting in force,
            // so that is what shows.
            if (v < 0 && editInfo)
                v = song->channels[std::clamp<int>(editInfo->cursor.channel, 0, 63)].panning;
        }
        v = v < 0 ? -1 : std::clamp(v, 0, 64);
    }
    const ColourRGB litColour = set ? COLOUR_WHITE : COLOUR_GREY;
    const int s = fontSize(), L = lh(), b = border();
    char value[16];
    if (v < 0)
        std::snprintf(value, sizeof value, "none");
    else
        std::snprintf(value, sizeof value, "%02d", v);
    // The runs of the 65 cells, first and last.
    int first = 0, last = 0;
    // Builds the whole line anew, so it can be called again with fewer parts. It also sets first
    // and last to the scale's run numbers, which shift when the caption or the ends are dropped.
    auto build = [&](bool label, bool ends) {
        runs.clear();
        if (label) runs += run(panning ? ".pan = " : ".volume = ", COLOUR_GREY, L, 1);
        runs += fixed(run(value, litColour, L, 1), 4 * s);
        auto bar = [&](const std::string& text, ColourRGB colour) {
            runs += raised(run(text.c_str(), colour, s, 0, kProduct), b / 2);
        };
        if (ends) bar("  00 ", (panning ? v == 0 : v >= 0) ? litColour : COLOUR_BLACK);
        first = runs.size();
        // The lit and dark cells add up to 65 at each value: 20 gives 21 and 44, no value gives 0
        // and 65. The scale therefore keeps its length.
        if (!panning) {
            bar(cells(v + 1), litColour);
            bar(cells(64 - v), COLOUR_BLACK);
        } else {
            // The lit part reaches from the value to the middle cell 32. A value of 20 gives 20
            // dark, 13 lit, 32 dark; 40 gives 32, 9 and 24; no value gives 32, 0 and 33. The sum
            // is 65 each time.
            bar(cells(v < 0 ? 32 : std::min(v, 32)), COLOUR_BLACK);
            bar(cells(v < 0 ? 0 : std::abs(v - 32) + 1), litColour);
            bar(cells(v < 0 ? 33 : v < 32 ? 32 : 64 - v), COLOUR_BLACK);
        }
        last = runs.size() - 1;
        if (ends) bar(" 64", v == 64 ? litColour : COLOUR_BLACK);
    };
    auto width = [&] { return dc->runsWidth(runs); };
    // A line wider than its box, as in a bar beside the docked help, is centred in the whole bar;
    // one wider than the bar leaves out its label, then the scale's ends, and then starts at the
    // bar's left edge, so that the value always shows.
    build(true, true);
    Rect area = box;
    int flags = 9;
    if (width() > box.width()) {
        area = Rect{0, box.top, W, box.bottom};
        if (width() > W) build(false, true);
        if (width() > W) build(false, false);
        if (width() > W) flags = 8;
    }
    dc->drawString(runs, area, flags);
    // Taken after drawString(), when the runs have their final places. mouseVolume() counts its
    // distances from this left edge.
    valueArea[0] = Rect{runs[first].rect.left, box.top, runs[last].rect.right, box.bottom};
}

// Builds the key for getEffectInfo(). A parameter that is 00 or not hexadecimal gets a star at the
// digit under the cursor: type S with 00 and digit 1 gives S*0, while S12 stays as it is.
std::string PelornInfoUI::effectCode(const PelornSubrow& cell, int digit)
{
    std::string code{cell.type, cell.parameter[0], cell.parameter[1]};
    const bool hex = hexDigit(code[1]) >= 0 && hexDigit(code[2]) >= 0;
    if (!hex || (code[1] == '0' && code[2] == '0')) {
        if (digit == 1) code[1] = '*';
        if (digit == 2) code[2] = '*';
    }
    return code;
}

void PelornInfoUI::drawEffect(IDrawContext* dc, const PelornSubrow& cell)
{
    const int W = View::rectangle.width(), H = View::rectangle.height();
    const int s = fontSize(), L = lh(), g = gap(), b = border();
    const Rect box{0, g - 1, W, H - g};
    // Cleared before the early return below, so that an effect without a description leaves no bar
    // from the previous one to be clicked.
    valueArea[0] = valueArea[1] = Rect{0, 0, 0, 0};
    const PelornEffectInfo* info = getEffectInfo(effectCode(cell, cursorDigit()));
    if (!info) return;
    const int x = hexDigit(cell.parameter[0]), y = hexDigit(cell.parameter[1]);
    // Both digits have to be hexadecimal: 2A gives 2 * 16 + 10 = 42, while two dots count as 0.
    const int P = x >= 0 && y >= 0 ? x * 16 + y : 0;
    const bool none = cell.type == '.';
    const ColourRGB lit = none ? COLOUR_GREY : COLOUR_WHITE;
    runs.clear();
    char text[32];
    runs += run(".effect = ", COLOUR_GREY, L, 1);
    std::snprintf(text, sizeof text, "%c%.2s", cell.type, cell.parameter);
    runs += fixed(run(none ? "none" : text, lit, L, 1), 3 * s);
    runs += run("    .type = ", COLOUR_GREY, L, 1);
    std::snprintf(text, sizeof text, "%c  ", cell.type);
    runs += run(none ? "none " : text, lit, L, 1);
    runs += run("  .param = ", COLOUR_GREY, L, 1);
    std::snprintf(text, sizeof text, "%02Xh", P);
    if (none) {
        runs += run(text, lit, L, 1);
        std::snprintf(text, sizeof text, " (%d)", P);
        runs += run(text, lit, s, 0);
    } else {
        runs += fixed(run(text, lit, L, 1), 3 * s);
    }
    runs += run("     ", lit, L, 1);
    // The run number of the effect's name, needed twice below: for what may be left out in a
    // narrow bar and for the area that opens the menu.
    const int nameRun = runs.size();
    runs += run(info->name, lit, L, 0);
    // The first and last run of each parameter bar, turned into click areas after the line is
    // drawn. A first of -1 means the bar was not drawn.
    struct Group
    {
        int first = -1, last = -1;
    } groups[2];
    int cellRuns = -1;
    if (info->digits == PelornEffectInfo::None) {
        if (info->label) {
            runs += run("   ", COLOUR_BLACK, s, 0, kProduct);
            runs += raised(run(info->label, COLOUR_GREY, s, 0), b / 2);
        }
    } else if (info->digits == PelornEffectInfo::Whole) {
        runs += run("    ", COLOUR_GREY, L, 1);
        runs += run(info->label ? info->label : "", COLOUR_GREY, s, 0);
        std::snprintf(text, sizeof text, " %02X", P);
        runs += run(text, lit, s, 0, kProduct);
        std::snprintf(text, sizeof text, " (%d) ", P);
        // The fixed width holds the scale in place while the decimal number gains digits.
        runs += raised(fixed(run(text, COLOUR_GREY, s, 0), (info->display == 4 ? 4 : 3) * s), b / 2);
        // From here one run follows per parameter value, so run cellRuns + i belongs to value i.
        // The cell edges stored at the end depend on that; an extra run inside the loop would
        // shift the values of clicks.
        groups[0].first = cellRuns = runs.size();
        for (int i = 0; i < info->maximum && info->display >= 2; ++i) {
            const ColourRGB c = i <= P ? lit : COLOUR_BLACK;
            char hex[8];
            std::snprintf(hex, sizeof hex, "%02X", i);
            if (info->display == 2) {
                runs += run(i % 16 == 0 ? hex : "I", c, 12, i % 16 == 0 || i % 16 == 8 ? 1 : 0);
            } else if (info->display == 3) {
                if (i % 16 == 0)
                    runs += run(hex, c, 12, 1);
                else if (i % 16 == 8)
                    runs += raised(run("8", c, 9, 0), b / 2);
                else
                    runs += raised(fixed(run("\u00B7", c, 9, 0), b), b / 2);
            } else {
                if (i % 16 == 0) {
                    runs += run(hex, c, 12, i % 64 == 0 ? 1 : 0);
                } else {
                    // A quarter of the border, but at least one pixel, since a small border would
                    // otherwise make the dots zero wide.
                    const int w = std::max(1, b / 4);
                    Rich::String dot = raised(fixed(run("\u00B7", c, 9, 0), w), b / 2);
                    dot.offset.x = -w;
                    runs += dot;
                }
            }
        }
        // The end mark belongs to the scale. A click on it lies past the stored edges, and
        // mouseEffect() then takes the maximum.
        std::snprintf(text, sizeof text, "%02X", info->maximum);
        runs += run(text, P >= info->maximum ? COLOUR_WHITE : COLOUR_BLACK, s, 1);
        groups[0].last = runs.size() - 1;
    } else {
        int group = 0;
        // Bit 0 stands for the first digit, bit 1 for the second. The groups fill up in order, so
        // an effect that uses just the second digit has its bar in group 0; mouseEffect() allows
        // for that.
        for (int bit = 0; bit < 2; ++bit) {
            if (!(info->digits & (1 << bit))) continue;
            const int d = std::max(0, bit == 0 ? x : y);
            runs += run("    ", COLOUR_GREY, L, 1);
            const char* label = group == 0 ? info->label : info->secondLabel;
            runs += raised(run(label ? label : "", COLOUR_GREY, s, 0), b / 2);
            std::snprintf(text, sizeof text, " %X", d);
            runs += run(text, lit, s, 0, kProduct);
            std::snprintf(text, sizeof text, " (%d) ", d);
            runs += raised(fixed(run(text, COLOUR_GREY, s, 0), 2 * s), b / 2);
            groups[group].first = runs.size();
            // The blank in front is the place for 0, so that a click at the bar's left edge can
            // set it. With a digit of 5 there follow 5 lit and 10 dark cells.
            std::string litCells = " ";
            litCells += cells(d);
            runs += run(litCells.c_str(), lit, s, 0, kProduct);
            runs += run(cells(15 - d).c_str(), COLOUR_BLACK, s, 0, kProduct);
            groups[group].last = runs.size() - 1;
            ++group;
        }
    }
    // A line wider than the bar, as beside the docked help, leaves out the fields before the
    // effect's name, which the grid's cell shows too, and then starts at the bar's left edge.
    int flags = 9;
    if (dc->runsWidth(runs) > W) {
        // The runs are emptied, not removed, because nameRun, the groups and cellRuns are
        // positions in this list.
        for (int k = 0; k < nameRun; ++k)
            runs[k] = run("", COLOUR_GREY, L, 1);
        if (dc->runsWidth(runs) > W) flags = 8;
    }
    dc->drawString(runs, box, flags);
    // With no effect in the cell a click on almost the whole bar opens the menu, not just one on
    // the name.
    effectArea = none ? box : Rect{runs[nameRun].rect.left, box.top, runs[nameRun].rect.right, box.bottom};
    for (int k = 0; k < 2; ++k)
        if (groups[k].first >= 0)
            valueArea[k] =
                Rect{runs[groups[k].first].rect.left, box.top, runs[groups[k].last].rect.right, box.bottom};
    // The right edge of each value's cell, relative to the scale's left. mouseEffect() searches
    // these because the cells differ in width: a two-digit mark is wider than a dot.
    if (cellRuns >= 0)
        for (int i = 0; i < info->maximum && i < 256 && cellRuns + i < runs.size(); ++i)
            cellEdges[i] = runs[cellRuns + i].rect.right - valueArea[0].left;
}

// Writes the messages from the bottom upwards, newest last, and stops at the first one that does
// not fit as a whole.
void PelornInfoUI::drawLog(IDrawContext* dc)
{
    if (!_global) return;
    const int H = View::rectangle.height(), W = View::rectangle.width();
    const int L = lh(), g = gap(), s = fontSize();
    dc->setFont("Quorvalen", L, 0);
    dc->setFontColour(COLOUR_WHITE);
    int bottom = H - g;
    for (int k = 0; k < Log::kMessages; ++k) {
        const std::string message = _global->log.getNewest(k);
        if (message.empty()) break;
        // A line break at the end does not open another line: a message of two words with a break
        // between them takes 2 lines, one word with a break after it takes 1.
        int lines = int(std::count(message.begin(), message.end(), '\n'));
        if (message.back() != '\n') ++lines;
        int top = bottom - lines * L;
        if (top < g) break;
        size_t start = 0;
        for (int line = 0; line < lines; ++line) {
            const size_t end = message.find('\n', start);
            const std::string text =
                message.substr(start, end == std::string::npos ? std::string::npos : end - start);
            dc->drawString(text.c_str(), Rect{s, top + line * L, W, top + (line + 1) * L}, false, 0);
            start = end == std::string::npos ? message.size() : end + 1;
        }
        // The next older message ends where this one starts.
        bottom = top;
    }
}

// Returns true if it has filled the bar; false lets drawContent() go on to the score or the
// column's picture. The code panel's cursor text comes first, then the syntax or help of an open
// panel, then the formula stored in the cell.
bool PelornInfoUI::drawFormula(IDrawContext* dc, const PelornSubrow& cell)
{
    if (!codePanel) return false;
    const int W = View::rectangle.width();
    const int s = fontSize(), L = lh(), g = gap();
    if (codePanel->isCursoring() && editInfo) {
        std::string text;
        codePanel->getCursorText(editInfo->cursor, text);
        dc->setFont(kProduct, 14, 0);
        dc->setFontColour(COLOUR_WHITE);
        dc->drawString(text.c_str(), Rect{0, 0, W, height}, false, 1 | 8);
        return true;
    }
    if (codePanel->isVisible()) {
        if (const FormulaHelp::Entry* row = codePanel->getFormulaSyntax()) {
            dc->setFont(kProduct, 3 * L, 0);
            dc->setFontColour(COLOUR_GREY);
            dc->drawString(kHelpMark, Point{3 * s, s}, 2, 1);
            dc->setFont("Arial", s, 1);
            // Centred under the mark, wide enough for the word.
            dc->drawString("SYNTAX", Rect{s + s / 2, 3 * L + s, 7 * s + s / 2, 4 * L + s}, false, 1);
            const char* description = row->description ? row->description : "";
            const int n = int(std::count(description, description + std::strlen(description), '\n'));
            // Centres usage and description together, moving up half a line per break in the
            // description. With one break, s of 12 and a height of 85 this is (-36 + 85) / 2 = 24,
            // less twice the gap.
            const int y = ((-2 - n) * s + height) / 2 - 2 * g;
            dc->setFont("Arial", L, 0);
            dc->setFontColour(COLOUR_WHITE);
            // The end point is where the usage text stops; the formula's value is written from
            // there on the same line.
            const Point end = dc->formatString(row->usage ? row->usage : "", 8 * s, y);
            dc->setFont("Arial", Control::font.width, 0);
            dc->setFontColour(COLOUR_WHITE);
            dc->drawString(description, Rect{8 * s, y + 2 * s - g, W, y + 2 * s - g + (n + 1) * L}, false, 0);
            std::string value = " (= ";
            if (codePanel->getFormulaValue(value)) {
                value += ")";
                dc->setFont("Arial", L, 0);
                dc->setFontColour(COLOUR_LIGHTGREY);
                dc->drawString(value.c_str(), Rect{end.x, y, W, y + 2 * s - g}, false, 0);
            }
            formulaShown = 1;
            return true;
        }
        std::string help;
        codePanel->getFormulaHelp(help);
        dc->setFont("Arial", L, 0);
        dc->setFontColour(COLOUR_WHITE);
        dc->drawString(help.c_str(), Rect{0, 0, W, height}, false, 1 | 8);
        formulaShown = 1;
        return true;
    }
    if (!editInfo) return false;
    std::string address;
    codePanel->getAddressText(editInfo->cursor, address, true);
    const int type = cursorColumnType();
    // Turns the column type into the kind of expression to look up in the cell. A type outside the
    // table uses kind 0.
    static const int expressionKind[] = {0, 1, 2, 2, 3, 7, 0};
    const int k = type >= 0 && type < 7 ? expressionKind[type] : 0;
    const std::string* cellFormula = cell.formula.text(0);
    const std::string* cellCode = cell.formula.text(9);
    std::string text, formula;
    // In the note column the formula or code of the cell as a whole comes first. On an odd cursor
    // column of a cell that has expression 1 it gives way to the lookup by column below.
    if (type == COLUMN_NOTE && (cellFormula || cellCode) &&
        !(cell.formula.has(1) && (editInfo->cursor.column & 1))) {
        if (!cellFormula) {
            formula = *cellCode;
            // The bar has one line for the code, so breaks become semicolons. The replacement
            // holds no break itself, so the loop ends.
            for (size_t at; (at = formula.find('\n')) != std::string::npos;)
                formula.replace(at, 1, "; ");
            // Code longer than 120 characters is cut there and marked with dots.
            if (formula.size() > 120) formula = formula.substr(0, 120) + "...";
            text = formula;
        } else {
            formula = *cellFormula;
            // A one-row annotation starting at the cell marks it with "@".
            const PelornPattern* pattern = editInfo->selection.pattern;
            const Annotation* note = pattern ? pattern->annotations.at(editInfo->cursor) : nullptr;
            const bool marked = note && note->end.row == note->start.row;
            text = (marked ? "@" : "") + address + " = " + formula;
        }
    } else {
        const std::string* f = cell.formula.text(k);
        formula = f ? *f : "";
        text = address + Formula::EXPRESSIONTEXT[k] + " = " + formula;
    }
    // Nothing to show: the flag goes back to 0 so that clicks reach the column's picture, which is
    // drawn instead.
    if (formula.empty()) {
        formulaShown = 0;
        return false;
    }
    formulaText = text;
    // Long text without a cell formula drops to half the line height to fit more of it into the
    // bar.
    dc->setFont(kProduct, formula.size() > 80 && !cellFormula ? L / 2 : s, 0);
    dc->setFontColour(COLOUR_WHITE);
    dc->drawString(text.c_str(), Rect{0, 0, W, height}, false, 1 | 8);
    formulaShown = 1;
    return true;
}

namespace {
constexpr int kPatternRows = 256;

// The first row of the step-long block that holds row, blocks counted from the anacrusis.
int blockStart(int row, int anacrusis, int step)
{
    // Rounds down for rows before the anacrusis too, where plain division would round towards
    // zero. Row 2 with anacrusis 4 and step 16 gives -2, quotient -1 and start -12; zero would
    // give 4, behind the row. The step has to be positive.
    const int from = row - anacrusis;
    const int quotient = from >= 0 ? from / step : -((-from + step - 1) / step);
    return quotient * step + anacrusis;
}
} // namespace

// Works on a copy, so the user's own selection stays untouched. editInfo has to be set;
// drawScore() checks it first.
PelornSelection PelornInfoUI::concertSelection() const
{
    PelornSelection copy = editInfo->selection;
    copy.active = 1;
    copy.flags = 0;
    copy.dragging = 0;
    const PelornPattern* pattern = copy.pattern;
    const int anacrusis = pattern ? std::max(0, int(pattern->anacrusis)) : 0;
    int step = pattern ? int(pattern->majorStep) : 0;
    // A pattern without a major step, or no pattern at all, counts as one block of 256 rows.
    if (step <= 0) step = kPatternRows;
    const PelornPlayback* first = engine ? engine->playbacks.contexts[0] : nullptr;
    if (engine && engine->isSongPlaying() && first) {
        const int row = std::max(0, int(first->row));
        // Rows before the anacrusis are the pickup block, which ends just before it.
        const int start = blockStart(row, anacrusis, step);
        // In the pickup the block starts below zero. With anacrusis 4 and step 16, row 2 gives -12
        // to 3, which is cut to rows 0 to 3.
        copy.start.row = int16_t(std::max(0, start));
        copy.end.row = int16_t(std::clamp(start + step - 1, 0, kPatternRows - 1));
        copy.start.channel = 0;
        copy.end.channel = 63;
    } else {
        // While nothing plays, the part of the grid in view decides. A horizontal grid runs its
        // rows along x, so the two axes change places.
        const bool horizontal = editInfo->isHorizontal();
        const int channel = std::clamp(horizontal ? editInfo->scroll.y : editInfo->scroll.x, 0, 63);
        const int channels = std::max(1, horizontal ? editInfo->visibleY : editInfo->visibleX);
        const int row = std::max(0, horizontal ? editInfo->scroll.x : editInfo->scroll.y);
        const int rows = std::max(1, horizontal ? editInfo->visibleX : editInfo->visibleY);
        const int start = blockStart(row, anacrusis, step);
        // Widens the view to whole blocks. With step 16, no anacrusis and 30 rows from row 10, the
        // last row is 39, its block starts at 32, and the selection covers rows 0 to 47.
        const int end = blockStart(row + rows - 1, anacrusis, step) + step - 1;
        copy.start.channel = int16_t(channel);
        copy.end.channel = int16_t(std::min(63, channel + channels - 1));
        copy.start.row = int16_t(std::max(0, start));
        copy.end.row = int16_t(std::clamp(end, 0, kPatternRows - 1));
    }
    copy.start.subrow = 0;
    copy.check();
    return copy;
}

// Hands the score view its engine, page, margins and cursor before drawing. The cursor is the row
// of playback 0 while the song plays, otherwise that of the editor.
void PelornInfoUI::drawScore(IDrawContext* dc)
{
    if (!editInfo) return;
    const int W = View::rectangle.width(), H = View::rectangle.height();
    scoreView.dirty = true;
    scoreView.engine = engine;
    scoreView.page = editor ? editor->page : nullptr;
    Score::Format& format = *scoreView.format;
    const PelornPlayback* first = engine ? engine->playbacks.contexts[0] : nullptr;
    const bool playing = engine && engine->isSongPlaying() && first;
    if (concert()) {
        scoreSelection = concertSelection();
        format.setCursor(playing ? std::max(0, int(first->row)) : editInfo->cursor.row, playing);
        // The whole block shows: no channel or instrument is filtered out.
        format.part = nullptr;
        scoreView.draw(dc, Rect{0, 0, W, H}, scoreSelection);
        return;
    }
    const PelornSelection& selection = editInfo->selection;
    // The margin shrinks as the selection gets more channels: one channel gives 5, three give 3,
    // four or more give 2. Without an active selection it is 6.
    const int n = selection.active ? std::max(2, 5 + selection.start.channel - selection.end.channel) : 6;
    format.margins = Score::Format::Margins{15, n, 15, n};
    format.setCursor(playing ? std::max(0, int(first->row)) : editInfo->cursor.row, playing);
    scoreSelection = selection;
    scoreView.draw(dc, Rect{1, 1, W - 1, H}, selection);
}

// ---- mouse ---------------------------------------------------------------------------------------

int PelornInfoUI::keyAt(int x, int y, int kx, int ky)
{
    // The keys as drawn: 16 pixels high, one unit per pixel, 56 units an octave.
    if (x < kx || x >= kx + kKeyboardWidth || y < ky) return -1;
    const int octave = (x - kx) / kOctaveWidth, i = (x - kx) % kOctaveWidth;
    // 9 * 16 / 14 is 10, so offsets 0 to 10 below the key's top count as the upper row, where the
    // black keys are.
    const bool upper = y - ky < 9 * 16 / 14 + 1;
    // The clamp catches the 12 that octaveNote() returns at the far right of the last octave,
    // which would be one key too many.
    return std::clamp(octave * 12 + octaveNote(upper, i), 0, kKeys - 1);
}

// Sets the cell's pitch from a click: a key, OFF or CUT beside the keys, or no note elsewhere. The
// fields switched on in the entry mask are filled in along with it.
void PelornInfoUI::mouseNote(Point p, PelornSubrow& cell)
{
    const int W = View::rectangle.width(), H = View::rectangle.height();
    const int kx = (W - kKeyboardWidth) >> 1, ky = (H - 16) / 2;
    // A bar too low for the keys takes no clicks on them.
    if (H < 17) return;
    const bool entryInstrument = editInfo && editInfo->entryMask[COLUMN_INSTRUMENT_CODE];
    bool onKeys = false;
    if (p.x >= kx && p.x < kx + kKeyboardWidth && p.y >= ky + 1 && p.y <= ky + 17) {
        cell.pitch = int16_t(keyAt(p.x, p.y, kx, ky + 1));
        onKeys = true;
        if (editInfo) {
            // The current instrument is written only if the channel has none of its own; otherwise
            // the cell's instrument stays as it is.
            if (entryInstrument && song &&
                song->channels[std::clamp<int>(editInfo->cursor.channel, 0, 63)].instrument == 0) {
                cell.instrument.number = uint16_t(std::max(0, getCurrentInstrument()));
                cell.instrument.code[0] = cell.instrument.code[1] = 0;
            }
            if (editInfo->entryMask[COLUMN_VOLUME]) {
                cell.volume = editInfo->entry.volume;
                cell.panning = editInfo->entry.panning;
                cell.depth = editInfo->entry.depth;
            }
            if (editInfo->entryMask[COLUMN_EFFECT]) {
                cell.type = editInfo->entry.PelornSubrowData::type;
                std::memcpy(cell.parameter, editInfo->entry.parameter, 3);
            }
        }
    } else if (p.x >= kx + kKeyboardWidth && p.x <= kx + kKeyboardWidth + 32 && p.y >= ky && p.y <= ky + 17) {
        // The same split at ky + 8 as the two words drawn by drawKeyboard(). A note-off or cut
        // needs no instrument, so the number is cleared if the mask covers it.
        cell.pitch = int16_t(p.y < ky + 8 ? kNoteOff : kNoteCut);
        if (entryInstrument) cell.instrument.number = 0;
        onKeys = true;
    } else {
        // Sets the top bit, which noteOf() reads as no note. onKeys stays false, so nothing
        // sounds.
        cell.pitch = -1;
        if (entryInstrument) cell.instrument.number = 0;
    }
    // Comes last because the engine is given the cell itself, with the instrument, volume and
    // effect just filled in.
    if (onKeys && cell.pitch != lastAudition) {
        lastAudition = cell.pitch;
        if (engine && editInfo) engine->playNote(cell, editInfo->cursor.channel);
    }
}

// Reads the click as a distance from the scale's first cell. The tests run from left to right and
// each relies on the ones before it, so their order matters.
void PelornInfoUI::mouseVolume(Point p, int buttons, PelornSubrow& cell)
{
    const int s = fontSize();
    const int d = p.x - valueArea[0].left;
    int v;
    if (d < -16 * s) {
        v = -1;
    } else if (d < -6 * s) {
        if (PelornPatternEditorUI* page = pageOf(editor); (buttons & 0x100) && page && page->pageEditor)
            page->pageEditor->runCommandPath("PatternEditor.Pattern.CycleEditMode");
        // The caption switches the edit mode, if at all, and leaves the cell's value alone.
        return;
    } else if (d < -3 * s) {
        v = -1;
    } else if (d < 0) {
        v = 0;
    } else if (d > 3 * s + valueArea[0].width()) {
        v = -1;
    } else {
        // Small fonts would make the step zero.
        const int step = std::max(1, 6 * s / 8);
        // With a font width of 12 the step is 9 pixels, so a click 100 pixels into the scale gives
        // 100 / 9 = 11. What lies beyond the last cell is held at 64.
        v = std::clamp(d / step, 0, 64);
    }
    const uint16_t value = v < 0 ? 65535 : uint16_t(v);
    if (editInfo && editInfo->panningMode)
        cell.panning = value;
    else
        cell.volume = value;
}

// Changes the cell only if an entry is picked; closing the menu without a choice leaves it as it
// was.
void PelornInfoUI::showEffectMenu(Point p, PelornSubrow& cell, bool byKey, int itemHeight)
{
    IFrame* frame = editor && editor->mainFrame ? editor->mainFrame->root() : nullptr;
    PelornDropList list(frame, Rect{p.x, p.y, p.x + 1, p.y + 1}, editor ? editor->page : nullptr, nullptr);
    // The label starts with the three-character code, and that is how the choice is read back
    // below. Separators become a single dash, which the length test there keeps out.
    for (const PelornEffectMenuEntry& entry : _effect_menu)
        list.addEntry(entry.code[0] == '-' ? "-" : (std::string(entry.code) + "\t" + entry.text).c_str());
    // A menu opened by key gets a position in the frame, hence the bar's origin added to the point
    // within the bar.
    const Point at{View::rectangle.left + p.x, View::rectangle.top + p.y};
    if (list.showMenu(frame, byKey ? &at : nullptr, itemHeight) >= 0)
        if (const Tree* node = list.getCursor(); node && node != list.getRoot() && node->label.size() >= 3)
            applyEffectMenuEntry(node->label.c_str(), cell.type, cell.parameter);
}

// Applies the same conditions as a click on the effect column, and returns false where no effect
// is on display so that the caller knows no menu was opened.
bool PelornInfoUI::openEffectMenu(PelornSubrow& cell)
{
    if (!visible || mode == ErrorLog || isScoreView() || formulaShown || cursorColumnType() != COLUMN_EFFECT)
        return false;
    // Under the effect's name as the bar last drew it; a bar not drawn yet opens it at its middle.
    const Rect r =
        effectArea.width() > 0 ? effectArea : Rect{0, 0, View::rectangle.width(), View::rectangle.height()};
    showEffectMenu(Point{r.left, r.bottom}, cell, true, r.height());
    // As after a click on the name (here at a point on no part of the bar): the parameter
    // kept within the picked effect's range.
    mouseEffect(Point{std::numeric_limits<int>::min() / 2, 0}, cell);
    dirty = true;
    return true;
}

// A click on the name opens the menu, one on a parameter bar sets the digits; after either, the
// parameter is brought within the effect's range.
void PelornInfoUI::mouseEffect(Point p, PelornSubrow& cell)
{
    if (effectArea.width() > 0 && p.x >= effectArea.left && p.x <= effectArea.right &&
        p.y >= effectArea.top && p.y <= effectArea.bottom)
        showEffectMenu(p, cell);
    // Looked up after the menu, which may have put another effect into the cell; its limits are
    // the ones to apply.
    const PelornEffectInfo* info = getEffectInfo(effectCode(cell, cursorDigit()));
    if (!info || info->display == 0 || info->digits == PelornEffectInfo::None) return;
    static const char hex[] = "0123456789ABCDEF";
    const int s = fontSize();
    const int step = std::max(1, 6 * s / 8);
    int x = hexDigit(cell.parameter[0]), y = hexDigit(cell.parameter[1]);
    auto inside = [&](const Rect& r) { return r.width() > 0 && p.x >= r.left && p.x <= r.right; };
    if (inside(valueArea[0])) {
        const int rel = p.x - valueArea[0].left;
        if (info->display == 1) {
            const int v = std::clamp(rel / step, 0, 15);
            if (info->digits == 0) {
                x = v / 16, y = v % 16;
            } else if (info->digits & 1) {
                x = v;
                if (y < 0) y = 0;
            } else {
                y = v;
                if (x < 0) x = 0;
            }
        } else if (info->digits == 0) {
            // Starts from the maximum, which remains if the click lies past the last stored edge,
            // on the end mark. Otherwise the first cell whose right edge is beyond the click wins.
            int v = info->maximum;
            for (int i = 0; i < info->maximum && i < 256; ++i)
                if (cellEdges[i] > rel) {
                    v = i;
                    break;
                }
            x = v / 16, y = v % 16;
        }
    } else if (inside(valueArea[1]) && info->display == 1 && (info->digits & 2)) {
        y = std::clamp((p.x - valueArea[1].left) / step, 0, 15);
        if (x < 0) x = 0;
    }
    // The limits hold on every click in the column.
    if (info->digits == 0) {
        // An unreadable parameter counts as 0 and is then raised to the minimum. A result of 42 is
        // split into the digits 2 and 10.
        const int P = x >= 0 && y >= 0 ? x * 16 + y : 0;
        const int v = std::clamp(P, int(info->minimum), int(info->maximum));
        x = v / 16, y = v % 16;
    } else {
        if (info->digits & 1) {
            // If either digit is unreadable, both are set anew, so that no half of an old
            // parameter remains.
            if (x < 0 || y < 0) x = info->minimum, y = 0;
            x = std::clamp(x, int(info->minimum), int(info->maximum));
        }
        if (info->digits & 2) {
            if (x < 0 || y < 0) x = 0, y = info->minimum;
            y = std::clamp(y, int(info->minimum), int(info->maximum));
        }
    }
    // Written back as capital hexadecimal characters: 2 and 10 become 2A. The third character ends
    // the text.
    cell.parameter[0] = hex[std::clamp(x, 0, 15)];
    cell.parameter[1] = hex[std::clamp(y, 0, 15)];
    cell.parameter[2] = 0;
}

// Edits the active grid's cell under the cursor; without a pressed button or a pattern page it
// does nothing.
Value PelornInfoUI::mouse(Point p, int buttons)
{
    PelornPatternEditorUI* page = pageOf(editor);
    if (!page || !(buttons & 7)) return Value::integer(0);
    return mouse(p, buttons, page->grids.active().cursorCell());
}

Value PelornInfoUI::mouse(Point p, int buttons, PelornSubrow& cell)
{
    // A score or a formula covers the column's picture, so its click areas do not match what is on
    // screen. formulaShown comes from the last repaint.
    if (!(buttons & 7) || isScoreView() || formulaShown) return Value::integer(0);
    switch (cursorColumnType()) {
    case COLUMN_NOTE:
        mouseNote(p, cell);
        break;
    case COLUMN_INSTRUMENT_CODE:
        // This button clears the instrument. The others open the toolbar's menu, and the cell
        // takes the current instrument only if that call returns true.
        if (buttons & 4) {
            cell.instrument.number = 0;
        } else if (PelornPatternEditorUI* page = pageOf(editor); page && page->toolbar.showInstrumentMenu()) {
            cell.instrument.number = uint16_t(std::max(0, getCurrentInstrument()));
        }
        break;
    case COLUMN_VOLUME:
        mouseVolume(p, buttons, cell);
        break;
    case COLUMN_EFFECT:
        mouseEffect(p, cell);
        break;
    default:
        break;
    }
    // The cell may have changed while the cursor stayed put, which isDirty() would not notice by
    // itself.
    dirty = true;
    return Value::integer(0);
}

} // namespace Qx
