// The pattern editor page's painting: one offscreen image of the whole page, repainted in two
// passes only when something changed and copied to the frame (scaled while the grid font zooms).
#include "pattern/PelornPatternEditorUI.h"

#include "base/Palette.h"
#include "base/Theme.h"
#include "editor/PelornSplashUI.h"
#include "engine/Global.h"
#include "engine/Pelorn.h"
#include "engine/PelornPlaylist.h"
#include "ui/EditorView.h"
#include "ui/GraphicsCanvas.h"
#include "ui/IFrame.h"
#include "ui/VSTMainFrame.h"
#include "pattern/GridGeometry_Y.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

namespace Qx {

// Size of each page's offscreen image, shared by the pages because it is static. draw() raises it
// to 3840 by 2160 the first time a frame is wider than 2560 or taller than 1440, and nothing here
// lowers it again.
Size PelornPatternEditorUI::maxResolution{2560, 1440};

namespace {

// A duration of 0 means there is no animation. Times from -1 up to and including the duration
// count as running, so the last step is still drawn as part of it.
bool running(const Anim<float>& a)
{
    return a.duration != 0 && a.time >= -1 && a.time <= a.duration;
}

// There is no theme flag to ask: the theme counts as light when palette entry 11, the line and
// cursor colour, is black.
bool lightTheme()
{
    return Theme::palette[11] == COLOUR_BLACK;
}

// The light theme colours a row number after its row's background.
int lightNumberColour(int background)
{
    switch (background) {
    case 1:
        return 12;
    case 2:
        return 1;
    case 3:
        return 3;
    case 4:
        return 4;
    case 5:
        return 5;
    case 12:
        return 14;
    default:
        return 0;
    }
}

// Multiplies the upper three bytes and leaves the lowest one as it is. Each result is cut to a
// whole number and kept within 0 to 255: a byte of 150 at 0.666 becomes 99.
ColourRGB scaled(ColourRGB c, float f)
{
    const auto part = [&](int shift) {
        return uint32_t(std::clamp(int(((c.value >> shift) & 0xFF) * f), 0, 255));
    };
    return ColourRGB((part(24) << 24) | (part(16) << 16) | (part(8) << 8) | (c.value & 0xFF));
}

// The engine holds a pointer to a pointer, so both levels are tested before the fallback to
// _global. The result can still be null, and callers test it.
Global* sharedState(Pelorn* engine)
{
    return engine && engine->global && *engine->global ? *engine->global : _global;
}

// The playback draws on the shown pattern of the engine's song.
bool onPattern(const PelornPlayback& pb, const PelornPattern* pattern)
{
    // A playback without a module is matched by its pattern alone. Two null patterns would match
    // as well, so the callers test the grid's pattern first.
    return pb.pattern == pattern && (!pb.module || (pattern && pb.engine && pb.module == &pb.engine->song));
}

} // namespace

// ---- score -----------------------------------------------------------------------------------

bool PelornPatternEditorUI::scoreBlockDirty() const
{
    // Looks for redraw marks (the low two bits) in the selected block. buildText() takes these
    // marks, so this has to be asked before the text is rebuilt, or a changed note would never
    // reach the score.
    const PelornSelection& s = scoreSelection;
    for (int c = std::max<int>(s.start.channel, 0); c <= s.end.channel && c < PelornPatternUI::kChannels; ++c)
        for (int r = std::max<int>(s.start.row, 0); r <= s.end.row && r <= PelornPatternUI::kRows; ++r)
            if (grid().dirtyBits(c, r) & 3) return true;
    return false;
}

int PelornPatternEditorUI::scoreRow(bool& playing) const
{
    // Tries three sources in turn: a playing context whose pattern, channels and row fall inside
    // the selected block, then the first playing context wherever it is, then the edit cursor. The
    // flag stays true for the first two and turns false for the cursor.
    playing = true;
    const PelornSelection& s = scoreSelection;
    if (engine && engine->playMode >= 3) {
        const PelornPlayback* first = nullptr;
        for (const PelornPlayback* pb : engine->playbacks.contexts) {
            if (!pb || pb->state != PelornPlaybackInfo::Playing) continue;
            if (pb->pattern == s.pattern && pb->range.firstChannel <= s.end.channel &&
                pb->range.lastChannel >= s.start.channel && pb->row >= s.start.row && pb->row <= s.end.row)
                return pb->row;
            // Kept as the second choice while the loop goes on looking for a context inside the
            // block.
            if (!first) first = pb;
        }
        if (first) return first->row;
    }
    playing = false;
    return grids.editInfo.cursor.row;
}

// ---- paint -----------------------------------------------------------------------------------

void PelornPatternEditorUI::draw(IDrawContext* ctx)
{
    if (!editor || !ctx) return;
    PelornSplashUI* splash = pageEditor ? pageEditor->splash : nullptr;
    // A splash at full opacity would hide the page, so nothing is painted under it. The return
    // comes before any flag is touched, so pending marks wait for the next draw.
    if (overlaySurface && splash && splash->state != 5 && int(splash->fade.opacity.get() * 255) == 255)
        return;

    const Rect F = frameRect();
    // The test against 3840 makes this happen once; after that the larger size stays and the image
    // is not thrown away again.
    if (maxResolution.width != 3840 && (F.width() > 2560 || F.height() > 1440)) {
        maxResolution = Size{3840, 2160};
        image.reset();
    }
    // The size is shared, so another page may have raised it since this image was made.
    if (image && (image->width() != maxResolution.width || image->height() != maxResolution.height))
        image.reset();
    if (!image) {
        image = std::make_unique<VSTDrawContext>();
        image->create(maxResolution.width, maxResolution.height, COLOUR_BLACK);
    }

    PelornEditInfo& ei = info();
    // animate() is reached only while one of these four animations runs. When it reports a change
    // the whole page is drawn, since the grid's geometry moves with them.
    if ((running(ei.fontSize) || running(ei.scroll.animX) || running(ei.scroll.animY) ||
         running(ei.header)) &&
        grid().animate())
        dirty = true;

    // An animation drawn inside the page (the splash fading, the information bar sliding, the
    // playing rows) moves on only when the page draws: waiting for a mark would keep it, and the
    // page with it, animating for ever.
    bool drew = false;
    // The short way: repaint just the marked areas. It needs an earlier whole drawing to build on,
    // hence the test of shown, and it gives way to any pending whole drawing or animation.
    if ((partsMarked || keyFollowed) && !dirty && !isAnimated() && !shown.empty()) {
        setCurrentOrder(currentOrder, false);
        std::vector<Rect> areas;
        // Swapping empties the member list, so areas marked from here on are collected for the
        // next draw.
        areas.swap(marked);
        partsMarked = false;
        // Drawn without a tick before it: what changed since is drawn too, and the frame copies
        // it out at its next repaint where this one does not reach.
        const size_t known = areas.size();
        // Two conditions must hold: nothing that affects the whole page differs from the last
        // drawing, and the cell changes can be expressed as areas. The areas found now are
        // appended behind the known ones.
        if (!dirty && shownState() == shown && takeChanges(areas, true)) {
            // While this is set, partMarked() does not queue the area a second time; the loop only
            // has to tell the frame about the areas it has not heard of.
            markingArea = true;
            for (size_t i = known; i < areas.size(); ++i)
                FrameState::noteArea(this, areas[i]);
            markingArea = false;
            drawAreas(areas);
            drew = true;
        } else {
            // The areas are not enough. The whole drawing just below picks this up in the same
            // call.
            dirty = true;
        }
    }
    if (dirty || isAnimated()) {
        // Cleared before the passes rather than after them, so a mark made while painting is not
        // lost.
        setDirty(false, -1);
        partsMarked = false;
        marked.clear();
        image->setFont(&ei.font);
        if (overlaySurface) overlaySurface->clear(COLOUR_TRANSPARENT);
        setCurrentOrder(currentOrder, false);
        drawBackground(image.get());
        drawForeground(image.get());
        // The whole page has just been painted, so the cell areas collected on the way are
        // dropped; otherwise the next tick would report them again.
        grid().drawnAreas.clear();
        grid().drewMuch = false;
        rememberShown();
        drew = true;
    } else if (partsMarked) {
        // Marked before the page had drawn whole once.
        dirty = true;
        // Goes one level deep at most: with dirty set, the second call takes the whole drawing
        // above.
        draw(ctx);
        return;
    }
    // From here a new change in the information bar may be reported again.
    infoBarMarked = false;
    // With nothing new in the image and the focus on this page, the frame is left as it is.
    // Without the focus the image is copied even when unchanged.
    if (!drew && editor->focus == this) return;

    // The size of 0 is tested because the zoom below divides by it.
    if (!running(ei.fontSize) || ei.fontSize.get() == 0.0f) {
        image->copyFrom(ctx, rectangle, Point{0, 0});
    } else {
        const float first =
            ei.fontSize.keys.empty() ? ei.fontSize.get() : float(ei.fontSize.keys.front().value);
        const float last = ei.fontSize.keys.empty() ? first : float(ei.fontSize.keys.back().value);
        // The smaller end of the zoom over the current size gives the part of the image to stretch
        // over the page. Going from 10 to 20 and now at 12.5, k is 0.8, so a page 1000 wide shows
        // the left 800 pixels of the image.
        const float k = std::min(first, last) / ei.fontSize.get();
        const Rect source{0, 0, int(std::lround(rectangle.width() * k)),
                          int(std::lround(rectangle.height() * k))};
        image->copyFrom(ctx, rectangle, source);
    }
    // The numbers are those drawForeground() gives to focus. These overlays go straight onto the
    // frame after the copy, so they lie above the image and are not scaled with it.
    if (focus == 4 && formulaPanel) formulaPanel->drawOverlay(ctx);
    if (focus == 5 && macroPanel) macroPanel->drawOverlay(ctx);
    if (focus == 6 && eventPanel) eventPanel->drawOverlay(ctx);
}

// ---- drawing only what changed -----------------------------------------------------------------

std::vector<intptr_t> PelornPatternEditorUI::shownState() const
{
    // Collects what the look of the whole page depends on, as a list compared entry by entry with
    // the one from the last drawing. Any difference rules out drawing by areas, so a new setting
    // that changes the page's layout belongs here too. Cell contents are left out: the grid's own
    // marks cover them.
    const PelornPatternUI& g = grid();
    const PelornEditInfo& ei = grids.editInfo;
    std::vector<intptr_t> s;
    s.reserve(64);
    const auto add = [&s](intptr_t v) { s.push_back(v); };
    const auto addRect = [&](const Rect& r) {
        add(r.left);
        add(r.top);
        add(r.right);
        add(r.bottom);
    };
    // Compared as addresses: switching to another grid or pattern counts as a change even if both
    // hold the same data.
    add(intptr_t(&g));
    add(intptr_t(g.pattern));
    add(g.pattern ? g.pattern->length() : -1);
    add(ei.isHorizontal());
    add(currentOrder);
    addRect(rectangle);
    addRect(frameRect());
    add(ei.scroll.x);
    add(ei.scroll.y);
    add(ei.visibleX);
    add(ei.visibleY);
    add(ei.rowHeight);
    add(ei.charWidth);
    add(ei.charQuarter);
    // Kept in thousandths to fit the whole-number list, so 0.5004 is stored as 500 and smaller
    // differences do not count.
    add(intptr_t(ei.header.get() * 1000));
    add(intptr_t(ei.fontSize.get() * 1000));
    add(ei.subrowMode);
    // In subrow mode the cursor's row opens its subrows.
    add(ei.subrowMode ? ei.cursor.row : 0);
    add(ei.panningMode);
    const PelornSelection& sel = ei.selection;
    add(sel.active);
    add(sel.dragging);
    add(sel.start.channel);
    add(sel.start.row);
    add(sel.start.subrow);
    add(sel.end.channel);
    add(sel.end.row);
    add(sel.end.subrow);
    uint64_t widths = 0;
    uint64_t muted = 0;
    for (int c = 0; c < PelornPatternUI::kChannels; ++c) {
        // Folds the column widths into one number in which their order matters: widths 2 then 3
        // give 65, widths 3 then 2 give 95. Unsigned overflow simply wraps.
        widths = widths * 31 + uint64_t(ei.columns[c].cellWidth);
        // One bit for each channel, which works for up to 64 channels.
        if (GridY::mutedGroup(g.channels, c)) muted |= uint64_t(1) << c;
    }
    add(intptr_t(widths));
    add(intptr_t(muted));
    add(g.annotationEdit);
    add(g.amplify.open);
    add(focus);
    add(mixer.isVisible());
    add(mixer.overlay);
    for (const IPageCodePanel* p : {formulaPanel.get(), macroPanel.get(), eventPanel.get(), listing.get()})
        add(p && p->isVisible());
    add(undoDialog && undoDialog->isVisible());
    add(patternOptions && patternOptions->isVisible());
    add(scope.isVisible());
    add(infoBar && infoBar->isVisible());
    add(infoBar ? infoBar->mode : -1);
    add(infoBar ? infoBar->height : -1);
    add(patternImage.imagery.mode);
    add(scoreSelection.active);
    // Between stopped and halted the transport marks the rows it changes itself.
    add(engine ? std::max(engine->playMode.load(), 1) : -1);
    add(engine && engine->preferences.showdependencies);
    add(_global && _global->concert);
    const Global* shared = sharedState(engine);
    // Just the number of shared graphics is compared, not what they show.
    add(shared ? shared->graphics.count() : 0);
    add(IEditor::currentPage);
    add(overlaySurface != nullptr);
    add(pageEditor && pageEditor->splash && pageEditor->splash->isVisible());
    auto* view =
        editor && editor->mainFrame ? dynamic_cast<EditorView*>(editor->mainFrame->window()) : nullptr;
    add(view && view->isHelpVisible());
    add(view ? view->getHelpWidth() : 0);
    // Two palette entries stand in for the theme, the second being the one lightTheme() reads.
    add(intptr_t(Theme::palette[0].value));
    add(intptr_t(Theme::palette[11].value));
    return s;
}

Rect PelornPatternEditorUI::cursorArea() const
{
    // The cursor's cell with a margin of 2 pixels, in page coordinates. With a pattern offset of
    // 100, a line at 40 and rows of 16 pixels it runs from 138 down to 158.
    const PelornPatternUI& g = grid();
    const PelornEditInfo& ei = grids.editInfo;
    if (!g.pattern || ei.lineList.empty() || ei.isHorizontal()) return {};
    Point off;
    g.getPatternOffset(off, 3, false);
    Position at = ei.cursor;
    // The right edge is taken from the left edge of the next channel, so the area spans the full
    // column whichever part of the cell the cursor is in.
    Position next = at;
    next.channel = int16_t(at.channel + 1);
    const int y = GridY::lineY(ei.lineList, at.row, at.subrow);
    // The cursor's line is not in the line list, so there is nothing to repaint.
    if (y < 0) return {};
    const int margin = 2;
    return Rect{off.x + ei.getCellX(at, -1) - margin, off.y + y - margin,
                off.x + ei.getCellX(next, -1) + margin, off.y + y + ei.rowPixels() + margin};
}

bool PelornPatternEditorUI::markDrawnCells(std::vector<Rect>& out, bool always)
{
    // Brings the cell surface up to date and adds the repainted parts to the list. True means the
    // list tells the whole story, even when nothing was added; false means areas cannot express
    // the change and the page must be drawn whole.
    PelornPatternUI& g = grid();
    PelornEditInfo& ei = info();
    if (!g.pattern) return true;
    if (ei.isHorizontal() || !g.surfaces[0]) return false;
    const bool rebuilt = g.background.update(*g.pattern, false);
    if (rebuilt) g.pattern->annotations.setChanged(0);
    // Asked before buildText() takes the marks. Returning here leaves them in place, so that
    // drawBackground() finds them and has the score laid out again.
    if (scoreSelection.active && scoreBlockDirty()) return false;
    // An idle tick leaves the character grid alone unless a cell is marked.
    bool marked = always || rebuilt;
    for (int c = 0; c < PelornPatternUI::kChannels && !marked; ++c)
        for (int r = 0; r <= PelornPatternUI::kRows && !marked; ++r)
            marked = g.dirty[c][r] != 0;
    if (!marked) return true;
    g.buildText();
    g.drawText();
    // When too much of the surface was redrawn the single areas are not used, and the caller falls
    // back to a whole drawing.
    const bool fits = !g.drewMuch;
    if (fits) {
        // The cell surface's x 0 is the first visible channel's left edge, its y 0 the first
        // line's top.
        const Rect cells = cellArea();
        const int top = cells.top - ei.scroll.y * ei.rowPixels();
        for (const Rect& r : g.drawnAreas) {
            const Rect at{cells.left + r.left, top + r.top, cells.left + r.right, top + r.bottom};
            // Cut at the left and top, where scrolled-out cells would otherwise reach over the row
            // numbers and headers. An area wholly above the cells ends up with no height and is
            // dropped.
            const Rect shownPart{std::max(at.left, cells.left), std::max(at.top, cells.top), at.right,
                                 at.bottom};
            if (shownPart.right > shownPart.left && shownPart.bottom > shownPart.top)
                out.push_back(shownPart);
        }
    }
    // Emptied in both outcomes, so the next call reports just what is redrawn after this one.
    g.drawnAreas.clear();
    g.drewMuch = false;
    return fits;
}

void PelornPatternEditorUI::partMarked(const Rect& area)
{
    // With markingArea set, the area comes from markArea() or draw(), which already hold it;
    // queueing it here would store it twice.
    partsMarked = true;
    if (!markingArea) marked.push_back(area);
}

void PelornPatternEditorUI::markArea(const Rect& r)
{
    // Empty areas are ignored. That lets callers pass on an empty cursorArea() without testing it.
    if (r.right <= r.left || r.bottom <= r.top) return;
    partsMarked = true;
    marked.push_back(r);
    // Raised around the call so that a report coming back through partMarked() does not add the
    // area again.
    markingArea = true;
    FrameState::noteArea(this, r);
    markingArea = false;
}

void PelornPatternEditorUI::beginKey()
{
    // Goes before the key is handled, with followKey() after it. It notes whether a whole drawing
    // was already due, because followKey() may withdraw only what the key itself asked for.
    keyBegun = true;
    dirtyBeforeKey = dirty || isAnimated() || shown.empty();
}

bool PelornPatternEditorUI::followKey()
{
    // True when the key's effect can be drawn as areas: the page was clean before it and
    // shownState() still equals the last drawing. Reading the flag also uses it up, so a second
    // call without beginKey() returns false and leaves dirty alone.
    const bool began = keyBegun;
    keyBegun = false;
    // The horizontal grid is drawn whole.
    if (!began || dirtyBeforeKey || !image || isAnimated() || info().isHorizontal() || shownState() != shown)
        return false;
    // What the key marked in the grid and the information bar is drawn as areas at the tick.
    dirty = false;
    // Tells the next takeChanges() to include the cursor's old and new cell, which carry no mark
    // of their own.
    keyFollowed = true;
    return true;
}

bool PelornPatternEditorUI::takeChanges(std::vector<Rect>& out, bool drawing)
{
    // Gathers what changed since the last drawing: cells, the cursor after a key, and the
    // information bar. The key flag is used up even when this fails, because the whole drawing
    // that follows shows the cursor anyway.
    const bool key = keyFollowed;
    keyFollowed = false;
    // A followed key, or a draw in progress, has the text rebuilt even if no cell is marked.
    if (!markDrawnCells(out, key || drawing)) return false;
    if (key) {
        // The cell the cursor left has to be repainted as well, or the old cursor would stay on
        // the page.
        out.push_back(shownCursor);
        out.push_back(cursorArea());
    }
    // Reported once until draw() clears infoBarMarked; without that a bar still dirty would be
    // added at each call. The area is 2 pixels larger on each side than the bar.
    if (infoBar && infoBar->isVisible() && infoBar->isDirty() && !infoBarMarked) {
        const Rect r = infoBar->getSize();
        out.push_back(Rect{r.left - 2, r.top - 2, r.right + 2, r.bottom + 2});
        infoBarMarked = true;
    }
    return true;
}

void PelornPatternEditorUI::markChanges()
{
    // A whole drawing is due or areas cannot be used, so there is nothing to mark and the key
    // needs no areas of its own.
    if (dirty || isAnimated() || !image || shown.empty() || info().isHorizontal()) {
        keyFollowed = false;
        return;
    }
    std::vector<Rect> areas;
    // False when the change does not fit into areas; a whole drawing is then requested instead.
    if (!takeChanges(areas, false)) {
        setDirty(true, -1);
        return;
    }
    for (const Rect& r : areas)
        markArea(r);
    // The engine's load beside the status line.
    if (!(_global && _global->concert) && loadText() != shownLoad) markStatusBar();
}

std::string PelornPatternEditorUI::loadText() const
{
    // Empty without an engine or in play mode 1. It is rounded to one decimal, so a load of 0.1234
    // reads 12.3%, and markChanges() repaints the line only when the visible text differs.
    if (!engine || engine->playMode == 1) return {};
    char load[32];
    std::snprintf(load, sizeof load, "%.1f%%", engine->profiler.getPerformance() * 100.0);
    return load;
}

bool PelornPatternEditorUI::markStatusBar()
{
    // False when there is no status line to repaint: in concert mode, before the first whole
    // drawing, or on another page.
    if ((_global && _global->concert) || shown.empty() || IEditor::currentPage != 1) return false;
    const Rect F = frameRect().width() > 0 ? frameRect() : rectangle;
    const int lh = Control::font.size, gap = Control::font.margin;
    // Has to match the band drawForeground() paints. With a font size of 16, a margin of 4 and a
    // height of 1000 it starts at 976.
    markArea(Rect{0, F.height() - lh - 2 * gap, F.width(), F.height()});
    return true;
}

void PelornPatternEditorUI::drawAreas(const std::vector<Rect>& areas)
{
    PelornEditInfo& ei = info();
    // Both passes run in full under the clip, so overlapping parts are painted in the same order
    // as in a whole drawing and only the marked areas change.
    image->clipTo(areas);
    image->setFont(&ei.font);
    drawBackground(image.get());
    drawForeground(image.get());
    // The clip is lifted here because draw() does not do so before a whole drawing.
    image->clipTo({});
    rememberShown();
}

void PelornPatternEditorUI::rememberShown()
{
    // Taken after the passes, since drawForeground() itself changes focus and the information
    // bar's mode, which are part of the state. Taken earlier, the next comparison would see a
    // difference that is already on the page.
    shown = shownState();
    shownCursor = cursorArea();
}

void PelornPatternEditorUI::drawOverlay(IDrawContext* ctx, Rect)
{
    ctx->setFillColour(COLOUR_RED);
    ctx->fillRect(Rect{100, 100, 200, 200});
}

// ---- background pass -------------------------------------------------------------------------

Rect PelornPatternEditorUI::cellArea() const
{
    const PelornPatternUI& g = grid();
    Point off;
    g.getPatternOffset(off, 3, false);
    // Until the grid has a width of its own, the page's rectangle takes its place.
    const Rect& r = g.rect.width() > 0 ? g.rect : rectangle;
    return Rect{r.left + off.x, r.top + off.y, r.right, r.bottom};
}

void PelornPatternEditorUI::drawBackground(IDrawContext* ctx)
{
    // Paints from the bottom up: cells and headers, images, score, dependencies, playback cursors,
    // then the shared graphics. Each step may cover the ones before it.
    PelornPatternUI& g = grid();
    PelornEditInfo& ei = info();
    if (g.pattern && g.background.update(*g.pattern, false)) g.pattern->annotations.setChanged(0);
    // (before the text rebuild, which takes the cells' redraw marks)
    if (scoreSelection.active && scoreBlockDirty()) scoreView.dirty = true;
    g.buildText();

    const Rect cells = cellArea();
    g.draw(*ctx, cells);
    Point headerAt;
    g.getPatternOffset(headerAt, ei.isHorizontal() ? 2 : 1, false);
    g.drawHeaders(ctx, headerAt, -1);

    const bool strips = mixer.isVisible();
    // Counts how many of the mixer's two displays are on. With both, the pattern image is left
    // out; with exactly one, the headers are painted a second time on top of the image.
    const int held = int(strips) + int(mixer.overlay);
    if (patternImage.imagery.mode != 0 && held <= 1) {
        patternImage.draw(ctx, ei, cells);
        if (held == 1) g.drawHeaders(ctx, headerAt, ei.cursor.channel);
    }

    // The notation of the selection is drawn into this block by the score view.
    if (scoreSelection.active) {
        const Point off{cells.left, cells.top};
        const PelornSelection& s = scoreSelection;
        Position end = s.end;
        // The selection includes its last channel, so the far edge of the block is where the
        // channel after it begins. In the horizontal grid channels run downwards and the same
        // position gives the bottom edge.
        end.channel = int16_t(end.channel + 1);
        Rect block{off.x + ei.getCellX(s.start, -1), off.y + ei.getCellY(s.start, -1),
                   off.x + ei.getCellX(end, -1), off.y + ei.getCellY(s.end, -1)};
        if (ei.isHorizontal())
            block = Rect{off.x + ei.getCellX(s.start, -1), off.y + ei.getCellY(s.start, -1),
                         off.x + ei.getCellX(s.end, -1), off.y + ei.getCellY(end, -1)};
        ctx->setFillColour(COLOUR_WHITE);
        ctx->fillRect(block);
        scoreView.format->part = &scorePart;
        bool following = false;
        const int row = scoreRow(following);
        // A change reported by the format makes the score view draw anew, so this comes before its
        // draw().
        if (scoreView.format->setCursor(row, following)) scoreView.dirty = true;
        scoreView.draw(ctx, block, scoreSelection);
    }

    if (engine && engine->preferences.showdependencies && patternImage.imagery.mode != 2 &&
        !mixer.isVisible()) {
        g.drawFormulaDependencies(ctx, cells);
        if (_global && _global->concert && patternImage.imagery.mode != 0) g.drawFormulaContext(ctx);
    }

    if (engine) {
        Point off;
        g.getPatternOffset(off, ei.isHorizontal() ? 1 : 2, false);
        // Read once, because the play mode is atomic and may change between the two tests below.
        const int mode = engine->playMode;
        PelornPlayback* const* contexts = engine->playbacks.contexts;
        // Mode 1 shows the first context whatever its state; from mode 3 up each playing context
        // gets a cursor. The other modes show none.
        if (mode == 1) {
            if (contexts[0]) drawPlaybackCursor(*ctx, off, *contexts[0], nullptr);
        } else if (mode >= 3) {
            for (int i = 0; i < PelornPlaybacks::kContexts; ++i) {
                const PelornPlayback* c = contexts[i];
                if (c && c->state == PelornPlaybackInfo::Playing) drawPlaybackCursor(*ctx, off, *c, nullptr);
            }
        }
    }

    // In concert mode the bar belongs to this pass, under the foreground; otherwise
    // drawForeground() draws it.
    if (_global && _global->concert && infoBar && infoBar->isVisible()) {
        const PelornSubrow* at =
            g.pattern ? g.pattern->getRow(ei.cursor.channel, ei.cursor.row, ei.cursor.subrow) : nullptr;
        // Shown when the cursor stands on no subrow, so the bar is still drawn, with empty values.
        static const PelornSubrow empty;
        infoBar->drawFor(ctx, at ? *at : empty);
    }

    if (Global* shared = sharedState(engine)) {
        Point off;
        g.getPatternOffset(off, 3, true);
        // These graphics may be shared with other pages, so origin and edit information are set
        // anew before each drawing rather than once.
        shared->graphics.originX = off.x;
        shared->graphics.originY = off.y;
        shared->graphics.editInfo = &ei;
        shared->graphics.draw(*ctx);
    }
}

// ---- foreground pass -------------------------------------------------------------------------

void PelornPatternEditorUI::drawForeground(IDrawContext* ctx)
{
    // The foreground belongs to page 1 alone; on other pages the image keeps just the background
    // pass.
    if (IEditor::currentPage != 1) return;
    PelornPatternUI& g = grid();
    PelornEditInfo& ei = info();
    const Rect F = frameRect().width() > 0 ? frameRect() : rectangle;
    const int W = F.width();
    const int H = F.height();
    const int lh = Control::font.size;
    const int gap = Control::font.margin;
    const int rowH = ei.rowHeight;
    const int q = ei.charQuarter;
    const bool concert = _global && _global->concert;
    const float header = ei.header.get();

    // At 0 the header is folded away, and row numbers, toolbar, cursor, information bar and status
    // line go with it.
    if (header != 0.0f) {
        // Focus still holds the value from the previous drawing here: 8 means the mixer was up,
        // and the row numbers are left out.
        if (focus != 8) {
            Point off;
            if (ei.isHorizontal()) {
                g.getPatternOffset(off, 1, false);
                drawRowNumbers_X(*ctx, Rect{off.x, off.y - rowH - 2 * q, W, off.y});
            } else {
                g.getPatternOffset(off, 2, false);
                drawRowNumbers(*ctx, Rect{0, off.y, W, H});
            }
        }
        ctx->setLineColour(Theme::palette[11]);
        const PelornSelection& s = ei.selection;
        // A span of 63 means all 64 channels are selected, that is, whole rows. Their numbers are
        // then replaced by the lit ones.
        if (!ei.subrowMode && s.active && s.end.channel - s.start.channel == 63 && rowNumbersLit &&
            !ei.isHorizontal()) {
            Point off;
            g.getPatternOffset(off, 2, false);
            // Has to equal the width drawRowNumbers() gave the strip, from which row n is copied
            // at n times the row height.
            const int Wn = 3 * (ei.channelGap + ei.charWidth);
            for (int row = std::max<int>(s.start.row, ei.scroll.y); row <= s.end.row; ++row) {
                const int y = off.y + ei.getCellY(Position{0, 0, 0, int16_t(row), 0}, -1);
                // Rows further down lie below the page, and a selection can be much longer than
                // what is visible.
                if (y > H) break;
                rowNumbersLit->copyFrom(ctx, Rect{2 * q, y, 2 * q + Wn, y + rowH}, Point{0, row * rowH});
            }
        }
        if (engine) {
            Point off;
            g.getPatternOffset(off, 2, false);
            for (int i = 0; i < PelornPlaybacks::kContexts; ++i) {
                const PelornPlayback* c = engine->playbacks.contexts[i];
                // The same choice of contexts as for the playback cursors: the first one in mode
                // 1, otherwise those that are playing. Drawn after the selection, so a playing row
                // stays lit.
                if (c && (engine->playMode == 1 ? i == 0 : c->state == PelornPlaybackInfo::Playing))
                    drawRowNumbersCursor(*ctx, off, *c, nullptr);
            }
        }
        toolbar.draw(ctx, toolbar.transportStyle());
    }

    if (!mixer.isVisible() && header != 0.0f) g.drawCursor(ctx, ei.cursor, Theme::palette[11]);
    if (g.amplify.open) g.amplify.draw(ctx);

    // While the header or the font size is moving the panels are left out and focus keeps its
    // value, so the panel regains its place when the animation ends.
    if (!running(ei.header) && !running(ei.fontSize)) {
        // At most one panel is drawn, the first visible one in this order. Its number becomes
        // focus, which draw() uses to pick the overlay; 0 means no panel is open.
        int open = 0;
        if (formulaPanel && formulaPanel->isVisible()) {
            open = 4;
            // Focus becomes 4 even when drawing is suppressed, so draw() still paints this panel's
            // overlay on the frame.
            if (!formulaPanel->suppressDrawing) {
                formulaPanel->draw(ctx);
                formulaPanel->drawOverlay(ctx);
            }
        } else if (macroPanel && macroPanel->isVisible()) {
            open = 5;
            macroPanel->draw(ctx);
        } else if (eventPanel && eventPanel->isVisible()) {
            open = 6;
            eventPanel->draw(ctx);
        } else if (listing && listing->isVisible()) {
            open = 7;
            listing->draw(ctx);
        } else if (undoDialog->isVisible()) {
            open = 2;
            undoDialog->draw(ctx);
        } else if (patternOptions->isVisible()) {
            open = 1;
            patternOptions->draw(ctx);
        }
        focus = open;
    }

    if (header != 0.0f) {
        if (mixer.isVisible()) {
            // Replaces the panel number set above. The next drawing reads it to leave out the row
            // numbers.
            focus = 8;
            mixer.draw(ctx);
        }
        if (infoBar && infoBar->isVisible()) {
            // The bar follows the selection: a block switches it to mode 1 and the end of the
            // block to mode 0. Outside concert mode its height changes too: 30 without a block,
            // 120 with one, 240 in the horizontal grid.
            const bool block = ei.selection.active;
            if (!block && infoBar->mode == 1) {
                infoBar->mode = 0;
                if (!concert) infoBar->setHeight(30, true);
            } else if (block && infoBar->mode != 1) {
                infoBar->savedMode = infoBar->mode;
                infoBar->mode = 1;
                if (!concert) infoBar->setHeight(ei.isHorizontal() ? 240 : 120, true);
            }
            if (!concert) {
                const PelornSubrow* at =
                    g.pattern ? g.pattern->getRow(ei.cursor.channel, ei.cursor.row, ei.cursor.subrow)
                              : nullptr;
                static const PelornSubrow empty;
                infoBar->drawFor(ctx, at ? *at : empty);
            }
        }
        auto* view =
            editor && editor->mainFrame ? dynamic_cast<EditorView*>(editor->mainFrame->window()) : nullptr;
        if (view && view->isHelpVisible()) {
            const int left = rectangle.right - view->getHelpWidth() - gap;
            Point off;
            g.getPatternOffset(off, 3, true);
            ctx->setFillColour(COLOUR_BLACK);
            // Beside the pop-up and under it, never across the toolbar above it: the picture
            // keeps nothing of a wider page there.
            const int top = std::max(off.y - rowH - 2 * q, rectangle.top + view->helpGap);
            ctx->fillRect(Rect{left, top, rectangle.right, rectangle.bottom});
        }

        if (!concert) {
            const Rect band{0, H - lh - 2 * gap, W, H};
            // The two buttons at the left are squares as high as the band. With a font size of 16
            // and a margin of 4 they cover 0 to 24 and 24 to 48, and the status text has the rest.
            const int side = band.height();
            ctx->setFillColour(COLOUR_BLACK);
            ctx->fillRect(band);
            ctx->setFont("Arial", lh, 1);
            bool lit = false;
            // The height is tested above 0 because it is the divisor below.
            if (infoBar && infoBar->isVisible() && infoBar->height > 0) {
                const float shownHeight = infoBar->closing > 0.0f ? infoBar->closing : infoBar->shown;
                const unsigned f = unsigned(std::lround(shownHeight));
                const unsigned h = unsigned(infoBar->height);
                // Compares the square of the open part with about half, so the button lights when
                // the bar is roughly 71 percent open. For a height of 120, 85 pixels give 127 and
                // stay dark, while 86 give 130 and light it.
                lit = f * f * 255u / (h * h) > 128u;
            }
            const Rect help{0, band.top, side, band.bottom};
            ctx->setFillColour(Theme::palette[lit ? 9 : 8]);
            ctx->fillRect(help);
            ctx->setFontColour(lit ? COLOUR_WHITE : COLOUR_BLACK);
            ctx->drawString("?", help, false, 9);
            const bool images = patternImage.imagery.mode != 0;
            const Rect box{side, band.top, 2 * side, band.bottom};
            ctx->setFillColour(Theme::palette[images ? 9 : 8]);
            ctx->fillRect(box);
            ctx->setFontColour(images ? COLOUR_WHITE : COLOUR_BLACK);
            ctx->drawString(patternImage.imagery.mode == 2 ? "#" : "$", box, false, 9);
            const Rect rest{2 * side, band.top, W, band.bottom};
            ctx->setFillColour(Theme::palette[8]);
            ctx->fillRect(rest);
            if (!(pageEditor && pageEditor->splash && pageEditor->splash->isVisible())) {
                // One line fits here, so the text is cut at the first line break; without one it
                // is shown in full.
                const std::string line = statusBarText.substr(0, statusBarText.find_first_of("\r\n"));
                ctx->setFontColour(COLOUR_WHITE);
                ctx->drawString(line.c_str(), Rect{rest.left + gap, rest.top, rest.right, rest.bottom}, false,
                                8);
            }
            // Remembered as painted, so that markChanges() can tell when the figure on the page is
            // out of date.
            shownLoad = loadText();
            if (!shownLoad.empty()) {
                const char* load = shownLoad.c_str();
                ctx->setFontColour(COLOUR_DARKERGREY);
                ctx->drawString(load, Rect{rest.left, rest.top, rest.right - 2 * gap, rest.bottom}, false,
                                10);
            }
        }
        if (scope.isVisible()) {
            // A box of 400 by 300 pixels, 100 away from the right and bottom edges, with a black
            // border of 4 pixels around the scope.
            const Rect box{W - 500, H - 400, W - 100, H - 100};
            ctx->setFillColour(COLOUR_BLACK);
            ctx->fillRect(box);
            scope.draw(ctx, Rect{box.left + 4, box.top + 4, box.right - 4, box.bottom - 4});
        }
    }
    // Last, so it covers the rest, and outside the header test, so it shows even while the header
    // is folded away.
    if (pageEditor && pageEditor->splash && pageEditor->splash->isVisible()) pageEditor->splash->draw(ctx);
}

// ---- row numbers -----------------------------------------------------------------------------

void PelornPatternEditorUI::drawRowNumbers(IDrawContext& ctx, Rect r)
{
    // Copies the numbers from two ready-made strips holding all 256 rows, one plain and one lit,
    // instead of drawing text for each row every time.
    PelornPatternUI& g = grid();
    PelornEditInfo& ei = info();
    const int rowH = std::max(ei.rowHeight, 1);
    const int q = ei.charQuarter;
    const int Wn = 3 * (ei.channelGap + ei.charWidth);
    const int gap = Control::font.margin;
    const bool concert = _global && _global->concert;
    const ColourRGB background = concert ? COLOUR_BLACK : Theme::palette[9];
    // Leaves before a strip without width could be created.
    if (Wn <= 0) return;

    // The horizontal grid keeps its strips in the same two members but in another shape, so this
    // size test also rebuilds them when the grid turns.
    if (!rowNumbers || rowNumbers->width() != Wn || rowNumbers->height() != 256 * rowH) {
        rowNumbers = std::make_unique<VSTDrawContext>();
        rowNumbersLit = std::make_unique<VSTDrawContext>();
        const bool light = lightTheme();
        for (VSTDrawContext* image : {rowNumbers.get(), rowNumbersLit.get()}) {
            image->createTransparent(Wn, 256 * rowH);
            image->setFont("Quorvalen-Regular", rowH, 0);
            image->clear(background);
        }
        char text[12];
        for (int row = 0; row < 256; ++row) {
            // At least three digits: row 7 reads 007.
            std::snprintf(text, sizeof text, "%.3d", row);
            const Rect box{0, row * rowH, Wn, (row + 1) * rowH};
            ColourRGB colour = Theme::palette[10];
            if (light) {
                const int kind = g.background.kind[row];
                colour = Theme::palette[lightNumberColour(kind)];
            }
            rowNumbers->setFontColour(colour);
            rowNumbers->drawString(text, box, false, 9);
            rowNumbersLit->setFontColour(COLOUR_WHITE);
            rowNumbersLit->drawString(text, box, false, 9);
        }
    }
    const int visible = ei.isHorizontal() ? ei.visibleX : ei.visibleY;
    ctx.setFillColour(background);
    ctx.fillRect(Rect{0, r.top, r.left + 2 * q + Wn + gap, r.top + (visible + 1) * rowH});
    if (!g.pattern) return;

    const int scroll = ei.scroll.y;
    const int x = r.left + 2 * q;
    // A negative scroll starts at row 0, pushed down by the missing rows: with a scroll of -2 and
    // rows of 16 pixels the first number stands 32 below the top.
    const int first = std::max(scroll, 0);
    const int count = std::min(visible + 1, g.pattern->length() - scroll);
    int y = r.top + (scroll < 0 ? -scroll * rowH : 0);
    for (int n = 0, row = first; n < count && row < g.pattern->length(); ++n, ++row) {
        rowNumbers->copyFrom(&ctx, Rect{x, y, x + Wn, y + rowH}, Point{0, row * rowH});
        // An expanded row leaves a gap for its subrows before the next row.
        const int next = r.top + ei.getCellY(Position{0, 0, 0, int16_t(row + 1), 0}, -1);
        y += rowH;
        if (next > y) {
            Rect gapRect{x, y, x + Wn, next};
            drawRowNumbersGap(&g, ctx, gapRect, row);
            y = next;
        }
    }
}

void PelornPatternEditorUI::drawRowNumbers_X(IDrawContext& ctx, Rect r)
{
    PelornPatternUI& g = grid();
    PelornEditInfo& ei = info();
    const int rowH = std::max(ei.rowHeight, 1);
    const int q = ei.charQuarter;
    // Four characters wide, matching the label's space and three digits.
    const int Wx = 4 * ei.charWidth;
    const int W = frameRect().width() > 0 ? pageArea().right : rectangle.width();
    if (Wx <= 0) return;
    if (!rowNumbers || rowNumbers->width() != 256 * Wx || rowNumbers->height() != rowH + q) {
        rowNumbers = std::make_unique<VSTDrawContext>();
        rowNumbersLit = std::make_unique<VSTDrawContext>();
        const ColourRGB text = lightTheme() ? Theme::palette[7] : Theme::palette[9];
        char label[16];
        for (VSTDrawContext* image : {rowNumbers.get(), rowNumbersLit.get()}) {
            image->create(256 * Wx, rowH + q, COLOUR_BLACK);
            image->setFont("Arial", rowH - 1, 1);
            image->setFontColour(image == rowNumbers.get() ? text : COLOUR_WHITE);
            for (int n = 0; n < 256; ++n) {
                // Each cell starts a quarter character in, so the black the strip was created with
                // shows between the numbers as a separator.
                const Rect cell{n * Wx + q, 0, (n + 1) * Wx, rowH + q};
                image->setFillColour(Theme::palette[8]);
                image->fillRect(cell);
                std::snprintf(label, sizeof label, " %03d", n);
                image->drawString(label, cell, false, 9);
            }
        }
    }
    ctx.setFillColour(Theme::palette[8]);
    ctx.fillRect(Rect{r.left, r.top + q, W, r.top + rowH + q});
    if (!g.pattern) return;
    const int first = std::max(ei.scroll.x, 0);
    const int count = std::min(ei.visibleX + 1, g.pattern->length() - first);
    ctx.setFillColour(COLOUR_BLACK);
    ctx.fillRect(Rect{0, r.top + q, r.left, r.top + rowH + q});
    int x = r.left;
    for (int n = 0, row = first; n < count && x < W; ++n, ++row) {
        // Cut at the page's right edge. The copy is narrowed rather than shrunk, because the
        // source is given as a point.
        rowNumbers->copyFrom(&ctx, Rect{x, r.top + q, std::min(x + Wx, W), r.top + rowH + q},
                             Point{row * Wx, 0});
        const int next = r.left + ei.getCellX(Position{0, 0, 0, int16_t(row + 1), 0}, -1);
        x += Wx;
        if (next > x && x < W) {
            Rect gapRect{x, r.top + q, std::min(next, W), r.top + rowH + q};
            drawRowNumbersGap_X(&g, ctx, gapRect, row);
            x = next;
        }
    }
    ctx.setFillColour(COLOUR_BLACK);
    // Closes the row with the same narrow black separator after the last number, unless the page
    // ends first.
    if (x < W) ctx.fillRect(Rect{x, r.top + q, std::min(x + q, W), r.top + rowH + q});
}

void PelornPatternEditorUI::drawRowNumbersGap(PelornPatternUI* g, IDrawContext& ctx, Rect& r, int row)
{
    // The 0.1 keeps a value just under a whole number from losing a subrow: 3.9999 still gives 4.
    const int resolution = int(g->getResolution(row) + 0.1);
    if (resolution <= 1) return;
    const int rowH = std::max(info().rowHeight, 1);
    ctx.setFont(&info().font);
    ctx.setFontColour(scaled(Theme::palette[10], 0.666f));
    char text[8];
    // Starts at 1, since subrow 0 is the row itself and already has its number. With 4 subrows the
    // gap receives .01, .02 and .03, one row height apart.
    for (int s = 1; s < resolution; ++s) {
        std::snprintf(text, sizeof text, ".%02d", s % 100);
        const Rect line{r.left, r.top + (s - 1) * rowH, r.right, r.top + s * rowH};
        // The gap may be shorter than the number of subrows asks for; labels beyond it would run
        // into the next row.
        if (line.top >= r.bottom) break;
        ctx.drawString(text, line, false, 9);
    }
}

void PelornPatternEditorUI::drawRowNumbersGap_X(PelornPatternUI* g, IDrawContext& ctx, Rect& r, int row)
{
    const int resolution = int(g->getResolution(row) + 0.1);
    if (resolution <= 1) return;
    // One subrow takes as much width as a row number, four characters; at least 1 keeps the cells
    // moving on.
    const int step = std::max(4 * info().charWidth, 1);
    ctx.setFont("Arial", std::max(info().rowHeight - 1, 1), 1);
    ctx.setFontColour(scaled(Theme::palette[10], 0.666f));
    char text[8];
    for (int s = 1; s < resolution; ++s) {
        std::snprintf(text, sizeof text, ".%02d", s % 100);
        // As in the vertical gap, but the labels run to the right, and the loop stops at the gap's
        // right edge, which may be the page's edge.
        const Rect cell{r.left + (s - 1) * step, r.top, r.left + s * step, r.bottom};
        if (cell.left >= r.right) break;
        ctx.drawString(text, cell, false, 9);
    }
}

void PelornPatternEditorUI::drawRowNumbersCursor(IDrawContext& ctx, Point offset, const PelornPlayback& pb,
                                                 Imagery::Offset* at)
{
    const PelornPatternUI& g = grid();
    const PelornEditInfo& ei = grids.editInfo;
    // The lit strip is made by drawRowNumbers(), which may not have run yet. The horizontal grid
    // is left out because its strip is laid out sideways.
    if (!g.pattern || !onPattern(pb, g.pattern) || ei.isHorizontal() || !rowNumbersLit) return;
    // A given offset replaces the playback's own row.
    const int row = at ? at->row : pb.row;
    if (row < 0 || row >= g.pattern->length()) return;
    const int rowH = std::max(ei.rowHeight, 1);
    const int y = offset.y + ei.getCellY(Position{0, 0, 0, int16_t(row), 0}, -1);
    // Rows scrolled out above or lying below the page are skipped.
    if (y + rowH < offset.y || y > rectangle.bottom) return;
    const int Wn = 3 * (ei.channelGap + ei.charWidth);
    rowNumbersLit->copyFrom(&ctx, Rect{2 * ei.charQuarter, y, 2 * ei.charQuarter + Wn, y + rowH},
                            Point{0, row * rowH});
}

void PelornPatternEditorUI::drawPlaybackCursor(IDrawContext& ctx, Point offset, const PelornPlayback& pb,
                                               Imagery::Offset* at)
{
    const PelornPatternUI& g = grid();
    const PelornEditInfo& ei = grids.editInfo;
    if (!g.pattern || !onPattern(pb, g.pattern)) return;
    int row = pb.row;
    double fraction = 0.0;
    if (at) {
        row = at->row;
        if (at->tick > 0 && patternImage.imagery.resolution > 0)
            fraction = double(at->tick) / patternImage.imagery.resolution;
    } else {
        // The part of the position after the point moves the line within its row: at 12.25 with
        // rows of 16 pixels it stands 4 pixels below the row's top.
        fraction = pb.position - std::floor(pb.position);
        // With the host's time followed, the line stays at the start of the row.
        if (ei.engine && ei.engine->followHostTime && ei.engine->time.flags != 0) fraction = 0.0;
    }
    if (row < 0 || row >= g.pattern->length()) return;
    const int rowH = std::max(ei.rowHeight, 1);
    const int W = rectangle.width();
    const int first = pb.range.firstChannel;
    // Limited to the last channel, since the channel after it is asked for below to find the far
    // edge.
    const int last = std::min<int>(pb.range.lastChannel, PelornEditInfo::kChannels - 1);
    ctx.setLineColour(ei.isHorizontal() && patternImage.imagery.mode == 0 ? Theme::palette[11]
                                                                          : COLOUR_WHITE);
    // An eighth of the font size but at least one pixel: a size of 24 gives 3.
    ctx.setLineWidth(std::max(Control::font.size / 8, 1));
    if (!ei.isHorizontal()) {
        if (row < ei.scroll.y) {
            // The row is scrolled out above. The width is set back here too, because this return
            // skips the reset at the end.
            ctx.setLineWidth(1);
            return;
        }
        const int y = offset.y + ei.getCellY(Position{0, 0, 0, int16_t(row), 0}, -1) + int(rowH * fraction);
        // A playback from the first channel on also crosses the row numbers; any other begins at
        // its own first channel.
        int left = first == 0 ? 2 * ei.charQuarter
                              : offset.x + ei.getCellX(Position{int16_t(first), 0, 0, 0, 0}, -1);
        int right = std::min(offset.x + ei.getCellX(Position{int16_t(last + 1), 0, 0, 0, 0}, -1), W);
        // In this image mode the line spans the whole page, whatever channels the playback covers.
        if (patternImage.imagery.mode == 2) {
            left = 0;
            right = W;
        }
        ctx.moveTo(Point{left, y});
        ctx.lineTo(Point{right, y});
    } else {
        // Rows run to the right here and are four characters wide, so the fraction is measured
        // against that width instead of the row height.
        const int x =
            offset.x + ei.getCellX(Position{0, 0, 0, int16_t(row), 0}, -1) + int(4 * ei.charWidth * fraction);
        const int top = offset.y + ei.getCellY(Position{int16_t(first), 0, 0, 0, 0}, -1);
        const int bottom = offset.y + ei.getCellY(Position{int16_t(last + 1), 0, 0, 0, 0}, -1);
        ctx.moveTo(Point{x, top});
        ctx.lineTo(Point{x, bottom});
    }
    // Set back to 1, as later lines drawn on the same context would otherwise be as thick as this
    // one.
    ctx.setLineWidth(1);
}

} // namespace Qx
