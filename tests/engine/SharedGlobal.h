#pragma once
// One shared object per test program: building 262144 voices once is enough.
#include "engine/Global.h"

namespace QxTest {

// The program's shared object, built on first use and bound to Qx::_global.
Qx::Global& sharedGlobal();

} // namespace QxTest
