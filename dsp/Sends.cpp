#include "dsp/Sends.h"

namespace Qx {

Buffers DistortionS::_bus;
Buffers DelayS::_bus;
Buffers ReverbS::_bus;
ReverbUnit* ReverbS::reverbs = nullptr;

void SendEffect::reset()
{
    on = false;
    level = 0.0f;
    calls = 0;
}

} // namespace Qx
