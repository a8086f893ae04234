/*
 * Keeps a sorted table of the tempo and signature segments a host reports, and turns positions or
 * seconds into bars, beats and times. Recording a new or changed segment under its snapped start
 * leads into the renumbering pass, which walks from 0 and stores a bar number and start second in
 * each segment it can reach. The lookups only read those results: they pick the segment in force
 * and measure from its start, so they depend on that pass having run.
 */
#include "engine/Time.h"

#include "engine/Global.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <type_traits>

namespace Qx {

namespace {

// Bars counted between two segments at most; a longer count (a signature of tiny bars, or bars
// too short to move a far position) leaves the rest unnumbered rather than keeping the render
// thread.
constexpr double kMaxBars = 1e7;

bool positive(const Time::Bar& s)
{
    return s.numerator > 0 && s.denominator > 0 && s.tempo > 0.0 && std::isfinite(s.tempo);
}

double finiteOr(double v, double otherwise)
{
    return std::isfinite(v) ? v : otherwise;
}

} // namespace

Time::ppq Time::grid(ppq q)
{
    // For 1.9999999 this gives trunc(16.4999992) / 8 = 2.0, close enough to return 2.0; for 1.3 it
    // gives 1.25, too far off, so 1.3 comes back unchanged.
    const double g = std::trunc(8.0 * q + 0.5) / 8.0;
    return std::fabs(q - g) > 1e-6 ? q : g;
}

Time::Map::Map()
    : entries(static_cast<value_type*>(ZeroPages::allocate(sizeof(value_type) * kCapacity)),
              ZeroPages::ArrayDelete<value_type>{kCapacity})
{
    static_assert(std::is_trivially_copy_constructible_v<value_type> &&
                  std::is_trivially_destructible_v<value_type>);
}

void Time::Map::update(const Time& time)
{
    // The song starts at 0: a bar start before it has no bar to number.
    if (!std::isfinite(time.barStart) || time.barStart < 0.0) return;
    const ppq key = grid(time.barStart);
    Bar segment;
    segment.start = key;
    const double samples = finiteOr(time.samplePosition, 0.0);
    const double rate = finiteOr(time.sampleRate, 0.0);
    segment.seconds = rate > 0.0 ? samples / rate : 0.0;
    // Casting a double beyond the int64_t range is undefined; 9e18 lies just under the limit of
    // about 9.22e18.
    segment.samplePosition = std::fabs(samples) < 9e18 ? int64_t(samples) : 0;
    segment.tempo = finiteOr(time.tempo, 0.0);
    segment.numerator = time.numerator;
    segment.denominator = time.denominator;

    value_type* first = entries.get();
    value_type* at =
        std::lower_bound(first, first + count, key, [](const value_type& e, ppq k) { return e.first < k; });
    if (at != first + count && at->first == key) {
        const Bar& old = at->second;
        // A host that repeats the same segment leaves here without a renumbering; seconds and
        // sample position are not compared, so a difference in them alone changes nothing.
        if (old.start == key && old.numerator == segment.numerator &&
            old.denominator == segment.denominator && old.tempo == segment.tempo)
            return;
        at->second = segment;
    } else {
        // One place stays free for the segment that numbering adds at 0.
        if (count >= kCapacity - 1) return;
        std::move_backward(at, first + count, first + count + 1);
        *at = value_type{key, segment};
        ++count;
    }
    update();
}

void Time::Map::update()
{
    if (count == 0) return;
    value_type* first = entries.get();
    // When the first reported segment starts at, say, 16, a copy of it is placed at 0, so the bars
    // before 16 are counted with its signature and tempo.
    if (first->first != 0.0 && count < kCapacity) {
        Bar zero = first->second;
        zero.start = 0.0;
        std::move_backward(first, first + count, first + count + 1);
        *first = value_type{0.0, zero};
        ++count;
    }
    first->second.bar = 1;
    first->second.seconds = 0.0;

    double pos = 0.0, secs = 0.0;
    int bar = 1;
    Bar running = first->second;
    for (int i = 1; i < count; ++i) {
        value_type& s = first[i];
        // `running` is not replaced on this path, so the first segment without a usable signature
        // or tempo leaves all the later ones at bar 0.
        if (!positive(running)) {
            s.second.bar = 0;
            continue;
        }
        const double length = running.numerator * 4.0 / running.denominator;
        if ((s.first - pos) / length > kMaxBars || pos + length == pos) {
            for (int j = i; j < count; ++j)
                first[j].second.bar = 0;
            return;
        }
        // With 4/4 at 120 from 0 and the next segment at 8, length is 4 and the loop runs twice:
        // pos 8, secs 4.0 and bar 3, which that segment then takes.
        while (pos < s.first) {
            secs += length * 60.0 / running.tempo;
            pos += length;
            ++bar;
        }
        // In 4/4 from 0, a segment at 6 is overshot when pos reaches 8; setting count to its index
        // drops it and all after it.
        if (pos > s.first) {
            count = i;
            if (_global)
                _global->notify("ERROR: Insufficient time info - play host from start to rebuild sync.",
                                Listener::Message, 1.0f);
            return;
        }
        s.second.bar = bar;
        s.second.seconds = secs;
        running = s.second;
    }
}

const Time::Bar* Time::Map::find(ppq position) const
{
    if (count == 0) return nullptr;
    for (int i = 0; i < count; ++i) {
        if (entries[i].first == position) return &entries[i].second;
        if (entries[i].first > position) return &entries[i == 0 ? 0 : i - 1].second;
    }
    return &entries[count - 1].second;
}

const Time::Bar* Time::Map::findS(double seconds) const
{
    if (count == 0) return nullptr;
    for (int i = 0; i < count; ++i)
        if (entries[i].second.seconds > seconds) return &entries[i == 0 ? 0 : i - 1].second;
    return &entries[count - 1].second;
}

void Time::Map::fill(ppq position, const Bar& s, Time& time) const
{
    time.derivedPosition = position;
    time.bar = s.bar;
    time.numerator = s.numerator;
    time.denominator = s.denominator;
    time.beat = 1;
    if (s.numerator > 0 && s.denominator > 0) {
        // Position 7 in a 4/4 segment that starts at 0 as bar 1 gives d = 7: one whole bar and 3
        // left over, hence bar 2, beat 4.
        double d = grid(s.denominator * 0.25 * (position - s.start));
        if (d >= s.numerator) {
            // Whole bars at once: a far position must not count them one by one.
            const double bars = std::floor(d / s.numerator);
            d = std::fmod(d, double(s.numerator));
            time.bar = int32_t(std::min(double(time.bar) + bars, double(INT32_MAX)));
        }
        // Before the segment's start (a position before the song) the beat stays 1.
        if (d > 0.0) time.beat = int32_t(d + 1e-6) + 1;
    }
    time.barStartWeight = s.bar == 0 ? 0.0 : position == s.start ? 1.0 : 0.5;
}

bool Time::Map::get(ppq position, Time& time) const
{
    const Bar* s = std::isfinite(position) ? find(position) : nullptr;
    if (!s) return false;
    fill(position, *s, time);
    time.seconds = s->tempo > 0.0 && s->denominator > 0
                       ? (position - s->start) * s->denominator / (s->tempo / 15.0) + s->seconds
                       : s->seconds;
    return true;
}

bool Time::Map::getS(double seconds, Time& time) const
{
    const Bar* s = std::isfinite(seconds) ? findS(seconds) : nullptr;
    if (!s) return false;
    const ppq position = s->denominator > 0
                             ? grid((seconds - s->seconds) * (s->tempo / 15.0) / s->denominator + s->start)
                             : s->start;
    fill(position, *s, time);
    time.seconds = seconds;
    return true;
}

double Time::Map::toPPQ(double seconds) const
{
    const Bar* s = std::isfinite(seconds) ? findS(seconds) : nullptr;
    if (!s) return 0.0;
    // In a segment at 8 that starts at second 4.0 with tempo 120, second 5.0 gives 1.0 * 120 / 60
    // + 8 = 10.
    return grid((seconds - s->seconds) * s->tempo / 60.0 + s->start);
}

} // namespace Qx
