// A parsed score to pages: the voices walked into timed events, accidentals and ties resolved
// per staff, one column of x positions shared by every staff (so simultaneous events and bar
// lines align), duration-proportional spacing with minimum widths, systems broken at bar lines
// to the page width and at forced breaks, staves stacked by what sticks out of them.
#include "platform/guido/GuidoScore.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <new>
#include <set>

namespace GuidoEngine {

bool colourOf(const std::string& text, std::uint32_t* out);
bool staffRangeOf(const std::string& text, int* first, int* last);

namespace {

// One staff space, the unit of the sizes below; a staff position is half of it.
constexpr double kSp = kSpace;
// Times are sums of fractions held in doubles. Two that differ by less than this count as the same
// moment.
constexpr double kEps = 1e-9;
// A staff draws at most this many automatic bar lines; durations beyond get none.
constexpr long kMaxBars = 100000;
// The shortest value written.
constexpr double kSmallest = 1.0 / 128;

// A part of an event as one symbol: start, length, the value shown and its dots.
struct Piece
{
    // In spelled pieces base is the undotted value: a dotted quarter has d 0.375, base 0.25 and
    // one dot.
    double t, d, base;
    int dots;
    bool wholeBar = false, approximate = false;
};

// One note head. Builder fills pitch, colour and tie ranges; placePitches sets pos, accidentals
// sets the sign and its column, and drawEvent sets displaced, x and y.
struct Head
{
    int step = 0, octave = 1, alter = 0;
    int pos = 0;             // half spaces above the bottom line
    std::vector<int> ranges; // open tie ranges
    bool coloured = false;
    std::uint32_t colour = 0;
    bool tiedFrom = false; // continues a tie: no accidental
    int accidental = 99;   // to draw: -2..2, 99 none
    // Column 0 stands next to the heads; higher ones lie farther left.
    int accColumn = 0;
    bool displaced = false;
    double x = 0, y = 0; // when placed
};

struct Fingering
{
    std::string text;
    double dx = 0, dy = 0; // half spaces
};

// A note or chord, a rest or an empty moment of one voice. staff holds the staff's number while
// Builder works and becomes an index into staves in makeStaves.
struct Ev
{
    double t = 0, d = 0;
    char kind = 'n'; // n notes, r rest, e empty
    int staff = 0;   // index into the sorted staves
    int voice = 0;
    int dots = 0;
    double base = 0.25; // undotted value
    std::vector<Head> heads;
    bool coloured = false;
    std::uint32_t colour = 0;
    std::vector<Fingering> fingerings;
    int column = 0;
    int stem = 0;             // +1 up, -1 down
    bool beamsOff = false;    // the text asks for flags
    bool wholeBar = false;    // a rest that fills its bar
    bool approximate = false; // no written value holds its length
    // Index into Layout::beams, or -1 for an event outside a beamed group.
    int group = -1;           // of beamed notes
    // Set again for each system that shows the group, because a system break can leave one of its
    // notes alone.
    bool beamedHere = false;  // beamed within the system being drawn
};

struct Accol
{
    int first, last; // staff numbers
    std::string type;
};

// Indices into the event list and into the events' heads. Whatever rebuilds the event list has to
// renumber them, as splitEvents does.
struct Tie
{
    int fromEvent, fromHead, toEvent, toHead;
};

struct ClefMark
{
    double t;
    int staffNumber;
    std::string name;
};

// mark is the text under the bracket. A format starting or ending with '|' draws the hook at that
// end.
struct Volta
{
    double t0, t1;
    int staffNumber;
    std::string mark, format;
};

struct Instr
{
    int staffNumber;
    std::string name;
    double dx, dy;
};

struct Staff
{
    int number = 0;
    std::vector<ClefMark> clefs; // in time order
    double meter = 0;            // bar length in whole notes; 0 none
    std::string meterText;       // "4/4", "C", "C/"
    std::vector<double> bars;
    std::vector<double> endBars;
    double beat = 0.25;       // the span a beam may join
    // Coarse to fine; front() is the bar's length, or 1.0 on a staff without a meter.
    std::vector<double> grid; // metric levels from the bar down, where long values are cut
    int voicesWithNotes = 0;
    int firstVoice = -1;
    // Half-space positions; the start values are the top and bottom staff lines, so the extents
    // cover at least the staff.
    int maxPos = 8, minPos = 0;
    bool volta = false, fingering = false;
    double above = 0, below = 0;
};

// Converts by the parameter's unit. A bare 2 in a pageFormat tag is 20 mm, because that caller
// passes 10.0 as the default unit; instr offsets pass half a staff space.
double lengthMm(const Param& q, double defaultUnit)
{
    const std::string& u = q.unit;
    const double unit = u == "mm"   ? 1.0
                        : u == "cm" ? 10.0
                        : u == "in" ? 25.4
                        : u == "pt" ? 25.4 / 72.0
                        : u == "hs" ? kSp / 2
                                    : defaultUnit;
    return q.number * unit;
}

// Finds a parameter by name, or an unnamed one by its place among the unnamed ones, whichever
// comes first in the list. With the default -1 only the name counts. The pointer leads into the
// tag and lives as long as it.
const Param* named(const Tag& t, const char* name, int positional = -1)
{
    int index = 0;
    for (const Param& q : t.params) {
        if (q.name == name) return &q;
        if (q.name.empty() && index++ == positional) return &q;
    }
    return nullptr;
}

// The diatonic index of the bottom line of a clef (c1 = 7).
int bottomLine(const std::string& clef)
{
    // Indices are step + 7 × octave, so the bass clef's bottom line is step 4 of octave -1, or -3.
    // On a treble staff (bottom 9) step 4 of octave 1 is 11 and stands at position 2, the second
    // line. Names not listed, "none" among them, read as treble.
    if (clef == "bass" || clef == "f" || clef == "f4") return 4 - 7;
    if (clef == "treble+8") return 2 + 14;
    if (clef == "bass-8") return 4 - 14;
    if (clef == "treble+15") return 2 + 21;
    return 2 + 7;
}

bool isBass(const std::string& clef)
{
    return clef == "bass" || clef == "f" || clef == "f4" || clef == "bass-8";
}

// Walks the voices into events and marks.
class Builder
{
public:
    // Voice after voice, so resolveTies can limit itself to the stretch the current voice added.
    std::vector<Ev> events;
    std::vector<Tie> ties;
    std::vector<ClefMark> clefs;
    std::vector<Volta> voltas;
    std::vector<Instr> instrs;
    std::vector<std::pair<int, double>> meters; // staff number, bar length
    std::vector<std::pair<int, std::string>> meterTexts;
    std::vector<std::pair<int, double>> endBars;
    std::vector<double> newSystems;
    std::vector<Accol> accols;
    // The set's ascending order becomes the order of the staves from top to bottom.
    std::set<int> staffNumbers;
    Page page;
    double systemDx = 0;
    bool havePage = false;

    // Walks one voice from time 0. Its staff is index + 1 unless a staff tag among the leading
    // tags names another; tie resolution follows once all of the voice's events exist.
    void voice(const Voice& v, int index)
    {
        State s;
        s.staff = index + 1;
        s.voice = index;
        firstOfVoice = int(events.size());
        // The staff a voice draws on is the one its first staff tag names.
        for (const Item& it : v)
            if (it.type == Item::kTag && it.tag.name == "staff") {
                // Looked up ahead of the walk, so that a clef or meter written before the staff
                // tag is filed under the right staff.
                if (const Param* q = named(it.tag, "id", 0)) s.staff = int(q->number);
                break;
            } else if (it.type != Item::kTag) {
                break;
            }
        staffNumbers.insert(s.staff);
        items(v, s);
        resolveTies(firstOfVoice);
    }

private:
    // What carries over from one event of a voice to the next: time, duration, octave, colours,
    // open ties and fingerings. Each voice starts with a fresh one.
    struct State
    {
        double t = 0;
        long num = 1, den = 4;
        int dots = 0;
        int octave = 1;
        int staff = 1;
        int voice = 0;
        bool noteColoured = false, restColoured = false;
        bool beamsOff = false;
        std::uint32_t noteColour = 0, restColour = 0;
        std::vector<int> ties;
        std::vector<std::pair<int, int>> tieIds; // tag id, range
        std::vector<Fingering> fingerings;
    };

    // Not reset between voices, so a range number stands for one tie range in the whole score.
    int nextRange = 1;
    int firstOfVoice = 0;

    void items(const std::vector<Item>& list, State& s)
    {
        for (const Item& it : list) {
            if (it.type == Item::kTag)
                tag(it.tag, s);
            else if (it.type == Item::kEvent)
                event(it.event, s, nullptr);
            else
                chord(it, s);
        }
    }

    // A written duration replaces value and dots; dots alone keep the value; neither repeats the
    // last duration. A quarter with two dots has base 0.25 and lasts 0.25 + 0.125 + 0.0625 =
    // 0.4375.
    double duration(const Event& e, State& s, int& dots, double& base)
    {
        if (e.durationGiven) {
            s.num = e.num;
            s.den = e.den;
            s.dots = e.dots;
        } else if (e.dots) {
            s.dots = e.dots;
        }
        dots = s.dots;
        base = double(s.num) / double(s.den);
        double d = base;
        for (int i = 0, h = 1; i < dots; ++i, h *= 2)
            d += base / (2.0 * h);
        return d;
    }

    // One event at the voice's time; in a chord (chordEvent set) the notes join that event.
    void event(const Event& e, State& s, Ev* chordEvent)
    {
        Ev ev;
        ev.t = s.t;
        ev.staff = s.staff;
        ev.voice = s.voice;
        ev.kind = e.kind;
        ev.d = duration(e, s, ev.dots, ev.base);
        if (e.kind == 'n') {
            if (e.octaveGiven) s.octave = e.octave;
            Head h;
            h.step = e.step;
            h.octave = s.octave;
            h.alter = e.accidental;
            // The head remembers which tie ranges were open when it was read; resolveTies compares
            // these lists later.
            h.ranges = s.ties;
            h.coloured = s.noteColoured;
            h.colour = s.noteColour;
            ev.heads.push_back(h);
            ev.coloured = s.noteColoured;
            ev.colour = s.noteColour;
        } else if (e.kind == 'r') {
            ev.coloured = s.restColoured;
            ev.colour = s.restColour;
        }
        ev.fingerings = s.fingerings;
        ev.beamsOff = s.beamsOff;
        if (chordEvent) {
            Ev& c = *chordEvent;
            // The placeholder and empty members give way to the new member, and a rest gives way
            // to a note. The member brings its value, dots and heads; otherwise its heads join
            // those already there.
            if (c.kind == 'e' || (c.kind == 'r' && ev.kind == 'n') || c.d < 0) {
                const double cd = c.d;
                // Read before the assignment overwrites it. The placeholder's -1 loses against any
                // real length, and a longer earlier member keeps the chord's length.
                c = ev;
                if (cd > c.d) c.d = cd;
            } else {
                for (Head& h : ev.heads)
                    c.heads.push_back(h);
                if (ev.d > c.d) c.d = ev.d;
                for (Fingering& f : ev.fingerings)
                    c.fingerings.push_back(f);
            }
            return;
        }
        events.push_back(std::move(ev));
        s.t += events.back().d;
    }

