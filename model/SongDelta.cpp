// The song delta stream: compact byte records of note events, tracks, patterns and channel
// settings, and the smallest record sets that turn an older version of each into a newer one.
// Every number is one byte and every text ends with a NUL; a decoder knows from a record's letter
// and flags how far it reaches, and refuses a record that runs past the data it is given.
#include <algorithm>
#include <bit>
#include <cstring>
#include <string>

#include "base/Palette.h"
#include "formula/PelornFormula.h"
#include "model/Channel.h"
#include "model/PelornPattern.h"

namespace Qx {

namespace {

// Turns rows, tracks, patterns and channels into byte records and back. encode writes a full
// state, diff writes what separates this object from a newer one, and decode applies the bytes in
// place. A pattern stream holds options, then annotations, then tracks with their rows, and decode
// reads them in just that order. Row and channel records carry a flags byte naming the fields that
// follow, so writer and reader must walk the flags in the same sequence. Fields that are not
// flagged keep their value, so a diff has to be applied to the older state it was made from.
enum RowFlags
{
    ROW_PITCH = 1,
    ROW_INSTRUMENT = 2,
    ROW_VOLUME = 4,
    ROW_PANNING = 8,
    ROW_DEPTH = 16,
    ROW_TYPE = 32,
    ROW_PARAMETER = 64,
    ROW_FORMULA = 128
};

// The pitch byte of "no note".
constexpr unsigned char kNoPitch = 124;
// The byte of a volume, panning or depth that is not set.
constexpr unsigned char kUnset = 255;

// The eight bits fill the flags byte, so a further setting has no room here. The name and the
// colour have bits but no row in kChannelBytes, because neither is a single byte.
enum ChannelFlags
{
    CHANNEL_NAME = 1,
    CHANNEL_INSTRUMENT = 2,
    CHANNEL_VOLUME = 4,
    CHANNEL_PANNING = 8,
    CHANNEL_DEPTH = 16,
    CHANNEL_COLOUR = 32,
    CHANNEL_THETA = 64,
    CHANNEL_SETTING = 128
};

// The one-byte settings of a channel record in the order they travel; the name comes before them
// and the colour after them.
struct ChannelByte
{
    int flag;
    // Exactly one of the two member pointers is set in each row of the table. channelValue and
    // setChannelValue test this one and otherwise use the signed one, so a row with both null must
    // not exist.
    std::uint32_t Channel::*unsignedField;
    std::int32_t Channel::*signedField;
};
// putChannel writes and Channel::decode reads by walking this table, so the row order is the byte
// order of the stream. Moving a row changes the format.
constexpr ChannelByte kChannelBytes[] = {
    {CHANNEL_INSTRUMENT, nullptr, &Channel::instrument}, {CHANNEL_VOLUME, nullptr, &Channel::volume},
    {CHANNEL_PANNING, nullptr, &Channel::panning},       {CHANNEL_DEPTH, nullptr, &Channel::depth},
    {CHANNEL_THETA, nullptr, &Channel::theta},           {CHANNEL_SETTING, &Channel::setting1, nullptr},
};

// The cast turns a signed -1 into 0xFFFFFFFF, which lets encode use one "not set" test for both
// kinds of field.
std::uint32_t channelValue(const Channel& c, const ChannelByte& b)
{
    return b.unsignedField ? c.*b.unsignedField : static_cast<std::uint32_t>(c.*b.signedField);
}

void setChannelValue(Channel& c, const ChannelByte& b, unsigned char value)
{
    if (b.unsignedField)
        c.*b.unsignedField = value;
    else
        c.*b.signedField = value;
}

// The cast keeps the low eight bits only, so a caller can pass a shifted colour: 0x11223344 >> 16
// puts 0x22 into the stream.
void put(Stream& stream, int byte)
{
    stream.push_back(static_cast<char>(byte));
}

// Plain char may be signed; without the cast a stored 200 could read as -56 and spoil row numbers
// and flags.
unsigned char byteAt(const char* data, std::size_t at)
{
    return static_cast<unsigned char>(data[at]);
}

// Panning and depth in one byte: exact up to 128, then the power of two at or below the value;
// a negative value, among them "not set", goes out as 255.
unsigned char magnitudeCode(std::uint16_t field)
{
    // The 16 bits are reread as signed, so 65535 becomes -1 and goes out as unset, like every
    // value from 32768 up.
    const int v = static_cast<std::int16_t>(field);
    if (v < 0) return kUnset;
    if (v <= 128) return static_cast<unsigned char>(v);
    // The bit width of the value over 256 counts the doublings above 128: 1000 >> 8 is 3, two bits
    // wide, giving code 130, which reads back as 512. Values 129..255 have width 0 and share code
    // 128; the largest, 32767, gives 135.
    return static_cast<unsigned char>(128 + std::bit_width(static_cast<unsigned>(v) >> 8));
}

// Undoes magnitudeCode. Codes between 128 and 255 hold the number of doublings in their low five
// bits, so 130 gives 128 << 2 = 512.
std::uint16_t magnitudeValue(unsigned char code)
{
    if (code <= 128) return code;
    if (code == kUnset) return 65535;
    return static_cast<std::uint16_t>(std::uint64_t{128} << (code & 31));
}

// Only the low seven bits travel, so the hundredths in the high byte are dropped. The value 124 is
// reserved for "no note", which decode turns into -1.
unsigned char pitchByte(std::int16_t pitch)
{
    return pitch < 0 ? kNoPitch : static_cast<unsigned char>(pitch & 127);
}

// The fields of the set flags in bit order, each from `event`.
void putRowFields(Stream& stream, int flags, const PelornSubrowData& event)
{
    // recordSize counts one byte for each set bit below 128, so every field written here must stay
    // exactly one byte long.
    if (flags & ROW_PITCH) put(stream, pitchByte(event.pitch));
    if (flags & ROW_INSTRUMENT) put(stream, event.instrument.number & 255);
    if (flags & ROW_VOLUME) put(stream, event.volume & 255);
    if (flags & ROW_PANNING) put(stream, magnitudeCode(event.panning));
    if (flags & ROW_DEPTH) put(stream, magnitudeCode(event.depth));
    if (flags & ROW_TYPE) put(stream, event.type);
    // The parameter goes out as its numeric value, not as its two characters; decode spells it
    // again through HexString.
    if (flags & ROW_PARAMETER) put(stream, event.parameterValue());
}

// 'r', the row number and the row's first subrow in full; a flags byte of 0 when it is empty.
void putRow(Stream& stream, int row, const PelornRow& cell)
{
    put(stream, 'r');
    put(stream, row);
    // encode writes nothing at all for an empty subrow, so the zero flags are added here; without
    // them the record would end after the row number and the reader would take the next byte for
    // flags.
    if (cell.encode(stream) == 0) put(stream, 0);
}

// 't' and the channel, in front of a track's first row record only.
void openTrack(Stream& stream, bool& started, int channel)
{
    // `started` belongs to the caller's loop over the rows. It stays false for a track with
    // nothing to send, which then leaves no bytes at all.
    if (started) return;
    put(stream, 't');
    put(stream, channel & 255);
    started = true;
}

bool isEmptyRow(const PelornRow* cell)
{
    return !cell || cell->isEmpty();
}

// Where the track record that starts at `at` ends, reading only complete row records; 0 when one
// is cut short.
std::size_t trackRecordEnd(const char* data, std::size_t size, std::size_t at)
{
    // Any other letter ends the run, such as the 't' of the next track. The walk only measures and
    // changes nothing.
    while (at < size && data[at] == 'r') {
        const std::size_t length = PelornSubrow::recordSize(data + at, size - at);
        if (length == 0) return 0;
        at += length;
    }
    return at;
}

// Options record: length (0 for 256), major and minor step, each as its low byte.
void putOptions(Stream& stream, const PelornPattern& pattern)
{
    put(stream, 'o');
    // A length of 256 becomes 0 in the low byte; PelornPattern::decode turns 0 back into 256.
    put(stream, pattern.length() & 255);
    put(stream, pattern.majorStep & 255);
    put(stream, pattern.minorStep & 255);
}

// Annotation record: corners, the colour's three high bytes and the text; an empty text asks the
// reader to remove the annotation at the start cell.
void putAnnotation(Stream& stream, const Annotation& a, bool removal)
{
    put(stream, 'a');
    put(stream, a.start.channel & 255);
    put(stream, a.start.row & 255);
    put(stream, a.end.channel & 255);
    put(stream, a.end.row & 255);
    // The low colour byte is not sent; applyAnnotation fills in a fixed one.
    put(stream, a.colour.value >> 24);
    put(stream, a.colour.value >> 16);
    put(stream, a.colour.value >> 8);
    stream += removal ? std::string() : a.text;
}

bool sameStart(const Annotation& a, const Annotation& b)
{
    return a.start.channel == b.start.channel && a.start.row == b.start.row;
}

// Bytes of the annotation record at `data`, 0 when it runs past the end.
std::size_t annotationSize(const char* data, std::size_t size)
{
    // Nine bytes is the shortest record: the letter, four corner bytes, three colour bytes and the
    // NUL of an empty text. With the text "ab" the NUL sits at offset 10 and the size is 11.
    if (size < 9) return 0;
    const void* nul = std::memchr(data + 8, 0, size - 8);
    return nul ? static_cast<std::size_t>(static_cast<const char*>(nul) - data) + 1 : 0;
}

// Needs a record that annotationSize has already measured, because the text is read up to its NUL
// without a bound.
void applyAnnotation(Annotations& annotations, const char* record)
{
    Annotation a;
    a.start.channel = byteAt(record, 1);
    a.start.row = byteAt(record, 2);
    a.end.channel = byteAt(record, 3);
    a.end.row = byteAt(record, 4);
    a.colour.value = static_cast<std::uint32_t>(byteAt(record, 5)) << 24 |
                     static_cast<std::uint32_t>(byteAt(record, 6)) << 16 |
                     static_cast<std::uint32_t>(byteAt(record, 7)) << 8 | (COLOUR_LIGHTERRED.value & 255);
    a.text = record + 8;
    if (!a.text.empty()) {
        annotations.add(a);
        return;
    }
    const auto found = annotations.find(a.start);
    // Asking to remove an annotation that does not exist is no error and leaves the change mark
    // alone.
    if (found == annotations.end()) return;
    annotations.setChanged(1);
    annotations.erase(found);
}

// strnlen stops at the end of the array, so a name that fills it without a terminator can still be
// read. Bytes behind a terminator count neither for sending nor for comparing.
std::string channelName(const Channel& c)
{
    return std::string(c.name, strnlen(c.name, sizeof c.name));
}

// The caller's flags alone decide what is written; no value is checked against its default here.
// Flags 36, volume and colour, give three header bytes, one volume byte and three colour bytes.
void putChannel(Stream& stream, int index, int flags, const Channel& c)
{
    put(stream, 'c');
    put(stream, index & 255);
    put(stream, flags);
    if (flags & CHANNEL_NAME) stream += channelName(c);
    for (const ChannelByte& b : kChannelBytes)
        if (flags & b.flag) put(stream, channelValue(c, b) & 255);
    if (flags & CHANNEL_COLOUR) {
        put(stream, c.colour >> 24);
        put(stream, c.colour >> 16);
        put(stream, c.colour >> 8);
    }
}

} // namespace

// ---- note events ----

int PelornSubrow::encode(Stream& stream) const
{
    // A field at its unset value gets no flag. A cell with only pitch 60 and volume 40 gives flags
    // 1 + 4 = 5 and the bytes 5, 60, 40.
    int flags = 0;
    if (pitch >= 0) flags |= ROW_PITCH;
    if (instrument.number != 0) flags |= ROW_INSTRUMENT;
    if (volume != 65535) flags |= ROW_VOLUME;
    if (panning != 65535) flags |= ROW_PANNING;
    if (depth != 65535) flags |= ROW_DEPTH;
    if (type != '.') flags |= ROW_TYPE;
    if (parameterValue() != 0) flags |= ROW_PARAMETER;
    if (!formula.empty()) flags |= ROW_FORMULA;
    if (flags == 0) return 0;
    put(stream, flags);
    putRowFields(stream, flags, *this);
    if (flags & ROW_FORMULA) formula.encode(stream);
    return flags;
}

// Compares this older cell with `newer` and writes the flags byte and the changed fields, taken
// from `newer`. The caller has to put 'r' and the row number in front, and take them back when the
// result is false. A field that became unset still gets its flag and travels as its unset code,
// 124 for the pitch or 255 for the volume.
bool PelornSubrow::diff(const PelornSubrow& newer, Stream& stream) const
{
    int flags = 0;
    if (pitch != newer.pitch) flags |= ROW_PITCH;
    if (instrument.number != newer.instrument.number) flags |= ROW_INSTRUMENT;
    if (volume != newer.volume) flags |= ROW_VOLUME;
    if (panning != newer.panning) flags |= ROW_PANNING;
    if (depth != newer.depth) flags |= ROW_DEPTH;
    if (type != newer.type) flags |= ROW_TYPE;
    // The characters are compared rather than the value, so a change of spelling alone also sets
    // the flag.
    if (parameter[0] != newer.parameter[0] || parameter[1] != newer.parameter[1]) flags |= ROW_PARAMETER;
    const std::size_t flagsAt = stream.size();
    // The flags byte must stand before the fields, but whether the formulas differ is known only
    // after their bytes are appended. Its position is kept so that the formula bit can be patched
    // in afterwards.
    put(stream, flags);
    putRowFields(stream, flags, newer);
    if (formula.diff(newer.formula, stream)) {
        flags |= ROW_FORMULA;
        stream[flagsAt] = static_cast<char>(flags);
    }
    // Without a change the flags byte is taken back, so false means that the stream is as it was.
    if (flags == 0) stream.resize(flagsAt);
    return flags != 0;
}

// Measures without decoding; 0 stands for a record that is no row or does not end within `size`.
// Flags 131 mean pitch, instrument and formulas: 3 header bytes and 2 fields put the formulas at
// offset 5, and their own size is added.
std::size_t PelornSubrow::recordSize(const char* data, std::size_t size)
{
    if (!data || size < 3 || data[0] != 'r') return 0;
    const int flags = byteAt(data, 2);
    const std::size_t fields =
        3 + static_cast<std::size_t>(std::popcount(static_cast<unsigned>(flags & 127)));
    if (fields > size) return 0;
    if (!(flags & ROW_FORMULA)) return fields;
    const std::size_t formulas = Formula::PelornFormula::recordSize(data + fields, size - fields);
    return formulas ? fields + formulas : 0;
}

int PelornSubrow::decode(const char* record, std::size_t size)
{
    // The whole record is measured first, so a refused one leaves the cell unchanged.
    const std::size_t length = recordSize(record, size);
    if (length == 0) return 0;
    index = byteAt(record, 1);
    const int flags = byteAt(record, 2);
    // Zero flags mean an emptied row, not an unchanged one. That is why PelornTrack::diff must not
    // leave a record behind for a row whose diff found nothing.
    if (flags == 0) {
        clear();
        return 3;
    }
    std::size_t at = 3;
    // Every call moves on by one byte, so the tests below have to keep the order of putRowFields.
    auto next = [&] { return byteAt(record, at++); };
    if (flags & ROW_PITCH) {
        const int note = next() & 127;
        pitch = note == kNoPitch ? std::int16_t{-1} : static_cast<std::int16_t>(note);
    }
    // Only the number travels; the other two values of the instrument are set to 0.
    if (flags & ROW_INSTRUMENT) instrument = Instrument{next(), {0, 0}};
    if (flags & ROW_VOLUME) {
        const unsigned char v = next();
        volume = v == kUnset ? 65535 : v;
    }
    if (flags & ROW_PANNING) panning = magnitudeValue(next());
    if (flags & ROW_DEPTH) depth = magnitudeValue(next());
    if (flags & ROW_TYPE) type = static_cast<char>(next());
    if (flags & ROW_PARAMETER) {
        const unsigned char value = next();
        parameter[0] = HexString[value][0];
        parameter[1] = HexString[value][1];
    }
    if (flags & ROW_FORMULA) formula.decode(record + at, length - at);
    return static_cast<int>(length);
}

// For callers that have no size. The pointer must lead to a complete record, because the flags and
// the formula length are read before any bound is known; the length found then goes to the sized
// decode.
int PelornSubrow::decode(const char* record)
{
    if (!record || record[0] != 'r') return 0;
    const int flags = byteAt(record, 2);
    std::size_t length = 3 + static_cast<std::size_t>(std::popcount(static_cast<unsigned>(flags & 127)));
    if (flags & ROW_FORMULA) length += Formula::PelornFormula::recordSize(record + length);
    return decode(record, length);
}

// ---- tracks ----

bool PelornTrack::encode(Stream& stream) const
{
    bool started = false;
    for (int row = 0; row < rows(); ++row) {
        const PelornRow* cell = this->cell(row);
        // Empty rows are left out, so this suits a receiver whose track is empty: it does not
        // clear rows that are already filled there.
        if (isEmptyRow(cell)) continue;
        openTrack(stream, started, channel);
        putRow(stream, row, *cell);
    }
    return started;
}

// Chooses a record for each row: none when both are empty, a full row when only the older is
// empty, three clearing bytes when only the newer is empty, and otherwise the changed fields.
// Returns whether anything was written.
bool PelornTrack::diff(const PelornTrack& newer, Stream& stream) const
{
    if (rows() < 1) return false;
    bool started = false;
    auto begin = [&] { openTrack(stream, started, channel); };
    // Rows that a lengthened track gained are compared too, or their notes would never travel.
    const int last = std::max(rows(), newer.rows());
    for (int row = 0; row < last; ++row) {
        const PelornRow* older = cell(row);
        const PelornRow* updated = newer.cell(row);
        const bool olderEmpty = isEmptyRow(older);
        const bool newerEmpty = isEmptyRow(updated);
        if (olderEmpty && newerEmpty) continue;
        if (olderEmpty) {
            begin();
            putRow(stream, row, *updated);
        } else if (newerEmpty) {
            begin();
            put(stream, 'r');
            put(stream, row);
            put(stream, 0);
        } else if (!(*older == *updated)) {
            // The headers go out before it is known whether the first subrow changed, so the
            // stream length and `started` are both saved. If `started` stayed true after the 't'
            // was cut away, the next changed row would lack its track header.
            const std::size_t mark = stream.size();
            const bool wasStarted = started;
            begin();
            put(stream, 'r');
            put(stream, row);
            if (older->PelornSubrow::diff(*updated, stream)) continue;
            stream.resize(mark);
            started = wasStarted;
            // Only the first subrow travels: rows that differ only in their extra subrows send
            // nothing, since a record would clear the receiver's extras with the row.
            if (!older->sameEvent(*updated)) {
                begin();
                putRow(stream, row, *updated);
            }
        }
    }
    return started;
}

int PelornTrack::decode(const char* data, std::size_t size)
{
    if (!data || size < 3 || data[0] != 't') return 0;
    const unsigned char third = byteAt(data, 2);
    // Neither a clear mark nor a row follows, so the header alone is consumed and the third byte
    // is left for the caller.
    if (third != 0 && third != 'r') {
        channel = byteAt(data, 1);
        return 2;
    }
    // All rows are measured before the channel or a cell changes, so a cut record is refused as a
    // whole.
    const std::size_t end = third == 0 ? 3 : trackRecordEnd(data, size, 2);
    if (end == 0) return 0;
    channel = byteAt(data, 1);
    // A zero in place of the first 'r' empties the track, envelope included. PelornPattern::diff
    // sends it when the newer pattern is empty.
    if (third == 0) {
        for (int row = 0; row < rows(); ++row)
            cells.erase(row);
        envelope.clear();
        return 3;
    }
    for (std::size_t at = 2; at < end;) {
        const int row = byteAt(data, at + 1);
        // Rows outside this track's length are stepped over instead of created. Both branches
        // advance by the full record size, which cannot be 0 because trackRecordEnd has accepted
        // every record up to `end`.
        if (row < rows())
            at += static_cast<std::size_t>(cells[row].decode(data + at, end - at));
        else
            at += PelornSubrow::recordSize(data + at, end - at);
    }
    return static_cast<int>(end);
}

// ---- patterns ----

bool PelornPattern::encode(Stream& stream) const
{
    // Default settings are not sent, so the receiver must already hold the defaults.
    if (length() != DEFAULT_ROWS || majorStep != DEFAULT_MAJORSTEP || minorStep != DEFAULT_MINORSTEP)
        putOptions(stream, *this);
    for (const Annotation& a : annotations)
        putAnnotation(stream, a, a.text.empty());
    // Reports notes only: a pattern with just options or annotations writes bytes and still
    // returns false.
    bool wrote = false;
    // track->encode has to stand left of the ||. The other way round, short-circuiting would skip
    // every track after the first one written.
    for (const PelornTrack* track : tracks.tracks)
        if (track && track->hasCells()) wrote = track->encode(stream) || wrote;
    return wrote;
}

bool PelornPattern::diff(const PelornPattern& newer, Stream& stream) const
{
    // The pattern number travels in the stream's id; none of the records below contains it.
    stream.id = static_cast<std::uint32_t>(index);
    const std::size_t start = stream.size();
    // The options go first because decode gives a track it creates the length known at that
    // moment, and rows past that length are skipped.
    if (length() != newer.length() || majorStep != newer.majorStep || minorStep != newer.minorStep)
        putOptions(stream, newer);
    for (const Annotation& a : newer.annotations) {
        const Annotation* old = annotations.at(a.start);
        // Only the start, text and colour count: an end cell moved alone sends nothing.
        if (!old || old->text != a.text || !(old->colour == a.colour))
            putAnnotation(stream, a, a.text.empty());
    }
    // An annotation whose start cell is unused in the newer pattern is removed. One that moved its
    // start therefore sends two records: the new one above and a removal here.
    for (const Annotation& a : annotations)
        if (std::none_of(newer.annotations.begin(), newer.annotations.end(),
                         [&](const Annotation& n) { return sameStart(a, n); }))
            putAnnotation(stream, a, true);
    const bool newerEmpty = newer.isEmpty(false);
    for (int ch = 0; ch < 64; ++ch) {
        const PelornTrack* older = tracks.get(ch);
        const PelornTrack* updated = newer.tracks.get(ch);
        if (older && older->hasCells()) {
            // Three bytes clear the track at once. Clearing 64 filled rows one by one would take 2
            // + 64 * 3 = 194 bytes.
            if (newerEmpty) {
                put(stream, 't');
                put(stream, ch);
                put(stream, 0);
            } else {
                // A track missing from the newer pattern is compared with the empty track, so its
                // filled rows come out as clearing records.
                older->diff(updated ? *updated : kEmptyTrack, stream);
            }
        } else if (updated && updated->hasCells()) {
            updated->encode(stream);
        }
    }
    // Unlike in encode, changed options and annotations count here as well as notes.
    return stream.size() != start;
}

int PelornPattern::decode(const char* data, std::size_t size)
{
    if (!data) return 0;
    // Counts the bytes consumed. Reading stops at an unknown letter or a cut record, and the
    // records before that point stay applied, so a result below `size` tells the caller where it
    // stopped.
    std::size_t at = 0;
    if (size >= 4 && data[0] == 'o') {
        const int rows = byteAt(data, 1);
        setLength(rows == 0 ? 256 : rows);
        majorStep = byteAt(data, 2);
        minorStep = byteAt(data, 3);
        at = 4;
    }
    while (at < size && data[at] == 'a') {
        const std::size_t length = annotationSize(data + at, size - at);
        if (length == 0) return static_cast<int>(at);
        applyAnnotation(annotations, data + at);
        at += length;
    }
    while (at < size && data[at] == 't') {
        // The byte after the channel tells clearing from row data, so a track record needs at
        // least three bytes.
        if (size - at < 3) break;
        const int ch = byteAt(data, at + 1);
        // Tracks are numbered 0..63. A higher channel gives 0, which does not mean an unchanged
        // pattern: earlier records have been applied by then.
        if (ch > 63) return 0;
        const bool made = tracks.get(ch) == nullptr;
        PelornTrack& track = tracks[ch];
        // A fresh track needs its length before decoding, since PelornTrack::decode skips rows at
        // or past rows().
        if (made) track.setRows(length());
        // The count is taken before compact, because `track` must not be used once compact may
        // have dropped it.
        const int used = track.decode(data + at, size - at);
        // A track made for a record that brought nothing is not kept.
        if (made && !track.hasContent()) tracks.compact(ch);
        if (used == 0) break;
        at += static_cast<std::size_t>(used);
    }
    return static_cast<int>(at);
}

// ---- channel settings ----

int Channel::encode(Stream& stream) const
{
    int flags = 0;
    if (name[0] != '\0') flags |= CHANNEL_NAME;
    if (instrument != 0) flags |= CHANNEL_INSTRUMENT;
    // The instrument is unset at 0 and the other table fields at 0xFFFFFFFF, so it has its own
    // test above and is passed over here.
    for (const ChannelByte& b : kChannelBytes)
        if (b.flag != CHANNEL_INSTRUMENT && channelValue(*this, b) != 0xFFFFFFFFu) flags |= b.flag;
    if (colour != COLOUR_WHITE.value) flags |= CHANNEL_COLOUR;
    // A channel with every setting at its default still gets a record; its zero flags make decode
    // clear the channel.
    putChannel(stream, index, flags, *this);
    return flags;
}

bool Channel::diff(const Channel& newer, Stream& stream) const
{
    int flags = 0;
    if (channelName(*this) != channelName(newer)) flags |= CHANNEL_NAME;
    for (const ChannelByte& b : kChannelBytes)
        if (channelValue(*this, b) != channelValue(newer, b)) flags |= b.flag;
    if (colour != newer.colour) flags |= CHANNEL_COLOUR;
    // Equal channels must send nothing, because a record with zero flags would reset the
    // receiver's channel.
    if (flags == 0) return false;
    putChannel(stream, newer.index, flags, newer);
    return true;
}

int Channel::decode(const char* data, std::size_t size)
{
    if (!data || size < 3 || data[0] != 'c') return 0;
    const int flags = byteAt(data, 2);
    // The whole record must be there before anything changes.
    std::size_t length = 3;
    std::size_t nameLength = 0;
    // The name is the one part whose size the flags do not fix. "Bass" with a volume byte makes 3
    // + 5 + 1 = 9 bytes.
    if (flags & CHANNEL_NAME) {
        const void* nul = std::memchr(data + 3, 0, size - 3);
        if (!nul) return 0;
        nameLength = static_cast<std::size_t>(static_cast<const char*>(nul) - (data + 3));
        length += nameLength + 1;
    }
    for (const ChannelByte& b : kChannelBytes)
        if (flags & b.flag) ++length;
    if (flags & CHANNEL_COLOUR) length += 3;
    if (length > size) return 0;

    index = byteAt(data, 1);
    if (flags == 0) {
        clear(index);
        return 3;
    }
    std::size_t at = 3;
    if (flags & CHANNEL_NAME) {
        std::memset(name, 0, sizeof name);
        // The last byte stays 0 from the memset, so a long name is cut but still terminated. The
        // position then moves by the full name length, or the settings would be read out of the
        // rest of the name.
        std::memcpy(name, data + 3, std::min(nameLength, sizeof name - 1));
        at += nameLength + 1;
    }
    for (const ChannelByte& b : kChannelBytes)
        if (flags & b.flag) setChannelValue(*this, b, byteAt(data, at++));
    if (flags & CHANNEL_COLOUR) {
        // Three colour bytes arrive; the low byte is kept from the channel's present colour.
        colour = static_cast<std::uint32_t>(byteAt(data, at)) << 24 |
                 static_cast<std::uint32_t>(byteAt(data, at + 1)) << 16 |
                 static_cast<std::uint32_t>(byteAt(data, at + 2)) << 8 | (colour & 255);
        at += 3;
    }
    return static_cast<int>(at);
}

} // namespace Qx
