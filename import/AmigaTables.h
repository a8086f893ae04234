#pragma once
// The Amiga tables shared by the ProTracker and FastTracker readers: the finetuned period table,
// the period lookup, and the effect table that turns Amiga and FastTracker effect numbers into
// the song's effect letters.
#include <cstdint>

namespace Qx {

// 16 finetune rows (0..7 as they are, 8..15 for -8..-1) of 60 periods in falling order: five
// octaves of 12 notes from the lowest.
extern const short (&AmigaPitchTable)[16][60];

// The index 0..59 of the first period of finetune row `finetune` (0..15) equal to `period`; 0
// when the row holds none or the row is outside 0..15.
int getAmigaPitch(short period, int finetune);

// One record of the effect table: the effect letter ('.' none; 0 opens the extended bank, 1 the
// FastTracker extra-fine bank), and how the parameter is rebuilt: a high nibble that replaces the
// parameter's, or a low addend after the parameter is moved up one nibble.
struct AmigaEffectRecord
{
    char character;
    uint8_t high;
    uint8_t addend;
};

// 105 records in three banks of 35: effect numbers 0..34, the sub-commands of the extended
// command E (records 35..50), and the sub-commands of the extra-fine slide (records 70..72).
constexpr int kAmigaEffectBank = 35;
extern const AmigaEffectRecord AmigaEffectTable[3 * kAmigaEffectBank];

// An effect number and parameter looked up through the table.
struct AmigaEffect
{
    char type = '.';
    uint8_t parameter = 0;
    int sub = -1; // the bank's sub-command (parameter >> 4), -1 for a main command
};

// Command `command` (0..34) with parameter `p`: the letter of its record, or of the bank record
// that the parameter's high nibble picks, and the parameter the record rebuilds. Commands outside
// the first bank, and bank records left empty, give no effect.
AmigaEffect lookupAmigaEffect(int command, uint8_t p);

} // namespace Qx
