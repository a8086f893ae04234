#include "model/PelornClipboard.h"

#include "model/PelornPattern.h"

namespace Qx {

PelornClipboard::PelornClipboard() : pattern(new PelornPattern())
{
    pattern->setLength(256);
}

PelornClipboard::~PelornClipboard()
{
    delete pattern;
}

} // namespace Qx
