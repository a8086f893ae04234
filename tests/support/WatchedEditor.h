#pragma once
// An editor shell that notes the keys, the global commands and the redraw requests it is given
// and then handles them as the shell does; with `swallow` set it takes global commands without
// running them. Tests make it where they would make the shell.
#include "editor/PelornEditor.h"

#include <vector>

namespace QxTest {

class WatchedEditor : public Qx::PelornEditor
{
public:
    using Qx::PelornEditor::PelornEditor;

    bool onKeyDown(Qx::PelornKeyCode key) override
    {
        keysDown.push_back(key);
        return Qx::PelornEditor::onKeyDown(key);
    }
    bool onKeyUp(Qx::PelornKeyCode key) override
    {
        keysUp.push_back(key);
        return Qx::PelornEditor::onKeyUp(key);
    }
    using Qx::PelornEditor::dispatcher;
    bool dispatcher(Qx::PELORN_COMMAND command) override
    {
        commands.push_back(command);
        return swallow || Qx::PelornEditor::dispatcher(command);
    }
    void redraw() override
    {
        ++redraws;
        Qx::PelornEditor::redraw();
    }

    std::vector<Qx::PelornKeyCode> keysDown, keysUp;
    std::vector<Qx::PELORN_COMMAND> commands;
    int redraws = 0;
    bool swallow = false;
};

} // namespace QxTest
