// The instrument tab pages: the page framework's routing and drawing, the envelope page's layout
// and validation, and the general, MIDI, samples, volume, panning, pitch and filter pages' controls,
// layouts, fills and write-back.
#include "engine/MIDIEffects.h"
#include "engine/PelornMIDI.h"
#include "panels/PelornEnvelopeGraph.h"
#include "panels/PelornInstrumentListUI.h"
#include "panels/PelornSampleMap.h"
#include "platform/coremidi/MIDIBackend.h"
#include "tests/support/PanelBench.h"
#include "ui/Button.h"
#include "ui/Slider.h"
#include "ui/TextEdit.h"
#include "ui/Treeview.h"
#include "ui/VSTDrawContext.h"
#include "ui/VSTMainFrame.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using Qx::PelornInstrument;
using Qx::PelornInstrumentListUI;
using Qx::Rect;
using QxTest::PanelBench;
namespace Mouse = QxTest::MouseFlags;

// Virtual key codes for PanelBench::virtualKey. The framework tests use kBack as an arbitrary key,
// because Probe ignores which key arrives. The panning and volume test uses both to reset a
// slider.
constexpr uint8_t kBack = 1, kDelete = 22;

// ---- the framework ------------------------------------------------------------------------------

// A control that answers every event with a set value and records what it was given.
class Probe : public Qx::Control
{
public:
    // Sets the rectangle directly, so hit tests work without a layout pass. The answer passed here
    // decides whether the page sees an event as taken: Value::None stands for refused, an integer
    // for taken.
    Probe(Qx::PELORN_CLASS_TYPE type, Rect r, Qx::Value answer) : Control(type), answer(answer)
    {
        rectangle = r;
    }
    Qx::Value keyboard(Qx::PelornKeyCode&) override
    {
        keys++;
        return answer;
    }
    Qx::Value mouse(Qx::Point, int b) override
    {
        clicks++;
        buttons = b;
        return answer;
    }
    // Paints nothing. It stores the value and focus flag the page passed in, so drawn holds one
    // entry per draw pass while drawnFocused keeps just the latest.
    void draw(Qx::IDrawContext*, Qx::Value v, bool focused) override
    {
        drawn.push_back(v);
        drawnFocused = focused;
    }
    void drawCaption(Qx::IDrawContext*) override { captions++; }

    Qx::Value answer;
    int keys = 0, clicks = 0, buttons = 0, captions = 0;
    bool drawnFocused = false;
    std::vector<Qx::Value> drawn;
};

// A text box that records the value it is drawn with.
class TextProbe : public Qx::PelornTextBox
{
public:
    // The numeric flag decides what the page must pass to draw: the integer value when true, the
    // text "abc" when false. The 1 by 1 rectangle at the origin keeps the box clear of the points
    // the mouse test presses.
    TextProbe(bool numeric) : PelornTextBox(Rect{0, 0, 1, 1}, 5, "abc", numeric) {}
    void draw(Qx::IDrawContext*, Qx::Value v, bool) override { drawn = v; }
    Qx::Value drawn;
};

// A page over an envelope: control 2 shows the node count.
class ProbePage : public Qx::PelornController<Qx::PelornEnvelope>
{
public:
    // Must run before the probe pointers are used, as they are null until then. The rectangles of
    // 2 and 5 overlap on purpose: (10,10) lies in both, (60,60) in 5 alone, and 9 stands apart.
    void create(const Qx::Point&, Qx::IFrame*) override
    {
        container->add(2, first = new Probe(Qx::PELORN_CLASS_NONE, {0, 0, 50, 50}, Qx::Value::integer(0)));
        container->add(5,
                       second = new Probe(Qx::PELORN_CLASS_BUTTON, {0, 0, 100, 100}, Qx::Value::integer(0)));
        container->add(9, refusing = new Probe(Qx::PELORN_CLASS_NONE, {200, 200, 300, 300}, Qx::Value::None));
        container->add(11, number = new TextProbe(true));
        container->add(12, text = new TextProbe(false));
    }
    // Model to control. The value shown by control 2 comes from here, so a stale number in a draw
    // would mean that draw skipped attach.
    void attach(const Qx::PelornEnvelope& e) override { first->setValue(int(e.count)); }
    // Control to model would go here. The count alone is kept, which lets the tests tell a taken
    // event, which writes back, from a refused one.
    void update(Qx::PelornEnvelope&) override { updates++; }
    void resize(Qx::Point, Qx::Size) override {}

    Probe* first = nullptr;
    Probe* second = nullptr;
    Probe* refusing = nullptr;
    TextProbe* number = nullptr;
    TextProbe* text = nullptr;
    int updates = 0;
};

