#pragma once
// The help panel controller: the host view shows its overlay part beside the editor, and it
// writes generated help pages. This form keeps the panel's flags and generates no page.
#include "ui/IEditor.h"
#include "ui/IOverlay.h"

namespace Qx {

class PelornHelpUI : public IHelp, public IOverlay
{
public:
    bool generate(const char*, const char*) const override { return false; }
    IOverlay* overlayPart() override { return this; }
    void drawOverlay(IDrawContext*, Rect) override {}
};

} // namespace Qx
