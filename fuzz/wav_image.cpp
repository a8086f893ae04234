// The WAV reader and its probe on any bytes, with and without the "smpl" loop data, and the sample
// loader that takes a memory file by its kind.
#include <cstdint>

#include "base/MemoryFile.h"
#include "instruments/PelornSample.h"
#include "instruments/PelornSampleFile.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > 1u << 20) return 0;
    Qx::CMemoryFile image(data, uint32_t(size));
    Qx::PelornSampleFile file;
    Qx::WAV_smpl loops;
    const Qx::Probe answer = Qx::PelornSampleFile::probeWAV(data, size);
    if (file.loadWAV(image, &loops)) {
        // Nothing loads that the probe did not call a WAV file.
        if (answer != Qx::Probe::Yes) __builtin_trap();
        // Every frame the reader promises, guards included, is there to read.
        volatile float sum = 0;
        for (uint32_t c = 0; c < file.channels; c++)
            for (int64_t i = -1; i < int64_t(file.data.frames); i++)
                sum = sum + file.data.data[c][i];
        if (file.length + Qx::PelornSampleFile::kGuardFrames != file.data.frames) __builtin_trap();
        for (uint32_t l = 0; l < loops.loopCount; l++)
            sum = sum + float(loops.loops[l].end);
    }
    Qx::PelornSample sample;
    sample.load(image);
    return 0;
}
