// The project document: the exact text of a fresh song, old and odd documents, a full round
// trip checked against xmllint, and bad input.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <random>
#include <string>

#include <gtest/gtest.h>

#include "base/MemoryFile.h"
#include "engine/Global.h"
#include "model/PelornModule.h"
#include "model/XMLTag.h"
#include "tests/support/TempDir.h"

using namespace Qx;

namespace {

// Writes PelornModule songs to text in memory and reads them back, to pin down the document format
// in both directions. saveText produces the text, loadText looks for the module element and hands
// the rest of the file to load(), and roundTrip joins the two. A load result of 2 means that the
// end tag was reached, 0 that the text ran out first, and -1 comes from loadText when there is no
// module element. Handwritten documents are mostly wrapped by module(), and fullSong supplies the
// large example for the round trip and the truncation test.
std::string saveText(PelornModule& song, SAVE_MODE mode = SAVE_NORMAL)
{
    char* buffer = nullptr;
    size_t size = 0;
    FILE* file = open_memstream(&buffer, &size);
    song.save(file, nullptr, mode);
    // The buffer and size of a memory stream are settled only when it is flushed or closed, so
    // closing must come before the string is built. The buffer is then ours to free.
    std::fclose(file);
    std::string text(buffer, size);
    std::free(buffer);
    return text;
}

// Reads the first `module` element of the text into the song; -1 when there is none.
int loadText(PelornModule& song, const std::string& text)
{
    CMemoryFile file(text.data(), uint32_t(text.size()));
    // load() takes a second file as well; an empty one gives it nothing to read there.
    CMemoryFile none;
    // The opening tag goes on to load() because the song's own attributes, such as tempo, are in
    // it and have already been consumed from the file.
    XMLTag tag;
    while (getXMLTag(file, &tag))
        if (std::strcmp(tag.name, "module") == 0 && tag.kind != XMLTag::Close)
            return song.load(file, none, &tag);
    return -1;
}

// A plain EXPECT is used because the fatal assertions of GoogleTest return without a value and do
// not compile in a function that returns one.
std::unique_ptr<PelornModule> roundTrip(PelornModule& song)
{
    auto back = std::make_unique<PelornModule>();
    EXPECT_EQ(loadText(*back, saveText(song)), 2);
    return back;
}

// Version 1.8 matters to the result: it selects the newer colour form and avoids the fixes applied
// to older songs. Tests about versions write their own module tag.
std::string module(const std::string& attributes, const std::string& body)
{
    return "<module version=\"1.8\" " + attributes + ">\n" + body + "</module>\n";
}

void expectSameChannel(const Channel& a, const Channel& b)
{
    EXPECT_EQ(a.index, b.index);
    EXPECT_STREQ(a.name, b.name);
    EXPECT_EQ(a.panning, b.panning);
    EXPECT_EQ(a.volume, b.volume);
    EXPECT_EQ(a.instrument, b.instrument);
    EXPECT_EQ(a.polyphony, b.polyphony);
    EXPECT_EQ(a.master, b.master);
    EXPECT_EQ(a.slave, b.slave);
    EXPECT_EQ(a.reverb, b.reverb);
    EXPECT_EQ(a.gain, b.gain);
    EXPECT_EQ(a.eqlow, b.eqlow);
    // Only the lowest bit of the state is compared; the other bits may differ after a round trip.
    EXPECT_EQ(a.state & 1, b.state & 1);
    EXPECT_EQ(a.solo, b.solo);
    EXPECT_EQ(a.colour, b.colour);
}

// Compares cells through the pattern's own operator and settings, annotations and envelopes one by
// one, so that a failure names the part that differs.
void expectSamePattern(const PelornPattern& a, const PelornPattern& b)
{
    SCOPED_TRACE("pattern " + std::to_string(a.index));
    EXPECT_EQ(a.index, b.index);
    EXPECT_EQ(a.length(), b.length());
    EXPECT_EQ(a.majorStep, b.majorStep);
    EXPECT_EQ(a.minorStep, b.minorStep);
    EXPECT_EQ(a.anacrusis, b.anacrusis);
    EXPECT_TRUE(a.key == b.key);
    EXPECT_EQ(a.label, b.label);
    EXPECT_TRUE(a.formula == b.formula);
    EXPECT_FALSE(a != b) << "cells differ";
    // The sizes must agree before the loop, which indexes both lists by the length of the first. A
    // fatal failure leaves only this function, and the caller goes on.
    ASSERT_EQ(a.annotations.size(), b.annotations.size());
    for (size_t i = 0; i < a.annotations.size(); i++) {
        const Annotation &x = a.annotations[i], &y = b.annotations[i];
        EXPECT_EQ(x.text, y.text);
        EXPECT_EQ(x.start.channel, y.start.channel);
        EXPECT_EQ(x.start.row, y.start.row);
        EXPECT_EQ(x.end.channel, y.end.channel);
        EXPECT_EQ(x.end.row, y.end.row);
        EXPECT_EQ(x.colour, y.colour);
    }
    for (int ch = 0; ch < 64; ch++) {
        const PelornTrack* x = a.tracks.get(ch);
        const PelornTrack* y = b.tracks.get(ch);
        // A missing track counts as an empty envelope, so a track that exists on one side only is
        // no difference here.
        const size_t nx = x ? x->envelope.size() : 0, ny = y ? y->envelope.size() : 0;
        ASSERT_EQ(nx, ny) << "envelope of channel " << ch;
        for (size_t i = 0; i < nx; i++) {
            EXPECT_EQ(x->envelope[i].time, y->envelope[i].time);
            EXPECT_EQ(x->envelope[i].value, y->envelope[i].value);
            EXPECT_EQ(x->envelope[i].curve, y->envelope[i].curve);
        }
    }
}

TEST(DocumentTest, FreshSongIsTheGoldenText)
{
    auto song = std::make_unique<PelornModule>();
    // The whole text is compared, so a fresh song may write nothing but these attributes and its
    // 64 channels: no order, pattern, instrument or reverb.
    std::string want = "<module version=\"0.000000\" edition=\"0\" tempo=\"120.000000\" resolution=\"6\" "
                       "midiIn=\"1\" rowsPerQuarter=\"4\">\n";
    // Indices count from 0 and the default names from 1, so index 0 is Channel 1.
    for (int i = 0; i < 64; i++)
        want += " <channel index=\"" + std::to_string(i) + "\" name=\"Channel " + std::to_string(i + 1) +
                "\"/>\n";
    want += "</module>\n";
    EXPECT_EQ(saveText(*song), want);
    // The indent level is shared by the writers and outlives a save. If one element failed to
    // lower it again, the next document would start indented.
    EXPECT_EQ(xmlIndentLevel(), 0);
}

TEST(DocumentTest, TrackerSpeedIsWrittenAsSpeedAndReadBackFlagged)
{
    // One field, speed, is stored under two names. The attribute speed brings trackerSpeed back as
    // 1, and resolution brings it back as 0, so the name carries the flag.
    auto song = std::make_unique<PelornModule>();
    song->trackerSpeed = 1;
    song->speed = 3.0;
    const std::string text = saveText(*song);
    EXPECT_NE(text.find(" speed=\"3\""), std::string::npos);
    EXPECT_EQ(text.find("resolution"), std::string::npos);
    auto back = roundTrip(*song);
    EXPECT_EQ(back->trackerSpeed, 1);
    EXPECT_EQ(back->speed, 3.0);

    song->trackerSpeed = 0;
    song->speed = 6.0;
    back = roundTrip(*song);
    EXPECT_EQ(back->trackerSpeed, 0);
    EXPECT_EQ(back->speed, 6.0);
}

TEST(DocumentTest, ReverbAttributesOldAndNew)
{
    struct Case
    {
        const char* attributes;
        int type, amount;
    };
    // The packed reverb attribute holds the type in its high four bits and the amount in its low
    // four: 53 is 3 * 16 + 5, giving type 3 and amount 5 * 17 = 85. It wins over the two newer
    // attributes when both are present. A missing amount reads as 0, and so does a type given as a
    // number.
    const Case cases[] = {
        {"reverb=\"53\" reverbType=\"Cathedral\" reverbAmount=\"9\"", 3, 85},
        {"reverbType=\"Small Room\" reverbAmount=\"40\"", 4, 40},
        {"reverbType=\"Concert Hall\"", 0, 0},
        {"reverbType=\"FDN Default\"", 6, 0},
        {"reverbType=\"3\"", 0, 0}, // a number is no name
        {"reverbType=\"12\"", 0, 0},
    };
    for (const Case& c : cases) {
        auto song = std::make_unique<PelornModule>();
        EXPECT_EQ(loadText(*song, module(c.attributes, "")), 2) << c.attributes;
        EXPECT_EQ(song->reverbType, c.type) << c.attributes;
        EXPECT_EQ(song->reverbAmount, c.amount) << c.attributes;
    }
    // A type only the packed form can give survives a round trip.
    auto song = std::make_unique<PelornModule>();
    // 250 is 15 * 16 + 10, so the type is 15 and the amount 10 * 17 = 170. That type has no name
    // to write, so the packed form has to be used again.
    ASSERT_EQ(loadText(*song, module("reverb=\"250\"", "")), 2);
    EXPECT_EQ(song->reverbType, 15);
    EXPECT_EQ(saveText(*song).find("reverbType"), std::string::npos);
    auto back = roundTrip(*song);
    EXPECT_EQ(back->reverbType, 15);
    EXPECT_EQ(back->reverbAmount, 170);
}

TEST(DocumentTest, OnlyTheFirstLayerOfAnEntryIsStored)
{
    auto song = std::make_unique<PelornModule>();
    // Entry 5 has content in a higher layer only. It is written with pattern -1 and comes back
    // unused, and the 7 is lost.
    song->order.entries[5].layer[2] = 7;
    song->order.entries[6].layer[0] = 3;
    // Entries were changed directly, so the length has to be worked out again before saving. The
    // last filled entry is 6, which makes the length 7.
    song->order.updateLength();
    const std::string text = saveText(*song);
    EXPECT_NE(text.find("<entry index=\"5\" pattern=\"-1\"/>"), std::string::npos);
    auto back = roundTrip(*song);
    EXPECT_FALSE(back->order.entries[5].used());
    EXPECT_EQ(back->order.entries[6].layer[0], 3);
    EXPECT_EQ(back->order.length, 7);
}

TEST(DocumentTest, PatternSettingsRoundTripWithOtherRowsPerQuarter)
{
    auto song = std::make_unique<PelornModule>();
    // With 3 rows per quarter the default major step is 12 instead of 16. A step of 16 is then a
    // real setting and must be stored, while patterns 0 and 3 stay as clear() made them.
    song->clear(120.0, 6.0, 3);
    song->patterns[1].majorStep = 12; // the default for 3 rows per quarter
    song->patterns[1].label = "Three";
    song->patterns[2].majorStep = 16;
    song->patterns[2].setLength(64);
    auto back = roundTrip(*song);
    EXPECT_EQ(back->rowsPerQuarter, 3);
    for (int p : {0, 1, 2, 3})
        expectSamePattern(song->patterns[p], back->patterns[p]);
    song->clear(120.0, 6.0, 4);
}

TEST(DocumentTest, AnnotationsWidenToChannelGroups)
{
    const std::string text = module("", " <channel index=\"2\" name=\"Lead\" polyphony=\"3\"/>\n"
                                        " <pattern index=\"0\">\n"
                                        "  <annotation track1=\"3\" track2=\"3\" text=\"solo\"/>\n"
                                        " </pattern>\n");
    auto song = std::make_unique<PelornModule>();
    // Channel 2 with polyphony 3 owns channels 2 to 4. The annotation names only channel 3, inside
    // that group, and is widened to the whole of it.
    ASSERT_EQ(loadText(*song, text), 2);
    ASSERT_EQ(song->patterns[0].annotations.size(), 1u);
    const Annotation& a = song->patterns[0].annotations[0];
    EXPECT_EQ(a.start.channel, 2);
    EXPECT_EQ(a.end.channel, 4);
    EXPECT_EQ(song->channels[3].master, 2) << "the group is read as its records say";
}

TEST(DocumentTest, AnnotationCornersPastSixteenBitsAreDropped)
{
    // Cut to 16 bits these numbers would turn into valid corners: 65537 and -65535 become 1, and
    // 65536 becomes 0. The last one is 2^32 + 1 and would become 1 in 32 bits already. The range
    // check must therefore see the full number.
    const char* const corners[] = {"track1=\"65537\"", "track2=\"65536\"", "row1=\"65537\"",
                                   "row2=\"-65535\"", "track1=\"4294967297\""};
    for (const char* corner : corners) {
        const std::string text = module("", std::string(" <pattern index=\"0\">\n  <annotation ") + corner +
                                                " text=\"x\"/>\n  <annotation track1=\"1\" row1=\"2\"/>\n"
                                                " </pattern>\n");
        auto song = std::make_unique<PelornModule>();
        ASSERT_EQ(loadText(*song, text), 2);
        ASSERT_EQ(song->patterns[0].annotations.size(), 1u) << corner;
        // The good annotation starts at row 2, which tells it apart from a wrongly kept bad one.
        EXPECT_EQ(song->patterns[0].annotations[0].start.row, 2) << corner;
    }
}

// A song using every feature the document carries.
std::unique_ptr<PelornModule> fullSong()
{
    // Values are chosen to differ from those of a fresh song, since an attribute lost on the way
    // would otherwise go unnoticed.
    auto song = std::make_unique<PelornModule>();
    song->tempo = 133.5;
    song->speed = 4;
    song->reverbType = 2;
    song->reverbAmount = 33;
    song->level = 80;
    song->gain = 0.5f;
    song->compressor = false;
    song->panLaw = 4;
    song->offsetInFrames = true;
    song->offsetPastEnd = 3;
    song->ticksInFrames = true;
    song->delayFineSlidesOnce = true;
    song->globalVolume = 40;
    song->globalRange = 64;
    song->midiIn = 3;
    song->order.init();
    song->order.entries[40].layer[0] = 9;
    song->order.updateLength();
    // The ampersand and angle brackets have to be escaped in the document. The name has 12
    // characters, which is within the 13 that are written.
    std::snprintf(song->bus.name, sizeof song->bus.name, "%s", "Main & <Mix>");
    song->bus.type = 1;
    // Quotes, a line feed and a less-than sign in one formula test the escaping of longer text.
    song->formula.insert(9, "x = \"a\" & 'b'\nROWS:\n y < 2");
    song->formula.update();
    song->channels[5].volume = 100;
    song->channels[5].instrument = 7;
    // Instrument numbers count from 1, so the 7 given to channel 5 means instruments[6].
    PelornInstrument& kick = song->instruments[6];
    kick.setName("kick");
    std::strcpy(kick.label, "$K");
    song->channels[6].polyphony = 2;
    std::snprintf(song->channels[9].name, sizeof song->channels[9].name, "%s", "Bass");
    song->channels[9].state = 0;
    // The low byte is the opacity. It is set to FF because the reader makes colours opaque, and
    // another value would not come back.
    song->channels[9].colour = 0x11223344u | 0xFF;

    PelornPattern& p = song->patterns[3];
    p.label = "Verse";
    p.majorStep = 8;
    p.minorStep = 2;
    p.anacrusis = 1;
    p.key = Music::Key::fromText("A#/Bb Minor");
    // The length comes before the cells because row 95, the last of 96, is filled below.
    p.setLength(96);
    p.formula.insert(0, "p = 1");
    p.formula.update();
    Annotation a;
    a.start.channel = 1;
    a.start.row = 4;
    a.end.channel = 1;
    a.end.row = 20;
    a.text = "intro \"hi\"";
    a.colour = 0x336699FF;
    p.annotations.add(a);
    PelornRow& row = p.tracks[1].cells[4];
    row.pitch = 60;
    row.instrument.number = 3;
    static_cast<PelornSubrow&>(row).type = 'A';
    // Three bytes copy both digits and the terminating zero.
    std::memcpy(row.parameter, "0F", 3);
    row.formula.insert(1, "n + 1");
    row.formula.update();
    PelornSubrow& extra = row.getSubrow(2);
    extra.volume = 40;
    extra.panning = 10;
    extra.formula.insert(3, "v * 2");
    extra.formula.update();
    // A subrow with nothing but a formula must not be taken for an empty one and left out.
    PelornSubrow& formulaOnly = row.getSubrow(5);
    formulaOnly.formula.insert(0, "note(60)");
    formulaOnly.formula.update();
    p.tracks[1].cells[95].pitch = 127;
    // Channel 7 has an envelope and no cells, channel 2 has both, so a track must be stored for
    // its envelope alone.
    p.tracks[7].envelope.add({0, 10, 5});
    p.tracks[7].envelope.add({32, 200, 0});
    p.tracks[2].cells[0].pitch = 48;
    p.tracks[2].envelope.add({4, 4, 0});

    // Uses the last of the 64 channels in a pattern far from the others. The truncation test
    // relies on this pattern to see how far reading got.
    song->patterns[150].tracks[63].cells[63].volume = 1;
    // Polyphony was set directly on channel 6, so the groups must be brought in line before
    // saving; otherwise the channels would not match those of a loaded song.
    song->normaliseGroups();
    return song;
}

TEST(DocumentTest, AFullSongRoundTripsAndIsWellFormed)
{
    auto song = fullSong();
    const std::string text = saveText(*song);
    auto back = std::make_unique<PelornModule>();
    ASSERT_EQ(loadText(*back, text), 2);
    // 133.5 has an exact binary form and few decimals, so the text returns it without rounding and
    // plain equality is enough.
    EXPECT_EQ(back->tempo, 133.5);
    EXPECT_EQ(back->speed, 4.0);
    EXPECT_EQ(back->reverbType, 2);
    EXPECT_EQ(back->reverbAmount, 33);
    EXPECT_EQ(back->level, 80);
    EXPECT_EQ(back->gain, 0.5f);
    EXPECT_FALSE(back->compressor);
    EXPECT_EQ(back->panLaw, 4);
    EXPECT_TRUE(back->offsetInFrames);
    EXPECT_EQ(back->offsetPastEnd, 3);
    EXPECT_TRUE(back->ticksInFrames);
    EXPECT_TRUE(back->delayFineSlidesOnce);
    EXPECT_EQ(back->globalVolume, 40);
    EXPECT_EQ(back->globalRange, 64);
    EXPECT_EQ(back->midiIn, 3);
    EXPECT_STREQ(back->bus.name, "Main & <Mix>");
    EXPECT_EQ(back->bus.type, 1);
    EXPECT_TRUE(back->formula == song->formula);
    EXPECT_STREQ(back->instruments[6].label, "$K");
    EXPECT_EQ(back->instruments[6].trimmedName(), "kick");
    EXPECT_EQ(back->channels[5].instrument, 7);
    EXPECT_EQ(back->order.length, song->order.length);
    // Only layer 0 is compared, since the document stores no other.
    for (int e = 0; e < PelornOrder::kEntries; e++)
        EXPECT_EQ(back->order.entries[e].layer[0], song->order.entries[e].layer[0]) << e;
    for (int c = 0; c < 64; c++)
        expectSameChannel(song->channels[c], back->channels[c]);
    for (int p = 0; p < 200; p++)
        expectSamePattern(song->patterns[p], back->patterns[p]);
    // Saving the loaded song must give the same text again. This also catches differences in
    // fields that the checks above do not look at, provided that they are written.
    EXPECT_EQ(saveText(*back), text);

    QxTest::TempDir dir;
    const std::string path = dir.file("Module.xml");
    ASSERT_TRUE(QxTest::writeFile(path, text));
    // The shell's result is zero only if xmllint ran and found the text well formed, so the tool
    // has to be on the path.
    const std::string command = "xmllint --noout '" + path + "' 2>&1";
    EXPECT_EQ(std::system(command.c_str()), 0) << text;
}

TEST(DocumentTest, LongBusNamesAreCutOnWriting)
{
    auto song = std::make_unique<PelornModule>();
    // Writing keeps 13 characters of the bus name, which ends this one in the middle of a word.
    // Reading has a wider limit of 63.
    std::snprintf(song->bus.name, sizeof song->bus.name, "%s", "A very long output bus name");
    auto back = roundTrip(*song);
    EXPECT_STREQ(back->bus.name, "A very long o");
}

TEST(DocumentTest, SingleSampleInstrumentsAreKeptAndNumbersFollowTheLibrary)
{
    auto song = std::make_unique<PelornModule>();
    auto library = std::make_unique<PelornInstruments>(163, 2000);
    std::strcpy((*library)[10].label, "DR");
    // The song refers to the library through this pointer while it loads, so the library must be
    // set up before loadText.
    song->instruments.chain = library.get();
    const std::string text = module("", " <instrument index=\"4\" name=\"kick\" label=\"$K\"/>\n"
                                        " <instrument index=\"120\" name=\"Drums\" label=\"D1\"/>\n"
                                        " <channel index=\"0\" name=\"x\" instrument=\"121\"/>\n"
                                        " <pattern index=\"2\"><track index=\"0\">\n"
                                        "  <row index=\"0\" pitch=\"60\" instrument=\"5\"></row>\n"
                                        "  <row index=\"1\" pitch=\"60\" instrument=\"121\"></row>\n"
                                        " </track></pattern>\n");
    ASSERT_EQ(loadText(*song, text), 2);
    EXPECT_STREQ(song->instruments[4].label, "$K");
    EXPECT_EQ(song->instruments[4].category, "User Samples");
    // Number 121 means the document's own record with index 120, not a fixed slot. After loading
    // it points to slot 10 of the library, which follows 99 lower numbers and is counted from 1:
    // 99 + 10 + 1 = 110.
    EXPECT_EQ(song->channels[0].instrument, 99 + 10 + 1);
    const PelornTrack* t = song->patterns[2].tracks.get(0);
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(t->cell(0)->instrument.number, 5) << "a single-sample instrument keeps its number";
    // Numbers in pattern rows go through the same change as the one in the channel; if only one of
    // them did, the song would play two different instruments.
    EXPECT_EQ(t->cell(1)->instrument.number, 99 + 10 + 1);
}

TEST(DocumentTest, ColoursFollowTheVersionOfTheDocumentBeingRead)
{
    // No engine song is registered, so only the document can tell the colour form.
    ASSERT_EQ(PelornModule::version(), 0.0);
    struct Case
    {
        const char* version;
        uint32_t colour;
    };
    // The reader makes every colour opaque.
    const Case cases[] = {{"1.8", 0x112233FFu}, {"1.70903", 0x112233FFu}, {"1.0", 0x443322FFu}};
    for (const Case& c : cases) {
        const std::string text =
            "<module version=\"" + std::string(c.version) +
            "\">\n <instrument index=\"2\" label=\"$C\" colour=\"287454020\"/>\n</module>\n";
        auto song = std::make_unique<PelornModule>();
        ASSERT_EQ(loadText(*song, text), 2);
        EXPECT_EQ(song->instruments[2].colour, c.colour) << c.version;
    }
    // The version of a document applies only while it is read. If it stayed set, it would decide
    // the colours of elements read later on their own.
    EXPECT_EQ(XMLTag::documentVersion(), 0.0);

    // An element read on its own, outside any document (an instrument file), takes the form of
    // the registered song; a document still decides while it is read.
    Global* global = nullptr;
    global = Global::bind(&global, true);
    ASSERT_NE(global, nullptr);
    auto registered = std::make_unique<PelornModule>();
    // With a registered song of version 1.8, an element outside a document is read in the newer
    // form.
    registered->songVersion = 1.8;
    global->attach(nullptr, registered.get(), nullptr);
    const std::string element = "<instrument index=\"1\" label=\"$C\" colour=\"287454020\"/>";
    CMemoryFile file(element.data(), uint32_t(element.size()));
    XMLTag tag;
    ASSERT_NE(getXMLTag(file, &tag), nullptr);
    PelornInstrument alone;
    alone.load(file, &tag);
    EXPECT_EQ(alone.colour, 0x112233FFu);
    // The document says 1.0 and the registered song still says 1.8; the reversed bytes show that
    // the document decides.
    auto old = std::make_unique<PelornModule>();
    ASSERT_EQ(loadText(*old, "<module version=\"1.0\"><instrument index=\"2\" label=\"$C\" "
                             "colour=\"287454020\"/></module>"),
              2);
    EXPECT_EQ(old->instruments[2].colour, 0x443322FFu);
    // The song must be detached before its owner destroys it at the end of the test, and later
    // tests expect no registered version.
    global->attach(nullptr, nullptr, nullptr);
    Global::release(&global);
}

TEST(DocumentTest, ABundleWritesOnlyTheInstrumentsTheSongUses)
{
    auto song = std::make_unique<PelornModule>();
    for (int i : {0, 1}) {
        // A size of 3 leaves room for the dollar sign, one digit and the terminating zero.
        std::snprintf(song->instruments[i].label, 3, "$%d", i);
        song->instruments[i].setName(i ? "unused" : "used");
    }
    // Number 1 is instruments[0], the one named used. This one cell is what makes it count as used
    // by the song.
    song->patterns[0].tracks[0].cells[0].instrument.number = 1;
    const std::string normal = saveText(*song, SAVE_NORMAL);
    const std::string bundle = saveText(*song, SAVE_BUNDLE);
    EXPECT_NE(normal.find("name=\"unused\""), std::string::npos);
    EXPECT_NE(bundle.find("name=\"used\""), std::string::npos);
    EXPECT_EQ(bundle.find("name=\"unused\""), std::string::npos);
}

TEST(DocumentTest, OlderSingleSampleInstrumentsAreBroughtUpToDate)
{
    struct Case
    {
        double version;
        int carry;
        uint16_t value, value2;
    };
    // Two separate fixes show here. At 0.9 the carry flag of envelope 1 is cleared, and from 0.935
    // on it is kept. At 0.935 and 1.7 the values of envelope 3 are halved and rounded up, 9 to 5
    // and 200 to 100, while 0.9 and 1.705 leave them alone.
    const Case cases[] = {{0.9, 0, 9, 200}, {0.935, 1, 5, 100}, {1.7, 1, 5, 100}, {1.705, 1, 9, 200}};
    for (const Case& c : cases) {
        PelornInstrument in;
        for (auto& e : in.envelopes)
            e.carry = 1;
        in.envelopes[3].insertNode(0, 9, 64);
        in.envelopes[3].nodes[0].value2 = 200;
        // Envelope 0 gets the same value 9 and must keep it at each version, which shows that the
        // halving is limited to envelope 3.
        in.envelopes[0].insertNode(0, 9, 0);
        applyVersionFixes(in, c.version);
        EXPECT_EQ(in.envelopes[1].carry, c.carry) << c.version;
        EXPECT_EQ(in.envelopes[3].nodes[0].value, c.value) << c.version;
        EXPECT_EQ(in.envelopes[3].nodes[0].value2, c.value2) << c.version;
        EXPECT_EQ(in.envelopes[0].nodes[0].value, 9) << c.version;
    }
}

TEST(DocumentTest, OrderElementsName)
{
    // The element is named pitch, but its number is still written as the pattern attribute. Saved
    // outside a module it starts without indentation.
    PelornOrderPitch pitch(12);
    pitch.layer[0] = 4;
    char* buffer = nullptr;
    size_t size = 0;
    FILE* file = open_memstream(&buffer, &size);
    pitch.save(file);
    std::fclose(file);
    EXPECT_EQ(std::string(buffer, size), "<pitch index=\"12\" pattern=\"4\"/>\n");
    std::free(buffer);
}

// ---- bad input ------------------------------------------------------------------------------------

TEST(DocumentTest, OutOfRangeElementsAreDropped)
{
    const std::string longText(1000, 'n');
    const std::string text =
        module("", " <order><entry index=\"300\" pattern=\"1\"/><entry index=\"-1\" pattern=\"2\"/>"
                   "<entry index=\"3\" pattern=\"250\"/><entry index=\"4\" pattern=\"6\"/></order>\n"
                   " <channel index=\"70\" volume=\"1\"/>\n"
                   " <outputs><bus index=\"0\" name=\"" +
                       longText +
                       "\" type=\"5\"/><bus index=\"3\" name=\"other\"/></outputs>\n"
                       " <pattern index=\"250\" label=\"lost\"/>\n"
                       " <pattern index=\"-4\" label=\"lost\"/>\n"
                       " <pattern index=\"1\" length=\"0\" label=\"" +
                       longText +
                       "\"><annotation track1=\"99\" text=\"far\"/><annotation track1=\"1\" track2=\"200\"/>"
                       "<track index=\"64\"><row index=\"0\" pitch=\"1\"></row></track>"
                       "<track index=\"0\"><row index=\"5\" pitch=\"1\"></row></track></pattern>\n"
                       " <pattern index=\"2\" length=\"100000\"/>\n");
    auto song = std::make_unique<PelornModule>();
    ASSERT_EQ(loadText(*song, text), 2);
    // Entries 0 and 255 are the two ends of the order. They must stay at -1, because indices -1
    // and 300 are dropped and not moved to the nearest end.
    EXPECT_EQ(song->order.entries[0].layer[0], -1);
    EXPECT_EQ(song->order.entries[3].layer[0], -1);
    EXPECT_EQ(song->order.entries[4].layer[0], 6);
    EXPECT_EQ(song->order.entries[255].layer[0], -1);
    // Text that is too long is cut to 63 characters and the bus type 5 is lowered to 2, whereas
    // the bus with index 3 is ignored altogether.
    EXPECT_EQ(std::strlen(song->bus.name), 63u);
    EXPECT_EQ(song->bus.type, 2);
    for (const PelornPattern& p : song->patterns)
        EXPECT_NE(p.label, "lost");
    const PelornPattern& one = song->patterns[1];
    // A length is brought into range instead of dropping the pattern: 0 becomes 1 and 100000
    // becomes 256.
    EXPECT_EQ(one.length(), 1);
    EXPECT_EQ(one.label.size(), 63u);
    EXPECT_TRUE(one.annotations.empty());
    // Row 5 lies past the only row of this pattern. It does not matter whether the track exists,
    // as long as the cell does not.
    EXPECT_EQ(one.tracks.get(0) ? one.tracks.get(0)->cell(5) : nullptr, nullptr);
    EXPECT_EQ(song->patterns[2].length(), 256);
    EXPECT_EQ(song->patterns[1].index, 1);
}

TEST(DocumentTest, ExtremeNumbersAreReadWithoutOverflow)
{
    // The two ends of the 32-bit range are where adding, subtracting or negating an index would
    // overflow.
    for (const std::string v : {"2147483647", "-2147483648"}) {
        const std::string text = module("", " <instrument index=\"" + v +
                                                "\" label=\"$A\"/>\n"
                                                " <channel index=\"3\" polyphony=\"" +
                                                v + "\" slave=\"" + v + "\"/>\n <outputs><bus index=\"" + v +
                                                "\" name=\"x\"/></outputs>\n");
        auto song = std::make_unique<PelornModule>();
        ASSERT_EQ(loadText(*song, text), 2) << v;
        EXPECT_STREQ(song->bus.name, "Output Bus 1") << v;
        EXPECT_GE(song->channels[3].polyphony, 1) << v;
        // Channel 3 can lead a group up to the last channel, 63, so 64 - 3 = 61 is the most it can
        // hold.
        EXPECT_LE(song->channels[3].polyphony, 61) << v;
        // Inserting and deleting a channel work on the groups just read, so a bad master, slave or
        // polyphony left behind would come to light here.
        song->insertChannel(0);
        song->deleteChannel(0);
    }
}

TEST(DocumentTest, ADamagedTagCostsOnlyItself)
{
    // Each damaged tag (an attribute without value before ">", 48 attributes) sits inside a
    // nested element; what follows it in that element is still read.
    std::string many = "<point";
    // These 48 attributes are more than the reader takes in one tag, so the whole point is lost,
    // but not the envelope around it.
    for (int i = 0; i < 48; i++)
        many += " a" + std::to_string(i) + "=\"1\"";
    many += "/>";
    const std::string text = module("", " <instrument index=\"3\" label=\"$S\"><x bad></instrument>\n"
                                        " <channel index=\"1\" volume=\"7\"/>\n"
                                        " <pattern index=\"0\"><track index=\"2\">\n"
                                        "  <row index=\"0\" pitch=\"60\"><x bad>"
                                        "<row index=\"2\" volume=\"9\"></row></row>\n"
                                        "  <row index=\"1\" pitch></row>\n"
                                        "  <row index=\"5\" pitch=\"61\"></row>\n"
                                        "  <envelope>" +
                                            many +
                                            "<point time=\"4\" value=\"8\"/></envelope>\n"
                                            " </track></pattern>\n");
    auto song = std::make_unique<PelornModule>();
    ASSERT_EQ(loadText(*song, text), 2);
    EXPECT_STREQ(song->instruments[3].label, "$S");
    EXPECT_EQ(song->channels[1].volume, 7);
    const PelornTrack* t = song->patterns[0].tracks.get(2);
    ASSERT_NE(t, nullptr);
    ASSERT_NE(t->cell(0), nullptr);
    const PelornSubrow* extra = t->cell(0)->findSubrow(2);
    // The nested row with index 2 is a subrow of row 0. It follows the damaged tag inside the same
    // row, so reading must go on at that level.
    ASSERT_NE(extra, nullptr);
    EXPECT_EQ(extra->volume, 9);
    ASSERT_NE(t->cell(5), nullptr);
    // Row 1 is damaged and its end tag is left without a partner; row 5 must still be found in the
    // same track.
    EXPECT_EQ(t->cell(5)->pitch, 61);
    // Only the good point remains, so the damaged one must not leave an empty entry.
    ASSERT_EQ(t->envelope.size(), 1u);
    EXPECT_EQ(t->envelope[0].time, 4);
}

TEST(DocumentTest, TruncatedDocumentsKeepWhatWasRead)
{
    auto song = fullSong();
    const std::string text = saveText(*song);
    const size_t end = text.rfind("</module>");
    // One song takes the loads one after the other, so each has to cope with whatever the previous
    // cut left in it.
    auto back = std::make_unique<PelornModule>();
    // The cuts stop before the end tag, so a result of 2 is never right. A cut inside the opening
    // tag gives -1, a later one 0.
    for (size_t cut = 97; cut < end; cut += 97) {
        const int result = loadText(*back, text.substr(0, cut));
        ASSERT_TRUE(result == 0 || result == -1) << cut;
    }
    // Cut just before the end tag: everything before it is there.
    ASSERT_EQ(loadText(*back, text.substr(0, end)), 0);
    // Pattern 150 is the last one with content, so it is complete only if reading got through the
    // patterns before it.
    expectSamePattern(song->patterns[150], back->patterns[150]);
    EXPECT_EQ(back->tempo, 133.5);
}

TEST(DocumentTest, RandomBytesNeitherCrashNorHang)
{
    // A fixed seed gives the same bytes on each run, so a failure can be repeated.
    std::mt19937 random(97);
    std::string noise(5 * 1024 * 1024, '\0');
    for (char& c : noise)
        c = char(random());
    // Sprinkle tag openers so the reader meets many broken tags.
    for (size_t i = 0; i < noise.size(); i += 4093)
        noise.replace(i, 9, "<pattern ");
    auto song = std::make_unique<PelornModule>();
    // The module element is opened and no end tag follows, so the reader must use up the 5 MiB and
    // report 0.
    EXPECT_EQ(loadText(*song, "<module>" + noise), 0);
    EXPECT_EQ(xmlIndentLevel(), 0);
}

} // namespace