    // Gathers the members into one event at the voice's time and then advances by the longest of
    // them: a quarter together with a half moves the voice on by 0.5.
    void chord(const Item& it, State& s)
    {
        Ev c;
        c.t = s.t;
        c.d = -1; // no member yet
        c.kind = 'e';
        c.staff = s.staff;
        c.voice = s.voice;
        for (const auto& member : it.members) {
            for (const Item& m : member) {
                if (m.type == Item::kTag) {
                    tag(m.tag, s, &c);
                } else if (m.type == Item::kEvent) {
                    event(m.event, s, &c);
                } else {
                    chord(m, s); // a chord inside a chord: taken as a chord of its own
                }
            }
        }
        if (c.d < 0) return; // "{ }" takes no time
        const double d = c.d;
        events.push_back(std::move(c));
        s.t += d;
    }

    // Applies a tag at the voice's current time. Tags that enclose music walk it through inner and
    // pass chordEvent on, so that notes under a tag inside a chord still join that chord.
    void tag(const Tag& t, State& s, Ev* chordEvent = nullptr)
    {
        const std::string& n = t.name;
        if (n == "staff") {
            if (const Param* q = named(t, "id", 0)) s.staff = int(q->number);
            staffNumbers.insert(s.staff);
        } else if (n == "beamsOff") {
            s.beamsOff = true;
        } else if (n == "accol") {
            const Param* range = named(t, "range");
            const Param* type = named(t, "type");
            int first = 0, last = 0;
            if (range && staffRangeOf(range->text, &first, &last))
                accols.push_back({first, last, type ? type->text : "standard"});
        } else if (n == "clef") {
            const Param* q = named(t, "type", 0);
            clefs.push_back({s.t, s.staff, q ? q->text : "treble"});
        } else if (n == "meter") {
            const Param* q = named(t, "type", 0);
            const std::string m = q ? q->text : "4/4";
            double length = 1.0;
            if (m == "C/") {
                length = 1.0;
            } else if (m != "C") {
                const auto slash = m.find('/');
                // The bar length in whole notes: "6/8" gives 0.75. "C" and "C/" keep 1.0.
                length = std::stod(m.substr(0, slash)) / std::stod(m.substr(slash + 1));
            }
            meters.push_back({s.staff, length});
            meterTexts.push_back({s.staff, m});
        } else if (n == "pageFormat") {
            havePage = true;
            const char* keys[] = {"w", "h", "lm", "tm", "rm", "bm"};
            double* fields[] = {&page.width, &page.height, &page.lm, &page.tm, &page.rm, &page.bm};
            // keys and fields are parallel arrays. A dimension the tag leaves out keeps its value.
            for (int i = 0; i < 6; ++i)
                if (const Param* q = named(t, keys[i])) *fields[i] = lengthMm(*q, 10.0);
        } else if (n == "systemFormat") {
            if (const Param* q = named(t, "dx")) systemDx = lengthMm(*q, kSp / 2);
        } else if (n == "instr") {
            const Param* q = named(t, "name", 0);
            const Param* dx = named(t, "dx");
            const Param* dy = named(t, "dy");
            if (q && !q->text.empty())
                instrs.push_back(
                    {s.staff, q->text, dx ? lengthMm(*dx, kSp / 2) : 0, dy ? lengthMm(*dy, kSp / 2) : 0});
        } else if (n == "tie") {
            // The range is open just while the contents are read, so the notes inside carry its
            // number and later ones do not.
            s.ties.push_back(nextRange++);
            inner(t, s, chordEvent);
            s.ties.pop_back();
        } else if (n == "tieBegin") {
            // Point tags open and close this range, so it can overlap others without nesting; the
            // id pairs the two ends.
            s.tieIds.push_back({t.id, nextRange});
            s.ties.push_back(nextRange++);
        } else if (n == "tieEnd") {
            // Searches from the newest range back. An end without an id (0) closes the latest one;
            // an end whose id matches nothing changes nothing.
            for (std::size_t i = s.tieIds.size(); i-- > 0;) {
                if (t.id != 0 && s.tieIds[i].first != t.id) continue;
                const int range = s.tieIds[i].second;
                s.tieIds.erase(s.tieIds.begin() + long(i));
                s.ties.erase(std::remove(s.ties.begin(), s.ties.end(), range), s.ties.end());
                break;
            }
        } else if (n == "noteFormat" || n == "restFormat") {
            const bool notes = n == "noteFormat";
            bool& on = notes ? s.noteColoured : s.restColoured;
            std::uint32_t& colour = notes ? s.noteColour : s.restColour;
            // With a range the colour holds for the enclosed music and the old one returns
            // afterwards; without a range it stays for the rest of the voice or until changed.
            const bool savedOn = on;
            const std::uint32_t saved = colour;
            if (const Param* q = named(t, "color")) on = colourOf(q->text, &colour);
            if (t.range) {
                inner(t, s, chordEvent);
                on = savedOn;
                colour = saved;
            }
        } else if (n == "endBar") {
            endBars.push_back({s.staff, s.t});
        } else if (n == "newSystem") {
            newSystems.push_back(s.t);
        } else if (n == "volta") {
            const Param* mark = named(t, "mark", 0);
            const Param* format = named(t, "format");
            // inner moves the voice's time, so the start is taken before it and the end after it.
            const double t0 = s.t;
            inner(t, s, chordEvent);
            voltas.push_back({t0, s.t, s.staff, mark ? mark->text : "", format ? format->text : "|-|"});
        } else if (n == "fingering") {
            const Param* text = named(t, "text", 0);
            const Param* dx = named(t, "dx");
            const Param* dy = named(t, "dy");
            // Each event read inside the range copies the open fingerings, so nested tags add up.
            s.fingerings.push_back(
                {text ? text->text : "", dx ? lengthMm(*dx, 1.0) : 0, dy ? lengthMm(*dy, 1.0) : 0});
            inner(t, s, chordEvent);
            s.fingerings.pop_back();
        } else if (t.range) { // beamsOff, space and the other point tags take no range
            inner(t, s, chordEvent);
        }
    }

    // Outside a chord the contents are ordinary music that advances time; inside one they are
    // further members of it.
    void inner(const Tag& t, State& s, Ev* chordEvent)
    {
        if (!chordEvent) {
            items(t.inner, s);
            return;
        }
        for (const Item& m : t.inner) {
            if (m.type == Item::kTag)
                tag(m.tag, s, chordEvent);
            else if (m.type == Item::kEvent)
                event(m.event, s, chordEvent);
        }
    }

    // A note ties to the next note of the same pitch that starts where it ends, when both lie
    // in one tie range of the voice.
    void resolveTies(int first)
    {
        const int end = int(events.size());
        for (int a = first; a < end; ++a) {
            for (int ha = 0; ha < int(events[a].heads.size()); ++ha) {
                const Head& h = events[a].heads[ha];
                if (h.ranges.empty()) continue;
                const double at = events[a].t + events[a].d;
                // The search is bounded to the next 63 events of the voice, which keeps a long
                // voice from costing quadratic time.
                for (int b = a + 1; b < end && b < a + 64; ++b) {
                    if (events[b].t > at + kEps) break;
                    if (std::fabs(events[b].t - at) > kEps) continue;
                    for (int hb = 0; hb < int(events[b].heads.size()); ++hb) {
                        const Head& g = events[b].heads[hb];
                        // Step, octave and alteration must all agree: a sharpened note does not
                        // tie to its natural.
                        if (g.step != h.step || g.octave != h.octave || g.alter != h.alter) continue;
                        // Two notes of one pitch that carry ranges 3 and 4 stay separate; both
                        // must carry the same number.
                        bool shared = false;
                        for (int r : g.ranges)
                            shared =
                                shared || std::find(h.ranges.begin(), h.ranges.end(), r) != h.ranges.end();
                        if (shared) {
                            ties.push_back({a, ha, b, hb});
                            events[b].heads[hb].tiedFrom = true;
                        }
                    }
                }
            }
        }
    }
};

// Where column times meet: sorted, merged within a tolerance.
int columnOf(const std::vector<double>& times, double t)
{
    // The first column not earlier than t, give or take kEps; a time past the end gives the last
    // column.
    auto it = std::lower_bound(times.begin(), times.end(), t - kEps);
    if (it == times.end()) return int(times.size()) - 1;
    return int(it - times.begin());
}

// A moment at which something happens on some staff. x is the left edge of its note heads; lead
// reaches left from there, right reaches right, and gap leads to the next column's x.
struct Column
{
    double t = 0;
    bool bar = false, endBar = false, events = false, newSystem = false;
    double lead = 0;     // from the bar line (or the column's left) to the note heads
    double clefLead = 0; // of that, the room for a clef change
    double right = 0;    // what the column's symbols need after the heads' left edge
    double gap = 0;      // to the next column
    double x = 0;
};

// Lays out one score. The steps of run hand their results on through the members and append to
// them, so an object serves a single run.
class Layout
{
public:
    Layout(const GuidoAR& ar, const GuidoLayoutSettings& settings) : ar(ar), settings(settings) {}

    // The order of the steps matters. Staves supply the meters by which events are cut; cutting
    // and spelling renumber events, so they precede all steps that store event indices. Positions
    // come before beams and accidentals, which read them; accidental columns decide the width of
    // time columns; and systems can be broken only once gaps and page width are known.
    void run(GuidoGR& gr)
    {
        for (std::size_t v = 0; v < ar.voices.size(); ++v)
            b.voice(ar.voices[v], int(v));
        makeStaves();
        cutAtBarLines();
        spellValues();
        placePitches();
        beamGroups();
        accidentals();
        makeColumns();
        pageSetup();
        breakSystems();
        place(gr);
    }

private:
    // Held by reference, as are the settings: both must outlive the run.
    const GuidoAR& ar;
    const GuidoLayoutSettings& settings;
    Builder b;
    std::vector<Staff> staves;
    // From staff number, as the score writes it, to index in staves.
    std::map<int, int> staffIndex;
    std::vector<double> times;
    std::vector<Column> cols;
    // A system's break column is also the next system's first: its bar line closes the one, its
    // notes open the other.
    std::vector<std::pair<int, int>> systems; // first column, break column
    double endTime = 0;
    double available = 0, left = 0;
    // An average head width for spacing; drawing takes the real width from the glyph.
    double headW = 1.3 * kSp;
    std::vector<int> byColumn;
    // For each system, the indices of the ties that start or end in it.
    std::vector<std::vector<int>> tiesOf;
    std::vector<std::vector<int>> beams;   // events of each beamed group
    std::vector<std::vector<int>> beamsOf; // groups each system shows
    std::vector<char> tiedOn;              // events tied to a later one
    long budget = 20000;                   // pieces cutting may add, so bad input stays bounded

