#pragma once
// The widgets' services as the editor installs them: the fonts and the log of the shared
// object, whichever object is bound when a widget asks. Main thread only.
#include "ui/WidgetServices.h"

namespace Qx {

class SharedWidgetServices final : public WidgetServices
{
public:
    BitmapFonts* fonts() override;
    Listener* log() override;

    // Installs the one set of the process for the widgets.
    static void install();
};

} // namespace Qx
