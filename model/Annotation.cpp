/*
 * Keeps the text regions laid over a pattern in a sorted list and an envelope's points in time
 * order, and reads and writes both as XML tags. Adding an annotation goes through search, which
 * picks the one to replace, and then place, which restores the order. Lookups scan from the front,
 * so the earlier of two equally good matches wins. Pointers and iterators handed out refer into
 * the vector, and a later add, insertTrack or deleteTrack can leave them pointing at another
 * element or at nothing.
 */
#include "model/Annotation.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <strings.h>

#include "base/MemoryFile.h"
#include "base/Palette.h"
#include "formula/FormulaValue.h"
#include "model/Channel.h"
#include "model/ElementIO.h"
#include "model/XMLTag.h"

namespace Qx {

namespace {

// Positions order by row, subrow, channel, then column and digit.
int comparePositions(const Position& a, const Position& b)
{
    // Rows decide first, so the sorted list runs down the pattern: row 2 on channel 60 comes
    // before row 3 on channel 0.
    if (a.row != b.row) return a.row < b.row ? -1 : 1;
    if (a.subrow != b.subrow) return a.subrow < b.subrow ? -1 : 1;
    if (a.channel != b.channel) return a.channel < b.channel ? -1 : 1;
    if (a.columnDigit() != b.columnDigit()) return a.columnDigit() < b.columnDigit() ? -1 : 1;
    return 0;
}

// The channel table that check indexes has 64 records, so a number has to pass this test before it
// serves as a subscript.
bool validChannel(int channel)
{
    return channel >= 0 && channel < 64;
}

} // namespace

Annotation::Annotation() : colour(COLOUR_LIGHTERRED), value(Formula::NaN::none) {}

// Both corners count as inside; subrow and column play no part. start has to be the upper left
// corner, since a region with swapped corners contains nothing.
bool Annotation::contains(int channel, int row) const
{
    return start.channel <= channel && channel <= end.channel && start.row <= row && row <= end.row;
}

bool Annotation::check(const Channel* channels)
{
    // A corner outside the 64 channels names no record to widen to.
    if (!validChannel(start.channel) || !validChannel(end.channel)) return false;
    bool changed = false;
    const Channel& first = channels[start.channel];
    if (first.master != first.index && validChannel(first.master)) {
        start.channel = static_cast<std::int16_t>(first.master);
        changed = true;
    }
    // The end moves to the last channel of its group. With master 4 and polyphony 3, an annotation
    // on channel 5 alone becomes 4 to 6, since 4 + 3 - 1 = 6. The clamp stops a group that would
    // run past the table at 63.
    const int masterOfEnd = channels[end.channel].master;
    if (validChannel(masterOfEnd)) {
        const Channel& master = channels[masterOfEnd];
        const int last = std::clamp(master.index + master.polyphony - 1, 0, 63);
        if (last != end.channel) {
            end.channel = static_cast<std::int16_t>(last);
            changed = true;
        }
    }
    return changed;
}

bool operator<(const Annotation& a, const Annotation& b)
{
    const int c = comparePositions(a.start, b.start);
    if (c != 0) return c < 0;
    return comparePositions(a.end, b.end) < 0;
}

// ---- Annotations ----

std::ptrdiff_t Annotations::search(const Position& p) const
{
    // An exact start beats a region that merely covers the cell, even when that region stands
    // earlier in the list, hence two passes.
    for (std::size_t i = 0; i < size(); ++i) {
        const Annotation& a = (*this)[i];
        if (a.start.channel == p.channel && a.start.row == p.row) return static_cast<std::ptrdiff_t>(i);
    }
    for (std::size_t i = 0; i < size(); ++i)
        if ((*this)[i].contains(p.channel, p.row)) return static_cast<std::ptrdiff_t>(i);
    return -1;
}

void Annotations::sortAnnotations()
{
    std::stable_sort(begin(), end(), [](const Annotation& a, const Annotation& b) { return a < b; });
}

void Annotations::add(const Annotation& a)
{
    const std::ptrdiff_t i = search(a.start);
    // Taken before the append, size() is the index the new element will get.
    std::size_t changed = size();
    if (i >= 0) {
        changed = static_cast<std::size_t>(i);
        Annotation& target = (*this)[changed];
        target.start = a.start;
        target.end = a.end;
        target.text = a.text;
        target.colour = a.colour;
        target.value = a.value;
    } else {
        push_back(a);
    }
    place(changed);
    setChanged(1);
}

// Moves the one changed annotation to where a stable sort of the whole list would put it, in
// linear time: a document read adds annotation after annotation, and sorting the list each time
// made a long list take quadratically many sorts.
void Annotations::place(std::size_t k)
{
    auto less = [](const Annotation& x, const Annotation& y) { return x < y; };
    if (std::is_sorted(begin(), end(), less)) return; // the usual case: it is in place already
    Annotation moved = std::move((*this)[k]);
    erase(begin() + static_cast<std::ptrdiff_t>(k));
    // Corners can be edited through the pointers that get and at return, so the rest may be out of
    // order too. A binary search would then mean nothing; the element goes back to its old index
    // and the whole list is sorted.
    if (!std::is_sorted(begin(), end(), less)) {
        insert(begin() + static_cast<std::ptrdiff_t>(k), std::move(moved));
        sortAnnotations();
        return;
    }
    // Among equal annotations a stable sort keeps the moved one after those that stood before it.
    const auto lo = std::lower_bound(begin(), end(), moved, less) - begin();
    const auto hi = std::upper_bound(begin(), end(), moved, less) - begin();
    // lo and hi enclose the run of equals. If that run fills indexes 1 and 2, lo is 1 and hi is 3,
    // so an element from index 4 lands at 3 and one from index 0 lands at 1.
    const auto at = std::clamp(static_cast<std::ptrdiff_t>(k), lo, hi);
    insert(begin() + at, std::move(moved));
}

Annotations::iterator Annotations::find(const Position& p)
{
    const std::ptrdiff_t i = search(p);
    return i < 0 ? end() : begin() + i;
}

Annotation* Annotations::get(const Position& p)
{
    const std::ptrdiff_t i = search(p);
    return i < 0 ? nullptr : &(*this)[static_cast<std::size_t>(i)];
}

const Annotation* Annotations::between(const Position& a, const Position& b) const
{
    // Two regions meet when each begins no later than the other ends, on both axes; one shared
    // cell is enough. a must hold the smaller channel and row.
    for (const Annotation& x : *this)
        if (x.start.channel <= b.channel && x.end.channel >= a.channel && x.start.row <= b.row &&
            x.end.row >= a.row)
            return &x;
    return nullptr;
}

Annotation* Annotations::at(const Position& p)
{
    for (Annotation& x : *this)
        if (x.start.channel == p.channel && x.start.row == p.row) return &x;
    return nullptr;
}

const Annotation* Annotations::at(const Position& p) const
{
    return const_cast<Annotations*>(this)->at(p);
}

Annotation* Annotations::get(const char* text)
{
    if (!text) return nullptr;
    for (Annotation& x : *this)
        if (x.text == text) return &x;
    for (Annotation& x : *this)
        if (strcasecmp(x.text.c_str(), text) == 0) return &x;
    return nullptr;
}

void Annotations::insertTrack(int channel)
{
    for (auto it = begin(); it != end();) {
        // A start on the last channel has nowhere to move, so the annotation goes. An end at 63
        // stays: inserting at 3 turns 2 to 5 into 2 to 6, and 10 to 63 into 11 to 63.
        if (it->start.channel == 63) {
            it = erase(it);
            setChanged(1);
            continue;
        }
        if (it->start.channel >= channel) ++it->start.channel;
        if (it->end.channel >= channel && it->end.channel != 63) ++it->end.channel;
        ++it;
    }
}

void Annotations::deleteTrack(int channel)
{
    for (auto it = begin(); it != end();) {
        Position& s = it->start;
        Position& e = it->end;
        // An annotation disappears only when it lies wholly on the removed channel. Deleting 3
        // turns 4 to 6 into 3 to 5, 3 to 5 into 3 to 4, and 1 to 3 into 1 to 2.
        if (s.channel == channel && e.channel == channel) {
            it = erase(it);
            setChanged(1);
            continue;
        }
        if (s.channel > channel) {
            --s.channel;
            --e.channel;
        } else if (e.channel >= channel) {
            --e.channel; // starts at or left of the channel and reaches it
        }
        ++it;
    }
}

// ---- Envelope ----

void Envelope::add(const Point& point)
{
    // The binary search needs the points sorted by time, which holds as long as they enter through
    // this function. A point already at that time takes the new value but keeps its curve.
    auto at = std::lower_bound(begin(), end(), point.time,
                               [](const Point& p, std::uint8_t time) { return p.time < time; });
    if (at != end() && at->time == point.time)
        at->value = point.value;
    else
        insert(at, point);
}

bool Annotation::load(XMLTag* tag)
{
    *this = Annotation();
    // Corners are checked whole: a number past 16 bits names no cell, whatever its low bits say.
    bool fits = true;
    auto corner = [&](const char* name, std::int16_t& out) {
        std::int64_t v = 0;
        // A missing attribute leaves the constructor's coordinate and is no failure.
        if (!tag->getValue(name, &v)) return;
        if (v < INT16_MIN || v > INT16_MAX)
            fits = false;
        else
            out = static_cast<std::int16_t>(v);
    };
    corner("track1", start.channel);
    corner("row1", start.row);
    corner("track2", end.channel);
    corner("row2", end.row);
    int value = 0;
    if (tag->getValue("colour", &value)) colour = static_cast<std::uint32_t>(value);
    tag->getValue("value", &this->value);
    tag->getValue("text", &text);
    colour.value |= 0xFF;
    return fits;
}

void Annotation::save(FILE* file) const
{
    XMLTag tag("annotation", XMLTag::Empty);
    // A start of zero is still written when the end is not zero: channels 0 to 5 give both track1
    // and track2.
    if (start.channel != 0 || end.channel != 0) tag.add("track1", start.channel);
    if (start.row != 0 || end.row != 0) tag.add("row1", start.row);
    if (end.channel != 0) tag.add("track2", end.channel);
    if (end.row != 0) tag.add("row2", end.row);
    if (colour != COLOUR_LIGHTERRED) tag.add("colour", static_cast<std::int32_t>(colour.value));
    if (!text.empty()) tag.add("text", text.c_str());
    // A value that is not finite is left out, and load then keeps the constructor's
    // Formula::NaN::none.
    if (std::isfinite(value)) tag.add("value", double(value), "%f");
    putXMLTag(file, tag, true, false);
}

bool Envelope::load(CMemoryFile& file, XMLTag* tag)
{
    clear();
    if (tag->kind == XMLTag::Empty) return true;
    XMLTag child;
    while (Element::next(file, child)) {
        if (Element::closes(child, "envelope")) return true;
        if (Element::opens(child, "point")) {
            Point point;
            // A point without time or value is skipped. Document order does not matter, since add
            // sorts.
            if (point.load(child)) add(point);
        }
    }
    // The input ended before the closing tag; the points read so far stay in the list.
    return false;
}

void Envelope::save(FILE* file) const
{
    if (empty()) return;
    putXMLTag(file, XMLTag("envelope", XMLTag::Open), true, true);
    for (const Point& p : *this) {
        XMLTag tag("point", XMLTag::Empty);
        tag.add("time", p.time);
        tag.add("value", p.value);
        if (p.curve != 0) tag.add("curve", p.curve);
        putXMLTag(file, tag, true, true);
    }
    putXMLTag(file, XMLTag("envelope", XMLTag::Close), true, true);
}

bool EnvelopePoint::load(XMLTag& tag)
{
    // Time and value are assigned only when both are present, so a failed read leaves them alone,
    // though curve may have been set.
    int time = 0, level = 0;
    tag.getValue("curve", &curve);
    if (!tag.getValue("time", &time) || !tag.getValue("value", &level)) return false;
    this->time = static_cast<std::uint8_t>(time);
    value = static_cast<std::uint8_t>(level);
    return true;
}

} // namespace Qx
