/*
 * Shows the preferences as six controls and carries the user's changes back to where they are
 * used. draw() fetches the values afresh each time and passes them to the controls, while
 * keyboard() and mouse() give input to a control and hand its result to writeBack(). A control's
 * id is its index in the tables, its key in the container, its case in the switches and the value
 * of focus, so these must be changed together. The preferences, engine and editor may each be
 * absent, and fallback values are then drawn.
 */
#include "panels/PelornSettingsUI.h"

#include "editor/PelornEditor.h"
#include "engine/Pelorn.h"
#include "engine/PelornPreferences.h"
#include "panels/PanelSurface.h"
#include "ui/BitmapFonts.h"
#include "ui/Keys.h"
#include "ui/PathBox.h"
#include "ui/Slider.h"
#include "ui/Treeview.h"
#include "ui/VSTMainFrame.h"

#include <cstring>

namespace Qx {

namespace {

// Indexed by control id, like kCaptions. kPrompts covers only the three folders and starts at id
// 2.
constexpr Rect kRects[PelornSettingsUI::kControls] = {
    {93, 36, 575, 47},  {93, 58, 575, 69},   {93, 80, 575, 91},
    {93, 91, 575, 102}, {93, 102, 575, 113}, {93, 124, 575, 135},
};
const char* const kCaptions[PelornSettingsUI::kControls] = {"Interpolation", "Refresh", "Samples",
                                                            "Instruments",   "Modules", "Delay"};
const char* const kPrompts[3] = {"Select the directory which contains your samples...",
                                 "Select the directory which contains your instruments...",
                                 "Select the directory which contains your modules..."};

// The editor's copy of a folder by control id (2 samples, 3 instruments, 4 modules).
char* editorFolder(PelornEditor* e, int id)
{
    // Null without an editor, so callers must test for it. Ids other than 2 and 3 all give the
    // project folder, so call this for folder controls only.
    if (!e) return nullptr;
    return id == 2 ? e->sampleFolder : id == 3 ? e->instrumentFolder : e->projectFolder;
}

// Gives the field itself, not a copy: the constructor reads the initial folder from it and
// writeBack() writes the new one into it.
char* preferenceFolder(PelornPreferences& p, int id)
{
    return id == 2 ? p.samplepath : id == 3 ? p.instrumentpath : p.projectpath;
}

} // namespace

PelornSettingsUI::PelornSettingsUI(const Rect& rect, int page, PelornEditor* editor)
    : PelornUI(rect, page, panelImage("settings.png"), editor, PELORN_CLASS_TYPE(22), nullptr)
{
    pageImage = background;
    separator = panelImage("settings_separator.png");
    // Stays null when there is no editor or main frame, and the drop lists are then built with a
    // null frame.
    IFrame* frame = editor && editor->mainFrame ? editor->mainFrame->root() : nullptr;
    PelornPreferences* prefs = getPreferences();

    auto* interpolation = new PelornDropList(frame, kRects[0], this);
    interpolation->addEntry("Linear (Performance)");
    interpolation->addEntry("Hermite (Quality)");
    auto* refresh = new PelornDropList(frame, kRects[1], this);
    refresh->addEntry("Normal");
    refresh->addEntry("Faster");
    // The other four entries start as null and are filled below; all six must be set before the
    // final loop, which uses them without a test.
    Control* made[kControls] = {interpolation, refresh};
    for (int id = 2; id <= 4; ++id) {
        const char* initial = prefs ? preferenceFolder(*prefs, id) : "/";
        auto* box = new PelornPathBox(kRects[id], 38, initial, editor);
        // The title is cut to fit its array if the prompt is longer.
        std::snprintf(box->title, sizeof box->title, "%s", kPrompts[id - 2]);
        made[id] = box;
    }
    // The range starts at -1, which is also the value draw() shows when there are no preferences.
    auto* delay = new PelornSlider(kRects[5], -1, 250, -1, -1, 3, 5, COLOUR_LIGHTERBLUE);
    delay->setText("Auto");
    delay->setModal(false);
    delay->buildBackground();
    delay->setColour(COLOUR_GREY);
    made[5] = delay;
    for (int id = 0; id < kControls; ++id) {
        made[id]->setCaption(kCaptions[id], Caption::Style(0), COLOUR_WHITE, 0);
        controls.add(id, made[id]);
        made[id]->showBorder(false);
    }
}

// The base deletes the controls its container owns.
PelornSettingsUI::~PelornSettingsUI() = default;

// Runs after every key or click a control receives, so results that carry no usable value have to
// be filtered out by their kind. Without preferences nothing is passed on, not even to the engine.
void PelornSettingsUI::writeBack(int id, const Value& result)
{
    PelornPreferences* prefs = getPreferences();
    if (!prefs) return;
    auto* shell = static_cast<PelornEditor*>(editor);
    switch (id) {
    case 0:
        if (result.kind >= 4) return;
        // With an engine the choice goes through it; the preference is set directly only when
        // there is none.
        if (engine)
            engine->setInterpolation(result.toInt());
        else
            prefs->interpolation = result.toInt();
        break;
    case 2:
    case 3:
    case 4: {
        if (result.kind != Value::Text) return;
        const char* text = result.toText();
        // A folder that does not fit the preferences field keeps the folder there was.
        if (std::strlen(text) >= PelornPreferences::kFolderSize) return;
        // The longest folder accepted is kFolderSize - 1 characters, which leaves room for the
        // terminating zero.
        char* to = preferenceFolder(*prefs, id);
        std::snprintf(to, PelornPreferences::kFolderSize, "%s", text);
        // draw() shows the editor's copy of the folder, so without this line the box would go on
        // displaying the old one.
        if (char* own = editorFolder(shell, id)) std::snprintf(own, PelornEditor::kFolderSize, "%s", to);
        break;
    }
    case 5:
        if (result.kind >= 4) return;
        // Stored first, then passed to the engine from the stored field, so both hold the same
        // delay.
        prefs->mididelay = result.toInt();
        if (engine) engine->midi.setDelay(prefs->mididelay);
        break;
    default:
        break;
    }
}

// ---- drawing ------------------------------------------------------------------------------------

void PelornSettingsUI::draw(IDrawContext* ctx)
{
    if (!ctx) return;
    panelSurface(offscreen, rectangle.width(), rectangle.height());
    // Cleared before painting, so a request for another repaint made while the controls draw is
    // not lost.
    setDirty(false);
    IDrawContext* dc = offscreen.get();
    if (pageImage.get()) pageImage->draw(dc, Point{0, 0});
    PelornPreferences* prefs = getPreferences();
    auto* shell = static_cast<PelornEditor*>(editor);
    BitmapFonts& fonts = widgetFonts();
    for (int id = 0; id < kControls; ++id) {
        Control* c = controls.get(id);
        if (!c) continue;
        const char* caption = kCaptions[id];
        const Rect& r = c->getSize();
        // Captions are aligned on the right at 6 pixels a character: "Delay" starts 30 pixels left
        // of kCaptionRight and "Interpolation" 78.
        drawBitmapText(dc, caption, kCaptionRight - 6 * int(std::strlen(caption)), r.top + 2,
                       fonts.fontSmall(), COLOUR_BLACK, 0);
        // Read anew on each draw, so a change made outside this page appears at the next repaint.
        Value v = Value::None;
        switch (id) {
        case 0:
            v = Value::integer(prefs ? prefs->interpolation : 1);
            break;
        case 1:
            v = Value{0, prefs ? prefs->graphicspriority : 1u};
            break;
        case 5:
            v = Value::integer(prefs ? prefs->mididelay : -1);
            break;
        default:
            // The folders come from the editor's copy rather than from the preferences, with "/"
            // standing in when there is no editor.
            v = Value::text(shell ? editorFolder(shell, id) : "/");
            break;
        }
        c->draw(dc, v, focus == id);
    }
    // Control 1 supplies the right edge and row height for all the separators. From its starting
    // rectangle these are 575 and 11, so the separator above it covers 15 to 575 across and 47 to
    // 69 down.
    const Control* first = controls.get(1);
    if (first) {
        const Rect& b = first->getSize();
        const struct
        {
            int id;
            // Each id is the first control of its group. The title sits 9 pixels above that
            // control, so control 2 at 80 puts "Default Folders" at 71.
            const char* title;
        } groups[] = {{1, "User Interface"}, {2, "Default Folders"}, {5, "MIDI Configuration"}};
        for (const auto& g : groups) {
            const Control* c = controls.get(g.id);
            if (!c) continue;
            const int t = c->getSize().top;
            // The separator is drawn first so that the title lies on top of it.
            if (separator.get())
                separator->draw(dc, Rect{15, t - 11, 15 + (b.right - 15), t - 11 + (b.height() + 11)},
                                Point{0, 0});
            drawBitmapText(dc, g.title, 15, t - 9, fonts.fontSmallGrey(), COLOUR_BLACK, 0);
        }
    }
    offscreen->copyFrom(ctx, rectangle, Point{0, 0});
}

// ---- input --------------------------------------------------------------------------------------

Value PelornSettingsUI::keyboard(PelornKeyCode& key)
{
    // Shift matters only with Tab; Up always goes back and Down always forward.
    const bool back =
        key.virt == Keys::Up || (key.virt == Keys::Tab && (key.modifier & PelornKeyCode::Shift));
    if (key.virt == Keys::Tab || key.virt == Keys::Down || key.virt == Keys::Up) {
        // Going back adds 5 instead of subtracting 1, which keeps the remainder from turning
        // negative: 0 goes to 5, and forward 5 goes to 0. These keys never reach the focused
        // control.
        focus = (focus + (back ? kControls - 1 : 1)) % kControls;
    } else if (key.virt == Keys::Escape) {
        setVisible(false);
    } else if (Control* c = controls.get(focus)) {
        // The control sees every remaining key, and writeBack() decides from the kind of its
        // result whether anything is stored.
        writeBack(focus, c->keyboard(key));
    }
    setDirty(true);
    return Value::integer(0);
}

Value PelornSettingsUI::mouse(Point p, int buttons)
{
    // Clicks and movements without the lowest button bit are dropped before any control sees them.
    if (!(buttons & 1)) return Value::integer(0);
    const int w = rectangle.width();
    // The top right corner hides the page and is tested before the controls. On a page 600 wide it
    // spans 588 to 600 across and 0 to 15 down, with the edges included.
    if (p.x >= w - 12 && p.x <= w && p.y >= 0 && p.y <= 15) {
        setVisible(false);
        setDirty(true);
        return Value::integer(0);
    }
    for (int id = 0; id < kControls; ++id) {
        Control* c = controls.get(id);
        if (!c || !c->mouseTest(p, buttons)) continue;
        // The focus moves before the control handles the click, so later keys go to the control
        // that was clicked.
        focus = id;
        writeBack(id, c->mouse(p, buttons));
        setDirty(true);
    }
    return Value::integer(0);
}

} // namespace Qx
