// Document elements of the song model: rows with subrows, older effects, tracks with envelopes,
// annotations, channel records and formulas, written and read back through the tag layer.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <utility>

#include "base/MemoryFile.h"
#include "base/Palette.h"
#include "model/Channel.h"
#include "model/ElementIO.h"
#include "model/PelornPattern.h"
#include "model/XMLTag.h"
#include "tests/model/OutsideTools.h"
#include "tests/support/ElementText.h"
#include "tests/support/TempDir.h"

using namespace Qx;

namespace {

using QxTest::Document;
using QxTest::written;

// The Document exists only for this call, so an element that passes later checks must have copied
// what it keeps. The load gets the tag already read plus the file, because nested tags follow it.
// Its result is handed on: false when the input ends too early.
template <class T> bool readBack(T& into, const std::string& text)
{
    Document doc(text);
    return into.load(doc.file, doc.first());
}

} // namespace

TEST(RowElement, RowWithSubrowRoundTrips)
{
    PelornRow row(5);
    row.pitch = 60;
    row.instrument.number = 3;
    // The reference binds to the row itself, so the effect set through it is the row's own and is
    // written in the row's tag, not in a nested one.
    PelornSubrow& event = row;
    event.type = 'A';
    event.parameter[0] = '0';
    event.parameter[1] = 'F';
    // getSubrow makes the subrow when it is absent, while findSubrow further down only looks it up
    // and may give null.
    row.getSubrow(2).volume = 40;

    const std::string text = written([&](FILE* f) { row.save(f); });
    // The effect attribute is the type followed by both parameter characters, 'A' and "0F" giving
    // A0F. Fields left at their defaults are not written, so the nested row shows only its index
    // and volume.
    EXPECT_EQ(text, "<row index=\"5\" pitch=\"60\" instrument=\"3\" effect=\"A0F\">"
                    " <row index=\"2\" volume=\"40\"></row>\n</row>\n");

    PelornRow back;
    EXPECT_TRUE(readBack(back, text));
    EXPECT_EQ(back.index, 5);
    EXPECT_TRUE(back == row);
    ASSERT_NE(back.findSubrow(2), nullptr);
    EXPECT_EQ(back.findSubrow(2)->volume, 40);
}

TEST(RowElement, FormulasAndDepthOfSubrowsSurvive)
{
    PelornRow row(1);
    row.depth = 12;
    row.formula.insert(1, "a < \"b\" \\ c");
    // Called after the inserts and before saving or comparing, as in the other tests that build
    // formulas by hand.
    row.formula.update();
    PelornSubrow& extra = row.getSubrow(3);
    extra.depth = 7;
    extra.formula.insert(3, "vol & 1");
    extra.formula.update();

    const std::string text = written([&](FILE* f) { row.save(f); });
    // A formula of a subrow carries its column twice, as expression and as member, and its
    // ampersand is escaped.
    EXPECT_NE(text.find("<formula expression=\"3\" member=\"3\">vol &amp; 1</formula>"), std::string::npos);
    PelornRow back;
    EXPECT_TRUE(readBack(back, text));
    EXPECT_TRUE(back == row);
    EXPECT_EQ(back.depth, 12);
    EXPECT_EQ(back.findSubrow(3)->depth, 7);
    EXPECT_EQ(*back.formula.text(1), "a < \"b\" \\ c");
    EXPECT_EQ(*back.findSubrow(3)->formula.text(3), "vol & 1");
    // Nothing here calls update() on the loaded formula, so load itself has to leave the mask
    // current. Column 3 gives mask 4.
    EXPECT_EQ(back.findSubrow(3)->formula.mask, 4u);
}

