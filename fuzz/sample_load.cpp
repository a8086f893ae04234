// The sample editor's loader: a sample file of each kind, or an entry of a ZIP archive named by
// the input, loaded into a working copy. The first byte picks the kind; for an archive the bytes
// up to the first newline name the entry and the rest is the archive.
#include <cstdint>
#include <cstring>
#include <string>

#include "engine/Global.h"
#include "engine/Pelorn.h"
#include "fuzz/FuzzSupport.h"
#include "panels/PelornSampleListUI.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1 || size > 1u << 20) return 0;
    QxFuzz::scratch();
    static Qx::PelornSampleListUI* panel = [] {
        auto* engine = new Qx::Pelorn; // built once: an engine takes long to make
        (void)engine;
        if (Qx::_global) Qx::_global->log.setReaderThread();
        return new Qx::PelornSampleListUI(Qx::Rect{0, 0, 700, 480}, 0, nullptr);
    }();
    static const char* const kinds[] = {"in.wav", "in.flac", "in.ogg", "in.zip", "in.kvs"};
    const int kind = data[0] % 6;
    const uint8_t* body = data + 1;
    size_t length = size - 1;
    std::string path;
    if (kind < 5) {
        path = QxFuzz::scratchFile(kinds[kind]);
    } else {
        const void* newline = std::memchr(body, '\n', length);
        const size_t nameLength = newline ? size_t(static_cast<const uint8_t*>(newline) - body) : 0;
        const std::string entry(reinterpret_cast<const char*>(body), nameLength);
        body += newline ? nameLength + 1 : 0;
        length -= newline ? nameLength + 1 : 0;
        path = QxFuzz::scratchFile("in.zip") + "::" + entry;
    }
    const std::string file = kind < 5 ? path : QxFuzz::scratchFile("in.zip");
    if (!QxFuzz::writeBytes(file, body, length)) return 0;
    Qx::PelornSample copy;
    panel->mode = 1;
    panel->loadSample(path.c_str(), copy);
    return 0;
}
