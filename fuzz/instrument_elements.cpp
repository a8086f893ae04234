// The `keymap` and `envelope` element readers on any text, each element written back and read again.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "base/MemoryFile.h"
#include "fuzz/FuzzSupport.h"
#include "instruments/PelornEnvelope.h"
#include "instruments/PelornKeyMap.h"
#include "model/XMLTag.h"

namespace {

// Writes an element to memory and reads it into `copy`. Nothing written stands for the element's
// default state, which `read` gives for a null tag.
template <class Element, class Write, class Read> void writeRead(Write write, Read read, Element& copy)
{
    char* text = nullptr;
    size_t size = 0;
    FILE* out = open_memstream(&text, &size);
    if (!out) std::abort();
    write(out);
    std::fclose(out);
    Qx::CMemoryFile back(text, uint32_t(size));
    Qx::XMLTag tag;
    read(copy, back, size > 0 && Qx::getXMLTag(back, &tag) ? &tag : nullptr);
    std::free(text);
}

// What was read, written and read again, must survive a second pass unchanged. (The first pass may
// tidy: the row writer keeps only a pitch's low seven bits.)
template <class Element, class Save, class Read> void roundTrip(const Element& original, Save save, Read read)
{
    Element once, twice;
    writeRead([&](FILE* f) { save(original, f); }, read, once);
    writeRead([&](FILE* f) { save(once, f); }, read, twice);
    if (!(once == twice)) std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > 1u << 18) return 0;
    Qx::CMemoryFile xml(data, uint32_t(size));
    Qx::XMLTag tag;
    while (Qx::getXMLTag(xml, &tag)) {
        if (tag.kind == Qx::XMLTag::Close) continue;
        if (std::strcmp(tag.name, "keymap") == 0) {
            Qx::PelornKeyMap map;
            map.load(xml, &tag, 3);
            for (int k = -2; k < 130; k += 7)
                map.sample(k, k % 65, k % 3);
            map.update();
            roundTrip(
                map, [](const Qx::PelornKeyMap& m, FILE* f) { m.save(f, 3); },
                [](Qx::PelornKeyMap& m, Qx::CMemoryFile& f, Qx::XMLTag* t) {
                    if (t)
                        m.load(f, t, 3);
                    else
                        m.reset(4);
                });
        } else if (std::strcmp(tag.name, "envelope") == 0) {
            Qx::PelornEnvelope envelope;
            envelope.load(xml, &tag);
            Qx::PelornEnvelope::Frame frame;
            frame.mode = 2;
            frame.phase = 1;
            frame.step = 3.0f;
            for (int i = 0; i < 200 && frame.mode; i++)
                envelope.process(frame);
            roundTrip(
                envelope, [](const Qx::PelornEnvelope& e, FILE* f) { e.save(f); },
                [](Qx::PelornEnvelope& e, Qx::CMemoryFile& f, Qx::XMLTag* t) {
                    if (t)
                        e.load(f, t);
                    else
                        e.clear();
                });
        }
    }
    return 0;
}
