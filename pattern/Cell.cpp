/*
 * Turns one pattern cell into characters, text colours and data bytes, either with its fields side
 * by side on one line or stacked on the lines of a channel's band. In both layouts the pitch comes
 * from the cell's own data, while instrument, volume and effect come from groupFields when that is
 * set. Fields whose dirty bit is clear are stepped over, so the others keep their places. Held
 * notes are recognised from characters already in the grid, so the cell above, or the slot to the
 * left, has to be written first. Error marks go on last, because a rebuild puts the normal colours
 * back.
 */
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
    // The order matters: a field that a formula both writes and refers to takes colour 13, and an
    // empty field that is only referred to takes 14, not 6.
    if (formula & bit) return Theme::palette[13];
    if (empty) return Theme::palette[14];
    if (referenced & bit) return Theme::palette[6];
    return normal;
}

bool hexDigit(char c)
{
    // The cast keeps characters above 127, such as the 0xB7 dot, from becoming a negative index
    // where char is signed.
    return HexValues[std::uint8_t(c)] >= 0;
}

// The channel record that decides colours and mutes: the group master of the cell's channel.
const Channel& masterOf(const PelornModule* song, const Channel& channel)
{
    // Without a song, or with a master index outside the channel table, the channel stands for
    // itself, so callers get a usable record in every case.
    if (song && channel.master >= 0 && channel.master < PelornModule::kChannels)
        return song->channels[channel.master];
    return channel;
}

// The tuning whose pitch names a note shows: the channel's fixed instrument, else the cell's.
int nameRow(const Channel& master, const PelornSubrowData& s)
{
    // A fixed instrument of 0 means the channel has none, and the cell's own number decides.
    return master.instrument > 0 ? master.instrument : s.instrument.number;
}

// Stores a field's characters with one colour and data byte 255, and moves past them.
void put(Characters& at, const char* text, int n, ColourRGB colour)
{
    for (int i = 0; i < n; ++i) {
        at.chars[i] = std::uint8_t(text[i]);
        at.colours[i] = colour;
        at.attributes[i] = Text::kNoData;
    }
    at.advance(n);
}

} // namespace

ColourRGB Cell_Y::dim(ColourRGB c)
{
    // Scales one colour byte and cuts off the fraction: 255 becomes 109 and 200 becomes 86. The
    // lowest byte is alpha and is carried over unscaled below.
    auto part = [&](int shift) {
        return std::uint32_t(std::clamp(int(((c.value >> shift) & 0xFF) * 0.43), 0, 255)) << shift;
    };
    return ColourRGB(part(24) | part(16) | part(8) | c.alpha());
}

void Cell_Y::setBackground(Text::ColumnIterator& it, ColourRGB colour, const Channel& channel,
                           const CColumnSet& set)
{
    // The mute state is read from the master, so the channels of a group dim together whatever
    // their own state says.
    const ColourRGB c = masterOf(song, channel).muted() ? dim(colour) : colour;
    std::fill(it.backgrounds, it.backgrounds + set.cellWidth, c);
}

