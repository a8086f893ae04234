// Timeline preparation: unrolling patterns and the order list into the slots that playback
// visits, with loops, jumps, breaks, speed and tempo changes applied.
#include "base/RenderThread.h"
#include "base/ZeroPages.h"
#include "engine/Pelorn.h"
#include "model/GlobalVolume.h"

#include <algorithm>
#include <bitset>
#include <cstring>
#include <limits>

namespace Qx {

namespace {

constexpr uint16_t kNone = 65535;

// Pattern-loop state of one channel while a pattern is unrolled.
struct LoopRecord
{
    int state = 1; // 0 no start row, 1 start known, 3 counting, 5 last pass done
    int start = 0;
    int end = 0;
    int count = 0;
};

bool append(PelornPlaylist& t, int order, int row, double speed, int global)
{
    if (t.length >= t.capacity) return false;
    PelornPlaylist::Slot& s = t.slots[t.length++];
    s.source = uint16_t(order);
    s.row = uint16_t(row);
    s.global = uint8_t(global);
    s.passes = 1;
    s.globalStep = 0;
    s.speed = speed;
    return true;
}

// The global volume the timeline leaves after its last slot; the song's own before any.
int globalAfter(const PelornPlaylist& t, const PelornModule& song)
{
    const int range = song.globalRange;
    if (t.length <= 0) return std::min<int>(song.globalVolume, range);
    const PelornPlaylist::Slot& s = t.slots[t.length - 1];
    return slidGlobalVolume(s.global, s.globalStep, int(s.speed + 0.1) - 1, range);
}

// The copy that rebuilds hand to their target; a target keeps its own capacity.
void copyTimeline(const PelornPlaylist& from, PelornPlaylist& to)
{
    if (&from == &to) return;
    ++to.generation;
    to.length = std::min(to.capacity, from.length);
    to.start = std::max(0, std::min(from.start, to.length - 1));
    std::memcpy(to.slots, from.slots, sizeof(PelornPlaylist::Slot) * size_t(to.length));
    to.tempos = from.tempos;
}

// Copies into a live target under the song lock unless the caller holds it; a lock that is not
// had within 1000 ms (one try on the render thread) leaves the target as it was. The lock is the
// engine song's, which the render thread holds while it reads timelines, also when a context
// plays a song of its own. The copy is one memcpy, well inside the lock's 1 ms budget.
void publish(PelornModule& song, const PelornPlaylist& from, PelornPlaylist& to, bool locked)
{
    if (locked) {
        copyTimeline(from, to);
        return;
    }
    // The first copy into a long timeline's fresh pages would fault them in under the lock.
    if (!RenderThread::current())
        ZeroPages::prepareForWriting(to.slots, sizeof(PelornPlaylist::Slot) *
                                                   size_t(std::min(to.capacity, from.length)));
    if (song.tryFor(1000)) {
        copyTimeline(from, to);
        song.unlock();
    }
}

// Scratch timelines shared by the process; each rebuild holds its scratch's lock throughout.
PelornPlaylist& sharedScratch(int which, const PelornModule& song)
{
    static PelornPlaylist single(Pelorn::kPatternSlots, song.tempo, song.speed);
    static PelornPlaylist all(Pelorn::kPatternSlots, song.tempo, song.speed);
    static PelornPlaylist whole(Pelorn::kSongSlots, song.tempo, song.speed);
    return which == 0 ? single : which == 1 ? all : whole;
}

// Holds a shared scratch for a whole rebuild; the render thread's own scratch needs no lock.
class ScratchLock
{
public:
    explicit ScratchLock(PelornPlaylist& t) : t(RenderThread::current() ? nullptr : &t)
    {
        if (this->t) this->t->lock(kLockForever);
    }
    ~ScratchLock()
    {
        if (t) t->unlock();
    }
    ScratchLock(const ScratchLock&) = delete;
    ScratchLock& operator=(const ScratchLock&) = delete;

private:
    PelornPlaylist* t;
};

// The scratch of a rebuild (0 one pattern, 1 all patterns, 2 the song): the engine's own on a
// block-rendering thread, else the shared one.
PelornPlaylist& scratch(Pelorn& engine, int which, const PelornModule& song)
{
    if (RenderThread::current()) return *engine.renderScratch[which == 2 ? 1 : 0];
    return sharedScratch(which, song);
}

} // namespace

namespace {

// The rows a song timeline has played, by order entry and row: a row met a second time is
// where a tracker's player ends the song, as a backward jump would otherwise loop forever.
using PlayedRows = std::bitset<size_t(PelornOrder::kEntries) * 256>;

// A tempo entry at the key, linked after the entry before it, whose start it times.
void addTempo(PelornPlaylist& timeline, uint32_t key, double tempo, float slide, int rowsPerBeat)
{
    auto it = timeline.tempos.try_emplace(key, Tempo{120.0, -1.0, 0}).first;
    if (it == timeline.tempos.end()) return;
    it->second.tempo = tempo;
    it->second.slide = slide;
    if (it->second.start == -1.0) it->second.start = 0.0;
    if (it != timeline.tempos.begin()) {
        auto previous = std::prev(it);
        previous->second.extra = int32_t(key);
        // The entry a clear leaves at slot 0 has no time yet (-1); it starts at 0.
        const double from = previous->second.start < 0.0 ? 0.0 : previous->second.start;
        it->second.start =
            from + double(key - previous->first) * 60.0 / (rowsPerBeat * previous->second.tempo);
    }
}

// A tempo slide's amount: "+x" slides up and "-x" down by x BPM per tick.
float slideOf(const PelornRow& cell)
{
    const int amount = HexValues[uint8_t(cell.parameter[1])];
    if (amount < 0) return 0.0f;
    return cell.parameter[0] == '+' ? float(amount) : cell.parameter[0] == '-' ? -float(amount) : 0.0f;
}

// One pattern unrolled a row at a time, so that a rebuild can stop between rows and go on later.
class PatternWalk
{
public:
    void begin(PelornModule& song, int pattern, const PelornPlaylist& timeline, int startRow, int order,
               double speed)
    {
        this->pattern = pattern;
        this->order = order;
        this->speed = speed;
        end = {kNone, kNone, speed};
        repeated = false;
        finished = pattern < 0 || pattern >= Pelorn::kPatterns || song.patterns[pattern].length() <= 0;
        if (finished) return;
        const int rows = song.patterns[pattern].length();
        rowsPerBeat = song.rowsPerQuarter > 0 ? song.rowsPerQuarter : 4;
        // The tempo the row starts at: a slide on the row before moves it on.
        const Tempo before = timeline.getTempoAt(uint32_t(std::max(timeline.length - 1, 0)));
        tempo = before.tempo;
        slid = 0.0f;
        if (timeline.length > 0 &&
            timeline.tempos.find(uint32_t(timeline.length - 1)) != timeline.tempos.end())
            slid = before.slide;
        here.reset();
        for (LoopRecord& L : loops)
            L = LoopRecord{};
        // A break to a row past the pattern's end starts it at its first row, as the players do.
        row = startRow > 0 && startRow < rows ? startRow : 0;
    }

