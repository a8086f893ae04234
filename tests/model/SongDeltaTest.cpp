// The song delta stream: random note events, tracks, patterns and channel records go through
// encode and diff and come back through the sized decoders; hand-built records pin the byte
// layout, the magnitude code and what a decoder does with records cut short or out of range.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "base/Palette.h"
#include "engine/Memory.h"
#include "model/Channel.h"
#include "model/PelornPattern.h"

using namespace Qx;

namespace {

using Bytes = std::vector<unsigned char>;

// Stream holds plain char, which may be signed, so a flag byte such as 0xEF could read as -17.
// Copying into unsigned char brings it back to 239, and the expected byte lists can then be
// written as ordinary numbers.
Bytes bytesOf(const Stream& s)
{
    return Bytes(s.begin(), s.end());
}

// The stream in a heap block of its exact size, so that a read past the end is a fault.
struct Exact
{
    // Inside the initialisers `size` means the parameter, not the member, so it does not matter
    // that `bytes` is declared, and therefore initialised, before `size`. An empty input still
    // gets a one-byte block, while the recorded size stays 0.
    explicit Exact(const char* data, std::size_t size) : bytes(new char[size ? size : 1]), size(size)
    {
        // An empty vector may hand out a null data pointer, and memcpy must not be given one even
        // for a length of 0.
        if (size) std::memcpy(bytes.get(), data, size);
    }
    explicit Exact(const Bytes& b) : Exact(reinterpret_cast<const char*>(b.data()), b.size()) {}
    explicit Exact(const Stream& s) : Exact(s.data(), s.size()) {}
    const char* data() const { return bytes.get(); }
    std::unique_ptr<char[]> bytes;
    std::size_t size;
};

// ---- random song parts ----

struct Random
{
    // The seed is fixed per test, so the "case N" in a failure message names the same data on the
    // next run with the same standard library. Adding or removing a draw shifts the values drawn
    // after it.
    explicit Random(unsigned seed) : engine(seed) {}
    // Both ends are included. An index into a table of seven entries is therefore r(0, 6), and
    // chance(30) holds for the 30 values 0 to 29.
    int operator()(int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(engine); }
    bool chance(int percent) { return (*this)(0, 99) < percent; }
    std::string word(int lo, int hi)
    {
        std::string s;
        // The length is drawn once, when the loop starts. The letters run from a to z, so a word
        // cannot contain the NUL that ends names, annotation texts and formulas in the records.
        for (int n = (*this)(lo, hi); n > 0; --n)
            s += static_cast<char>((*this)('a', 'z'));
        return s;
    }
    std::mt19937 engine;
};

// Values that travel exactly: panning and depth up to 128 or a power of two up to 16384.
std::uint16_t randomMagnitude(Random& r)
{
    // 65535 stands for a field that is not set, so about a third of the events leave panning or
    // depth out of the record.
    if (r.chance(30)) return 65535;
    // Shifts of 0 to 6 give 256, 512 and so on up to 16384. These are values the one-byte code
    // brings back unchanged, whereas 1000 would come back as 512 and fail the comparison.
    if (r.chance(20)) return static_cast<std::uint16_t>(256 << r(0, 6));
    return static_cast<std::uint16_t>(r(0, 128));
}

// Fills the parts of an event that a row record carries, often with a field left unset so that
// flag bytes vary. The values stay within what survives the trip: instrument numbers fit one byte
// and the library code is zero, because a decoded instrument loses it.
void randomEvent(Random& r, PelornSubrow& s)
{
    // Values at the edges: -1 is no note, and 119 and 125 to 127 lie around 124, the byte that
    // stands for "no note" in a record. 124 itself is left out because it would come back as -1.
    static const int kPitches[] = {-1, 0, 60, 119, 125, 126, 127};
    s.pitch = static_cast<std::int16_t>(r.chance(50) ? r(0, 119) : kPitches[r(0, 6)]);
    s.instrument = Instrument{static_cast<std::uint16_t>(r.chance(40) ? 0 : r(1, 255)), {0, 0}};
    s.volume = static_cast<std::uint16_t>(r.chance(40) ? 65535 : r(0, 64));
    s.panning = randomMagnitude(r);
    s.depth = randomMagnitude(r);
    s.type = r.chance(50) ? '.' : "ABCDEGHJ@0"[r(0, 9)];
    // Seventeen characters, hence r(0, 16) below. The two parameter characters are packed into a
    // single byte, so the tests compare parameterValue() and not the characters.
    static const char kDigits[] = "0123456789ABCDEFx";
    s.parameter[0] = kDigits[r(0, 16)];
    s.parameter[1] = kDigits[r(0, 16)];
    s.formula.clear();
    // Up to three formulas. Two draws may hit the same column, so the event can end up with fewer
    // than n.
    for (int n = r.chance(70) ? 0 : r(1, 3); n > 0; --n)
        s.formula.insert(r(0, Formula::COLUMN_CODE), r.word(1, 12).c_str());
    s.formula.update();
}

void randomRow(Random& r, PelornRow& row)
{
    // A row is itself its first subrow, which is the one the records describe. getSubrow(1) to
    // getSubrow(3) reach the extras.
    randomEvent(r, row);
    // Extra subrows stay at home; they must neither travel nor be harmed.
    if (r.chance(20)) randomEvent(r, row.getSubrow(r(1, 3)));
}

// `fill` is the chance in percent that a row gets an event. Cells are touched just for the rows
// chosen, so the others remain absent from the sparse track, a state the comparisons must treat
// like an empty event.
void randomTrack(Random& r, PelornTrack& track, int fill)
{
    for (int row = 0; row < track.rows(); ++row)
        if (r.chance(fill)) randomRow(r, track.cells[row]);
}

// At most one annotation per channel, each inside its channel, so that no region holds another
// annotation's start cell in either version.
Annotation randomAnnotation(Random& r, int channel)
{
    Annotation a;
    a.start.channel = a.end.channel = static_cast<std::int16_t>(channel);
    // The start row follows from the channel, for example row 15 for channel 5. mutatePattern
    // relies on the same rule to find the annotation again, so the two must change together.
    a.start.row = static_cast<std::int16_t>(channel * 3);
    a.end.row = static_cast<std::int16_t>(a.start.row + r(0, 9));
    // At least one character, because a record with an empty text means removal.
    a.text = r.word(1, 20);
    // Red, green and blue take the upper 24 bits and alpha the low byte. Alpha does not travel,
    // which is why the comparisons shift it away.
    a.colour.value = static_cast<std::uint32_t>(r(0, 0xFFFFFF)) << 8 | 0xFF;
    return a;
}

void randomPattern(Random& r, PelornPattern& p)
{
    // 256 is the length that does not fit a byte and is sent as 0, and 1 is the shortest. Listing
    // both makes sure they turn up often.
    static const int kLengths[] = {64, 256, 1, 32, 100};
    // clear() has to come first: it sets the length that the tracks made below take their row
    // count from.
    p.clear(r.chance(50) ? kLengths[r(0, 4)] : r(1, 256));
    if (r.chance(50)) {
        // Steps travel as one byte, so they are drawn from 1 to 255.
        p.majorStep = r(1, 255);
        p.minorStep = r(1, 255);
    }
    for (int ch = 0; ch < 16; ++ch)
        if (r.chance(20)) p.annotations.add(randomAnnotation(r, ch));
    const int fill = r(1, 30);
    for (int ch = 0; ch < 64; ++ch)
        if (r.chance(15)) randomTrack(r, p.tracks[ch], fill);
}

// A newer version: some rows, options, annotations and tracks changed, the rest kept.
void mutatePattern(Random& r, PelornPattern& p)
{
    if (r.chance(20)) p.setLength(r(1, 256));
    if (r.chance(20)) p.majorStep = r(1, 255);
    for (int ch = 0; ch < 16; ++ch) {
        // Looks in the cell where randomAnnotation would have put this channel's annotation, and
        // yields null if there is none. Channel 5, for instance, is looked up at row 15.
        Annotation* a = p.annotations.at(
            Position{static_cast<std::int16_t>(ch), 0, 0, static_cast<std::int16_t>(ch * 3), 0});
        // One roll picks at most one edit per channel, and 5 to 9 leave the annotation alone. The
        // colour edit flips bits above the alpha byte, so it is a change that must travel; the
        // edit of the end row is one that a diff leaves out.
        const int roll = r(0, 9);
        if (roll == 0 && a)
            p.annotations.erase(p.annotations.begin() + (a - p.annotations.data()));
        else if (roll == 1 && a)
            a->text = r.word(1, 5);
        else if (roll == 2 && a)
            a->colour.value ^= 0x10203000;
        else if (roll == 3 && a)
            a->end.row = static_cast<std::int16_t>(a->start.row + r(0, 9));
        else if (roll == 4 && !a)
            p.annotations.add(randomAnnotation(r, ch));
    }
    for (int ch = 0; ch < 64; ++ch) {
        if (r.chance(5)) {
            // The slot is an owning raw pointer. It must be nulled after the delete, or the lookup
            // just below would return a dead track.
            delete p.tracks.tracks[ch];
            p.tracks.tracks[ch] = nullptr;
        }
        PelornTrack* track = p.tracks.get(ch);
        if (!track && !r.chance(5)) continue;
        // Indexing creates the track when the slot is empty, unlike get(), which returned null
        // above. That is how a channel comes to have a track in the newer version alone.
        PelornTrack& t = p.tracks[ch];
        for (int n = r(0, 8); n > 0; --n) {
            // The limit is taken from the track, since setLength above may have shortened it.
            const int row = r(0, t.rows() - 1);
            if (r.chance(30))
                t.cells.erase(row);
            else
                randomRow(r, t.cells[row]);
        }
    }
}

std::string channelName(const Channel& c)
{
    // The search for the NUL is bounded by the array, so a name that fills it completely is still
    // read within its limits.
    return std::string(c.name, strnlen(c.name, sizeof c.name));
}

// The settings a channel record carries.
void randomCarried(Random& r, Channel& c)
{
    // Eleven characters is the most a decoder keeps of a name, so a longer one could not compare
    // equal afterwards. One name in ten is empty, which encode and diff treat differently.
    const std::string name = r.chance(10) ? std::string() : r.word(1, 11);
    // Clearing the whole array first removes the tail of a longer old name and leaves a NUL behind
    // the new one.
    std::memset(c.name, 0, sizeof c.name);
    std::memcpy(c.name, name.data(), name.size());
    c.instrument = r.chance(30) ? 0 : r(1, 255);
    c.volume = r(0, 255);
    c.panning = r(0, 64);
    c.depth = r(0, 255);
    c.theta = r(0, 255);
    c.setting1 = static_cast<std::uint32_t>(r(0, 255));
    // White is the colour that encode leaves out, so it gets a share of its own. Elsewhere the
    // draw is limited to a positive int and shifted left by one to reach the top bit; the low bit
    // this loses belongs to alpha, which is not compared.
    c.colour = r.chance(20) ? COLOUR_WHITE.value : static_cast<std::uint32_t>(r(0, 0x7FFFFFFF)) << 1;
}

// Settings that stay at home.
void randomHome(Random& r, Channel& c)
{
    c.cutoff = r(0, 127);
    c.resonance = r(0, 127);
    c.state = static_cast<std::uint8_t>(r(0, 3));
    c.solo = static_cast<std::uint8_t>(r(0, 1));
    c.polyphony = r(1, 8);
    c.slave = r(0, 64);
    c.eqlow = static_cast<float>(r(0, 127));
    c.eqmid = static_cast<float>(r(0, 127));
    c.eqhigh = static_cast<float>(r(0, 127));
    c.attack = static_cast<float>(r(0, 100));
    c.release = static_cast<float>(r(0, 100));
    c.knee = static_cast<float>(r(0, 100));
    c.threshold = static_cast<float>(r(0, 100));
    c.ratio = static_cast<float>(r(0, 100));
    c.gain = static_cast<float>(r(0, 127));
    c.reverb = r(-1, 6);
}

// ---- what travels ----

template <class T> struct Field
{
    // Both are used in failure messages and checks: the name says which setting differed, and the
    // function compares that setting alone, so values that do not travel can differ without
    // failing a test.
    const char* name;
    std::function<bool(const T&, const T&)> same;
};

const std::vector<Field<PelornSubrow>>& eventFields()
{
    // Listed in the order of the flag bits, pitch being 1 and formulas 128. The instrument is
    // compared by number because its library code is dropped, and the parameter by value because
    // both characters share a byte.
    static const std::vector<Field<PelornSubrow>> fields = {
        {"pitch", [](auto& a, auto& b) { return a.pitch == b.pitch; }},
        {"instrument", [](auto& a, auto& b) { return a.instrument.number == b.instrument.number; }},
        {"volume", [](auto& a, auto& b) { return a.volume == b.volume; }},
        {"panning", [](auto& a, auto& b) { return a.panning == b.panning; }},
        {"depth", [](auto& a, auto& b) { return a.depth == b.depth; }},
        {"effect", [](auto& a, auto& b) { return a.type == b.type; }},
        {"parameter", [](auto& a, auto& b) { return a.parameterValue() == b.parameterValue(); }},
        {"formulas", [](auto& a, auto& b) { return a.formula == b.formula; }},
    };
    return fields;
}

const std::vector<Field<Channel>>& channelFields()
{
    // A full comparison of two channels would fail on the settings a record does not carry, so
    // just the carried ones are here. Colour is shifted right by 8 to ignore alpha.
    static const std::vector<Field<Channel>> fields = {
        {"name", [](auto& a, auto& b) { return channelName(a) == channelName(b); }},
        {"instrument", [](auto& a, auto& b) { return a.instrument == b.instrument; }},
        {"volume", [](auto& a, auto& b) { return a.volume == b.volume; }},
        {"panning", [](auto& a, auto& b) { return a.panning == b.panning; }},
        {"depth", [](auto& a, auto& b) { return a.depth == b.depth; }},
        {"theta", [](auto& a, auto& b) { return a.theta == b.theta; }},
        {"setting", [](auto& a, auto& b) { return a.setting1 == b.setting1; }},
        {"colour", [](auto& a, auto& b) { return a.colour >> 8 == b.colour >> 8; }},
    };
    return fields;
}

const std::vector<Field<Channel>>& channelSettingsAtHome()
{
    // The counterpart of channelFields(). After a record with fields has been decoded, these must
    // still hold what the receiver had before.
    static const std::vector<Field<Channel>> fields = {
        {"filter", [](auto& a, auto& b) { return a.cutoff == b.cutoff && a.resonance == b.resonance; }},
        {"EQ",
         [](auto& a, auto& b) { return a.eqlow == b.eqlow && a.eqmid == b.eqmid && a.eqhigh == b.eqhigh; }},
        {"compressor",
         [](auto& a, auto& b) {
             // Exact comparison of floats is right here, because the values are expected to stay
             // untouched and not to be recomputed.
             return a.attack == b.attack && a.release == b.release && a.knee == b.knee &&
                    a.threshold == b.threshold && a.ratio == b.ratio && a.gain == b.gain;
         }},
        {"reverb", [](auto& a, auto& b) { return a.reverb == b.reverb; }},
        {"polyphony", [](auto& a, auto& b) { return a.polyphony == b.polyphony; }},
        {"slave", [](auto& a, auto& b) { return a.slave == b.slave; }},
        {"mute", [](auto& a, auto& b) { return a.state == b.state; }},
        {"solo", [](auto& a, auto& b) { return a.solo == b.solo; }},
    };
    return fields;
}

// The name of the first field that differs, or null.
template <class T> const char* difference(const std::vector<Field<T>>& fields, const T& got, const T& want)
{
    // Stops at the first mismatch, which gives one message per row in expectSameCells.
    // expectFields below goes through the whole list instead and reports each field that differs.
    for (const Field<T>& f : fields)
        if (!f.same(got, want)) return f.name;
    return nullptr;
}

template <class T>
void expectFields(const std::vector<Field<T>>& fields, const T& got, const T& want, const std::string& where)
{
    for (const Field<T>& f : fields)
        EXPECT_TRUE(f.same(got, want)) << where << ": " << f.name;
}

// A missing track, a missing cell and a stored but empty cell come out equal. That matters because
// encode does not write empty cells, so a receiver may lack a cell that the sender still stores.
const PelornSubrow& firstSubrow(const PelornTrack* track, int row)
{
    const PelornRow* cell = track ? track->cell(row) : nullptr;
    return cell ? static_cast<const PelornSubrow&>(*cell) : kEmptySubrow;
}

void expectSameCells(const PelornTrack* got, const PelornTrack* want, int rows, const std::string& where)
{
    // `rows` comes from the caller, usually the wanted length. A failure is recorded without
    // stopping, so one run shows each row that went wrong.
    for (int row = 0; row < rows; ++row)
        if (const char* field = difference(eventFields(), firstSubrow(got, row), firstSubrow(want, row)))
            ADD_FAILURE() << where << " row " << row << ": " << field;
}

// The parts of an annotation that a record carries, with the colour cut down to its 24 bits so
// that the defaulted comparison does not see alpha.
struct AnnotationKey
{
    int channel, row, endChannel, endRow;
    std::string text;
    std::uint32_t rgb;
    bool operator==(const AnnotationKey&) const = default;
};

std::vector<AnnotationKey> annotationKeys(const Annotations& list, bool withEnd)
{
    std::vector<AnnotationKey> keys;
    // Without `withEnd` both sides get zeros for the end cell, which takes it out of the
    // comparison but keeps start, text and colour in.
    for (const Annotation& a : list)
        keys.push_back({a.start.channel, a.start.row, withEnd ? a.end.channel : 0, withEnd ? a.end.row : 0,
                        a.text, a.colour.value >> 8});
    // The receiver may hold its annotations in another order than the sender. Start cells are
    // unique in the random patterns, so sorting by channel and row is enough to line both lists
    // up.
    std::sort(keys.begin(), keys.end(),
              [](auto& x, auto& y) { return std::tie(x.channel, x.row) < std::tie(y.channel, y.row); });
    return keys;
}

// Only the end cell of an annotation whose text and colour stayed is left behind by a diff.
void expectSamePattern(const PelornPattern& got, const PelornPattern& want, bool withEnds,
                       const std::string& where)
{
    EXPECT_EQ(got.length(), want.length()) << where;
    // A step goes out as one byte, so just the low eight bits can be expected to match.
    EXPECT_EQ(got.majorStep & 255, want.majorStep & 255) << where;
    EXPECT_EQ(got.minorStep & 255, want.minorStep & 255) << where;
    EXPECT_TRUE(annotationKeys(got.annotations, withEnds) == annotationKeys(want.annotations, withEnds))
        << where;
    for (int ch = 0; ch < 64; ++ch)
        expectSameCells(got.tracks.get(ch), want.tracks.get(ch), want.length(),
                        where + " channel " + std::to_string(ch));
    // Also covers tracks that hold no cells: a track created or kept by the decoder must have as
    // many rows as its pattern, whether or not the length changed in the same stream.
    for (const PelornTrack* t : got.tracks.tracks)
        if (t) {
            EXPECT_EQ(t->rows(), got.length()) << where;
        }
}

// The receiver's own pattern settings, which no record carries.
void setHomeSettings(PelornPattern& p)
{
    p.anacrusis = 3;
    p.key = Music::Key{4, 1};
    p.label = "home";
    p.formula.insert(Formula::COLUMN_EVENT, "row * 2");
    p.formula.update();
}

void expectHomeSettings(const PelornPattern& p, const std::string& where)
{
    EXPECT_EQ(p.anacrusis, 3) << where;
    EXPECT_TRUE(p.key == (Music::Key{4, 1})) << where;
    EXPECT_EQ(p.label, "home") << where;
    // Must be an ASSERT because the next line dereferences the text. It leaves this helper only;
    // the calling test carries on.
    ASSERT_NE(p.formula.text(Formula::COLUMN_EVENT), nullptr) << where;
    EXPECT_EQ(*p.formula.text(Formula::COLUMN_EVENT), "row * 2") << where;
}

// A row record around a subrow's body.
Stream rowRecord(int row, const std::function<void(Stream&)>& body)
{
    // encode and diff of a subrow write the flag byte and the fields but not the two bytes in
    // front of them, while decode expects all of it. This adds the missing 'r' and the row number.
    Stream s;
    s.push_back('r');
    s.push_back(static_cast<char>(row));
    body(s);
    return s;
}

class SongDelta : public ::testing::Test
{
protected:
    // Runs before each test body, so the patterns built there start from the same defaults
    // whatever order the tests run in.
    void SetUp() override { setPatternDefaults(4); }
};

// ---- properties over random parts ----

TEST_F(SongDelta, EventsComeBackFromEncodeAndDiff)
{
    Random r(101);
    for (int i = 0; i < 2000; ++i) {
        const std::string where = "case " + std::to_string(i);
        PelornSubrow older, newer;
        randomEvent(r, older);
        randomEvent(r, newer);

        // encode writes nothing and returns 0 for an empty event, but a row record needs its flag
        // byte. The extra 0 completes it to 'r', 7, 0.
        const Stream full = rowRecord(7, [&](Stream& s) {
            if (newer.encode(s) == 0) s.push_back(0);
        });
        PelornSubrow fresh;
        const Exact exact(full);
        // decode returns the number of bytes it read. Anything other than the full size means that
        // a field was skipped or read twice.
        ASSERT_EQ(fresh.decode(exact.data(), exact.size), static_cast<int>(full.size())) << where;
        EXPECT_EQ(fresh.index, 7) << where;
        expectFields(eventFields(), fresh, newer, where + " encode");

        Stream change;
        const bool wrote = older.diff(newer, change);
        EXPECT_EQ(wrote, !change.empty()) << where;
        // A diff makes sense only on top of the version it was taken from, so the receiver starts
        // as a copy of the older event. Fields without a flag keep that value.
        PelornSubrow receiver = older;
        if (wrote) {
            const Stream record =
                rowRecord(7, [&](Stream& s) { s.insert(s.end(), change.begin(), change.end()); });
            const Exact bytes(record);
            ASSERT_EQ(receiver.decode(bytes.data(), bytes.size), static_cast<int>(record.size())) << where;
        }
        expectFields(eventFields(), receiver, newer, where + " diff");

        Stream none;
        EXPECT_FALSE(newer.diff(newer, none)) << where;
        EXPECT_TRUE(none.empty()) << where;
    }
}

TEST_F(SongDelta, TracksComeBackFromEncodeAndDiff)
{
    Random r(202);
    for (int i = 0; i < 300; ++i) {
        const std::string where = "case " + std::to_string(i);
        const int rows = r.chance(50) ? 64 : r(1, 256);
        PelornTrack older(5, rows), newer(5, rows);
        randomTrack(r, older, r(0, 40));
        // The newer track starts as a copy, so most rows agree and the diff has to pick out the
        // few that are edited or erased below.
        newer.copyFrom(older);
        for (int n = r(0, 10); n > 0; --n) {
            const int row = r(0, rows - 1);
            if (r.chance(30))
                newer.cells.erase(row);
            else
                randomRow(r, newer.cells[row]);
        }

        Stream full;
        EXPECT_EQ(newer.encode(full), newer.hasCells()) << where;
        // Made with channel 0 on purpose: the 5 expected below can then have come from the record
        // alone.
        PelornTrack fresh(0, rows);
        const Exact a(full);
        EXPECT_EQ(fresh.decode(a.data(), a.size), static_cast<int>(full.size())) << where;
        // A track without events writes no record, and then there is nothing that could set the
        // channel.
        if (!full.empty()) {
            EXPECT_EQ(fresh.channel, 5) << where;
        }
        expectSameCells(&fresh, &newer, rows, where + " encode");

        Stream change;
        const bool wrote = older.diff(newer, change);
        EXPECT_EQ(wrote, !change.empty()) << where;
        PelornTrack receiver(5, rows);
        receiver.copyFrom(older);
        const Exact b(change);
        // An empty change is decoded as well and must report 0 bytes read.
        EXPECT_EQ(receiver.decode(b.data(), b.size), static_cast<int>(change.size())) << where;
        expectSameCells(&receiver, &newer, rows, where + " diff");

        Stream none;
        EXPECT_FALSE(newer.diff(newer, none)) << where;
        EXPECT_TRUE(none.empty()) << where;
    }
}

TEST_F(SongDelta, PatternsComeBackFromEncodeAndDiffAndKeepTheReceiversOwnSettings)
{
    Random r(303);
    for (int i = 0; i < 200; ++i) {
        const std::string where = "case " + std::to_string(i);
        PelornPattern older;
        randomPattern(r, older);
        older.index = 17;
        PelornPattern newer;
        if (r.chance(10)) {
            newer.clear(DEFAULT_ROWS); // entirely empty: the tracks go out as clears
        } else {
            if (r.chance(20)) {
                randomPattern(r, newer);
            } else {
                // The copy has to own its tracks. mutatePattern deletes some of them, and `older`
                // is still needed for the diff and for the receiver.
                newer = older;
                mutatePattern(r, newer);
            }
            // Settings that never travel differ between the versions.
            newer.anacrusis = 9;
            newer.label = "away";
        }

        Stream full;
        // The result is not compared with the stream being empty, as it is for tracks: a pattern
        // that writes just its options returns false with four bytes in the stream.
        newer.encode(full);
        PelornPattern fresh;
        setHomeSettings(fresh);
        const Exact a(full);
        EXPECT_EQ(fresh.decode(a.data(), a.size), static_cast<int>(full.size())) << where;
        expectSamePattern(fresh, newer, true, where + " encode");
        expectHomeSettings(fresh, where + " encode");

        Stream change;
        const bool wrote = older.diff(newer, change);
        // The id is the index of the pattern diff is called on, and it names the pattern the
        // change belongs to. It is set even when nothing differs, as the check with id 99 further
        // down shows.
        EXPECT_EQ(change.id, 17u) << where;
        EXPECT_EQ(wrote, !change.empty()) << where;
        PelornPattern receiver = older;
        setHomeSettings(receiver);
        const Exact b(change);
        EXPECT_EQ(receiver.decode(b.data(), b.size), static_cast<int>(change.size())) << where;
        expectSamePattern(receiver, newer, false, where + " diff");
        expectHomeSettings(receiver, where + " diff");

        Stream none;
        // A value that neither pattern has, so that finding 4 afterwards proves diff wrote the id
        // although it wrote no bytes.
        none.id = 99;
        PelornPattern same = newer;
        same.index = 4;
        EXPECT_FALSE(same.diff(newer, none)) << where;
        EXPECT_TRUE(none.empty()) << where;
        EXPECT_EQ(none.id, 4u) << where;
    }
}

TEST_F(SongDelta, ChannelsComeBackFromEncodeAndDiffAndKeepTheReceiversOwnSettings)
{
    Random r(404);
    for (int i = 0; i < 1000; ++i) {
        const std::string where = "case " + std::to_string(i);
        Channel older, newer, fresh;
        for (Channel* c : {&older, &newer, &fresh}) {
            // Resets first, then randomises the home settings, since clear() would wipe them.
            // Index 3 gives the default name "Channel 4" that is expected below.
            c->clear(3);
            randomHome(r, *c);
        }
        randomCarried(r, older);
        randomCarried(r, newer);

        // A full record read by a channel at its defaults; an empty name is not sent, so the
        // receiver keeps its own.
        Stream full;
        const int flags = newer.encode(full);
        // The record starts with 'c' and the channel number, so the flags that encode returns sit
        // in the third byte.
        EXPECT_EQ(static_cast<unsigned char>(full[2]), flags) << where;
        // Taken before the decode, as it is the receiver's own settings that must survive, not the
        // sender's.
        const Channel home = fresh;
        const Exact a(full);
        EXPECT_EQ(fresh.decode(a.data(), a.size), static_cast<int>(full.size())) << where;
        Channel expected = newer;
        if (newer.name[0] == 0) std::strcpy(expected.name, "Channel 4");
        expectFields(channelFields(), fresh, expected, where + " encode");
        expectFields(channelSettingsAtHome(), fresh, home, where + " encode");

        Stream change;
        const bool wrote = older.diff(newer, change);
        EXPECT_EQ(wrote, !change.empty()) << where;
        Channel receiver = older;
        const Exact b(change);
        EXPECT_EQ(receiver.decode(b.data(), b.size), static_cast<int>(change.size())) << where;
        // Here an empty name is expected to arrive. Unlike the full record, a diff must be able to
        // say that a name was removed.
        expectFields(channelFields(), receiver, newer, where + " diff");
        expectFields(channelSettingsAtHome(), receiver, older, where + " diff");

        Stream none;
        EXPECT_FALSE(newer.diff(newer, none)) << where;
        EXPECT_TRUE(none.empty()) << where;
    }
}

// ---- byte layout ----

TEST_F(SongDelta, RowRecordLaysOutFieldsInBitOrder)
{
    PelornSubrow s;
    s.pitch = 60;
    s.instrument.number = 0x1203; // only the low byte travels
    s.volume = 40;
    s.panning = 1000;
    // Depth is not set, so its bit 16 is missing from the flags: 0xFF - 0x10 = 0xEF. The other
    // seven fields follow the flag byte in bit order.
    s.depth = 65535;
    s.type = 'G';
    s.parameter[0] = '1';
    s.parameter[1] = 'F';
    s.formula.insert(Formula::COLUMN_CODE, "say(1)");
    s.formula.update();
    Stream out;
    EXPECT_EQ(s.encode(out), 0xEF);
    // 0x1203 is cut to 0x03, panning 1000 becomes code 130, and '1' with 'F' becomes 0x1F. The
    // formula part is 'f', the count 1, the column 9, the text and a closing NUL.
    const Bytes want = {0xEF, 60, 0x03, 40, 130, 'G', 0x1F, 'f', 1, 9, 's', 'a', 'y', '(', '1', ')', 0};
    EXPECT_EQ(bytesOf(out), want);

    // Pitch 124 is the "no note" byte; a decoded instrument loses its library code.
    PelornSubrow got;
    got.instrument.code[0] = 'X';
    // Row 3 with flags 3, so a pitch and an instrument follow. The library code set above must be
    // cleared because the record has no room for one.
    const Bytes in = {'r', 3, 3, 124, 0x12};
    const Exact exact(in);
    EXPECT_EQ(got.decode(exact.data(), exact.size), 5);
    EXPECT_EQ(got.pitch, -1);
    EXPECT_EQ(got.instrument.number, 0x12);
    EXPECT_EQ(got.instrument.code[0], 0);
}

TEST_F(SongDelta, PanningAndDepthTravelAsAMagnitudeCode)
{
    struct Case
    {
        int value, code, back;
    };
    // Up to 128 the code is the value. Above that it is 128 plus the number of doublings of 128
    // that fit: 1000 lies between 512 and 1024, so two fit, the code is 130 and 512 comes back.
    // Values with the top bit set, such as -5 stored in 16 bits, go out as 255 and return as
    // 65535.
    const Case cases[] = {
        {0, 0, 0},           {128, 128, 128},  {129, 128, 128},      {200, 128, 128},
        {256, 129, 256},     {511, 129, 256},  {1000, 130, 512},     {16384, 135, 16384},
        {32767, 135, 16384}, {-5, 255, 65535}, {-32768, 255, 65535}, {65535, 255, 65535},
    };
    for (const Case& c : cases) {
        PelornSubrow s;
        s.panning = static_cast<std::uint16_t>(c.value);
        s.depth = static_cast<std::uint16_t>(c.value);
        Stream out = rowRecord(0, [&](Stream& st) { s.encode(st); });
        if (c.value == 65535) {
            EXPECT_EQ(out.size(), 2u) << "a field that is not set is not written";
            PelornSubrow zero;
            zero.panning = zero.depth = 0;
            // Unsetting a field is a change, though encode leaves unset fields out. The diff from
            // 0 to 65535 therefore writes both codes as 255.
            out = rowRecord(0, [&](Stream& st) { zero.diff(s, st); });
        }
        ASSERT_EQ(out.size(), 5u) << c.value;
        EXPECT_EQ(static_cast<unsigned char>(out[3]), c.code) << c.value;
        EXPECT_EQ(static_cast<unsigned char>(out[4]), c.code) << c.value;
        PelornSubrow got;
        // 7 is not among the expected results, so a field that decode failed to write would show.
        got.panning = got.depth = 7;
        EXPECT_EQ(got.decode(out.data(), out.size()), 5);
        EXPECT_EQ(got.panning, c.back) << c.value;
        EXPECT_EQ(got.depth, c.back) << c.value;
    }

    // Codes above 128 name 128 shifted by their low five bits, kept to 16 bits.
    const std::pair<int, int> codes[] = {{0, 0},       {1, 1},       {128, 128},   {129, 256}, {130, 512},
                                         {135, 16384}, {136, 32768}, {137, 0},     {159, 0},   {160, 128},
                                         {161, 256},   {167, 16384}, {200, 32768}, {254, 0},   {255, 65535}};
    for (auto [code, value] : codes) {
        const char record[] = {'r', 0, 8, static_cast<char>(code)};
        PelornSubrow got;
        EXPECT_EQ(got.decode(record, sizeof record), 4);
        EXPECT_EQ(got.panning, value) << code;
    }
}

TEST_F(SongDelta, PatternOptionsAndLengthOf256)
{
    PelornPattern p;
    Stream none;
    EXPECT_FALSE(p.encode(none));
    EXPECT_TRUE(none.empty()) << "default options and no tracks write nothing";

    p.setLength(256);
    p.majorStep = 12;
    p.minorStep = 3;
    p.tracks[2].cells[7].getSubrow(0); // a track whose only cell is empty
    Stream emptyTrack;
    EXPECT_FALSE(p.tracks[2].encode(emptyTrack));
    EXPECT_TRUE(emptyTrack.empty());
    Stream out;
    // The return value is false although the options were written, so a caller that wants to know
    // whether there is anything to send has to look at the stream.
    EXPECT_FALSE(p.encode(out));
    // Length 256 is stored as 0, followed by the major and the minor step.
    EXPECT_EQ(bytesOf(out), (Bytes{'o', 0, 12, 3}));

    PelornPattern got;
    // A cell in an existing track shows that the new length reaches the tracks already there and
    // that growing keeps their notes.
    got.tracks[1].cells[40].pitch = 10;
    EXPECT_EQ(got.decode(out.data(), out.size()), 4);
    EXPECT_EQ(got.length(), 256);
    EXPECT_EQ(got.tracks.get(1)->rows(), 256);
    EXPECT_EQ(got.tracks.get(1)->cells.get(40)->pitch, 10);
    EXPECT_EQ(got.majorStep, 12);
    EXPECT_EQ(got.minorStep, 3);

    // A shorter length drops the rows past it.
    const Bytes shorter = {'o', 4, 16, 4};
    EXPECT_EQ(got.decode(reinterpret_cast<const char*>(shorter.data()), shorter.size()), 4);
    EXPECT_EQ(got.length(), 4);
    EXPECT_EQ(got.tracks.get(1)->cells.get(40), nullptr);
}

TEST_F(SongDelta, ExtraSubrowsStayHomeWhileAFormulaChangeTravelsAlone)
{
    PelornTrack older(4, 64), newer(4, 64);
    older.cells[3].pitch = 50;
    older.cells[3].getSubrow(1).pitch = 51;
    older.cells[9].getSubrow(2).pitch = 54; // first subrow empty, extras only
    newer.copyFrom(older);
    newer.cells[3].getSubrow(1).pitch = 52;
    newer.cells[9].getSubrow(2).pitch = 53;

    Stream out;
    // The rows are unequal as rows, but their first subrows match, so the diff has to compare what
    // travels and not the whole cell.
    EXPECT_FALSE(older.diff(newer, out));
    EXPECT_TRUE(out.empty()) << "rows that differ only in their extra subrows";

    // The receiver keeps its own extras.
    PelornTrack receiver(4, 64);
    receiver.copyFrom(older);
    newer.cells[3].formula.insert(Formula::COLUMN_PITCH, "60 + 2");
    newer.cells[3].formula.update();
    EXPECT_TRUE(older.diff(newer, out));
    // The flag byte is 128 alone: the pitch of 50 is the same in both versions and is not
    // repeated. After 'f' come the count 1, the pitch column 1 and the text.
    EXPECT_EQ(bytesOf(out), (Bytes{'t', 4, 'r', 3, 128, 'f', 1, 1, '6', '0', ' ', '+', ' ', '2', 0}));
    EXPECT_EQ(receiver.decode(out.data(), out.size()), static_cast<int>(out.size()));
    EXPECT_EQ(receiver.cells[3].pitch, 50);
    // The sender's extra subrow holds 52 by now. Finding 51 shows that decoding a row changes its
    // first subrow without replacing the cell.
    EXPECT_EQ(receiver.cells[3].findSubrow(1)->pitch, 51);
    EXPECT_EQ(*receiver.cells[3].formula.text(Formula::COLUMN_PITCH), "60 + 2");
}

TEST_F(SongDelta, CodeFormulaTravelsWithTheEventsOtherChanges)
{
    struct Case
    {
        const char *name, *olderCode, *newerCode;
        int olderPitch, newerPitch;
        // In these records 129 is 128 + 1, formulas and pitch together. A column followed directly
        // by the NUL has an empty text, which removes that column's formula from the receiver.
        Bytes want;
    };
    const Case cases[] = {
        {"added alone",
         nullptr,
         "stop()",
         40,
         40,
         {'t', 0, 'r', 2, 128, 'f', 1, 9, 's', 't', 'o', 'p', '(', ')', 0}},
        {"added with a pitch", nullptr, "x", 24, 30, {'t', 0, 'r', 2, 129, 30, 'f', 1, 9, 'x', 0}},
        {"removed with a pitch", "x", nullptr, 24, 30, {'t', 0, 'r', 2, 129, 30, 'f', 1, 9, 0}},
        {"changed with a pitch", "x", "y", 24, 30, {'t', 0, 'r', 2, 129, 30, 'f', 1, 9, 'y', 0}},
    };
    for (const Case& c : cases) {
        PelornTrack older(0, 16), newer(0, 16);
        older.cells[2].pitch = static_cast<std::int16_t>(c.olderPitch);
        if (c.olderCode) older.cells[2].formula.insert(Formula::COLUMN_CODE, c.olderCode);
        older.cells[2].formula.update();
        newer.cells[2].pitch = static_cast<std::int16_t>(c.newerPitch);
        if (c.newerCode) newer.cells[2].formula.insert(Formula::COLUMN_CODE, c.newerCode);
        newer.cells[2].formula.update();
        Stream out;
        EXPECT_TRUE(older.diff(newer, out)) << c.name;
        EXPECT_EQ(bytesOf(out), c.want) << c.name;
        PelornTrack receiver(0, 16);
        receiver.copyFrom(older);
        EXPECT_EQ(receiver.decode(out.data(), out.size()), static_cast<int>(out.size())) << c.name;
        // Compares the whole cells, which is stricter than the field list used in the random
        // tests.
        EXPECT_TRUE(receiver.cells[2] == newer.cells[2]) << c.name;
    }
}

TEST_F(SongDelta, AReceiverOfDiffsAloneFollowsEveryEdit)
{
    // One receiver that only ever gets the diff between the sender's last two versions.
    Random r(606);
    constexpr int kRows = 32;
    // `previous` holds what the receiver was last told. All three start out empty, so no full
    // record is needed to bring them in step.
    PelornTrack sender(2, kRows), previous(2, kRows), receiver(2, kRows);
    for (int edit = 0; edit < 6000; ++edit) {
        const int row = r(0, kRows - 1);
        PelornRow& cell = sender.cells[row];
        switch (r(0, 4)) {
        case 0:
            // `cell` refers to the erased cell from here on and must not be used again in this
            // pass.
            sender.cells.erase(row);
            break;
        case 1:
            randomRow(r, cell);
            break;
        case 2:
            cell.pitch = static_cast<std::int16_t>(r(-1, 119));
            break;
        default:
            // A formula of any column, the code column among them, set or removed, often with a
            // field of the event changing in the same edit.
            if (r.chance(50)) cell.pitch = static_cast<std::int16_t>(r(0, 119));
            // The column drawn may have no formula at all, in which case the edit can leave the
            // event as it was and the diff empty.
            if (r.chance(40))
                cell.formula.remove(r(0, Formula::COLUMN_CODE));
            else
                cell.formula.insert(r(0, Formula::COLUMN_CODE), r.word(1, 6).c_str());
            cell.formula.update();
            break;
        }
        Stream change;
        previous.diff(sender, change);
        const Exact bytes(change);
        ASSERT_EQ(receiver.decode(bytes.data(), bytes.size), static_cast<int>(change.size())) << edit;
        const std::string where = "edit " + std::to_string(edit);
        expectSameCells(&receiver, &sender, kRows, where);
        // Later diffs build on a receiver that is already out of step, so going on would bury the
        // first failure under thousands that follow from it.
        if (::testing::Test::HasFailure()) return;
        // Has to come after the diff. Copied any earlier, it would equal the sender and the change
        // would be lost.
        previous.copyFrom(sender);
    }
}

TEST_F(SongDelta, TrackDiffComparesTheRowsEitherVersionHas)
{
    struct Case
    {
        const char* name;
        int olderRows, newerRows, row;
        Bytes want;
    };
    const Case cases[] = {
        // Rows past the newer track's end are empty there.
        {"shorter", 64, 16, 40, {'t', 1, 'r', 40, 0}},
        // Rows a lengthened track gained carry their notes.
        {"longer", 16, 64, 40, {'t', 1, 'r', 41, 1, 70}},
    };
    for (const Case& c : cases) {
        PelornTrack older(1, c.olderRows), newer(1, c.newerRows);
        if (c.olderRows > c.row) older.cells[c.row].pitch = 70;
        // The second case places its note at row 41, which the older track of 16 rows does not
        // have. The conditions keep either write inside its track.
        if (c.newerRows > c.row + 1) newer.cells[c.row + 1].pitch = 70;
        Stream out;
        EXPECT_TRUE(older.diff(newer, out)) << c.name;
        EXPECT_EQ(bytesOf(out), c.want) << c.name;
    }
}

TEST_F(SongDelta, ChannelRecordsAtDefaultsResetsAndLongNames)
{
    Channel c;
    c.clear(0);
    Stream out;
    EXPECT_EQ(c.encode(out), 0xDD);
    // 0xDD leaves out bit 2, the instrument, and bit 32, the colour, which are at 0 and white.
    // After the name and its NUL come volume 64, panning 32, depth 0, theta 0 and setting 1.
    EXPECT_EQ(bytesOf(out),
              (Bytes{'c', 0, 0xDD, 'C', 'h', 'a', 'n', 'n', 'e', 'l', ' ', '1', 0, 64, 32, 0, 0, 1}));

    // Name empty, instrument 0, colour white and the rest all ones: a record without fields.
    Channel bare;
    bare.clear(5);
    bare.name[0] = 0;
    bare.volume = bare.panning = bare.depth = bare.theta = -1;
    bare.setting1 = 0xFFFFFFFFu;
    Stream reset;
    EXPECT_EQ(bare.encode(reset), 0);
    EXPECT_EQ(bytesOf(reset), (Bytes{'c', 5, 0}));
    Channel got;
    got.clear(0);
    // Volume, EQ and name are moved off their defaults so that the reset is visible. A record with
    // flags 0 resets the home settings too, which a record with fields leaves alone, and the new
    // name follows the index in the record.
    got.volume = 3;
    got.eqlow = 1.0f;
    std::strcpy(got.name, "Lead");
    EXPECT_EQ(got.decode(reset.data(), reset.size()), 3);
    Channel defaults;
    defaults.clear(5);
    EXPECT_EQ(got.index, 5);
    expectFields(channelFields(), got, defaults, "reset");
    expectFields(channelSettingsAtHome(), got, defaults, "reset");

    // A name of 20 characters arrives as its first 11; the alpha byte stays the receiver's.
    const std::string name = "ABCDEFGHIJKLMNOPQRST";
    // Flags 1 and 32 announce a name and a colour. The 20 characters are read to their NUL even
    // though 11 are kept; otherwise the colour bytes would be taken from the middle of the name.
    Bytes record = {'c', 9, 1 | 32};
    record.insert(record.end(), name.begin(), name.end());
    record.insert(record.end(), {0, 0x11, 0x22, 0x33});
    Channel named;
    named.colour = 0xFFFFFF80;
    const Exact exact(record);
    EXPECT_EQ(named.decode(exact.data(), exact.size), static_cast<int>(record.size()));
    EXPECT_EQ(channelName(named), "ABCDEFGHIJK");
    EXPECT_EQ(named.colour, 0x11223380u);
}

TEST_F(SongDelta, AnnotationRecordsMovesAndRemovals)
{
    PelornPattern older;
    Annotation a;
    a.start = {2, 0, 0, 4, 0};
    a.end = {3, 0, 0, 8, 0};
    a.text = "verse";
    older.annotations.add(a);
    PelornPattern newer = older;
    newer.annotations.at(a.start)->end.row = 12;
    Stream out;
    EXPECT_FALSE(older.diff(newer, out)) << "moving only the end cell";

    Annotation b = a;
    b.start = {10, 0, 0, 5, 0};
    b.end = {12, 0, 0, 31, 0};
    b.text = "chorus";
    b.colour.value = 0x10203040;
    older.annotations.add(b);
    Stream both;
    older.encode(both);
    // Each record holds the start channel and row, the end channel and row, three colour bytes and
    // the text with its NUL. The alpha of 0x40 in the second colour is not sent.
    EXPECT_EQ(bytesOf(both), (Bytes{'a', 2,  4, 3,  8,  0xFF, 0x7F, 0x7F, 'v', 'e', 'r', 's', 'e', 0, //
                                    'a', 10, 5, 12, 31, 0x10, 0x20, 0x30, 'c', 'h', 'o', 'r', 'u', 's', 0}));

    // A removal aimed at a cell inside a region takes that annotation only.
    older.annotations.setChanged(0);
    // Channel 11, row 20 lies inside the second region, which spans channels 10 to 12 and rows 5
    // to 31, but not in the first. The empty text makes it a removal, and the record is 1 + 4 + 3
    // + 1 = 9 bytes long.
    const Bytes removal = {'a', 11, 20, 11, 20, 0, 0, 0, 0};
    EXPECT_EQ(older.decode(reinterpret_cast<const char*>(removal.data()), removal.size()), 9);
    ASSERT_EQ(older.annotations.size(), 1u);
    EXPECT_EQ(older.annotations[0].text, "verse");
    EXPECT_TRUE(older.annotations.hasChanged());

    // An annotation gone from the newer version goes out as a removal at its start.
    Stream gone;
    EXPECT_TRUE(older.diff(PelornPattern(), gone));
    EXPECT_EQ(bytesOf(gone), (Bytes{'a', 2, 4, 3, 8, 0xFF, 0x7F, 0x7F, 0}));
}

TEST_F(SongDelta, EncodeAndDiffStreamsReadThroughTheSameDecoders)
{
    Random r(505);
    PelornPattern song;
    randomPattern(r, song);
    Stream full, change;
    song.encode(full);
    // Taken against a default pattern, the diff has to describe the whole song. The two streams
    // may differ in form, but the same decoder must build the same pattern from either.
    PelornPattern().diff(song, change);
    for (const Stream* s : {&full, &change}) {
        PelornPattern got;
        const Exact exact(*s);
        EXPECT_EQ(got.decode(exact.data(), exact.size), static_cast<int>(s->size()));
        expectSamePattern(got, song, s == &full, s == &full ? "encode" : "diff");
    }

    // The debug print marks row and track letters.
    PelornTrack track(2, 16);
    track.cells[0].pitch = 60;
    track.cells[1].volume = 32;
    Stream bytes;
    track.encode(bytes);
    Memory m{reinterpret_cast<std::uint8_t*>(bytes.data()), bytes.size()};
    // Record letters are printed as letters and the other bytes as two hex digits: row 0, flags
    // 01, pitch 3C, which is 60, then row 1, flags 04, volume 20, which is 32.
    EXPECT_EQ(m.text(), " t02 r00013C r010420");
    testing::internal::CaptureStdout();
    // The argument is a position in bytes. Byte 2 is the first 'r', after 't' and the channel, and
    // the star is printed behind it.
    m.print(2);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), " t02 r*00013C r010420");
}

