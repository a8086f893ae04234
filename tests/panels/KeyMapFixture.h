#pragma once
// The key-map editor on the panel bench, bound as the instrument editor binds it (default
// constructor, binding call, setSize, setInstrument), over the live command tree, with
// instrument 1 of the song as the instrument it edits.
#include "instruments/PelornInstrument.h"
#include "panels/PelornKeyMapUI.h"
#include "tests/support/PanelBench.h"
#include "ui/Keys.h"

#include <memory>
#include <string>

namespace QxTest {

class KeyMap : public ::testing::Test
{
protected:
    static constexpr Qx::Rect kPanel{0, 0, 230, 480};

    KeyMap()
    {
        instrument = &bench.makeInstrument(1, "Keys", 0);
        panel = std::make_unique<Qx::PelornKeyMapUI>();
        (*panel)(&bench.editor(), Qx::Rect{42, 24, 215, 477});
        panel->setSize(kPanel);
        panel->setInstrument(*instrument);
        bench.clearLog();
    }

    Qx::PelornKeyMap& map() { return instrument->keyMap; }
    Qx::Position& cursor() { return panel->editInfo->cursor; }

    // Sends a key to the panel with the instrument, as the instrument editor does.
    void press(Qx::PelornKeyCode k) { panel->keyboard(k, *instrument); }
    void type(const std::string& text)
    {
        for (char c : text)
            press(PanelBench::typed(c));
    }
    void press(int virt, uint8_t modifier = 0) { press(PanelBench::virtualKey(virt, modifier)); }

    // The cursor in the velocity map at a key and velocity, the selection collapsed on it.
    void inMap(int key, int velocity)
    {
        // Entered from the sample column, as Return there enters it.
        cursor().column = Qx::PelornKeyMapUI::kSampleStop;
        panel->showVelocityMap(true);
        cursor().row = int16_t(key);
        panel->velocity = panel->anchorVelocity = int16_t(velocity);
        panel->anchorKey = int16_t(key);
    }
    // The cursor in the key columns at a key and cursor stop.
    void inKeys(int key, int stop)
    {
        cursor().channel = 0;
        cursor().row = int16_t(key);
        cursor().column = uint8_t(stop);
        cursor().digit = 0;
    }
    static Qx::PelornKeyMap::Region region(int low, int high, int sample)
    {
        return Qx::PelornKeyMap::Region{uint8_t(low), uint8_t(high), int16_t(sample)};
    }
    // Samples 1..n of the song in use (named), the rest empty.
    void useSamples(int n)
    {
        for (int i = 0; i < n; ++i)
            bench.song().instruments.samples()[i].setName("used");
    }

    PanelBench bench;
    Qx::PelornInstrument* instrument = nullptr;
    std::unique_ptr<Qx::PelornKeyMapUI> panel;
};

} // namespace QxTest
