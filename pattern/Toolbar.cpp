// The pattern editor page's toolbar: layout, refresh from the editor's state, painting by
// style, and the mouse over the strip, its controls, the header band and the corner box.
#include "base/IPlugin.h"
#include "base/Theme.h"
#include "editor/HelpMenu.h"
#include "editor/PelornEditor.h"
#include "engine/Global.h"
#include "engine/Pelorn.h"
#include "instruments/PelornInstrument.h"
#include "model/Undo.h"
#include "pattern/PelornPatternEditorUI.h"
#include "ui/EditorView.h"
#include "ui/IFrame.h"
#include "ui/VSTMainFrame.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace Qx {

namespace {

constexpr int kLeft = 1;
constexpr int kRight = 4;
constexpr int kShift = 8;
// mouse() lets the controls and the channel headers act only when this bit comes with a button; a
// button bit without it is treated as a drag.
constexpr int kWentDown = 0x100;
constexpr int kReleased = 0x200;
constexpr int kChannels = 64;

// Glyphs of the product font.
constexpr uint8_t kPlay = 188, kStop = 185, kMixer = 179, kOptions = 194;
constexpr uint8_t kFullScreen = 190, kWindowed = 189, kVertical = 170, kHorizontal = 168;
// Indexed by the panning mode, which draw() limits to 2, the last glyph here.
constexpr uint8_t kEditModes[3] = {165, 175, 155};

// Halfway between the blue-grey and the formula blue, alpha of the blue-grey.
ColourRGB fileMenuColour()
{
    const ColourRGB a = COLOUR_MEDIUMBLUEGREY, b = COLOUR_LIGHTFORMULABLUE;
    auto mid = [](uint8_t x, uint8_t y) { return uint32_t((x + y) / 2); };
    // Red goes into the top byte and alpha into the lowest. The sums are made as int, so they
    // cannot wrap at 255: 200 and 101 give 150.
    return ColourRGB(mid(a.red(), b.red()) << 24 | mid(a.green(), b.green()) << 16 |
                     mid(a.blue(), b.blue()) << 8 | a.alpha());
}

int playModeOf(const Pelorn* engine)
{
    // Without an engine the mode reads as 1, which isAnimated() treats as idle. The relaxed load
    // yields the mode alone and orders no other engine data.
    return engine ? engine->playMode.load(std::memory_order_relaxed) : 1;
}

// A pattern plays, or the song within its timeline.
bool patternPlaying(const Pelorn* engine)
{
    const int mode = playModeOf(engine);
    if (mode == 5) return true;
    if (mode != 4 || !engine) return false;
    const PelornPlayback* main = engine->playbacks.contexts[0];
    // A missing playback context or a negative slot counts as slot 0. A slot equal to the
    // timeline's length still counts as playing; only one beyond it does not.
    const int slot = main ? std::max(main->slot, 0) : 0;
    return slot <= engine->songTimeline.length;
}

bool inside(const Rect& r, Point p)
{
    // All four edges belong to the rectangle, so a point on the shared edge of two neighbours is
    // inside both.
    return p.x >= r.left && p.x <= r.right && p.y >= r.top && p.y <= r.bottom;
}

// The text shown for an instrument number: its label and trimmed name, or the empty entry.
std::string instrumentText(const PelornModule* song, int n)
{
    if (n <= 0 || !song) return "00: (no instrument)";
    // Instrument numbers start at 1 because 0 means none, so number 1 reads entry 0.
    const PelornInstrument& in = song->instruments.at(n - 1);
    char text[64];
    // At most two characters of the label are used, and a long name is cut to fit the buffer.
    std::snprintf(text, sizeof text, "%.2s: %s", in.label, in.trimmedName().c_str());
    return text;
}

// Rewrites a symbol button's glyph only when it changed.
void showGlyph(Button& b, uint8_t glyph)
{
    const std::string text = productGlyph(glyph);
    if (b.getText() == text) return;
    b.setText(text.c_str());
    b.setDirty(true);
}

} // namespace

