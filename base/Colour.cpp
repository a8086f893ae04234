// Colour conversions of the plain colour type.
#include "base/Types.h"

#include <cstdlib>

namespace Qx {

namespace {

// One row of the pad palette. The row's position supplies the code that toMIDI returns, so rows
// must not be reordered, and an inserted row would shift the codes of those after it.
struct MIDIColour
{
    // On the same scale as ColourRGB's red(), green() and blue(), because toMIDI compares them
    // directly without scaling.
    int red, green, blue;
};

// Row k has pad colour code 64 + k.
constexpr MIDIColour kMIDIPalette[64] = {
    {64, 64, 64},    {96, 96, 0},     {127, 127, 0},   {127, 64, 0},    {127, 0, 0},     {127, 0, 64},
    {127, 0, 127},   {96, 0, 127},    {0, 32, 127},    {0, 64, 127},    {0, 96, 127},    {0, 127, 127},
    {64, 127, 0},    {0, 127, 0},     {0, 96, 0},      {0, 64, 64},     {127, 127, 127}, {135, 135, 63},
    {159, 159, 63},  {159, 111, 63},  {159, 63, 63},   {159, 63, 111},  {159, 63, 159},  {135, 63, 159},
    {63, 87, 159},   {63, 111, 159},  {63, 135, 159},  {63, 159, 159},  {111, 159, 63},  {63, 159, 63},
    {63, 135, 63},   {63, 111, 111},  {190, 190, 190}, {175, 175, 127}, {191, 191, 127}, {191, 159, 127},
    {191, 127, 127}, {191, 127, 159}, {191, 127, 191}, {175, 127, 191}, {127, 143, 191}, {127, 159, 191},
    {127, 175, 191}, {127, 191, 191}, {159, 191, 127}, {127, 191, 127}, {127, 175, 127}, {127, 159, 159},
    {253, 253, 253}, {215, 215, 191}, {223, 223, 191}, {223, 207, 191}, {223, 191, 191}, {223, 191, 207},
    {223, 191, 223}, {215, 191, 223}, {191, 199, 223}, {191, 207, 223}, {191, 215, 223}, {191, 223, 223},
    {207, 223, 191}, {191, 223, 191}, {191, 215, 191}, {191, 207, 207},
};

// The nearest of the levels 0, 84, 168 and 255; a tie goes to the lower level.
int twoBits(int component)
{
    // Returns the index of the level, 0 to 3, not the level itself, so that toMIDI can pack three
    // results into six bits. For example 100 is 16 away from 84 and 68 away from 168, which gives
    // 1.
    constexpr int kLevels[4] = {0, 84, 168, 255};
    int best = 0;
    // The strict comparison is what sends a tie to the lower level: 126 is 42 away from both 84
    // and 168, so best stays at 1. With <= it would become 2.
    for (int i = 1; i < 4; ++i)
        if (std::abs(component - kLevels[i]) < std::abs(component - kLevels[best])) best = i;
    return best;
}

} // namespace

// Gives a code from 0 to 127 in two ranges: 64 to 127 for a colour that equals a palette row
// exactly, and 0 to 63 for any other colour, reduced to two bits per component. Only red, green
// and blue take part; alpha has no influence on the result.
uint8_t ColourRGB::toMIDI() const
{
    // The exact match has to be tried first, since the fallback below accepts any colour and would
    // hide the palette. There is no tolerance: {127, 0, 0} is row 4 and gives 68, while {126, 0,
    // 0} matches no row and falls through to give 16.
    for (int k = 0; k < 64; ++k)
        if (kMIDIPalette[k].red == red() && kMIDIPalette[k].green == green() &&
            kMIDIPalette[k].blue == blue())
            return uint8_t(64 + k);
    // Red takes bits 4 and 5, green bits 2 and 3, blue bits 0 and 1. The largest result is 3 * 16
    // + 3 * 4 + 3 = 63, so this range never runs into the palette codes. For example {255, 100, 0}
    // has the levels 3, 1 and 0 and gives 48 + 4 + 0 = 52.
    return uint8_t(twoBits(red()) * 16 + twoBits(green()) * 4 + twoBits(blue()));
}

} // namespace Qx
