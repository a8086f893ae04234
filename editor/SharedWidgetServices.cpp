/*
 * Gives widgets the fonts and log of _global, read at each call so a newly bound object is picked
 * up.
 */
#include "editor/SharedWidgetServices.h"

#include "engine/Global.h"

namespace Qx {

BitmapFonts* SharedWidgetServices::fonts()
{
    return _global ? _global->fonts : nullptr;
}

Listener* SharedWidgetServices::log()
{
    return _global;
}

void SharedWidgetServices::install()
{
    static SharedWidgetServices shared;
    WidgetServices::install(&shared);
}

} // namespace Qx
