// The file-type detectors: the sample signatures of a memory file, and the path detectors on the same
// bytes stored under each extension they tell apart.
#include <cstdint>
#include <cstdio>
#include <string>

#include "base/MemoryFile.h"
#include "fuzz/FuzzSupport.h"
#include "model/FileKind.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > 1u << 20) return 0;
    Qx::CMemoryFile file(data, uint32_t(size));
    Qx::isSample(file);
    if (file.cursor() < file.data || file.cursor() > file.end) __builtin_trap();

    // The first byte picks the extension so that each detector meets every kind of content.
    static const char* const extensions[] = {".zip", ".kv",   ".kvu", ".it",  ".s3m", ".xm",  ".mod", ".mid",
                                             ".wav", ".flac", ".ogg", ".sfz", ".sf2", ".kvy", ".kw",  ""};
    const char* extension = extensions[size ? data[0] % 16 : 0];
    const std::string path = QxFuzz::scratchFile(std::string("input") + extension);
    if (!QxFuzz::writeBytes(path, data, size)) return 0;
    const char* p = path.c_str();
    Qx::isModule(p);
    Qx::isSong(p);
    Qx::isSample(p);
    Qx::isInstrument(p);
    Qx::isArchive(p);
    Qx::isZip(p);
    Qx::isCompressed((path + "::Module.xml").c_str());
    Qx::isInstrument((path + "::Preset").c_str());
    std::remove(p);
    return 0;
}