// ---- bad input ----

TEST_F(SongDelta, EveryTruncationIsACleanAnswer)
{
    Random r(606);
    PelornPattern song;
    randomPattern(r, song);
    // Must come before the cells are added: the random length could be as short as 1, and row 63
    // has to exist. Channels 0 and 63 put records at both ends of the track range.
    song.setLength(64);
    for (int ch : {0, 63})
        for (int row : {0, 1, 63}) {
            song.tracks[ch].cells[row].pitch = 33;
            song.tracks[ch].cells[row].formula.insert(1, "30 + 3");
            song.tracks[ch].cells[row].formula.update();
        }
    Stream full;
    song.encode(full);
    ASSERT_GT(full.size(), 40u);
    std::size_t lastUsed = 0;
    // Runs up to and including the full size, so the last pass doubles as the check that an uncut
    // stream is used completely.
    for (std::size_t n = 0; n <= full.size(); ++n) {
        PelornPattern got;
        const Exact cut(full.data(), n);
        const int used = got.decode(cut.data(), n);
        ASSERT_GE(used, 0);
        ASSERT_LE(static_cast<std::size_t>(used), n);
        lastUsed = static_cast<std::size_t>(used);
        // What was applied is exactly what was reported.
        Stream again, prefix;
        // The cut stream and its first `used` bytes must lead to the same pattern. If decode
        // applied part of an unfinished record without counting it, the two encodings would
        // differ.
        got.encode(again);
        PelornPattern part;
        part.decode(full.data(), static_cast<std::size_t>(used));
        part.encode(prefix);
        EXPECT_EQ(bytesOf(again), bytesOf(prefix)) << n;
    }
    EXPECT_EQ(lastUsed, full.size());

    // A row record cut anywhere changes nothing.
    PelornTrack track(0, 64);
    track.cells[5].pitch = 20;
    track.cells[5].formula.insert(2, "7");
    track.cells[5].formula.update();
    Stream t;
    track.encode(t);
    for (std::size_t n = 0; n < t.size(); ++n) {
        PelornTrack got(0, 64);
        // Volume 9 is not in the record, which carries a pitch and a formula. The row must keep it
        // and stay without a pitch, so the decoder has to check the whole record before it writes.
        got.cells[5].volume = 9;
        const Exact cut(t.data(), n);
        EXPECT_EQ(got.decode(cut.data(), n), 0) << n;
        EXPECT_EQ(got.cells[5].volume, 9) << n;
        EXPECT_EQ(got.cells[5].pitch, -1) << n;
    }

    Channel c;
    c.clear(7);
    // Not white, so the record ends with colour bytes and the cuts fall inside that field as well.
    c.colour = 0x11223344;
    Stream rec;
    c.encode(rec);
    for (std::size_t n = 0; n < rec.size(); ++n) {
        Channel got;
        got.clear(1);
        const Exact cut(rec.data(), n);
        EXPECT_EQ(got.decode(cut.data(), n), 0) << n;
        // The channel number is the second byte and is readable in most of the cuts, but it must
        // not be taken over until the record is known to be complete.
        EXPECT_EQ(got.index, 1) << n;
        EXPECT_EQ(channelName(got), "Channel 2") << n;
    }
}

