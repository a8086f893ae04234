#pragma once
// The instrument editor page built on the panel bench as its owner builds it, 1024 x 700 at the
// origin, over a song with two samples, instruments 1, 3 and 5 and notes of 3 and 5 in the first
// and the last pattern. The page's own commands are bound: InstrumentList on "F5", SampleList on
// "F6", the help on "F1", Delete on "Delete".
#include "instruments/PelornInstruments.h"
#include "panels/PelornInstrumentListUI.h"
#include "panels/PelornSampleListUI.h"
#include "tests/editor/EditorShellSupport.h"
#include "tests/support/PanelBench.h"
#include "tests/support/WidgetKeys.h"
#include "ui/Keys.h"

#include <atomic>
#include <chrono>
#include <memory>
#include <thread>

namespace QxTest {

class InstrumentEditor : public ::testing::Test
{
protected:
    static constexpr Qx::Rect kRect{0, 0, 1024, 700};

    InstrumentEditor()
    {
        installTestScheme();
        PanelBench::bind("InstrumentList", Qx::PELORN_COMMAND(33), "InstrumentList", "F5");
        PanelBench::bind("InstrumentList", Qx::PELORN_COMMAND(32), "SampleList", "F6");
        PanelBench::bind("InstrumentList", Qx::HelpContext, "HelpContext", "F1");
        PanelBench::bind("InstrumentList", Qx::Delete, "Delete", "Delete");
        bench.makeSample(1, 1, 16, 44100, 2000, PanelBench::sine(8000.0f), "sine one");
        bench.makeSample(2, 1, 16, 44100, 1000, PanelBench::sine(2000.0f), "sine two");
        bench.makeInstrument(1, "Piano", 1);
        bench.makeInstrument(3, "Three", 1);
        bench.makeInstrument(5, "Five", 2);
        for (int pattern : {0, 199}) {
            bench.useInstrument(pattern, 0, 0, 3);
            bench.useInstrument(pattern, 1, 4, 5);
            bench.useInstrument(pattern, 2, 8, 7);
        }
        panel = std::make_unique<Qx::PelornInstrumentListUI>(kRect, 0, &bench.editor());
        panel->setSize(kRect);
        panel->setVisible(true);
        panel->fileBox->waitForListing();
        panel->sampleEditor->fileBox->waitForListing();
        bench.clearLog();
    }
    ~InstrumentEditor() override
    {
        panel.reset();
        clearScheme();
    }

    Qx::PelornInstrument& instrument(int n) { return bench.song().instruments[n - 1]; }
    void press(const char* text, int repeat = 0)
    {
        Qx::PelornKeyCode k = PanelBench::key(text, repeat);
        panel->keyboard(k);
    }
    void click(Qx::Point p)
    {
        panel->mouse(p, MouseFlags::kPress);
        panel->mouse(p, MouseFlags::kUp);
    }
    static Qx::Point centre(const Qx::Rect& r)
    {
        return Qx::Point{(r.left + r.right) / 2, (r.top + r.bottom) / 2};
    }
    Qx::Point tabButton(int t) const { return centre(panel->tabButtons.getButton(t)->getSize()); }
    // The name list's entry of instrument n and sample s (0: the instrument itself).
    void choose(int n, int s)
    {
        Qx::Tree* node = panel->nameList->find(TreeNode::ID{0, int32_t((uint32_t(n) << 16) | uint32_t(s))});
        ASSERT_NE(node, nullptr) << n << ":" << s;
        panel->nameList->setCursor(node);
        panel->checkCursor();
    }

    // Runs `act` while another thread holds the song lock for 1.5 s, longer than the page waits.
    template <class Act> void whileSongLocked(Act act)
    {
        std::atomic<bool> held{false};
        std::thread holder([&] {
            const bool locked = bench.song().lock(1000);
            held = true;
            std::this_thread::sleep_for(std::chrono::milliseconds(1500));
            if (locked) bench.song().unlock();
        });
        while (!held)
            std::this_thread::yield();
        act();
        holder.join();
    }

    PanelBench bench;
    std::unique_ptr<Qx::PelornInstrumentListUI> panel;
};

} // namespace QxTest