    // The last listed clef that starts at or before t; treble when there is none.
    std::string clefAt(const Staff& s, double t) const
    {
        std::string c = "treble";
        for (const ClefMark& m : s.clefs)
            if (m.t <= t + kEps) c = m.name;
        return c;
    }

    // Creates a staff for each number seen, files the marks under it and derives its bar lines.
    // From here on an event's staff is an index.
    void makeStaves()
    {
        for (int n : b.staffNumbers) {
            staffIndex[n] = int(staves.size());
            Staff s;
            s.number = n;
            staves.push_back(s);
        }
        for (const ClefMark& c : b.clefs)
            staves[staffIndex[c.staffNumber]].clefs.push_back(c);
        // The first meter given for a staff holds for the whole piece; 0 marks a staff that has
        // none yet, and later meters are passed over.
        for (auto& [n, length] : b.meters)
            if (staves[staffIndex[n]].meter == 0) staves[staffIndex[n]].meter = length;
        for (auto& [n, text] : b.meterTexts)
            if (staves[staffIndex[n]].meterText.empty()) staves[staffIndex[n]].meterText = text;
        for (Ev& e : b.events) {
            e.staff = staffIndex[e.staff];
            endTime = std::max(endTime, e.t + e.d);
        }
        for (auto& [n, t] : b.endBars) {
            staves[staffIndex[n]].endBars.push_back(t);
            endTime = std::max(endTime, t);
        }
        for (Staff& s : staves)
            std::sort(s.endBars.begin(), s.endBars.end());
        // Counts only voices that have notes, so a voice of mere rests does not force the stems of
        // the other voice one way.
        std::vector<std::set<int>> noteVoices(staves.size());
        for (const Ev& e : b.events)
            if (e.kind == 'n') noteVoices[e.staff].insert(e.voice);
        for (std::size_t i = 0; i < staves.size(); ++i) {
            Staff& s = staves[i];
            s.voicesWithNotes = int(noteVoices[i].size());
            s.firstVoice = noteVoices[i].empty() ? -1 : *noteVoices[i].begin();
            meterGrid(s);
            if (s.meter > 0) {
                // The small addition keeps a last bar line that rounding puts just past the end. A
                // meter of 0.75 and a length of 3 give four lines, the last at 3.
                const long count = long(std::floor(endTime / s.meter + 1e-6));
                for (long k = 1; k <= count && k <= kMaxBars; ++k)
                    s.bars.push_back(double(k) * s.meter);
            }
        }
        for (const Volta& v : b.voltas)
            staves[staffIndex[v.staffNumber]].volta = true;
    }

    // The metric levels of a staff's meter: the bar, its half when it divides in two, the beat
    // (a dotted quarter in compound time), then its halves (thirds of a compound beat first).
    static void meterGrid(Staff& s)
    {
        // Without a meter the staff is treated as 4/4 for beats and cuts but gets no bar lines.
        const double bar = s.meter > 0 ? s.meter : 1.0;
        long n = 4, d = 4;
        if (s.meterText == "C/") {
            n = 2, d = 2;
        } else if (!s.meterText.empty() && s.meterText[0] != 'C') {
            const auto slash = s.meterText.find('/');
            n = std::atol(s.meterText.substr(0, slash).c_str());
            d = std::atol(s.meterText.substr(slash + 1).c_str());
        }
        const bool compound = d >= 8 && n % 3 == 0;
        // 6/8 is compound: its beat is 3/8 = 0.375. 5/8 is not and beams by quarters, min(0.25,
        // 0.625) = 0.25. 3/4 takes its denominator, 0.25.
        s.beat = compound ? 3.0 / double(d) : d >= 8 ? std::min(0.25, bar) : 1.0 / double(d);
        s.grid.assign(1, bar);
        // For 4/4 the grid is 1, 0.5, 0.25, 0.125 and so on. In 6/8 half the bar equals the beat,
        // so it is left for the next line to add once: 0.75, 0.375, 0.125, 0.0625.
        if (n % 2 == 0 && bar / 2 > s.beat + kEps) s.grid.push_back(bar / 2);
        if (s.beat < bar - kEps) s.grid.push_back(s.beat);
        double level = compound ? s.beat / 3 : s.beat / 2;
        for (; level >= kSmallest - kEps; level /= 2)
            s.grid.push_back(level);
    }

    // The value and dots of a single symbol that lasts d, when there is one.
    static bool writtenValue(double d, double& base, int& dots)
    {
        // With k dots a value lasts base × (2 - 1/2^k), so dividing gives the base back. For
        // 0.375, k = 0 fails and k = 1 gives 0.25: a dotted quarter.
        for (int k = 0; k <= 2; ++k) {
            const double b = d / (2.0 - std::ldexp(1.0, -k));
            int exponent = 0;
            // frexp returns a mantissa of exactly 0.5 for powers of two, which are the values a
            // symbol can have.
            const double mantissa = std::frexp(b, &exponent);
            if (std::fabs(mantissa - 0.5) < 1e-9 && b <= 1.0 + kEps && b >= kSmallest - kEps) {
                base = b;
                dots = k;
                return true;
            }
        }
        return false;
    }

    // A length made of values of the engine's smallest note.
    static bool dyadic(double d)
    {
        // Counts in steps of 1/512. A triplet eighth of 1/12 is 42.67 steps and fails, which keeps
        // spell from cutting it into ever smaller parts.
        const double units = d / (kSmallest / 4);
        return std::fabs(units - std::round(units)) < 1e-6;
    }

    // Replaces each event by the pieces cut() gives it (start, length, value, dots); pieces of
    // a note are tied head by head, and the text's ties move to the first and last piece.
    template <class Cut> void splitEvents(Cut cut)
    {
        std::vector<Ev> out;
        out.reserve(b.events.size());
        // Where each old event's first and last piece land in the new list, needed to renumber the
        // ties.
        std::vector<int> firstOf(b.events.size()), lastOf(b.events.size());
        std::vector<Tie> ties;
        std::vector<Piece> pieces;
        for (std::size_t i = 0; i < b.events.size(); ++i) {
            Ev& e = b.events[i];
            pieces.clear();
            if (e.kind != 'e') cut(e, pieces);
            firstOf[i] = int(out.size());
            // An empty piece list means the event stays as it is.
            if (pieces.empty()) {
                out.push_back(std::move(e));
            } else {
                for (std::size_t k = 0; k < pieces.size(); ++k) {
                    Ev p = e;
                    p.t = pieces[k].t;
                    p.d = pieces[k].d;
                    p.base = pieces[k].base;
                    p.dots = pieces[k].dots;
                    p.wholeBar = pieces[k].wholeBar;
                    p.approximate = pieces[k].approximate;
                    if (k > 0) {
                        // A fingering belongs to the note's start, so continuation pieces drop it.
                        p.fingerings.clear();
                        for (Head& h : p.heads)
                            h.tiedFrom = true;
                        // The piece before this one is the last in out, and this one will take the
                        // next index. Pieces have the same heads in the same order, so head h ties
                        // to head h.
                        const int from = int(out.size()) - 1;
                        if (p.kind == 'n')
                            for (int h = 0; h < int(p.heads.size()); ++h)
                                ties.push_back({from, h, from + 1, h});
                    }
                    out.push_back(std::move(p));
                }
            }
            lastOf[i] = int(out.size()) - 1;
        }
        // A tie from the text leaves the last piece of its first note and enters the first piece
        // of its second.
        for (const Tie& t : b.ties)
            ties.push_back({lastOf[t.fromEvent], t.fromHead, firstOf[t.toEvent], t.toHead});
        b.events.swap(out);
        b.ties.swap(ties);
    }

    // An event that crosses bar lines becomes notes tied across them (rests are only cut).
    void cutAtBarLines()
    {
        splitEvents([&](const Ev& e, std::vector<Piece>& pieces) {
            const Staff& s = staves[e.staff];
            if (s.meter <= 0) return;
            const double end = e.t + e.d;
            // The next bar line after the start; the tolerance treats a start a hair before a line
            // as lying on it.
            double bar = (std::floor(e.t / s.meter + 1e-9) + 1) * s.meter;
            // Nothing to cut: the empty list makes splitEvents keep the event whole.
            if (bar >= end - kEps || bar > double(kMaxBars) * s.meter) return;
            double t = e.t;
            // In 4/4 a half note at 0.75 becomes 0.25 before the line at 1 and 0.25 after it. When
            // the budget runs out the remainder stays one piece.
            while (bar < end - kEps && bar <= double(kMaxBars) * s.meter && budget > 0) {
                // base and dots are still those of the uncut note; spellValues sets them for the
                // new lengths.
                pieces.push_back({t, bar - t, e.base, e.dots});
                t = bar;
                bar += s.meter;
                --budget;
            }
            pieces.push_back({t, end - t, e.base, e.dots});
        });
    }

    // Every event gets the value and dots it shows; one that no single symbol shows becomes
    // several, cut where the meter's coarsest level falls inside it.
    void spellValues()
    {
        splitEvents([&](const Ev& e, std::vector<Piece>& pieces) {
            const Staff& s = staves[e.staff];
            const double bar = s.grid.front();
            const double barStart = std::floor(e.t / bar + 1e-9) * bar;
            // A rest that fills its bar shows as a whole rest in any meter, so a 3/4 bar's 0.75 is
            // not spelled as a dotted half.
            if (e.kind == 'r' && s.meter > 0 && std::fabs(e.t - barStart) < kEps &&
                std::fabs(e.d - bar) < kEps) {
                Piece p{e.t, e.d, 1.0, 0};
                p.wholeBar = true;
                pieces.push_back(p);
                return;
            }
            spell(s, barStart, e.t, e.d, pieces, 0);
        });
    }