TEST_F(SongDelta, MalformedRecordsEndTheDecodeWithoutHarm)
{
    struct Case
    {
        const char* name;
        Bytes data;
        // The count decode must return. In the unknown letter case it is 6, the length of the
        // first track record; reading stops at 'x' and the valid record for track 4 behind it is
        // not applied.
        int used;
    };
    // In the last case the byte 'a' starts an annotation, so the 't' and 4 after it are read as
    // its fields and not as a track. Seven bytes are left where an annotation needs at least nine,
    // which leaves the 2 bytes of the track record as the result.
    const Case cases[] = {
        {"channel 64 in a track record", {'t', 3, 'r', 0, 1, 10, 't', 64, 'r', 0, 1, 10}, 0},
        {"channel 255 in a track record", {'t', 255, 0}, 0},
        {"unknown letter", {'t', 3, 'r', 1, 1, 11, 'x', 't', 4, 'r', 0, 1, 10}, 6},
        {"formula record without a NUL", {'t', 3, 'r', 2, 0x81, 12, 'f', 1, 1, 'a', 'b'}, 0},
        {"formula count past the entries", {'t', 3, 'r', 2, 0x80, 'f', 3, 1, 'a', 0}, 0},
        {"flags asking for fields past the end", {'t', 3, 'r', 2, 0x7F, 1, 2, 3}, 0},
        {"row past the pattern's length", {'t', 3, 'r', 200, 1, 10, 'r', 1, 1, 11}, 10},
        {"annotation without a NUL", {'a', 1, 1, 1, 1, 0, 0, 0, 'x', 'y'}, 0},
        {"options cut short", {'o', 3, 4}, 0},
        {"track record of two bytes", {'t', 3}, 0},
        {"track record without rows", {'t', 3, 'a', 't', 4, 'r', 0, 1, 10}, 2},
    };
    for (const Case& c : cases) {
        PelornPattern p;
        // Gives track 3 a cell in advance, so the checks below can follow the pointer from get(3)
        // even in cases where no record is applied.
        p.tracks[3].cells[0].pitch = 5;
        const Exact exact(c.data);
        EXPECT_EQ(p.decode(exact.data(), exact.size), c.used) << c.name;
        EXPECT_EQ(p.length(), 64) << c.name;
        EXPECT_EQ(p.tracks.get(3)->cells.get(200), nullptr) << c.name;
        EXPECT_EQ(p.tracks.get(3)->rows(), 64) << c.name;
        EXPECT_EQ(p.tracks.get(4), nullptr) << c.name;
    }

    // The records before a bad track record stay applied.
    PelornPattern p;
    const Bytes mixed = {'t', 3, 'r', 1, 1, 11, 't', 70, 0};
    // The result is 0 although row 1 was applied, so after a bad channel number a return of 0 does
    // not mean that the pattern is unchanged.
    EXPECT_EQ(p.decode(reinterpret_cast<const char*>(mixed.data()), mixed.size()), 0);
    EXPECT_EQ(p.tracks.get(3)->cells.get(1)->pitch, 11);

    // A row past the length is read over and the next one applied.
    PelornPattern q;
    const Bytes past = {'t', 3, 'r', 200, 1, 10, 'r', 1, 1, 11};
    // The skipped row still counts: 2 bytes for the track, 4 for row 200 and 4 for row 1 make 10.
    // Its fields have to be measured even though they are dropped, or the next row could not be
    // found.
    EXPECT_EQ(q.decode(reinterpret_cast<const char*>(past.data()), past.size()), 10);
    EXPECT_EQ(q.tracks.get(3)->cells.get(1)->pitch, 11);
    EXPECT_EQ(q.tracks.get(3)->cells.get(200), nullptr);
}

} // namespace