// Creates the controls with a placeholder rectangle; setSize() gives them their real places, and
// draw() their current texts and glyphs. The frame handed to the menus is null when the editor has
// no main frame.
PelornPatternEditorUI::Toolbar::Toolbar(PelornPatternEditorUI& owner)
    : PelornUI(Rect{0, 0, 1, 1}, 0, BitmapPtrType<VSTBitmap>(), owner.getEditor(),
               PELORN_CLASS_PATTERNEDITOR_TOOLBAR, nullptr),
      meters(&owner, owner.getEditor() ? owner.getEditor()->engine : nullptr), page(owner)
{
    setParent(&owner);
    meters.setParent(this);
    visible = true;
    IFrame* frame = editor && editor->mainFrame ? editor->mainFrame->root() : nullptr;
    const Rect r{0, 0, 1, 1};
    const ColourRGB c = Theme::palette[17], side = Theme::palette[7], file = fileMenuColour();
    auto symbol = [&](uint8_t glyph, ColourRGB colour) {
        return new Button(r, Symbol(glyph), colour, colour, false, nullptr);
    };
    fileMenu = new ButtonMenu(frame, r, "File", file, file, this);
    fileMenu->getDropList().menuFlags = 65527;
    playButton = symbol(kPlay, c);
    stopButton = symbol(kStop, c);
    editModeButton = symbol(kEditModes[0], side);
    layoutButton = symbol(kVertical, side);
    fullScreenButton = symbol(kWindowed, c);
    FontInfo product{};
    std::strcpy(product.name, "Quorvalen-Regular");
    product.dpi = 96;
    fullScreenButton->setFont(product);
    helpMenu = new HelpMenu(frame, r, "Help", c, c, this);
    helpMenu->build();
    helpMenu->getDropList().menuFlags = 65527;
    mixerButton = symbol(kMixer, c);
    optionsButton = symbol(kOptions, c);
    rowDisplay = new Button(r, "Row: 000", c, c, false, nullptr);
    FontInfo arial{};
    std::strcpy(arial.name, "Arial");
    arial.style = 1;
    arial.dpi = 96;
    rowDisplay->setFont(arial);
    instrumentMenu = new ButtonMenu(frame, r, "00: (no instrument)", c, c, this);
    instrumentMenu->getDropList().entriesPerColumn = 50;
    octaveMenu = new ButtonMenu(frame, r, "Octave 0", c, c, this);
    for (int o = 0; o <= 8; ++o) {
        // The octave is also the entry's value, which mouse() passes on to setCurrentOctave(). The
        // buffer holds one digit and the terminator, so the octaves must stay below 10.
        const char text[2] = {char('0' + o), 0};
        octaveMenu->getDropList().addItem(o, text, text);
    }
    // The position in this list is the control's id. setStyle() pairs the same positions with its
    // visibility bits, so a control added or moved here must be added or moved there as well.
    Control* order[kControls] = {fileMenu,      playButton,       stopButton,     editModeButton,
                                 layoutButton,  fullScreenButton, helpMenu,       mixerButton,
                                 optionsButton, rowDisplay,       instrumentMenu, octaveMenu};
    for (int id = 0; id < kControls; ++id)
        controls.add(id, order[id]);
}

PelornPatternEditorUI::Toolbar::~Toolbar() = default;

int PelornPatternEditorUI::Toolbar::height()
{
    return Control::font.size + 6 * Control::font.margin;
}

bool PelornPatternEditorUI::Toolbar::isAnimated() const
{
    const int mode = playModeOf(engine);
    // Mode 1 is still, and modes other than 0 and 1 animate. Mode 0 keeps animating only until the
    // meters' falloff has reached zero.
    if (mode == 1) return false;
    if (mode != 0) return true;
    return meters.falloff != 0;
}

void PelornPatternEditorUI::Toolbar::setStyle(uint32_t mask)
{
    static constexpr uint32_t bits[kControls] = {
        FileMenu,   PlayButton,  StopButton,    EditModeButton, LayoutButton,   FullScreenButton,
        HelpButton, MixerButton, OptionsButton, RowDisplay,     InstrumentMenu, OctaveMenu};
    for (int id = 0; id < kControls; ++id) {
        Control* c = controls.get(id);
        const bool show = (mask & bits[id]) != 0;
        // A control that already has the wanted visibility is left alone, so calling this on every
        // draw does not mark unchanged controls dirty.
        if (!c || c->isVisible() == show) continue;
        c->setVisible(show);
        c->setDirty(true);
    }
    style = mask;
}

