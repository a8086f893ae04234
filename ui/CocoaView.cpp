#include "ui/CocoaView.h"

namespace Qx {

uint8_t ToAscii(VstKeyCode&)
{
    return 0;
}

} // namespace Qx
