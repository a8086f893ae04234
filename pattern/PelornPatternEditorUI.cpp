/*
 * Builds the pattern editor page, keeps its layout and state in step and takes it down again.
 * Pattern, cursor, scroll and font live in one edit info that both grids share, so a change made
 * through the active grid also holds for the other layout. updateSize() is the centre of the
 * layout: it applies the font first, because strips, panels and image resolution are all measured
 * from the metrics that gives, and then places the parts inside the window. State changes mostly
 * just mark cells or the page dirty. The render thread reaches the image store through pointers
 * set in the constructor and withdrawn in the destructor under the song's lock.
 */
#include "pattern/PelornPatternEditorUI.h"

#include "base/Theme.h"
#include "editor/PelornSplashUI.h"
#include "engine/Global.h"
#include "engine/Pelorn.h"
#include "formula/PelornFormula.h"
#include "score/Formats.h"
#include "ui/EditorView.h"
#include "ui/GraphicsCanvas.h"
#include "ui/IFrame.h"
#include "ui/VSTMainFrame.h"

#include <algorithm>
#include <cmath>

namespace Qx {

namespace {
// Ticks of the pattern images per row: one per pixel along the time axis.
int imageResolution(const PelornEditInfo& info)
{
    // A row is four characters wide in the horizontal layout and one row height tall in the
    // vertical one: a charWidth of 8 gives 32 ticks, a rowHeight of 16 gives 16. The vertical
    // value is kept at 1 or more, since rowHeight is 0 until a font has been applied.
    const int n = info.isHorizontal() ? 4 * info.charWidth : info.rowHeight;
    return info.isHorizontal() ? std::min(n, 256) : std::clamp(n, 1, 256);
}
} // namespace

// ---- pattern images ------------------------------------------------------------------------

void PelornPatternEditorUI::PatternImage::setMode(int mode)
{
    // Setting the mode already in force keeps what was recorded so far.
    if (mode == imagery.mode) return;
    imagery.clear();
    Imagery::store(imagery.peak, 0.0f);
    Imagery::store(imagery.mode, int32_t(mode));
    // Mode 2 leaves showMask as it stands; it is not cleared here.
    if (grids && mode != 2) grids->editInfo.showMask = 1;
}

// ---- construction ----------------------------------------------------------------------------

PelornPatternEditorUI::PelornPatternEditorUI(const Rect& rect, int, PelornEditor* editor)
    : PelornPage(rect, 0, BitmapPtrType<VSTBitmap>(), editor, PELORN_CLASS_PATTERNEDITOR, nullptr),
      toolbar(*this), grids(editor), mixer(editor, grids), scoreView(new Score::Piano), scope(editor),
      pageEditor(editor)
{
    patternImage.grids = &grids;
    std::fill(std::begin(scorePart.instruments), std::end(scorePart.instruments), 1);
    std::fill(std::begin(scorePart.transpose), std::end(scorePart.transpose), 0.0);
    std::fill(std::begin(scorePart.channels), std::end(scorePart.channels), 1);
    scoreView.format->part = &scorePart;
    scoreView.page = this;
    scoreView.engine = engine;
    registerGraphicsCanvas();
    // Without an engine there is no song: the grids then start with a null pattern, which is why
    // the methods below test for one.
    PelornModule* module = engine ? &engine->song : nullptr;
    patternOptions = std::make_unique<PelornPatternOptionsUI>(this);
    undoDialog = std::make_unique<PelornUndoUI>(editor, module);

    // Both grids record into the one undo history, so an edit made in one layout can be undone in
    // the other.
    for (PelornPatternUI* g : {static_cast<PelornPatternUI*>(grids.horizontal.get()),
                               static_cast<PelornPatternUI*>(grids.vertical.get())}) {
        (*g)(module ? &module->patterns[0] : nullptr, editor, &undoDialog->history, Rect{0, 0, 0, 0});
        g->setPage(this);
    }
    grid().updateChannels();

    patternImage.engine = engine;
    if (engine) {
        // The render thread records into the store from here on.
        engine->imagery = &patternImage.imagery;
        engine->patternImages = &patternImage;
    }

    // A maker that was not registered leaves its panel null, so every later use of these panels
    // tests the pointer first.
    const PagePanelMakers& makers = pagePanelMakers();
    if (makers.infoBar) infoBar.reset(makers.infoBar(editor, &grids.editInfo));
    setCoveringPanel(infoBar.get());
    if (makers.formula) formulaPanel.reset(makers.formula(editor));
    if (makers.macro) macroPanel.reset(makers.macro(editor));
    if (makers.event) eventPanel.reset(makers.event(editor));
    if (makers.listing) listing.reset(makers.listing(editor));

    setCurrentLayer(0, false);
    // Forced, because the grids already point at pattern 0 from the loop above. Without force the
    // call would return early and leave the selection, the backgrounds and the current order
    // unset.
    setCurrentPattern(0, true);
}

PelornPatternEditorUI::~PelornPatternEditorUI()
{
    if (engine) {
        // No render block may still be recording into the store when it goes.
        engine->song.lock(kLockForever);
        // The engine's pointers are cleared only if they still lead to this page's store; one that
        // has since been set to another store stays.
        if (engine->imagery == &patternImage.imagery) engine->imagery = nullptr;
        if (engine->patternImages == &patternImage) engine->patternImages = nullptr;
        engine->song.unlock();
    }
    // The grids hold a plain pointer to the information bar and outlive it, as members go only
    // after this body has run. It must be taken back before the bar is deleted.
    setCoveringPanel(nullptr);
    undoDialog.reset();
    infoBar.reset();
    patternOptions.reset();
    formulaPanel.reset();
    macroPanel.reset();
    eventPanel.reset();
    listing.reset();
    rowNumbers.reset();
    rowNumbersLit.reset();
}

// ---- state -----------------------------------------------------------------------------------

int PelornPatternEditorUI::getCurrentPattern() const
{
    // Without a pattern the answer is 0, the same as for the first pattern.
    const PelornPattern* p = grid().pattern;
    return p ? p->index : 0;
}

int PelornPatternEditorUI::getCurrentRow() const
{
    return grids.editInfo.cursor.row;
}

void PelornPatternEditorUI::markAllCells(int bits)
{
    if (grid().pattern) grid().markAll(bits);
}

void PelornPatternEditorUI::markChannel(int channel, int bits)
{
    PelornPatternUI& g = grid();
    // A channel out of range, -1 included, is ignored. The row of -1 passed on stands for every
    // row.
    if (!g.pattern || channel < 0 || channel >= PelornPatternUI::kChannels) return;
    g.setDirty(true, channel, -1, bits);
}

void PelornPatternEditorUI::rebuildBackground(PelornPatternUI& g, bool force)
{
    // The annotations' change mark is taken back only when the background reports that it was
    // updated; otherwise it stays for the next call.
    if (g.pattern && g.background.update(*g.pattern, force)) g.pattern->annotations.setChanged(0);
}

void PelornPatternEditorUI::setCurrentPattern(int p, bool force)
{
    // An index from a damaged order list or a command number never reaches the song.
    if (!engine || p < 0 || p >= PelornModule::kPatterns) return;
    PelornPattern* next = &engine->song.patterns[p];
    PelornPatternUI& g = grid();
    if (g.pattern == next && !force) return;
    // The pattern being left is compacted before the switch. With force this also happens when the
    // same pattern is set again.
    if (g.pattern) g.pattern->tracks.compact();
    if (g.pattern != next || force) {
        g.pattern = next;
        g.markAll(PelornPatternUI::kAllBits);
    }
    PelornEditInfo& ei = info();
    // The selection is bound to the new pattern first, so that the check after it runs against
    // that pattern and not the one being left.
    ei.setPattern(next);
    ei.selection.check();
    if (ei.undo) ei.undo->hold(*next);
    // The cached row-number pictures were drawn for the previous pattern; empty pointers have them
    // made anew.
    rowNumbers.reset();
    rowNumbersLit.reset();
    // The hidden grid is switched too, so that a later change of layout finds the same pattern and
    // a background that fits it.
    for (PelornPatternUI* other : {static_cast<PelornPatternUI*>(grids.vertical.get()),
                                   static_cast<PelornPatternUI*>(grids.horizontal.get())}) {
        other->pattern = next;
        rebuildBackground(*other, true);
    }

    // The order position is kept only if its entry holds this pattern in the current layer. With
    // the editor on order 5 and pattern 12 in that entry, choosing pattern 12 keeps 5 and choosing
    // pattern 13 gives -1, no position.
    int order = -1;
    if (pageEditor && pageEditor->order >= 0 && pageEditor->order < PelornOrder::kEntries) {
        const PelornOrderEntry& e = engine->song.order.entries[pageEditor->order];
        const int layer = std::clamp(currentLayer, 0, PelornOrderEntry::kLayers - 1);
        if (e.layer[layer] == p) order = pageEditor->order;
    }
    // Forced, since the order number may be the same as before, for instance -1 twice, while the
    // playbacks must still be prepared for the new pattern.
    setCurrentOrder(order, true);

    // The cursor is shared and still stands where the previous pattern left it, so it is checked
    // again here.
    g.checkCursor(true);
    g.markAll(PelornPatternUI::kAllBits);
    if (listing) {
        listing->setDirty(true);
        listing->resetColours();
    }
    // The images recorded so far belong to the pattern that was left.
    patternImage.imagery.clear();
    setDirty(true, -1);
}

void PelornPatternEditorUI::setCurrentOrder(int o, bool force)
{
    if (o == currentOrder && !force) return;
    currentOrder = o;
    if (engine && engine->playMode <= 3) {
        engine->prepareSong(false, nullptr, false);
        // The first context is prepared even while it is idle, the others only when they are not.
        // A context may be missing or have no pattern, and both cases are skipped.
        for (int i = 0; i < PelornPlaybacks::kContexts; ++i) {
            PelornPlayback* c = engine->playbacks.contexts[i];
            if (!c || !c->pattern) continue;
            if (i == 0 || c->state != PelornPlaybackInfo::Idle)
                engine->preparePattern(c->pattern->index, false, nullptr);
        }
    }
    setDirty(true, -1);
}

void PelornPatternEditorUI::setCurrentLayer(int l, bool force)
{
    if (l == currentLayer && !force) return;
    currentLayer = l;
    setDirty(true, -1);
}

void PelornPatternEditorUI::updateAll(bool full)
{
    if (full) {
        flush(true);
        patternImage.releaseBitmaps();
    }
    // This comes first because it applies the font: the background and channels rebuilt below are
    // measured with the metrics it sets.
    updateSize(true);
    PelornPatternUI& g = grid();
    rebuildBackground(g, true);
    g.updateChannels();
    if (g.pattern)
        for (int c = 0; c < PelornPatternUI::kChannels; ++c) {
            g.headers[c].dirty = true;
            markChannel(c, PelornPatternUI::kAppearance);
        }
    mixer.setAllDirty();
    if (pageEditor) pageEditor->updateInstrumentMenu();
}

void PelornPatternEditorUI::reset()
{
    resetView();
    clearUndo();
}

// Puts the view back to pattern 0 and its start state but leaves the undo history alone; reset()
// adds that. The metrics are derived again by updateAll(), so it has to follow the edit info's
// reset.
void PelornPatternEditorUI::resetView()
{
    setCurrentPattern(0, true);
    info().reset();
    updateAll(true);
    patternImage.imagery.clear();
    if (listing) listing->resetColours();
    setFocus(0);
}

void PelornPatternEditorUI::clearUndo()
{
    undoDialog->setVisible(false);
    undoDialog->restart();
}

Rect PelornPatternEditorUI::frameRect() const
{
    if (editor && editor->mainFrame && editor->mainFrame->root()) return editor->mainFrame->root()->getSize();
    // Without a window the page lays itself out in its own rectangle.
    return Rect{0, 0, rectangle.width(), rectangle.height()};
}

// Works on a copy of the font, so that setFont() can compare it with the one in force and do
// nothing when they are equal. That lets updateSize() call this every time.
void PelornPatternEditorUI::prepareActive()
{
    PelornEditInfo& ei = info();
    FontInfo font = ei.fontInfo;
    if (font.name[0] == 0) mapFontName(font.name, "Quorvalen");
    if (engine) font.size = engine->gridFontSize;
    // A width of -1 means not chosen yet. It depends on the name and size settled above, so the
    // order matters: at size 12 the fixed font named here gets 12 and every other font 0.
    if (font.width == -1) font.width = std::strcmp(font.name, "Quorvalen-Regular") == 0 ? font.size : 0;
    font.dpi = 96;
    grid().setFont(&font);
}

Rect PelornPatternEditorUI::pageArea() const
{
    const Rect F = frameRect();
    Rect A{0, 0, F.width(), F.height()};
    auto* view =
        editor && editor->mainFrame ? dynamic_cast<EditorView*>(editor->mainFrame->window()) : nullptr;
    // The docked help takes its width from the right, never below an empty area: a window 1200
    // wide with 300 of help leaves 900.
    if (view && view->isHelpVisible()) A.right = std::max(0, A.right - view->getHelpWidth());
    return A;
}

Rect PelornPatternEditorUI::gridArea() const
{
    Rect G = pageArea();
    const int W = G.width();
    // In concert mode a visible information bar gets the right third. For W = 1000 the integer
    // division gives the bar 333 and the grid 667.
    if (_global && _global->concert && infoBar && infoBar->isVisible()) G.right = W - W / 3;
    return G;
}

void PelornPatternEditorUI::updateSize(bool force)
{
    const Rect F = frameRect();
    const int W = F.width();
    const int H = F.height();
    PelornEditInfo& ei = info();
    PelornPatternUI& g = grid();

    prepareActive();
    const int rowH = ei.rowHeight;
    const int cw = ei.charWidth;
    const int gap = ei.channelGap;
    const int q = ei.charQuarter;
    // A row height of 0 means no font has been applied yet, and the controls then keep their
    // static defaults. A height of 16 gives a control font of width 12 and size 15.
    if (rowH != 0) {
        Control::font.width = (6 * rowH) / 8;
        Control::font.size = rowH - 1;
        // Surfaces and cached text drawn at the old cell size cannot be reused, but they are
        // dropped only when a metric really differs, as making them again costs time.
        if (Control::pattern_font_size.width != gap + cw || Control::pattern_font_size.height != rowH ||
            Control::font.margin != q) {
            Control::pattern_font_size = Size{gap + cw, rowH};
            Control::font.margin = q;
            Control::font.lift = q - 1;
            g.releaseSurfaces();
            if (g.text) g.text->clear();
            markAllCells();
        }
    }
    const int n = imageResolution(ei);
    if (n != patternImage.imagery.resolution) patternImage.imagery.setResolution(n);
    // The early return stands after the font, metrics and image resolution, so a zoom takes effect
    // there even when the window keeps its size.
    if (!force && rectangle == (Rect{0, 0, W, H})) return;

    // Read only now, because the block above may just have changed both values.
    const int pad = Control::font.margin;
    const int th = Control::font.size;
    toolbar.flush();
    toolbar.setDirty(true);
    toolbar.setColour(Theme::palette[17]);
    toolbar.getControls().setBackground(Theme::palette[0]);

    const Rect A = pageArea();
    const Rect G = gridArea();
    auto* view =
        editor && editor->mainFrame ? dynamic_cast<EditorView*>(editor->mainFrame->window()) : nullptr;
    const bool concert = _global && _global->concert;
    if (concert && infoBar && infoBar->isVisible()) infoBar->setSize(Rect{G.right, 0, A.right, H});
    // A page that narrows (the help docked or widened, a smaller window) keeps the cursor's
    // channel in view.
    const int shownX = ei.visibleX, shownY = ei.visibleY;
    g.setSize(G, true);
    // Along the horizontal axis a loss always counts. The vertical count matters only in the
    // horizontal layout, where it is the number of channels and not of rows.
    if (ei.visibleX < shownX || (ei.isHorizontal() && ei.visibleY < shownY)) g.checkCursor(true);
    Point off;
    g.getPatternOffset(off, 3, true);
    const Rect R{off.x, off.y, rectangle.right, rectangle.bottom};
    toolbar.setSize(Rect{0, 0, concert ? R.right : W, off.y});
    patternOptions->updateSize();
    mixer.updateSize(Rect{0, off.y, A.right, H});
    if (infoBar) {
        if (concert)
            infoBar->setSize(Rect{A.right, off.y, A.right, H});
        else
            // Above the status line, where the bar places itself when it draws.
            infoBar->setSize(Rect{0, H - th - 2 * pad - infoBar->height, A.right, H - th - 2 * pad});
    }
    if (formulaPanel) formulaPanel->updatePosition(ei, false);

    // A frame without a usable height gives a page one row high: with a margin of 2 and rows of 16
    // pixels that is 20.
    const int height = H <= 1 ? 2 * pad + Control::pattern_font_size.height : H;
    const Rect next{0, 0, W, height};
    if (next != rectangle) {
        const bool resized = next.width() != rectangle.width() || next.height() != rectangle.height();
        rectangle = next;
        // Cached pictures go only when the size changes; a page that merely moved keeps them.
        if (resized) flush(false);
    }
    if (view) view->setHelpOffset(6 * pad + th, 2 * pad + th);
    if (editor && editor->page) editor->page->setDirty(true);
    setDirty(true, -1);
}

bool PelornPatternEditorUI::setSize(Rect next)
{
    // A height below 2 is replaced by one row plus its margins. The rectangle set here decides the
    // layout only without a window, because updateSize() otherwise takes its size from the frame.
    if (next.height() < 2)
        next.bottom = next.top + Control::pattern_font_size.height + 2 * Control::font.margin;
    const bool resized = next.width() != rectangle.width() || next.height() != rectangle.height();
    rectangle = next;
    if (resized) flush(false);
    updateSize(true);
    return true;
}

void PelornPatternEditorUI::showUI(bool show, bool animate)
{
    PelornEditInfo& ei = info();
    PelornPatternUI& g = grid();
    if (ei.scroll.y == -1 && g.pattern && g.pattern->hasRow0Annotation()) ei.scroll.y = 0;
    ei.showUI(show, animate);
    // Set at once, the page is laid out as a fresh one with the headers so. Fading, the grid keeps
    // the area a fresh layout gives it, its cells placed by the fade's offset, and holds the rows
    // and channels that fit once the fade ends.
    if (!animate) updateSize(true);
    Point o;
    // Takes the offset at the fade's end and not its current value, so that the grid holds the
    // tracks it will need then.
    ei.getPatternOffset(o, false, show ? 1.0 : 0.0);
    g.setSize(gridArea(), o, show);
    // The hidden page's cells lay over the toolbar's corner: it is placed and drawn again whole.
    if (show) {
        toolbar.placeCornerButtons();
        toolbar.flush();
        toolbar.setDirty(true);
    }
    setDirty(true, -1);
}

void PelornPatternEditorUI::saveUIState()
{
    // Only the EditInfoState part is copied, so the selection, clipboard and undo history are not
    // saved. A second save before a restore replaces the first.
    if (!savedState) savedState = std::make_unique<EditInfoState>();
    *savedState = static_cast<const EditInfoState&>(info());
    // The engine's own global state is preferred to the shared one; with neither, the formula
    // state is left as it is.
    if (Global* g = engine && engine->global && *engine->global ? *engine->global : _global)
        g->formula.init();
}

void PelornPatternEditorUI::restoreUIState()
{
    if (!savedState) return;
    info() = *savedState;
    // A font size without keys was never animated, so there is no zoom to bring back.
    if (!savedState->fontSize.keys.empty()) {
        const int size = int(savedState->fontSize.get());
        grid().setFontSize(size, 0, &Anim<float>::smoother);
    }
    updateAll(false);
    // The header fade is not part of the saved state, so the headers are simply set to shown,
    // without a fade.
    showUI(true, false);
    // A saved state serves once: a second restore without a new save returns at the top.
    savedState.reset();
}

void PelornPatternEditorUI::flush(bool all)
{
    // A partial flush renews only the toolbar. A full one also drops the row numbers, the
    // piano-roll pictures, the grid's surfaces and its cached text, and marks every cell for
    // drawing.
    if (all) {
        rowNumbers.reset();
        rowNumbersLit.reset();
    }
    toolbar.flush();
    toolbar.setDirty(true);
    toolbar.setColour(Theme::palette[17]);
    toolbar.getControls().setBackground(Theme::palette[0]);
    if (all) {
        patternImage.releaseBitmaps();
        PelornPatternUI& g = grid();
        g.releaseSurfaces();
        if (g.text) g.text->clear();
        markAllCells();
    }
}

bool PelornPatternEditorUI::isDirty() const
{
    if (dirty || isAnimated() || toolbar.isDirty()) return true;
    if (mixer.isVisible() && (mixer.isDirty() || mixer.isMasterDirty())) return true;
    // A change of the bar that is already marked as an area does not count here, or it would have
    // the whole page drawn.
    if (infoBar && infoBar->isVisible() && infoBar->isDirty() && !infoBarMarked) return true;
    if (pageEditor && pageEditor->splash && pageEditor->splash->isVisible())
        return pageEditor->splash->isDirty();
    return false;
}

bool PelornPatternEditorUI::isAnimated() const
{
    if (infoBar && infoBar->isVisible() && infoBar->growing) return true;
    if (patternOptions->isAnimated()) return true;
    if (engine) {
        // Modes 0 and 1 count as standing still; in any other mode the page asks to be drawn all
        // the time.
        const int mode = engine->playMode;
        if (mode != 0 && mode != 1) return true;
    }
    if (scope.isVisible() || mixer.isAnimated()) return true;
    if (_global && _global->graphics.isAnimated()) return true;
    if (pageEditor && pageEditor->splash && pageEditor->splash->isVisible())
        return pageEditor->splash->isAnimated();
    return false;
}

bool PelornPatternEditorUI::isModal() const
{
    const PelornPatternUI& g = grid();
    // The mixer is no member of ModalLayer, so it is tested separately.
    return g.amplify.open || (g.flag & 1) || modalLayer() != ModalLayer::None || mixer.isVisible();
}

void PelornPatternEditorUI::setFocus(char code)
{
    // Asking for the focus already held does nothing, so a panel is reopened by going through
    // another code first.
    if (code == focus) return;
    // The old panel closes before the new one opens, and while it closes focus still holds the old
    // code. A code without a case, such as 0, closes what was open and opens nothing.
    switch (focus) {
    case 1:
        patternOptions->setVisible(false);
        break;
    case 2:
        undoDialog->setVisible(false);
        break;
    case 4:
        if (formulaPanel) formulaPanel->close();
        break;
    case 5:
        if (macroPanel) macroPanel->close();
        break;
    case 6:
        if (eventPanel) eventPanel->close();
        break;
    case 8:
        mixer.show(false);
        break;
    default:
        break;
    }
    focus = code;
    dirty = true;
    switch (code) {
    case 1:
        patternOptions->open(grid().pattern, editor);
        break;
    case 2: {
        Point off;
        // The dialog fills the cells' place: below the headers, right of the row numbers and left
        // of the docked help.
        grid().getPatternOffset(off, 3, true);
        undoDialog->open(Rect{off.x, off.y, pageArea().right, rectangle.bottom});
        break;
    }
    case 4:
        if (formulaPanel) formulaPanel->open(grid(), false);
        break;
    case 5:
        if (macroPanel) macroPanel->open(grid(), false);
        break;
    case 6:
        if (eventPanel) eventPanel->open(grid(), false);
        break;
    case 8:
        mixer.showAll(true);
        break;
    default:
        break;
    }
}

void PelornPatternEditorUI::setCurrentOctave(int o)
{
    if (o < 0 || !editor || o == editor->octave) return;
    // Octaves above 9 are stored as 9, so asking for 12 gives 9; negative ones were turned away
    // above.
    editor->octave = uint8_t(std::min(o, 9));
    setDirty(true, -1);
    // The menu shows the octave the editor keeps.
    toolbar.octaveList().setValue(editor->octave);
    if (toolbar.octaveList().setCurrent(editor->octave)) toolbar.octaveList().setDirty(true);
}

bool PelornPatternEditorUI::setCurrentInstrument(int i)
{
    if (!editor) return false;
    // A negative number or the current instrument changes nothing and still answers true; false
    // means there is no editor or the slot is empty.
    if (i < 0 || i == editor->instrument) return true;
    if (i > 0 && engine) {
        // Instrument numbers start at 1 and slots at 0, so number 5 is tested in slot 4. Number 0
        // has no slot and skips the test.
        if (engine->song.instruments.at(i - 1).isEmpty()) return false;
    }
    if (i <= PelornModule::kInstrumentSlots && (i > 0 || IEditor::currentPage == 1)) {
        const bool changed = editor->instrument != i;
        editor->instrument = i;
        if (changed) setDirty(true, -1);
    }
    toolbar.instrumentList().setValue(i);
    toolbar.instrumentList().setCurrent(i);
    return true;
}

void PelornPatternEditorUI::setDirty(bool d, int channel)
{
    if (d) {
        if (infoBar && infoBar->isVisible()) infoBar->setDirty(true);
        if (pageEditor && pageEditor->splash && pageEditor->splash->isVisible())
            pageEditor->splash->setDirty(true);
        // Channel -1 marks the page without marking any cell, while 3 also marks the cells of
        // channel 3 and its group.
        if (channel != -1) markChannel(channel, PelornPatternUI::kAppearance);
    }
    dirty = d;
}

void PelornPatternEditorUI::setDirty(bool d, const Position& from, const Position& to)
{
    if (d) {
        if (infoBar && infoBar->isVisible()) infoBar->setDirty(true);
        if (pageEditor && pageEditor->splash && pageEditor->splash->isVisible())
            pageEditor->splash->setDirty(true);
    }
    if (grid().pattern) grid().setDirty(from, to, PelornPatternUI::kAllBits);
    dirty = d;
}

Rect PelornPatternEditorUI::getVisibleRect(bool withoutInfoBar) const
{
    Point off;
    grid().getPatternOffset(off, 3, true);
    const Rect F = frameRect();
    Rect r{off.x, 0, pageArea().right, F.height()};
    // The headers and the status line are left out only once the fade has ended at exactly 1;
    // during a fade and with the headers hidden the area has the full height.
    if (grids.editInfo.header.get() == 1.0f) {
        r.top = off.y;
        r.bottom = F.height() - (Control::font.size + 2 * Control::font.margin);
    }
    // The bar stands at the right in concert mode and at the bottom otherwise, so it is taken off
    // a different side.
    if (withoutInfoBar && infoBar && infoBar->isVisible()) {
        if (_global && _global->concert)
            r.right -= infoBar->getSize().width();
        else
            r.bottom -= infoBar->getSize().height();
    }
    return r;
}

void PelornPatternEditorUI::updateInstrumentMenu(int)
{
    if (pageEditor) pageEditor->updateInstrumentMenu();
}

// ---- host toolbar hooks ----------------------------------------------------------------------

PatternOverview* PelornPatternEditorUI::makeOverview()
{
    // Each call makes a new object, and the page keeps no pointer to it.
    return new PelornPatternUI::Thumb(pageEditor);
}

void PelornPatternEditorUI::getVisibleCounts(int& channels, int& rows) const
{
    const PelornEditInfo& ei = grids.editInfo;
    // Channels run down the screen in the horizontal layout and across it in the vertical one, so
    // the two counts swap.
    channels = ei.isHorizontal() ? ei.visibleY : ei.visibleX;
    rows = ei.isHorizontal() ? ei.visibleX : ei.visibleY;
}

void PelornPatternEditorUI::scrollTo(int channel, int row)
{
    // Both numbers are cut to 16 bits, which the grid's 64 channels and 256 rows fit into.
    grids.active().setOffset(Position{int16_t(channel), 0, 0, int16_t(row), 0}, 0.0f, &Anim<float>::smoother);
}

void PelornPatternEditorUI::setCoveringPanel(PelornPatternUI::CoveringPanel* panel)
{
    // Both grids get the panel, since either can become the active one. They do not own it: pass
    // null before the panel is deleted.
    grids.horizontal->setPanel(panel);
    grids.vertical->setPanel(panel);
}

} // namespace Qx
