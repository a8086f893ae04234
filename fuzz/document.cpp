// The song document reader: the first "module" element of the bytes read into a song, which is then
// written out again and exercised by the edits that walk every channel and pattern.
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>

#include "base/MemoryFile.h"
#include "fuzz/FuzzSupport.h"
#include "model/PelornModule.h"
#include "model/XMLTag.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > 1u << 20) return 0;
    QxFuzz::scratch();
    static auto* song = new Qx::PelornModule; // one song, reloaded each time, as an editor does
    Qx::CMemoryFile file(data, uint32_t(size));
    Qx::CMemoryFile none;
    Qx::XMLTag tag;
    while (Qx::getXMLTag(file, &tag)) {
        if (std::strcmp(tag.name, "module") != 0 || tag.kind == Qx::XMLTag::Close) continue;
        song->load(file, none, &tag);
        if (FILE* sink = std::fopen("/dev/null", "w")) {
            song->save(sink, nullptr, Qx::SAVE_NORMAL);
            std::fclose(sink);
        }
        song->insertChannel(0);
        song->deleteChannel(0);
        break;
    }
    Qx::xmlIndentLevel() = 0;
    return 0;
}
