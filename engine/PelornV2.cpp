#include "engine/PelornV2.h"

#include <cstring>

namespace Qx {

void PelornV2::stop()
{
    std::memset(voices, 0, sizeof(voices));
}

} // namespace Qx
