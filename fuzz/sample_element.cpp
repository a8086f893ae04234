// The `sample` element reader on any text, without an archive behind it, and written back.
#include <cstdint>
#include <cstdio>
#include <string>

#include "base/MemoryFile.h"
#include "fuzz/FuzzSupport.h"
#include "instruments/PelornSample.h"
#include "model/XMLTag.h"

// Walks the tags of the input and, for each `sample` tag that is not a closing one, has a fresh
// sample read on from the same cursor, so the next search starts where that load stopped.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > 1u << 18) return 0;
    Qx::CMemoryFile xml(data, uint32_t(size));
    Qx::CMemoryFile archive;
    Qx::XMLTag tag;
    while (Qx::getXMLTag(xml, &tag)) {
        if (std::string(tag.name) != "sample" || tag.kind == Qx::XMLTag::Close) continue;
        Qx::PelornSample sample;
        sample.load(xml, archive, &tag, false);
        static const std::string path = QxFuzz::scratchFile("sample.xml");
        // Mode "w" truncates, so each sample replaces the one written before it.
        if (FILE* out = std::fopen(path.c_str(), "w")) {
            sample.save(0, out, nullptr, false);
            std::fclose(out);
        }
    }
    return 0;
}
