#pragma once
// The musical key of a pattern or song: a tonic and a mode.

namespace Music {

struct Key
{
    struct Name
    {
        int index;
        const char* name;
        const char* shortName;
        char key; // computer-keyboard key of a one-octave piano layout, 0 for none
    };
    static const Name tonics[13];
    static const Name modes[3];
    static const Key None;

    int tonic = 0;
    int mode = 0;

    // "(not set)" for None, else the tonic's name, a blank and the mode's name. The text lives in
    // a per-thread buffer that the next call overwrites.
    const char* text() const;
    // Reads what text() writes; any other text gives None.
    static Key fromText(const char* text);

    bool operator==(const Key& other) const = default;
};

} // namespace Music