    // Writes the span from t to t + d as one or more pieces, splitting it in two and recursing.
    // depth and budget bound the work, and a span past either limit ends as one approximate piece.
    void spell(const Staff& s, double barStart, double t, double d, std::vector<Piece>& pieces, int depth)
    {
        Piece p{t, d, 0.25, 0};
        // what starts off the beat ends at the next beat, so the beat shows
        const double beat = barStart + std::floor((t - barStart) / s.beat + 1e-9) * s.beat;
        // In 4/4 a length of 0.5 starting at 0.125 is cut at the beat 0.25: an eighth tied to a
        // dotted quarter. A span that ends within its beat is not cut here.
        if (t - beat > kEps && beat + s.beat < t + d - kEps && dyadic(d) && dyadic(t) && depth < 24 &&
            budget > 0) {
            --budget;
            spell(s, barStart, t, beat + s.beat - t, pieces, depth + 1);
            spell(s, barStart, beat + s.beat, t + d - beat - s.beat, pieces, depth + 1);
            return;
        }
        if (writtenValue(d, p.base, p.dots)) {
            pieces.push_back(p);
            return;
        }
        if (dyadic(d) && depth < 24 && budget > 0) {
            // For 0.625 from the bar's start in 4/4, the level 1 has no cut inside, the level 0.5
            // cuts at 0.5, and a half and an eighth result.
            for (double level : s.grid) {
                double cut = barStart + (std::floor((t - barStart) / level + 1e-9) + 1) * level;
                if (cut >= t + d - kEps) continue;
                // of the cuts at this level, one that leaves two written values, else the
                // middle one (long spans of many bars' worth halve rather than peel)
                const long count = long(std::ceil((t + d - kEps - cut) / level));
                bool found = false;
                // At most 64 cuts are tried at a level, so a very long note costs little.
                for (long k = 0; k < count && k < 64 && !found; ++k) {
                    double b1, b2;
                    int d1, d2;
                    const double c = cut + double(k) * level;
                    found = writtenValue(c - t, b1, d1) && writtenValue(t + d - c, b2, d2);
                    if (found) cut = c;
                }
                // With five possible cuts this moves on two levels, to the third one.
                if (!found) cut += double(std::max(0L, (count - 1) / 2)) * level;
                --budget;
                spell(s, barStart, t, cut - t, pieces, depth + 1);
                spell(s, barStart, cut, t + d - cut, pieces, depth + 1);
                return;
            }
        }
        // a tuplet's length (or one past the limits) shows as the value it stands for
        p.approximate = true;
        // The power of two at or below 1.5 times the length: a triplet eighth gives 1/12 × 1.5 =
        // 0.125, shown as an eighth; a fifth of a quarter gives 0.075, shown as a sixteenth.
        p.base =
            std::clamp(std::ldexp(1.0, int(std::floor(std::log2(std::max(d, 1e-9) * 1.5)))), kSmallest, 1.0);
        pieces.push_back(p);
    }

    // Eighths and shorter of one voice within one beat are beamed; a rest, a longer note, a
    // gap, a beat or a forced system break ends a group. A group's stems point one way.
    void beamGroups()
    {
        // One lane per staff and voice, so notes of different voices do not share a beam.
        std::map<std::pair<int, int>, std::vector<int>> lanes;
        for (int i = 0; i < int(b.events.size()); ++i)
            lanes[{b.events[i].staff, b.events[i].voice}].push_back(i);
        std::vector<int> group;
        // A group of one is dropped, and its note keeps group -1 and draws flags.
        const auto flush = [&] {
            if (group.size() >= 2) {
                for (int i : group)
                    b.events[i].group = int(beams.size());
                beams.push_back(group);
            }
            group.clear();
        };
        for (auto& [lane, list] : lanes) {
            // Stable and tolerant: events at the same moment keep their order in the list.
            std::stable_sort(list.begin(), list.end(),
                             [&](int x, int y) { return b.events[x].t < b.events[y].t - kEps; });
            const Staff& s = staves[lane.first];
            const double bar = s.grid.front();
            // The start of the beat that holds t. Four eighths from a 4/4 bar's start have beats
            // 0, 0, 0.25 and 0.25 and make two pairs.
            const auto beatOf = [&](double t) {
                const double barStart = std::floor(t / bar + 1e-9) * bar;
                return barStart + std::floor((t - barStart) / s.beat + 1e-9) * s.beat;
            };
            for (int i : list) {
                const Ev& e = b.events[i];
                const bool beamable =
                    e.kind == 'n' && !e.heads.empty() && e.base < 0.25 - kEps && !e.beamsOff;
                if (!beamable) {
                    flush();
                    continue;
                }
                if (!group.empty()) {
                    const Ev& p = b.events[group.back()];
                    bool apart =
                        std::fabs(p.t + p.d - e.t) > kEps || std::fabs(beatOf(p.t) - beatOf(e.t)) > kEps;
                    // A forced break after the last note and up to the start of this one separates
                    // them, since a new system begins between the two.
                    for (double t : b.newSystems)
                        apart = apart || (t > p.t + kEps && t < e.t + kEps);
                    if (apart) flush();
                }
                group.push_back(i);
            }
            flush();
        }
        for (const std::vector<int>& g : beams) {
            // With two voices on a staff, placePitches has already pointed each voice's stems its
            // own way.
            if (staves[b.events[g[0]].staff].voicesWithNotes > 1) continue;
            // the head farthest from the middle line decides
            int far = 0;
            // far keeps its sign, positive above the middle line (position 4). Heads at 5 and 1
            // give first 1, then -3, so the group's stems point up.
            for (int i : g)
                for (const Head& h : b.events[i].heads)
                    if (std::abs(h.pos - 4) > std::abs(far)) far = h.pos - 4;
            const int stem = far > 0 ? -1 : 1;
            for (int i : g)
                b.events[i].stem = stem;
        }
    }

    // Turns pitches into staff positions by the clef in force at each event's start, and picks
    // stem directions that beamGroups may override for a whole group.
    void placePitches()
    {
        for (Ev& e : b.events) {
            Staff& s = staves[e.staff];
            const int bottom = bottomLine(clefAt(s, e.t));
            for (Head& h : e.heads) {
                h.pos = h.step + 7 * h.octave - bottom;
                // The extremes over the whole piece, so a staff takes the same height in each
                // system.
                s.maxPos = std::max(s.maxPos, h.pos);
                s.minPos = std::min(s.minPos, h.pos);
            }
            if (!e.fingerings.empty()) s.fingering = true;
            // stems: two voices with notes on a staff point apart, else away from the middle
            if (!e.heads.empty()) {
                int lo = e.heads[0].pos, hi = lo;
                for (const Head& h : e.heads)
                    lo = std::min(lo, h.pos), hi = std::max(hi, h.pos);
                // The first voice with notes points up and the others down. On a staff with one
                // voice, heads at 2 and 5 lie farther below the middle (2) than above it (1), so
                // the stem goes up.
                if (s.voicesWithNotes > 1)
                    e.stem = e.voice == s.firstVoice ? 1 : -1;
                else
                    e.stem = (hi - 4) >= (4 - lo) ? -1 : 1; // the middle line points down
            }
        }
    }

    // Accidentals hold to the end of their bar on their staff position; a tied note shows none.
    void accidentals()
    {
        // Lists events per staff and not per voice: a sign written in one voice also counts for
        // the other on that staff.
        std::vector<std::vector<int>> order(staves.size());
        for (int i = 0; i < int(b.events.size()); ++i)
            order[b.events[i].staff].push_back(i);
        for (std::size_t s = 0; s < staves.size(); ++s) {
            auto& list = order[s];
            std::stable_sort(list.begin(), list.end(),
                             [&](int x, int y) { return b.events[x].t < b.events[y].t - kEps; });
            std::map<int, int> state;
            std::size_t bar = 0;
            const auto& bars = staves[s].bars;
            for (int i : list) {
                Ev& e = b.events[i];
                // Passing a bar line forgets the signs. An event on the line belongs to the new
                // bar.
                while (bar < bars.size() && bars[bar] <= e.t + kEps) {
                    ++bar;
                    state.clear();
                }
                for (Head& h : e.heads) {
                    // The octave is part of the key, so a sign in one octave says nothing about
                    // another.
                    const int key = h.step + 7 * h.octave;
                    auto it = state.find(key);
                    const int current = it == state.end() ? 0 : it->second;
                    // A first sharpened note shows its sharp, a second one none, and a natural
                    // after them shows a natural sign.
                    if (!h.tiedFrom && h.alter != current) h.accidental = h.alter;
                    // an altered note tied into a bar holds its alteration only through the
                    // tie: the next note of that step in the bar shows its own sign
                    if (!h.tiedFrom)
                        state[key] = h.alter;
                    else if (it == state.end() && h.alter != 0)
                        state[key] = 99;
                }
                // accidentals of a chord stand in columns where they would collide
                std::vector<Head*> withAcc;
                for (Head& h : e.heads)
                    if (h.accidental != 99) withAcc.push_back(&h);
                // From the top head down, which makes the columns come out the same whatever the
                // order in the text.
                std::sort(withAcc.begin(), withAcc.end(), [](Head* x, Head* y) { return x->pos > y->pos; });
                for (std::size_t k = 0; k < withAcc.size(); ++k) {
                    int column = 0;
                    // Tries columns outward until no earlier sign within 6 positions stands there.
                    // Signs at 8, 5 and 1 take columns 0, 1 and 0: the last is 7 away from the
                    // first.
                    for (bool taken = true; taken; column += taken) {
                        taken = false;
                        for (std::size_t j = 0; j < k; ++j)
                            taken = taken || (std::abs(withAcc[j]->pos - withAcc[k]->pos) < 6 &&
                                              withAcc[j]->accColumn == column);
                    }
                    withAcc[k]->accColumn = column;
                }
            }
        }
    }

    // The preferred distance for a time step, growing with its square root. At the default spring
    // of 1.1 a quarter gets 3.5 spaces and a whole note 6; steps beyond four whole notes count as
    // four.
    double spring(double dt) const
    {
        const double d = std::min(std::max(dt, 0.0), 4.0);
        const double stretch = std::clamp(double(settings.spring), 0.5, 3.0) / 1.1;
        return kSp * (1.0 + 2.5 * std::sqrt(d * 4.0)) * stretch;
    }