class TabFramework : public ::testing::Test
{
protected:
    // The frame may be null because ProbePage::create does not use it.
    TabFramework() { page.create({0, 0}, nullptr); }
    ProbePage page;
    Qx::PelornEnvelope model;
};

// The steps run on one page and build on each other: focus and the update count carry over, so
// reordering rows changes the expected numbers.
TEST_F(TabFramework, TheFirstControlUnderThePointTakesTheMouse)
{
    const struct
    {
        Qx::Point p;
        int buttons;
        bool taken;
        int focus, updates;
        Probe* target;
    } steps[] = {
        {{10, 10}, Mouse::kPress, true, 2, 1, page.first}, // both lie under it: the lower id
        {{60, 60}, 4 | 0x100, true, 2, 2, page.second},    // right button: focus stays
        {{60, 60}, Mouse::kPress, true, 5, 3, page.second},
        {{250, 250}, Mouse::kPress, false, 9, 3, page.refusing}, // not taken: no update
        {{500, 500}, Mouse::kPress, false, 9, 3, nullptr},       // no control: focus stays
    };
    for (const auto& s : steps) {
        // The count is taken before the event, since a probe may already have been pressed by an
        // earlier step, as page.second is in the third row.
        const int before = s.target ? s.target->clicks : 0;
        EXPECT_EQ(page.mouse(model, s.p, s.buttons), s.taken) << s.p.x;
        EXPECT_EQ(page.focus, s.focus) << s.p.x;
        EXPECT_EQ(page.updates, s.updates) << s.p.x;
        if (s.target) {
            EXPECT_EQ(s.target->clicks, before + 1) << s.p.x;
        }
    }
    // One press for first, two for second and one for refusing make 4. A press that also reached
    // the control underneath, or a miss delivered to some control, would raise the sum.
    EXPECT_EQ(page.first->clicks + page.second->clicks + page.refusing->clicks, 4);
    // The group alone answers Value::None for a miss.
    EXPECT_EQ(page.PelornGroup::mouse(Qx::Point{500, 500}, Mouse::kPress), Qx::Value::None);
}

// Here the id is passed in with the key rather than read from page.focus. An unknown id and a
// refusing control both give false and leave the update count alone.
TEST_F(TabFramework, KeysGoToTheFocusedIdAndAnyTakenKeyUpdates)
{
    Qx::PelornKeyCode k = PanelBench::virtualKey(kBack);
    EXPECT_FALSE(page.keyboard(k, model, 7)); // no such id
    EXPECT_EQ(page.updates, 0);
    EXPECT_FALSE(page.keyboard(k, model, 9)); // refused
    EXPECT_EQ(page.updates, 0);
    EXPECT_TRUE(page.keyboard(k, model, 2)); // taken, value unchanged: still written back
    EXPECT_EQ(page.updates, 1);
    // Of the three calls, the one naming id 2 is the one that reached this probe.
    EXPECT_EQ(page.first->keys, 1);
}

TEST_F(TabFramework, DrawAttachesFirstAndPassesEachControlItsValue)
{
    Qx::VSTDrawContext ctx;
    ctx.create(10, 10, Qx::COLOUR_BLACK);
    page.number->setValue(42);
    // The test never calls attach itself. One node now and a second before the next draw must show
    // as 1 and then 2, which proves draw copies the model into the controls before painting them.
    model.insertNode(0, 1, 1);
    page.draw(&ctx, model, 2);
    model.insertNode(5, 1, 1); // changed since the last draw
    page.draw(&ctx, model, 5);
    ASSERT_EQ(page.first->drawn.size(), 2u);
    EXPECT_EQ(page.first->drawn[0], Qx::Value::integer(1));
    EXPECT_EQ(page.first->drawn[1], Qx::Value::integer(2));
    // The flag comes from the last draw, which named id 5 as focused, so first has lost the focus
    // it had in the draw before.
    EXPECT_FALSE(page.first->drawnFocused);
    EXPECT_TRUE(page.second->drawnFocused);
    EXPECT_EQ(page.number->drawn, Qx::Value::integer(42));
    EXPECT_EQ(page.text->drawn.kind, uint32_t(Qx::Value::Text));
    EXPECT_STREQ(page.text->drawn.toText(), "abc");
    EXPECT_EQ(page.first->captions, 2);
    EXPECT_EQ(page.second->captions, 0); // a button has no caption pass
}

// ---- the pages ----------------------------------------------------------------------------------

