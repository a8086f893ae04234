#pragma once
// LilyPond note text for score output. A row is a sixteenth note; names are those of
// "english.ly" (cs for C sharp) with the octave marks of absolute mode (c' is MIDI note 60).
#include <string>

namespace Qx {

// Appends one note of `rows` rows: pitch 0..119 (the low 7 bits; the high byte's hundredths are
// not written), 126 and 127 (cut, off) and negative pitches as a rest "r". Lengths that no single
// note value gives, and lengths above 32 rows, are written as parts tied with " ~ " (rests as
// parts separated by a space). Nothing for 0 rows or fewer.
void insertLLNote(std::string& out, int pitch, int rows);

} // namespace Qx