uint32_t PelornPatternEditorUI::Toolbar::transportStyle() const
{
    // Concert mode is tested first and therefore wins even while a pattern plays.
    if (_global && _global->concert) return Concert;
    return patternPlaying(engine) ? Playing : All;
}

void PelornPatternEditorUI::Toolbar::followTransport()
{
    setStyle(transportStyle());
    // Dirty also once the transport halted: that frame takes the output meter away.
    if (meters.isDirty()) meters.setDirty(true);
}

bool PelornPatternEditorUI::Toolbar::setSize(Rect r)
{
    const int s = metrics->width, lh = metrics->size, g = metrics->margin;
    // A rectangle less than 2 high stands for the default height, which is filled in before the
    // comparisons below.
    if (r.height() < 2) r.bottom = r.top + Control::pattern_font_size.height + 2 * g;
    if (r == rectangle) return false;
    // A pure move only stores the new rectangle. The result is true only when the size changed and
    // the controls were placed again.
    if (r.width() == rectangle.width() && r.height() == rectangle.height()) {
        rectangle = r;
        return false;
    }
    rectangle = r;
    flush();
    const int h = lh + 6 * g;
    fullScreenButton->setSize(Rect{r.right - lh - 6 * g, 0, r.right, h});
    int x = r.right - lh - 6 * g;
    // Places help, mixer and options from right to left, each reaching one margin into its right
    // neighbour. With s = 10, g = 2 and x = 772, help spans 724 to 774 and the mixer 696 to 726.
    for (auto [c, w] :
         {std::pair<Control*, int>{helpMenu, 5 * s}, {mixerButton, 3 * s}, {optionsButton, 3 * s}}) {
        c->setSize(Rect{x + g - w, 0, x + g, h});
        x = x + g - w;
    }
    // A strip too narrow for both groups narrows the instrument menu, down to a third, so that
    // the octave menu ends before the options button instead of under it.
    const int over = std::max(0, 48 * s - 5 * g - x);
    // The left group is 48 * s - 5 * g wide and x is now the left edge of the options button. With
    // s = 10, g = 2 and x = 400 the group needs 470, so 70 is taken from the menu's 200 and leaves
    // 130; it never drops below 66.
    const int instrumentWidth = std::max(20 * s - over, 20 * s / 3);
    fileMenu->setSize(Rect{0, 0, 6 * s, h});
    x = 6 * s;
    // The left group runs from left to right with the same one-margin overlap. Its widths must add
    // up to the 48 * s used for the overflow above.
    for (auto [c, w] : {std::pair<Control*, int>{playButton, 3 * s},
                        {stopButton, 3 * s},
                        {rowDisplay, 8 * s},
                        {instrumentMenu, instrumentWidth},
                        {octaveMenu, 8 * s}}) {
        c->setSize(Rect{x - g, 0, x - g + w, h});
        x = x - g + w;
    }
    placeCornerButtons();
    return true;
}

void PelornPatternEditorUI::Toolbar::placeCornerButtons()
{
    const int lh = metrics->size, g = metrics->margin;
    const int h = lh + 6 * g;
    const PelornEditInfo& ei = page.grids.editInfo;
    // While the header has keys, the last key's value is used instead of the current one, so the
    // buttons are placed for the header's final state and not for a step on the way.
    const double shown = ei.header.keys.empty() ? ei.header.get() : ei.header.keys.back().value;
    Point off;
    ei.getPatternOffset(off, false, shown);
    const int bottom = h + ei.rowHeight + 2 * ei.charQuarter;
    // The two buttons share the corner above the row numbers and overlap by one margin: with off.x
    // = 60 and g = 2 they span 0 to 32 and 30 to 62.
    layoutButton->setSize(Rect{0, h - g, off.x / 2 + g, bottom});
    editModeButton->setSize(Rect{off.x / 2 + g - g, h - g, g + off.x, bottom});
}

