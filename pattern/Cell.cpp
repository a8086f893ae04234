#include "pattern/Cell.h"

#include "base/Palette.h"
#include "base/Theme.h"
#include "engine/Tuning.h"
#include "instruments/PelornInstruments.h"
#include "model/Channel.h"
#include "model/PelornModule.h"
#include "model/PelornRow.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace Qx {

namespace {

constexpr char kDot = char(0xB7);
constexpr char kEmptyParameter = char(0xA4);

// Priority of a field's colour: written by a formula, empty, referenced by one, else normal.
ColourRGB fieldColour(std::uint32_t bit, bool empty, ColourRGB normal, std::uint32_t formula,
                      std::uint32_t referenced)
{
    if (formula & bit) return Theme::palette[13];
    if (empty) return Theme::palette[14];
    if (referenced & bit) return Theme::palette[6];
    return normal;
}

bool hexDigit(char c)
{
    return HexValues[std::uint8_t(c)] >= 0;
}

} // namespace

ColourRGB Cell_Y::dim(ColourRGB c)
{
    auto part = [&](int shift) {
        return std::uint32_t(std::clamp(int(((c.value >> shift) & 0xFF) * 0.43), 0, 255)) << shift;
    };
    return ColourRGB(part(24) | part(16) | part(8) | c.alpha());
}

const Channel& Cell_Y::masterOf(const Channel& channel) const
{
    if (song && channel.master >= 0 && channel.master < PelornModule::kChannels)
        return song->channels[channel.master];
    return channel;
}

void Cell_Y::put(Characters& at, const char* text, int n, ColourRGB colour)
{
    for (int i = 0; i < n; ++i) {
        at.chars[i] = std::uint8_t(text[i]);
        at.colours[i] = colour;
        at.attributes[i] = Text::kNoData;
    }
    at.advance(n);
}

void Cell_Y::setBackground(Text::ColumnIterator& it, ColourRGB colour, const Channel& channel,
                           const CColumnSet& set)
{
    const ColourRGB c = masterOf(channel).muted() ? dim(colour) : colour;
    std::fill(it.backgrounds, it.backgrounds + set.cellWidth, c);
}