// The pages on the panel bench, whose frame runs the drop lists' scripted menus.
class InstrumentTabs : public ::testing::Test
{
protected:
    Qx::IFrame* frame() { return bench.editor().mainFrame->root(); }
    // Gives null when the control under the id has another type, so a non-null result also checks
    // the kind of control the page made.
    template <class T> static T* control(Qx::Controls& page, int id)
    {
        return dynamic_cast<T*>(page.get(id));
    }
    static Rect rect(Qx::Controls& page, int id) { return page.get(id)->getSize(); }
    // A press and release at the middle of a rectangle.
    template <class Page, class Model> static bool click(Page& page, Model& m, Rect r)
    {
        // The midpoint stays clear of edges that neighbouring controls share or overlap.
        const Qx::Point p{(r.left + r.right) / 2, (r.top + r.bottom) / 2};
        // The result reports the press alone. The release is sent whether or not the press was
        // taken, so the next click starts with the button up. For a drop list, the menu choice has
        // to be scripted with bench.pick beforehand.
        const bool taken = page.mouse(m, p, Mouse::kPress);
        page.mouse(m, p, Mouse::kUp);
        return taken;
    }

    PanelBench bench;
    PelornInstrument instrument;
};

// One slider of a page: its caption, range, initial and default values, digits, step and
// no-value text.
struct SliderRow
{
    int id;
    const char* caption;
    // initial is the value right after create and defaultValue is what getDefault reports; they
    // can differ, as for "Default Pan (x)" with -1 and 32. step is the distance moved by a shifted
    // key, and digits is how many typed figures complete an entry.
    int minimum, maximum, initial, defaultValue, digits, step;
    const char* noValue;
};

// Call it on a page that has been created but not yet attached, because the initial values are
// compared. A failed ASSERT leaves this helper, not the test that called it.
template <class Page> void checkSliders(Page& page, std::initializer_list<SliderRow> rows, int captionSize)
{
    for (const SliderRow& r : rows) {
        auto* s = dynamic_cast<Qx::Slider*>(page.get(r.id));
        ASSERT_NE(s, nullptr) << r.caption;
        EXPECT_EQ(s->getCaption().text, r.caption);
        EXPECT_EQ(s->getCaption().size, captionSize) << r.caption;
        EXPECT_EQ(s->getCaption().style, Qx::Caption::Left) << r.caption;
        EXPECT_EQ(s->getMinimum(), r.minimum) << r.caption;
        EXPECT_EQ(s->getMaximum(), r.maximum) << r.caption;
        EXPECT_EQ(s->getValue(), r.initial) << r.caption;
        EXPECT_EQ(s->getDefault(), r.defaultValue) << r.caption;
        EXPECT_STREQ(s->getLabel(), r.noValue) << r.caption;
        EXPECT_EQ(s->getColour(), Qx::COLOUR_LIGHTRED) << r.caption;
        // Shift steps by the page step; an entry commits after the slider's digit count.
        const int before = s->getValue();
        // Starting from the minimum leaves room for the whole step, so the upper limit cannot
        // shorten it. For "MIDI Channel" that is 0 + 5 = 5.
        s->setValue(r.minimum);
        Qx::PelornKeyCode right = PanelBench::virtualKey(13, Qx::PelornKeyCode::Shift);
        s->keyboard(right);
        EXPECT_EQ(s->getValue(), r.minimum + r.step) << r.caption;
        Qx::PelornKeyCode one = PanelBench::typed('1');
        for (int d = 1; d <= r.digits; d++) {
            s->keyboard(one);
            // The typed count climbs until the last digit and then falls back to 0, which marks
            // the commit. With three digits the sequence is 1, 2, 0.
            EXPECT_EQ(s->getTypedDigits(), d < r.digits ? d : 0) << r.caption << " digit " << d;
        }
        // Puts back the value from before the key presses. Later write-backs copy what the
        // controls hold, so a leftover typed number could end up in the instrument.
        s->setValue(before);
    }
}

