/*
 * Checks the tag writer, the tag reader, the text filter and the node tree against literal text,
 * against one another and against xmllint where it is installed. Writer output goes into an
 * in-memory stream and comes back as a string; reader input is a string viewed through a memory
 * file, with one tag record overwritten by successive reads. The indent level is shared between
 * writer calls, so the tests that write tags hold a guard that puts it back. Limits and filter
 * flags appear as plain numbers in the case tables, which therefore serve as their specification
 * here.
 */
#include "base/MemoryFile.h"
#include "model/XMLTag.h"
#include "tests/model/OutsideTools.h"
#include "tests/support/TempDir.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <thread>

using Qx::CMemoryFile;
using Qx::XMLTag;

namespace {

// Collects what a writer puts into a FILE.
std::string written(const std::function<void(FILE*)>& write)
{
    // open_memstream sets buf and len reliably only after a flush or close, so the string is built
    // after fclose. It is built from the length, not up to a NUL, and the buffer belongs to the
    // caller, hence the free.
    char* buf = nullptr;
    size_t len = 0;
    FILE* f = open_memstream(&buf, &len);
    write(f);
    std::fclose(f);
    std::string s(buf, len);
    std::free(buf);
    return s;
}

// Reads tags from text held in a memory file of exactly its size.
struct Reading
{
    // Members are initialised in this order, so text is filled before the constructor body hands
    // its address to file. The size is passed along with it, which lets a NUL inside the text
    // count as data.
    std::string text;
    CMemoryFile file;
    XMLTag tag;
    explicit Reading(std::string t) : text(std::move(t)) { file.view(text.data(), uint32_t(text.size())); }
    XMLTag* next() { return Qx::getXMLTag(file, &tag); }
};

std::string filtered(const std::string& text, int flags)
{
    // The longest escapes, &quot; and &apos;, turn one character into six, so six times the input
    // plus a terminator holds the worst case. The filter is called without an output limit here
    // and relies on this size.
    std::vector<char> out(6 * text.size() + 1);
    Qx::filterXMLText(text.c_str(), out.data(), flags);
    return out.data();
}

// Keeps the writers' shared level balanced for the next test.
struct LevelGuard
{
    // xmlIndentLevel() returns a reference to the level itself. Saving it on construction and
    // assigning it in the destructor also covers a test that leaves early through a failed ASSERT.
    int saved = Qx::xmlIndentLevel();
    ~LevelGuard() { Qx::xmlIndentLevel() = saved; }
};

} // namespace

TEST(XMLTag, WriterIndentsAndSkipsUnusedAttributes)
{
    LevelGuard guard;
    // Starting at 2 makes both directions visible: an opening tag is indented by the current level
    // and then raises it to 3, while a closing tag lowers it first and so lines up with its
    // opening tag at two spaces.
    Qx::xmlIndentLevel() = 2;
    XMLTag t("t");
    t.add("a", 1);
    t.skip("b");
    t.add("c", "3");
    EXPECT_EQ(written([&](FILE* f) { Qx::putXMLTag(f, t, true, true); }), "  <t a=\"1\" c=\"3\">\n");
    EXPECT_EQ(Qx::xmlIndentLevel(), 3);
    EXPECT_EQ(written([&](FILE* f) { Qx::putXMLTag(f, XMLTag("t", XMLTag::Close), true, true); }),
              "  </t>\n");
    EXPECT_EQ(Qx::xmlIndentLevel(), 2);

    XMLTag e("e", XMLTag::Empty);
    e.add("x", 2.5);
    EXPECT_EQ(written([&](FILE* f) { Qx::putXMLTag(f, e, false, false); }), "<e x=\"2.5\"/>");
    EXPECT_EQ(Qx::xmlIndentLevel(), 2);
    // A negative level must write no spaces at all, rather than being used as a huge count.
    Qx::xmlIndentLevel() = -1;
    EXPECT_EQ(written([&](FILE* f) { Qx::putXMLTag(f, e, true, false); }), "<e x=\"2.5\"/>");
}