void PelornPatternEditorUI::Toolbar::setColour(ColourRGB c)
{
    PelornUI::setColour(c, darker(c));
    // The file menu, layout and edit mode buttons are left out and keep the colours the
    // constructor gave them.
    for (Button* b : {static_cast<Button*>(playButton), stopButton, static_cast<Button*>(instrumentMenu),
                      static_cast<Button*>(octaveMenu), static_cast<Button*>(helpMenu), mixerButton,
                      optionsButton, fullScreenButton, rowDisplay})
        b->setColour(c, c);
}

Rect PelornPatternEditorUI::Toolbar::meterRect() const
{
    return meters.getSize();
}

// Pulls the state of the controls from the engine, the page and the editor, then paints what
// drawStyle asks for. The style is stored by setStyle(), and mouse() later tests it to learn
// whether the meters can be pressed.
void PelornPatternEditorUI::Toolbar::draw(IDrawContext* ctx, uint32_t drawStyle)
{
    if (!ctx) return;
    setStyle(drawStyle);
    setDirty(false);
    const PelornPatternUI& g = page.grid();
    const PelornEditInfo& ei = page.grids.editInfo;
    const bool concert = drawStyle == Concert;
    const Rect F = page.frameRect().width() > 0 ? page.frameRect() : page.getSize();
    const int W = F.width();
    // In concert mode the strip leaves the right third of the frame free: a width of 1000 gives
    // 667.
    const int stripWidth = concert ? W - W / 3 : W;
    Point off;
    g.getPatternOffset(off, 0, false);
    const int rowH = ei.rowHeight, q = ei.charQuarter;
    // The strip's background ends one row and two quarter characters above the grid's origin,
    // which leaves the band of channel headers uncovered.
    const Rect B{0, 0, stripWidth, off.y - rowH - 2 * q};

    // The controls from the editor's state.
    const int mode = playModeOf(engine);
    playButton->setValue(mode >= 4 ? 1 : 0);
    const PelornPlayback* main = engine ? engine->playbacks.contexts[0] : nullptr;
    char text[64];
    std::snprintf(text, sizeof text, "Row %03d", main ? main->row : 0);
    rowDisplay->setText(text);
    const PelornModule* module = engine ? &engine->song : nullptr;
    const int cursor = ei.cursor.channel;
    // An instrument bound to the cursor's channel takes precedence over the editor's own, and the
    // menu is disabled while it does. A cursor outside the 64 channels counts as unbound.
    const int named = module && cursor >= 0 && cursor < kChannels ? module->channels[cursor].instrument : 0;
    const int shown = named > 0 ? named : (editor ? editor->instrument : 0);
    instrumentMenu->setEnabled(named <= 0);
    instrumentMenu->setText(instrumentText(module, shown).c_str());
    std::snprintf(text, sizeof text, "Octave %d", editor ? int(editor->octave) : 0);
    octaveMenu->setText(text);
    optionsButton->setValue(page.patternOptions && page.patternOptions->isVisible() ? 1 : 0);
    mixerButton->setValue(page.mixer.isVisible() ? 1 : 0);
    auto* view =
        editor && editor->mainFrame ? dynamic_cast<EditorView*>(editor->mainFrame->window()) : nullptr;
    // The main window answers for the help when it is an EditorView; otherwise the editor's own
    // help panel is asked.
    const bool helpShown = view ? view->isHelpVisible() : (editor && editor->help && editor->help->visible);
    helpMenu->setValue(helpShown ? 1 : 0);

    if (_global && _global->concert) {
        // The comparison limits the font change to the first draw in concert mode; later draws
        // find the X already there.
        if (fullScreenButton->getText() != "X") {
            FontInfo arial{};
            std::strcpy(arial.name, "ArialMT");
            arial.size = metrics->size / 4;
            arial.style = 1;
            arial.dpi = 96;
            fullScreenButton->setFont(arial);
            fullScreenButton->setText("X");
            fullScreenButton->setDirty(true);
        }
    } else {
        bool* full =
            editor && editor->plugin ? editor->plugin->host(IHost::kQueryFullscreen, 0, 0.0f) : nullptr;
        // The host may return no answer, and a null pointer counts as windowed.
        showGlyph(*fullScreenButton, full && *full ? kFullScreen : kWindowed);
    }
    showGlyph(*editModeButton, kEditModes[std::min<int>(ei.panningMode, 2)]);
    showGlyph(*layoutButton, ei.isHorizontal() ? kHorizontal : kVertical);

    // The help style paints the visible controls alone, with neither background nor meters.
    if (drawStyle == HelpOnly) {
        controls.draw(ctx);
        return;
    }
    // While the header value is below 1 the strip is filled even if the style does not ask for a
    // background.
    if ((drawStyle & Background) || ei.header.get() < 1.0f) {
        ctx->setFillColour(ei.isHorizontal() ? COLOUR_BLACK : Theme::palette[9]);
        ctx->fillRect(B);
        if (drawStyle & (EditModeButton | LayoutButton))
            ctx->fillRect(Rect{0, B.bottom, off.x + q, off.y + (ei.isHorizontal() ? q : 0)});
    }
    const Rect& octave = octaveMenu->getSize();
    if (drawStyle == Concert) {
        // During a concert a playing pattern gets the whole strip as meters and no controls. Once
        // it stops, the meters shrink to the gap between the stop and help buttons and the
        // controls come back.
        if (patternPlaying(engine)) {
            meters.draw(*ctx, Rect{off.x + q, octave.top, stripWidth, octave.bottom});
            return;
        }
        meters.draw(*ctx,
                    Rect{stopButton->getSize().right, octave.top, helpMenu->getSize().left, octave.bottom});
        controls.draw(ctx);
        return;
    }
    if (drawStyle & 0x3BFF) controls.draw(ctx);
    if (drawStyle & MetersShown) {
        // The meters begin after the octave menu, or after the row display when the style leaves
        // that menu out, and end at the options button.
        const Rect& X = (drawStyle & OctaveMenu) ? octave : rowDisplay->getSize();
        meters.draw(*ctx, Rect{X.right, octave.top, optionsButton->getSize().left, octave.bottom});
    }
}

