#pragma once
// What the editor knows about each effect command for display and editing: descriptions keyed
// by a three-character code with "*" wildcards in the digit places, the lookup that finds a
// cell effect's description, and the menu of effect commands. Main thread only.
#include <cstdint>
#include <map>
#include <string>

namespace Qx {

struct PelornEffectInfo
{
    // How the parameter is drawn.
    enum Display : int32_t
    {
        Text = 0,   // text only
        Digits = 1, // a bar of 0..15 per digit
        Bar64 = 2,
        Bar127 = 3,
        Bar255 = 4,
    };
    // Which part of the parameter is a value.
    enum Part : uint8_t
    {
        Whole = 0,
        X = 1,
        Y = 2,
        XY = 3,
        None = 0xFF,
    };

    char code[8];
    const char* name;
    int16_t minimum;
    int16_t maximum;
    int32_t display;
    uint8_t digits;
    const char* label;       // label of the (first) value; a hint for text-only rows
    const char* secondLabel; // label of the second digit when both are values
};

struct PelornEffectMenuEntry
{
    const char* code; // "-..." for a separator
    const char* text;
};

constexpr int kEffectInfoCount = 120;
constexpr int kEffectMenuCount = 106;

extern const PelornEffectInfo _effect_info[kEffectInfoCount];
extern const PelornEffectMenuEntry _effect_menu[kEffectMenuCount];
extern std::map<std::string, const PelornEffectInfo*> effect_info;

// Empties the map and enters every row under its code, in table order.
void initEffectInfo();
// The row for a three-character code: the code itself, then with its third, its second and
// both digits as "*"; null when none is known (or the code is not three characters).
const PelornEffectInfo* getEffectInfo(std::string code);
// A picked menu entry on a cell's effect: the command becomes its first character; a second
// character other than 'x' sets the first digit, a third other than 'x' or 'y' the second
// (characters that are not 1-9 or A-F count as 0). The parameter is left as two upper-case
// hexadecimal digits.
void applyEffectMenuEntry(const char* entry, char& command, char parameter[3]);

} // namespace Qx