TEST(XMLTag, AttributeValuesRoundTripEscaped)
{
    LevelGuard guard;
    const std::string values[] = {
        "x<y & \"z\"",
        "&amp; stays &amp;",           // already an entity: must not collapse on reading
        "it's > \\ back\\\\slash\\\"", // backslashes are not special in attributes
        std::string(255, '&'),         // the longest value, every character escaped
        "",
    };
    for (const std::string& v : values) {
        XMLTag t("t", XMLTag::Empty);
        t.add("v", v);
        // The second attribute proves that the reader found the true end of the first value: an
        // unescaped quote inside v would make w come out wrong.
        t.add("w", "after");
        std::string text = written([&](FILE* f) { Qx::putXMLTag(f, t, false, true); });
        // Only the first value is compared with literal output; the others are judged by reading
        // them back. The run of 255 ampersands takes 1275 characters in the text and must shrink
        // to 255 again, so the limit applies to the decoded length.
        if (v == values[0]) {
            EXPECT_EQ(text, "<t v=\"x&lt;y &amp; &quot;z&quot;\" w=\"after\"/>\n");
        }
        Reading r(text);
        ASSERT_NE(r.next(), nullptr) << text;
        EXPECT_EQ(r.tag.kind, XMLTag::Empty);
        ASSERT_EQ(r.tag.count, 2);
        EXPECT_EQ(std::string(r.tag.attributes[0].value), v);
        EXPECT_STREQ(r.tag.attributes[1].value, "after");
    }
}

TEST(XMLTag, XmllintAgreesWithTheWriter)
{
    if (!QxTest::haveTool("xmllint")) GTEST_SKIP() << "xmllint missing";
    LevelGuard guard;
    QxTest::TempDir dir;
    std::string path = dir.file("doc.xml");
    std::string value = "a<b>&c\"d'e\\f";
    FILE* f = std::fopen(path.c_str(), "w");
    XMLTag root("module");
    root.add("name", value);
    Qx::putXMLTag(f, root, true, true);
    // The formula element is opened without a line feed and closed without indentation, because
    // any white space written between the tags would become part of the element's string and break
    // the comparison below.
    XMLTag formula("formula");
    Qx::putXMLTag(f, formula, true, false);
    // The last argument selects the entity form for quotes. An XML parser does not treat a
    // backslash as an escape, so the other form would reach xmllint with its backslashes still in
    // place.
    Qx::putXMLText(f, "x < \"y\" & z", true);
    Qx::putXMLTag(f, XMLTag("formula", XMLTag::Close), false, true);
    Qx::putXMLTag(f, XMLTag("module", XMLTag::Close), true, true);
    std::fclose(f);

    std::string out;
    EXPECT_EQ(QxTest::runTool("xmllint --noout " + QxTest::shellQuote(path), &out), 0) << out;
    out.clear();
    EXPECT_EQ(QxTest::runTool("xmllint --xpath 'string(/module/@name)' " + QxTest::shellQuote(path), &out),
              0);
    // xmllint ends the printed string with a line feed of its own.
    EXPECT_EQ(out, value + "\n");
    out.clear();
    EXPECT_EQ(QxTest::runTool("xmllint --xpath 'string(/module/formula)' " + QxTest::shellQuote(path), &out),
              0);
    EXPECT_EQ(out, "x < \"y\" & z\n");
}

TEST(XMLTag, ReaderKindsAndLimits)
{
    struct Case
    {
        // The text is a std::string because one case holds a NUL: built from a plain literal it
        // would end after seven characters, so its length of 17 is given explicitly.
        std::string text;
        bool ok;
        int kind, count;
        const char* name;
    } cases[] = {
        {"<a/>", true, XMLTag::Empty, 0, "a"},
        {"  text </track> more", true, XMLTag::Close, 0, "track"},
        {"<row index=\"3\" note = \"C-4\">", true, XMLTag::Open, 2, "row"},
        {"<a b>", false, XMLTag::Open, 0, "a"}, // a name followed directly by ">"
        {"<a b/>", false, XMLTag::Open, 0, "a"},
        {"<a b=\"1\"/ >", false, XMLTag::Empty, 1, "a"}, // "/" not followed by ">"
        {"<a b=\"1", false, XMLTag::Open, 0, "a"},       // ends inside a value
        {"<a b=\"1\"", false, XMLTag::Open, 1, "a"},     // ends inside a tag
        {"<a", false, XMLTag::Open, 0, "a"},
        {"no tags at all", false, XMLTag::Open, 0, ""},
        {"", false, XMLTag::Open, 0, ""},
        {"< a=\"1\">", false, XMLTag::Open, 0, ""}, // no name
        {"<?xml version=\"1.0\"?>", true, XMLTag::Open, 1, ""},
        {"<under_score x=\"1\">", true, XMLTag::Open, 1, "under"},
        {std::string("<a b=\"x\0y\" c=\"2\">", 17), true, XMLTag::Open, 2, "a"},
        {"<" + std::string(40, 'n') + "/>", true, XMLTag::Empty, 0, "nnnnnnnnnnnnnnnnnnnnnnnnnnnnnnn"},
    };
    // Kind, count and name are compared after failed reads too, so the table fixes what a null
    // answer leaves in the tag: an input that ends after b="1" still counts one attribute, while
    // one that ends inside the value counts none. Names stop at the first character that does not
    // belong, so "under_score" gives "under", and 40 letters are kept as 31.
    for (const Case& c : cases) {
        Reading r(c.text);
        XMLTag* got = r.next();
        EXPECT_EQ(got != nullptr, c.ok) << c.text;
        EXPECT_EQ(r.tag.kind, c.kind) << c.text;
        EXPECT_EQ(r.tag.count, c.count) << c.text;
        EXPECT_STREQ(r.tag.name, c.name) << c.text;
        EXPECT_LE(r.file.cursor(), r.file.end);
    }
}

