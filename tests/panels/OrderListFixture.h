/*
 * Gives each test a fresh order-list page on a bench whose song starts with an empty order list.
 * The helpers send keys and mouse events straight to the page, while draw() renders it through the
 * bench so that shows() can compare the pixels. Tests also set the page's fields and the song
 * directly between events.
 */
#pragma once
// The order-list page built on the panel bench as its owner builds it, over the widget tests' key
// scheme with the help bound to "F1" in the page's context.
#include "panels/PelornOrderListUI.h"
#include "tests/editor/EditorShellSupport.h"
#include "tests/panels/GlyphProbe.h"
#include "tests/support/PanelBench.h"
#include "tests/support/WidgetKeys.h"
#include "ui/BitmapFonts.h"
#include "ui/Slider.h"

#include <memory>
#include <string>

namespace QxTest {

class OrderList : public ::testing::Test
{
protected:
    static constexpr int kFontSmall = 8, kFontSmallXor = 9, kFontSmallGrey = 12;

    OrderList()
    {
        installTestScheme();
        PanelBench::bind("OrderList", Qx::HelpContext, "HelpContext", "F1");
        // A song with nothing in its order list.
        bench.song().order.reset();
        panel = std::make_unique<Qx::PelornOrderListUI>(Qx::Rect{0, 0, 700, 420}, 0, &bench.editor());
        panel->setVisible(true);
        bench.clearLog();
    }
    ~OrderList() override
    {
        // Left to the members, the page would be destroyed only after this body, with the scheme
        // already cleared.
        panel.reset();
        clearScheme();
    }

    Qx::PelornModule& song() { return bench.song(); }
    Qx::PelornOrderEntry& entry(int n) { return song().order.entries[n]; }
    // Clears the entry first, so layers not listed end up empty. The order length is left alone:
    // call updateLength() where a test depends on it.
    void setLayers(int n, std::initializer_list<int> layers)
    {
        entry(n).reset();
        int i = 0;
        for (int v : layers)
            entry(n).layer[i++] = v;
    }
    std::vector<int> layersOf(int n, int count = 4)
    {
        return std::vector<int>(entry(n).layer, entry(n).layer + count);
    }
    Qx::Value press(Qx::PelornKeyCode k) { return panel->keyboard(k); }
    Qx::Value press(const char* text) { return press(PanelBench::key(text)); }
    void type(const char* chars)
    {
        for (const char* c = chars; *c; ++c)
            press(PanelBench::typed(*c));
    }
    Qx::Value click(int x, int y, int flags = MouseFlags::kPress)
    {
        return panel->mouse(Qx::Point{x, y}, flags);
    }
    Qx::VSTDrawContext& draw()
    {
        panel->setDirty(true);
        return bench.draw(*panel);
    }

    bool shows(int x, int y, const std::string& s, int font, Qx::ColourRGB ground = Qx::COLOUR_BLACK)
    {
        return showsGlyphs(bench, x, y, s, font, ground);
    }
    static int rowY(int k) { return 47 + 8 * k; }

    // Declared before the page and so destroyed after it; the page is given a pointer to the
    // bench's editor.
    PanelBench bench;
    std::unique_ptr<Qx::PelornOrderListUI> panel;
};

} // namespace QxTest
