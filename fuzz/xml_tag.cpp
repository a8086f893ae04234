// The XML tag reader: tag by tag over the bytes, then the same bytes read as a whole tree and
// written back out.
#include <cstdint>
#include <cstdio>

#include "base/MemoryFile.h"
#include "model/XMLTag.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > 1u << 20) return 0;
    Qx::CMemoryFile file(data, uint32_t(size));
    Qx::XMLTag tag;
    while (Qx::getXMLTag(file, &tag)) {
        if (file.cursor() < file.data || file.cursor() > file.end) __builtin_trap();
        std::string text;
        tag.getValue("name", &text);
        Qx::Instrument instrument;
        tag.getValue("instrument", &instrument);
        Qx::ColourRGB colour;
        tag.getValue("colour", &colour);
    }

    file.seek(0);
    Qx::XMLNode root;
    root.load(file);
    // Writing what was read back exercises the escaping of every value the reader let through.
    if (FILE* sink = std::fopen("/dev/null", "w")) {
        root.save(sink);
        std::fclose(sink);
    }
    Qx::xmlIndentLevel() = 0;
    return 0;
}