    // Collects all moments that need an x into one list shared by the staves, then works out how
    // much room each needs to its left and right and from that the gaps.
    void makeColumns()
    {
        // Start and end are present even for an empty score, so there is at least one column.
        times.push_back(0);
        times.push_back(endTime);
        for (const Ev& e : b.events)
            times.push_back(e.t);
        for (const Staff& s : staves) {
            times.insert(times.end(), s.bars.begin(), s.bars.end());
            times.insert(times.end(), s.endBars.begin(), s.endBars.end());
        }
        for (double t : b.newSystems)
            if (t < endTime - kEps) times.push_back(t);
        std::sort(times.begin(), times.end());
        std::vector<double> merged;
        // Times come from different sums, and moments that should coincide can differ in the last
        // bits; they become one column.
        for (double t : times)
            if (merged.empty() || t > merged.back() + kEps) merged.push_back(t);
        times.swap(merged);
        cols.resize(times.size());
        for (std::size_t i = 0; i < times.size(); ++i)
            cols[i].t = times[i];
        for (const Staff& s : staves) {
            for (double t : s.bars)
                cols[columnOf(times, t)].bar = true;
            for (double t : s.endBars)
                cols[columnOf(times, t)].endBar = true;
        }
        for (double t : b.newSystems)
            cols[columnOf(times, t)].newSystem = true;
        // a clef that changes inside a voice stands small before its column's notes
        for (const Staff& st : staves)
            for (const ClefMark& m : st.clefs)
                if (m.t > kEps && m.t < endTime - kEps) {
                    Column& c = cols[columnOf(times, m.t)];
                    c.clefLead = std::max(c.clefLead, smallClefWidth(m.name) + 0.5 * kSp);
                }
        for (Column& c : cols)
            c.lead = c.clefLead;
        const double accW = 1.1 * kSp;
        for (int i = 0; i < int(b.events.size()); ++i) {
            Ev& e = b.events[i];
            e.column = columnOf(times, e.t);
            Column& c = cols[e.column];
            if (e.kind == 'e') continue;
            c.events = true;
            int accColumns = 0;
            bool second = false;
            for (std::size_t k = 0; k < e.heads.size(); ++k) {
                if (e.heads[k].accidental != 99) accColumns = std::max(accColumns, e.heads[k].accColumn + 1);
                // Heads one position apart cannot stand above each other; one moves to the other
                // side of the stem and needs a head's width there.
                for (std::size_t j = 0; j < e.heads.size(); ++j)
                    second = second || std::abs(e.heads[j].pos - e.heads[k].pos) == 1;
            }
            // With a stem down the moved head goes left into the lead; with a stem up it goes
            // right and is counted below.
            c.lead = std::max(c.lead, c.clefLead + accColumns * accW + (second && e.stem < 0 ? headW : 0));
            double right = headW + 0.25 * kSp;
            if (e.dots) right += (0.5 + 0.5 * e.dots) * kSp;
            // Only an unbeamed note with its stem up needs room for flags at its right.
            if (e.base < 0.25 - kEps && e.stem > 0 && e.group < 0) right += 0.5 * kSp;
            if (second && e.stem > 0) right += headW;
            c.right = std::max(c.right, right);
        }
        for (std::size_t i = 0; i + 1 < cols.size(); ++i) {
            Column& next = cols[i + 1];
            // A column with both a bar line and events keeps a space between the line and whatever
            // its lead holds.
            const double lead = next.lead + ((next.bar || next.endBar) && next.events ? kSp : 0);
            // The larger of the preferred distance and what the symbols between the two columns
            // need, with more air before a final bar.
            cols[i].gap = std::max(spring(times[i + 1] - times[i]), cols[i].right + lead +
                                                                        (next.endBar ? 1.4
                                                                         : next.bar  ? 0.6
                                                                                     : 0.3) *
                                                                            kSp);
        }
    }

    void pageSetup()
    {
        Page& p = b.page;
        // The defaults replace whatever was there when no pageFormat tag came.
        if (!b.havePage) p = Page{};
        p.width = std::clamp(p.width, 20.0, 100000.0);
        p.height = std::clamp(p.height, 20.0, 100000.0);
        // Each margin takes at most half the page, so odd input still leaves usable numbers.
        for (double* m : {&p.lm, &p.rm})
            *m = std::clamp(*m, 0.0, p.width / 2);
        for (double* m : {&p.tm, &p.bm})
            *m = std::clamp(*m, 0.0, p.height / 2);
        // A negative offset can move the systems left as far as the page's edge.
        const double dx = std::clamp(b.systemDx, -p.lm, p.width / 2);
        left = p.lm + dx;
        available = std::max(p.width - p.rm - left, 20.0);
    }

    // The G clef's width whatever the clef, so meters and first notes start at one x on all
    // staves.
    double clefWidth() const { return glyphAspect(kClefG) * 7.0 * kSp; }

    static double smallClefWidth(const std::string& clef)
    {
        return clef == "none" ? 0
               : isBass(clef) ? glyphAspect(kClefF) * 2.6 * kSp
                              : glyphAspect(kClefG) * 5.4 * kSp;
    }

    // A clef's glyph (and octave mark) with its left edge at x, full size or small.
    void drawClef(std::vector<Prim>& out, const std::string& clef, double x, double top, double scale)
    {
        if (clef == "none") return;
        // The anchor line stays fixed under scale: the F clef is placed from the second line from
        // the top, the G clef from the fourth, so small clefs sit on the same lines.
        if (isBass(clef))
            out.push_back(
                glyph(Role::Clef, kClefF, x, top + kSp - 1.1 * kSp * scale, 3.4 * kSp * scale)); // on F
        else
            out.push_back(
                glyph(Role::Clef, kClefG, x, top + 3 * kSp - 4.7 * kSp * scale, 7.0 * kSp * scale)); // on G
        const Prim c = out.back();
        const char* octave = clef == "treble+8" || clef == "bass-8" ? "8"
                             : clef == "treble+15"                  ? "15"
                                                                    : nullptr;
        // Centred on the clef's own box, below it for "bass-8" and above it for the others.
        if (octave)
            out.push_back(label(Role::Clef, octave, 1.6 * kSp * scale, (c.x0 + c.x1) / 2,
                                clef == "bass-8" ? c.y1 + 0.7 * kSp * scale : c.y0 - 0.5 * kSp * scale,
                                true));
    }

    // The widest meter of all staves. "12/8" has at most two digits in a part and takes 2 × 1.5 =
    // 3 spaces.
    double meterWidth() const
    {
        double w = 0;
        for (const Staff& s : staves) {
            if (s.meterText.empty()) continue;
            if (s.meterText[0] == 'C')
                w = std::max(w, glyphAspect(kCommonTime) * 2 * kSp);
            else
                w = std::max(w, double(std::max(s.meterText.find('/'),
                                                s.meterText.size() - s.meterText.find('/') - 1)) *
                                    1.5 * kSp);
        }
        return w;
    }

    // Room for clef and padding at a system's left; the meter is shown in the first system alone.
    double header(bool first) const
    {
        const double m = first ? meterWidth() : 0;
        return 0.8 * kSp + clefWidth() + 0.8 * kSp + (m > 0 ? m + 0.8 * kSp : 0);
    }

    // Fills systems greedily from the left, with natural gaps; drawSystem stretches them
    // afterwards.
    void breakSystems()
    {
        const int n = int(cols.size());
        int start = 0;
        while (start < n - 1) {
            const double h = header(systems.empty()) + cols[start].lead;
            double x = h;
            int lastBar = -1, end = start + 1;
            for (; end < n; ++end) {
                x += cols[end - 1].gap;
                if (cols[end].newSystem && end < n - 1) break;
                // The right edge if the system stopped at this column. Within the score that is
                // the bar line before its heads; at the score's end the last symbols count as
                // well.
                const double edge =
                    x - (end < n - 1 ? cols[end].lead + (cols[end].events ? kSp : 0) : -cols[end].right);
                // A system takes at least one step, however narrow the page. Without that test the
                // loop could stay at the same start for ever.
                if (edge > available && end - 1 > start) {
                    // Back to the last bar line that fitted, or to the previous column when a
                    // single bar is wider than the system.
                    end = lastBar > start ? lastBar : end - 1;
                    break;
                }
                if (cols[end].bar && end < n - 1) lastBar = end;
            }
            if (end >= n) end = n - 1;
            systems.push_back({start, end});
            start = end;
        }
        // A score with a single column never enters the loop but still gets its staves drawn.
        if (systems.empty()) systems.push_back({0, n - 1});
    }

    // Room above and below each staff, at least 2 spaces. A highest head at position 12 is 2
    // spaces above the top line and gives 2 + 1.5 = 3.5; voltas and fingerings ask for more.
    void staffExtents()
    {
        for (Staff& s : staves) {
            s.above = std::max(2.0 * kSp, (s.maxPos - 8) * kSp / 2 + 1.5 * kSp);
            s.below = std::max(2.0 * kSp, -s.minPos * kSp / 2 + 1.5 * kSp);
            if (s.volta) s.above = std::max(s.above, 4.0 * kSp);
            if (s.fingering) s.above += 2.5 * kSp;
        }
    }

    // Which system shows a column.
    int systemOf(int column) const
    {
        // Binary search for the last system starting at or before the column, so a break column
        // counts to the later system.
        int k = 0;
        for (int lo = 0, hi = int(systems.size()) - 1; lo <= hi;) {
            const int mid = (lo + hi) / 2;
            if (systems[mid].first <= column)
                k = mid, lo = mid + 1;
            else
                hi = mid - 1;
        }
        return k;
    }

    // Stacks the systems down the pages. The index lists built first let drawSystem visit just its
    // own events, ties and beams and not the whole score each time.
    void place(GuidoGR& gr)
    {
        staffExtents();
        for (int i = 0; i < int(b.events.size()); ++i)
            byColumn.push_back(i);
        std::stable_sort(byColumn.begin(), byColumn.end(),
                         [&](int x, int y) { return b.events[x].column < b.events[y].column; });
        tiesOf.assign(systems.size(), {});
        for (int i = 0; i < int(b.ties.size()); ++i) {
            const int s0 = systemOf(b.events[b.ties[i].fromEvent].column);
            const int s1 = systemOf(b.events[b.ties[i].toEvent].column);
            tiesOf[s0].push_back(i);
            // A tie across a break is listed twice, and each system draws its half.
            if (s1 != s0) tiesOf[s1].push_back(i);
        }
        tiedOn.assign(b.events.size(), 0);
        for (const Tie& t : b.ties)
            tiedOn[t.fromEvent] = 1;
        beamsOf.assign(systems.size(), {});
        for (int g = 0; g < int(beams.size()); ++g) {
            const int s0 = systemOf(b.events[beams[g].front()].column);
            const int s1 = systemOf(b.events[beams[g].back()].column);
            // A group is listed for all systems it touches; drawSystem picks the notes each one
            // shows.
            for (int k = s0; k <= s1; ++k)
                beamsOf[k].push_back(g);
        }
        Page proto = b.page;
        gr.pages.push_back(proto);
        double y = proto.tm;
        // The default 75 becomes a distance of 3 on the page.
        const double distance = std::clamp(double(settings.systemsDistance), 0.0, 1000.0) * 0.04;
        for (std::size_t k = 0; k < systems.size(); ++k) {
            double height = 0;
            std::vector<double> tops;
            for (std::size_t i = 0; i < staves.size(); ++i) {
                if (i == 0)
                    height = staves[i].above;
                else
                    height += 4 * kSp + staves[i - 1].below + staves[i].above;
                // The top line's offset within the system: the first staff lies below its own
                // room, and each next one after the previous staff's four spaces and the room both
                // ask for.
                tops.push_back(height);
            }
            if (!staves.empty()) height += 4 * kSp + staves.back().below;
            Page* page = &gr.pages.back();
            // A system taller than the page is still placed when the page is empty; otherwise new
            // pages would follow without end.
            if (y + height > page->height - page->bm && !page->systems.empty()) {
                gr.pages.push_back(proto);
                // push_back may move the pages, so the pointer is fetched again.
                page = &gr.pages.back();
                y = page->tm;
            }
            System sys;
            sys.top = y;
            sys.bottom = y + height;
            for (double t : tops)
                sys.staffTops.push_back(y + t);
            drawSystem(*page, sys, int(k), gr, int(gr.pages.size()) - 1);
            // Added after the drawing: drawSystem takes the number of systems already on the page
            // as this one's index.
            page->systems.push_back(sys);
            y += height + distance;
        }
    }

