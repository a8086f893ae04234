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
    // Patch decoding comes with the synthesiser; until then a bank is recognised, not read.
    const bool known = file.size >= 4 && (file.startsWith("v2p0") || file.startsWith("v2p1"));
    file.release();
    if (known) loaded = true;
    return known;
}

} // namespace V2