TEST_F(InstrumentTabs, EnvelopePageLayout)
{
    PelornInstrumentListUI::EnvelopeTab tab;
    tab.create({0, 0}, frame());
    // Four different numbers, so an exchanged coordinate or size shows up in the rectangles.
    const int x = 30, y = 40, w = 500, h = 200;
    tab.resize({x, y}, {w, h});
    // Entry 0 is a filler that makes the index equal the control id. The graph keeps the full w by
    // h, shifted by 9 and 14. The rows below start at h + 47 and are 29 apart, so control 2 has
    // its top at 40 + 200 + 47 = 287.
    const Rect expected[10] = {
        {},
        {x + 9, y + 14, x + 509, y + 214},
        {x + 104, y + h + 47, x + 236, y + h + 66},
        {x + 296, y + h + 47, x + 340, y + h + 66},
        {x + 104, y + h + 76, x + 224, y + h + 95},
        {x + 224, y + h + 76, x + 304, y + h + 95},
        {x + 296, y + h + 76, x + 340, y + h + 95},
        {x + 104, y + h + 105, x + 224, y + h + 124},
        {x + 224, y + h + 105, x + 304, y + h + 124},
        {x + 296, y + h + 105, x + 340, y + h + 124},
    };
    for (int id = 1; id <= 9; id++)
        EXPECT_EQ(rect(tab, id), expected[id]) << "control " << id;
    EXPECT_NE(control<Qx::PelornEnvelopeGraph2>(tab, 1), nullptr);
    EXPECT_EQ(control<Qx::DropList>(tab, 2)->getCaption().text, "Envelope");
    EXPECT_EQ(control<Qx::TextBox>(tab, 6)->getCaption().text, "to");
    EXPECT_EQ(control<Qx::TextBox>(tab, 6)->getCaption().colour, Qx::COLOUR_GREY);
}

TEST_F(InstrumentTabs, EnvelopePageMenusAndLoopValidation)
{
    PelornInstrumentListUI::EnvelopeTab tab;
    tab.create({0, 0}, frame());
    // The click further down aims at the rectangle of control 2, so the page needs its layout
    // first.
    tab.resize({0, 0}, {400, 150});
    Qx::PelornEnvelope e;
    // Four nodes, so the last valid index for a loop or sustain end is 3.
    for (unsigned t : {0u, 10u, 20u, 30u})
        e.insertNode(t, 10, 10);
    tab.attach(e);

    const struct
    {
        int choice;
        uint8_t enabled;
    } menus[] = {{2, 2}, {1, 1}, {0, 0}};
    for (const auto& m : menus) {
        // The choice is queued before the click, because the press is what opens the menu and
        // consumes it.
        bench.pick({{m.choice}});
        ASSERT_TRUE(click(tab, e, rect(tab, 2)));
        EXPECT_EQ(e.enabled, m.enabled) << "entry " << m.choice;
    }

    // A loop end past the last node is cut to it, and attach then shows the cut end.
    tab.get(4)->setValue(1);
    tab.get(5)->setValue(1);
    tab.get(6)->setValue(9);
    // Setting the controls and calling update directly tests the validation without the mouse or
    // key path. The begin of 1 stays within the cut end of 3, so the loop remains on.
    tab.update(e);
    EXPECT_EQ(e.loop.type, 1u);
    EXPECT_EQ(e.loop.end, 3u);
    tab.attach(e);
    EXPECT_EQ(tab.get(6)->getValue(), 3);

    // A begin after the end switches the loop off and logs once over repeated updates.
    bench.clearLog();
    tab.get(5)->setValue(3);
    tab.get(6)->setValue(2);
    // No attach runs between the passes. The loop must end up off, and the message must not be
    // repeated with each further update.
    for (int i = 0; i < 3; i++)
        tab.update(e);
    EXPECT_EQ(e.loop.type, 0u);
    const std::string message = "ERROR: Invalid loop: loop start is greater than loop end. Loop disabled.";
    const QxTest::LogView log = bench.log();
    EXPECT_EQ(std::count(log.messages.begin(), log.messages.end(), message), 1);

    // A reverse loop, which the lists do not offer, survives an update.
    e.sustain.type = 3;
    // A valid range within the four nodes, so the begin and end check has no cause to switch the
    // sustain off and the type alone is tested.
    e.sustain.begin = 1;
    e.sustain.end = 2;
    tab.attach(e);
    tab.update(e);
    EXPECT_EQ(e.sustain.type, 3u);

    // With no nodes both ends become 0 and a begin of 1 switches the range off; values are cut.
    Qx::PelornEnvelope empty;
    empty.nodes[0].value = 90;
    tab.attach(empty);
    // The end of 5 is first cut to 0, as there are no nodes. The begin of 1 then lies after it,
    // which turns the type from 1 to 0.
    tab.get(7)->setValue(1);
    tab.get(8)->setValue(1);
    tab.get(9)->setValue(5);
    tab.update(empty);
    EXPECT_EQ(empty.sustain.end, 0u);
    EXPECT_EQ(empty.sustain.type, 0u);
    Qx::PelornEnvelope high = e;
    high.nodes[1].value = 80;
    // 65 is the smallest value beyond the limit of 64, while 80 above is well past it. The two
    // lines cover both value fields of a node.
    high.nodes[2].value2 = 65;
    // Loads the new envelope into the controls first; otherwise update would write back the ranges
    // left from the empty one.
    tab.attach(high);
    tab.update(high);
    EXPECT_EQ(high.nodes[1].value, 64);
    EXPECT_EQ(high.nodes[2].value2, 64);
}