TEST(XMLTag, ReaderAttributes)
{
    // A value of 300 characters keeps its first 255, and the attribute after it is still read.
    Reading longValue("<a v=\"" + std::string(300, 'v') + "\" w=\"2\"/>");
    ASSERT_NE(longValue.next(), nullptr);
    EXPECT_EQ(std::string(longValue.tag.attributes[0].value), std::string(255, 'v'));
    int w = 0;
    EXPECT_TRUE(longValue.tag.getValue("w", &w));
    EXPECT_EQ(w, 2);

    // For n = 2 this builds <t a0="0" a1="1">, so an attribute's name and value both tell its
    // position.
    auto attributes = [](int n) {
        std::string s = "<t";
        for (int i = 0; i < n; ++i)
            s += " a" + std::to_string(i) + "=\"" + std::to_string(i) + "\"";
        return s + ">";
    };
    // 47 attributes are the most that a tag holds. One more makes the whole read fail with null
    // instead of dropping the surplus attribute silently.
    Reading full(attributes(47));
    ASSERT_NE(full.next(), nullptr);
    EXPECT_EQ(full.tag.count, 47);
    EXPECT_STREQ(full.tag.attributes[46].name, "a46");
    EXPECT_STREQ(full.tag.attributes[46].value, "46");
    Reading over(attributes(48));
    EXPECT_EQ(over.next(), nullptr);

    // An attribute without a value is kept empty; what follows it up to the next space is lost,
    // as is an attribute after a line feed.
    Reading bare("<t b c=\"1\" d=\"2\"\ne=\"3\" f=\"4\">");
    ASSERT_NE(bare.next(), nullptr);
    // Five names are written and three survive: c goes with the rest of the bare b, and e goes
    // because a line feed, not a space, stands before it.
    ASSERT_EQ(bare.tag.count, 3);
    EXPECT_STREQ(bare.tag.attributes[0].name, "b");
    EXPECT_STREQ(bare.tag.attributes[0].value, "");
    EXPECT_STREQ(bare.tag.attributes[1].name, "d");
    EXPECT_STREQ(bare.tag.attributes[2].name, "f");

    // A 10 MB value is read through without trouble.
    Reading huge("<t v=\"" + std::string(10 << 20, 'x') + "\" w=\"1\"/>");
    ASSERT_NE(huge.next(), nullptr);
    EXPECT_EQ(std::string(huge.tag.attributes[0].value).size(), 255u);
    EXPECT_EQ(huge.tag.count, 2);
}