void PelornPatternEditorUI::followTransport()
{
    toolbar.followTransport();
    const int mode = playModeOf(engine);
    if (mode == lastPlayMode) return;
    // Computed before lastPlayMode is overwritten, since both sides of the change matter. Going
    // from 4 to 1 redraws everything because 4 was playing; going from 0 to 1 only marks the
    // playback row.
    const bool playing = mode >= 2 || lastPlayMode >= 2;
    lastPlayMode = mode;
    const PelornPlayback* main = engine ? engine->playbacks.contexts[0] : nullptr;
    if (playing)
        setDirty(true, -1);
    else if (main && main->row >= 0)
        markRow(main->row);
}

// ---- mouse ---------------------------------------------------------------------------------

Point PelornPatternEditorUI::Toolbar::below(const Control& button) const
{
    // Control rectangles are relative to the strip, so the strip's own origin is added.
    const Rect& r = button.getSize();
    return Point{rectangle.left + r.left, rectangle.top + r.bottom};
}

// Shows a menu with its button lit and leaves the outcome in the list's value: -1 when nothing was
// chosen, else the chosen entry. Callers must read the value after this returns. Only a menu
// opened by key is given a position below its button.
void PelornPatternEditorUI::Toolbar::openMenu(ButtonMenu& menu, bool byKey)
{
    PelornDropList& list = menu.getDropList();
    IFrame* frame = editor && editor->mainFrame ? editor->mainFrame->root() : list.getFrame();
    menu.setValue(1);
    menu.setDirty(true);
    const Point at = below(menu);
    const int index = list.showMenu(frame, byKey ? &at : nullptr, menu.getSize().height());
    menu.setValue(0);
    menu.setDirty(true);
    // A cursor still on the root means that no entry was picked, whatever index came back.
    if (index < 0 || list.getCursor() == list.getRoot()) {
        list.setValue(-1);
        return;
    }
    list.setValue(list.getCurrent());
}

