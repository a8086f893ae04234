/*
 * Turns a key signature's count of flats or sharps and its mode into a name by table lookup.
 */
#include "engine/MIDIKeys.h"

namespace Qx {

namespace MIDI {
const char* const KEYS[15][2] = {
    {"Cb Major", "Ab Minor"}, {"Gb Major", "Eb Minor"}, {"Db Major", "Bb Minor"}, {"Ab Major", "F Minor"},
    {"Eb Major", "C Minor"},  {"Bb Major", "G Minor"},  {"F Major", "D Minor"},   {"C Major", "A Minor"},
    {"G Major", "E Minor"},   {"D Major", "B Minor"},   {"A Major", "F# Minor"},  {"E Major", "C# Minor"},
    {"B Major", "G# Minor"},  {"F# Major", "D# Minor"}, {"C# Major", "A# Minor"},
};
}

const char* MIDI_KEY_TO_STRING(signed char key, int minor)
{
    if (key < -7 || key > 7) return nullptr;
    // Adding 7 maps -7..7 to rows 0..14: key -3 with minor set reads row 4, "C Minor".
    return MIDI::KEYS[key + 7][minor ? 1 : 0];
}

} // namespace Qx
