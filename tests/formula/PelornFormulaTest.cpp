// The formula store: ordering, mask, sections of code texts and the stream record.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "formula/PelornFormula.h"

using namespace Qx;
using Qx::Formula::PelornFormula;

namespace {

// Follows the next links from head, so the result shows the order of the list as well as its
// content.
std::vector<int> columns(const PelornFormula& f)
{
    std::vector<int> out;
    for (auto* item = f.list.head; item; item = item->next)
        out.push_back(item->column);
    return out;
}

} // namespace

// Inserting 5, 1, 9 must list as 1, 5, 9. A second insert at 5 replaces the text and adds no
// entry, so count stays 3.
TEST(FormulaStore, InsertKeepsColumnOrder)
{
    PelornFormula f;
    f.insert(5, "five");
    f.insert(1, "one");
    f.insert(9, "code");
    EXPECT_EQ(columns(f), (std::vector<int>{1, 5, 9}));
    EXPECT_EQ(f.list.count, 3u);
    f.insert(5, "again");
    EXPECT_EQ(f.list.count, 3u);
    EXPECT_EQ(*f.text(5), "again");
    // Columns outside 0..12 are not stored.
    f.insert(200, "x");
    // 13 and -1 are the nearest columns outside either end of the stored range.
    f.insert(13, "x");
    f.insert(-1, "x");
    EXPECT_EQ(f.list.count, 3u);
    f.remove(1);
    EXPECT_EQ(columns(f), (std::vector<int>{5, 9}));
    // Read straight after remove, without update(): the bits of column 1 have to be gone already.
    EXPECT_EQ(f.mask, 4u | 64u);
    // The song's MIDI event formulas sit in 10..12 and mark no field.
    f.insert(12, "cc");
    f.insert(11, "off");
    f.update();
    // 12 was inserted before 11, yet the list stays sorted.
    EXPECT_EQ(columns(f), (std::vector<int>{5, 9, 11, 12}));
    EXPECT_EQ(f.mask, 4u | 64u);
}

// Columns 1 and 6 together give 25, that is 1 + 8 + 16. Adding column 0 sets all six low bits, 63.
// Carriage returns are dropped, so stored texts have plain line feeds.
TEST(FormulaStore, MaskAndCarriageReturns)
{
    PelornFormula f;
    f.insert(1, "a\r\nb\r\n");
    f.insert(6, "c");
    f.update();
    EXPECT_EQ(f.mask, 25u);
    EXPECT_EQ(*f.text(1), "a\nb\n");
    f.insert(0, "all");
    f.update();
    EXPECT_EQ(f.mask, 63u);
}

// Part 1 is the text under ROWS:, part 2 the text under FRAMES:, and 3 the whole text with its
// headings. A text without headings counts as part 1.
TEST(FormulaStore, Sections)
{
    PelornFormula f;
    f.insert(9, "ROWS:\nA\nFRAMES:\nB\n");
    f.insert(8, "ROWS:\nonly\n");
    f.insert(7, "plain");
    std::string out = "untouched";
    EXPECT_TRUE(f.getFormula(9, out, 1));
    EXPECT_EQ(out, "A\n");
    EXPECT_TRUE(f.getFormula(9, out, 2));
    EXPECT_EQ(out, "B\n");
    EXPECT_TRUE(f.getFormula(9, out, 3));
    EXPECT_EQ(out, "ROWS:\nA\nFRAMES:\nB\n");
    out = "untouched";
    // A missing part or column answers false and leaves out alone, so a caller must check the
    // result before using out.
    EXPECT_FALSE(f.getFormula(8, out, 2));
    EXPECT_FALSE(f.getFormula(7, out, 2));
    EXPECT_FALSE(f.getFormula(3, out, 1));
    EXPECT_EQ(out, "untouched");
    EXPECT_TRUE(f.getFormula(8, out, 1));
    EXPECT_EQ(out, "only\n");
    EXPECT_TRUE(f.getFormula(7, out, 1));
    EXPECT_EQ(out, "plain");

    // The view form answers the same parts without copying, and empty for a missing one.
    EXPECT_EQ(f.formulaPart(9, 1), "A\n");
    EXPECT_EQ(f.formulaPart(9, 2), "B\n");
    EXPECT_EQ(f.formulaPart(7, 1), "plain");
    EXPECT_EQ(f.formulaPart(7, 2), "");
    EXPECT_EQ(f.formulaPart(3, 1), "");
    // The view points into the stored string, just past the six characters of "ROWS:\n". It is
    // valid only as long as that stored text is.
    EXPECT_EQ(f.formulaPart(9, 1).data(), f.text(9)->data() + 6);
}

