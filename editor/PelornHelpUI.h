#pragma once
// The help panel controller: the host view shows its overlay part beside the editor, and it
// writes generated help pages. Its help pages drive the engine through text commands. This
// form keeps the panel's flags and the chosen video scene, and generates no page. Main thread.
#include "ui/IEditor.h"
#include "ui/IOverlay.h"

#include <cstdint>

namespace Qx {

class PelornHelpUI : public IHelp, public IOverlay
{
public:
    // Attached to an editor, or to none (then events do nothing).
    explicit PelornHelpUI(IEditor* editor = nullptr) : editor(editor) {}

    bool generate(const char*, const char*) const override { return false; }
    IOverlay* overlayPart() override { return this; }
    void drawOverlay(IDrawContext*, Rect) override {}

    using IHelp::event;
    // "H" shows (first payload byte not 0) or hides the panel, "VFRM" selects a video scene
    // (held to the last scene of a loaded video); every other event goes to the engine's
    // text-command channel.
    void event(const Live::Event* event) override;

    IEditor* editor;
    // The video scene the pages asked for.
    uint32_t scene = 0;
};

} // namespace Qx