TEST(RowElement, EffectAttribute)
{
    struct Case
    {
        const char* xml;
        char type;
        const char* parameter;
    };
    // One digit is padded on the left, so A5 becomes 05, and a letter without digits counts as no
    // effect. In the older element, command 65 is the character code of 'A' and 255 is written FF.
    // Only index 0 is taken there, and a text attribute wins over the command.
    const Case cases[] = {
        {"<row index=\"0\" effect=\"A5\"/>", 'A', "05"},
        {"<row index=\"0\" effect=\"B12\"/>", 'B', "12"},
        {"<row index=\"0\" effect=\"C\"/>", '.', "00"},
        {"<row index=\"0\"><effect index=\"0\" command=\"65\" parameter=\"255\"/></row>", 'A', "FF"},
        {"<row index=\"0\"><effect index=\"1\" command=\"65\" parameter=\"255\"/></row>", '.', "00"},
        {"<row index=\"0\"><effect text=\"D3\" command=\"65\"></effect></row>", 'D', "03"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.xml);
        PelornRow row;
        EXPECT_TRUE(readBack(row, c.xml));
        const PelornSubrow& event = row;
        EXPECT_EQ(event.type, c.type);
        EXPECT_STREQ(event.parameter, c.parameter);
    }
}

TEST(RowElement, NestedRowsThatAreSkipped)
{
    PelornRow row;
    // Of five nested rows only index 3 stays. Index 1 is a self-closing tag, 64 and -1 are out of
    // range, and 2 has no content. The outer pitch must remain 2, so a skipped row may not write
    // its fields into the row around it.
    EXPECT_TRUE(readBack(row, "<row index=\"4\" pitch=\"2\"><row index=\"1\" pitch=\"3\"/>"
                              "<row index=\"64\" pitch=\"3\"></row><row index=\"-1\" pitch=\"3\"></row>"
                              "<row index=\"2\"></row><row index=\"3\" pitch=\"9\"></row></row>"));
    EXPECT_EQ(row.pitch, 2);
    ASSERT_NE(row.extraSubrows, nullptr);
    // These checks stop the test on failure, because front() on an empty list is undefined.
    ASSERT_EQ(row.extraSubrows->size(), 1u);
    EXPECT_EQ(row.extraSubrows->front().index, 3);
    EXPECT_EQ(row.extraSubrows->front().pitch, 9);

    // A truncated element reports the end of the file.
    PelornRow cut;
    EXPECT_FALSE(readBack(cut, "<row index=\"4\" pitch=\"2\"><row index=\"1\" pitch=\"3\">"));
}

TEST(TrackElement, EnvelopeOnlyTrackRoundTrips)
{
    PelornTrack track(6, 64);
    track.envelope.add({0, 10, 5});
    track.envelope.add({32, 20, 0});
    const std::string text = written([&](FILE* f) { track.save(f); });
    EXPECT_EQ(text.find("<row"), std::string::npos);
    EXPECT_NE(text.find("curve=\"5\""), std::string::npos);
    // A curve of 0 is the default and is left out of the text. The reader has to supply it again,
    // which the check on the second point confirms.
    EXPECT_EQ(text.find("curve=\"0\""), std::string::npos);

    // Starting from channel -1 shows that the 6 checked below comes from the text and not from the
    // constructor.
    PelornTrack back(-1, 64);
    EXPECT_TRUE(readBack(back, text));
    EXPECT_EQ(back.channel, 6);
    ASSERT_EQ(back.envelope.size(), 2u);
    EXPECT_EQ(back.envelope[0].curve, 5);
    EXPECT_EQ(back.envelope[1].curve, 0);
    EXPECT_EQ(back.envelope[1].value, 20);
    EXPECT_FALSE(back.hasCells());

    PelornTrack empty(1, 64);
    // Indexing creates the cell, so the track holds one blank cell. Saving must look at content
    // rather than at the number of stored cells, and write nothing at all.
    empty.cells[3];
    EXPECT_EQ(written([&](FILE* f) { empty.save(f); }), "");
}