void Cell_Y::build(Characters& at, Text::ColumnIterator& it, const PelornRow& row, const Channel& channel,
                   const CColumnSet& set, int bits, const PelornSubrow* subrow)
{
    const Channel& master = masterOf(song, channel);
    const bool muted = master.muted();
    // Two sources are kept apart: own supplies the pitch, s the instrument, volume and effect.
    // groupFields replaces s only for the main row; a subrow brings its own fields, so its caller
    // has to merge the master's values into it beforehand.
    const PelornSubrowData& own = subrow ? static_cast<const PelornSubrowData&>(*subrow) : row;
    const PelornSubrowData& s = subrow || !groupFields ? own : *groupFields;
    const ColourRGB text = Theme::palette[subrow ? 10 : 11];
    auto shade = [&](ColourRGB c) { return muted ? dim(c) : c; };
    const int lineWidth = it.lineWidth();
    // True on the grid's top line, where stepping back by lineWidth would read before the start of
    // the character array.
    const bool firstLine = at.chars - it.grid().chars < lineWidth;

    for (int k = 0; k < CColumnSet::kColumns && set.columns[k]; ++k) {
        const int kind = set.columns[k];
        // Kinds above the marker have no characters here, so they are skipped without moving the
        // position.
        if (kind > COLUMN_MARKER) continue;
        // A skipped field moves by this width while a written one moves by the count passed to put
        // or advance. The two have to agree, or the fields behind a clean one would shift.
        const int width = ColumnInfo[kind].chars;
        if (kind == COLUMN_MARKER) {
            // A white master counts as having no colour of its own and gets palette entry 7. A
            // formula or reference on bit 64 outranks both.
            ColourRGB fg = unionMask & 64                        ? Theme::palette[13]
                           : master.colour == COLOUR_WHITE.value ? Theme::palette[7]
                                                                 : ColourRGB(master.colour);
            const bool ownMaster = channel.master == channel.index;
            const bool dark = !(Theme::palette[11] == COLOUR_BLACK);
            const bool extras = row.carriesExtras();
            // Three independent marks share one byte: 4 for a channel that leads its group, 2 in
            // addition when palette entry 11 is not black, 1 for a row with extras. A leading
            // channel with extras therefore gives 7, or 5 when that entry is black.
            const std::uint8_t flags =
                std::uint8_t((ownMaster ? 4 : 0) | (ownMaster && dark ? 2 : 0) | (extras ? 1 : 0));
            const std::uint8_t held = *at.chars;
            // Tells a mark left by an earlier pass from ordinary text. When no mark applies now,
            // an old mark is replaced by 0 and anything else by a space.
            const bool heldFlag = held < 32 && (held & 0x1F) != 0;
            *at.chars = flags ? flags : heldFlag ? 0 : std::uint8_t(' ');
            *at.colours = shade(fg);
            at.advance(1);
            continue;
        }
        if (kind == COLUMN_NOTE) {
            // Stepping over the clean field leaves its old characters in place and still brings
            // the following fields to their columns.
            if (!(bits & 1)) {
                at.advance(width);
                continue;
            }
            char out[3];
            // A negative pitch means no note. It is read from own, so a group channel shows its
            // own note beside the master's other fields.
            const bool empty = own.pitch < 0;
            bool bar = false;
            if (!empty) {
                Pitch{own.pitch}.getString(out, nameRow(master, s));
            } else {
                // The middle character of the note field one line up. In a name like C-4 or C#4 it
                // is the dash or sharp, and in a continued note it is the bar, so a bar runs down
                // line by line until another character interrupts it.
                const std::uint8_t above = firstLine ? 0 : at.chars[1 - lineWidth];
                bar = !muted && (above == '#' || above == '-' || above == 'b' || above == '|');
                if (bar) {
                    // With a formula or reference on the note the bar is flanked by dots, so the
                    // field can still be told from a plain held note.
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
                // The outer two bytes are 0 here and kNoData in the other branch; only the middle
                // byte carries a note in either case.
                at.attributes[0] = 0;
                at.attributes[1] = firstLine ? Text::kNoData : at.attributes[1 - lineWidth];
                at.attributes[2] = 0;
            } else {
                at.attributes[0] = at.attributes[2] = Text::kNoData;
                // Masking to 7 bits keeps a note between 0 and 127, so it can't be mistaken for
                // the 255 that means no data.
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
                // The vertical writer reads editInfo without a test, so it has to be set before a
                // cell is built.
                const bool numbers = !editInfo->instrumentNames;
                std::memcpy(out, numbers ? "\xB7\xB7\xB7" : " \xB7\xB7", 3);
                colour = formulaMask & 2 ? Theme::palette[13] : Theme::palette[numbers ? 10 : 14];
            } else if (!editInfo->instrumentNames) {
                // The cap keeps the text at three characters: 7 gives 007 and 1200 gives 999.
                std::snprintf(out, sizeof out, "%.3d", std::min(number, 999));
                colour = Theme::palette[10];
            } else {
                // Instrument numbers count from 1 and the list from 0; 0 was handled above and
                // stands for no instrument.
                const PelornInstrument& instrument = song ? song->instruments.at(number - 1) : NO_INSTRUMENT;
                out[0] = ' ';
                // A label shorter than two characters ends in zeros, which are turned into spaces
                // so that no 0 byte reaches the grid.
                out[1] = instrument.label[0] ? instrument.label[0] : ' ';
                out[2] = instrument.label[1] ? instrument.label[1] : ' ';
                colour = ColourRGB(instrument.colour);
                // White means the instrument has no colour of its own, so the normal text colour
                // takes its place.
                if (colour == COLOUR_WHITE) colour = unionMask & 2 ? Theme::palette[13] : text;
            }
            // Replaces whichever colour was chosen above, even that of an empty field: 13 when a
            // formula writes the instrument, 6 when one only refers to it.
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
            // In panning mode the field is empty only if both panning and depth are unset. With a
            // depth alone it still shows dots, but not in the colour of an empty field.
            const bool empty = panning ? s.panning == 65535 && s.depth == 65535 : s.volume == 65535;
            const ColourRGB colour = shade(
                fieldColour(4, empty, panning ? Theme::palette[10] : text, formulaMask, referencedMask));
            char out[8];
            if (value == 65535) {
                put(at, " \xB7\xB7 ", 4, colour);
            } else if (panning || value <= 64) {
                // The remainder keeps two digits, so the field stays four characters wide: a
                // volume of 64 gives 64, a panning of 100 gives 00.
                std::snprintf(out, sizeof out, " %.2d ", value % 100);
                put(at, out, 4, colour);
            } else {
                at.advance(4); // a volume above 64 is not shown
            }
            continue;
        }
        if (kind == COLUMN_EFFECT) {
            // A parameter counts as empty when its value is 0 or when either character is not a
            // hex digit.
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
                // The placeholder is used only while no formula touches the effect, as 24 joins
                // the bits of type (8) and parameter (16). Otherwise the stored characters stay
                // visible.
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
    // Starts again at the cell's first character and walks the same widths as build, which keeps
    // the red on the right field.
    Characters at = it;
    for (int k = 0; k < CColumnSet::kColumns && set.columns[k]; ++k) {
        const int kind = set.columns[k];
        if (kind > COLUMN_MARKER) continue;
        const int width = ColumnInfo[kind].chars;
        // Only colours change for ordinary fields, so the text stays readable. The marker also
        // gets bit 4: a mark of 1 becomes 5, and a space becomes 4.
        if (COLUMN2MASK[kind] & bits) {
            std::fill(at.colours, at.colours + width, COLOUR_RED);
            if (kind == COLUMN_MARKER)
                *at.chars = *at.chars < 32 ? std::uint8_t(*at.chars | 4) : std::uint8_t(4);
        }
        at.advance(width);
    }
}

// ---- the horizontal writer ----------------------------------------------------------------------

namespace {

constexpr std::uint8_t kDotByte = 0xB7;
// Its value lies outside the characters of a note name, so a held slot can be told from a real
// note, yet holdsNote accepts it and the hold passes on from slot to slot.
constexpr std::uint8_t kHeld = 151; // the dash of a held note
constexpr int kSlot = 4;

bool isFlagGlyph(std::uint8_t c)
{
    // Values 1 to 31 are marks that can be combined bit by bit; 0 and printable characters are
    // not.
    return c < 32 && (c & 0x1F) != 0;
}

// The middle character of a note field that keeps sounding into the next slot.
bool holdsNote(std::uint8_t c)
{
    return c == '#' || c == '-' || c == 'b' || c == '|' || c == kHeld;
}

// Muted channels are dimmed alike in both layouts.
ColourRGB dim(ColourRGB c)
{
    return Cell_Y::dim(c);
}

// A record whose master index names itself, or nothing in range, leads its own group.
bool leadsGroup(const Channel& channel)
{
    return channel.master == channel.index || channel.master < 0 || channel.master >= PelornModule::kChannels;
}

} // namespace

int Cell_X::bandLength(const Channel& channel) const
{
    const Channel& master = masterOf(song, channel);
    const bool lead = leadsGroup(channel);
    // The clamp keeps first inside the table even for a channel with an odd index. That leaves at
    // least one channel for the upper limit of the span below, which std::clamp needs.
    const int first =
        lead ? std::clamp(int(channel.index), 0, PelornModule::kChannels - 1) : int(channel.master);
    const int span = std::clamp(int(master.polyphony), 1, PelornModule::kChannels - first);
    // The last channel of the table also closes its group when the polyphony would reach further.
    const bool last = first + span - 1 == channel.index || channel.index >= PelornModule::kChannels - 1;
    // The master's fixed instrument decides, as it does for the column sets and the band heights.
    const int fields = last ? (master.instrument != 0 ? 3 : 4) : 1;
    // For a master at index 4 with polyphony 3 and no fixed instrument, channel 4 gets 3 + 1 + 1 =
    // 5 lines. Channel 5 with polyphony 1 gets 1 + 0 + 1 = 2, and channel 6, the last of the
    // group, 1 + 0 + 4 = 5.
    return std::clamp(int(channel.polyphony), 1, PelornModule::kChannels) + (lead ? 1 : 0) + fields;
}

void Cell_X::setBackground(Text::RowIterator& it, ColourRGB colour, const Channel& channel, const CColumnSet&)
{
    const Text& grid = it.grid();
    const int column = it.column(), first = it.line();
    // A slot that would cross the right edge is left out whole, because its fourth character would
    // land at the start of the next line.
    if (column + kSlot > grid.columns) return;
    const ColourRGB c = masterOf(song, channel).muted() ? dim(colour) : colour;
    const int lines = std::min(bandLength(channel), grid.rows - first);
    for (int l = 0; l < lines; ++l) {
        Characters at = grid.at(column, first + l);
        for (int k = 0; k < kSlot; ++k) {
            at.backgrounds[k] = c;
            // Only bit 8 goes, so the other marks survive: 9 becomes 1. The test leaves ordinary
            // characters alone, since clearing the bit there would change letters.
            if (isFlagGlyph(at.chars[k])) at.chars[k] = std::uint8_t(at.chars[k] & ~8);
        }
    }
}

void Cell_X::build(Characters& at, Text::RowIterator& it, const PelornRow& row, const Channel& channel,
                   const CColumnSet& set, int bits, const PelornSubrow* subrow)
{
    const Text& grid = it.grid();
    const int column = it.column(), first = it.line();
    if (column + kSlot > grid.columns) return;
    const int lines = grid.rows - first;
    const Channel& master = masterOf(song, channel);
    const bool muted = master.muted();
    const bool lead = leadsGroup(channel);
    const int length = bandLength(channel);
    const PelornSubrowData& own = subrow ? static_cast<const PelornSubrowData&>(*subrow) : row;
    // As in the vertical writer, the pitch is taken from own and the other fields from s.
    const PelornSubrowData& s = subrow || !groupFields ? own : *groupFields;
    const ColourRGB text = Theme::palette[subrow ? 10 : 11];
    auto shade = [&](ColourRGB c) { return muted ? dim(c) : c; };
    // Three characters of a field with one colour and no data.
    auto field = [&](const char* t, ColourRGB colour) {
        for (int i = 0; i < 3; ++i) {
            at.chars[i] = std::uint8_t(t[i]);
            at.colours[i] = shade(colour);
            at.attributes[i] = Text::kNoData;
        }
    };
    int line = 0; // of the position, counted from the iterator's line
    // Moves one line down in the same column. On the grid's last line it returns false and the
    // caller stops, which cuts a band off at the bottom edge.
    auto down = [&] {
        if (line + 1 >= lines) return false;
        at.advance(grid.columns);
        ++line;
        return true;
    };
    // The separator's marks carried down the band's further lines; a held note is each line's own.
    auto copyDown = [&](const Characters& sep) {
        const int n = std::min(length - 2, lines - line - 1);
        for (int l = 1; l <= n; ++l) {
            Characters to = grid.at(column, first + line + l);
            const std::uint8_t c = *sep.chars;
            *to.chars = isFlagGlyph(c) ? std::uint8_t(c & ~16) : std::uint8_t(' ');
            *to.colours = *sep.colours;
            *to.backgrounds = *sep.backgrounds;
        }
    };
    // Value 16 when the note of the slot before goes on sounding into this empty one.
    auto sustain = [&](const Characters& sep) {
        // Two characters left of the separator is the middle of the previous slot's note, so slots
        // have to be written from left to right. A muted channel or a note of its own ends the
        // hold.
        const bool held = !muted && column >= 2 && holdsNote(sep.chars[-2]) && own.pitch < 0;
        std::uint8_t c = *sep.chars;
        // Ordinary text is first reduced to 0 or a space, so the bit arithmetic below touches
        // marks only. A held space ends as 16 and a held 4 as 20; when the hold ends, 20 goes back
        // to 4.
        if (!isFlagGlyph(c)) c = held ? 0 : std::uint8_t(' ');
        if (c < 32) c = held ? std::uint8_t(c | 16) : std::uint8_t(c & ~16);
        *sep.chars = c;
    };

    for (int k = 0; k < CColumnSet::kColumns; ++k) {
        const int kind = set.columns[k];
        if (kind == COLUMN_END || kind > COLUMN_MARKER) continue;
        if (kind == COLUMN_MARKER) {
            // Only a leading channel has a group line. The others stay on their first line, which
            // is already a note line.
            if (!lead) continue;
            const ColourRGB colour =
                shade(master.colour == COLOUR_WHITE.value ? Theme::palette[7] : ColourRGB(master.colour));
            const std::uint8_t mark = row.carriesExtras() ? 9 : 8;
            // Written through the iterator, which still points to the band's first line, across
            // the whole slot so that neighbouring slots form one unbroken line.
            for (int i = 0; i < kSlot; ++i) {
                it.chars[i] = mark;
                it.colours[i] = colour;
            }
            if (!down()) return;
            Characters sep = grid.at(column, first + line);
            std::uint8_t& c = *sep.chars;
            if (unionMask & 64) {
                *sep.colours = shade(Theme::palette[13]);
                // Bit 4 is added to marks already there, while an ordinary character counts as 0.
                // The other branch takes the same bit away again once no formula is left.
                c = std::uint8_t((isFlagGlyph(c) ? c : 0) | 4);
            } else {
                c = isFlagGlyph(c) ? std::uint8_t(c & ~4) : std::uint8_t(' ');
            }
            // Copies go out before sustain adds this line's own hold.
            if (length >= 3) copyDown(sep);
            sustain(sep);
            continue;
        }
        if (kind == COLUMN_NOTE) {
            if (!lead) {
                Characters sep = grid.at(column, first + line);
                // A channel inside a group takes its separator from the line above, which hands
                // the master's marks down through the group. The channels therefore have to be
                // built from top to bottom.
                if (first + line > 0) {
                    *sep.chars = sep.chars[-grid.columns];
                    *sep.colours = sep.colours[-grid.columns];
                    *sep.attributes = sep.attributes[-grid.columns];
                    *sep.backgrounds = sep.backgrounds[-grid.columns];
                }
                if (length >= 3) copyDown(sep);
                sustain(sep);
            }
            // Steps past the separator once. The later moves keep the column, so each following
            // field starts at the slot's second character.
            at.advance(1);
            if (bits & 1) {
                char out[3];
                bool held = false;
                if (own.pitch >= 0) {
                    // The three highest values are not pitches and have fixed texts. None of their
                    // middle characters is accepted by holdsNote, so they end a held note in the
                    // next slot.
                    const int note = own.pitch & 127;
                    if (note == 125)
                        std::memcpy(out, "\"\"\"", 3);
                    else if (note == 126)
                        std::memcpy(out, "^^^", 3);
                    else if (note == 127)
                        std::memcpy(out, "===", 3);
                    else
                        Pitch{own.pitch}.getString(out, nameRow(master, s));
                } else {
                    // The position is one past the separator, so -3 reaches the same character
                    // that sustain reads with -2.
                    held = !muted && column >= 2 && holdsNote(at.chars[-3]);
                    std::memset(out, held ? kHeld : kDotByte, 3);
                }
                ColourRGB colour =
                    fieldColour(1, std::uint8_t(out[0]) == kDotByte, text, formulaMask, referencedMask);
                // A held note takes this colour even where a formula writes the field.
                if (held) colour = Theme::palette[11];
                field(out, colour);
                if (held) {
                    // Hands the starting note's data byte on from slot to slot, so each held slot
                    // still knows which note sounds. It has to follow the call of field, which
                    // sets all three bytes to kNoData.
                    const std::uint8_t before = at.attributes[-3];
                    at.attributes[0] = 0;
                    at.attributes[1] = before;
                    at.attributes[2] = 0;
                } else {
                    at.attributes[1] = own.pitch < 0 ? Text::kNoData : std::uint8_t(own.pitch & 127);
                }
            }
            if (!down()) return;
            continue;
        }
        if (kind == COLUMN_INSTRUMENT || kind == COLUMN_INSTRUMENT_CODE) {
            if (bits & 2) {
                const int number = s.instrument.number;
                const bool numbers = editInfo && !editInfo->instrumentNames;
                char out[8];
                ColourRGB colour;
                if (number == 0) {
                    std::memcpy(out, numbers ? "\xB7\xB7\xB7" : " \xB7\xB7", 3);
                    // A reference alone does not colour an empty instrument field here; only a
                    // formula that writes it does.
                    colour = Theme::palette[formulaMask & 2 ? 13 : 14];
                } else {
                    if (numbers) {
                        std::snprintf(out, sizeof out, "%.3d", std::min(number, 999));
                        colour = Theme::palette[10];
                    } else {
                        const PelornInstrument& instrument =
                            song ? song->instruments.at(number - 1) : NO_INSTRUMENT;
                        out[0] = ' ';
                        out[1] = instrument.label[0] ? instrument.label[0] : ' ';
                        // The second label character counts only after a first one, since a
                        // leading 0 already ends the label.
                        out[2] = instrument.label[0] && instrument.label[1] ? instrument.label[1] : ' ';
                        colour = ColourRGB(instrument.colour);
                        if (colour == COLOUR_WHITE) colour = unionMask & 2 ? Theme::palette[13] : text;
                    }
                    if (unionMask & 2) colour = Theme::palette[formulaMask & 2 ? 13 : 6];
                }
                field(out, colour);
            }
            // The line is left even when the field was clean, so the next field lands on its own
            // line.
            if (!down()) return;
            continue;
        }
        if (kind == COLUMN_VOLUME) {
            if (bits & 4) {
                const bool panning = editInfo && editInfo->panningMode != 0;
                const std::uint16_t value = panning ? s.panning : s.volume;
                const bool empty = panning ? s.panning == 65535 && s.depth == 65535 : s.volume == 65535;
                const ColourRGB colour =
                    fieldColour(4, empty, panning ? Theme::palette[10] : text, formulaMask, referencedMask);
                char out[8];
                if (value == 65535) {
                    field(" \xB7\xB7", colour);
                } else if (panning || value <= 64) {
                    // Three characters fill the slot here, so the trailing space of the vertical
                    // layout is missing.
                    std::snprintf(out, sizeof out, " %.2d", value % 100);
                    field(out, colour);
                } // a volume above 64 is not shown
            }
            if (!down()) return;
            continue;
        }
        // The effect: the last field, the position stays on its line.
        const bool emptyParameter =
            s.parameterValue() == 0 || !hexDigit(s.parameter[0]) || !hexDigit(s.parameter[1]);
        if (bits & 8) {
            // The comparison takes in the digits and the characters before them.
            const ColourRGB normal = s.type < ':' ? Theme::palette[10] : text;
            *at.chars = s.type == '.' ? kDotByte : std::uint8_t(s.type);
            *at.colours = shade(fieldColour(8, s.type == '.', normal, formulaMask, referencedMask));
            *at.attributes = Text::kNoData;
        }
        if (bits & 16) {
            // Dots replace the parameter only when the effect is empty and no formula writes or
            // refers to its type or parameter.
            const bool dots = !(unionMask & 24) && s.type == '.' && emptyParameter;
            const ColourRGB colour =
                shade(fieldColour(16, s.type == '.' && emptyParameter, text, formulaMask, referencedMask));
            for (int i = 0; i < 2; ++i) {
                at.chars[1 + i] = dots ? kDotByte : std::uint8_t(s.parameter[i]);
                at.colours[1 + i] = colour;
                at.attributes[1 + i] = Text::kNoData;
            }
        }
    }
}

void Cell_X::errors(Bits bits, Text::RowIterator& it, const CColumnSet& set)
{
    if (bits == 0 || set.columns[0] == COLUMN_END) return;
    const Text& grid = it.grid();
    const int column = it.column(), first = it.line();
    if (column + kSlot > grid.columns) return;
    bool marker = false;
    // Line i belongs to column i of the set, so the index serves as both. The loop stops at the
    // end of the set or of the grid.
    for (int i = 0; i < CColumnSet::kColumns && set.columns[i] && first + i < grid.rows; ++i) {
        Characters line = grid.at(column, first + i);
        // Once the marker's error has been met, the separator of each later line turns red and
        // gets bit 4 beside its other marks.
        if (i > 0 && marker) {
            *line.colours = COLOUR_RED;
            *line.chars = isFlagGlyph(*line.chars) ? std::uint8_t(*line.chars | 4) : std::uint8_t(4);
        }
        const int kind = set.columns[i];
        if (kind > COLUMN_MARKER || !(COLUMN2MASK[kind] & bits)) continue;
        if (kind == COLUMN_MARKER) {
            marker = true;
            continue;
        }
        // Limits the red to between one and three characters after the separator, whatever width
        // the table gives.
        const int end = std::min(std::max(ColumnInfo_X[kind].chars, 2), kSlot);
        std::fill(line.colours + 1, line.colours + end, COLOUR_RED);
    }
}

} // namespace Qx
