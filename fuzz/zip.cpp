// The ZIP wrapper on archives held in memory: the probe, listing, looking up and extracting every
// listed entry, and the sample list of the same bytes stored as a song archive. Nothing opens
// that the probe did not call an archive.
#include <cstdint>
#include <string>
#include <vector>

#include "base/MemoryFile.h"
#include "fuzz/FuzzSupport.h"
#include "model/Zip.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > 1u << 20) return 0;
    Qx::CMemoryFile archive(data, uint32_t(size));
    const Qx::Probe answer = Qx::ZIP::probe(data, size);
    Qx::ZIP::List list;
    std::vector<std::string> names;
    if (Qx::ZIP::listFiles(archive, list)) {
        if (answer != Qx::Probe::Yes) __builtin_trap();
        for (int i = 0; i < list.count && i < 16; i++)
            names.emplace_back(list[i].name);
    }
    names.emplace_back("Module.xml");
    for (const std::string& name : names) {
        Qx::ZIP::contains(&archive, name.c_str());
        Qx::CMemoryFile out;
        Qx::ZIP::unzip(&archive, &out, name.c_str());
        // A held buffer receives only the entry's first bytes.
        Qx::CMemoryFile head;
        if (head.allocate(7)) Qx::ZIP::unzip(&archive, &head, name.c_str());
    }
    if (archive.cursor() != archive.data) __builtin_trap();

    static const std::string path = QxFuzz::scratchFile("song.kv");
    if (QxFuzz::writeBytes(path, data, size)) {
        Qx::ZIP::List samples;
        Qx::ZIP::listSamples(path.c_str(), samples);
    }
    return 0;
}
