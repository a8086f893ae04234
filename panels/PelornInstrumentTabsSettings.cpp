// The volume, panning, pitch and filter pages: sliders, the centre note, drop lists and button
// groups over the instrument's playback settings.
#include "panels/PelornInstrumentListUI.h"
#include "panels/PelornInstrumentTabsSupport.h"
#include "ui/IFrame.h"
#include "ui/TextEdit.h"

#include <algorithm>

namespace Qx {

using namespace InstrumentTabs;

namespace {

// Moves a button group, its buttons with it, so that its origin is `to`.
void moveGroup(Control* c, Point to)
{
    // Null and a control of another type both give null here, so either is skipped.
    auto* group = dynamic_cast<ButtonGroup*>(c);
    if (!group) return;
    const Rect old = group->getSize();
    // The shift is taken from where the group stands now, so the buttons keep their places within
    // it. With the group at 0 and a new left edge of 170, a button at 123 to 248 moves to 293 to
    // 418.
    const int dx = to.x - old.left, dy = to.y - old.top;
    for (int i = 0; i < group->getCount(); i++) {
        PelornButton* b = group->getButton(i);
        if (!b) continue;
        const Rect r = b->getSize();
        b->setSize(Rect{r.left + dx, r.top + dy, r.right + dx, r.bottom + dy});
        b->flush();
    }
    // The qualified call runs View's own setSize, not an override in ButtonGroup; the loop has
    // already moved the buttons.
    group->View::setSize(Rect{old.left + dx, old.top + dy, old.right + dx, old.bottom + dy});
    group->setOrigin(to);
}

// Lines the buttons up from x = 0; moveGroup puts the group in place later. Width 125 with step
// 123 gives 0 to 125 and 123 to 248, a two-pixel overlap; three buttons of width 84 with step 82
// also end at 248.
ButtonGroup* buttonGroup(const char* caption, std::initializer_list<const char*> texts, int width, int step)
{
    auto* group = new ButtonGroup(Rect{0, 0, 1, 1});
    group->setCaption(caption, Caption::Left, COLOUR_WHITE, 170);
    int x = 0;
    for (const char* text : texts) {
        group->addButton(Rect{x, 0, x + width, 25}, text, COLOUR_LIGHTRED, COLOUR_DARKRED);
        x += step;
    }
    return group;
}

// The caption size of 210 goes with the pitch page's slider and row offset, so all three have to
// change together.
DropList* captionedList(IFrame* frame, const char* caption, std::initializer_list<const char*> entries)
{
    DropList* list = dropList(frame, entries);
    list->setCaption(caption, Caption::Left, COLOUR_WHITE, 210);
    return list;
}

} // namespace

// ---- volume -------------------------------------------------------------------------------------

void PelornInstrumentListUI::VolumeTab::create(const Point& origin, IFrame*)
{
    // The numbers 10 to 13 tie the page together: attach, update and resize address the controls
    // by them. The braces fill a SliderSpec in field order, so this slider runs from 0 to 128 and
    // starts at 128.
    container->add(10, slider({"Global Volume", 0, 128, 128, 0, 3, 4, "---"}, 170));
    container->add(11, slider({"Release / Fade", 0, 256, 0, 0, 3, 8, "---"}, 170));
    container->add(12, slider({"Volume Swing (in %)", 0, 100, 0, 0, 3, 5, "---"}, 170));
    container->add(13, slider({"Default MIDI Velocity", 0, 64, 64, 0, 2, 4, "--"}, 170));
    // resize ignores its size argument, so an empty one will do for the first layout.
    resize(origin, {0, 0});
}

void PelornInstrumentListUI::VolumeTab::attach(const PelornInstrument& in)
{
    // The limits repeat those given in create. A stored value outside them is pulled in: a fade of
    // 300 shows as 256, and the next update writes 256 back.
    setValueOf(10, std::clamp(in.globalVolume, 0, 128));
    setValueOf(11, std::clamp(in.fadeOut, 0, 256));
    setValueOf(12, std::clamp(in.volumeSwing, 0, 100));
    setValueOf(13, std::clamp(in.midiDefaultVelocity, 0, 64));
}

// Overwrites all four fields from the controls, so attach has to run first; otherwise the sliders'
// starting values would replace the instrument's settings.
void PelornInstrumentListUI::VolumeTab::update(PelornInstrument& in)
{
    in.globalVolume = valueOf(10);
    in.fadeOut = valueOf(11);
    in.volumeSwing = valueOf(12);
    in.midiDefaultVelocity = valueOf(13);
}

void PelornInstrumentListUI::VolumeTab::resize(Point o, Size)
{
    // The MIDI velocity stands apart from the volume settings.
    placeRows(o, 10, 170, 420, L() + 4, {0, 32, 64, 112});
}

// ---- panning ------------------------------------------------------------------------------------

void PelornInstrumentListUI::PanningTab::create(const Point& origin, IFrame* frame)
{
    // -1 is a value of its own below the positions 0 to 64, and the clamp in attach lets it
    // through.
    container->add(10, slider({"Default Pan (x)", -1, 64, -1, 32, 2, 4, "--"}, 170));
    auto* centre = new PitchBox(Rect{0, 0, 1, 1}, frame ? frame->getEditor() : nullptr);
    centre->init(Rect{0, 0, 1, 1}, 3, "C-5", true);
    centre->setCaption("Pitch/Pan       - Centre", Caption::Left, COLOUR_WHITE, 170);
    centre->setColour(COLOUR_LIGHTRED);
    centre->setEnabled(false);
    container->add(11, centre);
    container->add(12, slider({"                - Separation", -32, 32, 0, 0, 3, 5, "---"}, 170));
    container->add(13, slider({"Pan Swing", 0, 64, 0, 0, 2, 4, "--"}, 170));
    resize(origin, {0, 0});
}

void PelornInstrumentListUI::PanningTab::attach(const PelornInstrument& in)
{
    setValueOf(10, std::clamp(in.defaultPanning, -1, 64));
    setValueOf(11, std::clamp(in.pitchCentre, 0, 119));
    setValueOf(12, std::clamp(in.pitchSeparation, -32, 32));
    setValueOf(13, std::clamp(in.panningSwing, 0, 64));
}

void PelornInstrumentListUI::PanningTab::update(PelornInstrument& in)
{
    in.defaultPanning = valueOf(10);
    in.pitchCentre = valueOf(11, in.pitchCentre);
    in.pitchSeparation = valueOf(12);
    in.panningSwing = valueOf(13);
}

void PelornInstrumentListUI::PanningTab::resize(Point o, Size)
{
    placeRows(o, 10, 170, 420, L() + 4, {0, 32, 64, 96});
    // Has to follow placeRows, whose rows include control 11. The note box needs only three
    // characters and four pixels, 28 pixels at a character width of 8, and keeps the row height of
    // L() + 4.
    place(11, Rect{o.x + 170, o.y + 32, o.x + 174 + 3 * U(), o.y + L() + 36});
}

// ---- pitch --------------------------------------------------------------------------------------

void PelornInstrumentListUI::PitchTab::create(const Point&, IFrame* frame)
{
    // This page is not laid out here; the controls get their places when resize runs.
    container->add(10, slider({"MIDI Pitch Bend Range", 0, 32, 24, 0, 2, 5, "--"}, 210));
    DropList* resolution =
        captionedList(frame, "MIDI Pitch Bend Resolution", {"7-bit (normal)", "14-bit (higher)"});
    resolution->setColour(COLOUR_LIGHTRED);
    container->add(11, resolution);
    container->add(12, captionedList(frame, "Disable Transpose", {"Off", "On"}));
}

void PelornInstrumentListUI::PitchTab::attach(const PelornInstrument& in)
{
    setValueOf(10, std::clamp(in.midiPitchBend, 0, 32));
    // List entries are numbered from 0 in the order given, so a flag maps straight to the first or
    // second entry.
    setValueOf(11, in.midiPitchBendHiRes ? 1 : 0);
    setValueOf(12, in.disableTranspose ? 1 : 0);
}

void PelornInstrumentListUI::PitchTab::update(PelornInstrument& in)
{
    in.midiPitchBend = valueOf(10);
    in.midiPitchBendHiRes = valueOf(11) != 0 ? 1 : 0;
    in.disableTranspose = valueOf(12) != 0 ? 1 : 0;
}

void PelornInstrumentListUI::PitchTab::resize(Point o, Size)
{
    placeRows(o, 10, 210, 420, L() + 4, {0, 32, 64});
}

// ---- filter -------------------------------------------------------------------------------------

void PelornInstrumentListUI::FilterTab::create(const Point&, IFrame*)
{
    container->add(10, slider({"Default Cutoff", -1, 127, -1, 0, 3, 4, "---"}, 170));
    container->add(11, slider({"Default Resonance", -1, 15, -1, 0, 2, 5, "--"}, 170));
    container->add(12, slider({"Dynamics to Filter", 0, 127, 0, 0, 3, 4, "---"}, 170));
    container->add(13, buttonGroup("Dynamics Mode", {"Velocity", "Volume"}, 125, 123));
    container->add(14, buttonGroup("Filter Range (Hz)", {"5k (IT2)", "10k (MPT)", "20k (Full)"}, 84, 82));
}

void PelornInstrumentListUI::FilterTab::attach(const PelornInstrument& in)
{
    setValueOf(10, std::clamp(in.cutoff, -1, 127));
    setValueOf(11, std::clamp(in.resonance, -1, 15));
    setValueOf(12, std::clamp(in.filterVelocity, 0, 127));
    setValueOf(13, std::clamp(in.filterDynamics, 0, 1));
    // std::clamp cannot deduce one type from mixed arguments; naming int converts the stored value
    // first.
    setValueOf(14, std::clamp<int>(in.range, 0, 2));
}

void PelornInstrumentListUI::FilterTab::update(PelornInstrument& in)
{
    in.cutoff = valueOf(10);
    in.resonance = valueOf(11);
    in.filterVelocity = valueOf(12);
    in.filterDynamics = valueOf(13);
    in.range = int8_t(uint8_t(valueOf(14)));
}

void PelornInstrumentListUI::FilterTab::resize(Point o, Size)
{
    // Only the three sliders are placed as rows; the groups follow at the same spacing of 32. 418
    // is also where the button groups end: 170 + 248.
    placeRows(o, 10, 170, 418, L() + 4, {0, 32, 64});
    moveGroup(at(13), Point{o.x + 170, o.y + 96});
    moveGroup(at(14), Point{o.x + 170, o.y + 128});
}

} // namespace Qx
