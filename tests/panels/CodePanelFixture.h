/*
 * Builds a complete pattern page without a window, so that panel tests can send keys to the
 * formula editor and look at the results in the song. The constructor sets up the shared state
 * first, then connects engine, editor and main frame, and creates the page last because it works
 * through the editor. Keys go straight to the formula panel, while cells and channels are read
 * from the engine's song. The destructor undoes the shared settings the tests may change and takes
 * the page down before the editor lets go of it.
 */
#pragma once
// The pattern editor page over an engine's song in an offscreen main frame, with the panels'
// floor registered: the formula editor and the information bar as the page builds them.
#include "base/Theme.h"
#include "editor/PelornEditor.h"
#include "engine/Global.h"
#include "engine/Pelorn.h"
#include "panels/PelornCodePanels.h"
#include "panels/PelornInfoUI.h"
#include "pattern/PelornPatternEditorUI.h"
#include "tests/pattern/PatternTestSupport.h"
#include "tests/support/Drawing.h"
#include "tests/support/KeptControlMetrics.h"
#include "tests/support/WidgetKeys.h"
#include "ui/EditorView.h"
#include "ui/IEditor.h"
#include "ui/VSTMainFrame.h"
#include "tests/support/WatchedEditor.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace QxTest {

class CodePanelFixture : public ::testing::Test
{
protected:
    CodePanelFixture()
    {
        // Has to run before the page is constructed, since the two panels fetched below come out
        // of that page.
        Qx::registerPagePanels();
        useProjectFonts();
        Qx::Theme::setPaper(false);
        Qx::_commands.init();
        Qx::IEditor::currentPage = 1;
        engine->gridFontSize = 12;
        editor.engine = engine.get();
        editor.mainFrame = &main;
        main.create(&host, &editor);
        for (int p = 0; p < 3; ++p)
            engine->song.patterns[p].setLength(64);
        page = std::make_unique<Qx::PelornPatternEditorUI>(Qx::Rect{0, 0, 1280, 800}, 0, &editor);
        editor.page = page.get();
        page->setCurrentPattern(0, true);
        page->updateSize(true);
        // Both pointers are borrowed from the page and end with it; a panel of another type would
        // leave them null.
        formula = dynamic_cast<Qx::PelornFormulaUI*>(page->formulaPanel.get());
        bar = dynamic_cast<Qx::PelornInfoUI*>(page->infoBar.get());
        // Drops errors reported during the setup, so a test sees only its own.
        if (Qx::_global) Qx::_global->errors.clear();
    }
    ~CodePanelFixture() override
    {
        if (Qx::_global) {
            Qx::_global->concert = false;
            Qx::_global->errors.clear();
        }
        // The page goes while editor.mainFrame is still set, because it was built on that editor.
        page.reset();
        editor.page = nullptr;
        editor.mainFrame = nullptr;
    }

    Qx::PelornPatternUI& grid() { return page->grids.active(); }
    Qx::PelornEditInfo& info() { return page->grids.editInfo; }
    Qx::Channel& channel(int c) { return engine->song.channels[c]; }
    // Refers to pattern 0, the one the constructor makes current; neither index is checked.
    Qx::PelornRow& cellAt(int c, int row) { return engine->song.patterns[0].tracks[c].cells[row]; }
    std::string newest() const { return Qx::_global->log.getNewest(0); }
    Qx::Value key(Qx::PelornKeyCode k) { return formula->keyboard(k); }
    Qx::Value press(uint8_t virt, uint8_t modifier = 0) { return key(virtualKey(virt, modifier)); }
    void type(const std::string& text)
    {
        for (char c : text)
            key(character(c));
    }

    KeptControlMetrics keptMetrics;
    EditorView host{{0, 0, 1280, 800}};
    std::unique_ptr<Qx::Pelorn> engine = std::make_unique<Qx::Pelorn>();
    QxTest::WatchedEditor editor{nullptr};
    Qx::VSTMainFrame main;
    std::unique_ptr<Qx::PelornPatternEditorUI> page;
    Qx::PelornFormulaUI* formula = nullptr;
    Qx::PelornInfoUI* bar = nullptr;
};

} // namespace QxTest
