#pragma once
// Names of the key signatures, as MIDI files and the score write them.

namespace Qx {

namespace MIDI {
// {major, minor} for 7 flats .. 7 sharps.
extern const char* const KEYS[15][2];
} // namespace MIDI
// Key -7..7; null outside.
const char* MIDI_KEY_TO_STRING(signed char key, int minor);

} // namespace Qx
