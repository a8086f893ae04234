#include "engine/Library.h"

namespace Qx {

int Library::reloadSynths(Pelorn*)
{
    return 0;
}

} // namespace Qx
