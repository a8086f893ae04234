// The `samples` element of the sample-range list, then cutting its ranges out of a short file.
#include <cstdint>
#include <memory>

#include "base/MemoryFile.h"
#include "instruments/PelornInstruments.h"
#include "instruments/PelornSampleFiles.h"
#include "model/XMLTag.h"

// Skips ahead to the first `samples` tag, reads the list from there and applies it to a combined
// file and an instrument set that are built on the first run and shared by later ones.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > 1u << 20) return 0;
    static std::unique_ptr<Qx::PelornInstruments> set = std::make_unique<Qx::PelornInstruments>(99, 2000);
    static Qx::PelornSampleFile combined = [] {
        Qx::PelornSampleFile f;
        f.create(2, 16, 44100, 1000);
        return f;
    }();
    Qx::CMemoryFile xml(data, uint32_t(size));
    Qx::XMLTag tag;
    while (Qx::getXMLTag(xml, &tag))
        if (std::string_view(tag.name) == "samples") break;
    // The end alone proves nothing: a matching tag may be the last thing in the input.
    if (xml.atEnd() && std::string_view(tag.name) != "samples") return 0;
    Qx::PelornSampleFiles list;
    list.load(xml, tag);
    list.loadSamples(combined, *set);
    return 0;
}
