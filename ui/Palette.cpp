/*
 * Lets the user pick one of 64 colours and edit the song's comments on a framed page. The picker
 * only reports a picked colour from keyboard and mouse; it becomes the swatch's colour when the
 * owner passes it back to draw. The grid's place is set by drawPalette and tested by mouse, so the
 * grid must be drawn before a click can pick a cell. The comments page copies text both ways: a
 * key's edit goes to the comments at once, and a draw or key first loads comments that changed
 * elsewhere.
 */
#include "ui/Palette.h"

#include "base/Theme.h"
#include "formula/Graphics.h"
#include "ui/BitmapFonts.h"
#include "ui/Keys.h"
#include "ui/TextEdit.h"

#include <algorithm>
#include <cstdio>

namespace Qx {

namespace {

constexpr ColourRGB kBase[16] = {0x808080FF, 0xC0C000FF, 0xFFFF00FF, 0xFF8000FF, 0xFF0000FF, 0xFF0080FF,
                                 0xFF00FFFF, 0xC000FFFF, 0x0040FFFF, 0x0080FFFF, 0x00C0FFFF, 0x00FFFFFF,
                                 0x80FF00FF, 0x00FF00FF, 0x00C000FF, 0x008080FF};

// White's share (percent) in the grey column and in the others, rows 1 to 3.
constexpr int kWhite[3][2] = {{33, 25}, {66, 50}, {99, 75}};

// Blends white into h by percent, dropping fractions, and keeps h's alpha. A channel of 0 with 25
// percent white gives 6375 / 100 = 63.
ColourRGB mix(ColourRGB h, int white)
{
    auto part = [&](uint8_t v) { return uint32_t((255 * white + v * (100 - white)) / 100); };
    return ColourRGB(part(h.red()) << 24 | part(h.green()) << 16 | part(h.blue()) << 8 | h.alpha());
}

bool inside(const Rect& r, Point p)
{
    return p.x >= r.left && p.x < r.right && p.y >= r.top && p.y < r.bottom;
}

} // namespace

// ---- palette ------------------------------------------------------------------------------

PelornPalette::PelornPalette() : Button(Rect{0, 0, 1, 1}, "", COLOUR_GREY, COLOUR_WHITE, false, nullptr)
{
    twoState = false;
    font.name[0] = 0;
    init();
}

void PelornPalette::init()
{
    for (int i = 0; i < 16; ++i) {
        const ColourRGB b = kBase[i];
        // The top row has the base colours at half strength, and the rows below blend white into
        // that half, not into the base: a red of 255 becomes 127, then 159, 191 and 223.
        const ColourRGB h((uint32_t(b.red() / 2) << 24) | (uint32_t(b.green() / 2) << 16) |
                          (uint32_t(b.blue() / 2) << 8) | b.alpha());
        colours[i] = h;
        for (int row = 1; row < 4; ++row)
            colours[row * 16 + i] = mix(h, kWhite[row - 1][i == 0 ? 0 : 1]);
    }
    index = cellOf(colour1);
}

int PelornPalette::cellOf(ColourRGB c) const
{
    for (int i = 63; i >= 0; --i)
        if (colours[i] == c) return i;
    return 0;
}

void PelornPalette::show(ColourRGB c, State s)
{
    state = s;
    colour = c;
    index = cellOf(c);
    // No real pointer position matches this, so in a grid opened by show the release after a click
    // closes it instead of leaving it waiting.
    pressPoint = Point{INT32_MIN, INT32_MIN};
}

void PelornPalette::close()
{
    state = Closed;
    modal = false;
}

// Arrows move only the marked cell. The colour changes on Enter or Space, which take the marked
// cell, and on Back or Delete, which give white. Escape closes and leaves the colour as it stands,
// including one the mouse has already picked.
Value PelornPalette::keyboard(PelornKeyCode& key)
{
    if (key.release) return Value::packed(colour.value);
    const bool confirm = Keys::isEnter(key) || Keys::isSpace(key);
    if (state == Closed) {
        if (confirm) show(colour1, Waiting);
        return Value::packed(colour.value);
    }
    if (key.virt == Keys::Back || key.virt == Keys::Delete) {
        colour = COLOUR_WHITE;
        state = Closed;
    } else if (confirm) {
        colour = colours[index];
        state = Closed;
    } else if (key.virt == Keys::Escape) {
        state = Closed;
    } else if (key.virt == Keys::Left) {
        // Adding 63 steps back one cell without going negative: cell 0 goes to 63. Up does the
        // same with 48, so cell 5 goes to 53 in the bottom row.
        index = (index + 63) % 64;
    } else if (key.virt == Keys::Up) {
        index = (index + 48) % 64;
    } else if (key.virt == Keys::Right) {
        index = (index + 1) % 64;
    } else if (key.virt == Keys::Down) {
        index = (index + 16) % 64;
    }
    return Value::packed(colour.value);
}

// A press on the closed swatch opens the grid. Releasing at the very same point leaves it open for
// a later click; releasing elsewhere closes it, so press, drag onto a cell and release picks in
// one gesture.
Value PelornPalette::mouse(Point p, int buttons)
{
    const int c = std::max(cellSize(), 1);
    const bool held = (buttons & 0xFF) != 0;
    if (state != Closed) {
        modal = true;
        if (held && inside(grid, p)) {
            // With cells of 10, a point 25 right of and 12 below the grid's corner is in row 1,
            // column 2: cell 18.
            const int cell = ((p.y - grid.top) / c) * 16 + (p.x - grid.left) / c;
            if (cell >= 0 && cell < 64) {
                colour = colours[cell];
                index = cell;
            }
        }
    }
    switch (state) {
    case Waiting:
        if (buttons & 1) state = Held;
        break;
    case Held:
        if (!held) {
            if (p == pressPoint)
                state = Waiting;
            else
                close();
        }
        break;
    case Closed:
        if (held) {
            state = Held;
            colour = colour1;
            index = cellOf(colour1);
            pressPoint = p;
        } else {
            // modal can outlive a close by key or by hide; the next mouse event without a button
            // clears it here.
            close();
        }
        break;
    }
    return Value::packed(colour.value);
}

void PelornPalette::draw(IDrawContext* ctx, Value v, bool focused)
{
    if (!ctx || v.kind > Value::Packed) return;
    const uint32_t shown = uint32_t(v.payload);
    if (colour1.value != shown) {
        colour1.value = shown;
        colour2.value = shown;
        flush();
    }
    Button::draw(ctx, Value::integer(0), focused);
}

void PelornPalette::drawPalette(IDrawContext* ctx, Point p)
{
    if (!ctx) return;
    const int c = cellSize(), m = *margin;
    const Rect frame{p.x, p.y, p.x + 2 * m + 16 * c, p.y + 2 * m + 4 * c};
    ctx->setFillColour(Theme::palette[0]);
    ctx->fillRect(frame);
    grid = Rect{frame.left + m, frame.top + m, frame.right - m, frame.bottom - m};
    for (int i = 0; i < 64; ++i) {
        const int x = grid.left + (i % 16) * c, y = grid.top + (i / 16) * c;
        ctx->setFillColour(colours[i]);
        ctx->fillRect(Rect{x, y, x + c, y + c});
    }
    const int x = grid.left + (index % 16) * c, y = grid.top + (index / 16) * c;
    ctx->setLineWidth(std::max(m / 2, 1));
    ctx->setLineColour(COLOUR_WHITE);
    ctx->drawRect(Rect{x, y, x + c - 1, y + c - 1});
}

// ---- general view -------------------------------------------------------------------------

namespace {

// The pattern grid's font as the comments editor draws with it.
class CommentsInfo : public Graphics::EditInfo
{
public:
    CommentsInfo()
    {
        std::snprintf(font.name, sizeof font.name, "%s", "Quorvalen-Regular");
        font.size = Control::pattern_font_size.height;
        charWidth = Control::pattern_font_size.width;
        rowHeight = Control::pattern_font_size.height;
        lineWidth = charWidth / 4;
    }
    int getCellX(const Position&, int) const override { return 0; }
    int getCellY(const Position&, int) const override { return 0; }
};

class CommentsEditor : public PelornTextEdit
{
public:
    CommentsEditor()
    {
        init(Rect{0, 0, 1, 1}, kMultiLine, "", false);
        compact = true;
        editInfo = &info;
    }

private:
    CommentsInfo info;
};

} // namespace

GeneralView::GeneralView(const Rect& r, CommentsSource* s)
    : Control(PELORN_CLASS_GENERALVIEW), editor(new CommentsEditor), source(s)
{
    // Starting at 1 by 1 makes setSize see a new size and lay out the editor, for any r that is
    // not 1 by 1 itself.
    rectangle = Rect{0, 0, 1, 1};
    setSize(r);
}

GeneralView::~GeneralView()
{
    delete editor;
}

std::string& GeneralView::comments()
{
    return source ? source->comments() : ownText;
}

bool GeneralView::setSize(Rect r)
{
    if (r == rectangle) return false;
    const bool resized = r.width() != rectangle.width() || r.height() != rectangle.height();
    rectangle = r;
    if (!resized) return false;
    // The editor's place is relative to the page's corner, so a mere move needs no new layout, and
    // mouse shifts the pointer by that corner first.
    editor->Control::setSize(Rect{7, 12, r.width() + 7, r.height() + 12});
    flush();
    return true;
}

Value GeneralView::keyboard(PelornKeyCode& key)
{
    // A key before the first draw edits the comments, not an empty editor.
    if (editor->getText() != comments()) editor->setText(comments().c_str());
    const Value v = editor->keyboard(key);
    comments() = editor->getText();
    if (!key.release) setDirty(true);
    return v;
}

Value GeneralView::mouse(Point p, int buttons)
{
    const Value v = editor->mouse(Point{p.x - rectangle.left, p.y - rectangle.top}, buttons);
    setDirty(editor->isDirty());
    return v;
}

void GeneralView::drawBackground(IDrawContext* ctx, Rect r)
{
    const int w = r.width(), h = r.height(), x = r.left, y = r.top;
    ctx->setFillColour(COLOUR_BLACK);
    ctx->fillRect(Rect{x - 1, y - 1, x + w + 1, y + h + 1});
    ctx->setFillColour(COLOUR_LIGHTTAN);
    ctx->fillRect(Rect{x + 1, y - 1, x + w + 1, y + h + 1});
    drawBitmapText(ctx, "GENERAL COMMENTS", x + 11, y + 2, widgetFonts().fontSmallBoldBlack(),
                   COLOUR_TRANSPARENT, 0);
    ctx->setFillColour(COLOUR_BLACK);
    // Covers the tan except for a strip 4 wide at the left and the title band 12 high at the top.
    ctx->fillRect(Rect{x + 5, y + 11, x + w + 2, y + h + 1});
}

// Works with two cached surfaces: the background, made again when the size changes, and the page
// with its text, redrawn only when dirty. Other frames just copy the page.
void GeneralView::draw(IDrawContext* ctx, Value, bool)
{
    const int w = rectangle.width(), h = rectangle.height();
    if (!ctx || w <= 0 || h <= 0) return;
    if (!offscreen.get() || offscreen->width() != w || offscreen->height() != h || !background.get()) {
        offscreen = widgetSurface(ctx, w, h, COLOUR_TRANSPARENT);
        IDrawContextPtr page(widgetSurface(ctx, w, h, COLOUR_TRANSPARENT));
        drawBackground(page.get(), Rect{0, 0, w, h});
        page->save(background);
        setDirty(true);
    }
    std::string& text = comments();
    if (editor->getText() != text) {
        editor->setText(text.c_str());
        setDirty(true);
    }
    if (isDirty()) {
        setDirty(false);
        // The stored background goes down first to wipe the text of the last drawing.
        background->draw(offscreen.get(), Point{0, 0});
        editor->draw(offscreen.get(), Value::text(text.c_str()), true);
    }
    offscreen->copyFrom(ctx, rectangle, Point{0, 0});
}

} // namespace Qx