TEST_F(InstrumentTabs, GeneralPage)
{
    PelornInstrumentListUI::GeneralTab tab;
    tab.create({10, 20}, frame());
    // The page is created at y = 20, so the groups sit 27, 84, 141 and 184 below its origin. No
    // resize is called here: create already places these buttons.
    const int tops[4] = {47, 104, 161, 204};
    for (int i = 0; i < 4; i++) {
        auto* group = control<Qx::ButtonGroup>(tab, 2 + i);
        ASSERT_NE(group, nullptr);
        const int width = i < 3 ? 84 : 168;
        const Rect b0 = group->getButton(0)->getSize(), b1 = group->getButton(1)->getSize();
        EXPECT_EQ(b0, (Rect{10, tops[i], 10 + width, tops[i] + 30})) << "group " << 2 + i;
        // Neighbouring buttons overlap by 3 pixels: 84 wide gives a spacing of 81, and 168 wide
        // gives 165.
        EXPECT_EQ(b1.left - b0.left, width - 3) << "group " << 2 + i;
        EXPECT_EQ(group->getSize().top, tops[i]);
    }
    EXPECT_EQ(control<Qx::ButtonGroup>(tab, 2)->getCaption().text, "New Note Action");

    instrument.newNoteAction = 3;
    tab.attach(instrument);
    EXPECT_EQ(tab.get(2)->getValue(), 3); // "Fade"
    const struct
    {
        int group, button;
        // A pointer to member lets one loop check a different field of the instrument per row.
        uint8_t PelornInstrument::*field;
        uint8_t value;
    } clicks[] = {
        {5, 1, &PelornInstrument::midiOut, 1},       // "MIDI"
        {5, 0, &PelornInstrument::midiOut, 0},       // "Samples"
        {2, 1, &PelornInstrument::newNoteAction, 1}, // "Cont."
        {3, 3, &PelornInstrument::duplicateCheck, 3}, {4, 2, &PelornInstrument::duplicateAction, 2},
    };
    for (const auto& c : clicks) {
        // Aims at the single button, since the middle of the whole group would hit whichever
        // button lies there.
        const Rect r = control<Qx::ButtonGroup>(tab, c.group)->getButton(c.button)->getSize();
        ASSERT_TRUE(click(tab, instrument, r));
        EXPECT_EQ(instrument.*c.field, c.value) << "group " << c.group;
    }
}

TEST_F(InstrumentTabs, MIDIPageControlsLayoutAndFills)
{
    PelornInstrumentListUI::GeneralMIDITab tab;
    tab.create({0, 0}, frame());
    tab.resize({0, 0}, {420, 360});
    // The first four rows are 19 apart but 22 high, so they overlap by 3 pixels. The device list
    // at 110 follows after a wider gap.
    const int tops[5] = {15, 34, 53, 72, 110};
    for (int i = 0; i < 5; i++)
        EXPECT_EQ(rect(tab, 6 + i), (Rect{123, tops[i], 408, tops[i] + 22})) << "control " << 6 + i;
    for (int i = 0; i < 10; i++)
        EXPECT_EQ(rect(tab, 11 + i), (Rect{39, 167 + 16 * i, 408, 183 + 16 * i})) << "slot " << i;
    EXPECT_EQ(tab.area, (Rect{0, 0, 420, 360}));

    checkSliders(tab,
                 {{6, "MIDI Channel", 0, 16, 1, 1, 3, 5, "Map"},
                  {7, "MIDI Program", -1, 127, -1, 0, 3, 4, "Off"},
                  {8, "MIDI Bank LSB", -1, 127, -1, 0, 3, 4, "Off"},
                  {9, "MIDI Bank MSB", -1, 127, -1, 0, 3, 4, "Off"}},
                 120);
    auto* channel = control<Qx::Slider>(tab, 6);
    auto* program = control<Qx::Slider>(tab, 7);
    auto* effects = control<Qx::DropList>(tab, 11);
    ASSERT_EQ(effects->getChildren(false, false), Qx::MIDI::kMIDIEffects);
    EXPECT_EQ(effects->entriesPerColumn, 27);
    EXPECT_EQ(effects->getEntry(0)->label, "Channel Aftertouch");
    // Two entries come before the controllers, so a controller number n sits at index n + 2: 0 at
    // 2, and 127 at 129. The keyswitch entry follows at 130.
    EXPECT_EQ(effects->getEntry(2)->label, "CC#0 Bank Select");
    EXPECT_EQ(effects->getEntry(129)->label, "CC#127 Poly Mode On");
    EXPECT_EQ(effects->getEntry(130)->label, "Articulation (Keyswitch)");

    instrument.midiProgram = -1;
    // Differs from the slider's initial 1. No attach is called, so reading 0 after the draw shows
    // that draw loaded the instrument.
    instrument.midiChannel = 0;
    Qx::VSTDrawContext ctx;
    ctx.create(420, 360, Qx::COLOUR_WHITE);
    tab.draw(&ctx, instrument, 6);
    QxTest::writePng(ctx, "instrument_midi_page");
    EXPECT_EQ(program->getValue(), -1);
    EXPECT_EQ(channel->getValue(), 0);
    // Pixels compare as red, green, blue and alpha, from the highest byte to the lowest.
    EXPECT_EQ(PanelBench::pixel(ctx, 1, 1), 0x000000FFu);     // the page
    EXPECT_EQ(PanelBench::pixel(ctx, 5, 100), 0x6E4444FFu);   // the inner face
    EXPECT_EQ(PanelBench::pixel(ctx, 300, 148), 0x432A2AFFu); // the header strip
    EXPECT_EQ(PanelBench::pixel(ctx, 300, 166), 0x432A2AFFu);
    EXPECT_EQ(PanelBench::pixel(ctx, 300, 145), 0x6E4444FFu);
    EXPECT_NE(PanelBench::pixel(ctx, 12, 146), 0x432A2AFFu); // a rounded corner
    // Looks for a single pure white pixel in the left part of the strip, because exact glyph
    // positions would tie the test to a font.
    bool title = false;
    for (int x = 15; x < 120 && !title; x++)
        for (int y = 147; y < 166 && !title; y++)
            title = PanelBench::pixel(ctx, x, y) == 0xFFFFFFFFu;
    EXPECT_TRUE(title) << "\"MIDI Effects\" is drawn in white";
}

