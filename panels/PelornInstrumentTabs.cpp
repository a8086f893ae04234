// The envelope page and the helpers that every instrument tab page builds its controls with.
#include "engine/Global.h"
#include "panels/PelornEnvelopeGraph.h"
#include "panels/PelornInstrumentListUI.h"
#include "panels/PelornInstrumentTabsSupport.h"
#include "ui/TextEdit.h"

#include <algorithm>

namespace Qx {

namespace InstrumentTabs {

// Builds the envelope page's controls and carries values between them and an envelope. The list
// and slider helpers create controls with a placeholder rectangle, which a page's resize replaces.
// attach copies an envelope into the controls and update reads them back, so attach must run first
// or the envelope receives another one's values. create, attach, update and resize share the
// control numbers, and a changed number has to change in all four. In a drop list, an entry's
// position is its value.
DropList* dropList(IFrame* frame, std::initializer_list<const char*> entries)
{
    auto* list = new DropList(frame, Rect{0, 0, 1, 1}, nullptr);
    int id = 0;
    for (const char* text : entries)
        list->addItem(id++, text, text);
    return list;
}

Slider* slider(const SliderSpec& s, int captionSize)
{
    auto* c = new Slider(Rect{0, 0, 1, 1}, s.minimum, s.maximum, s.defaultValue, s.initial, s.digits, s.step,
                         COLOUR_LIGHTRED);
    c->setColour(COLOUR_LIGHTRED);
    c->setText(s.noValue);
    c->setCaption(s.caption, Caption::Left, COLOUR_WHITE, captionSize);
    return c;
}

} // namespace InstrumentTabs

using namespace InstrumentTabs;

namespace {

constexpr int kCaptionSize = 10;

void loopError()
{
    if (_global)
        _global->notify("ERROR: Invalid loop: loop start is greater than loop end. Loop disabled.",
                        Listener::Message, 1.0f);
}

TextBox* rangeBox(bool captioned)
{
    auto* box = new TextBox(Rect{0, 0, 1, 1}, 3, "000", true);
    if (captioned) box->setCaption("to", Caption::LeftAligned, COLOUR_GREY, kCaptionSize);
    return box;
}

} // namespace

void PelornInstrumentListUI::EnvelopeTab::create(const Point&, IFrame* frame)
{
    static constexpr std::initializer_list<const char*> kLoopTypes{"Off", "Forwards", "Ping Pong"};
    auto captioned = [](DropList* list, const char* text) {
        list->setCaption(text, Caption::LeftAligned, COLOUR_WHITE, kCaptionSize);
        return list;
    };
    container->add(1, new PelornEnvelopeGraph2);
    container->add(2, captioned(dropList(frame, {"Off", "On (ticks)", "On (ms)"}), "Envelope"));
    container->add(3, captioned(dropList(frame, {"Off", "On"}), "Carry"));
    // Each loop has three consecutive numbers for type, begin and end, from 4 for the loop and
    // from 7 for the sustain loop. update and resize find the boxes by adding 1 and 2.
    container->add(4, captioned(dropList(frame, kLoopTypes), "Loop"));
    container->add(5, rangeBox(false));
    container->add(6, rangeBox(true));
    container->add(7, captioned(dropList(frame, kLoopTypes), "Sustain"));
    container->add(8, rangeBox(false));
    container->add(9, rangeBox(true));
}

void PelornInstrumentListUI::EnvelopeTab::attach(const PelornEnvelope& e)
{
    setValueOf(2, e.enabled);
    setValueOf(3, e.carry);
    setValueOf(4, int(e.loop.type));
    setValueOf(5, int(e.loop.begin));
    setValueOf(6, int(e.loop.end));
    setValueOf(7, int(e.sustain.type));
    setValueOf(8, int(e.sustain.begin));
    setValueOf(9, int(e.sustain.end));
}

void PelornInstrumentListUI::EnvelopeTab::update(PelornEnvelope& e)
{
    e.enabled = uint8_t(valueOf(2));
    e.carry = valueOf(3) != 0 ? 1 : 0;
    // count limits the node loop below, so it is cut to the array's size first. An empty envelope
    // is treated as having one node, as 0 - 1 would wrap to a huge last index.
    if (e.count > PelornEnvelope::kNodes) e.count = PelornEnvelope::kNodes;
    const uint32_t last = (e.count ? e.count : 1) - 1;
    auto write = [&](PelornEnvelope::Loop& loop, int typeId) {
        loop.type = uint32_t(valueOf(typeId));
        loop.begin = uint32_t(valueOf(typeId + 1));
        // Only the end is cut to the last node. With 5 nodes, a loop from 6 to 9 becomes 6 to 4,
        // which is reported and switched off.
        loop.end = std::min(uint32_t(valueOf(typeId + 2)), last);
        if (loop.end < loop.begin) {
            loopError();
            loop.type = PelornEnvelope::Loop::Off;
        }
        loop.prepare();
    };
    write(e.loop, 4);
    write(e.sustain, 7);
    for (uint32_t i = 0; i < e.count; i++) {
        e.nodes[i].value = std::min<uint16_t>(e.nodes[i].value, PelornEnvelope::kMaxValue);
        e.nodes[i].value2 = std::min<uint16_t>(e.nodes[i].value2, PelornEnvelope::kMaxValue);
    }
}

void PelornInstrumentListUI::EnvelopeTab::resize(Point o, Size s)
{
    const int x = o.x, y = o.y, w = s.width, h = s.height, u = U(), l = L();
    place(1, Rect{x + 9, y + 14, x + 9 + w, y + 14 + h});
    place(2, Rect{x + 104, y + h + 47, x + 104 + 11 * u, y + h + 51 + l});
    place(3, Rect{x + 104 + 16 * u, y + h + 47, x + 112 + 19 * u, y + h + 51 + l});
    for (int row = 0; row < 2; row++) {
        // Each row is 4 + l high and starts 14 + l below the one before, which leaves a gap of 10.
        // Row 0 places controls 4 to 6 and row 1 places 7 to 9.
        const int top = y + h + 61 + l + row * (14 + l), bottom = y + h + 65 + 2 * l + row * (14 + l);
        const int id = 4 + 3 * row;
        place(id, Rect{x + 104, top, x + 116 + 9 * u, bottom});
        place(id + 1, Rect{x + 116 + 9 * u, top, x + 124 + 15 * u, bottom});
        place(id + 2, Rect{x + 116 + 15 * u, top, x + 124 + 18 * u, bottom});
    }
}

} // namespace Qx