Value PelornPatternEditorUI::Toolbar::mouse(Point p, int buttons)
{
    const Value used = Value::integer(1), unused = Value::integer(0);
    const bool held = (buttons & 7) != 0;
    if (inside(rectangle, p))
        pressed = (buttons & kLeft) != 0;
    else if (!held || (buttons & kReleased))
        pressed = false;

    // The meters first: a press on them scrolls the grid to the channel under the pointer.
    const Rect M = meterRect();
    // A press that began on the meters stays with them while the button is held, even outside
    // their rectangle, so a drag never reaches the controls underneath.
    if (meters.isPressed() || ((buttons & kLeft) && (style & MetersShown) && M.width() > 0 && inside(M, p))) {
        if (!meters.page) return used;
        if (inside(M, p))
            meters.setPressed((buttons & kLeft) != 0);
        else if (!held || (buttons & kReleased))
            meters.setPressed(false);
        if (meters.isPressed()) {
            const int N = meters.channelCount();
            int i = 0;
            // The edges are relative to the meters' left side, and the first one beyond the
            // pointer names the channel. With edges 10, 20 and 30, an offset of 20 gives channel
            // 2. The limit of 256 bounds the index into edges.
            while (i < N && i < 256 && meters.edges[i] <= p.x - M.left)
                ++i;
            PelornEditInfo& ei = page.grids.editInfo;
            const bool horizontal = ei.isHorizontal();
            const int first = horizontal ? ei.scroll.y : ei.scroll.x;
            const int count = horizontal ? ei.visibleY : ei.visibleX;
            // Past the last channel nothing scrolls.
            if (i < N && i != first) {
                const int upper = std::max(N - count + 1, 0);
                // Centres the channel within the visible range. With 64 channels and 16 visible,
                // channel 30 scrolls to 22, channel 3 to 0, and channel 60 to 49 instead of 52.
                const int next = std::clamp(i - count / 2, 0, upper);
                ei.scroll = horizontal ? Point{ei.scroll.x, next} : Point{next, ei.scroll.y};
                PelornPatternUI& g = page.grid();
                g.setSize(g.getSize(), true);
                setDirty(true);
            }
        }
        return used;
    }

    PelornPatternUI& g = page.grid();
    PelornEditInfo& ei = page.grids.editInfo;
    Point off;
    g.getPatternOffset(off, 0, false);
    const int rowH = ei.rowHeight, q = ei.charQuarter;
    if (buttons & kRight) {
        // A right click above the channel headers or in the corner box opens the page's menu. One
        // on a channel header goes on to headerClick().
        if (p.y < off.y - rowH - 3 * q || (p.x < off.x && p.y < off.y)) {
            page.showMenu(p);
            return unused;
        }
    }
    // Must follow the meters' block, which needs to see events without a button to end its press.
    if (!held) return unused;

    const int id = controls.find(p, false);
    if (id >= 0) {
        Control* c = controls.get(id);
        // Holding or dragging over a control uses up the event but triggers nothing.
        if (!(buttons & kWentDown)) return used;
        // The four menus do not get the event themselves; they are opened through openMenu() in
        // the cases below.
        if (id != FileId && id != HelpId && id != InstrumentId && id != OctaveId) c->mouse(p, buttons);
        PelornEditor* pe = page.pageEditor;
        switch (id) {
        case FileId:
            // The entries are rebuilt on each press, before the menu is shown, so they match the
            // editor's present state.
            if (pe) pe->buildFileMenu(fileMenu->getDropList());
            if (fileMenu->isEnabled()) {
                openMenu(*fileMenu);
                const int chosen = fileMenu->getDropList().getValue();
                if (chosen >= 0) fileAction(chosen);
            }
            break;
        case PlayId:
            if (pe && !pe->playlist.empty()) {
                // The show runs again from its start.
                pe->playlist.next = 0;
                pe->playlist.state = 0;
                pe->playlist.index = -1;
                pe->playlist.wait = -1.0;
                pe->playlist.elapsed = 0.0;
                pe->playlist.start = 0.0;
            } else if (pe) {
                pe->playPattern(page.getCurrentPattern(), page.getCurrentRow());
            }
            break;
        case StopId:
            if (pe) pe->dispatcher(PELORN_COMMAND(10));
            break;
        case HelpId:
            helpAction();
            break;
        case OptionsId:
            // A missing options panel gives 0, the same as one that is already visible.
            page.setFocus(char(page.patternOptions && !page.patternOptions->isVisible() ? 1 : 0));
            break;
        case MixerId:
            page.setFocus(char(page.mixer.isVisible() ? 0 : 8));
            break;
        case FullScreenId:
            if (editor && editor->plugin)
                editor->plugin->host(IHost::Command(_global && _global->concert ? 9 : 1), 0, 0.0f);
            break;
        case InstrumentId:
            showInstrumentMenu();
            break;
        case OctaveId: {
            PelornDropList& list = octaveMenu->getDropList();
            const int octave = editor ? editor->octave : 0;
            // Preselects the current octave. If the menu closes without a choice, openMenu() sets
            // the value to -1 and the octave stays as it was.
            list.setValue(octave);
            list.setCurrent(octave);
            openMenu(*octaveMenu);
            if (list.getValue() >= 0) setCurrentOctave(list.getValue());
            break;
        }
        case LayoutId:
            // With shift the button switches the theme instead of the layout. The palette has to
            // change before updateAll() so that the page is rebuilt in the new colours.
            if (buttons & kShift) {
                if (engine) {
                    engine->preferences.theme = engine->preferences.theme ? 0 : 1;
                    Theme::setPaper(engine->preferences.theme != 0);
                }
                page.updateAll(true);
            } else {
                // Toggles between layouts 0 and 1; any layout other than 1 goes to 1.
                page.switchLayout(ei.layout != 1 ? 1 : 0);
                page.setDirty(true, -1);
            }
            break;
        case EditModeId:
            page.gridCommand(PELORN_COMMAND(86));
            break;
        default:
            break;
        }
        return used;
    }
    return Value::integer(headerClick(p, buttons) ? 1 : 0);
}