void Cell_Y::build(Characters& at, Text::ColumnIterator& it, const PelornRow& row, const Channel& channel,
                   const CColumnSet& set, int bits, const PelornSubrow* subrow)
{
    const Channel& master = masterOf(channel);
    const bool muted = master.muted();
    const PelornSubrowData& own = subrow ? static_cast<const PelornSubrowData&>(*subrow) : row;
    const PelornSubrowData& s = subrow || !groupFields ? own : *groupFields;
    const ColourRGB text = Theme::palette[subrow ? 10 : 11];
    auto shade = [&](ColourRGB c) { return muted ? dim(c) : c; };
    const int lineWidth = it.lineWidth();
    const bool firstLine = at.chars - it.grid().chars < lineWidth;

    for (int k = 0; k < CColumnSet::kColumns && set.columns[k]; ++k) {
        const int kind = set.columns[k];
        if (kind > COLUMN_MARKER) continue;
        const int width = ColumnInfo[kind].chars;
        if (kind == COLUMN_MARKER) {
            ColourRGB fg = unionMask & 64                        ? Theme::palette[13]
                           : master.colour == COLOUR_WHITE.value ? Theme::palette[7]
                                                                 : ColourRGB(master.colour);
            const bool ownMaster = channel.master == channel.index;
            const bool dark = !(Theme::palette[11] == COLOUR_BLACK);
            const bool extras = row.carriesExtras();
            const std::uint8_t flags =
                std::uint8_t((ownMaster ? 4 : 0) | (ownMaster && dark ? 2 : 0) | (extras ? 1 : 0));
            const std::uint8_t held = *at.chars;
            const bool heldFlag = held < 32 && (held & 0x1F) != 0;
            *at.chars = flags ? flags : heldFlag ? 0 : std::uint8_t(' ');
            *at.colours = shade(fg);
            at.advance(1);
            continue;
        }
        if (kind == COLUMN_NOTE) {
            if (!(bits & 1)) {
                at.advance(width);
                continue;
            }
            char out[3];
            const bool empty = own.pitch < 0;
            bool bar = false;
            if (!empty) {
                Pitch{own.pitch}.getString(out, 0);
            } else {
                const std::uint8_t above = firstLine ? 0 : at.chars[1 - lineWidth];
                bar = !muted && (above == '#' || above == '-' || above == 'b' || above == '|');
                if (bar) {
                    out[0] = unionMask & 1 ? kDot : ' ';
                    out[1] = '|';
                    out[2] = out[0];
                } else {
                    out[0] = out[1] = out[2] = kDot;
                }
            }
            const ColourRGB colour =
                shade(fieldColour(1, std::uint8_t(out[0]) == 0xB7, text, formulaMask, referencedMask));
            for (int i = 0; i < 3; ++i) {
                at.chars[i] = std::uint8_t(out[i]);
                at.colours[i] = colour;
            }
            if (bar) {
                // A bar keeps the colour and the note of the cell that started it.
                at.colours[1] = firstLine ? COLOUR_BLACK : at.colours[1 - lineWidth];
                at.attributes[0] = 0;
                at.attributes[1] = firstLine ? Text::kNoData : at.attributes[1 - lineWidth];
                at.attributes[2] = 0;
            } else {
                at.attributes[0] = at.attributes[2] = Text::kNoData;
                at.attributes[1] = empty ? Text::kNoData : std::uint8_t(own.pitch & 127);
            }
            at.advance(3);
            continue;
        }
        if (kind == COLUMN_INSTRUMENT || kind == COLUMN_INSTRUMENT_CODE) {
            if (!(bits & 2)) {
                at.advance(width);
                continue;
            }
            const int number = s.instrument.number;
            char out[8];
            ColourRGB colour;
            if (number == 0) {
                const bool numbers = !editInfo->instrumentNames;
                std::memcpy(out, numbers ? "\xB7\xB7\xB7" : " \xB7\xB7", 3);
                colour = formulaMask & 2 ? Theme::palette[13] : Theme::palette[numbers ? 10 : 14];
            } else if (!editInfo->instrumentNames) {
                std::snprintf(out, sizeof out, "%.3d", std::min(number, 999));
                colour = Theme::palette[10];
            } else {
                const PelornInstrument& instrument = song ? song->instruments.at(number - 1) : NO_INSTRUMENT;
                out[0] = ' ';
                out[1] = instrument.label[0] ? instrument.label[0] : ' ';
                out[2] = instrument.label[1] ? instrument.label[1] : ' ';
                colour = ColourRGB(instrument.colour);
                if (colour == COLOUR_WHITE) colour = unionMask & 2 ? Theme::palette[13] : text;
            }
            if (unionMask & 2) colour = Theme::palette[formulaMask & 2 ? 13 : 6];
            put(at, out, 3, shade(colour));
            continue;
        }
        if (kind == COLUMN_VOLUME) {
            if (!(bits & 4)) {
                at.advance(width);
                continue;
            }
            const bool panning = editInfo->panningMode != 0;
            const std::uint16_t value = panning ? s.panning : s.volume;
            const bool empty = panning ? s.panning == 65535 && s.depth == 65535 : s.volume == 65535;
            const ColourRGB colour = shade(
                fieldColour(4, empty, panning ? Theme::palette[10] : text, formulaMask, referencedMask));
            char out[8];
            if (value == 65535) {
                put(at, " \xB7\xB7 ", 4, colour);
            } else if (panning || value <= 64) {
                std::snprintf(out, sizeof out, " %.2d ", value % 100);
                put(at, out, 4, colour);
            } else {
                at.advance(4); // a volume above 64 is not shown
            }
            continue;
        }
        if (kind == COLUMN_EFFECT) {
            const bool emptyParameter =
                s.parameterValue() == 0 || !hexDigit(s.parameter[0]) || !hexDigit(s.parameter[1]);
            if (bits & 8) {
                const bool digit = s.type >= '0' && s.type <= '9';
                // A '.' before a real parameter is part of an effect, not an empty field.
                put(at, &s.type, 1,
                    shade(fieldColour(8, s.type == '.' && emptyParameter, digit ? Theme::palette[10] : text,
                                      formulaMask, referencedMask)));
            } else {
                at.advance(1);
            }
            if (bits & 16) {
                char out[2] = {s.parameter[0], s.parameter[1]};
                if (!(unionMask & 24) && s.type == '.' && emptyParameter) out[0] = out[1] = kEmptyParameter;
                put(at, out, 2,
                    shade(
                        fieldColour(16, s.type == '.' && emptyParameter, text, formulaMask, referencedMask)));
            } else {
                at.advance(2);
            }
            continue;
        }
    }
}

void Cell_Y::errors(Bits bits, Text::ColumnIterator& it, const CColumnSet& set)
{
    if (bits == 0 || set.columns[0] == 0) return;
    Characters at = it;
    for (int k = 0; k < CColumnSet::kColumns && set.columns[k]; ++k) {
        const int kind = set.columns[k];
        if (kind > COLUMN_MARKER) continue;
        const int width = ColumnInfo[kind].chars;
        if (COLUMN2MASK[kind] & bits) {
            std::fill(at.colours, at.colours + width, COLOUR_RED);
            if (kind == COLUMN_MARKER)
                *at.chars = *at.chars < 32 ? std::uint8_t(*at.chars | 4) : std::uint8_t(4);
        }
        at.advance(width);
    }
}

} // namespace Qx