TEST_F(InstrumentTabs, MIDIPageStoresThePortsOwnNameAndEverySlot)
{
    Platform::MIDI::RecordingBackend backend;
    backend.addDestination("Synth A", std::string("Synth A"));
    backend.addDestination("Synth B", std::string("Synth B"));
    Platform::MIDI::setBackend(&backend);
    {
        // The inner scope destroys the device list and the page before the backend is taken away
        // below.
        auto made = std::make_unique<Qx::MIDI::IO>();
        Qx::MIDI::IO& io = *made;
        // The ports are listed and opened before fillDevices, which builds the drop list from
        // them.
        io.getMIDIOuts();
        io.openMIDIOuts();
        PelornInstrumentListUI::GeneralMIDITab tab;
        tab.create({0, 0}, frame());
        tab.resize({0, 0}, {420, 360});
        tab.fillDevices(io);
        auto* device = control<Qx::DropList>(tab, 10);
        ASSERT_EQ(device->getChildren(false, false), io.count());
        EXPECT_EQ(device->getEntry(0)->label, "00:(Plugin Host)");
        EXPECT_EQ(device->getEntry(3)->label, std::string("03:") + io.device(3).name);

        // Ten different values from 2 to 65, so two slots that were swapped or skipped on the way
        // back would be noticed.
        for (int i = 0; i < 10; i++)
            instrument.midiEffects[i] = 2 + i * 7;
        instrument.midiPortIndex = 3;
        // A name that does not match port 3. Any taken key writes the whole page back, so moving
        // the channel slider must also replace this with the port's own name.
        instrument.midiPortName = "something else";
        tab.attach(instrument);
        auto* channel = control<Qx::Slider>(tab, 6);
        Qx::PelornKeyCode up = PanelBench::virtualKey(13);
        ASSERT_TRUE(tab.keyboard(up, instrument, 6));
        EXPECT_EQ(instrument.midiChannel, channel->getValue());
        EXPECT_EQ(instrument.midiPortName, io.device(3).name);
        for (int i = 0; i < 10; i++)
            EXPECT_EQ(instrument.midiEffects[i], 2 + i * 7);

        // A device chosen from the menu: its name, not its label, is stored.
        bench.pick({{2}});
        ASSERT_TRUE(click(tab, instrument, rect(tab, 10)));
        EXPECT_EQ(instrument.midiPortIndex, 2);
        EXPECT_EQ(instrument.midiPortName, io.device(2).name);
    }
    // The backend is a local object, so the global pointer to it is cleared before it goes out of
    // scope.
    Platform::MIDI::setBackend(nullptr);
}