    static Prim line(Role role, double x0, double y0, double x1, double y1, double width)
    {
        Prim p;
        p.kind = Prim::Line;
        p.role = role;
        p.x0 = x0, p.y0 = y0, p.x1 = x1, p.y1 = y1;
        p.width = width;
        return p;
    }

    // Only left, top and height are given; the width follows from the font's proportions, and
    // drawGlyph later scales by the height too.
    static Prim glyph(Role role, std::uint32_t g, double left, double top, double height)
    {
        Prim p;
        p.kind = Prim::Glyph;
        p.role = role;
        p.glyph = g;
        p.x0 = left;
        p.y0 = top;
        p.x1 = left + glyphAspect(g) * height;
        p.y1 = top + height;
        return p;
    }

    // Text at (x, y): y is the middle of the text; centred at x or starting there.
    static Prim label(Role role, const std::string& text, double size, double x, double y, bool centred)
    {
        Prim p;
        p.kind = Prim::Label;
        p.role = role;
        p.text = text;
        p.size = size;
        p.x0 = x;
        p.y0 = y;
        // For labels x1 is no coordinate but the flag drawLabel reads.
        p.x1 = centred ? 1 : 0;
        return p;
    }

    static void colour(Prim& p, bool on, std::uint32_t c)
    {
        p.ownColour = on;
        p.colour = c;
    }

    // Gives the system's columns their x, then draws staves and bar lines, events, beams, ties,
    // voltas and names. Events have to come before beams and ties, because drawEvent stores the
    // head positions those two read.
    void drawSystem(Page& page, System& sys, int k, GuidoGR& gr, int pageIndex)
    {
        const auto [first, last] = systems[k];
        const bool lastSystem = k + 1 == int(systems.size());
        const double h = header(k == 0);
        const Column& end = cols[last];
        // a system ends at the bar line (or the space) before its last column's heads; the
        // score's last column ends it after its symbols
        const bool finalColumn = last == int(cols.size()) - 1;
        // How far the break column's heads lie beyond this system's right edge; that column's
        // events belong to the next system.
        const double offset = finalColumn ? 0 : end.lead + (end.events ? kSp : 0);
        const double extra = finalColumn && end.events ? end.right : 0;
        double content = cols[first].lead;
        for (int i = first; i < last; ++i)
            content += cols[i].gap;
        double stretch = 1.0;
        const double room = available - h + offset - extra;
        // Spreads the music to the full width: room 180 for content of 150 stretches by 1.2. The
        // last system, one that is already too wide and one that fills a third of the room or less
        // keep their natural spacing.
        if (!lastSystem && content > 0 && room > content && room < content * 3) stretch = room / content;
        double x = left + h + cols[first].lead * stretch;
        for (int i = first; i <= last; ++i) {
            // Valid for this system only: the next one places the shared break column again as its
            // first.
            cols[i].x = x;
            if (i < last) x += cols[i].gap * stretch;
        }
        sys.left = left;
        sys.right = end.x - offset + extra;
        std::vector<Prim>& out = page.prims;

        for (std::size_t si = 0; si < staves.size(); ++si) {
            const Staff& s = staves[si];
            const double top = sys.staffTops[si];
            const double bottom = top + 4 * kSp;
            for (int l = 0; l < 5; ++l)
                out.push_back(
                    line(Role::StaffLine, sys.left, top + l * kSp, sys.right, top + l * kSp, 0.1 * kSp));
            // clef and meter
            const std::string clef = clefAt(s, times[first]);
            double hx = sys.left + 0.8 * kSp;
            drawClef(out, clef, hx, top, 1.0);
            // A change at the first column already shows in the full-size clef, and one at the
            // break column shows in the next system.
            for (const ClefMark& m : s.clefs) {
                const int col = columnOf(times, m.t);
                if (m.t > kEps && col > first && (col < last || finalColumn) && m.t < endTime - kEps)
                    drawClef(out, m.name, cols[col].x - cols[col].lead + 0.2 * kSp, top, 0.75);
            }
            hx += clefWidth() + 0.8 * kSp;
            if (k == 0 && !s.meterText.empty()) {
                if (s.meterText[0] == 'C') {
                    out.push_back(glyph(Role::Meter, s.meterText == "C/" ? kCommonTime + 1 : kCommonTime, hx,
                                        top + kSp, 2 * kSp));
                } else {
                    const auto slash = s.meterText.find('/');
                    const std::string parts[2] = {s.meterText.substr(0, slash),
                                                  s.meterText.substr(slash + 1)};
                    // Digits are centred in the width of the widest meter, so staves with
                    // different meters still start their notes together.
                    const double w = meterWidth();
                    for (int part = 0; part < 2; ++part) {
                        const double dw = 1.5 * kSp;
                        double dxs = hx + (w - dw * double(parts[part].size())) / 2;
                        for (char ch : parts[part]) {
                            // The digit's character code serves directly as the glyph's code
                            // point.
                            Prim p = glyph(Role::Meter, std::uint32_t(ch), dxs,
                                           top + part * 2 * kSp + 0.05 * kSp, 1.9 * kSp);
                            dxs += dw;
                            out.push_back(p);
                        }
                    }
                }
            }
            // bar lines of this staff inside the system (the system's first column shows none)
            for (int i = first + 1; i <= last; ++i) {
                const Column& c = cols[i];
                // The line stands left of the column's lead, with one more space when events
                // follow it, matching the room makeColumns added.
                const double barX = c.x - c.lead - (c.events && i < last ? kSp : 0);
                const auto near = [&](const std::vector<double>& list) {
                    const auto it = std::lower_bound(list.begin(), list.end(), c.t - kEps);
                    return it != list.end() && std::fabs(*it - c.t) < kEps;
                };
                const bool endHere = near(s.endBars);
                const bool barHere = near(s.bars);
                // At the break column the line closes the staff lines exactly at the system's
                // edge.
                const double at = i == last ? sys.right : barX;
                // A final bar takes the place of an ordinary one at the same moment.
                if (endHere) {
                    out.push_back(
                        line(Role::EndBarThick, at - 0.25 * kSp, top, at - 0.25 * kSp, bottom, 0.5 * kSp));
                    out.push_back(
                        line(Role::EndBarThin, at - 0.9 * kSp, top, at - 0.9 * kSp, bottom, 0.12 * kSp));
                } else if (barHere) {
                    // Moved left by half its width, so its right side and not its middle meets the
                    // position.
                    out.push_back(line(Role::Bar, at - 0.06 * kSp, top, at - 0.06 * kSp, bottom, 0.12 * kSp));
                }
            }
        }
        // the staves of a system joined at the left, and the grand staff's brace
        if (staves.size() > 1)
            out.push_back(line(Role::SystemBar, sys.left + 0.06 * kSp, sys.staffTops.front(),
                               sys.left + 0.06 * kSp, sys.staffTops.back() + 4 * kSp, 0.12 * kSp));
        for (const Accol& a : b.accols) {
            // A brace is drawn only when both of its staves exist in the score.
            const auto i0 = staffIndex.find(a.first), i1 = staffIndex.find(a.last);
            if (i0 == staffIndex.end() || i1 == staffIndex.end() || a.type == "none") continue;
            drawBrace(out, a.type, sys.left, sys.staffTops[i0->second], sys.staffTops[i1->second] + 4 * kSp);
        }
        // events: the parts of beamed groups within the system first, so their notes draw no flags
        const int stop = last + (lastSystem ? 1 : 0);
        std::vector<std::vector<int>> runs;
        for (int g : beamsOf[k]) {
            std::vector<int> run;
            for (int i : beams[g])
                if (b.events[i].column >= first && b.events[i].column < stop) run.push_back(i);
            // Set for all notes of the group, those outside this system too, before drawEvent
            // reads it. A single note left on one side of a break draws its own stem and flags.
            for (int i : beams[g])
                b.events[i].beamedHere =
                    run.size() >= 2 && b.events[i].column >= first && b.events[i].column < stop;
            if (run.size() >= 2) runs.push_back(std::move(run));
        }
        // byColumn is sorted by column, so the loop begins at the system's first event and stops
        // at the first one beyond it.
        for (auto it = std::lower_bound(byColumn.begin(), byColumn.end(), first,
                                        [&](int e, int c) { return b.events[e].column < c; });
             it != byColumn.end() && b.events[*it].column < stop; ++it) {
            Ev& e = b.events[*it];
            if (e.kind == 'e') continue;
            double x = cols[e.column].x;
            if (e.wholeBar) { // a bar's rest stands in the middle of its bar
                const int next = columnOf(times, e.t + e.d);
                if (next > e.column && next <= last) {
                    const Column& c = cols[next];
                    const double barX = next == last && finalColumn
                                            ? sys.right
                                            : c.x - c.lead - (c.events && next < last ? kSp : 0);
                    // From the middle between its column and the bar line the rest's width is
                    // taken off, but it does not move left of its own column.
                    x = std::max(x, (x + barX) / 2 - glyphAspect(kRestWhole) * 0.55 * kSp);
                }
            }
            drawEvent(out, e, sys.staffTops[e.staff], x);
            // a triplet's value: its 3 over the middle note of each three (over each when they
            // do not start on the triplet's own grid)
            const double third = std::fmod(e.t + kEps, 3 * e.d);
            if (e.approximate && std::fabs(e.base - e.d * 1.5) < kEps &&
                (std::fabs(third - e.d) < 2 * kEps || std::fmod(e.t + kEps, e.d) > 2 * kEps)) {
                // Reads the heads' y that drawEvent has just stored, so the number clears the
                // highest head, and the stem too when it points up.
                double top = sys.staffTops[e.staff] - kSp;
                for (const Head& h : e.heads)
                    top = std::min(top, h.y - (e.stem > 0 ? 4.8 : 1.5) * kSp);
                out.push_back(label(Role::Text, "3", 1.4 * kSp, x + headW / 2, top, true));
            }
            // Records what was drawn and where, one entry for each event that is not empty.
            Written w;
            w.page = pageIndex;
            w.system = int(page.systems.size());
            w.staff = e.staff;
            w.voice = e.voice;
            w.kind = e.kind;
            w.t = e.t;
            w.d = e.d;
            w.base = e.base;
            w.dots = e.dots;
            w.wholeBar = e.wholeBar;
            w.approximate = e.approximate;
            w.beams = e.kind == 'n' ? flagsOf(e.base) : 0;
            w.beamed = e.beamedHere;
            w.tiedOn = tiedOn[std::size_t(*it)] != 0;
            w.x = x;
            gr.written.push_back(w);
        }
        for (const std::vector<int>& run : runs)
            drawBeam(out, run);
        // ties: across a system's end, each half runs to the edge
        for (int ti : tiesOf[k]) {
            const Tie& t = b.ties[ti];
            const Ev& a = b.events[t.fromEvent];
            const Ev& c = b.events[t.toEvent];
            const bool aIn = a.column >= first && a.column < last + (lastSystem ? 1 : 0);
            const bool cIn = c.column >= first && c.column < last + (lastSystem ? 1 : 0);
            // The tie was listed under the systems of its two ends, but an end at an undrawn
            // column is in neither.
            if (!aIn && !cIn) continue;
            const Head& ha = a.heads[t.fromHead];
            const Head& hc = c.heads[t.toHead];
            // y grows downward, so the positive sign puts the curve below heads whose stems point
            // up.
            const double sign = a.stem > 0 ? 1 : -1; // curve away from the stems
            const double x0 = aIn ? ha.x + headW * 0.75 : sys.left + h - kSp;
            const double x1 = cIn ? hc.x + headW * 0.25 : sys.right;
            // When one head is in another system, its end of the curve takes the height of the
            // visible head and the half runs level.
            const double y0 = (aIn ? ha.y : hc.y) + sign * 0.55 * kSp;
            const double y1 = (cIn ? hc.y : ha.y) + sign * 0.55 * kSp;
            Prim p;
            p.kind = Prim::Curve;
            p.role = Role::Tie;
            p.x0 = x0, p.y0 = y0, p.x1 = x1, p.y1 = y1;
            // The bow deepens with the length, from 0.3 spaces up to a limit of 1.2, so long ties
            // stay flat.
            const double bulge = sign * std::min(1.2 * kSp, 0.3 * kSp + (x1 - x0) * 0.08);
            p.cx0 = x0 + (x1 - x0) * 0.25, p.cy0 = y0 + bulge;
            p.cx1 = x0 + (x1 - x0) * 0.75, p.cy1 = y1 + bulge;
            p.width = 0.2 * kSp;
            colour(p, ha.coloured, ha.colour);
            out.push_back(p);
        }
        // voltas above their staff
        for (const Volta& v : b.voltas) {
            const int c0 = columnOf(times, v.t0), c1 = columnOf(times, v.t1);
            // Voltas wholly outside this system are passed over, as is one starting at the break
            // column, which opens the next system.
            if (c1 < first || c0 > last || (c0 == last && !lastSystem)) continue;
            const double top = sys.staffTops[staffIndex[v.staffNumber]];
            const double y = top - 3.2 * kSp;
            // A volta continued from the previous system starts after the header, without hook or
            // mark.
            const double x0 = c0 >= first ? cols[c0].x - cols[c0].lead - 0.4 * kSp : sys.left + h;
            const double x1 = c1 <= last ? cols[c1].x - cols[c1].lead - 0.4 * kSp : sys.right;
            if (c0 >= first && v.format.size() >= 1 && v.format[0] == '|')
                out.push_back(line(Role::Volta, x0, y + 1.6 * kSp, x0, y, 0.12 * kSp));
            out.push_back(line(Role::Volta, x0, y, x1, y, 0.12 * kSp));
            if (c1 <= last && v.format.size() >= 2 && v.format.back() == '|')
                out.push_back(line(Role::Volta, x1, y, x1, y + 1.6 * kSp, 0.12 * kSp));
            if (c0 >= first && !v.mark.empty())
                out.push_back(label(Role::Volta, v.mark, 1.6 * kSp, x0 + 0.5 * kSp, y + 0.9 * kSp, false));
        }
        // instrument names before the first system
        if (k == 0) {
            for (const Instr& in : b.instrs)
                out.push_back(label(Role::Text, in.name, 1.8 * kSp, sys.left + in.dx,
                                    sys.staffTops[staffIndex[in.staffNumber]] + 2 * kSp + in.dy, false));
        }
    }