TEST(TrackElement, BadRowsLengthsAndPoints)
{
    PelornTrack track(-1, 64);
    EXPECT_TRUE(readBack(track, "<track index=\"2\" length=\"10000\"><row index=\"-5\" pitch=\"1\"/>"
                                "<row index=\"300\" pitch=\"1\"/><row index=\"255\" pitch=\"7\"/>"
                                "<envelope><point value=\"3\"/><point time=\"300\" value=\"4\"/></envelope>"
                                "</track>"));
    // The length of 10000 is cut to 256 rows. Row 255 is therefore the last valid one, while rows
    // -5 and 300 are dropped.
    EXPECT_EQ(track.rows(), 256);
    EXPECT_EQ(track.cell(255)->pitch, 7);
    int stored = 0;
    // get() returns null for a missing cell without creating it, so counting this way does not
    // change the track.
    for (int r = 0; r < 256; ++r)
        stored += track.cells.get(r) != nullptr;
    EXPECT_EQ(stored, 1);
    ASSERT_EQ(track.envelope.size(), 1u); // the point without "time" is rejected
    // An envelope time wraps where a row index is refused: 300 & 255 is 44, so the point stays at
    // time 44.
    EXPECT_EQ(track.envelope[0].time, 300 & 255);

    // The same object is loaded again, so rows from the first text must not survive. A length of 0
    // is raised to 1, which keeps row 0 and puts row 1 out of range.
    EXPECT_TRUE(readBack(track, "<track index=\"2\" length=\"0\"><row index=\"0\" pitch=\"1\"/>"
                                "<row index=\"1\" pitch=\"1\"/></track>"));
    EXPECT_EQ(track.rows(), 1);
    EXPECT_NE(track.cell(0), nullptr);
    EXPECT_EQ(track.cells.get(1), nullptr);
}

TEST(AnnotationElement, RoundTripAndDefaults)
{
    Annotation a;
    a.start.channel = 2;
    a.start.row = 8;
    a.end.channel = 3;
    a.end.row = 15;
    a.text = "Verse <1>";
    a.colour = 0x11223344;
    a.value = 2.5;
    const std::string text = written([&](FILE* f) { a.save(f); });
    Annotation b;
    Document doc(text);
    // An annotation is held entirely in attributes, so its load needs the tag alone and no file to
    // read on from.
    EXPECT_TRUE(b.load(doc.first()));
    EXPECT_EQ(b.start.channel, 2);
    EXPECT_EQ(b.end.row, 15);
    EXPECT_EQ(b.text, "Verse <1>");
    // The low byte of a colour does not survive the trip: 0x11223344 comes back with FF in place
    // of 44.
    EXPECT_EQ(b.colour.value, 0x112233FFu);
    EXPECT_EQ(b.value, 2.5);

    Annotation plain;
    EXPECT_EQ(written([&](FILE* f) { plain.save(f); }), "<annotation/>");
}

TEST(ChannelElement, ClearedRecordInsideModule)
{
    Channel c;
    c.clear(5);
    const std::string text = written([&](FILE* f) {
        // The channel's save gets only the FILE, so its one-space indent comes from the depth that
        // this open tag left in the tag layer. The matching close tag brings the depth back down.
        putXMLTag(f, XMLTag("module", XMLTag::Open), true, true);
        c.save(f);
        putXMLTag(f, XMLTag("module", XMLTag::Close), true, true);
    });
    // Indexes count from 0 and default names from 1, so index 5 is named "Channel 6". A cleared
    // record writes nothing beyond these two attributes.
    EXPECT_EQ(text, "<module>\n <channel index=\"5\" name=\"Channel 6\"/>\n</module>\n");
}

TEST(ChannelElement, FieldsRoundTrip)
{
    Channel c;
    c.clear(9);
    c.gain = 92.0f;
    c.reverb = 64;
    // State 0 is the muted state. It is written as mute="1", and muted() must be true after
    // reading.
    c.state = 0;
    c.solo = 1;
    c.eqmid = 10.5f;
    c.colour = 0x12345678;
    c.polyphony = 3;
    const std::string text = written([&](FILE* f) { c.save(f); });
    EXPECT_NE(text.find("gain=\"92.000000\""), std::string::npos);
    EXPECT_NE(text.find("mute=\"1\""), std::string::npos);
    EXPECT_NE(text.find("reverb=\"64\""), std::string::npos);

    Channel back;
    EXPECT_TRUE(readBack(back, text));
    EXPECT_EQ(back.index, 9);
    // The floats can be compared exactly because 92 and 10.5 have exact binary forms and fit in
    // the six decimals written.
    EXPECT_EQ(back.gain, 92.0f);
    EXPECT_EQ(back.reverb, 64);
    EXPECT_TRUE(back.muted());
    EXPECT_EQ(back.solo, 1);
    EXPECT_EQ(back.eqmid, 10.5f);
    EXPECT_EQ(back.polyphony, 3);
    EXPECT_EQ(back.colour, 0x123456FFu);
    EXPECT_STREQ(back.name, "Channel 10");

    // Clearing brings gain and reverb back to their defaults, which is why neither appears in the
    // second text.
    c.clear(9);
    const std::string plain = written([&](FILE* f) { c.save(f); });
    EXPECT_EQ(plain.find("gain"), std::string::npos);
    EXPECT_EQ(plain.find("reverb"), std::string::npos);
}

