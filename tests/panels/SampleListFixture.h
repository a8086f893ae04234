#pragma once
// The sample editor page built on the panel bench as its owner builds it, over the widget tests'
// key scheme with the page's own commands bound: Delete on "Delete", NormaliseSample on "Cmd-n",
// the help on "F1".
#include "panels/PelornSampleListUI.h"
#include "tests/editor/EditorShellSupport.h"
#include "tests/support/PanelBench.h"
#include "tests/support/WidgetKeys.h"
#include "ui/Keys.h"

#include <memory>

namespace QxTest {

class SampleList : public ::testing::Test
{
protected:
    SampleList()
    {
        installTestScheme();
        PanelBench::bind("SampleList", Qx::NormaliseSample, "NormaliseSample", "Cmd-n");
        PanelBench::bind("SampleList", Qx::HelpContext, "HelpContext", "F1");
        Qx::_commands.addChildren(&kDelete, 1);
        Qx::_commands.getChild("Delete")->addKey(Qx::PelornKeyCode::fromString("Delete"));
        Qx::PelornSampleListUI::oldSample = -1;
        panel = std::make_unique<Qx::PelornSampleListUI>(Qx::Rect{0, 0, 700, 480}, 0, &bench.editor());
        panel->setVisible(true);
        panel->fileBox->waitForListing();
        bench.clearLog();
    }
    ~SampleList() override
    {
        panel.reset();
        clearScheme();
    }

    static Qx::PelornKeyCode& normaliseKey()
    {
        static Qx::PelornKeyCode k;
        k = PanelBench::key("Cmd-n");
        return k;
    }

    static constexpr Qx::PelornCommandInfo kDelete{Qx::Delete, "Delete", "&Delete", "", 0};

    PanelBench bench;
    std::unique_ptr<Qx::PelornSampleListUI> panel;
};

} // namespace QxTest
