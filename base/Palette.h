/*
 * Defines the colours as compile-time constants and gathers them in one table, so code can use a
 * colour by name or go through them by index. A colour's index is its place in the table, which
 * repeats the order of the declarations, so a new colour needs a constant, a table entry in the
 * same place and a higher count. Inserting one in the middle shifts the index of those after it.
 */
#pragma once
// The named colours of the shared defaults, as 0xRRGGBBAA (alpha in the low byte), in their
// declared order. Formulas read them as well as the panels, so they stand on the lowest floor.
#include "base/Types.h"

namespace Qx {

inline constexpr ColourRGB COLOUR_BLACK{0x000000FF};
// One step above COLOUR_BLACK in each channel, so the two stay distinct values.
inline constexpr ColourRGB COLOUR_BLACK1{0x010101FF};
inline constexpr ColourRGB COLOUR_WHITE{0xFFFFFFFF};
inline constexpr ColourRGB COLOUR_GREY{0x808080FF};
// Reads as red 0xE0 (224), green 0xDC (220), blue 0xD8 (216) and alpha 0xFF, fully opaque.
inline constexpr ColourRGB COLOUR_PAPER{0xE0DCD8FF};
inline constexpr ColourRGB COLOUR_DARKTAN{0x2D241BFF};
inline constexpr ColourRGB COLOUR_LIGHTTAN{0xA08060FF};
inline constexpr ColourRGB COLOUR_DARKESTBLUE{0x101A20FF};
inline constexpr ColourRGB COLOUR_DARKERBLUE{0x16232AFF};
// Darker than COLOUR_DARKBLUE in each channel, despite the name: the dark blues rise from
// DARKESTBLUE through DARKERBLUE and this one to DARKBLUE.
inline constexpr ColourRGB COLOUR_DARKISHBLUE{0x384048FF};
inline constexpr ColourRGB COLOUR_DARKBLUE{0x3F4851FF};
inline constexpr ColourRGB COLOUR_DARKBLUEGREY{0x42424AFF};
inline constexpr ColourRGB COLOUR_MEDIUMBLUE{0x224488FF};
inline constexpr ColourRGB COLOUR_MEDIUMBLUEGREY{0x495865FF};
inline constexpr ColourRGB COLOUR_LIGHTBLUE{0x336699FF};
inline constexpr ColourRGB COLOUR_LIGHTERBLUE{0x7F8F9EFF};
inline constexpr ColourRGB COLOUR_LIGHTESTBLUE{0x99ADBFFF};
inline constexpr ColourRGB COLOUR_LIGHTFORMULABLUE{0xADD3EBFF};
inline constexpr ColourRGB COLOUR_UIBLUELIGHT{0xABBBCDFF};
inline constexpr ColourRGB COLOUR_UIBLUEMEDIUM{0x92AAC1FF};
inline constexpr ColourRGB COLOUR_UIBLUEDARK{0x557081FF};
inline constexpr ColourRGB COLOUR_BLUE{0x0000FFFF};
inline constexpr ColourRGB COLOUR_RED{0xFF0000FF};
inline constexpr ColourRGB COLOUR_RUBY{0x800000FF};
inline constexpr ColourRGB COLOUR_ORANGE{0xFF8000FF};
inline constexpr ColourRGB COLOUR_DARKERRED{0x271919FF};
inline constexpr ColourRGB COLOUR_DARKRED{0x4F3131FF};
// Exactly twice COLOUR_DARKRED in each channel: 0x4F doubles to 0x9E and 0x31 to 0x62.
inline constexpr ColourRGB COLOUR_LIGHTRED{0x9E6262FF};
inline constexpr ColourRGB COLOUR_REDGREY{0xC07F7FFF};
inline constexpr ColourRGB COLOUR_LIGHTERRED{0xFF7F7FFF};
inline constexpr ColourRGB COLOUR_LIGHTESTRED{0xFFC0C0FF};
inline constexpr ColourRGB COLOUR_DARKGREEN{0x38483EFF};
inline constexpr ColourRGB COLOUR_LIGHTGREEN{0x7AA08DFF};
inline constexpr ColourRGB COLOUR_DARKMAROON{0x34302CFF};
inline constexpr ColourRGB COLOUR_LIGHTMAROON{0x58403CFF};
// The neutral greys climb in steps of 0x20, from 0x20 here to 0xC0 in COLOUR_LIGHTGREY, with
// COLOUR_GREY as the 0x80 step.
inline constexpr ColourRGB COLOUR_DARKERGREY{0x202020FF};
inline constexpr ColourRGB COLOUR_DARKGREY{0x404040FF};
inline constexpr ColourRGB COLOUR_MEDIUMDARKGREY{0x606060FF};
inline constexpr ColourRGB COLOUR_MEDIUMGREY{0xA0A0A0FF};
inline constexpr ColourRGB COLOUR_LIGHTGREY{0xC0C0C0FF};
inline constexpr ColourRGB COLOUR_BLUEGREY{0x698397FF};
inline constexpr ColourRGB COLOUR_LIGHTYELLOW{0xA09F60FF};
inline constexpr ColourRGB COLOUR_GOLDENYELLOW{0xDBB50BFF};
inline constexpr ColourRGB COLOUR_GREEN{0x00FF00FF};
inline constexpr ColourRGB COLOUR_LIGHTBLUEGREEN{0x3C5E6FFF};
inline constexpr ColourRGB COLOUR_DARKBLUEGREEN{0x294B53FF};
// Also stands for "no colour" where a colour is optional.
inline constexpr ColourRGB COLOUR_TRANSPARENT{0x00000000};
// White with no coverage.
inline constexpr ColourRGB COLOUR_CLEAR{0xFFFFFF00};
// Opaque again after the two colours of alpha 0, and last in the table at index 48.
inline constexpr ColourRGB COLOUR_YELLOW{0xFFFF00FF};

// Valid indexes run from 0 to 48. The table is declared with this size, so an entry more than the
// count does not compile.
inline constexpr int NAMED_COLOURS = 49;
// Every named colour in declared order.
inline constexpr ColourRGB NAMED_COLOUR_TABLE[NAMED_COLOURS] = {
    COLOUR_BLACK,
    COLOUR_BLACK1,
    COLOUR_WHITE,
    COLOUR_GREY,
    COLOUR_PAPER,
    COLOUR_DARKTAN,
    COLOUR_LIGHTTAN,
    COLOUR_DARKESTBLUE,
    COLOUR_DARKERBLUE,
    COLOUR_DARKISHBLUE,
    COLOUR_DARKBLUE,
    COLOUR_DARKBLUEGREY,
    COLOUR_MEDIUMBLUE,
    COLOUR_MEDIUMBLUEGREY,
    COLOUR_LIGHTBLUE,
    COLOUR_LIGHTERBLUE,
    COLOUR_LIGHTESTBLUE,
    COLOUR_LIGHTFORMULABLUE,
    COLOUR_UIBLUELIGHT,
    COLOUR_UIBLUEMEDIUM,
    COLOUR_UIBLUEDARK,
    COLOUR_BLUE,
    COLOUR_RED,
    COLOUR_RUBY,
    COLOUR_ORANGE,
    COLOUR_DARKERRED,
    COLOUR_DARKRED,
    COLOUR_LIGHTRED,
    COLOUR_REDGREY,
    COLOUR_LIGHTERRED,
    COLOUR_LIGHTESTRED,
    COLOUR_DARKGREEN,
    COLOUR_LIGHTGREEN,
    COLOUR_DARKMAROON,
    COLOUR_LIGHTMAROON,
    COLOUR_DARKERGREY,
    COLOUR_DARKGREY,
    COLOUR_MEDIUMDARKGREY,
    COLOUR_MEDIUMGREY,
    COLOUR_LIGHTGREY,
    COLOUR_BLUEGREY,
    COLOUR_LIGHTYELLOW,
    COLOUR_GOLDENYELLOW,
    COLOUR_GREEN,
    COLOUR_LIGHTBLUEGREEN,
    COLOUR_DARKBLUEGREEN,
    COLOUR_TRANSPARENT,
    COLOUR_CLEAR,
    COLOUR_YELLOW,
};

} // namespace Qx