TEST_F(InstrumentTabs, SamplesPageFrameAndNoWriteBack)
{
    PelornInstrumentListUI::GeneralSamplesTab tab;
    tab.create({0, 0}, frame());
    tab.resize({0, 0}, {300, 240});
    EXPECT_EQ(rect(tab, 6), (Rect{12, 33, 288, 225}));
    EXPECT_NE(control<Qx::PelornSampleMap2>(tab, 6), nullptr);
    Qx::VSTDrawContext ctx;
    ctx.create(300, 240, Qx::COLOUR_WHITE);
    tab.draw(&ctx, instrument, 6);
    QxTest::writePng(ctx, "instrument_samples_page");
    // COLOUR_LIGHTERBLUE 0x7F8F9E at 70 % and at 43 %.
    EXPECT_EQ(PanelBench::pixel(ctx, 5, 120), 0x58646EFFu);
    // The shading drops fractions instead of rounding: 0x7F is 127, 43 % of it is 54.61, and the
    // pixel holds 0x36, which is 54.
    EXPECT_EQ(PanelBench::pixel(ctx, 200, 14), 0x363D43FFu);

    // A copy to compare with after both routes to a write-back, a key event and a direct update.
    PelornInstrument before = instrument;
    Qx::PelornKeyCode k = PanelBench::virtualKey(14);
    tab.keyboard(k, instrument, 6);
    tab.update(instrument);
    EXPECT_EQ(instrument.midiChannel, before.midiChannel);
    EXPECT_EQ(instrument.globalVolume, before.globalVolume);
    EXPECT_EQ(instrument.midiPortName, before.midiPortName);
}

TEST_F(InstrumentTabs, VolumeAndPanningPages)
{
    PelornInstrumentListUI::VolumeTab volume;
    volume.create({5, 7}, frame());
    checkSliders(volume,
                 {{10, "Global Volume", 0, 128, 128, 0, 3, 4, "---"},
                  {11, "Release / Fade", 0, 256, 0, 0, 3, 8, "---"},
                  {12, "Volume Swing (in %)", 0, 100, 0, 0, 3, 5, "---"},
                  {13, "Default MIDI Velocity", 0, 64, 64, 0, 2, 4, "--"}},
                 170);
    EXPECT_EQ(rect(volume, 10), (Rect{175, 7, 425, 26}));
    // Rows are 32 apart, so the third starts at 7 + 64 = 71. The velocity slider then follows
    // after 48 instead of 32, at 119. The left edge is 5 plus the 170 of the caption.
    EXPECT_EQ(rect(volume, 12), (Rect{175, 71, 425, 90}));
    EXPECT_EQ(rect(volume, 13), (Rect{175, 119, 425, 138}));

    PelornInstrumentListUI::PanningTab panning;
    panning.create({5, 7}, frame());
    checkSliders(panning,
                 {{10, "Default Pan (x)", -1, 64, -1, 32, 2, 4, "--"},
                  {12, "                - Separation", -32, 32, 0, 0, 3, 5, "---"},
                  {13, "Pan Swing", 0, 64, 0, 0, 2, 4, "--"}},
                 170);
    auto* centre = control<Qx::PitchBox>(panning, 11);
    ASSERT_NE(centre, nullptr);
    EXPECT_EQ(centre->getCaption().text, "Pitch/Pan       - Centre");
    EXPECT_FALSE(centre->isEnabled());
    EXPECT_EQ(rect(panning, 11), (Rect{175, 39, 215, 58}));
    EXPECT_EQ(rect(panning, 13), (Rect{175, 103, 425, 122}));

    // Back on the default pan gives -1 (its minimum), on the global volume its default 0.
    instrument.defaultPanning = 20;
    instrument.globalVolume = 100;
    instrument.pitchCentre = 67;
    // Without this the centre box would not hold 67, and the write-back after the first key would
    // overwrite the instrument's value.
    panning.attach(instrument);
    volume.attach(instrument);
    for (uint8_t virt : {kBack, kDelete}) {
        Qx::PelornKeyCode k = PanelBench::virtualKey(virt);
        ASSERT_TRUE(panning.keyboard(k, instrument, 10));
        EXPECT_EQ(instrument.defaultPanning, -1);
        EXPECT_EQ(instrument.pitchCentre, 67); // the shown centre is written back unchanged
        ASSERT_TRUE(volume.keyboard(k, instrument, 10));
        EXPECT_EQ(instrument.globalVolume, 0);
        // Sets the pan away from -1 again, so the second key has something to reset as well.
        instrument.defaultPanning = 20;
        panning.attach(instrument);
    }
}

