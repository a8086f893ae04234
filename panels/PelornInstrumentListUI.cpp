// The instrument editor page: construction, layout, drawing, pointer input, the tab and library
// state and the working copy of the current instrument.
#include "panels/PelornInstrumentListUI.h"

#include "editor/PelornEditor.h"
#include "engine/Global.h"
#include "engine/Pelorn.h"
#include "instruments/PelornInstruments.h"
#include "model/PelornModule.h"
#include "panels/PanelSurface.h"
#include "panels/PelornEnvelopeGraph.h"
#include "panels/PelornSampleListUI.h"
#include "panels/PelornSampleMap.h"
#include "pattern/PelornPatternEditorUI.h"
#include "ui/EditorView.h"
#include "ui/VSTMainFrame.h"

#include <algorithm>
#include <cstring>

namespace Qx {

namespace {

constexpr int kLeft = 1;
// Both are tested as bits of the flags that mouse() gets: 0x101 is a press of the left button,
// 0x001 an event with the button held but not just pressed, as in a drag.
constexpr int kWentDown = 0x100;
// The strip at the right edge where the page toolbar's help and full-screen buttons stand.
constexpr int kToolbarStrip = 79;
// The toolbar style that shows only the help and full-screen buttons.
constexpr uint32_t kToolbarStyle = 768;
constexpr ColourRGB kCommandColour{0x62676DFF};
constexpr ColourRGB kCaptionColour{0x3C3F43FF};

// An unchecked cast: the editor handed to this page must be a PelornEditor. Null stays null, so
// callers test the pointer before they use it.
PelornEditor* shell(IEditor* e)
{
    return static_cast<PelornEditor*>(e);
}

// The editor's current page may be of another type; the result is then null, as it is without an
// editor, and callers must test it.
PelornPatternEditorUI* patternPage(IEditor* e)
{
    return e ? dynamic_cast<PelornPatternEditorUI*>(e->page) : nullptr;
}

// Red, green and blue × factor, capped at 255; alpha kept.
ColourRGB scaled(ColourRGB c, double factor)
{
    // Works on one byte of the packed colour, red at shift 24 down to blue at 8. The product is
    // cut to a whole number: 200 × 0.43 gives 86, 98 × 0.43 = 42.14 gives 42. The cap keeps a
    // factor above 1 from spilling into the neighbouring byte.
    auto part = [&](int shift) {
        return uint32_t(std::min(255.0, double((c.value >> shift) & 0xFF) * factor)) << shift;
    };
    return ColourRGB(part(24) | part(16) | part(8) | (c.value & 0xFF));
}

// All four edges count as inside, so two rectangles that share an edge both contain its points and
// the order of the tests decides who gets the click.
bool within(const Rect& r, Point p)
{
    return p.x >= r.left && p.x <= r.right && p.y >= r.top && p.y <= r.bottom;
}

// The smallest rectangle holding both. layout() starts from an empty rectangle at the first
// button's corner and widens it button by button.
Rect unite(const Rect& a, const Rect& b)
{
    return Rect{std::min(a.left, b.left), std::min(a.top, b.top), std::max(a.right, b.right),
                std::max(a.bottom, b.bottom)};
}

} // namespace

// Swaps the prepared contents in, so the lock is held only for the exchange. On success the old
// contents are left in prepared, for the caller to free after the unlock. If the lock isn't had
// within the timeout, it returns false and both records stay as they were.
bool commitInstrument(PelornModule& song, PelornInstrument& target, PelornInstrument& prepared,
                      uint32_t timeout)
{
    if (!song.lock(timeout)) return false;
    target.exchange(prepared);
    song.unlock();
    return true;
}

// Builds the parts with placeholder rectangles; their real places come from layout() at the end.
// Works without an editor, song or engine, each of which is tested before use.
PelornInstrumentListUI::PelornInstrumentListUI(const Rect& rect, int page, PelornEditor* e)
    : PelornUI(rect, page, panelImage("instrumentlist.png"), e, PELORN_CLASS_TYPE(9), nullptr)
{
    const int P = metrics->margin;
    clipboard.index = -1;
    keyMapButton = panelImage("btn_keymap.png");

    nameList = new class NameList(Rect{0, 0, 1, 1}, e);
    const int X = P + nameList->getSize().right;
    sampleEditor = new PelornSampleListUI(Rect{X, 21, X + rect.width(), 21 + rect.height()}, 0, e);
    sampleEditor->setParent(this);
    focus = 0;

    commandButtons.setSize(Rect{0, 0, 0, 0});
    // The order matters: mouse() acts on the button's index, 0 for a new instrument, 1 for the
    // library, the last for saving.
    for (const char* caption : {"New", "Load", "Save"})
        commandButtons.addButton(Rect{0, 0, 1, 1}, caption, kCommandColour, kCommandColour);
    tabButtons.setSize(Rect{0, 0, 0, 0});
    // The index of a caption is the tab number that mouse() hands to setCurrentTab(), so the order
    // must match the switches over tab: 0 the general page, 1 to 4 the envelope pages.
    for (const char* caption : {"General", "Volume", "Panning", "Pitch", "Filter", "Samples", "Library"}) {
        // The first letter is enough, as Samples is the only caption that starts with S.
        const bool samples = caption[0] == 'S';
        tabButtons.addButton(Rect{0, 0, 1, 1}, caption, samples ? COLOUR_BLUEGREY : COLOUR_REDGREY,
                             samples ? COLOUR_DARKBLUE : COLOUR_DARKRED);
    }

    keyMap(e, Rect{X + 34, 55, X + 115, 414});
    keyMap.setInstrument(song ? song->instrument(0) : NO_INSTRUMENT);

    IFrame* frame = e && e->mainFrame ? e->mainFrame->root() : nullptr;
    generalTab.create(Point{0, 0}, nullptr);
    generalSamplesTab.create(Point{0, 0}, nullptr);
    generalMIDITab.create(Point{0, 0}, frame);
    if (engine) generalMIDITab.fillDevices(engine->midi);
    envelopeTab.create(Point{0, 0}, frame);
    volumeTab.create(Point{0, 0}, nullptr);
    panningTab.create(Point{0, 0}, frame);
    pitchTab.create(Point{0, 0}, frame);
    filterTab.create(Point{0, 0}, nullptr);

    // Stands in for the editor's folder when there is no editor. Being static, the buffer outlives
    // the constructor, so a pointer to it stays valid.
    static char noFolder[2] = "/";
    // The box keeps its place: in the page area beside the name list, not over it.
    const int X0 = 32 * Control::pattern_font_size.width + P, TB = 6 * P + metrics->size;
    fileBox = new PelornFileBox(Rect{X0 + 1, TB + 1, X0 + 414, 423}, e ? e->instrumentFolder : noFolder, e,
                                PELORN_FILETYPE_INSTRUMENT);
    fileBox->setColour(COLOUR_LIGHTRED);
    // Must come last: it places the name list, the sample editor, the buttons and the tabs made
    // above.
    layout(rect);
}

PelornInstrumentListUI::~PelornInstrumentListUI()
{
    // The focus pointer is shared by all controls and would otherwise still point to the deleted
    // box.
    if (Control::focus == fileBox) Control::focus = nullptr;
    delete fileBox;
    delete sampleEditor;
    delete nameList;
}

// ---- layout -------------------------------------------------------------------------------------

bool PelornInstrumentListUI::setSize(Rect r)
{
    Control::setSize(r);
    layout(r);
    return true;
}

// Places everything from the margins, font sizes and the page rectangle. The order counts: the
// name list fixes where the tabs and pages begin, the key map where the general tab begins, and
// the lower pages are placed by controls of the tabs above them, which must have been resized
// first.
void PelornInstrumentListUI::layout(const Rect& r)
{
    const int P = metrics->margin, L1 = metrics->size;
    const int F0 = Control::font.width, F2 = Control::font.margin, PF = Control::pattern_font_size.width;
    const int TB = 6 * P + L1, H = r.bottom - r.top;

    nameListRect = Rect{P, TB, 32 * PF, r.bottom};
    nameList->setSize(nameListRect);
    const Rect& NL = nameListRect;

    // The three command buttons share the caption bar right of the title, one step apart.
    const Point commands{262, 0};
    // Whole pixels only: with the list ending at 500 the step is (500 - 262) / 3 = 79, so the
    // buttons span 262 to 340, 341 to 419 and 420 to 498. The one pixel left over by the division
    // stays unused.
    const int step = (NL.right - commands.x) / 3;
    Rect group{commands.x, commands.y, commands.x, commands.y};
    for (int i = 0; i < commandButtons.getCount(); ++i) {
        const Rect b{commands.x + i * step, commands.y + P, commands.x + (i + 1) * step - 1, TB - P};
        if (PelornButton* button = commandButtons.getButton(i)) button->setSize(b);
        group = unite(group, b);
    }
    commandButtons.setSize(group);
    commandButtons.setOrigin(commands);

    // Neighbouring tabs overlap by F2, since each starts only W - F2 after the one before. With F0
    // = 8 and F2 = 10 a tab is 58 wide and the next starts 48 further on.
    const int W = 6 * F0 + F2;
    Rect tabs{NL.right, 0, NL.right, 0};
    for (int i = 0; i < kTabs; ++i) {
        const Rect b{NL.right + i * (W - F2), 0, NL.right + i * (W - F2) + W, TB};
        if (PelornButton* button = tabButtons.getButton(i)) {
            button->setSize(b);
            button->flush();
        }
        tabs = unite(tabs, b);
    }
    tabButtons.setSize(tabs);

    // The pages end where the help panel begins: a page ending at 1000 with a panel of 200 gives
    // 800.
    const int right = r.right - helpWidth();
    const int X0 = NL.right + P, Y0 = TB;
    sampleEditor->setSize(Rect{X0, Y0, X0 + (right - r.left), Y0 + H});

    keyMapRect = Rect{X0 + P, Y0 + P, X0 + P + 4 * F2 + 17 * F0, r.bottom - P};
    keyMap.setSize(keyMapRect);

    const Point G{keyMapRect.right + F0, Y0 + F0};
    generalTab.resize(G, Size{0, 0});
    // Read after the resize above, because its bottom edge tells where the lower half starts. Both
    // lower pages get the same place, as drawPage() shows just one of them, chosen by the
    // instrument's midiOut.
    const Control* five = generalTab.control(5);
    const int B5 = five ? five->getSize().bottom : G.y;
    const Size lower{(right - r.left) - (G.x + metrics->width), H - B5};
    generalMIDITab.resize(Point{G.x, B5 - P}, lower);
    generalSamplesTab.resize(Point{G.x, B5 - P}, lower);

    const Point E{X0 + F0, Y0};
    // The tab sets its graph 9 pixels in from its origin; as wide as the tab it would run 9 pixels
    // past the page, so it keeps the same 9 pixels from the right edge.
    envelopeTab.resize(E, Size{right - E.x - 18, 30 * P});
    // Likewise valid only after envelopeTab is resized: the bottom of this control is where the
    // four pages below start from.
    const Control* last = envelopeTab.control(9);
    const int Be = last ? last->getSize().bottom : 0;
    const Point T{X0 + F0, Be + Y0 + F0};
    // One place serves all four, since only the page of the current tab is drawn. The height is
    // held at 0 or more for a window too short to show them.
    for (InstrumentPage* page :
         {static_cast<InstrumentPage*>(&volumeTab), static_cast<InstrumentPage*>(&panningTab),
          static_cast<InstrumentPage*>(&pitchTab), static_cast<InstrumentPage*>(&filterTab)})
        page->resize(T, Size{right - T.x, std::max(0, r.bottom - T.y)});
    // Called on the base class, so only this page is marked; the override would mark the sample
    // editor as well.
    View::setDirty(true);
}

int PelornInstrumentListUI::helpWidth() const
{
    EditorView* view = editor ? shell(editor)->view() : nullptr;
    return view && view->isHelpVisible() ? view->getHelpWidth() : 0;
}

// ---- state --------------------------------------------------------------------------------------

PelornEditor* PelornInstrumentListUI::owner() const
{
    return shell(editor);
}

// Counted from 1, and taken from the cursor of the name list rather than stored. 0 means no cursor
// or the root of the list.
int PelornInstrumentListUI::currentInstrument() const
{
    const Tree* node = nameList->getCursor();
    return node && node != nameList->getRoot() ? PelornNameList::instrumentOf(node) : 0;
}

// 0 on an instrument's own row, so a nonzero value tells that the cursor is on a row below one.
int PelornInstrumentListUI::currentSampleEntry() const
{
    const Tree* node = nameList->getCursor();
    return node && node != nameList->getRoot() ? PelornNameList::sampleOf(node) : 0;
}

// The MIDI row also has a nonzero entry number but is no sample, so it doesn't pull the page to
// the Samples tab.
bool PelornInstrumentListUI::onSampleEntry() const
{
    const int s = currentSampleEntry();
    return currentInstrument() != 0 && s != 0 && s != PelornNameList::kMIDIRow;
}

// Instruments count from 1 here and from 0 in the song, so n = 1 is the song's slot 0. Without a
// song or for n below 1 the shared empty instrument is returned, which slot() recognises by its
// address.
const PelornInstrument& PelornInstrumentListUI::instrumentAt(int n) const
{
    return song && n >= 1 ? song->instrument(n - 1) : NO_INSTRUMENT;
}

// Makes the working copy that pointer and wheel input edit. Pairs with writeBack(), which puts it
// into the song in one exchange.
PelornInstrument PelornInstrumentListUI::copyOf(int n) const
{
    const PelornInstrument& in = instrumentAt(n);
    PelornInstrument copy(in);
    // Assignment drops a label that is only the slot's number; written back, that would leave
    // the instrument without one, which counts as empty.
    std::memcpy(copy.label, in.label, sizeof copy.label);
    return copy;
}

void PelornInstrumentListUI::labelIfEmpty(PelornInstrument& in)
{
    if (!in.label[0]) std::memcpy(in.label, in.defaultLabel().c_str(), sizeof in.label);
}

// Null when instrumentAt() fell back to the shared empty instrument, which must not be written to;
// callers test for it.
PelornInstrument* PelornInstrumentListUI::slot(int n) const
{
    const PelornInstrument& in = instrumentAt(n);
    // Every set holds its instruments as writable records; only the empty one is shared.
    return &in == &NO_INSTRUMENT ? nullptr : const_cast<PelornInstrument*>(&in);
}

void PelornInstrumentListUI::writeBack(PelornInstrument& copy, int n)
{
    PelornInstrument* target = slot(n);
    // Must run before the exchange, while the target still holds the old contents the copy is
    // compared with or merged into.
    if (target) copy.carryEditsIntoLayers(*target);
    // The old contents come back in the copy and are freed here, after the lock is released.
    if (target && song) commitInstrument(*song, *target, copy, kLockTimeout);
}

bool PelornInstrumentListUI::midiOutOn() const
{
    return instrumentAt(currentInstrument()).midiOut != 0;
}

// The library has two homes: its own tab, and the sample editor in mode 1 on the Samples tab.
bool PelornInstrumentListUI::libraryShown() const
{
    return tab == kLibraryTab || (tab == kSamplesTab && sampleEditor->mode == 1);
}

// One graph serves all four envelope tabs; which envelope it shows or edits is passed with each
// call. Null if the control is of another type.
PelornEnvelopeGraph2* PelornInstrumentListUI::graph() const
{
    return dynamic_cast<PelornEnvelopeGraph2*>(envelopeTab.control(EnvelopeTab::kGraph));
}

// Null outside tabs 1 to 4. drawPage() and pageMouse() use the result untested because they ask
// only within those cases.
PelornInstrumentListUI::InstrumentPage* PelornInstrumentListUI::envelopePage()
{
    switch (tab) {
    case 1:
        return &volumeTab;
    case 2:
        return &panningTab;
    case 3:
        return &pitchTab;
    case 4:
        return &filterTab;
    default:
        return nullptr;
    }
}

// The file box counts only while its tab is shown; otherwise a dirty box nobody draws would keep
// the page redrawing.
bool PelornInstrumentListUI::isDirty() const
{
    return View::isDirty() || (tab == kLibraryTab && fileBox->isDirty());
}

// Passes the state on to the sample editor, also when clearing it. Code here that means this page
// alone calls View::setDirty instead.
void PelornInstrumentListUI::setDirty(bool dirty)
{
    View::setDirty(dirty);
    sampleEditor->setDirty(dirty);
}

bool PelornInstrumentListUI::isModal() const
{
    if (keyMap.isModal() || tab == kLibraryTab) return true;
    if (tab == kSamplesTab && sampleEditor->isModal()) return true;
    return nameList->isModal();
}

// How many focus positions the current tab has, at least 1. checkCursor() clamps to it: with focus
// 18 on the general tab, switching MIDI out off drops the count from 21 to 7 and the focus to 6.
int PelornInstrumentListUI::getFocusCount() const
{
    switch (tab) {
    case 0:
        if (keyMap.velocityMapShown) return 2;
        return midiOutOn() ? 21 : 7;
    case 1:
    case 2:
        return 14;
    case 3:
        return 13;
    case 4:
        return 15;
    case kSamplesTab:
    case kLibraryTab:
        return 2;
    default:
        return 1;
    }
}

// Focus 0 is the name list on every tab, so the sample editor gives up its own focus then.
void PelornInstrumentListUI::setFocus(char f)
{
    focus = uint8_t(f);
    View::setDirty(true);
    if (focus == 0) sampleEditor->setFocus(0);
    if (tab == kLibraryTab && focus == 1) sampleEditor->setFocus(1);
}

// t values 8 and 9 are no tabs: both open tab 0, 8 with the instrument's MIDI out switched on, 9
// with it off. An f of 255, that is char(-1), leaves the focus alone. midiOut is set before the
// tab, as checkCursor() clamps the focus by it, and f comes last so that it replaces the clamped
// value.
void PelornInstrumentListUI::setFocus(int t, char f)
{
    if (t == 8 || t == 9) {
        // A single field of the song's record, but the render thread reads it: under the lock.
        PelornInstrument* target = slot(currentInstrument());
        if (target && song && song->lock(kLockTimeout)) {
            target->midiOut = t == 8 ? 1 : 0;
            song->unlock();
        }
        setCurrentTab(0);
    } else {
        setCurrentTab(t);
    }
    if (uint8_t(f) != 255) setFocus(f);
}

void PelornInstrumentListUI::followTab(int t)
{
    // The old button must be marked before setValue() below, while the group still tells which one
    // it was. Both the button left and the button reached change their look.
    if (PelornButton* old = tabButtons.getButton(tabButtons.getValue())) old->setDirty(true);
    if (tabButtons.getValue() != t) {
        tabButtons.setValue(t);
        tabButtons.setDirty(true);
    }
    if (PelornButton* shown = tabButtons.getButton(t)) shown->setDirty(true);
}

void PelornInstrumentListUI::setCurrentTab(int t)
{
    if (t == kSamplesTab) {
        if (tab == kLibraryTab) {
            // Coming from the library tab, the sample editor opens with its library view, so the
            // library stays in sight.
            sampleEditor->mode = 1;
            sampleEditor->setDirty(true);
        }
    } else if (t == kLibraryTab) {
        if (!libraryShown()) focus = 1;
    } else {
        sampleEditor->mode = 0;
        sampleEditor->setDirty(true);
        if (tab == kLibraryTab) focus = 0;
    }
    // The Samples tab is never remembered. checkCursor() returns to previousTab when the cursor is
    // on an instrument row, and a remembered Samples tab would send the two methods round in
    // circles. Going from tab 1 to Samples and back to an instrument row thus ends on tab 1.
    if (tab != kSamplesTab) previousTab = tab;
    tab = uint8_t(t);
    if (t <= kSamplesTab) followTab(t);
    checkCursor();
    View::setDirty(true);
}

// Keeps the tab in step with the name list: a sample row forces the Samples tab, an instrument row
// leaves it for the previous one. The MIDI row does neither.
void PelornInstrumentListUI::checkCursor()
{
    if (onSampleEntry() && tab != kSamplesTab) {
        if (tab == kLibraryTab) sampleEditor->mode = 1;
        previousTab = tab;
        tab = kSamplesTab;
        followTab(kSamplesTab);
        // The second pass finds the Samples tab already set and a sample row under the cursor, so
        // it skips both branches, only clamps the focus and ends there.
        checkCursor();
        View::setDirty(true);
        return;
    }
    if (currentInstrument() != 0 && currentSampleEntry() == 0 && tab == kSamplesTab)
        setCurrentTab(previousTab);
    focus = std::clamp(int(focus), 0, getFocusCount() - 1);
}

// Clamps n into the valid range, then brings the name list, key map, editor and tabs into step
// with it. The second argument is ignored.
void PelornInstrumentListUI::setCurrentInstrument(int n, bool)
{
    n = std::clamp(n, 1, kLastInstrument);
    if (currentInstrument() != n) {
        // A node's ID holds the instrument in the upper 16 bits and the sample in the lower:
        // instrument 3 itself is 0x00030000. The cursor is moved only from another instrument, so
        // a sample row of the same one keeps it.
        if (Tree* node = nameList->find(TreeNode::ID{0, int32_t(uint32_t(n) << 16)})) {
            nameList->setCursor(node);
            nameList->checkCursor();
        }
    }
    const PelornInstrument& in = instrumentAt(n);
    keyMap.setInstrument(in);
    if (editor) shell(editor)->setCurrentInstrument(n);
    checkCursor();
    volumeTab.attach(in);
    generalTab.attach(in);
    generalMIDITab.attach(in);
    if (auto* map = dynamic_cast<PelornSampleMap*>(generalSamplesTab.control(GeneralSamplesTab::kSampleMap)))
        map->update(in, song ? song->instruments.getSamplesPtr(n - 1) : nullptr);
}

void PelornInstrumentListUI::setCurrentSample(int s)
{
    const int n = currentInstrument();
    // Looks first for the sample under the current instrument, such as 0x00030005 for sample 5 of
    // instrument 3, then for its row elsewhere. The mask keeps a negative s out of the
    // instrument's bits.
    Tree* node = nameList->find(TreeNode::ID{0, int32_t((uint32_t(n) << 16) | uint32_t(s & 0xFFFF))});
    if (!node) node = nameList->findSample(s);
    if (node) {
        nameList->setCursor(node);
        nameList->checkCursor();
    }
    sampleEditor->setCurrentSample(s, false);
    checkCursor();
}

PelornEditInfo* PelornInstrumentListUI::getKeyMapEditInfo()
{
    return keyMap.editInfo;
}

// ---- drawing ------------------------------------------------------------------------------------

void PelornInstrumentListUI::draw(IDrawContext* ctx)
{
    if (!ctx) return;
    const int w = rectangle.width(), h = rectangle.height();
    const int P = metrics->margin, TB = 6 * P + metrics->size;
    const Rect& NL = nameListRect;
    // The title is painted only on a new surface; later redraws leave it standing.
    if (panelSurface(offscreen, w, h)) {
        drawCaption(offscreen.get(), Rect{0, 0, NL.right + P, TB}, "Instruments", kCaptionColour,
                    kCaptionColour);
        // A new surface holds nothing of the page yet.
        View::setDirty(true);
    }
    IDrawContext* dc = offscreen.get();
    if (isDirty()) {
        // Cleared before drawing, not after: setCurrentInstrument() below may change the tab and
        // mark the page again, and that mark must last until the next draw.
        View::setDirty(false);
        const Rect& T = tabButtons.getSize();
        dc->setFillColour(scaled(COLOUR_LIGHTRED, 0.7));
        dc->fillRect(Rect{T.left + P, T.top + P, w - P, T.bottom - P});
        tabButtons.draw(dc, Value::integer(tab), false);
        if (tab == kLibraryTab) drawCloseBox(dc);
        dc->setFontColour(COLOUR_GREY);
        dc->setFillColour(scaled(COLOUR_LIGHTRED, 0.43));
        dc->fillRect(Rect{NL.right + P, T.bottom, w, h});

        // The editor's instrument leads, with 0 taken as 1. This comes before the list and the
        // page are drawn, so both show the same instrument.
        setCurrentInstrument(editor && editor->instrument != 0 ? editor->instrument : 1, false);
        nameList->update();
        nameList->draw(dc, focus == 0);
        commandButtons.draw(dc, Value::integer(-1), false);
        drawPage(dc);
        if (PelornPatternEditorUI* page = patternPage(editor)) page->toolbar.draw(dc, kToolbarStyle);
    }
    // Outside the dirty test, so the overlay is drawn at every call, even over an unchanged page.
    nameList->drawOverlay(dc);

    const Point at{rectangle.left, rectangle.top};
    const int help = helpWidth();
    if (help == 0) {
        dc->copyFrom(ctx, rectangle, Point{0, 0});
    } else {
        // The help panel stands over the right edge: the surface is not copied over it.
        dc->copyFrom(ctx, Rect{at.x, at.y, at.x + w, at.y + TB}, Point{0, 0});
        // Two pieces: the caption strip above goes over the full width, the rest stops 2 pixels
        // short of the panel. With w = 1000 and a panel of 200 it ends at 798. The source starts
        // at TB so that the lower piece continues the strip.
        dc->copyFrom(ctx, Rect{at.x, at.y + TB, at.x + w - help - 2, at.y + h}, Point{0, TB});
    }
}

// Drawn at the same rectangle that pageMouse() tests for the closing click.
void PelornInstrumentListUI::drawCloseBox(IDrawContext* dc)
{
    const Rect& b = kCloseBox;
    dc->setFillColour(COLOUR_DARKRED);
    dc->fillRect(b);
    dc->setLineColour(COLOUR_WHITE);
    dc->setLineWidth(1);
    dc->moveTo(Point{b.left + 3, b.top + 2});
    dc->lineTo(Point{b.right - 3, b.bottom - 2});
    dc->moveTo(Point{b.right - 3, b.top + 2});
    dc->lineTo(Point{b.left + 3, b.bottom - 2});
}

void PelornInstrumentListUI::drawPage(IDrawContext* dc)
{
    const int n = currentInstrument();
    // With no instrument under the cursor the first one is shown instead.
    const PelornInstrument& in = instrumentAt(n ? n : 1);
    switch (tab) {
    case 0:
        keyMap.draw(*dc, focus == 1);
        if (keyMap.velocityMapShown) break;
        if (keyMapButton.get()) keyMapButton->draw(dc, Point{keyMapRect.right - 18, keyMapRect.top - 12});
        if (in.midiOut)
            generalMIDITab.draw(dc, in, focus);
        else
            generalSamplesTab.draw(dc, in, focus);
        generalTab.draw(dc, in, focus);
        break;
    case 1:
    case 2:
    case 3:
    case 4: {
        // Tabs 1 to 4 show envelopes 0 to 3, the same shift that mouse() and pageMouse() use.
        const int kind = tab - 1;
        if (PelornEnvelopeGraph2* g = graph()) g->draw(dc, &in.envelopes[kind], kind, focus == 1);
        envelopeTab.draw(dc, in.envelopes[kind], focus);
        envelopePage()->draw(dc, in, focus);
        break;
    }
    case kSamplesTab:
        // The fill in draw() has just painted over this area, so the sample editor must redraw
        // even when nothing of its own changed.
        sampleEditor->setDirty(true);
        sampleEditor->draw(dc);
        break;
    case kLibraryTab:
        fileBox->draw(dc, Value::integer(0), focus == 1);
        break;
    default:
        break;
    }
}

// ---- pointer ------------------------------------------------------------------------------------

void PelornInstrumentListUI::libraryResult(const Value& v, PelornInstrument& copy, bool keepView)
{
    // A non-empty text is a picked file and is loaded. Any other result may come from browsing, so
    // the box's folder is kept in the editor, cut to kFolderSize with its closing zero.
    if (v.kind == Value::Text && v.toText()[0]) {
        loadInstrument(v.toText(), copy, keepView);
        return;
    }
    if (editor)
        std::snprintf(shell(editor)->instrumentFolder, PelornEditor::kFolderSize, "%s", fileBox->current);
}

// The controller's controls show the copy before they take an event, then write it back.
template <class T> bool takeMouse(PelornController<T>& page, T& model, Point p, int flags)
{
    page.attach(model);
    return page.mouse(model, p, flags);
}

// One event edits a copy of the current instrument, and writeBack() at the end puts it into the
// song. The first matching receiver takes the event, with open menus before everything else,
// wherever the pointer is.
Value PelornInstrumentListUI::mouse(Point p, int flags)
{
    const Value done = Value::integer(0);
    const bool left = flags & kLeft, press = flags & kWentDown;
    // The toolbar gets the event in addition: there is no return, and the handling below goes on.
    if (p.x >= rectangle.right - kToolbarStrip)
        if (PelornPatternEditorUI* page = patternPage(editor)) page->toolbar.mouse(p, flags);

    const int n = currentInstrument();
    if (n == 0) return done;
    PelornInstrument copy = copyOf(n);

    if (nameList->isModal()) {
        nameList->mouse(p, flags, copy);
        if (nameList->isDirty()) View::setDirty(true);
    } else if (keyMap.isModal()) {
        keyMap.mouse(p, flags, copy);
        View::setDirty(true);
    } else if (tab >= 1 && tab <= 4 && graph() && graph()->mouse(p, flags, &copy.envelopes[tab - 1])) {
        focus = 1;
    } else if (tab == 0 && within(keyMapRect, p)) {
        if (press) focus = 1;
        keyMap.mouse(p, flags, copy);
        if (left) View::setDirty(true);
    } else if (within(nameListRect, p)) {
        if (press) focus = 0;
        nameList->mouse(p, flags, copy);
        // The click may have moved the cursor to another instrument. n still names the one copied
        // at the start, so writeBack() below goes to the right record.
        const int chosen = currentInstrument();
        if (chosen != 0 && (!editor || chosen != editor->instrument)) setCurrentInstrument(chosen, false);
        // A sample entry shows the Samples tab at once, an instrument entry leaves it.
        checkCursor();
        if (nameList->isDirty()) View::setDirty(true);
    } else if (!left) {
        // Without the left button only the file box is told, and only while the library tab is
        // shown.
        if (tab == kLibraryTab) fileBox->mouse(p, flags);
    } else {
        if (tab <= 4) {
            if (!keyMap.velocityMapShown && press) {
                for (int i = 0; i < commandButtons.getCount(); ++i) {
                    PelornButton* b = commandButtons.getButton(i);
                    if (!b || !b->mouseTest(p, flags)) continue;
                    commandButtons.setValue(i);
                    if (i == 0)
                        newInstrument();
                    else if (i == 1)
                        setCurrentTab(kLibraryTab);
                    else
                        saveInstrument();
                    setDirty(true);
                    // The operation changed the song itself: the copy is stale.
                    return done;
                }
            }
            if (press) {
                for (int i = 0; i < tabButtons.getCount(); ++i) {
                    PelornButton* b = tabButtons.getButton(i);
                    if (b && b->mouseTest(p, flags)) {
                        tabButtons.setValue(i);
                        break;
                    }
                }
            }
            // Runs for every left event on these tabs, whether a tab was hit or not. That is why
            // followTab() must keep the group's value equal to the current tab; otherwise a click
            // inside the page would switch it away.
            setCurrentTab(tabButtons.getValue());
        }
        // Reached after the tab may have changed, so the same event goes to the page that is now
        // current.
        pageMouse(p, flags, copy);
    }
    writeBack(copy, n);
    return done;
}

// Edits only the copy, apart from the sample editor, which isn't given it. A page that takes the
// event also hands its focus to this one.
void PelornInstrumentListUI::pageMouse(Point p, int flags, PelornInstrument& copy)
{
    switch (tab) {
    case 0: {
        if (takeMouse<PelornInstrument>(generalTab, copy, p, flags)) setFocus(char(generalTab.focus));
        // Chosen by the copy after generalTab had its turn, so a change of midiOut made there
        // counts at once.
        InstrumentPage& lower =
            copy.midiOut ? static_cast<InstrumentPage&>(generalMIDITab) : generalSamplesTab;
        if (takeMouse<PelornInstrument>(lower, copy, p, flags)) setFocus(char(lower.focus));
        break;
    }
    case 1:
    case 2:
    case 3:
    case 4: {
        // The envelope's own switches stand below the graph; they take clicks like the page's.
        if (takeMouse<PelornEnvelope>(envelopeTab, copy.envelopes[tab - 1], p, flags))
            setFocus(char(envelopeTab.focus));
        InstrumentPage* page = envelopePage();
        if (takeMouse<PelornInstrument>(*page, copy, p, flags)) setFocus(char(page->focus));
        break;
    }
    case kSamplesTab:
        sampleEditor->mouse(p, flags);
        focus = sampleEditor->getFocus() != 0 ? 1 : 0;
        View::setDirty(sampleEditor->isDirty());
        break;
    case kLibraryTab:
        if (p.x < 260) break;
        // Tested before the file box, so a click that closes the library doesn't also pick
        // something in it.
        if (within(kCloseBox, p)) {
            showLibrary(false);
            break;
        }
        focus = 1;
        libraryResult(fileBox->mouse(p, flags), copy, false);
        break;
    default:
        break;
    }
}

Value PelornInstrumentListUI::wheel(Point p, float delta)
{
    const Point q{p.x - rectangle.left, p.y - rectangle.top};
    // The name list scrolls under the pointer on any tab and whatever the focus; the other
    // receivers depend on the tab.
    if (within(nameListRect, q)) {
        nameList->wheel(q, delta);
        View::setDirty(true);
    } else if (tab == 0 && focus == 1) {
        // The key map steps a region of the song's instrument: through a copy, like every edit.
        const int n = currentInstrument();
        if (n != 0) {
            PelornInstrument copy = copyOf(n);
            keyMap.wheel(p, delta, copy);
            writeBack(copy, n);
        }
        View::setDirty(true);
    } else if (tab == kLibraryTab) {
        if (fileBox->mouseTest(q, -1)) fileBox->wheel(q, delta);
    } else if (tab >= 1 && tab <= 4) {
        // The graph's wheel is given no envelope, so no copy is made and nothing is written back
        // here.
        PelornEnvelopeGraph2* g = graph();
        if (g && within(g->getSize(), p)) {
            g->wheel(p, delta);
            View::setDirty(true);
        }
    }
    return Value::None;
}

} // namespace Qx