// Handles a press on the channel headers, which only the vertical layout has above its grid. Left
// switches the channel group's state and right opens the channel menu. True means the press fell
// in the band and is used up, even when no channel was hit.
bool PelornPatternEditorUI::Toolbar::headerClick(Point p, int buttons)
{
    PelornPatternUI& g = page.grid();
    PelornEditInfo& ei = page.grids.editInfo;
    Point off;
    g.getPatternOffset(off, 0, false);
    const int rowH = ei.rowHeight, q = ei.charQuarter;
    if (!(buttons & kWentDown) || ei.isHorizontal()) return false;
    if (!(p.x - off.x > 0 && off.y - rowH - 3 * q < p.y && p.y < off.y)) return false;
    PositionX hit;
    // Stays -1 when findTrack() hits no channel, which is tested below.
    hit.channel = -1;
    ei.findTrack(hit, Point{p.x - off.x, 0}, Point{-1, -1});
    const int c = hit.channel;
    if (c < 0) return true;
    if (!engine) return true;
    PelornModule& song = engine->song;
    if (buttons & kLeft) {
        if (c >= kChannels) return true;
        // The state belongs to the group's master. If channel 5 has master 4, channel 4's index is
        // used; a master that is negative or 64 and above falls back to the clicked channel.
        const int m = song.channels[c].master < kChannels ? song.channels[c].master : c;
        const int k = std::clamp<int>(song.channels[m >= 0 ? m : c].index, 0, kChannels - 1);
        Global* shared = _global;
        Channel& live = shared ? shared->channels[k] : song.channels[k];
        // Bit 0 decides: an odd state becomes 2 and an even one 3, so repeated clicks alternate
        // between 2 and 3. The live channel and the song's copy get the same value to stay in
        // step.
        const uint8_t next = (live.state & 1) ? 2 : 3;
        live.state = next;
        song.channels[k].state = next;
        if (shared) page.copyLiveFlags();
        page.markChannel(k, PelornPatternUI::kAllBits);
        page.setDirty(true, -1);
        return true;
    }
    if (buttons & kRight) {
        PelornSelection& s = ei.selection;
        const PelornPattern* pattern = g.pattern;
        // Packs two coordinates into one number so that a single comparison orders by the first
        // and then by the second: channel 2, column 5 gives 131077. The second must lie between 0
        // and 65535.
        auto pair = [](int a, int b) { return long(a) << 16 | b; };
        // True only for a selection in this pattern that spans its full length and includes the
        // clicked channel's first column. Such a selection is kept, so the menu can act on several
        // channels at once.
        const bool contains = s.active && pattern && s.pattern == pattern &&
                              s.end.row - s.start.row + 1 == pattern->length() &&
                              pair(s.start.channel, s.start.column) <= pair(c, 0) &&
                              pair(c, 0) <= pair(s.end.channel, s.end.column) &&
                              pair(s.start.row, s.start.subrow) <= 0 && 0 <= pair(s.end.row, s.end.subrow);
        if (!contains && pattern) {
            // Any other selection is replaced by the clicked channel from row 0 to the pattern's
            // last row before the menu opens.
            s.active = 1;
            s.flags = 0;
            s.start = Position{int16_t(c), 0, 0, 0, 0};
            s.end = Position{int16_t(c), 0, 0, int16_t(pattern->length() - 1), 0};
            s.pattern = g.pattern;
            s.check();
            page.markChannel(c, PelornPatternUI::kAllBits);
        }
        page.showChannelMenu(p);
        // Runs after the menu has closed. A menu that leaves nothing pending adds no entry to the
        // history.
        if (ei.undo && !ei.undo->pending.empty() && g.pattern) ei.undo->add(g.pattern, "");
        return true;
    }
    return true;
}