TEST(ChannelElement, ReadingQuirks)
{
    struct Case
    {
        const char* xml;
        int index;
        std::uint32_t colour;
        bool muted;
        const char* name;
    };
    // A missing index reads as 0, a missing colour as white, and a nonzero mute as muted. Names
    // are cut to 11 characters. The largest index would be named "Channel 2147483648", so "Channel
    // 214" remains, and adding the 1 must not overflow to a negative number.
    const Case cases[] = {
        {"<channel index=\"3\" colour=\"0\"/>", 3, 0x000000FF, false, "Channel 4"},
        {"<channel index=\"3\" colour=\"255\" mute=\"0\"/>", 3, 0x000000FF, false, "Channel 4"},
        {"<channel name=\"abcdefghijklmnopqrst\" mute=\"7\"/>", 0, 0xFFFFFFFF, true, "abcdefghijk"},
        {"<channel index=\"2\"><junk/></channel>", 2, 0xFFFFFFFF, false, "Channel 3"},
        {"<channel index=\"2147483647\"/>", 2147483647, 0xFFFFFFFF, false, "Channel 214"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.xml);
        Channel record;
        // The record starts with index 40 and volume 1, so the checks below fail if load leaves
        // fields alone that the text does not mention.
        record.clear(40);
        record.volume = 1;
        EXPECT_TRUE(readBack(record, c.xml));
        EXPECT_EQ(record.index, c.index);
        EXPECT_EQ(record.master, c.index);
        EXPECT_EQ(record.volume, 64);
        EXPECT_EQ(record.colour, c.colour);
        EXPECT_EQ(record.muted(), c.muted);
        EXPECT_STREQ(record.name, c.name);
    }
    Channel cut;
    EXPECT_FALSE(readBack(cut, "<channel index=\"2\"><junk/>"));
}

TEST(ChannelElement, ClearKeepsVoiceSettings)
{
    Channel c;
    EXPECT_EQ(c.voice[7], 12000.0f);
    EXPECT_STREQ(c.name, "Channel 1");
    c.voice[0] = 0.25f;
    // clear() resets name and colour but must leave the voice values alone, so the 0.25 set above
    // is still there.
    c.clear(63);
    EXPECT_EQ(c.voice[0], 0.25f);
    EXPECT_STREQ(c.name, "Channel 64");
    EXPECT_EQ(c.colour, COLOUR_WHITE.value);
}

TEST(FormulaElement, StoreElement)
{
    Formula::PelornFormula f;
    // Column 9 goes in before column 1, yet the text lists them in ascending order.
    f.insert(9, "code \"x\" & 'y'\n");
    f.insert(1, "60");
    f.update();
    const std::string text = written([&](FILE* file) { f.save(file); });
    // Double quotes get a backslash in front, while the ampersand and apostrophe become XML
    // entities. The line break is kept as it is.
    EXPECT_EQ(text, "<formula expression=\"1\">60</formula>\n"
                    "<formula expression=\"9\">code \\\"x\\\" &amp; &apos;y&apos;\n</formula>\n");

    Document doc("<formula expression=\"3\" member=\"7\">seven</formula>");
    Formula::PelornFormula g;
    g.load(doc.file, doc.first());
    // When both attributes are present, member decides the column and expression is ignored.
    EXPECT_FALSE(g.has(3));
    EXPECT_EQ(*g.text(7), "seven");
    EXPECT_EQ(g.mask, 8u);
}

