// The preview page's analysis hooks against the analysis record, and the sample view's console
// tables with the fixture Vamp plug-ins.
#include "import/SampleView.h"
#include "instruments/PelornInstrument.h"
#include "tests/import/ImporterSupport.h"
#include "tests/score/VampSupport.h"

#include <cmath>
#include <cstdlib>
#include <cstring>

namespace {

// Checks how notes and the analysis record combine into statistics, instrument colours and
// audition pitches, and what the sample view prints. The constructor points the page's analysis
// view at the record member, so a test sets timbre, chord and pitch there, writes notes into
// pattern 0, and calls the page to have them counted. Console tables are checked as text:
// captured() runs the call and returns its standard output, escape sequences included. Instrument
// numbers in cells start at 1, while the record, the statistics and the song's instruments are
// indexed from 0.
class PreviewAnalysisTest : public QxTest::ImporterTest
{
protected:
    PreviewAnalysisTest()
    {
        preview().clear(120.0, 6.0, 4);
        page().analysisView().current = &record;
        preview().patterns[0].setLength(16);
    }
    void note(int channel, int row, int pitch, int instrument)
    {
        Qx::PelornRow& cell = preview().patterns[0].tracks[channel].cells[row];
        cell.pitch = int16_t(pitch);
        cell.instrument.number = uint16_t(instrument);
    }
    // A one-second sine of the frequency in sample `index` (instrument index + 1 plays it).
    void sine(int index, double hz)
    {
        Qx::PelornSampleFile& s = preview().instruments.samples()[index].data;
        // A failed assertion in a helper leaves only the helper, so the test that called it would
        // go on with an empty sample.
        ASSERT_TRUE(s.create(1, 16, 44100, 44100));
        for (int i = 0; i < 44100; ++i)
            s.data.data[0][i] = 0.4f * float(std::sin(2.0 * M_PI * hz * i / 44100));
    }
    static std::string captured(const std::function<void()>& action)
    {
        // Only one capture of standard output can be open at a time, so the action must not start
        // one itself.
        testing::internal::CaptureStdout();
        action();
        return testing::internal::GetCapturedStdout();
    }

