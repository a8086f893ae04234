// The SFZ reader on any text: the value readers at every position, then the import with a real
// sample file ("a.wav") beside the text, which goes on only where the text's probe says Yes.
#include <cstdint>
#include <memory>
#include <string>

#include "base/MemoryFile.h"
#include "base/SFZ.h"
#include "fuzz/FuzzSupport.h"
#include "instruments/PelornInstrument.h"
#include "instruments/PelornSample.h"

namespace {

// A mono 16-bit WAV of eight frames.
const unsigned char kWav[] = {'R', 'I', 'F', 'F', 52, 0, 0,   0,   'W', 'A',  'V',  'E', 'f', 'm',  't',
                              ' ', 16,  0,   0,   0,  1, 0,   1,   0,   0x44, 0xAC, 0,   0,   0x88, 0x58,
                              1,   0,   2,   0,   16, 0, 'd', 'a', 't', 'a',  16,   0,   0,   0,    0,
                              1,   0,   2,   0,   3,  0, 4,   0,   5,   0,    6,    0,   7,   0,    8};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > 1u << 16) return 0;
    Qx::CMemoryFile text(data, uint32_t(size));
    for (uint32_t at = 0; at < size && at < 256; at++) {
        text.seek(at);
        std::string s;
        int i = 0;
        unsigned u = 0;
        float f = 0;
        uint8_t b = 0;
        Qx::sfz_region::get_value(text, s, at & 1);
        text.seek(at);
        Qx::sfz_region::get_integer(text, i);
        Qx::sfz_region::get_integer(text, u);
        Qx::sfz_region::get_float(text, f);
        Qx::sfz_region::get_byte(text, b);
        Qx::sfz_region::get_pitch(text, b);
        if (text.cursor() > text.end) __builtin_trap();
    }
    static const bool wav = QxFuzz::writeBytes(QxFuzz::scratchFile("a.wav"), kWav, sizeof kWav);
    (void)wav;
    const std::string path = QxFuzz::scratchFile("text.sfz");
    if (!QxFuzz::writeBytes(path, data, size)) return 0;
    static std::unique_ptr<Qx::PelornSample[]> slots(new Qx::PelornSample[2000]);
    Qx::PelornInstrument instrument;
    const unsigned status = instrument.loadSFZ(path.c_str(), slots.get());
    if (status > 4) __builtin_trap();
    QxFuzz::checkProbe(Qx::SFZ::probe, data, size, status == 2 || status == 4);
    for (int i = 0; i < 2000; i++)
        if (!slots[i].isEmpty()) slots[i].reset();
    return 0;
}
