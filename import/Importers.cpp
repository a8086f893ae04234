/*
 * Defines the engine's five reader entry points as stubs: each ignores its path and song, changes
 * nothing and returns 0.
 */
#include "import/Importers.h"

#include "engine/Pelorn.h"

namespace Qx {

int Pelorn::loadMID(const char*, PelornModule*)
{
    return 0;
}
int Pelorn::loadIT(const char*, PelornModule*)
{
    return 0;
}
int Pelorn::loadS3M(const char*, PelornModule*)
{
    return 0;
}
int Pelorn::loadXM(const char*, PelornModule*)
{
    return 0;
}
int Pelorn::loadMOD(const char*, PelornModule*)
{
    return 0;
}

} // namespace Qx
