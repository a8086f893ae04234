#include "base/LilyPond.h"

namespace Qx {

namespace {

struct NoteValue
{
    int rows;
    const char* text;
};

// Largest first: plain and dotted values that a number of sixteenths makes exactly.
const NoteValue kValues[] = {
    {32, "\\breve"}, {24, "1."}, {16, "1"}, {12, "2."}, {8, "2"},
    {6, "4."},       {4, "4"},   {3, "8."}, {2, "8"},   {1, "16"},
};

const char* const kNames[12] = {"c", "cs", "d", "ds", "e", "f", "fs", "g", "gs", "a", "as", "b"};

std::string noteName(int pitch)
{
    const int note = pitch & 127;
    if (pitch < 0 || note > 119) return "r";
    std::string name = kNames[note % 12];
    // c (no mark) is the octave from MIDI note 48.
    for (int octave = note / 12; octave > 4; --octave)
        name += '\'';
    for (int octave = note / 12; octave < 4; ++octave)
        name += ',';
    return name;
}

} // namespace

void insertLLNote(std::string& out, int pitch, int rows)
{
    if (rows <= 0) return;
    const std::string name = noteName(pitch);
    const char* const joint = name == "r" ? " " : " ~ ";
    bool first = true;
    while (rows > 0) {
        for (const NoteValue& value : kValues) {
            if (value.rows > rows) continue;
            if (!first) out += joint;
            out += name;
            out += value.text;
            rows -= value.rows;
            first = false;
            break;
        }
    }
}

} // namespace Qx
