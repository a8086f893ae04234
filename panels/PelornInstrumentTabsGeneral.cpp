// The general page (note actions, duplicate handling, samples or MIDI), the MIDI page (channel,
// program, banks, device, ten effect slots) and the samples page (the samples the key map plays).
#include "base/Utility.h"
#include "engine/MIDIEffects.h"
#include "engine/PelornMIDI.h"
#include "panels/PelornInstrumentListUI.h"
#include "panels/PelornInstrumentTabsSupport.h"
#include "panels/PelornSampleMap.h"

#include <algorithm>
#include <cstdio>

namespace Qx {

using namespace InstrumentTabs;

namespace {

// Red, green and blue × percent / 100, truncated and capped at 255; alpha kept.
ColourRGB darkened(ColourRGB c, int percent)
{
    // Works on the byte at the given shift and puts it back in place. At 70 percent 200 becomes
    // 140, and at 43 percent 255 becomes 109. The cap matters only above 100 percent, where a
    // channel could spill into its neighbour.
    auto part = [&](int shift) {
        return uint32_t(std::min(255u, ((c.value >> shift) & 0xFF) * uint32_t(percent) / 100u)) << shift;
    };
    return ColourRGB(part(24) | part(16) | part(8) | (c.value & 0xFF));
}

ButtonGroup* buttonGroup(const char* caption, std::initializer_list<const char*> texts, int width, int step)
{
    auto* group = new ButtonGroup(Rect{0, 0, 1, 1});
    if (caption) group->setCaption(caption, Caption::Above, COLOUR_WHITE, 22);
    int x = 0;
    for (const char* text : texts) {
        // A step smaller than the width makes neighbours overlap: with 77 and 75 the buttons span
        // 0 to 77, 75 to 152 and so on, sharing 2 units.
        group->addButton(Rect{x, 0, x + width, 25}, text, COLOUR_REDGREY, COLOUR_DARKRED);
        x += step;
    }
    return group;
}

// The effect slots: no border, the alternate text style, a menu column every 27 entries.
class EffectList : public DropList
{
public:
    explicit EffectList(IFrame* frame) : DropList(frame, Rect{0, 0, 1, 1}, nullptr)
    {
        // The entry's number is its index in the effect table, the same number that an instrument
        // stores for the slot.
        for (int i = 0; i < MIDI::kMIDIEffects; i++)
            addItem(i, MIDI::MIDIEffects[i], MIDI::MIDIEffects[i]);
        showBorder(false);
        compact = true;
        entriesPerColumn = 27;
    }
};

// The page frame of the MIDI and samples pages: black, an inner face, a rounded header strip
// with its title above the control `below`.
void drawFrame(IDrawContext* ctx, const Rect& area, const Control* below, ColourRGB colour, const char* title)
{
    const int u = U(), m = M(), l = L();
    ctx->setFillColour(COLOUR_BLACK);
    ctx->fillRect(area);
    // Insetting the face by m leaves the black fill visible as a border of that width.
    const Rect inner{area.left + m, area.top + m, area.right - m, area.bottom - m};
    const ColourRGB face = darkened(colour, 70);
    ctx->setFillColour(face);
    ctx->fillRect(inner);
    if (!below) return;
    // The strip ends where the control begins and is 2 * m + l high, so the page must have been
    // laid out before it is drawn.
    const int top = below->getSize().top;
    Rect strip{area.left + u, top - (2 * m + l), area.right - u, top};
    const ColourRGB header = darkened(colour, 43);
    ctx->setFillColour(header);
    ctx->fillRect(strip, Rounded{R(), 3, face});
    strip.left += m;
    ctx->setFont("Quorvalen-Regular", 12, 0);
    ctx->setFontColour(COLOUR_WHITE);
    ctx->drawString(title, strip, true, 8);
}

} // namespace

// ---- general ------------------------------------------------------------------------------------

void PelornInstrumentListUI::GeneralTab::create(const Point& origin, IFrame*)
{
    // Numbering starts at 2 because focus 0 is the name list and 1 the key map; pageKey passes the
    // focus on as the control's number.
    container->add(2, buttonGroup("New Note Action", {"Cut", "Cont.", "Off", "Fade"}, 77, 75));
    container->add(3, buttonGroup("Duplicate Check Type", {"Off", "Note", "Sample", "Instr."}, 77, 75));
    container->add(4, buttonGroup("Duplicate Action", {"Cut", "Off", "Fade"}, 77, 75));
    auto* output = new ButtonGroup(Rect{0, 0, 1, 1});
    output->addButton(Rect{0, 0, 152, 25}, "Samples", COLOUR_LIGHTERBLUE, COLOUR_MEDIUMBLUEGREY);
    output->addButton(Rect{150, 0, 302, 25}, "MIDI", COLOUR_REDGREY, COLOUR_DARKRED);
    container->add(5, output);
    resize(origin, {0, 0});
}

void PelornInstrumentListUI::GeneralTab::attach(const PelornInstrument& in)
{
    // A stored value beyond the last button selects the last one: 7 shows as 3 here and as 2 for
    // the duplicate action. A later update then stores the limited value.
    setValueOf(2, std::min<int>(in.newNoteAction, 3));
    setValueOf(3, std::min<int>(in.duplicateCheck, 3));
    setValueOf(4, std::min<int>(in.duplicateAction, 2));
    setValueOf(5, in.midiOut ? 1 : 0);
}

void PelornInstrumentListUI::GeneralTab::update(PelornInstrument& in)
{
    in.newNoteAction = uint8_t(valueOf(2));
    in.duplicateCheck = uint8_t(valueOf(3));
    in.duplicateAction = uint8_t(valueOf(4));
    in.midiOut = valueOf(5) != 0 ? 1 : 0;
}

void PelornInstrumentListUI::GeneralTab::resize(Point o, Size)
{
    const int u = U(), l = L(), m = M();
    const int band = l + 4 * m;
    // With l = 20 and m = 5, band is 40 and the rows start 40, 120, 200 and 260 below the origin.
    // The last row has no caption, so it follows more closely.
    const int tops[4] = {o.y + band, o.y + 2 * band + 2 * l, o.y + 3 * band + 4 * l,
                         o.y + 3 * band + 4 * l + band / 2 + 2 * l};
    for (int i = 0; i < 4; i++) {
        auto* group = dynamic_cast<ButtonGroup*>(at(2 + i));
        if (!group) continue;
        const Size size = i < 3 ? Size{7 * u, 2 * l} : Size{14 * u, 2 * l};
        group->arrange(Point{o.x, tops[i]}, size, ButtonGroup::Row, -m);
    }
}

// ---- MIDI ---------------------------------------------------------------------------------------

void PelornInstrumentListUI::GeneralMIDITab::create(const Point& origin, IFrame* frame)
{
    container->add(6, slider({"MIDI Channel", 0, 16, 1, 1, 3, 5, "Map"}, 120));
    Slider* program = slider({"MIDI Program", -1, 127, -1, 0, 3, 4, "Off"}, 120);
    program->setValueText([](int32_t v, char* text) { MIDIProgramString(text, v); });
    container->add(7, program);
    container->add(8, slider({"MIDI Bank LSB", -1, 127, -1, 0, 3, 4, "Off"}, 120));
    container->add(9, slider({"MIDI Bank MSB", -1, 127, -1, 0, 3, 4, "Off"}, 120));
    auto* device = new DropList(frame, Rect{0, 0, 1, 1}, nullptr);
    device->setCaption("Device", Caption::Left, COLOUR_WHITE, 70);
    container->add(kDevice, device);
    for (int i = 0; i < 10; i++)
        container->add(kFirstEffect + i, new EffectList(frame));
    resize(origin, {0, 0});
}

void PelornInstrumentListUI::GeneralMIDITab::fillDevices(MIDI::IO& io)
{
    auto* device = dynamic_cast<DropList*>(at(kDevice));
    if (!device) return;
    device->clear();
    portNames.clear();
    // The list entry, its number and the position in portNames all equal i. Unusable ports are
    // listed too, because leaving one out would shift the names that update looks up.
    for (int i = 0; i < io.count(); i++) {
        const MIDI::Out& out = io.devices[size_t(i)];
        // The host port counts as usable without any state, the internal one needs a state, and
        // the others also need theirs to be open.
        const bool usable =
            i == MIDI::IO::kHost || (i == MIDI::IO::kInternal && out.state) || (out.state && out.state->open);
        char label[MIDI::Out::kNameSize + 16];
        // Port 3 named "Synth" reads "03:Synth", or "-T03:Synth" when it is not usable.
        std::snprintf(label, sizeof label, "%s%.2d:%s", usable ? "" : "-T", i, out.name);
        device->addItem(i, label, label);
        portNames.emplace_back(out.name);
    }
}

void PelornInstrumentListUI::GeneralMIDITab::attach(const PelornInstrument& in)
{
    // Values outside a slider's range are brought to its nearest end; -1 stays valid for program
    // and banks, where the sliders begin.
    setValueOf(6, std::clamp(in.midiChannel, 0, 16));
    setValueOf(7, std::clamp(in.midiProgram, -1, 127));
    setValueOf(8, std::clamp(in.midiBankLSB, -1, 127));
    setValueOf(9, std::clamp(in.midiBankMSB, -1, 127));
    setValueOf(kDevice, in.midiPortIndex);
    // The limit keeps a stored number within the effect table, whose entries fill these lists.
    for (int i = 0; i < 10; i++)
        setValueOf(kFirstEffect + i, std::clamp(in.midiEffects[i], 0, MIDI::kMIDIEffects - 1));
}

void PelornInstrumentListUI::GeneralMIDITab::update(PelornInstrument& in)
{
    in.midiChannel = valueOf(6);
    in.midiProgram = valueOf(7);
    in.midiBankLSB = valueOf(8);
    in.midiBankMSB = valueOf(9);
    in.midiPortIndex = valueOf(kDevice);
    // The port's own name, not the entry's label: the engine reconnects by that name.
    const int port = in.midiPortIndex;
    // When the index names no listed port, for example before fillDevices has run, the instrument
    // keeps its earlier port name.
    if (port >= 0 && port < int(portNames.size())) in.midiPortName = portNames[size_t(port)].substr(0, 256);
    for (int i = 0; i < 10; i++)
        in.midiEffects[i] = valueOf(kFirstEffect + i);
}

void PelornInstrumentListUI::GeneralMIDITab::resize(Point o, Size s)
{
    const int x = o.x, y = o.y, w = s.width, h = s.height, u = U(), m = M();
    const int fh = Control::pattern_font_size.height;
    area = Rect{x, y, x + w, y + h};
    // Rows are m + fh apart but 2 * m + fh high, so neighbours overlap by m. Row 4 is left out,
    // which sets the device apart from the sliders.
    const int pitch = m + fh;
    const int rows[5][2] = {{6, 0}, {7, 1}, {8, 2}, {9, 3}, {kDevice, 5}};
    for (const auto& [id, row] : rows) {
        const int top = y + u + m + row * pitch;
        place(id, Rect{x + m + 10 * u, top, x + w - u, top + 2 * m + fh});
    }
    for (int i = 0; i < 10; i++) {
        // The slots follow each other without a gap. The first starts m + 2 * fh below the device
        // field, and drawFrame puts the header strip in that space.
        const int top = y + u + 9 * m + (8 + i) * fh;
        place(kFirstEffect + i, Rect{x + m + 3 * u, top, x + w - u, top + fh});
    }
}

void PelornInstrumentListUI::GeneralMIDITab::draw(IDrawContext* ctx, const PelornInstrument& in, int focusId)
{
    // The frame fills the whole area and would cover the controls if it came after them. The
    // values are attached on each draw, so the controls show the instrument passed in.
    drawFrame(ctx, area, at(kFirstEffect), COLOUR_LIGHTRED, "MIDI Effects");
    attach(in);
    PelornGroup::draw(ctx, focusId);
}

// ---- samples ------------------------------------------------------------------------------------

void PelornInstrumentListUI::GeneralSamplesTab::create(const Point& origin, IFrame*)
{
    container->add(kSampleMap, new PelornSampleMap2(Rect{0, 0, 1, 1}));
    resize(origin, {0, 0});
}

void PelornInstrumentListUI::GeneralSamplesTab::resize(Point o, Size s)
{
    const int x = o.x, y = o.y, u = U(), l = L(), m = M();
    area = Rect{x, y, x + s.width, y + s.height};
    // Starting m + 2 * l below the page's top leaves space above the map for the header strip,
    // which then begins l - m below that top.
    place(kSampleMap, Rect{x + u, y + m + 2 * l, x + s.width - u, y + s.height - l});
}

void PelornInstrumentListUI::GeneralSamplesTab::draw(IDrawContext* ctx, const PelornInstrument&, int focusId)
{
    drawFrame(ctx, area, at(kSampleMap), COLOUR_LIGHTERBLUE, "Samples Used");
    PelornGroup::draw(ctx, focusId);
}

} // namespace Qx