TEST(XMLTag, ReadingStopsAfterTheLastTag)
{
    Reading r("<module>\n <row index=\"1\"/>\n</module>\n");
    ASSERT_NE(r.next(), nullptr);
    EXPECT_STREQ(r.tag.name, "module");
    ASSERT_NE(r.next(), nullptr);
    EXPECT_STREQ(r.tag.name, "row");
    ASSERT_NE(r.next(), nullptr);
    EXPECT_EQ(r.tag.kind, XMLTag::Close);
    // A line feed is still left after the closing tag. This read consumes it and answers null with
    // the cursor at the end, and the read after that must give the same answer.
    EXPECT_EQ(r.next(), nullptr);
    EXPECT_EQ(r.file.cursor(), r.file.end);
    EXPECT_EQ(r.next(), nullptr);

    // Every cut of a document ends in a null read, never past the end.
    std::string doc = "<module version=\"1.8\">\n <p a=\"&lt;x&gt;\" b=\"\">\n </p>\n</module>\n";
    // The whole document holds four tags, so a count of ten can only come from a reader that
    // returns tags without moving on. The loop stops there so that such an error fails the test
    // instead of hanging it.
    for (size_t n = 0; n <= doc.size(); ++n) {
        Reading cut(doc.substr(0, n));
        int reads = 0;
        while (cut.next() && reads < 10)
            ++reads;
        EXPECT_LT(reads, 10);
        EXPECT_LE(cut.file.cursor(), cut.file.end);
    }
}

TEST(XMLTag, GetValueForms)
{
    Reading r("<t Number=\"-12\" f=\"2.5\" s=\"text\" big=\"70000\" i1=\"7\" i2=\"0012\" i3=\"Dr\" i4=\"1A\""
              " i5=\"12345\" i6=\"\" n=\"1\" n=\"2\">");
    ASSERT_NE(r.next(), nullptr);
    const XMLTag& t = r.tag;
    int i = 99;
    EXPECT_TRUE(t.getValue("number", &i)); // names ignore case
    EXPECT_EQ(i, -12);
    // A lookup that finds nothing leaves the output as it was, so callers can put a default in the
    // variable beforehand.
    EXPECT_FALSE(t.getValue("missing", &i));
    EXPECT_EQ(i, -12);
    EXPECT_TRUE(t.getValue("n", &i));
    EXPECT_EQ(i, 1); // the first match
    double d = 0;
    EXPECT_TRUE(t.getValue("f", &d));
    EXPECT_EQ(d, 2.5);
    float fl = 0;
    EXPECT_TRUE(t.getValue("F", &fl));
    EXPECT_EQ(fl, 2.5f);
    std::string s;
    EXPECT_TRUE(t.getValue("s", &s));
    EXPECT_EQ(s, "text");
    // Room for three characters gives two and the terminator. A shortened copy still answers true.
    char small[3];
    EXPECT_TRUE(t.getValue("s", small, sizeof small));
    EXPECT_STREQ(small, "te");
    uint16_t u = 0;
    EXPECT_TRUE(t.getValue("big", &u));
    // The number wraps instead of being clamped: 70000 - 65536 = 4464.
    EXPECT_EQ(u, uint16_t(70000));
    bool b = false;
    EXPECT_TRUE(t.getValue("n", &b));
    EXPECT_TRUE(b);

    // One attribute text fills either the number or the two-character code. Up to four digits make
    // a number, so "0012" gives 12, but the five digits of "12345" are taken as a code and cut to
    // "12". An empty text gives neither, yet still answers true.
    struct Case
    {
        const char* name;
        uint16_t number;
        char code[3];
    } instruments[] = {
        {"i1", 7, ""}, {"i2", 12, ""}, {"i3", 0, "Dr"}, {"i4", 0, "1A"}, {"i5", 0, "12"}, {"i6", 0, ""},
    };
    for (const Case& c : instruments) {
        Qx::Instrument in;
        // Both fields start with stale contents, so the checks show that a number clears the code
        // and a code resets the number to 0.
        in.number = 55;
        in.code[0] = 'z';
        EXPECT_TRUE(t.getValue(c.name, &in));
        EXPECT_EQ(in.number, c.number) << c.name;
        // Two characters are compared by length, not up to a NUL, so an empty code has to be two
        // zero bytes.
        EXPECT_EQ(std::string(in.code, 2), std::string(c.code, 2)) << c.name;
    }
}