TEST_F(InstrumentTabs, PitchAndFilterPages)
{
    PelornInstrumentListUI::PitchTab pitch;
    pitch.create({5, 7}, frame());
    PelornInstrumentListUI::FilterTab filter;
    filter.create({5, 7}, frame());
    // Not placed until the editor's first layout.
    for (int id : {10, 11, 12})
        EXPECT_EQ(rect(pitch, id), (Rect{0, 0, 1, 1})) << id;
    for (int id : {10, 11, 12})
        EXPECT_EQ(rect(filter, id), (Rect{0, 0, 1, 1})) << id;
    checkSliders(pitch, {{10, "MIDI Pitch Bend Range", 0, 32, 24, 0, 2, 5, "--"}}, 210);
    checkSliders(filter,
                 {{10, "Default Cutoff", -1, 127, -1, 0, 3, 4, "---"},
                  {11, "Default Resonance", -1, 15, -1, 0, 2, 5, "--"},
                  {12, "Dynamics to Filter", 0, 127, 0, 0, 3, 4, "---"}},
                 170);

    // The size is left empty, as these two pages are laid out from the origin alone: 5 + 210 = 215
    // for pitch, and 5 + 170 = 175 for filter.
    pitch.resize({5, 7}, {});
    filter.resize({5, 7}, {});
    EXPECT_EQ(rect(pitch, 12), (Rect{215, 71, 425, 90}));
    EXPECT_EQ(rect(filter, 11), (Rect{175, 39, 423, 58}));
    auto* mode = control<Qx::ButtonGroup>(filter, 13);
    auto* range = control<Qx::ButtonGroup>(filter, 14);
    EXPECT_EQ(mode->getButton(1)->getSize(), (Rect{175 + 123, 103, 175 + 248, 128}));
    // Buttons are 84 wide and the last starts at 164, so the row ends at 248, the same width as
    // the two-button row above it.
    EXPECT_EQ(range->getButton(2)->getSize(), (Rect{175 + 164, 135, 175 + 248, 160}));
    EXPECT_EQ(range->getSize(), (Rect{175, 135, 175 + 248, 160}));
    filter.resize({0, 0}, {}); // moved again: the buttons follow
    EXPECT_EQ(range->getButton(0)->getSize(), (Rect{170, 128, 254, 153}));

    bench.pick({{1}});
    ASSERT_TRUE(click(pitch, instrument, rect(pitch, 11)));
    EXPECT_EQ(instrument.midiPitchBendHiRes, 1); // "14-bit (higher)"
    bench.pick({{1}});
    ASSERT_TRUE(click(pitch, instrument, rect(pitch, 12)));
    EXPECT_EQ(instrument.disableTranspose, 1);

    // The rectangle is read again here, after the move to the origin, so the click lands on the
    // new position.
    ASSERT_TRUE(click(filter, instrument, range->getButton(2)->getSize()));
    EXPECT_EQ(instrument.range, 2); // "20k (Full)"
    ASSERT_TRUE(click(filter, instrument, mode->getButton(1)->getSize()));
    EXPECT_EQ(instrument.filterDynamics, 1);
    // Both clicks wrote the page back, and the untouched cutoff slider must still deliver -1.
    EXPECT_EQ(instrument.cutoff, -1);
}

TEST_F(InstrumentTabs, OutOfRangeFieldsAreShownClamped)
{
    PelornInstrumentListUI::GeneralMIDITab midi;
    midi.create({0, 0}, frame());
    PelornInstrumentListUI::FilterTab filter;
    filter.create({0, 0}, frame());
    filter.resize({0, 0}, {});
    instrument.midiProgram = 500;
    instrument.midiChannel = -4;
    // Slot 3 is shown by control 11 + 3 = 14 of the MIDI page. On the filter page the same id 14
    // is the range group.
    instrument.midiEffects[3] = -7;
    instrument.range = 7;
    instrument.filterDynamics = 5;
    midi.attach(instrument);
    filter.attach(instrument);
    EXPECT_EQ(midi.get(7)->getValue(), 127);
    EXPECT_EQ(midi.get(6)->getValue(), 0);
    EXPECT_EQ(midi.get(14)->getValue(), 0);
    // The nearest valid button is chosen: 7 becomes 2, the last of the range group, and 5 becomes
    // 1, the last of the mode group.
    EXPECT_EQ(filter.get(14)->getValue(), 2);
    EXPECT_EQ(filter.get(13)->getValue(), 1);
    Qx::VSTDrawContext ctx;
    ctx.create(500, 400, Qx::COLOUR_BLACK);
    midi.resize({0, 0}, {420, 360});
    // Drawing attaches once more, so the out-of-range fields pass through the paint path too. Id 0
    // names no control on either page, so none is drawn focused. Nothing is compared; the draws
    // just have to complete.
    midi.draw(&ctx, instrument, 0);
    filter.draw(&ctx, instrument, 0);
}

} // namespace