    // The number of halvings below a quarter: 1 for an eighth, 2 for a sixteenth, 5 at most, for
    // 1/128. Quarters and longer give 0.
    static int flagsOf(double base)
    {
        int flags = 0;
        for (double v = 0.125; v > 1.0 / 256 && base < v * 2 - kEps; v /= 2)
            ++flags;
        return flags;
    }

    // Stems of a beamed run to one straight beam (sloped with the melody, at most a space), the
    // shortest stem still 2.75 spaces past its beams; a beam more for each halving of the value,
    // a stub where only one note of the run has it.
    void drawBeam(std::vector<Prim>& out, const std::vector<int>& run)
    {
        // The whole run takes its stem direction and colour from its first note; beamGroups gave
        // the group one direction on single-voice staves.
        const Ev& first = b.events[run.front()];
        const int dir = first.stem > 0 ? 1 : -1;
        // y grows downward, so beams above the heads lie in the negative direction.
        const double toward = dir > 0 ? -1 : 1; // y direction from heads to beam
        const double hw = glyphAspect(kHeadBlack) * 1.05 * kSp;
        const double thick = 0.5 * kSp, step = 0.75 * kSp;
        // A stem of the run: nearY is the head closest to the beam, farY the one the stem starts
        // from.
        struct StemAt
        {
            double x, nearY, farY;
            int beams;
        };
        std::vector<StemAt> at;
        int most = 1;
        for (int i : run) {
            const Ev& e = b.events[i];
            const double x = cols[e.column].x;
            double lo = 1e9, hi = -1e9;
            for (const Head& h : e.heads)
                lo = std::min(lo, h.y), hi = std::max(hi, h.y);
            const int n = std::max(1, flagsOf(e.base));
            most = std::max(most, n);
            at.push_back(
                {dir > 0 ? x + hw - 0.06 * kSp : x + 0.06 * kSp, dir > 0 ? lo : hi, dir > 0 ? hi : lo, n});
        }
        const double x0 = at.front().x, x1 = at.back().x;
        const double span = std::max(x1 - x0, 1e-6);
        // The outer notes set the slope, held to one space of rise in all and to a quarter of the
        // horizontal distance.
        const double rise = std::clamp(at.back().nearY - at.front().nearY, -1.0 * kSp, 1.0 * kSp);
        const double slope = std::clamp(rise / span, -0.25, 0.25);
        // For sixteenths, with two beams: 2.75 + 0.75 + 0.25 = 3.75 spaces from the near head to
        // the outer beam's centre.
        const double minimum = 2.75 * kSp + (most - 1) * step + thick / 2;
        double y0 = at.front().nearY + toward * 3.5 * kSp;
        // A stem that is too short pushes the whole beam away from the heads. The beam moves in
        // that one direction, so stems already checked stay long enough.
        for (const StemAt& s : at) {
            const double y = y0 + slope * (s.x - x0);
            const double reach = (s.nearY - y) * -toward; // how far the beam lies past the head
            if (reach < minimum) y0 += toward * (minimum - reach);
        }
        const auto beamY = [&](double x) { return y0 + slope * (x - x0); };
        const bool on = first.coloured;
        for (const StemAt& s : at) {
            // The stem runs to the beam's outer edge, so no gap shows where they meet.
            Prim stem = line(Role::Stem, s.x, s.farY - toward * 0.15 * kSp, s.x,
                             beamY(s.x) + toward * thick / 2, 0.12 * kSp);
            colour(stem, on, first.colour);
            out.push_back(stem);
        }
        const double half = 0.06 * kSp; // beams cover the outer stems
        // Level 1 is the outer beam and further levels step toward the heads. After a dotted
        // eighth and a sixteenth, level 1 joins both and level 2 is a stub at the second stem,
        // pointing left.
        for (int level = 1; level <= most; ++level) {
            const double dy = -toward * (level - 1) * step;
            for (std::size_t i = 0; i < at.size();) {
                if (at[i].beams < level) {
                    ++i;
                    continue;
                }
                std::size_t j = i;
                while (j + 1 < at.size() && at[j + 1].beams >= level)
                    ++j;
                double xa = at[i].x, xb = at[j].x;
                if (i == j) { // a stub toward the run's inside
                    const double length = std::min(1.1 * kSp, span / 2);
                    if (i == 0)
                        xb = xa + length;
                    else
                        xa = xb - length;
                }
                Prim p = line(Role::Beam, xa - half, beamY(xa - half) + dy, xb + half, beamY(xb + half) + dy,
                              thick);
                colour(p, on, first.colour);
                out.push_back(p);
                i = j + 1;
            }
        }
    }

    // A brace (two curved halves meeting in a point) or a bracket left of the staves it joins.
    void drawBrace(std::vector<Prim>& out, const std::string& type, double left, double top, double bottom)
    {
        // on a page without room at the left the brace keeps inside the page
        const double right = std::max(left - 0.7 * kSp, 0.2 + 0.8 * kSp);
        // Narrowed on a tight page so that the tip stays at least 0.2 inside the left edge.
        const double width = std::min(1.6 * kSp, right - 0.2);
        const double mid = (top + bottom) / 2;
        if (type == "curlyBrace") {
            const double tip = right - width;
            for (int half = 0; half < 2; ++half) {
                // Both halves run from an outer end to the common tip; for the lower one h is
                // negative, which mirrors the curve.
                const double y0 = half == 0 ? top : bottom;
                const double h = mid - y0;
                for (const double w : {0.35 * kSp, 0.15 * kSp}) { // a thick middle, thin ends
                    Prim p;
                    p.kind = Prim::Curve;
                    p.role = Role::Brace;
                    p.x0 = right, p.y0 = y0;
                    p.cx0 = tip - 0.2 * width, p.cy0 = y0 + h * 0.15;
                    p.cx1 = right + 0.3 * width, p.cy1 = y0 + h * 0.85;
                    p.x1 = tip, p.y1 = mid;
                    p.width = w;
                    out.push_back(p);
                    if (w > 0.2 * kSp) { // the thick stroke stops short of the thin ends
                        out.back().x0 = right - 0.25 * width;
                        out.back().y0 = y0 + h * 0.12;
                    }
                }
            }
        } else {
            // Any type other than "curlyBrace" ends up here as one vertical line, thicker for
            // "straightBrace".
            out.push_back(line(Role::Brace, right - 0.3 * kSp, top - 0.5 * kSp, right - 0.3 * kSp,
                               bottom + 0.5 * kSp, type == "straightBrace" ? 0.5 * kSp : 0.25 * kSp));
        }
    }

