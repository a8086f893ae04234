#pragma once

// The guitar preset table. Only the names are filled here: the string and mix settings of each
// row belong to the guitar model, which reads the rest of the row.

namespace Qx {

class Guitar
{
public:
    struct Preset
    {
        const char* name;            // null for the unnamed row
        unsigned char settings[296]; // string and mix settings
    };
    static constexpr int kPresetCount = 19;
    static const Preset presets[kPresetCount];
};

static_assert(sizeof(Guitar::Preset) == 304, "a preset row is 304 bytes");

} // namespace Qx