TEST(XMLTag, ColoursFollowTheVersionOfTheDocumentBeingRead)
{
    Reading r("<c colour=\"255\" rgba=\"4278190335\"/>");
    ASSERT_NE(r.next(), nullptr);
    Qx::ColourRGB c;
    {
        // A DocumentVersion applies for as long as the object lives, and the innermost one counts.
        // Below 1.8 the top byte is filled in, so 255 reads as 0xFF0000FF; from 1.8 on the number
        // is taken as written, 0x000000FF.
        XMLTag::DocumentVersion old(1.7);
        ASSERT_TRUE(r.tag.getValue("colour", &c));
        EXPECT_EQ(c.value, 0xFF0000FFu);
        {
            XMLTag::DocumentVersion recent(1.8);
            ASSERT_TRUE(r.tag.getValue("colour", &c));
            EXPECT_EQ(c.value, 0x000000FFu);
            // 4278190335 is 0xFF0000FF, which is beyond a signed 32-bit integer, so the value has
            // to be parsed as unsigned.
            ASSERT_TRUE(r.tag.getValue("rgba", &c)); // written unsigned
            EXPECT_EQ(c.value, 0xFF0000FFu);
            // A load of an old document on another thread does not change how this one reads.
            std::thread other([&] {
                XMLTag::DocumentVersion preview(1.0);
                Qx::ColourRGB o;
                r.tag.getValue("colour", &o);
                EXPECT_EQ(o.value, 0xFF0000FFu);
            });
            other.join();
            ASSERT_TRUE(r.tag.getValue("colour", &c));
            EXPECT_EQ(c.value, 0x000000FFu);
        }
        // The inner object is gone here, and its destructor must have brought back 1.7 rather than
        // some default.
        ASSERT_TRUE(r.tag.getValue("colour", &c));
        EXPECT_EQ(c.value, 0xFF0000FFu);
    }
    c = Qx::ColourRGB(7);
    EXPECT_FALSE(r.tag.getValue("missing", &c));
    EXPECT_EQ(c.value, 7u);
}

TEST(XMLTag, FilterText)
{
    struct Case
    {
        std::string text;
        int flags;
        std::string out;
    } cases[] = {
        {"a\\b", 72, "a\\b"},
        {"a\\\\b", 80, "a\\b"},
        {"say \\\"hi\\\"", 80, "say \"hi\""},
        {"&lt;&amp;&quot;&apos;&gt;", 72, "<&\"'>"},
        {"&quot;", 80, "&quot;"},
        {"&amp;lt;", 72, "&lt;"},
        {"\\\\\\\"", 80, "\\\""}, // an escaped backslash before an escaped quote
        {"<&\"'>\\", 40, "&lt;&amp;&quot;&apos;&gt;\\"},
        {"\"\\", 32, "\\\"\\\\"},
        {"a b\nc d", 6, "abcd"},
        {"a b\nc", 2, "a bc"},
        {"plain", 40, "plain"},
        {"<x>", 1, "<x>"},
    };
    // The rows show what the flags do: 72 turns entities into characters and leaves backslashes
    // alone, 80 removes backslash escapes and keeps &quot;, 40 writes entities, and 32 writes
    // backslashes before quotes and backslashes. Decoding is a single pass, so "&amp;lt;" becomes
    // "&lt;" and not "<".
    for (const Case& c : cases)
        EXPECT_EQ(filtered(c.text, c.flags), c.out) << c.text << " / " << c.flags;

    // In place, and cut only between whole escapes when the output is bounded.
    char buf[32] = "a&b";
    // Source and destination are the same buffer and the text grows from 3 to 7 characters, so the
    // filter must not overwrite input that it has yet to read.
    Qx::filterXMLText(buf, buf, 40, sizeof buf);
    EXPECT_STREQ(buf, "a&amp;b");
    char small[8];
    // Eight bytes leave room for seven characters. "ab" and one "&lt;" take six, and the second
    // escape needs four more, so it is left out whole. The result is the length without the
    // terminator.
    EXPECT_EQ(Qx::filterXMLText("ab<<", small, 40, sizeof small), 6u);
    EXPECT_STREQ(small, "ab&lt;");
}

TEST(XMLTag, PutText)
{
    EXPECT_EQ(written([](FILE* f) { EXPECT_TRUE(Qx::putXMLText(f, "a\"b\\c<d>&'", false)); }),
              "a\\\"b\\\\c&lt;d&gt;&amp;&apos;");
    EXPECT_EQ(written([](FILE* f) { EXPECT_TRUE(Qx::putXMLText(f, "\"", true)); }), "&quot;");
    // Empty text writes nothing and answers false, so false does not always mean a failed write.
    EXPECT_EQ(written([](FILE* f) { EXPECT_FALSE(Qx::putXMLText(f, "", false)); }), "");

    // Element text written in the backslash form reads back with flags 80.
    std::string text = "f(\"a\\\\b\", 'c') < 3 && x";
    std::string out = written([&](FILE* f) { Qx::putXMLText(f, text, false); });
    // This text mixes both kinds of escape: quotes and backslashes come back from the backslash
    // form, the rest from entities.
    EXPECT_EQ(filtered(out, 80), text);
}

