// The 31 Standard MIDI Files of Debian's openttd-openmsx, imported through the engine's loader
// and compared with what midicsv, the outside reference, reads from the same files.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <climits>
#include <map>
#include <tuple>
#include <string>
#include <vector>

#include "engine/Pelorn.h"
#include "import/Import.h"
#include "tests/import/ImportSupport.h"
#include "tests/import/MidiFiles.h"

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
        int note, velocity; // velocity 0: note off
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
        const std::vector<std::string> f = fields(line);
        if (f.size() < 3) continue;
        const int track = std::stoi(f[0]);
        const uint32_t time = uint32_t(std::stoul(f[1]));
        if (f[2] == "Header") {
            r.trackCount = std::stoi(f[4]);
            r.division = std::stoi(f[5]);
        } else if (f[2] == "Time_signature" && r.power < 0) {
            r.numerator = std::stoi(f[3]);
            r.power = std::stoi(f[4]);
        } else if (f[2] == "Note_on_c" || f[2] == "Note_off_c") {
            const int velocity = f[2] == "Note_off_c" ? 0 : std::stoi(f[5]);
            r.tracks[track].push_back({time, std::stoi(f[4]), velocity});
            if (velocity > 0) r.firstNote = std::min(r.firstNote, time);
        }
    }
    return r;
}

// Notes sounding at once in one track, note-offs counted before note-ons at the same time.
int polyphony(std::vector<Reference::Note> notes)
{
    std::stable_sort(notes.begin(), notes.end(), [](const Reference::Note& a, const Reference::Note& b) {
        return a.time != b.time ? a.time < b.time : (a.velocity == 0 && b.velocity > 0);
    });
    int last[128] = {}, sounding = 0, most = 0;
    for (const Reference::Note& n : notes) {
        if (n.note >= 120) continue;
        if (n.velocity > 0 && last[n.note] == 0) most = std::max(most, ++sounding);
        if (n.velocity == 0 && last[n.note] > 0) --sounding;
        last[n.note] = n.velocity;
    }
    return most;
}

// Row and subrow (speed 6) of a tick, as the placing rounds them.
std::pair<int, int> quantum(uint32_t time, int division)
{
    const double t = time * 4.0 / division + 0.0001;
    int row = int(t), sub = int((t - row) * 6 + 0.5);
    if (sub >= 6) row++, sub = 0;
    return {row, sub};
}

// Notes in the song's cells: pitches 0..119 in row fields and extra subrows.
int placedNotes(const Qx::PelornModule& song)
{
    int n = 0;
    auto isNote = [](int pitch) { return pitch >= 0 && pitch < 120; };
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

using MidiRealFiles = MidiEngineTest;

TEST_F(MidiRealFiles, OpenmsxFilesImportWithEveryPlaceableNote)
{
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
        auto song = newSong();
        ASSERT_EQ(engine->load(path.c_str(), song.get()), 2);

        // Note-ons of the tracks whose block fits below channel 63, less the re-strikes of a
        // note within one subrow, which the placing documents as overwriting the first.
        int fitting = 0, total = 0, restruck = 0;
        for (int track = 1; track <= ref.trackCount; track++) {
            const auto found = ref.tracks.find(track);
            const std::vector<Reference::Note> none;
            const std::vector<Reference::Note>& notes = found == ref.tracks.end() ? none : found->second;
            const int voices = polyphony(notes);
            const bool fits = total + voices <= 63;
            total += voices;
            if (!fits) continue;
            std::map<std::tuple<int, int, int>, int> seen;
            for (const Reference::Note& n : notes) {
                if (n.velocity == 0 || n.note >= 120) continue;
                fitting++;
                const auto [row, sub] = quantum(n.time, ref.division);
                restruck += seen[{row, sub, n.note}]++ > 0;
            }
        }
        const int placed = placedNotes(*song);
        EXPECT_LE(placed, fitting);
        EXPECT_GE(placed, fitting - restruck);
        if (restruck == 0) {
            EXPECT_EQ(placed, fitting);
        }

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
