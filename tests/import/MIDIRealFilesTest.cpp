// The 31 Standard MIDI Files of Debian's openttd-openmsx, imported through the engine's loader
// and compared with what midicsv, the outside reference, reads from the same files and from
// their export; and the imported songs played.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "base/RenderThread.h"
#include "engine/Pelorn.h"
#include "import/Import.h"
#include "model/PelornSelection.h"
#include "tests/import/ImportSupport.h"
#include "tests/import/MidiFiles.h"
#include "tests/support/Measure.h"
#include "tests/support/TempDir.h"

using namespace QxTest;

namespace {

const char* const kFolder = "/usr/share/games/openttd/baseset/openmsx/";
const char* const kFiles[] = {
    "5432gone_redfarn",
    "be_sharp_bw_redfarn",
    "boogi_marabi_redfarn",
    "busy_schedule",
    "careless_perc_redfarn",
    "chemistry_lab",
    "chuggachugga",
    "city_blues_redfarn",
    "coconut_run2",
    "flying_scotsman",
    "harp_harmony",
    "keep_on_rolling",
    "linns_basket",
    "midnight_snow_run",
    "mighty_giant_run",
    "modern_motion",
    "moo_redfarn",
    "mosey_along_redfarn",
    "no_work_song_redfarn",
    "relax_song",
    "run_for_your_life",
    "say_what_redfarn",
    "slow_neasy_redfarn",
    "the_fast_route",
    "the_hobo_redfarn",
    "train_filled_with_cash",
    "ttsong_iii_imuh3",
    "ttsong_iv_imuh3",
    "tttheme2",
    "ultimate_run",
    "wood_whistles",
};

// What midicsv says of a file, gathered here apart from the reader under test.
struct Reference
{
    struct Note
    {
        uint32_t time;
        int channel, note, velocity; // velocity 0: note off
    };
    int division = 0;
    std::map<int, std::vector<Note>> tracks; // by midicsv's track number
    int trackCount = 0;
    int numerator = 0, power = -1; // the first time signature
    uint32_t firstNote = UINT32_MAX;
};

Reference reference(const std::string& path)
{
    Reference r;
    for (const std::string& line : midicsv(path)) {
        // Track, time, record type and up to three numbers (fewer where text follows).
        int track = 0, a = 0, b = 0, c = 0;
        unsigned time = 0;
        char type[32] = {};
        if (std::sscanf(line.c_str(), "%d, %u, %31[^,], %d, %d, %d", &track, &time, type, &a, &b, &c) < 3)
            continue;
        const std::string kind = type;
        if (kind == "Header") {
            r.trackCount = b;
            r.division = c;
        } else if (kind == "Time_signature" && r.power < 0) {
            r.numerator = a;
            r.power = b;
        } else if (kind == "Note_on_c" || kind == "Note_off_c") {
            const int velocity = kind == "Note_off_c" ? 0 : c;
            r.tracks[track].push_back({time, a, b, velocity});
            if (velocity > 0) r.firstNote = std::min(r.firstNote, uint32_t(time));
        }
    }
    return r;
}

// The subrow (speed 6) a tick falls into, counted from the song's start: a note lands on the
// nearest subrow of the row its tick lies in, 4 rows to the quarter.
int quantum(uint32_t time, int division)
{
    const double t = time * 4.0 / division + 0.0001;
    const int row = int(t);
    return row * 6 + int((t - row) * 6 + 0.5);
}

// A note-on to be found in the song and in its export: its row in the source (unrounded), the
// subrow it lands in (counted from the song's start) and its key.
struct Strike
{
    double row;
    int quantum;
    int pitch;
};

// midicsv's note-ons with velocity above 0, and the strikes they make: the same key of one MIDI
// channel struck again in the subrow of its last strike in the track is one note in the song
// (the grid cannot tell them apart; a channel of its own would double the note).
struct Strikes
{
    int notesIn = 0, merged = 0, high = 0; // high: numbered 120 and above, which the import drops
    std::vector<Strike> list;
};

Strikes strikes(const Reference& ref)
{
    Strikes out;
    for (const auto& [track, notes] : ref.tracks) {
        std::map<int, int> last; // MIDI channel x 128 + key: subrow of the last strike
        for (const Reference::Note& n : notes) {
            if (n.velocity == 0) continue;
            out.notesIn++;
            if (n.note >= 120) {
                out.high++;
                continue;
            }
            const int q = quantum(n.time, ref.division);
            const auto [at, fresh] = last.try_emplace(n.channel * 128 + n.note, q);
            if (!fresh && at->second == q) {
                out.merged++;
                continue;
            }
            at->second = q;
            out.list.push_back({n.time * 4.0 / ref.division, q, n.note});
        }
    }
    return out;
}

bool isNote(int pitch)
{
    return pitch >= 0 && pitch < 120;
}

// Notes in the song's cells: pitches 0..119 in row fields and extra subrows.
int placedNotes(const Qx::PelornModule& song)
{
    int n = 0;
    for (const Qx::PelornPattern& p : song.patterns)
        for (const Qx::PelornTrack* t : p.tracks.tracks) {
            if (!t) continue;
            for (int row = 0; row < t->rows(); row++) {
                const Qx::PelornRow* cell = t->cell(row);
                if (!cell) continue;
                n += isNote(cell->pitch);
                if (cell->extraSubrows)
                    for (const Qx::PelornSubrow& s : *cell->extraSubrows)
                        n += isNote(s.pitch);
            }
        }
    return n;
}

// The patterns of the order list one after the other, as the song plays them.
struct Span
{
    int pattern, start, length, minorStep;
};

std::vector<Span> spans(const Qx::PelornModule& song)
{
    std::vector<Span> out;
    int start = 0;
    for (int i = 0; i < song.order.length; i++) {
        const int p = song.order.entries[i].layer[0];
        if (p < 0 || p >= Qx::PelornModule::kPatterns) continue;
        out.push_back({p, start, song.patterns[p].length(), song.patterns[p].minorStep});
        start += song.patterns[p].length();
    }
    return out;
}

// A row of the order: its order entry, its row in the pattern and its song row.
struct At
{
    int entry, row, songRow;
};

// The rows of the order that hold a note (of one instrument, where one is named), in order.
std::vector<At> noteRows(const Qx::PelornModule& song, const std::vector<Span>& order, int instrument = -1)
{
    auto wanted = [instrument](const Qx::PelornSubrow& d) {
        return isNote(d.pitch) && (instrument < 0 || d.instrument.number == instrument);
    };
    std::vector<At> out;
    for (size_t i = 0; i < order.size(); i++) {
        std::vector<bool> held(size_t(order[i].length));
        for (const Qx::PelornTrack* t : song.patterns[order[i].pattern].tracks.tracks)
            for (int row = 0; t && row < std::min(t->rows(), order[i].length); row++) {
                const Qx::PelornRow* cell = t->cell(row);
                bool note = cell && wanted(*cell);
                if (cell && cell->extraSubrows)
                    for (const Qx::PelornSubrow& sub : *cell->extraSubrows)
                        note = note || wanted(sub);
                if (note) held[size_t(row)] = true;
            }
        for (int row = 0; row < order[i].length; row++)
            if (held[size_t(row)]) out.push_back({int(i), row, order[i].start + row});
    }
    return out;
}

// Every note but those of one instrument taken out of the song.
void keepOnly(Qx::PelornModule& song, int instrument)
{
    auto strip = [instrument](Qx::PelornSubrow& d) {
        if (isNote(d.pitch) && d.instrument.number != instrument) d.pitch = -1;
    };
    for (Qx::PelornPattern& p : song.patterns)
        for (Qx::PelornTrack* t : p.tracks.tracks)
            for (int row = 0; t && row < t->rows(); row++)
                if (Qx::PelornRow* cell = t->cells.get(row)) {
                    strip(*cell);
                    if (cell->extraSubrows)
                        for (Qx::PelornSubrow& sub : *cell->extraSubrows)
                            strip(sub);
                }
}

// The level (dBFS, left side) of a quarter second of the engine's song played from a row at
// 44.1 kHz.
double levelFrom(Qx::Pelorn& engine, At at)
{
    constexpr int kBlock = 512, kRate = 44100;
    engine.setSampleRate(kRate);
    EXPECT_TRUE(engine.playSong(at.entry, at.row));
    std::vector<float> left(size_t(kRate / 4 / kBlock + 1) * kBlock);
    {
        Qx::RenderThread::Scope renderThread;
        for (size_t i = 0; i < left.size(); i += kBlock) {
            EXPECT_EQ(engine.prepare(kBlock), Qx::Pelorn::Rendered);
            std::copy(engine.outputBus.bus[0], engine.outputBus.bus[0] + kBlock, &left[i]);
            engine.outputBus.ready = false;
        }
    }
    engine.stopNow();
    return 20.0 * std::log10(std::max(rmsOf(left.data(), left.size()), 1e-12));
}

// The loudest of four quarter seconds played from the first note and from the notes a quarter,
// half and three quarters into the song: a song may begin softly (a lone hi-hat, a harp).
double loudest(Qx::Pelorn& engine, const std::vector<At>& rows)
{
    double most = -240.0;
    for (size_t k = 0; k < 4 && !rows.empty(); k++)
        most = std::max(most, levelFrom(engine, rows[rows.size() * k / 4]));
    return most;
}

// Every pattern of the order exported whole (all channels and rows) into `dir` as NNN.mid, and
// the note-ons midicsv reads back from each, as (key, tick), with the files' division.
std::vector<std::vector<std::pair<int, double>>> exportOrder(Qx::Pelorn& engine, Qx::PelornModule& song,
                                                             const std::vector<Span>& order,
                                                             const TempDir& dir, int& division)
{
    std::vector<std::vector<std::pair<int, double>>> out(order.size());
    for (size_t i = 0; i < order.size(); i++) {
        Qx::PelornSelection all;
        all.active = 1;
        all.song = &song;
        all.pattern = &song.patterns[order[i].pattern];
        all.end.channel = Qx::PelornModule::kChannels - 1;
        all.end.row = int16_t(order[i].length - 1);
        char name[32];
        std::snprintf(name, sizeof name, "%03zu.mid", i);
        EXPECT_EQ(engine.saveMID(dir.file(name).c_str(), all), 1) << name;
    }
    // One midicsv run a file, in one shell: each file's records after a line naming it.
    const std::string command =
        "cd '" + dir.path() + "' && for f in [0-9][0-9][0-9].mid; do echo \"File, $f\"; midicsv \"$f\"; done";
    FILE* pipe = popen(command.c_str(), "r");
    if (!pipe) return out;
    char line[1024];
    size_t file = 0;
    while (std::fgets(line, sizeof line, pipe)) {
        if (!std::strstr(line, "Note_on_c") && !std::strstr(line, "Header") && std::strncmp(line, "File", 4))
            continue;
        const std::vector<std::string> f = fields(line);
        if (f.size() >= 2 && f[0] == "File") file = size_t(std::stoi(f[1]));
        if (f.size() >= 6 && f[2] == "Header") division = std::stoi(f[5]);
        if (f.size() >= 6 && f[2] == "Note_on_c" && std::stoi(f[5]) > 0 && file < out.size())
            out[file].push_back({std::stoi(f[4]), std::stod(f[1])});
    }
    EXPECT_EQ(pclose(pipe), 0);
    return out;
}

using MidiRealFiles = MidiEngineTest;

TEST_F(MidiRealFiles, OpenmsxFilesPlaceEveryNoteAndExportItAtItsTick)
{
    // Notes midicsv reads, merged strikes, keys above 119, notes in the song and in its export,
    // the rows the upbeat inserted, the worst distance of an exported note from its tick, the
    // levels of the song and of its drums (dBFS).
    std::printf("%-24s %6s %6s %5s %6s %6s %6s %8s %7s %7s\n", "file", "in", "merged", "high", "placed",
                "export", "shift", "worst", "level", "drums");
    for (const char* name : kFiles) {
        const std::string path = std::string(kFolder) + name + ".mid";
        SCOPED_TRACE(path);
        struct stat st;
        if (::stat(path.c_str(), &st) != 0) {
            ADD_FAILURE() << "install the Debian package openttd-openmsx";
            continue;
        }
        const Reference ref = reference(path);
        ASSERT_GT(ref.division, 0);
        // Into the engine's own song, which then plays.
        ASSERT_EQ(engine->load(path.c_str(), nullptr), 2);
        Qx::PelornModule* song = &engine->song;

        // Every note midicsv reads is in the song, but for the strikes merged and the keys
        // above 119 that the reader drops.
        const Strikes in = strikes(ref);
        const int placed = placedNotes(*song);
        EXPECT_EQ(placed, in.notesIn - in.merged - in.high);

        // Exported pattern by pattern, every note comes back at its tick: the source tick as a
        // row (x 4 / division), shifted by the rows the upbeat inserted, counted from its
        // pattern's start, at 960 ticks to the pattern's beat (minor step) - for the beat of 4
        // rows, the source tick x 960 / division. The import puts a note on the nearest subrow
        // of 6, so the tick may lie half a subrow away: 960 / (minor step x 6) / 2 ticks, 20 at
        // a beat of 4 rows; and the file holds whole ticks: one more.
        const std::vector<Span> order = spans(*song);
        int firstSource = INT_MAX;
        for (const Strike& s : in.list)
            firstSource = std::min(firstSource, s.quantum / 6);
        const std::vector<At> notes = noteRows(*song, order);
        ASSERT_FALSE(notes.empty());
        const int shift = notes.front().songRow - firstSource;
        EXPECT_GE(shift, 0);
        EXPECT_LT(shift, 256);
        TempDir dir;
        int division = 0;
        const auto exported = exportOrder(*engine, *song, order, dir, division);
        EXPECT_EQ(division, 960);
        std::vector<std::vector<std::pair<int, double>>> expected(order.size());
        for (const Strike& s : in.list) {
            const int row = s.quantum / 6 + shift;
            size_t i = 0;
            while (i + 1 < order.size() && row >= order[i + 1].start)
                i++;
            expected[i].push_back({s.pitch, (s.row + shift - order[i].start) * 960.0 / order[i].minorStep});
        }
        int exportedNotes = 0, unmatched = 0;
        double worst = 0.0, worstAllowed = 0.0;
        for (size_t i = 0; i < order.size(); i++) {
            std::vector<std::pair<int, double>> got = exported[i], want = expected[i];
            std::sort(got.begin(), got.end());
            std::sort(want.begin(), want.end());
            exportedNotes += int(got.size());
            const double allowed = 960.0 / (order[i].minorStep * 6) / 2 + 1.0;
            worstAllowed = std::max(worstAllowed, allowed);
            if (got.size() != want.size()) {
                unmatched += int(std::max(got.size(), want.size()) - std::min(got.size(), want.size()));
                continue;
            }
            for (size_t k = 0; k < got.size(); k++) {
                const double error = std::abs(got[k].second - want[k].second);
                unmatched += got[k].first != want[k].first || error > allowed;
                worst = std::max(worst, error);
            }
        }
        EXPECT_EQ(exportedNotes, placed);
        EXPECT_EQ(unmatched, 0) << "notes of some pattern missing or away from their tick";
        EXPECT_LE(worst, worstAllowed);

        for (const Qx::PelornOrderEntry& e : song->order.entries)
            EXPECT_LT(e.layer[0], Qx::PelornModule::kPatterns);

        // Every note plays an instrument of the library (its General MIDI program, the drum kit
        // on channel 10), which the import loads when nothing else has.
        int silent = 0;
        for (const Qx::PelornPattern& pattern : song->patterns)
            for (const Qx::PelornTrack* t : pattern.tracks.tracks)
                for (int row = 0; t && row < t->rows(); row++) {
                    const Qx::PelornRow* cell = t->cell(row);
                    if (!cell || cell->pitch < 0 || cell->pitch >= 120) continue;
                    const int library = int(cell->instrument.number) - 1 - Qx::PelornModule::kInstruments;
                    silent += library < 0 || library >= engine->library.count() ||
                              engine->library[library].isEmpty();
                }
        EXPECT_EQ(silent, 0);

        // Heard, and where MIDI channel 10 plays, the drum kit heard alone.
        const double level = loudest(*engine, notes);
        EXPECT_GT(level, -40.0);
        double drums = NAN;
        const bool drummed = std::any_of(ref.tracks.begin(), ref.tracks.end(), [](const auto& track) {
            return std::any_of(track.second.begin(), track.second.end(),
                               [](const Reference::Note& n) { return n.channel == 9 && n.velocity > 0; });
        });
        if (drummed) {
            const int kit = engine->library.find("DR") + 100;
            keepOnly(*song, kit);
            drums = loudest(*engine, noteRows(*song, order, kit));
            EXPECT_GT(drums, -40.0);
        }
        std::printf("%-24s %6d %6d %5d %6d %6d %6d %8.1f %7.1f %7.1f\n", name, in.notesIn, in.merged, in.high,
                    placed, exportedNotes, shift, worst, level, drums);

        // The first time signature's beat and bar, from where the first note's bar line ends
        // the first pattern.
        if (ref.power < 0) continue;
        const int d = ref.power, n = ref.numerator, wide = d >= 5;
        const bool compound = n >= 4 && n % 3 == 0;
        const int beat = compound ? (wide ? 3 : 48 >> d) : (wide ? 1 : 16 >> d);
        const int bar = std::min(256, (compound ? n / 3 : n) * beat);
        const int row = int(ref.firstNote * 4.0 / ref.division + 0.5);
        const int bars = (row + bar - 1) / bar;
        const int p = bars > 0 ? 1 : 0;
        if (bars > 0) {
            EXPECT_EQ(song->patterns[0].length(), std::min(256, bars * bar));
        }
        EXPECT_EQ(song->patterns[p].minorStep, beat);
        EXPECT_EQ(song->patterns[p].majorStep, bar);
    }
}

} // namespace
