#pragma once
// Widgets that open pop-up menus, over an editor with a main frame in a host view; the menu
// runner's responder and the list of shown menus are reset around each test.
#include "editor/PelornEditor.h"
#include "platform/cocoa/Menu.h"
#include "tests/support/WidgetKeys.h"
#include "ui/Control.h"
#include "ui/EditorView.h"
#include "ui/VSTMainFrame.h"
#include "tests/support/WatchedEditor.h"

#include <gtest/gtest.h>

namespace QxTest {

// The key event of that virtual key handed to the control.
inline Qx::Value press(Qx::Control& c, uint8_t virt)
{
    Qx::PelornKeyCode key = virtualKey(virt);
    return c.keyboard(key);
}

class MenuFrameTest : public ::testing::Test
{
protected:
    MenuFrameTest()
    {
        editor.mainFrame = &main;
        main.create(&host, &editor);
        Platform::Cocoa::clearShownMenus();
    }
    ~MenuFrameTest() override
    {
        Platform::Cocoa::setMenuResponder(nullptr);
        Platform::Cocoa::clearShownMenus();
    }
    Qx::IFrame* frame() { return main.root(); }

    EditorView host{{10, 20, 800, 600}};
    QxTest::WatchedEditor editor{nullptr};
    Qx::VSTMainFrame main;
};

} // namespace QxTest