TEST(FormulaElement, BadColumnsAndLongTexts)
{
    Formula::PelornFormula f;
    // All three columns, 200, -1 and 13, go into the same formula object, which must still be
    // empty afterwards.
    for (const char* xml : {"<formula expression=\"200\">x</formula>",
                            "<formula expression=\"-1\">x</formula>", "<formula member=\"13\">x</formula>"}) {
        Document doc(xml);
        f.load(doc.file, doc.first());
    }
    EXPECT_TRUE(f.empty());

    const std::string longText(20000, 'q');
    Document doc("<formula expression=\"2\">" + longText + "</formula>");
    f.load(doc.file, doc.first());
    ASSERT_TRUE(f.has(2));
    // Text beyond the limit is cut off and the formula is still stored.
    EXPECT_EQ(f.text(2)->size(), Formula::kMaxFormulaText);
    XMLTag close;
    // The next tag the file yields is the formula's own close tag, so load neither swallows it nor
    // loses its place in the overlong text.
    ASSERT_NE(getXMLTag(doc.file, &close), nullptr);
    EXPECT_EQ(close.kind, XMLTag::Close);

    Document empty("<formula expression=\"2\"></formula>");
    // Column 2 still holds the long text here. Loading an empty formula removes it rather than
    // leaving the old one.
    f.load(empty.file, empty.first());
    EXPECT_FALSE(f.has(2));
}

TEST(TrackElement, OutputIsWellFormedForAnOutsideParser)
{
    if (!QxTest::haveTool("xmllint")) GTEST_SKIP() << "xmllint missing";
    PelornTrack track(3, 64);
    track.cells[0].pitch = 12;
    track.cells[0].formula.insert(9, "if (a < b & c > \"d\") 'e' \\ f");
    track.cells[0].formula.update();
    track.cells[0].getSubrow(1).volume = 10;
    track.cells[0].getSubrow(2).formula.insert(1, "x<y");
    track.cells[0].getSubrow(2).formula.update();
    track.cells[7].instrument.number = 2;
    track.envelope.add({1, 2, 3});
    Annotation note;
    note.text = "\"quoted\" & <tagged>";

    QxTest::TempDir dir;
    const std::string path = dir.file("track.xml");
    FILE* file = std::fopen(path.c_str(), "wb");
    ASSERT_NE(file, nullptr);
    putXMLTag(file, XMLTag("pattern", XMLTag::Open), true, true);
    note.save(file);
    track.save(file);
    putXMLTag(file, XMLTag("pattern", XMLTag::Close), true, true);
    // Closing flushes the buffered output, which must be on disk before xmllint opens the path.
    std::fclose(file);

    std::string out;
    EXPECT_EQ(QxTest::runTool("xmllint --noout " + QxTest::shellQuote(path), &out), 0) << out;
    out.clear();
    QxTest::runTool("xmllint --xpath 'count(//row)' " + QxTest::shellQuote(path), &out);
    // The four rows are 0 and 7 plus subrows 1 and 2 of row 0. Subrow 2 holds only a formula,
    // which is enough for it to be written.
    EXPECT_EQ(out, "4\n");
    out.clear();
    QxTest::runTool("xmllint --xpath 'string(//annotation/@text)' " + QxTest::shellQuote(path), &out);
    EXPECT_EQ(out, "\"quoted\" & <tagged>\n");

    // And our own reader gets the same track back.
    std::string text = QxTest::readFile(path);
    // The memory file only looks at the string's bytes, so text has to outlive it.
    CMemoryFile memory(text.data(), static_cast<std::uint32_t>(text.size()));
    XMLTag tag;
    PelornTrack back(-1, 64);
    // Reading passes over the pattern and annotation tags until the track opens, since load
    // expects that tag to be read already.
    while (getXMLTag(memory, &tag))
        if (Element::opens(tag, "track")) break;
    EXPECT_TRUE(back.load(memory, &tag));
    EXPECT_FALSE(back != track);
    EXPECT_EQ(*back.cell(0)->formula.text(9), "if (a < b & c > \"d\") 'e' \\ f");
    EXPECT_EQ(*back.cell(0)->findSubrow(2)->formula.text(1), "x<y");
}