    // Draws one event without its beams. It writes displaced, x and y into the heads, which is why
    // e is not const: drawBeam, the ties and the triplet number use them afterwards.
    void drawEvent(std::vector<Prim>& out, Ev& e, double top, double x)
    {
        const double bottom = top + 4 * kSp;
        // Position 0 is the bottom line and 8 the top one; odd positions are spaces.
        const auto yOf = [&](int pos) { return bottom - pos * kSp / 2; };
        for (const Fingering& f : e.fingerings)
            out.push_back(label(Role::Text, f.text, 1.4 * kSp, x + headW / 2 + f.dx * kSp / 2,
                                top - 1.2 * kSp - f.dy * kSp / 2 * 0.4, true));
        // Picks the rest by its undotted value. The whole rest hangs from position 6 and the half
        // rest stands on the middle line, position 4.
        if (e.kind == 'r') {
            const double b = e.base;
            Prim p;
            if (b >= 1 - kEps)
                p = glyph(Role::Rest, kRestWhole, x, yOf(6), 0.55 * kSp);
            else if (b >= 0.5 - kEps)
                p = glyph(Role::Rest, kRestHalf, x, yOf(4) - 0.55 * kSp, 0.55 * kSp);
            else if (b >= 0.25 - kEps)
                p = glyph(Role::Rest, kRestQuarter, x, yOf(4) - 1.5 * kSp, 3.0 * kSp);
            else if (b >= 0.125 - kEps)
                p = glyph(Role::Rest, kRestEighth, x, yOf(5) - 0.5 * kSp, 2.0 * kSp);
            else if (b >= 0.0625 - kEps)
                p = glyph(Role::Rest, kRest16th, x, yOf(5) - 0.5 * kSp, 3.0 * kSp);
            else if (b >= 0.03125 - kEps)
                p = glyph(Role::Rest, kRest32nd, x, yOf(7) - 0.5 * kSp, 4.0 * kSp);
            else
                p = glyph(Role::Rest, kRest64th, x, yOf(7) - 0.5 * kSp, 5.0 * kSp);
            colour(p, e.coloured, e.colour);
            out.push_back(p);
            dots(out, e, x + (p.x1 - p.x0), yOf(5), false, e.coloured, e.colour);
            return;
        }
        // note heads, seconds beside the stem
        std::vector<Head*> heads;
        for (Head& h : e.heads)
            heads.push_back(&h);
        // Ordered from the end where the stem starts to the end where its tip is; the displacement
        // below and the choice of near and far depend on it.
        std::sort(heads.begin(), heads.end(),
                  [&](Head* p, Head* q) { return e.stem > 0 ? p->pos < q->pos : p->pos > q->pos; });
        // A head moves aside only when its neighbour did not, so clusters alternate: positions 2,
        // 3 and 4 with a stem up displace just the 3.
        for (std::size_t i = 1; i < heads.size(); ++i)
            heads[i]->displaced =
                std::abs(heads[i]->pos - heads[i - 1]->pos) == 1 && !heads[i - 1]->displaced;
        const std::uint32_t g = e.base >= 1 - kEps     ? kHeadWhole
                                : e.base >= 0.5 - kEps ? kHeadHalf
                                                       : kHeadBlack;
        const double w = glyphAspect(g) * 1.05 * kSp;
        const double hw = glyphAspect(kHeadBlack) * 1.05 * kSp;
        int lo = 1000, hi = -1000;
        for (Head* h : heads) {
            // Displaced heads go right of an upward stem and left of a downward one.
            h->x = x + (h->displaced ? (e.stem > 0 ? hw : -hw) : 0);
            h->y = yOf(h->pos);
            lo = std::min(lo, h->pos), hi = std::max(hi, h->pos);
            Prim p = glyph(Role::Head, g, h->x, h->y - 0.525 * kSp, 1.05 * kSp);
            colour(p, h->coloured, h->colour);
            out.push_back(p);
            // ledger lines
            for (int l = -2; l >= h->pos; l -= 2)
                out.push_back(
                    line(Role::Ledger, h->x - 0.4 * kSp, yOf(l), h->x + w + 0.4 * kSp, yOf(l), 0.12 * kSp));
            // Ledger lines lie at even positions: a head at 13 gets them at 10 and 12, one at 9
            // gets none.
            for (int l = 10; l <= h->pos; l += 2)
                out.push_back(
                    line(Role::Ledger, h->x - 0.4 * kSp, yOf(l), h->x + w + 0.4 * kSp, yOf(l), 0.12 * kSp));
            if (h->accidental != 99) {
                const std::uint32_t a = h->accidental == 0    ? kNatural
                                        : h->accidental == 1  ? kSharp
                                        : h->accidental == 2  ? kDoubleSharp
                                        : h->accidental == -1 ? kFlat
                                                              : kDoubleFlat;
                const double ah = a == kDoubleSharp                ? 1.0 * kSp
                                  : a == kFlat || a == kDoubleFlat ? 2.3 * kSp
                                                                   : 2.7 * kSp;
                // A flat's round part sits low in its glyph, so the box starts 1.75 spaces above
                // the head's centre; other signs are centred on it.
                const double atop = a == kFlat || a == kDoubleFlat ? h->y - 1.75 * kSp : h->y - ah / 2;
                const double aw = glyphAspect(a) * ah;
                const double right =
                    x - 0.25 * kSp - h->accColumn * 1.1 * kSp - (e.stem < 0 && heads.size() > 1 ? 0 : 0);
                Prim p2 = glyph(Role::Accidental, a, right - aw, atop, ah);
                colour(p2, h->coloured, h->colour);
                out.push_back(p2);
            }
            // Dots belong in spaces: a head on a line, at an even position, has its dot raised by
            // half a space.
            dots(out, e, x + w + (h->displaced && e.stem > 0 ? hw : 0),
                 h->y - (h->pos % 2 == 0 ? kSp / 2 : 0), true, h->coloured, h->colour);
        }
        if (e.base >= 1 - kEps || heads.empty()) return;
        // stem from the far head to 3.5 spaces past the near one, at least to the middle line
        const Head* near = heads.back();
        const Head* far = heads.front();
        Prim stem;
        if (e.stem > 0) {
            const double sx = x + hw - 0.06 * kSp;
            double tip = near->y - 3.5 * kSp;
            // 3.5 spaces are 7 positions: a head at -4 would end its stem at 3, so it is extended
            // to the middle line at 4.
            tip = std::min(tip, yOf(4));
            stem = line(Role::Stem, sx, far->y - 0.15 * kSp, sx, tip, 0.12 * kSp);
        } else {
            const double sx = x + 0.06 * kSp;
            double tip = near->y + 3.5 * kSp;
            tip = std::max(tip, yOf(4));
            stem = line(Role::Stem, sx, far->y + 0.15 * kSp, sx, tip, 0.12 * kSp);
        }
        // drawBeam draws the stems of beamed notes, because their length depends on the beam.
        if (e.beamedHere) return;
        colour(stem, e.coloured, e.colour);
        out.push_back(stem);
        const int flags = flagsOf(e.base);
        for (int f = 0; f < flags; ++f) {
            const double sign = e.stem > 0 ? 1 : -1;
            // The first flag starts at the tip, and each further one 0.8 spaces nearer the head.
            const double y0 = stem.y1 + sign * f * 0.8 * kSp;
            Prim p;
            p.kind = Prim::Curve;
            p.role = Role::Flag;
            p.x0 = stem.x0, p.y0 = y0;
            p.cx0 = stem.x0 + 0.05 * kSp, p.cy0 = y0 + sign * 0.9 * kSp;
            p.cx1 = stem.x0 + 1.5 * kSp, p.cy1 = y0 + sign * 1.3 * kSp;
            p.x1 = stem.x0 + 1.0 * kSp, p.y1 = y0 + sign * 3.0 * kSp;
            p.width = 0.22 * kSp;
            colour(p, e.coloured, e.colour);
            out.push_back(p);
        }
    }

    static void dots(std::vector<Prim>& out, const Ev& e, double x, double y, bool, bool on, std::uint32_t c)
    {
        for (int i = 0; i < e.dots; ++i) {
            Prim p;
            p.kind = Prim::Disc;
            p.role = Role::Dot;
            // Half a space between dots, the first half a space after the symbol; makeColumns
            // reserves its room by the same measure.
            p.x0 = x + (0.5 + 0.5 * i) * kSp;
            p.y0 = y;
            p.x1 = 0.2 * kSp;
            colour(p, on, c);
            out.push_back(p);
        }
    }
};

} // namespace
} // namespace GuidoEngine

void GuidoGetDefaultLayoutSettings(GuidoLayoutSettings* settings)
{
    if (!settings) return;
    *settings = {75.0f, kAutoDistrib, 0.25f, 750.0f, 1.1f, 0, 1, 1, 0.0f};
}

// Clears the result first, so a later failure leaves the caller with null and not a stale handle.
// On success the caller owns the new layout and releases it with GuidoFreeGR.
GuidoErrCode GuidoAR2GR(ARHandler ar, const GuidoLayoutSettings* settings, GRHandler* gr)
{
    if (!gr) return guidoErrBadParameter;
    *gr = nullptr;
    if (!ar) return guidoErrInvalidHandle;
    if (!GuidoIsInitialized()) return guidoErrNotInitialized;
    GuidoLayoutSettings defaults;
    GuidoGetDefaultLayoutSettings(&defaults);
    GuidoGR* out = new (std::nothrow) GuidoGR;
    if (!out) return guidoErrMemory;
    try {
        // Layout keeps references, so defaults and the caller's settings must stay alive until run
        // returns, as they do within this statement.
        GuidoEngine::Layout(*ar, settings ? *settings : defaults).run(*out);
    } catch (const std::bad_alloc&) {
        delete out;
        return guidoErrMemory;
    }
    *gr = out;
    return guidoNoErr;
}

// Shrinks or grows each page to its systems without moving anything drawn. The right and bottom
// edges already include the left and top margins, so only the other two are added; calling it
// again gives the same size.
GuidoErrCode GuidoResizePageToMusic(GRHandler gr)
{
    if (!gr) return guidoErrInvalidHandle;
    for (GuidoEngine::Page& p : gr->pages) {
        double right = 0, bottom = 0;
        for (const GuidoEngine::System& s : p.systems) {
            right = std::max(right, s.right);
            bottom = std::max(bottom, s.bottom);
        }
        // A page without systems has no extent to go by and keeps its size.
        if (p.systems.empty()) continue;
        p.width = right + p.rm;
        p.height = bottom + p.bm;
    }
    return guidoNoErr;
}

int GuidoGetPageCount(GRHandler gr)
{
    return gr ? int(gr->pages.size()) : 0;
}

GuidoErrCode GuidoGetPageSize(GRHandler gr, int page, float* width, float* height)
{
    if (!gr) return guidoErrInvalidHandle;
    if (page < 1 || page > int(gr->pages.size())) return guidoErrBadParameter;
    // Either pointer may be null when the caller wants just one of the dimensions.
    if (width) *width = float(gr->pages[page - 1].width);
    if (height) *height = float(gr->pages[page - 1].height);
    return guidoNoErr;
}

void GuidoFreeGR(GRHandler gr)
{
    delete gr;
}