    // Unrolls the next row; false once the pattern has ended (`end` and `repeated` then hold).
    bool step(PelornModule& song, PelornPlaylist& timeline, PlayedRows* played)
    {
        if (finished) return false;
        if (timeline.length >= timeline.capacity) return finish(played);
        if (played && order >= 0 && order < PelornOrder::kEntries && row < 256 && !here.test(size_t(row)) &&
            played->test(size_t(order) * 256 + size_t(row))) {
            repeated = true;
            return finish(played);
        }
        const PelornPattern& p = song.patterns[pattern];
        const int rows = p.length();
        if (row < 256) here.set(size_t(row));
        const uint32_t key = uint32_t(timeline.length);
        // The row's cells, looked up once for both passes below; most channels of most rows have none.
        const PelornRow* cells[PelornModule::kChannels];
        int with[PelornModule::kChannels]; // the channels that have one, in order
        int filled = 0;
        for (int c = 0; c < PelornModule::kChannels; ++c) {
            const PelornTrack* track = p.tracks.tracks[c];
            cells[c] = track && row < 256 ? track->cell(row) : nullptr;
            if (cells[c]) with[filled++] = c;
        }
        // The row's global volume commands, every channel's, before any jump cuts the walk.
        GlobalVolumeRow global{globalAfter(timeline, song)};
        for (int k = 0; k < filled; ++k) {
            const PelornRow* cell = cells[with[k]];
            applyGlobalCommand(cell->PelornSubrowData::type, cell->parameter, song.globalRange, global);
        }
        if (slid != 0.0f)
            for (int k = 1; k < int(timeline.slots[key - 1].speed); ++k)
                tempo = slidTempo(tempo, slid);
        double setTo = 0.0;
        float slide = 0.0f;
        int delay = 0; // a pattern delay plays the row's ticks that many times more
        bool ended = false;
        bool jumped = false;
        int next = row + 1;
        // Past the first row only a command moves anything: the channels without a cell are passed by.
        const int visits = row == 0 ? PelornModule::kChannels : filled;
        for (int visit = 0; visit < visits && !jumped; ++visit) {
            const int c = row == 0 ? visit : with[visit];
            const PelornRow* cell = cells[c];
            const char type = cell ? cell->PelornSubrowData::type : '.';
            const int high = cell ? HexValues[uint8_t(cell->parameter[0])] : 0;
            const int low = cell ? HexValues[uint8_t(cell->parameter[1])] : 0;
            const bool valid = cell && high >= 0 && low >= 0;
            const int value = valid ? high * 16 + low : 0;
            const int x = value >> 4, y = value & 15;

            if (type == '@' && valid && value != 0) {
                setTo = value;
                continue;
            }
            // A slide sets no tempo: the loop rules below still see it.
            if (type == '@' && cell && !valid) slide += slideOf(*cell);
            if (type == 'A' && valid && value != 0) {
                // Up to the trackers' 255 ticks a row: an imported song's long last rows last.
                speed = std::clamp(value, 1, 255);
                continue;
            }
            if (type == 'B') {
                end.jump = uint16_t(value);
                ended = true;
                continue;
            }
            if (type == 'C') {
                end.breakRow = uint16_t(value);
                ended = true;
                continue;
            }
            if (type == 'S' && valid && x == 0xE) delay = std::max(delay, y);
            const bool loopCommand = type == 'S' && x == 0xB;
            if (row != 0 && !loopCommand) continue;

            LoopRecord& L = loops[c];
            // The count rule; true when the row jumps back to the loop's start.
            auto count = [&](bool lastPass) {
                if (L.count == 0) return false;
                if (row == L.start) {
                    if (--L.count == 0 && lastPass) L.state = 5;
                    return false;
                }
                if (row != L.end) return false;
                append(timeline, order, row, speed, global.value);
                next = L.start;
                for (int k = c + 1; k < PelornModule::kChannels; ++k)
                    if (loops[k].state == 1 && loops[k].start > L.start) loops[k].state = 0;
                return true;
            };
            switch (L.state) {
            case 0:
                L.start = row;
                L.state = 1;
                break;
            case 1:
                if (loopCommand && y == 0) {
                    L.start = row;
                } else if (loopCommand) {
                    L.end = row;
                    L.count = y;
                    L.state = 3;
                    jumped = count(true);
                } else if (row == 0) {
                    jumped = count(false);
                }
                break;
            case 3:
                jumped = count(true);
                break;
            case 5:
                if (row == L.end) {
                    L.start = row;
                    L.state = 1;
                }
                break;
            default:
                break;
            }
        }
        if (!jumped) append(timeline, order, row, speed, global.value);
        if (delay > 0 && key < uint32_t(timeline.length)) {
            timeline.slots[key].speed *= delay + 1;
            timeline.slots[key].passes = uint8_t(delay + 1);
        }
        if (key < uint32_t(timeline.length))
            timeline.slots[key].globalStep = int16_t(std::clamp(global.step, -255, 255));
        // A row that sets the tempo, slides it, or follows a slide holds its own entry.
        if (setTo != 0.0) tempo = setTo;
        if ((setTo != 0.0 || slide != 0.0f || slid != 0.0f) && key < uint32_t(timeline.length))
            addTempo(timeline, key, tempo, slide, rowsPerBeat);
        slid = slide;
        row = next;
        if (ended || row >= rows) return finish(played);
        return true;
    }