// A record is 'f', a count, then for each entry its column and a text ended by NUL. Lengths are
// passed explicitly because the bytes contain NULs.
TEST(FormulaStore, EncodeDecode)
{
    PelornFormula empty;
    Stream s;
    empty.encode(s);
    EXPECT_EQ(std::string(s.begin(), s.end()), std::string("f\0", 2));

    PelornFormula full;
    full.insert(1, "a");
    full.insert(9, "b");
    full.update();
    // A count of zero empties the store, mask included, and consumes the two bytes.
    EXPECT_EQ(full.decode(s.data(), s.size()), 2);
    EXPECT_TRUE(full.empty());
    EXPECT_EQ(full.mask, 0u);

    PelornFormula source;
    source.insert(2, "xy");
    source.insert(6, "z");
    source.update();
    Stream record;
    // The result is not a length: the record has 9 bytes, 2 for the head, 4 for column 2 and 3 for
    // column 6. 26 agrees with the field mask, which becomes 30 once column 3 is added.
    EXPECT_EQ(source.encode(record), 26u);
    PelornFormula copy;
    copy.insert(3, "kept");
    // A record with entries is merged into the store, so column 3 survives; the result is the
    // number of bytes read.
    EXPECT_EQ(copy.decode(record.data(), record.size()), static_cast<int>(record.size()));
    EXPECT_EQ(columns(copy), (std::vector<int>{2, 3, 6}));
    EXPECT_EQ(copy.mask, 30u);
    PelornFormula whole; // a record of this program's own stream measures itself
    EXPECT_EQ(whole.decode(record.data()), static_cast<int>(record.size()));
    EXPECT_EQ(columns(whole), (std::vector<int>{2, 6}));

    // An entry with an empty text removes its column only.
    const char removal[] = {'f', 1, 2, 0};
    // Four bytes are consumed: 'f', the count 1, column 2 and the NUL of its empty text.
    EXPECT_EQ(copy.decode(removal, sizeof removal), 4);
    EXPECT_EQ(columns(copy), (std::vector<int>{3, 6}));
}

// A refused record answers 0 and changes nothing, even when its first entry is complete. The
// literals are split after \x01 because a hex escape would otherwise swallow the a that follows.
TEST(FormulaStore, DecodeRefusesRecordsLongerThanTheirData)
{
    PelornFormula f;
    f.insert(1, "a");
    const std::string cases[] = {
        std::string("x\0", 2), // not a formula record
        std::string("f"),      // no count
        std::string("f\x02\x01"
                    "a\0",
                    5), // count 2, one entry
        std::string("f\x01\x01"
                    "abc",
                    6),          // text without its terminator
        std::string("f\x01", 2), // count without entries
    };
    for (const std::string& c : cases) {
        EXPECT_EQ(f.decode(c.data(), c.size()), 0) << c.size();
        EXPECT_EQ(*f.text(1), "a");
    }
}

// Writes what turns a into b. Equal stores answer false and write no bytes.
TEST(FormulaStore, Diff)
{
    PelornFormula a, b;
    Stream s;
    EXPECT_FALSE(a.diff(b, s));
    EXPECT_TRUE(s.empty());

    // The code column travels like the others.
    a.insert(1, "p");
    b.insert(2, "q");
    a.insert(9, "one");
    b.insert(9, "two");
    EXPECT_TRUE(a.diff(b, s));
    // Column 1 is missing in b and travels with an empty text, which means removal; column 2 is
    // new and column 9 changed. Decoding this on a store equal to a gives b's columns.
    EXPECT_EQ(std::string(s.begin(), s.end()), std::string("f\x03\x01\0\x02q\0\x09two\0", 12));
    PelornFormula c;
    c.insert(1, "p");
    c.insert(9, "one");
    c.decode(s.data(), s.size());
    EXPECT_EQ(columns(c), (std::vector<int>{2, 9}));
    EXPECT_EQ(*c.text(9), "two");
}

TEST(FormulaStore, CopiesAreDeepAndSelfAssignmentKeepsTheList)
{
    PelornFormula a;
    a.insert(4, "x");
    PelornFormula b = a;
    a.insert(4, "y");
    EXPECT_EQ(*b.text(4), "x");
    // An assignment that freed its own list before copying would lose the text here.
    b = b;
    EXPECT_EQ(*b.text(4), "x");
    EXPECT_TRUE(a.list == a.list);
    // Both lists hold just column 4, so it is the texts "y" and "x" that tell them apart.
    EXPECT_FALSE(a.list == b.list);
}

// Returns the number of characters taken, here 4 up to the bracket. An upper-case first letter
// gives no name: the result is 0 and out is left as it was.
TEST(FormulaStore, ExtractName)
{
    std::string out = "keep";
    EXPECT_EQ(Formula::ExtractName("sine(1)", out), 4);
    EXPECT_EQ(out, "sine");
    out = "keep";
    EXPECT_EQ(Formula::ExtractName("Sine(1)", out), 0);
    EXPECT_EQ(out, "keep");
}

// Five bytes go in and three come out: the text is cut at its first NUL and that NUL is written as
// the terminator.
TEST(StreamText, StopsAtNul)
{
    Stream s;
    s += std::string("ab\0cd", 5);
    EXPECT_EQ(std::string(s.begin(), s.end()), std::string("ab\0", 3));
}
