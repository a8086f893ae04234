#pragma once

#include "formula/ParserError.h"

namespace Qx::Formula {

// Formula functions and the formula layer report failures with a text of their own, no
// position and no token.
inline mu::ParserError formulaError(const char* message)
{
    return mu::ParserError(message, -1, "");
}

} // namespace Qx::Formula