    Pelorn::PatternEnd end{kNone, kNone, 0.0};
    bool repeated = false; // stopped at a row the song had played before

private:
    bool finish(PlayedRows* played)
    {
        if (played)
            for (int r = 0; r < 256; ++r)
                if (here.test(size_t(r))) played->set(size_t(order) * 256 + size_t(r));
        end.speed = speed;
        finished = true;
        return false;
    }

    int pattern = -1;
    int order = 0;
    int row = 0;
    int rowsPerBeat = 4;
    double speed = 6.0;
    double tempo = 120.0;
    float slid = 0.0f;
    bool finished = true;
    std::bitset<256> here;
    LoopRecord loops[PelornModule::kChannels];
};

// The order list unrolled into a timeline after the slots it keeps, a row at a time.
class SongWalk
{
public:
    // From order entry `order` at `speed`; `played` is to hold the rows of the kept slots.
    void begin(int order, double speed)
    {
        o = order;
        this->speed = speed;
        row = 0;
        fill = 0;
        walking = false;
        done = false;
    }

    // Unrolls up to `rows` rows (each empty row of an empty entry counts as one), taking those
    // it unrolls off the count; true once the song has ended or the timeline is full.
    bool run(PelornModule& s, PelornPlaylist& work, long& rows)
    {
        while (!done && rows > 0) {
            if (walking) {
                --rows;
                if (pattern.step(s, work, &played)) continue;
                walking = false;
                if (pattern.repeated) {
                    done = true;
                    break;
                }
                // The running speed, not the last slot's, which a pattern delay lengthens.
                speed = pattern.end.speed;
                o = pattern.end.jump != kNone ? pattern.end.jump : o + 1;
                row = pattern.end.breakRow != kNone ? pattern.end.breakRow : 0;
                continue;
            }
            if (fill > 0) {
                --rows;
                if (!append(work, o, 0, speed, fillGlobal)) fill = 1;
                if (--fill == 0) {
                    ++o;
                    row = 0;
                }
                continue;
            }
            const int length = std::min(s.order.length, PelornOrder::kEntries);
            if (o < 0 || o >= length || work.length >= work.capacity) {
                done = true;
                break;
            }
            const int n = s.order.entries[o].layer[0];
            if (n == -2) {
                ++o;
                row = 0;
            } else if (n == -1) {
                if (played.test(size_t(o) * 256)) {
                    done = true;
                    break;
                }
                played.set(size_t(o) * 256);
                fillGlobal = globalAfter(work, s);
                fill = 64;
            } else if (n == -3) {
                done = true;
            } else {
                pattern.begin(s, n, work, row, o, speed);
                walking = true;
            }
        }
        return done;
    }

