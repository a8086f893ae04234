// The `instrument` element reader on any text, with a synthesiser attached so that `synth`
// children write a working patch. Each element read is written in full and read again: the
// second reading must write the same text as the first.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "base/MemoryFile.h"
#include "base/SharedObject.h"
#include "dsp/V2Patch.h"
#include "instruments/PelornInstrument.h"
#include "model/PelornModule.h"
#include "model/XMLTag.h"

namespace {

V2::Patch patches[V2::kPrograms];

std::string written(const Qx::PelornInstrument& in, int slot)
{
    char* text = nullptr;
    size_t size = 0;
    FILE* out = open_memstream(&text, &size);
    if (!out) std::abort();
    in.save(slot, out, Qx::SAVE_BUNDLE);
    std::fclose(out);
    std::string s(text, size);
    std::free(text);
    return s;
}

std::string rewritten(const std::string& text, int slot)
{
    Qx::CMemoryFile file(text.data(), uint32_t(text.size()));
    Qx::XMLTag tag;
    Qx::PelornInstrument in;
    if (!Qx::getXMLTag(file, &tag) || !in.load(file, &tag)) std::abort();
    return written(in, slot);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > 1u << 18) return 0;
    Qx::SharedObject::install({nullptr, nullptr, nullptr, [] { return &patches[0]; }});
    Qx::XMLTag::DocumentVersion version(1.8);
    Qx::CMemoryFile xml(data, uint32_t(size));
    Qx::XMLTag tag;
    while (Qx::getXMLTag(xml, &tag)) {
        if (tag.kind == Qx::XMLTag::Close || std::strcmp(tag.name, "instrument") != 0) continue;
        Qx::PelornInstrument in;
        in.load(xml, &tag);
        // The patch as read may hold anything; what it becomes once written must stay put.
        const int slot = in.index;
        const std::string once = rewritten(written(in, slot), slot);
        if (rewritten(once, slot) != once) std::abort();
        std::map<int, int> used;
        in.getSampleMap(used);
    }
    return 0;
}