TEST(XMLNode, ReadsAndWritesATree)
{
    LevelGuard guard;
    Qx::xmlIndentLevel() = 0;
    QxTest::TempDir dir;
    // The document is laid out as the writer would lay it out, one space per level and one tag per
    // line, so saving the tree must reproduce it byte for byte. It has two top-level elements
    // because the root node is only a holder and is not written itself.
    std::string doc = "<module version=\"1.8\">\n"
                      " <patterns>\n"
                      "  <pattern index=\"0\" name=\"A &amp; B\">\n"
                      "   <row index=\"1\"/>\n"
                      "  </pattern>\n"
                      " </patterns>\n"
                      " <empty/>\n"
                      "</module>\n"
                      "<guitars/>\n";
    std::string path = dir.file("doc.xml");
    QxTest::writeFile(path, doc);

    Qx::XMLNode root(path.c_str());
    ASSERT_EQ(root.children.size(), 2u);
    Qx::XMLNode& module = root.children[0];
    EXPECT_STREQ(module.name, "module");
    ASSERT_EQ(module.children.size(), 2u);
    EXPECT_STREQ(module.children[0].children[0].attributes[1].value, "A & B");
    EXPECT_EQ(module.children[1].kind, XMLTag::Empty);

    EXPECT_EQ(written([&](FILE* f) { root.save(f); }), doc);
    EXPECT_EQ(Qx::xmlIndentLevel(), 0);

    // operator[] finds by exact name, else appends an empty child.
    EXPECT_EQ(&module["patterns"], &module.children[0]);
    Qx::XMLNode& added = module["Patterns"];
    EXPECT_EQ(module.children.size(), 3u);
    EXPECT_STREQ(added.name, "Patterns");
    EXPECT_EQ(added.kind, XMLTag::Empty);
    EXPECT_EQ(added.count, 0);
    EXPECT_EQ(&module["Patterns"], &module.children[2]);

    Qx::XMLNode missing(dir.file("missing.xml").c_str());
    EXPECT_TRUE(missing.children.empty());
    EXPECT_EQ(missing.kind, XMLTag::Empty);
}

TEST(XMLNode, DeclarationsAndCommentsAreNotElements)
{
    LevelGuard guard;
    Qx::xmlIndentLevel() = 0;
    std::string body = "<prefs>\n <key name=\"a\"/>\n</prefs>\n";
    std::string doc = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<!-- saved -->\n" + body;
    CMemoryFile f(doc.data(), uint32_t(doc.size()));
    Qx::XMLNode root;
    root.load(f);
    ASSERT_EQ(root.children.size(), 1u);
    EXPECT_STREQ(root.children[0].name, "prefs");
    // Saving gives back the body alone, so the declaration and the comment are lost when a
    // document is loaded and written again.
    EXPECT_EQ(written([&](FILE* out) { root.save(out); }), body);
    EXPECT_EQ(Qx::xmlIndentLevel(), 0);
}

TEST(XMLNode, DeepNestingIsBounded)
{
    std::string doc;
    for (int i = 0; i < 100000; ++i)
        doc += "<a>";
    CMemoryFile f(doc.data(), uint32_t(doc.size()));
    Qx::XMLNode root;
    root.load(f);
    int depth = 0;
    // Each element is the first child of the one before, so following the first children measures
    // the depth. The elements are never closed, which must not upset the load either.
    for (const Qx::XMLNode* n = &root; !n->children.empty(); n = &n->children[0])
        ++depth;
    EXPECT_EQ(depth, Qx::XMLNode::kMaxDepth);

    // Every node holds a whole tag record: a flood of tags must not turn into gigabytes.
    std::string flat;
    for (int i = 0; i < Qx::XMLNode::kMaxNodes + 100; ++i)
        flat += "<a/>";
    CMemoryFile g(flat.data(), uint32_t(flat.size()));
    Qx::XMLNode wide;
    wide.load(g);
    // Loading stops adding at the limit and keeps what it has: the 100 surplus tags are dropped,
    // and the root does not count towards the total.
    EXPECT_EQ(wide.children.size(), size_t(Qx::XMLNode::kMaxNodes));
}
