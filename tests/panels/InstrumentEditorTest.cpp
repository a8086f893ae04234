// The instrument editor page: its layout at the default metrics, a picture of every tab with
// probes where the page paints its own colours, the focus ring, the tab and library states, the
// MIDI port list, the clipboard and help keys, note releases, and edits dropped while another
// thread holds the song lock.
#include "tests/panels/InstrumentEditorFixture.h"

#include "engine/PelornMIDI.h"
#include "panels/PelornEnvelopeGraph.h"
#include "pattern/PelornPatternEditorUI.h"
#include "platform/coremidi/MIDIBackend.h"
#include "ui/EditorView.h"
#include "tests/support/HelpBrowserDouble.h"

#include <functional>

namespace {

using Qx::Rect;
using QxTest::InstrumentEditor;
using QxTest::PanelBench;
namespace MouseFlags = QxTest::MouseFlags;

TEST_F(InstrumentEditor, LayoutAtTheDefaultMetrics)
{
    EXPECT_EQ(panel->nameList->getSize(), (Rect{3, 33, 384, 700}));
    for (int i = 0; i < Qx::PelornInstrumentListUI::kTabs; ++i)
        EXPECT_EQ(panel->tabButtons.getButton(i)->getSize(), (Rect{384 + 72 * i, 0, 459 + 72 * i, 33})) << i;
    EXPECT_EQ(panel->commandButtons.getSize().left, 262);
    EXPECT_EQ(panel->commandButtons.getSize().top, 0);
    EXPECT_EQ(panel->keyMap.getSize(), (Rect{390, 36, 606, 697}));
    // The General page's first group stands at its origin's x; the envelope graph at (399, 33)
    // plus its own offset of (9, 14), to 9 pixels short of the page's right edge and 90 high.
    EXPECT_EQ(panel->generalTab.control(2)->getSize().left, 618);
    EXPECT_GT(panel->generalTab.control(2)->getSize().top, 45);
    EXPECT_EQ(panel->envelopeTab.control(1)->getSize(), (Rect{408, 47, 1024 - 9, 47 + 90}));
    EXPECT_EQ(panel->sampleEditor->getSize(), (Rect{387, 33, 387 + 1024, 733}));

    // A rectangle of one pixel is stored one pattern row and two margins high; the children are
    // laid out on the rectangle as given.
    panel->setSize(Rect{0, 0, 1024, 1});
    EXPECT_EQ(panel->getSize(), (Rect{0, 0, 1024, 22}));
    EXPECT_EQ(panel->keyMap.getSize().top, 36);
    EXPECT_EQ(panel->tabButtons.getButton(0)->getSize(), (Rect{384, 0, 459, 33}));
}

TEST_F(InstrumentEditor, WithTheHelpPanelShownTheSampleEditorIsNarrowerAndTheHelpStripStaysUncovered)
{
    EditorView& view = *bench.editor().view();
    view.setHelpShown(true);
    view.setHelpWidth(200);
    panel->setSize(kRect);
    EXPECT_EQ(panel->sampleEditor->getSize(), (Rect{387, 33, 387 + 824, 733}));
    EXPECT_EQ(panel->envelopeTab.control(1)->getSize().right, 824 - 9);
    panel->setCurrentTab(1);
    bench.draw(*panel);
    EXPECT_TRUE(bench.save("instrument_editor_help_shown"));
    // The top strip is copied across the whole width; below it two pixels short of the help.
    EXPECT_EQ(bench.pixel(900, 16), 0x6E4444FFu);
    EXPECT_EQ(bench.pixel(1024 - 200 - 1, 650), 0xFFFFFFFFu);
    EXPECT_EQ(bench.pixel(1024 - 200 - 2, 650), 0xFFFFFFFFu);
    EXPECT_EQ(bench.pixel(1024 - 200 - 3, 690), 0x432A2AFFu);
    EXPECT_EQ(bench.pixel(1000, 690), 0xFFFFFFFFu);
}

// Each tab pictured, with the probes that every picture shares.
TEST_F(InstrumentEditor, EveryTabIsDrawnWithTheCaptionTabStripPageAreaAndToolbar)
{
    instrument(1).envelopes[0].insertNode(0, 64, 0);
    instrument(1).envelopes[0].insertNode(40, 20, 0);
    instrument(1).envelopes[0].insertNode(90, 50, 0);
    static const char* const names[] = {"general", "volume",  "panning", "pitch",
                                        "filter",  "samples", "library"};
    for (int t = 0; t < Qx::PelornInstrumentListUI::kTabs; ++t) {
        SCOPED_TRACE(names[t]);
        // The Samples tab shows for a sample entry.
        choose(1, t == 5 ? 1 : 0);
        panel->setCurrentTab(t);
        EXPECT_EQ(panel->tab, t);
        bench.draw(*panel);
        EXPECT_TRUE(bench.save(std::string("instrument_editor_") + names[t]));
        EXPECT_EQ(bench.pixel(200, 12), 0x3C3F43FFu); // the caption bar
        EXPECT_EQ(bench.pixel(900, 16), 0x6E4444FFu); // the tab strip right of the buttons
        auto* page = dynamic_cast<Qx::PelornPatternEditorUI*>(bench.editor().page);
        ASSERT_NE(page, nullptr);
        EXPECT_EQ(page->toolbar.style, 768u);
    }
    // The key map's badge on the General tab, and the page area beside the samples page.
    panel->setCurrentTab(0);
    bench.draw(*panel);
    const Rect& km = panel->keyMap.getSize();
    EXPECT_EQ(bench.pixel(km.right - 18 + 2, km.top - 12 + 10), 0xFFFFFFFFu);
    EXPECT_EQ(bench.pixel(km.right - 18, km.top - 12), 0x4F3131FFu);
    EXPECT_EQ(bench.pixel(1018, 690), 0x432A2AFFu);
}

TEST_F(InstrumentEditor, FocusRingCountsFollowTabAndState)
{
    struct Case
    {
        int tab;
        bool midi;
        bool velocityMap;
        int count;
    } const cases[] = {{0, false, true, 2},   {0, false, false, 7},  {0, true, false, 21},
                       {1, false, false, 14}, {2, false, false, 14}, {3, false, false, 13},
                       {4, false, false, 15}, {5, false, false, 2},  {6, false, false, 2},
                       {7, false, false, 1}};
    for (const Case& c : cases) {
        // The Samples tab shows only for a sample entry.
        choose(1, c.tab == 5 ? 1 : 0);
        instrument(1).midiOut = c.midi ? 1 : 0;
        panel->keyMap.showVelocityMap(c.velocityMap);
        panel->setCurrentTab(c.tab);
        EXPECT_EQ(panel->getFocusCount(), c.count) << c.tab << c.midi << c.velocityMap;
    }
}

TEST_F(InstrumentEditor, TabAndShiftTabStepOverTheEnvelopeSwitchesAsOneStop)
{
    struct Walk
    {
        int tab;
        const char* key;
        int from;
        std::vector<int> stops;
    } const walks[] = {{1, "Tab", 1, {2, 10, 11, 12, 13, 0, 1}}, {4, "Shift-Tab", 12, {11, 10, 2, 1, 0, 14}}};
    for (const Walk& w : walks) {
        panel->setCurrentTab(w.tab);
        panel->setFocus(char(w.from));
        for (int stop : w.stops) {
            press(w.key);
            EXPECT_EQ(panel->getFocus(), stop) << w.key;
        }
    }

    // Up and Down at the first two stops go to the child there: the name list walks, the
    // envelope graph selects a node.
    panel->setCurrentTab(1);
    panel->setFocus(char(0));
    press("Down");
    EXPECT_EQ(panel->getFocus(), 0);
    EXPECT_EQ(panel->currentInstrument(), 2);
    instrument(2).envelopes[0].insertNode(0, 10, 0);
    instrument(2).envelopes[0].insertNode(50, 30, 0);
    panel->setFocus(char(1));
    auto* graph = dynamic_cast<Qx::PelornEnvelopeGraph2*>(panel->envelopeTab.control(1));
    const int before = graph->selected;
    press("Down");
    press("Up");
    EXPECT_EQ(panel->getFocus(), 1);
    EXPECT_NE(graph->selected, before);
}

TEST_F(InstrumentEditor, TabsFollowTheChosenEntryAndTheLibrary)
{
    panel->setCurrentTab(6);
    choose(1, 1);
    EXPECT_EQ(panel->tab, 5);
    EXPECT_EQ(panel->sampleEditor->mode, 1);
    EXPECT_EQ(panel->previousTab, 6);
    choose(1, 0);
    EXPECT_EQ(panel->tab, 6);

    // The close box closes the library, though the file box lies under it.
    click(Qx::Point{683, 24});
    EXPECT_EQ(panel->tab, 0);

    // Tab buttons switch while the velocity map shows; F5 cycles on from Filter to General.
    panel->keyMap.showVelocityMap(true);
    click(tabButton(4));
    EXPECT_EQ(panel->tab, 4);
    press("F5");
    EXPECT_EQ(panel->tab, 0);

    struct Clamp
    {
        int asked, instrument;
    } const instruments[] = {{0, 1}, {300, 262}, {7, 7}};
    for (const Clamp& c : instruments) {
        panel->setCurrentInstrument(c.asked, false);
        EXPECT_EQ(panel->currentInstrument(), c.instrument) << c.asked;
        EXPECT_EQ(bench.editor().instrument, c.instrument) << c.asked;
    }
    struct Sample
    {
        int asked, shown;
    } const samples[] = {{0, 1}, {2500, 2000}, {2, 2}};
    for (const Sample& s : samples) {
        panel->setCurrentSample(s.asked);
        EXPECT_EQ(panel->sampleEditor->currentSample + 1, s.shown) << s.asked;
    }
}

TEST_F(InstrumentEditor, PortListMarksClosedOutputsAsTitles)
{
    // The engine lists its ports once: they are listed again over a backend with two
    // destinations, and the first one's output closed.
    Platform::MIDI::Backend& own = Platform::MIDI::backend();
    Platform::MIDI::RecordingBackend ports;
    ports.addDestination("Synth A", std::string("Synth A"));
    ports.addDestination("Synth B", std::string("Synth B"));
    Qx::MIDI::IO& io = bench.pelorn().midi;
    auto relist = [&](Platform::MIDI::Backend& backend) {
        io.closeMIDIOuts();
        io.devices.clear();
        Platform::MIDI::setBackend(&backend);
        io.getMIDIOuts();
        io.openMIDIOuts();
    };
    relist(ports);
    ASSERT_EQ(io.count(), 4);
    io.devices[2].state->open = false;
    {
        Qx::PelornInstrumentListUI page(kRect, 0, &bench.editor());
        auto* device = dynamic_cast<Qx::DropList*>(page.generalMIDITab.control(10));
        ASSERT_NE(device, nullptr);
        ASSERT_EQ(device->getChildren(false, false), io.count());
        EXPECT_EQ(device->getEntry(0)->label, "00:(Plugin Host)");
        EXPECT_EQ(device->getEntry(1)->label.substr(0, 3), "01:");
        EXPECT_EQ(device->getEntry(2)->label, "-T02:Synth A");
        EXPECT_EQ(device->getEntry(3)->label, "03:Synth B");

        // Choosing the open port from the menu stores the port's own name, not its label.
        instrument(1).midiOut = 1;
        bench.pick({{3}});
        page.mouse(InstrumentEditor::centre(device->getSize()), QxTest::MouseFlags::kPress);
        EXPECT_EQ(instrument(1).midiPortIndex, 3);
        EXPECT_EQ(instrument(1).midiPortName, "Synth B");
        page.fileBox->waitForListing();
        page.sampleEditor->fileBox->waitForListing();
    }
    relist(own);
}

TEST_F(InstrumentEditor, PasteAsksForASecondPressAndKeepsTheTargetsIndex)
{
    instrument(1).midiProgram = 42;
    press("Cmd-c");
    EXPECT_EQ(bench.log().messages.front(), "Instrument copied to clipboard.");

    panel->setCurrentInstrument(5, false);
    Qx::PelornKeyCode paste = PanelBench::key("Cmd-v");
    press("Cmd-v");
    EXPECT_EQ(bench.log().status,
              "Press " + paste.getText(false, false) + " again to overwrite current instrument...");
    EXPECT_EQ(instrument(5).trimmedName(), "Five");
    press("Cmd-v", 1);
    EXPECT_EQ(bench.log().messages.front(), "Instrument pasted from clipboard.");
    EXPECT_EQ(instrument(5).trimmedName(), "Piano");
    EXPECT_EQ(instrument(5).midiProgram, 42);
    EXPECT_EQ(instrument(5).index, 4);

    // Cut leaves a cleared instrument; a paste into it needs one press and restores it.
    panel->setCurrentInstrument(3, false);
    press("Cmd-x");
    EXPECT_EQ(bench.log().messages.front(), "Instrument cut to clipboard.");
    EXPECT_TRUE(instrument(3).isEmpty());
    press("Cmd-v");
    EXPECT_EQ(instrument(3).trimmedName(), "Three");
    EXPECT_EQ(instrument(3).index, 2);

    // Delete: a first press only asks.
    press("Delete");
    EXPECT_FALSE(instrument(3).isEmpty());
    press("Delete", 1);
    EXPECT_EQ(bench.log().messages.front(), "Instrument deleted.");
    EXPECT_TRUE(instrument(3).isEmpty());
}

TEST_F(InstrumentEditor, PasteFromAnEmptyClipboard)
{
    panel->setCurrentInstrument(9, false);
    press("Cmd-v");
    EXPECT_EQ(bench.log().messages.front(), "Instrument not pasted: clipboard is empty.");
    EXPECT_TRUE(instrument(9).isEmpty());
}

TEST_F(InstrumentEditor, HelpShowsThePageOfTheFocusAndTab)
{
    struct Case
    {
        int tab, focus;
        const char* page;
    } const cases[] = {{0, 0, "IL.htm"},         {0, 2, "IL_General.htm"}, {1, 1, "IL_Volume.htm"},
                       {2, 3, "IL_Panning.htm"}, {3, 1, "IL_Pitch.htm"},   {4, 1, "IL_Filter.htm"}};
    for (const Case& c : cases) {
        panel->setCurrentTab(c.tab);
        panel->setFocus(char(c.focus));
        QxTest::HelpBrowserDouble browser;
        press("F1");
        EXPECT_TRUE(browser.showed(c.page)) << c.page;
    }
}

TEST_F(InstrumentEditor, KeyUpOnASampleEntryStopsTheSampleAuditionOnly)
{
    choose(1, 1);
    panel->setFocus(char(0));
    Qx::Pelorn& engine = bench.pelorn();
    const int pitch = 12 * bench.editor().octave;
    uint32_t* sampleNote = &engine.auditions[0][pitch];
    uint32_t* instrumentNote = &engine.auditions[1][pitch];
    *sampleNote = *instrumentNote = 1;
    // A keypad digit is never a note, whatever the scheme says.
    Qx::PelornKeyCode pad = PanelBench::released(PanelBench::virtualKey(24));
    panel->keyboard(pad);
    EXPECT_EQ(*sampleNote, 1u);
    Qx::PelornKeyCode z = PanelBench::released(PanelBench::key("z"));
    panel->keyboard(z);
    EXPECT_EQ(*sampleNote, 0u);
    EXPECT_EQ(*instrumentNote, 1u);
    *instrumentNote = 0;
}

TEST_F(InstrumentEditor, EscapeWithTheLibrarySearchOpenClosesOnlyTheSearch)
{
    panel->setCurrentTab(6);
    EXPECT_EQ(panel->getFocus(), 1);
    panel->fileBox->listFocus = 1;
    panel->fileBox->list.search.visible = true;
    press("Escape");
    EXPECT_FALSE(panel->fileBox->list.isSearching());
    EXPECT_EQ(panel->tab, 6);
    press("Escape");
    EXPECT_EQ(panel->tab, 0);
    EXPECT_EQ(panel->previousTab, 6);
}

TEST_F(InstrumentEditor, AnEditOfAnImportedPresetReachesEveryLayer)
{
    // Layers of a SoundFont preset play with their own settings; what the page changes of the
    // instrument's must reach them, and what it leaves alone must stay theirs.
    auto* actions = dynamic_cast<Qx::ButtonGroup*>(panel->generalTab.control(2));
    ASSERT_NE(actions, nullptr);
    Qx::PelornInstrument& preset = instrument(1);
    for (int sample : {5, 9}) {
        Qx::PelornInstrument::Layer layer;
        layer.sample = sample;
        layer.newNoteAction = 1;
        layer.fadeOut = 100 + sample;
        preset.layers.push_back(layer);
    }
    click(InstrumentEditor::centre(actions->getButton(3)->getSize()));
    ASSERT_EQ(instrument(1).newNoteAction, 3);
    ASSERT_EQ(instrument(1).layers.size(), 2u);
    for (const Qx::PelornInstrument::Layer& l : instrument(1).layers) {
        EXPECT_EQ(l.newNoteAction, 3) << l.sample;
        EXPECT_EQ(l.fadeOut, 100 + l.sample) << "an untouched setting stays the layer's";
    }
}

TEST_F(InstrumentEditor, EditsAreDroppedSilentlyWhileAnotherThreadHoldsTheSongLock)
{
    auto* actions = dynamic_cast<Qx::ButtonGroup*>(panel->generalTab.control(2));
    ASSERT_NE(actions, nullptr);
    const Qx::Point fade = InstrumentEditor::centre(actions->getButton(3)->getSize());
    auto notes = [&] { return int(bench.song().patterns[0].tracks[0].cells[0].instrument.number); };
    struct Edit
    {
        const char* name;
        std::function<void()> act;
        std::function<bool()> done;
    } const edits[] = {
        // The wheel outside the key map and its velocity map steps the sample of the region at
        // the velocity cursor.
        {"key map wheel",
         [&] {
             Qx::PelornKeyMapUI& map = panel->keyMap;
             panel->setFocus(char(1));
             map.editInfo->cursor.column = Qx::PelornKeyMapUI::kSampleStop;
             map.showVelocityMap(true);
             map.editInfo->cursor.row = 70;
             map.velocity = map.anchorVelocity = 20;
             map.anchorKey = 70;
             panel->wheel(Qx::Point{1000, 600}, 1.0f);
             map.showVelocityMap(false);
         },
         [&] { return instrument(1).keyMap.regions[70][0].sample == 6; }},
        {"mouse", [&] { click(fade); }, [&] { return instrument(1).newNoteAction == 3; }},
        {"MIDI on", [&] { panel->setFocus(8, char(255)); }, [&] { return instrument(1).midiOut == 1; }},
        {"swap", [&] { panel->swapInstruments(3, 5, true); }, [&] { return notes() == 5; }},
    };
    instrument(1).keyMap.regions[70][0] = {0, 40, 5};
    instrument(1).keyMap.regions[70][1] = {41, 64, 9};
    for (const Edit& e : edits) {
        whileSongLocked(e.act);
        EXPECT_FALSE(e.done()) << e.name;
        EXPECT_TRUE(bench.log().messages.empty()) << e.name;
        EXPECT_EQ(bench.log().status, "") << e.name;
        e.act();
        EXPECT_TRUE(e.done()) << e.name;
    }
    EXPECT_EQ(panel->tab, 0);
}

} // namespace
