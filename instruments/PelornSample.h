#pragma once
// One of a set's sample slots, as far as the song reads it: names, rate, base pitch, default
// volume and panning, length and loop ends, and the sound data itself.
#include <cstdint>
#include <string>
#include <vector>

namespace Qx {

class PelornSample
{
public:
    PelornSample();

    int index;               // slot in its set, given when the set is cleared
    char name[26];           // 25 characters, blank-padded
    std::string filename;    // the sample file's name inside an archive
    int speed;               // rate in Hz, 0 = none
    uint8_t pitch;           // base pitch
    int volume;              // default volume
    int panning;             // default panning, -1 = not set
    int length;              // frames
    int loopEnd;             // 0 = not set
    int sustainEnd;          // 0 = not set
    std::vector<float> data; // interleaved frames; empty = no sound data

    // Back to an empty slot (index kept): 25 blank characters, default settings, no data.
    void reset();
    bool isEmpty() const { return data.empty(); }
    // The name without its trailing blanks.
    std::string trimmedName() const;
};

} // namespace Qx