    Analysis::Song record;
    Qx::PelornViewerUI::Statistics stats;
};

TEST_F(PreviewAnalysisTest, CountsNotesByTheRecordsTimbreChordAndPitch)
{
    const struct
    {
        const char* what;
        int timbre, chord;
        Analysis::Pitch pitch;
        int note;
        bool muted;
        std::vector<int> counted;
    } cases[] = {
        {"a major chord", 2, 1, {0, 5, 0}, 60, false, {60, 64, 67}},
        {"a minor 7th", 2, 4, {0, 5, 0}, 60, false, {60, 63, 67, 70}},
        {"a plain note", 1, 0, {0, 5, 0}, 62, false, {62}},
        {"not annotated", 0, 3, {0, 5, 0}, 62, false, {62}},
        {"transposed by the record", 1, 0, {9, 4, 0}, 60, false, {57}},
        {"a drum", 5, 0, {0, 5, 0}, 60, false, {}},
        {"a muted channel", 1, 0, {0, 5, 0}, 60, true, {}},
        {"below 0", 1, 0, {0, 0, 0}, 40, false, {}},
        {"above 119", 1, 0, {0, 9, 0}, 100, false, {}},
        {"a chord cut at 119", 2, 1, {0, 5, 0}, 115, false, {115, 119}},
    };
    // Each case starts from a cleared song and record. Without that the muted channel 3 would
    // silence the last case, which expects notes.
    for (const auto& c : cases) {
        preview().clear(120.0, 6.0, 4);
        preview().patterns[0].setLength(16);
        record = Analysis::Song{};
        // Index 2 belongs to the note's instrument 3. In these cases only timbre 2 spreads a note
        // into its chord: a major chord on 60 counts 60, 64 and 67, and on 115 it loses 122, which
        // is past 119. Timbre 0 leaves the chord number unused.
        record.instruments[2] = {c.timbre, c.pitch, c.chord};
        note(3, 4, c.note, 3);
        if (c.muted) preview().channels[3].state &= ~1;
        // The same statistics object serves all cases, so the expected counts hold only because
        // this call starts them over.
        page().analysePattern(stats, 0, true);
        EXPECT_EQ(stats.count, int(c.counted.size())) << c.what;
        EXPECT_EQ(stats.classCount, stats.count) << c.what;
        double sum = 0;
        for (int x : c.counted) {
            EXPECT_EQ(stats.histogram[x], 1) << c.what << " pitch " << x;
            sum += x;
        }
        EXPECT_EQ(stats.instruments[2].sum, sum) << c.what;
        // The expected notes are listed in rising order, so the first and last are the extremes;
        // -1 stands for no notes.
        EXPECT_EQ(stats.lowest, c.counted.empty() ? -1 : c.counted.front()) << c.what;
        EXPECT_EQ(stats.highest, c.counted.empty() ? -1 : c.counted.back()) << c.what;
    }
    // Without a record nothing is counted.
    page().analysisView().current = nullptr;
    page().analysePattern(stats, 0, true);
    EXPECT_EQ(stats.count, 0);
}

TEST_F(PreviewAnalysisTest, TheRunningInstrumentCarriesDownTheChannel)
{
    record.instruments[0] = {1, {0, 5, 0}, 0};
    record.instruments[1] = {1, {0, 5, 0}, 0};
    // Row 0 names no instrument and falls to the channel's 2. Row 1 switches to 1, and row 2 keeps
    // it, so index 0 gets 52 and 54 and index 1 only the 50.
    preview().channels[0].instrument = 2; // the channel's own instrument first
    note(0, 0, 50, 0);
    note(0, 1, 52, 1);
    note(0, 2, 54, 0);
    page().analysePattern(stats, 0, true);
    EXPECT_EQ(stats.instruments[1].number, 1);
    EXPECT_EQ(stats.instruments[0].number, 2);
    EXPECT_EQ(stats.instruments[0].sum, 52 + 54);

    // The song counts a pattern once per order position that plays it.
    preview().order.entries[0].layer[0] = 0;
    preview().order.entries[1].layer[0] = 0;
    // The order's length is brought up to date after its entries are written, before the song is
    // walked. Two positions playing three notes each give 6, with nothing kept from the count
    // above.
    preview().order.updateLength();
    page().analyseSong(stats);
    EXPECT_EQ(stats.count, 6);
}

TEST_F(PreviewAnalysisTest, HighlightColoursByMeanPitch)
{
    for (int i = 0; i < 3; ++i)
        preview().instruments[i].setName("x");
    Qx::PelornViewerUI::Statistics s;
    // None of the colours expected below equals this one, so the white after an empty count shows
    // that the colours are reset even when -1 is returned.
    for (Qx::PelornInstrument* in : {&preview().instruments[0], &preview().instruments[1]})
        in->colour = 0x12345678;
    EXPECT_EQ(page().highlight(s), -1) << "nothing counted";
    EXPECT_EQ(preview().instruments[0].colour, Qx::COLOUR_WHITE.value);

    // The means are 40 for the first instrument and (80 + 60) / 2 = 70 for the second. The third
    // has a name but no notes, so its grey comes from the missing notes and not from an empty
    // slot.
    s.add(40, 0);
    s.add(80, 1);
    s.add(60, 1);
    EXPECT_EQ(page().highlight(s), 0) << "the lowest mean";
    EXPECT_EQ(preview().instruments[0].colour, 0x0080FFFFu) << "the lowest end of the ramp";
    EXPECT_EQ(preview().instruments[1].colour, 0xFFFF80FFu) << "half way up";
    EXPECT_EQ(preview().instruments[2].colour, Qx::COLOUR_GREY.value) << "counted nothing";

    // All notes on one pitch: the mid colour, and no division by zero.
    Qx::PelornViewerUI::Statistics one;
    one.add(60, 0);
    one.add(60, 1);
    // Both means are 60, and the tie goes to the first instrument.
    EXPECT_EQ(page().highlight(one), 0);
    EXPECT_EQ(preview().instruments[0].colour, Qx::COLOUR_WHITE.value);
    EXPECT_EQ(preview().instruments[1].colour, Qx::COLOUR_WHITE.value);
}

TEST_F(PreviewAnalysisTest, AnalyseRunsTheFlaggedParts)
{
    EXPECT_EQ(page().analysisFlags, 0);
    page().analyse(-1);
    EXPECT_EQ(page().statistics().count, 0);
    EXPECT_EQ(page().statistics().lowest, -1);

    preview().instruments[0].setName("lead");
    record.instruments[0] = {1, {0, 5, 0}, 0};
    note(1, 0, 60, 1);
    preview().order.entries[0].layer[0] = 0;
    preview().order.updateLength();
    // Flag 1 counts the whole song and flag 2 the current entry's pattern. The order plays pattern
    // 0 once, so both find the same single note, and the reset in between shows that the second
    // count is its own.
    page().analyse(1);
    EXPECT_EQ(page().statistics().count, 1);
    page().analyse(0);
    EXPECT_EQ(page().statistics().count, 0) << "flags 0 reset";
    page().analyse(2);
    EXPECT_EQ(page().statistics().count, 1) << "the current entry's pattern";
    page().analyse(0);
    page().analyse(-1);
    EXPECT_EQ(page().statistics().count, 0);
}

TEST_F(PreviewAnalysisTest, WithoutVampPluginsTheSampleAnalysisReportsIt)
{
    const char* saved = std::getenv("VAMP_PATH");
    // The value is copied because a later setenv may invalidate the pointer that getenv returned.
    // After that the pointer only tells whether the variable was set at all.
    const std::string keep = saved ? saved : "";
    std::filesystem::create_directories(bench.folder("novamp"));
    // VAMP_PATH replaces the default search folders, so an empty folder hides the plug-ins
    // installed on the machine. The variable belongs to the whole process and is put back before
    // the check, for the tests that follow.
    setenv("VAMP_PATH", bench.folder("novamp").c_str(), 1);
    captured([&] { page().analyse(4); });
    if (saved)
        setenv("VAMP_PATH", keep.c_str(), 1);
    else
        unsetenv("VAMP_PATH");
    EXPECT_TRUE(bench.log().logged("ERROR: No VAMP plugins installed."));
}

TEST_F(PreviewAnalysisTest, TheCorpusSetsTheRecordAndTheAuditionPitch)
{
    // The title is the key under which the corpus holds the song's record, so it has to be set
    // before setCorpus().
    std::snprintf(preview().title, sizeof preview().title, "%s", "tune.it");
    EXPECT_EQ(page().auditionPitch(0).value, 60) << "middle C without a corpus";
    Analysis::Corpus corpus;
    page().setCorpus(&corpus);
    Analysis::Song* made = corpus.getSong(Analysis::ID<64>("tune.it"));
    EXPECT_EQ(page().analysisView().current, made);
    EXPECT_STREQ(made->title, "tune.it");

    // The played note is 120 - 12 * octave, less the detune in hundredths of a semitone. Octave 4
    // gives 120 - 48 = 72 and octave 9 gives 12; octave 0 gives 120, past the last note 119, hence
    // -1. A detune of 50 makes 60 into 59.5, stored as 59 in the low byte and 50 in the high one.
    const struct
    {
        Analysis::Pitch pitch;
        int16_t played;
    } cases[] = {
        // A4 is played as the note 72, which its record sounds at 69 (A5).
        {{9, 4, 0}, 72},
        {{0, 5, 0}, 60},
        {{0, 5, 50}, int16_t(59 | 50 << 8)},
        {{0, 0, 0}, -1}, // 120: no note
        {{11, 9, 0}, 11 + 120 - 119},
    };
    for (const auto& c : cases) {
        made->instruments[3].pitch = c.pitch;
        EXPECT_EQ(page().auditionPitch(3).value, c.played)
            << int(c.pitch.pitchclass) << "/" << int(c.pitch.octave);
    }
    made->instruments[3].pitch = {9, 4, 0};
    const int k = 9 + 12 * 4;
    // This applies the grid's transposition to the audition note: 72 + 57 - 60 = 69, which is
    // class 9 in octave 5.
    EXPECT_EQ(page().auditionPitch(3).value + k - 60, 69) << "sounds in octave 5 of its class";
}

TEST_F(PreviewAnalysisTest, UpdatePitchWritesTheNegativeDetuneOfUsedInstruments)
{
    preview().instruments[1].setName("used");
    std::memcpy(preview().instruments[1].label, "Us", 3);
    record.instruments[1].pitch = {0, 5, 12};
    page().updatePitch();
    EXPECT_EQ(page().analysisTuning(1), -12);
    EXPECT_EQ(page().analysisTuning(2), 0) << "an empty slot stays";
    page().analysisView().current = nullptr;
    page().updatePitch();
    // Without a record the tuning becomes 1, which replaces the -12 written before and differs
    // from the 0 of a slot left alone.
    EXPECT_EQ(page().analysisTuning(1), 1) << "no record";
}

TEST_F(PreviewAnalysisTest, ConsoleTablesOfASongWithoutInstrumentsPrintTheirFrame)
{
    std::snprintf(record.title, sizeof record.title, "%s", "Empty");
    const std::string pitch = captured([&] { page().sampleView().analysePitch(); });
    // The sequences ending in G move the cursor to a fixed column, so this string pins the place
    // of each heading as well as its words.
    EXPECT_EQ(pitch.find("\033[97m\033[7mEmpty\033[0m\033[4m\033[33GTIMBRE / PITCH\033[52Gaubio\033[60Gpyin"
                         "\033[68Gsilvet\033[76Galcnte\033[86GMEAN\033[95GMODE\033[0m\n"),
              0u)
        << pitch;
    EXPECT_NE(pitch.find("Completed in "), std::string::npos);
    // The time taken varies from run to run, so only the text around it is compared.
    EXPECT_EQ(pitch.substr(pitch.size() - 4), "ms\n\n");
    EXPECT_EQ(pitch.find(": "), std::string::npos) << "no rows";

    const std::string timbre = captured([&] { page().sampleView().analyseTimbre(); });
    EXPECT_NE(timbre.find("\033[30GTIMBRE / PITCH\033[46Gvar\033[54Gsd"), std::string::npos);
    EXPECT_NE(timbre.find("\033[206Ginhm\033[214Gsharp\033[0m\n"), std::string::npos);
}

TEST_F(PreviewAnalysisTest, PitchRowsShowTheAnnotation)
{
    record.instruments[4] = {5, {0, 5, 0}, 0};
    record.instruments[5] = {2, {9, 4, 0}, 1};
    Qx::SampleView& view = page().sampleView();
    const std::string drum = captured([&] { view.print(4, Analysis::Pitches{}); });
    EXPECT_NE(drum.find("05: "), std::string::npos);
    EXPECT_NE(drum.find(" - Drum \033[44G---    \n"), std::string::npos) << drum;

    const std::string chord = captured([&] {
        // The first three pitches are compared with the annotated A-4 and coloured green, yellow
        // and red for a full match, a match of the class only, and none. PitchInvalid fills the
        // fourth place.
        view.print(5, Analysis::Pitches{{9, 4, 0}, {9, 5, 0}, {2, 4, 0}, Analysis::PitchInvalid});
    });
    EXPECT_NE(chord.find("Chord \033[44GA-4 Major "), std::string::npos) << chord;
    EXPECT_NE(chord.find("\033[32m\033[52GA-4 "), std::string::npos) << "class and octave agree";
    EXPECT_NE(chord.find("\033[33m\033[60GA-5 "), std::string::npos) << "only the class";
    EXPECT_NE(chord.find("\033[31m\033[68GD-4 "), std::string::npos) << "neither";
    EXPECT_NE(chord.find("\033[95G[A-4   ] \033[0m\n"), std::string::npos) << chord;
}

TEST_F(PreviewAnalysisTest, ThePitchTableOfSineInstrumentsListsTheirPitches)
{
    QxTest::useVampPlugins();
    // Octaves are the note number divided by 12, so 440 Hz, note 69, is A-5 and 261.63 Hz, note
    // 60, is C-5.
    const double hz[] = {440.0, 261.63, 392.0, 220.0, 523.25};
    const char* names[] = {"A-5", "C-5", "G-5", "A-4", "C-6"};
    for (int i = 0; i < 5; ++i)
        sine(i, hz[i]);
    // What the analysis writes to standard error is captured apart from the table and dropped.
    testing::internal::CaptureStderr();
    const std::string out = captured([&] { page().sampleView().analysePitch(); });
    testing::internal::GetCapturedStderr();
    size_t at = 0;
    for (int i = 0; i < 5; ++i) {
        char row[8];
        std::snprintf(row, sizeof row, "%02d: ", i + 1);
        const size_t found = out.find(row);
        ASSERT_NE(found, std::string::npos) << row << " in " << out;
        EXPECT_GT(found, at) << "rows in instrument order";
        at = found;
        // The search is cut to this row's line, so that a pitch printed for another instrument
        // cannot satisfy the check.
        const size_t end = out.find('\n', found);
        const std::string line = out.substr(found, end - found);
        EXPECT_NE(line.find(std::string("\033[52G") + names[i]), std::string::npos)
            << "the first tracker's pitch: " << line;
        EXPECT_NE(line.find("\033[86G("), std::string::npos) << "the mean";
    }
    // An analyser that still held a job here would not have been released when the table was
    // finished.
    for (int k = 0; k < 4; ++k)
        EXPECT_EQ(page().sampleView().analysers[k]->currentJob(), nullptr) << "every analyser given back";
}

} // namespace
