/*
 * Holds the one shared maker table, created empty on first call.
 */
#include "pattern/PageParts.h"

namespace Qx {

PagePanelMakers& pagePanelMakers()
{
    static PagePanelMakers makers;
    return makers;
}

} // namespace Qx
