// The analysis corpus and the view that edits its current record, and the label tables.
#include "score/Analysis.h"
#include "score/AnalysisView.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

using Analysis::Pitch;

// The identifier is the key: a first call with a new one makes the record, and a later call with
// equal bytes hands back the same address.
TEST(AnalysisCorpus, OneRecordPerIdentifierMadeWithTheDefaults)
{
    Analysis::Corpus corpus;
    Analysis::Song* song = corpus.getSong(Analysis::ID<64>("Song"));
    ASSERT_NE(song, nullptr);
    EXPECT_EQ(song->title[0], 0);
    // A value-initialised pitch would differ here, as the default is octave 5 and not 0.
    EXPECT_EQ(song->instruments[17].timbre, 0);
    EXPECT_EQ(song->instruments[17].pitch, (Pitch{0, 5, 0}));
    EXPECT_EQ(song->instruments[17].chord, 0);
    EXPECT_EQ(song->patterns[199].tonic, 0);
    EXPECT_EQ(song->patterns[199].mode, 0);
    EXPECT_TRUE(song->text.empty());

    song->instruments[3].timbre = 5;
    std::strcpy(song->title, "Song");
    EXPECT_EQ(corpus.getSong(Analysis::ID<64>("Song")), song);
    EXPECT_EQ(song->instruments[3].timbre, 5) << "the second call leaves the record as it is";
    EXPECT_NE(corpus.getSong(Analysis::ID<64>("Other")), song);
    EXPECT_EQ(corpus.getSong(Analysis::ID<64>("Song")), song) << "stays where it is as records are added";

    // Identifiers are the first 64 characters.
    const std::string longName(70, 'x');
    // Seventy and sixty-four x both reduce to the same 64 bytes, so the two calls meet in one
    // record.
    EXPECT_EQ(corpus.getSong(Analysis::ID<64>(longName.c_str())),
              corpus.getSong(Analysis::ID<64>(longName.substr(0, 64).c_str())));
    // Song, Other and the long name: asking again for a known identifier adds no record.
    EXPECT_EQ(corpus.size(), 3u);
}

TEST(AnalysisCorpus, IdentifiersOrderByTheirBytes)
{
    using ID = Analysis::ID<64>;
    // B is byte 66 and a is byte 97, so case counts and capitals sort first.
    EXPECT_TRUE(ID("B") < ID("a"));
    EXPECT_FALSE(ID("a") < ID("B"));
    EXPECT_TRUE(ID("a") < ID("ab"));
    // The first byte here is 195. Compared as signed char it would be -61 and sort before z, which
    // is 122.
    EXPECT_TRUE(ID("z") < ID("\xC3\xA9")) << "bytes above 127 come last";
    EXPECT_FALSE(ID("a") < ID("a"));
    EXPECT_EQ(sizeof(ID), 72u);
}

TEST(AnalysisViewEdits, PitchToneAndModeGoIntoTheRecordWithinItsIndices)
{
    Analysis::Corpus corpus;
    Qx::AnalysisView view;
    view.setPitch(3, {9, 4, 25}, -12); // no record: nothing happens
    // Without a current record, comments() refers to a text in the view itself; the last lines of
    // this test find it again.
    view.comments() = "kept by the view";

    Analysis::Song* song = corpus.getSong(Analysis::ID<64>("Song"));
    view.current = song;
    song->instruments[3].timbre = 5; // Drum
    view.setPitch(3, {9, 4, 25}, -12);
    // Timbre 5 gives way to 1 when a pitch is set, while timbre 2 further down is kept.
    EXPECT_EQ(song->instruments[3].timbre, 1) << "a pitched class: Note";
    EXPECT_EQ(song->instruments[3].pitch, (Pitch{9, 4, -12})) << "the detune argument, not the pitch's own";
    song->instruments[4].timbre = 2; // Chord
    // 0x1FF is 511; its low byte 0xFF read as a signed byte is -1.
    view.setPitch(4, {0, 6, 0}, 0x1FF);
    EXPECT_EQ(song->instruments[4].timbre, 2);
    EXPECT_EQ(song->instruments[4].pitch.detune, -1) << "the low byte";

    // 199 and 99 are the last valid indices of patterns and instruments, the edge that the loops
    // below step over.
    view.setTonic(199, 13);
    view.setMode(199, 9);
    view.setTimbre(99, 7);
    view.setChord(99, 3);
    EXPECT_EQ(song->patterns[199].tonic, 13);
    EXPECT_EQ(song->patterns[199].mode, 9);
    EXPECT_EQ(song->instruments[99].timbre, 7);
    EXPECT_EQ(song->instruments[99].chord, 3);

    // Order positions up to 255 and -1 reach the setters: outside the record nothing changes.
    const Analysis::Song before = *song;
    for (int index : {-1, 100, 255}) {
        view.setPitch(index, {9, 4, 0}, 5);
        view.setTimbre(index, 3);
        view.setChord(index, 3);
    }
    for (int index : {-1, 200, 255}) {
        view.setTonic(index, 3);
        view.setMode(index, 3);
    }
    // Comparing the bytes of both whole arrays also catches a write that landed in some other
    // entry.
    EXPECT_EQ(std::memcmp(&before.patterns, &song->patterns, sizeof song->patterns), 0);
    EXPECT_EQ(std::memcmp(&before.instruments, &song->instruments, sizeof song->instruments), 0);

    // The reference now leads to the record's text, which is still empty although the view holds
    // its own.
    EXPECT_EQ(view.comments(), "") << "the record's own text";
    view.comments() = "noted";
    EXPECT_EQ(song->text, "noted");
    view.current = nullptr;
    EXPECT_EQ(view.comments(), "kept by the view");
}

TEST(AnalysisLabels, TablesAreIndexedByTheirIdsWithTwoCharacterAbbreviations)
{
    // The tables arrive as bare pointers, so the row counts below must be kept in step with them
    // by hand.
    const auto check = [](const char* what, const Analysis::Label* table, int rows) {
        SCOPED_TRACE(what);
        for (int i = 0; i < rows; ++i) {
            EXPECT_EQ(table[i].id, i);
            // One-letter abbreviations are padded with a blank to fill both columns, as in "m "
            // and "7 " below.
            EXPECT_EQ(std::strlen(table[i].abbreviation), 2u) << table[i].name;
        }
    };
    check("tonics", Analysis::TONICS, 18);
    check("modes", Analysis::MODES, 19);
    check("timbres", Analysis::TIMBRES, 10);
    check("chords", Analysis::CHORDS, 13);
    EXPECT_STREQ(Analysis::TONICS[12].name, "A#/Bb");
    EXPECT_STREQ(Analysis::TONICS[12].abbreviation, "Bb");
    // A key alone therefore does not identify a mode.
    EXPECT_EQ(Analysis::MODES[3].key, Analysis::MODES[9].key) << "Phygian and Minor Pentatonic share 'p'";
    EXPECT_STREQ(Analysis::MODES[6].abbreviation, "m ");
    EXPECT_EQ(Analysis::TIMBRES[0].key, '0');
    EXPECT_STREQ(Analysis::CHORDS[5].abbreviation, "7 ");
    // This is the number 0, not the character '0' that the first timbre has.
    EXPECT_EQ(Analysis::CHORDS[12].key, 0);
}

} // namespace
