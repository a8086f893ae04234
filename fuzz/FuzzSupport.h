#pragma once
// Shared set-up of the fuzz targets: a private temporary folder that is also the user-data root, so
// that nothing a reader writes lands in the user's folders. Made once per process, removed at exit.
#include <cstddef>
#include <cstdint>
#include <string>

#include "base/MemoryFile.h"

namespace QxFuzz {

// The folder (created on first use); every later call answers the same one.
const std::string& scratch();
// scratch() + "/" + name
std::string scratchFile(const std::string& name);
// Writes bytes to a file, replacing it; false on failure.
bool writeBytes(const std::string& path, const void* data, size_t size);

// Traps a load that went on without the probe's Yes, and a file the probe takes whose cut (half,
// all but its last byte) the probe calls no file of its kind: a cut one could still be one.
template <class ProbeFn> void checkProbe(ProbeFn probe, const uint8_t* data, size_t size, bool loaded)
{
    const Qx::Probe answer = probe(data, size);
    if (loaded && answer != Qx::Probe::Yes) __builtin_trap();
    if (answer == Qx::Probe::Yes && size)
        for (size_t cut : {size / 2, size - 1})
            if (probe(data, cut) == Qx::Probe::No) __builtin_trap();
}

} // namespace QxFuzz