    PlayedRows played; // the rows the timeline holds, by order entry and row
    bool done = true;

private:
    int o = 0;
    int row = 0; // where a break lets the next pattern start
    int fill = 0;
    int fillGlobal = 0;
    double speed = 6.0;
    bool walking = false;
    PatternWalk pattern;
};

// Where a rebuild for a context that plays the slot starts: the slots before the run of its
// order entry stay, the timeline is cut there, and the rebuild goes on from that entry at the
// speed of its first slot.
struct Resume
{
    int order;
    double speed;
};

Resume keepBefore(PelornPlaylist& t, const PelornModule& s, int slot)
{
    // A context that has not started yet (row index -1) rebuilds from the start; keeping the
    // timeline whole would put the song after the old one.
    const int at = std::max(slot, 0);
    if (at >= t.capacity) return {0, s.speed};
    int first = at;
    const uint16_t entry = t.slots[first].source;
    while (first > 0 && t.slots[first - 1].source == entry)
        --first;
    const Resume from{std::max(0, int(int16_t(t.slots[first].source))), t.slots[first].speed};
    t.length = std::min(t.length, first);
    // The old tempo entries of the rows rebuilt would outlive them.
    t.tempos.eraseFrom(uint32_t(t.length));
    if (t.tempos.empty()) t.tempos[0] = Tempo{s.tempo, -1.0, 0};
    return from;
}

// The patterns that the order list (its layers and pitch entries) names or that hold cells or a
// formula: those a song can play.
std::bitset<Pelorn::kPatterns> usedPatterns(const PelornModule& s)
{
    std::bitset<Pelorn::kPatterns> used;
    auto name = [&used](int p) {
        if (p >= 0 && p < Pelorn::kPatterns) used.set(size_t(p));
    };
    for (const PelornOrderEntry& e : s.order.entries)
        for (int p : e.layer)
            name(p);
    for (const PelornOrderPitch& e : s.order.pitches)
        name(e.layer[0]);
    for (int p = 0; p < Pelorn::kPatterns; ++p) {
        const PelornPattern& pattern = s.patterns[p];
        if (!pattern.formula.empty()) used.set(size_t(p));
        for (const PelornTrack* track : pattern.tracks.tracks)
            if (track) {
                used.set(size_t(p));
                break;
            }
    }
    return used;
}

// The rows a timeline holds count as played.
void markPlayed(const PelornPlaylist& t, PlayedRows& played)
{
    played.reset();
    for (int i = 0; i < t.length; ++i)
        if (t.slots[i].source < PelornOrder::kEntries && t.slots[i].row < 256)
            played.set(size_t(t.slots[i].source) * 256 + t.slots[i].row);
}

} // namespace

Pelorn::PatternEnd Pelorn::preparePattern(int pattern, PelornModule& song, PelornPlaylist& timeline,
                                          int startRow, int order)
{
    const double speed = timeline.length > 0 ? timeline.slots[timeline.length - 1].speed : song.speed;
    PatternWalk walk;
    walk.begin(song, pattern, timeline, startRow, order, speed);
    while (walk.step(song, timeline, nullptr)) {
    }
    return walk.end;
}

bool Pelorn::makePatternTimeline(int p, bool locked)
{
    if (p < 0 || p >= kPatterns) return false;
    PelornPlaylist& t = *patternTimelines[p];
    if (t.capacity > 0) return true;
    if (RenderThread::current()) return false;
    // Under the lock the render thread reads timelines in; two small maps, well inside 1 ms.
    if (!locked && !song.tryFor(1000)) return false;
    const bool made = t.make(song.tempo, song.speed);
    if (!locked) song.unlock();
    return made;
}

void Pelorn::preparePattern(int pattern, bool locked, PelornPlayback* playback)
{
    if (pattern < 0 || pattern >= kPatterns) return;
    // A pattern prepared on its own has been edited or is about to play.
    makePatternTimeline(pattern, locked);
    PelornModule& s = playback && playback->module ? *playback->module : song;
    PelornPlaylist& work = scratch(*this, 0, s);
    ScratchLock hold(work);
    work.clear(s.tempo, s.speed);
    const PatternEnd end = preparePattern(pattern, s, work, 0, kNone);
    work.start = end.breakRow == kNone ? 0 : end.breakRow;
    publish(song, work, *patternTimelines[pattern], locked);
}

void Pelorn::preparePatterns(bool locked, PelornPlayback* playback)
{
    PelornModule& s = playback && playback->module ? *playback->module : song;
    const std::bitset<kPatterns> used = usedPatterns(s);
    PelornPlaylist& work = scratch(*this, 1, s);
    ScratchLock hold(work);
    for (int p = 0; p < kPatterns; ++p) {
        // A timeline without room stays so while nothing plays its pattern and it holds nothing.
        if (patternTimelines[p]->capacity == 0 && (!used.test(size_t(p)) || !makePatternTimeline(p, locked)))
            continue;
        work.clear(s.tempo, s.speed);
        const PatternEnd end = preparePattern(p, s, work, 0, kNone);
        work.start = end.breakRow == kNone ? 0 : end.breakRow;
        publish(song, work, *patternTimelines[p], locked);
    }
}

void Pelorn::prepareSong(bool locked, PelornPlayback* playback, bool fromStart)
{
    PelornModule& s = playback && playback->module ? *playback->module : song;
    PelornPlaylist& target = playback && playback->timeline ? *playback->timeline : songTimeline;
    PelornPlaylist& work = scratch(*this, 2, s);
    ScratchLock hold(work);
    work.clear(s.tempo, s.speed);
    Resume from{0, s.speed};
    if (playback) {
        copyTimeline(target, work);
        if (fromStart) work.clear(s.tempo, s.speed);
        from = keepBefore(work, s, playback->slot);
    }
    SongWalk walk;
    markPlayed(work, walk.played);
    walk.begin(from.order, from.speed);
    long rows = std::numeric_limits<long>::max();
    walk.run(s, work, rows);
    publish(song, work, target, locked);
}

// A rebuild the render thread makes a part a block, on the live timeline itself: the slots
// before the rebuilt ones stay as they were, and playback never reads past what is rebuilt, as
// each row of the song walk first unrolls up to the slot it plays.
struct Pelorn::SongRebuild
{
    SongWalk walk;
    PelornPlaylist* target = nullptr; // null while none is under way
    PelornModule* song = nullptr;
    uint32_t generation = 0;           // the target's when the rebuild last wrote it
    int32_t start = 0;                 // the loop-back row it keeps
    long share = kRebuildRowsPerBlock; // the rows the block under way may still unroll
};

void Pelorn::SongRebuildDeleter::operator()(SongRebuild* rebuild) const
{
    delete rebuild;
}

void Pelorn::makeSongRebuild()
{
    songRebuild.reset(new SongRebuild);
}

void Pelorn::rebuildSongTimeline(PelornPlayback& p)
{
    SongRebuild& r = *songRebuild;
    PelornModule& s = p.module ? *p.module : song;
    PelornPlaylist& target = p.timeline ? *p.timeline : songTimeline;
    r.target = &target;
    r.song = &s;
    r.start = std::max(0, std::min(target.start, target.length - 1));
    const Resume from = keepBefore(target, s, p.slot);
    markPlayed(target, r.walk.played);
    r.walk.begin(from.order, from.speed);
    r.generation = target.generation;
    // The row that plays now, with its tempo; what follows comes a part a block.
    extendSongRebuild(p.slot);
    if (!followsHostTempo()) p.setTempo(target.getTempoAt(unsigned(std::max(p.slot, 0))));
    continueSongRebuild();
}

bool Pelorn::songRebuildUnderWay()
{
    SongRebuild& r = *songRebuild;
    if (!r.target) return false;
    // Another rebuild published since, or the main context now plays another song or timeline:
    // what this one would write is no longer the song's.
    const PelornPlayback* main = playbacks.contexts[0];
    const bool same = main && (main->timeline ? main->timeline : &songTimeline) == r.target &&
                      (main->module ? main->module : &song) == r.song && r.generation == r.target->generation;
    if (!same) r.target = nullptr;
    return same;
}

void Pelorn::advanceSongRebuild(long& rows, int checked)
{
    if (!songRebuildUnderWay()) return;
    SongRebuild& r = *songRebuild;
    PelornPlaylist& target = *r.target;
    const bool done = r.walk.run(*r.song, target, rows);
    // The main context's next tempo entry is the first after the last row whose entry it has
    // looked for, which the rows just unrolled may have added.
    if (!followsHostTempo()) {
        const auto next = target.tempos.upper_bound(uint32_t(std::max(checked, 0)));
        playbacks.contexts[0]->tempo.extra = next != target.tempos.end() ? int32_t(next->first) : 0;
    }
    if (!done) return;
    target.start = std::max(0, std::min(r.start, target.length - 1));
    r.target = nullptr;
}

void Pelorn::continueSongRebuild(bool newBlock)
{
    SongRebuild& r = *songRebuild;
    if (newBlock) r.share = kRebuildRowsPerBlock;
    const PelornPlayback* main = playbacks.contexts[0];
    if (main && r.share > 0) advanceSongRebuild(r.share, main->slot);
}

void Pelorn::extendSongRebuild(int slot)
{
    // Rows playback needs are unrolled whatever is left of the share, and count against it.
    while (songRebuildUnderWay() && songRebuild->target->length <= slot) {
        const long needed = std::max(1L, long(slot) + 1 - songRebuild->target->length);
        long rows = needed;
        // Before the slot's row looks for its tempo entry.
        advanceSongRebuild(rows, slot - 1);
        songRebuild->share -= needed - rows;
    }
}

void Pelorn::preparePlayback(int what, int pattern, bool locked, PelornPlayback* playback)
{
    if (what & 1) prepareSong(locked, playback, false);
    if (what & 2) {
        if (pattern >= 0) {
            preparePattern(pattern, locked, playback);
        } else {
            // The patterns that are playing: context 0's first, then the other busy contexts'.
            for (int i = 0; i < PelornPlaybacks::kContexts; ++i) {
                PelornPlayback* c = playbacks.contexts[i];
                if (!c || !c->pattern || (i != 0 && c->state == PelornPlaybackInfo::Idle)) continue;
                preparePattern(c->pattern->index, locked, playback);
            }
        }
    }
    if (what & 4) preparePatterns(locked, playback);
}

} // namespace Qx
