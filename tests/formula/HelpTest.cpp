// The "Code Reference" page and the token lookup of the code editor.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "formula/FormulaHelp.h"
#include "tests/support/TempDir.h"

using Qx::FormulaHelp;

namespace {

// The search resumes one character after each hit, so overlapping hits count too. A short pattern
// such as "<li" also counts the longer tags that begin with it.
int countOf(const std::string& text, const std::string& what)
{
    int n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1))
        ++n;
    return n;
}

// Returns the keys in the order in which find reports them. Building a string needs a non-null
// key, so find must not report heading rows, whose key is null.
std::vector<std::string> findKeys(const std::string& word)
{
    std::vector<Qx::Syntax::Match> matches;
    FormulaHelp::find(word, matches);
    std::vector<std::string> keys;
    for (const auto& m : matches) {
        EXPECT_EQ(m.value, 0);
        keys.push_back(m.row->key);
    }
    return keys;
}

// A linear search that skips headings, as strcmp cannot take their null key. It returns null for
// an unknown key, so callers check the result before using it.
const FormulaHelp::Entry* row(const char* key)
{
    for (const auto& e : FormulaHelp::entries)
        if (e.key && std::strcmp(e.key, key) == 0) return &e;
    return nullptr;
}

} // namespace

TEST(HelpTable, EveryRowIsFilledAndTitledAfterItsKey)
{
    int headings = 0;
    for (const auto& e : FormulaHelp::entries) {
        ASSERT_NE(e.title, nullptr);
        // A null key marks a heading, which needs nothing but a title.
        if (!e.key) {
            ++headings;
            continue;
        }
        SCOPED_TRACE(e.key);
        ASSERT_TRUE(e.usage && e.description && e.summary);
        EXPECT_GT(std::strlen(e.usage), 0u);
        EXPECT_GT(std::strlen(e.description), 0u);
        // The title follows from the key: "rnd(" becomes "rnd()", "synth.osc1.mode" becomes
        // ".mode", and "synth" stays as it is. The three special keys are tested first, and the
        // bracket before the dot, so a function keeps its full name.
        std::string key = e.key, expected = key;
        if (key == "[")
            expected = "[x:y,z]";
        else if (key == "@")
            expected = "@<label>";
        else if (key == "h")
            expected = "<xx>h";
        else if (key.back() == '(')
            expected = key + ")";
        else if (key.find('.') != std::string::npos)
            expected = key.substr(key.rfind('.'));
        EXPECT_EQ(e.title, expected);
    }
    EXPECT_EQ(headings, 10);
    EXPECT_STREQ(FormulaHelp::entries[FormulaHelp::kEntryCount - 1].key, "synth.compressor.gain");
}

TEST(HelpTable, ParameterNumbersFollowThePatchOrder)
{
    // Different keys may share one number, as guitar.gain and synth.gain do with 59. A row that
    // stands for no parameter, such as rnd(, has -1.
    struct
    {
        const char* key;
        int parameter;
    } cases[] = {{"synth.osc1.mode", 2},
                 {"synth.osc1.transpose", 4},
                 {"synth.compressor.gain", 87},
                 {"guitar.gain", 59},
                 {"synth.gain", 59},
                 {"synth.env2.sustaindelta", 41},
                 {"guitar.delay.time", 74},
                 {"synth.mixer.distortion.param2", 71},
                 {"rnd(", -1}};
    for (const auto& c : cases) {
        const auto* e = row(c.key);
        ASSERT_NE(e, nullptr) << c.key;
        EXPECT_EQ(e->parameter, c.parameter) << c.key;
    }
    // The loop above has already asserted that this key exists, so the pointer is not null.
    const auto* mode = row("synth.osc1.mode");
    EXPECT_STREQ(mode->usage, "osc1.mode = <off|saw|triangle|pulse|square|noise|fm|auxa|auxb>");
    EXPECT_STREQ(mode->summary, "waveform type");
}

TEST(HelpEscape, ReplacesMarkupAndKeepsLongTextsPlain)
{
    struct
    {
        std::string in, out;
    } cases[] = {
        {"plain text", "plain text"},
        {"[<channel>:<row>]", "[<i >channel</i>:<i >row</i>]"},
        {"a & 'b' \"c\" \\", "a &amp; &apos;b&apos; \\\"c\\\" \\\\"},
        {std::string(1016, 'x') + "<>", std::string(1016, 'x') + "<>"}, // escaped form too long
        {std::string(1015, 'x') + "<>", std::string(1015, 'x') + "<i ></i>"},
    };
    // The buffer size is the limit under test. "<>" grows to the 8 characters "<i ></i>", so 1015
    // + 8 + 1 for the terminator fills the 1024 bytes exactly. With 1016 the result would need
    // 1025, and the text is copied without any escaping.
    char out[1024];
    for (const auto& c : cases) {
        Qx::escapeHelpText(c.in.c_str(), out);
        EXPECT_EQ(out, c.out) << c.in.substr(0, 20);
    }
}

