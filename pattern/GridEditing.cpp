#include "pattern/PelornPatternUI.h"

namespace Qx {

// The grid's editing commands come with the grid's editing; until then it takes none.
bool PelornPatternUI::dispatcher(PELORN_COMMAND, PelornSubrow&)
{
    return false;
}

Value PelornPatternUI::keyboard(PelornKeyCode&)
{
    return Value::integer(0);
}

Value PelornPatternUI::mouse(Point, int)
{
    return Value::integer(0);
}

} // namespace Qx
