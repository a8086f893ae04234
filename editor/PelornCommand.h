#pragma once
// Command numbers handled by the dispatchers of the editor and its panels.
#include <cstdint>

namespace Qx {

// 0 is no command, -1 an ignored command (a separator in menus), 1 the root.
// The command tables add the numbers.
enum PELORN_COMMAND : int32_t
{
};

} // namespace Qx
