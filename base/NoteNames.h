#pragma once
// The note names by pitch class, as the note fields and the pitch boxes show them.

namespace Qx {

inline constexpr char kNoteNames[12][6] = {"C-", "C#", "D-", "D#", "E-", "F-",
                                           "F#", "G-", "G#", "A-", "A#", "B-"};

} // namespace Qx
