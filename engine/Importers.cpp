/*
 * Routes the five Pelorn load calls through one file-local table of function pointers, looked up
 * afresh on each call, so a later install takes effect at the next load.
 */
#include "engine/Importers.h"

#include "engine/Pelorn.h"

namespace Qx {

namespace Importers {

namespace {
Readers readers;
} // namespace

void install(const Readers& r)
{
    // Copies the whole table: an entry left null in r drops the reader set before, and r need not
    // outlive the call.
    readers = r;
}

const Readers& installed()
{
    return readers;
}

} // namespace Importers

static int importWith(Importers::Reader reader, Pelorn& engine, const char* path, PelornModule* song)
{
    // Only the reader is tested; path and song reach it unchecked, null included.
    return reader ? reader(engine, path, song) : 0;
}

int Pelorn::loadMID(const char* path, PelornModule* song)
{
    return importWith(Importers::installed().mid, *this, path, song);
}
int Pelorn::loadIT(const char* path, PelornModule* song)
{
    return importWith(Importers::installed().it, *this, path, song);
}
int Pelorn::loadS3M(const char* path, PelornModule* song)
{
    return importWith(Importers::installed().s3m, *this, path, song);
}
int Pelorn::loadXM(const char* path, PelornModule* song)
{
    return importWith(Importers::installed().xm, *this, path, song);
}
int Pelorn::loadMOD(const char* path, PelornModule* song)
{
    return importWith(Importers::installed().mod, *this, path, song);
}

} // namespace Qx