TEST(HelpPage, ListsEveryRowWithNestedSubEntries)
{
    const std::string html = FormulaHelp::pageHTML();
    EXPECT_EQ(countOf(html, "<li"), 217);
    // An entry opens in one of two ways, as a plain keyword or with a caret for its children. Both
    // counts together must give the total, so no entry has a third form.
    EXPECT_EQ(countOf(html, "<li class='keyword'>") + countOf(html, "<li><span class='caret'>"), 217);
    // Headings have no detail table, hence 217 - 10 = 207.
    EXPECT_EQ(countOf(html, "<table class='detail'>"), 207);
    for (const char* title : {"<b>guitar</b>", "<b>synth</b>", "<b>.eq</b>", "<b>.string</b>"})
        EXPECT_NE(html.find(std::string("<li><span class='caret'>") + title), std::string::npos) << title;
    for (const char* title : {"<b>.mute</b>", "<b>rnd()</b>", "<b>.low</b>"})
        EXPECT_NE(html.find(std::string("<li class='keyword'>") + title), std::string::npos) << title;
    // ".channel.eq" holds exactly its three bands.
    size_t eq = html.find("<b>.eq</b>");
    // The first closing tag after the title ends the list of .eq itself, because its bands have no
    // nested lists.
    size_t end = html.find("</ul>", eq);
    std::string bands = html.substr(eq, end - eq);
    EXPECT_EQ(countOf(bands, "<li"), 3);
    // Headings are childless entries of the top level.
    EXPECT_NE(html.find("<li class='keyword'><b style='color:rgb(104, 133, 152);'><br/>Basic Code "
                        "Syntax</b></li>"),
              std::string::npos);
    EXPECT_NE(html.find("usage:&nbsp;</font></b>rnd(<i >lowest</i>, <i >highest</i>)</td>"),
              std::string::npos);
    EXPECT_NE(html.find("Code Reference"), std::string::npos);
}

TEST(HelpPage, WrittenFileIsValidHtml)
{
    QxTest::TempDir dir;
    const std::string path = dir.file("CodeReference.htm");
    ASSERT_TRUE(FormulaHelp::generateHTML(path.c_str()));
    EXPECT_EQ(QxTest::readFile(path), FormulaHelp::pageHTML());
    const std::string report = dir.file("xmllint.txt");
    // Needs a shell and xmllint on the path. Output goes to the report first and the error stream
    // is then joined to it, so warnings land there too. With --noout the document is not echoed,
    // and an empty report means there was no message.
    int rc = std::system(("xmllint --html --noout '" + path + "' > '" + report + "' 2>&1").c_str());
    EXPECT_EQ(rc, 0);
    EXPECT_EQ(QxTest::readFile(report), "");
}

TEST(HelpPage, UnwritablePathFails)
{
    QxTest::TempDir dir;
    // The folder in the path does not exist and is not created, so opening the file fails and the
    // result is false.
    EXPECT_FALSE(FormulaHelp::generateHTML(dir.file("missing/CodeReference.htm").c_str()));
}

TEST(HelpFind, MatchesByPrefixWithoutDeeperLevels)
{
    using Keys = std::vector<std::string>;
    // A key matches when it begins with the word, in either case, and has no further dot after it.
    // "syn" therefore finds "synth" but not "synth.gain".
    EXPECT_EQ(findKeys("syn"), Keys{"synth"});
    EXPECT_EQ(findKeys("SYNTH"), Keys{"synth"});
    EXPECT_EQ(findKeys("guitar"), Keys{"guitar"}); // stops at the exact row
    EXPECT_EQ(findKeys("rnd("), Keys{"rnd("});
    // With the dot in the word, the search moves one level down. "synth.osc1" is found, while
    // "synth.osc1.mode" has another dot and is left out.
    Keys synthChildren = findKeys("synth.");
    EXPECT_EQ(synthChildren.front(), "synth.gain");
    EXPECT_EQ(synthChildren.size(), 15u); // gain, osc1-3, filter1-2, filter, distortion, env1-2,
                                          // lfo1-2, mixer, delay, compressor
    EXPECT_EQ(findKeys(".channel.eq."), (Keys{".channel.eq.low", ".channel.eq.mid", ".channel.eq.high"}));
    EXPECT_TRUE(findKeys("zzz").empty());

    // An empty word is a prefix of every key, so only the rule about dots limits the result to the
    // top level.
    Keys all = findKeys("");
    EXPECT_EQ(all.size(), 50u);
    for (const auto& key : all)
        EXPECT_EQ(key.find('.'), std::string::npos) << key;
    EXPECT_EQ(all.back(), "synth"); // no early stop: the last dotless key is reached
}
