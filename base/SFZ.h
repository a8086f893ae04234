#pragma once
// One section of an SFZ instrument text while it is read, and the readers of opcode values. The
// readers take the text at the read position of a memory file, move past what they consumed and
// never read past its end (a terminating zero is not needed).
#include <cstdint>
#include <string>

#include "base/MemoryFile.h"

namespace Qx {

struct sfz_region
{
    std::string sample; // full path of the sample file
    uint8_t lokey = 0;
    uint8_t hikey = 127;
    uint8_t lovel = 0;
    uint8_t hivel = 127;
    uint32_t offset = 0; // frames
    float volume = 0.0f; // dB
    uint8_t seq_length = 1;
    uint8_t seq_position = 1;
    uint8_t pitch_keycenter = 60;

    // The characters up to a line break (and, without the line flag, a blank) or the end; false,
    // with the value unchanged, at the end or on such a delimiter.
    static bool get_value(CMemoryFile& file, std::string& value, bool line);
    // Decimal numbers after optional white space, as formatted stream extraction reads them: on
    // failure the position stays and the value holds 0 or, after an overflow, the type's limit.
    static bool get_integer(CMemoryFile& file, int& value);
    static bool get_integer(CMemoryFile& file, unsigned& value);
    static bool get_float(CMemoryFile& file, float& value);
    // An integer's low 8 bits; the value is left alone on failure.
    static bool get_byte(CMemoryFile& file, uint8_t& value);
    // A key 0..120: a number limited to that range, or a note name such as c#4, Db4 or c-1 (c4 is 60).
    static bool get_pitch(CMemoryFile& file, uint8_t& key);
};

namespace SFZ {

// SFZ has no magic: a text is an instrument once its first section header ("<region>", "<group>",
// "<control>" or "<global>", any case) stands where the import meets it, after comments and a
// "default_path=" line. Yes then; No for a first header of another name, or a control byte
// (other than white space) before it, as in a binary file; NeedMoreBytes while the text so far
// holds no header, which at the end of a whole file means none.
Probe probe(const unsigned char* bytes, size_t size);

} // namespace SFZ
} // namespace Qx
