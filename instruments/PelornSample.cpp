#include "instruments/PelornSample.h"

#include <cstring>

namespace Qx {

PelornSample::PelornSample() : index(0)
{
    reset();
}

void PelornSample::reset()
{
    std::memset(name, ' ', 25);
    name[25] = 0;
    filename.clear();
    speed = 0;
    pitch = 60;
    volume = 64;
    panning = -1;
    length = 0;
    loopEnd = 0;
    sustainEnd = 0;
    data.clear();
    data.shrink_to_fit();
}

std::string PelornSample::trimmedName() const
{
    std::string s(name, strnlen(name, sizeof name));
    while (!s.empty() && s.back() == ' ')
        s.pop_back();
    return s;
}

} // namespace Qx
