#include "tests/engine/SharedGlobal.h"

namespace QxTest {

Qx::Global& sharedGlobal()
{
    static Qx::Global* global = new Qx::Global; // lives to the end of the program
    Qx::_global = global;
    return *global;
}

} // namespace QxTest