void PelornPatternEditorUI::Toolbar::fileAction(int id)
{
    PelornEditor* pe = page.pageEditor;
    if (!pe) return;
    pe->fileMenu(id);
}

void PelornPatternEditorUI::Toolbar::helpAction()
{
    PelornDropList& list = helpMenu->getDropList();
    auto* view =
        editor && editor->mainFrame ? dynamic_cast<EditorView*>(editor->mainFrame->window()) : nullptr;
    const bool shown = view ? view->isHelpVisible() : (editor && editor->help && editor->help->visible);
    const VSTGUI::CResourceDescription& tutorial = PelornEditor::currentTutorial;
    // The tutorial's name is read only for a string resource, because VSTGUI keeps the name and a
    // numeric id in the same storage.
    helpMenu->prepare(shown,
                      tutorial.type == VSTGUI::CResourceDescription::kStringType ? tutorial.name : nullptr);
    openMenu(*helpMenu);
    const int id = list.getValue();
    // The entry's key names the package of a tutorial, an example or an etude.
    if (id >= 0 && page.pageEditor) page.pageEditor->helpMenu(id, list.getCurrentPath().c_str());
}

// Returns true only when an instrument, or the empty entry, was actually set; a disabled menu or a
// closed one without a choice gives false.
bool PelornPatternEditorUI::Toolbar::showInstrumentMenu(bool byKey)
{
    PelornDropList& list = instrumentMenu->getDropList();
    // Reset first, so that no earlier choice remains in the list when the menu is disabled.
    list.setValue(-1);
    if (!instrumentMenu->isEnabled()) return false;
    if (PelornEditor* pe = page.pageEditor) pe->updateInstrumentMenu(&list, editor ? editor->instrument : 0);
    openMenu(*instrumentMenu, byKey);
    const Tree* chosen = list.getCursor();
    if (list.getValue() < 0 || !chosen || chosen == list.getRoot()) return false;
    instrumentMenu->setDirty(true);
    // The empty entry is recognised by its text, so this must stay identical to the text in the
    // menu.
    if (chosen->label == "00: (no instrument)") {
        setCurrentInstrument(0);
        return true;
    }
    if (!engine || chosen->label.size() < 2) return false;
    // The first two characters of the entry are the instrument's label. The index found starts at
    // 0 while instrument numbers start at 1, so index 6 selects instrument 7.
    const int i = engine->song.instruments.find(chosen->label.substr(0, 2).c_str());
    if (i < 0) return false;
    setCurrentInstrument(i + 1);
    return true;
}

} // namespace Qx
