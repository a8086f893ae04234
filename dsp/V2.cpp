#include "dsp/V2.h"

#include "base/MemoryFile.h"

#include <cstdio>
#include <cstring>

namespace V2 {

void Presets::init()
{
    for (int i = 0; i < kPatches; ++i)
        std::snprintf(names[i], kNameSize, "Init Patch #%03d", i);
    std::memset(globals, 0, sizeof globals);
    loaded = false;
}

bool Presets::load(Qx::CMemoryFile& file)
{
    // Patch decoding comes with the synthesiser; until then no bank is read, and saying that one
    // was would leave the default patches standing in for it.
    file.release();
    return false;
}

} // namespace V2
