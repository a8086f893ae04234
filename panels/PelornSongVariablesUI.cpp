/*
 * Builds a page of eight controls for the song's timing and hosts two further pages inside it, the
 * program settings and the shortcut editor. Keys and clicks find a control by its id, and its
 * result goes through apply_, which changes the song, the preferences or the editor, or opens an
 * embedded page. While an embedded page is open, keyboard and mouse pass their events to it and go
 * no further. draw repaints the offscreen surface when something is dirty and copies it to the
 * context each time.
 */
#include "panels/PelornSongVariablesUI.h"

#include "base/PelornCommandScheme.h"
#include "editor/PelornEditor.h"
#include "engine/Pelorn.h"
#include "engine/PelornPreferences.h"
#include "model/PelornModule.h"
#include "panels/PanelSurface.h"
#include "ui/Button.h"
#include "ui/Keys.h"
#include "ui/Slider.h"
#include "ui/Treeview.h"
#include "ui/VSTMainFrame.h"

namespace Qx {

// Entry n - 1 also captions the song's current value n in draw, whose bounds check of 1 to 16
// matches the length of this table.
const char* const strRowsPerQuarter[16] = {
    "1 (1/4 speed - slowest)",
    "2 (1/2 speed)",
    "3",
    "4 (default)",
    "5",
    "6",
    "7",
    "8 (2x speed)",
    "9",
    "10",
    "11",
    "12",
    "13",
    "14",
    "15",
    "16 (4x speed - fastest)",
};

namespace {

// Apply and Save preferences act on a click only when this bit is set in buttons; the two
// page-opening buttons do without it.
constexpr int kWentDown = 0x100;

// A drop list in the small bitmap font.
class SmallDropList : public PelornDropList
{
public:
    SmallDropList(IFrame* frame, const Rect& r, View* parent) : PelornDropList(frame, r, parent)
    {
        compact = true;
    }
};

PelornSlider* makeSlider(const Rect& r, int min, int max, int def, int value, int digits, int step,
                         const char* text)
{
    auto* s = new PelornSlider(r, min, max, def, value, digits, step, COLOUR_LIGHTERBLUE);
    s->setText(text);
    s->showBorder(true);
    s->setModal(false);
    s->buildBackground();
    s->setColour(COLOUR_GREY);
    return s;
}

PelornButton* makeButton(const Rect& r, const char* face)
{
    return new PelornButton(r, face, COLOUR_MEDIUMGREY, COLOUR_MEDIUMDARKGREY, false);
}

// Truncates after adding 0.1, so a value just under a whole number reaches it: 119.95 gives 120,
// while 119.5 gives 119.
int whole(double v)
{
    return int(v + 0.1);
}

} // namespace

PelornSongVariablesUI::PelornSongVariablesUI(const Rect& rect, int page, PelornEditor* editor)
    : PelornUI(rect, page, panelImage("songvariables.png"), editor, PELORN_CLASS_TYPE(12), nullptr),
      shortcuts(editor), settings(Rect{0, 0, 1, 1}, 0, editor)
{
    pageImage = background;
    shortcuts.setParent(this);
    settings.setParent(this);
    hostImage = panelImage("songvariables_host.png");
    IFrame* frame = editor && editor->mainFrame ? editor->mainFrame->root() : nullptr;

    tempo = makeSlider(Rect{92, 94, 266, 105}, 1, 255, kDefaultTempo, 120, 3, 8, "---");
    timingMode = new SmallDropList(frame, Rect{92, 109, 266, 120}, this);
    timingMode->addEntry("Tempo/Beat-based (Default)");
    timingMode->addEntry("Tick/Frame-based (Tracker)");
    speed = makeSlider(Rect{92, 79, 266, 90}, 1, 64, 1, 6, 2, 4, "--");
    rowsPerQuarter = new SmallDropList(frame, Rect{93, 64, 214, 75}, this);
    for (const char* entry : strRowsPerQuarter)
        rowsPerQuarter->addEntry(entry);
    apply = makeButton(Rect{218, 63, 266, 75}, "btn_apply.png");
    shortcutsButton = makeButton(Rect{96, 21, 180, 39}, nullptr);
    savePreferencesButton = makeButton(Rect{183, 21, 267, 39}, "btn_savepreferences.png");
    settingsButton = makeButton(Rect{9, 21, 93, 39}, "btn_program_settings.png");

    // The position here becomes the control's id and its place in the focus order. apply_, draw,
    // keyboard and mouse use these numbers directly, so a reordering has to be carried into all
    // four.
    Control* byId[kControls] = {rowsPerQuarter, apply,          speed,           tempo,
                                timingMode,     settingsButton, shortcutsButton, savePreferencesButton};
    // Added by reference: the page deletes its controls itself.
    for (int id = 0; id < kControls; ++id)
        controls.add(id, *byId[id]);
    // Selects the song's rows per quarter in the list, so the list must exist by now.
    takeFocus(nullptr);
    focus = 5;
}

PelornSongVariablesUI::~PelornSongVariablesUI()
{
    for (Control* c : std::initializer_list<Control*>{rowsPerQuarter, apply, speed, tempo, timingMode,
                                                      settingsButton, shortcutsButton, savePreferencesButton})
        delete c;
    hostImage = IBitmapPtr();
}

// An embedded page counts only while it is open, so a change left pending in a closed one causes
// no repaint.
bool PelornSongVariablesUI::isDirty() const
{
    return (settings.isVisible() && settings.isDirty()) || (shortcutsOpen() && shortcuts.isDirty()) ||
           PelornUI::isDirty();
}

bool PelornSongVariablesUI::isModal() const
{
    return isVisible() || shortcutsOpen() || settings.isVisible();
}

void PelornSongVariablesUI::takeFocus(PelornUI*)
{
    // The list counts from 0 and the song from 1: 4 rows select entry 3.
    if (song && rowsPerQuarter->setCurrent(song->rowsPerQuarter - 1)) rowsPerQuarter->setDirty(true);
}

void PelornSongVariablesUI::openSettings()
{
    const IBitmapPtr& face = settings.face();
    // The page takes the size of its image, or 1 by 1 without one. An image of 200 by 100 gives
    // the rectangle 54, 75, 254, 175.
    const int w = face.get() ? face->width() : 1;
    const int h = face.get() ? face->height() : 1;
    settings.setSize(Rect{kEmbedded.x, kEmbedded.y, kEmbedded.x + w, kEmbedded.y + h});
    settings.setEditor(editor);
    settings.setFocusIndex(0);
    settings.setVisible(true);
    settings.setDirty(true);
}

void PelornSongVariablesUI::openShortcuts()
{
    // The embedded editor keeps its size once it has one.
    const Rect r = shortcuts.getSize();
    // Each dimension is judged alone: a width of 2 or less becomes 560, and a height of 40 or less
    // becomes 300.
    const int w = r.width() > 2 ? r.width() : 560, h = r.height() > 40 ? r.height() : 300;
    shortcuts.setSize(Rect{kEmbedded.x, kEmbedded.y, kEmbedded.x + w, kEmbedded.y + h});
    shortcuts.setVisible(true);
    shortcuts.setEditor(editor);
    shortcuts.setFocusIndex(0);
    shortcuts.setDirty(true);
}

// The button cases 1, 5, 6 and 7 go by id and ignore result, which is why keyboard and mouse hand
// them a plain handled value.
void PelornSongVariablesUI::apply_(int id, const Value& result)
{
    auto* shell = static_cast<PelornEditor*>(editor);
    PelornPreferences* prefs = getPreferences();
    switch (id) {
    case 0:
        // Choosing an entry changes the preference alone; the song follows in case 1, when Apply
        // is used.
        if (result.kind < 4 && prefs && result.toInt() >= 0) prefs->defaultrowsperbeat = result.toInt() + 1;
        break;
    case 1:
        if (shell) shell->setRowsPerQuarter(rowsPerQuarter->getCurrent() + 1);
        break;
    case 2:
        // Compared in whole numbers, so a speed of 5.95, shown as 6, keeps its fraction when the
        // slider returns 6.
        if (result.kind < 4 && song && result.toInt() != whole(song->speed)) song->speed = result.toInt();
        break;
    case 3:
        if (result.kind < 4 && song && result.toInt() != whole(song->tempo)) song->tempo = result.toInt();
        break;
    case 4:
        if (result.kind < 4 && song && result.toInt() >= 0 && result.toInt() != song->trackerSpeed) {
            song->trackerSpeed = uint8_t(result.toInt());
            if (engine) engine->updateFrames();
        }
        break;
    case 5:
        openSettings();
        break;
    case 6:
        openShortcuts();
        break;
    case 7:
        if (shell) shell->savePreferences();
        break;
    default:
        break;
    }
}

// ---- drawing ------------------------------------------------------------------------------------

void PelornSongVariablesUI::draw(IDrawContext* ctx)
{
    if (!ctx) return;
    // A newly made surface has no picture yet, so it is painted even when nothing is dirty.
    const bool made = panelSurface(offscreen, rectangle.width(), rectangle.height());
    if (isDirty() || made) {
        setDirty(false);
        IDrawContext* dc = offscreen.get();
        if (pageImage.get()) pageImage->draw(dc, Point{0, 0});
        if (hostImage.get()) hostImage->draw(dc, Rect{30, 94, 267, 120}, Point{0, 0});
        for (int id : {7, 6, 5})
            static_cast<PelornButton*>(controls.get(id))->draw(dc, false, focus == id, &pageImage);
        if (song) {
            speed->draw(dc, Value::integer(whole(song->speed)), focus == 2);
            tempo->draw(dc, Value::integer(whole(song->tempo)), focus == 3);
            timingMode->draw(dc, Value{0, song->trackerSpeed}, focus == 4);
        }
        // Shows the entry picked in the list, while the caption drawn below comes from the song;
        // the two can differ until Apply is used.
        rowsPerQuarter->draw(dc, Value::integer(rowsPerQuarter->getCurrent()), focus == 0);
        apply->draw(dc, false, focus == 1, &pageImage);
        dc->setFont("Arial", 10, 0);
        dc->setFontColour(COLOUR_GREY);
        if (song && song->rowsPerQuarter >= 1 && song->rowsPerQuarter <= 16)
            dc->drawString(strRowsPerQuarter[song->rowsPerQuarter - 1], 129, 51, 329, 61, 0);
        if (shortcuts.isVisible()) shortcuts.draw(dc);
        if (settings.isVisible()) settings.draw(dc);
    }
    offscreen->copyFrom(ctx, rectangle, Point{0, 0});
}

// ---- input --------------------------------------------------------------------------------------

Value PelornSongVariablesUI::keyboard(PelornKeyCode& key)
{
    const Value handled = Value::integer(0);
    // shortcutsOpen is also true for a hidden editor whose state is 0 or more, so it can still
    // take keys then.
    if (shortcutsOpen()) {
        shortcuts.keyboard(key);
        setDirty(true);
        return handled;
    }
    if (settings.isVisible()) {
        settings.keyboard(key);
        setDirty(true);
        return handled;
    }
    if (PelornCommandScheme::resolve("Preferences", key, false) == HelpContext) {
        auto* shell = static_cast<PelornEditor*>(editor);
        if (shell && shell->mainFrame) help("PR.htm", 0);
        return handled;
    }
    const bool shift = key.modifier & PelornKeyCode::Shift;
    if (key.virt == Keys::Down || (key.virt == Keys::Tab && !shift)) {
        focus = (focus + 1) % kControls;
    } else if (key.virt == Keys::Up || key.virt == Keys::Tab) {
        // Tab without Shift was caught above, so Tab here means Shift-Tab. From id 0 this gives (0
        // + 8 - 1) % 8 = 7.
        focus = (focus + kControls - 1) % kControls;
    } else if (focus == 0 || (focus >= 2 && focus <= 4)) {
        // The lists and sliders get the key themselves, Enter included; the buttons react to Enter
        // alone.
        apply_(focus, controls.get(focus)->keyboard(key));
    } else if (key.virt == Keys::Enter) {
        apply_(focus, handled);
    }
    setDirty(true);
    return handled;
}

Value PelornSongVariablesUI::mouse(Point p, int buttons)
{
    const Value handled = Value::integer(0);
    if (shortcutsOpen()) {
        const Rect& r = shortcuts.getSize();
        // The embedded page is given coordinates from its own corner, whereas the page's own
        // controls are tested with p as it is.
        shortcuts.mouse(Point{p.x - r.left, p.y - r.top}, buttons);
        setDirty(shortcuts.isDirty());
        return handled;
    }
    if (settings.isVisible()) {
        const Rect& r = settings.getSize();
        settings.mouse(Point{p.x - r.left, p.y - r.top}, buttons);
        setDirty(settings.isDirty());
        return handled;
    }
    if (!(buttons & 7)) return handled;
    for (int id = 0; id < kControls; ++id) {
        Control* c = controls.get(id);
        if (!c || !c->mouseTest(p, buttons)) continue;
        setFocus(char(id));
        if (id == 0 || (id >= 2 && id <= 4))
            apply_(id, c->mouse(p, buttons));
        else if (id == 5 || id == 6 || (buttons & kWentDown))
            apply_(id, handled);
        setDirty(true);
        break;
    }
    return handled;
}

Value PelornSongVariablesUI::wheel(Point p, float delta)
{
    // Nothing on the page itself reacts to the wheel; it matters to the shortcut editor alone.
    if (shortcutsOpen()) {
        shortcuts.wheel(p, delta);
        setDirty(shortcuts.isDirty());
    }
    return Value::None;
}

} // namespace Qx
