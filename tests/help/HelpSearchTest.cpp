// The help file's full-text index: which entries it reads, what text it takes from them, how
// its builder thread starts and stops, and which pages a search finds compared with SQLite's
// FTS5 over the same texts (our help file and a real one, lazarus-doc-2.2's lcl.chm).
#include "help/CHMDocument.h"
#include "tests/help/HelpFixture.h"
#include "tests/support/TempDir.h"

#include <chm_lib.h>
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <chrono>
#include <filesystem>
#include <set>
#include <thread>

namespace SearchKit = Platform::SearchKit;

namespace {

const char kLcl[] = "/usr/share/doc/lazarus/2.2.6/lcl.chm";

// Drops order and scores, so two searches compare equal when they find the same pages, however
// they rank them.
std::set<std::string> urlsOf(const std::vector<SearchKit::SearchMatch>& matches)
{
    std::set<std::string> out;
    for (const auto& m : matches)
        out.insert(m.url);
    return out;
}

// Returns only after the builder is done, so a search that follows sees the whole index. A file
// that cannot be opened gives null, for the caller to assert on.
std::shared_ptr<CHMDocument> openIndexed(const std::string& file)
{
    auto doc = CHMDocument::initWithContentsOfFile(file);
    if (!doc) return doc;
    doc->prepareSearchIndex();
    doc->waitForSearchIndex();
    return doc;
}

// The texts the index reads: every searchable entry's text under its URL.
std::vector<std::pair<std::string, std::string>> searchTexts(CHMDocument& doc)
{
    std::vector<std::pair<std::string, std::string>> texts;
    // The callback answers true for skipped entries too, so that the walk goes on to the next one.
    doc.enumerate(CHM_ENUMERATE_NORMAL, [&](const std::string& entry, uint64_t) {
        if (!CHMDocument::isSearchableEntry(entry)) return true;
        const auto url = doc.composeURL(entry.substr(1));
        if (!url) return true;
        // An entry without content still goes in, with an empty text.
        const auto bytes = doc.content(entry);
        texts.emplace_back(
            url->absoluteString(),
            CHMSearchText(bytes
                              ? std::string_view(reinterpret_cast<const char*>(bytes->data()), bytes->size())
                              : std::string_view(),
                          doc.currentEncodingName()));
        return true;
    });
    return texts;
}

// FTS5 over the same texts, tokenised as the index does: letters, digits and private-use
// characters, case-folded, no diacritics removed.
class FTS5
{
public:
    explicit FTS5(const std::vector<std::pair<std::string, std::string>>& texts)
    {
        sqlite3_open(":memory:", &db);
        // The URL is stored but not indexed; otherwise a query such as "button" would also hit
        // pages that have the word only in their file name.
        exec("CREATE VIRTUAL TABLE pages USING fts5(url UNINDEXED, body, "
             "tokenize = \"unicode61 remove_diacritics 0\")");
        // One transaction around all the inserts; without it each insert would be a transaction of
        // its own.
        exec("BEGIN");
        sqlite3_stmt* insert = nullptr;
        sqlite3_prepare_v2(db, "INSERT INTO pages(url, body) VALUES(?, ?)", -1, &insert, nullptr);
        for (const auto& [url, text] : texts) {
            sqlite3_bind_text(insert, 1, url.c_str(), int(url.size()), SQLITE_TRANSIENT);
            sqlite3_bind_text(insert, 2, text.c_str(), int(text.size()), SQLITE_TRANSIENT);
            sqlite3_step(insert);
            // A statement has to be reset before new values can be bound to it for the next page.
            sqlite3_reset(insert);
        }
        sqlite3_finalize(insert);
        exec("COMMIT");
    }
    // sqlite3_close refuses to close while statements are open, which is why the constructor and
    // search() finalize theirs.
    ~FTS5() { sqlite3_close(db); }

    // Every word a phrase of its own: all required, no operators.
    std::set<std::string> search(const std::string& query)
    {
        std::string match;
        // The query "text commands" becomes "text" "commands", each in double quotes. Quoted, a
        // word like AND or NOT is a term to find, and phrases side by side must all match.
        for (const std::string& term : SearchKit::tokenize(query))
            match += (match.empty() ? "\"" : " \"") + term + "\"";
        std::set<std::string> out;
        if (match.empty()) return out;
        sqlite3_stmt* select = nullptr;
        sqlite3_prepare_v2(db, "SELECT url FROM pages WHERE pages MATCH ?", -1, &select, nullptr);
        sqlite3_bind_text(select, 1, match.c_str(), int(match.size()), SQLITE_TRANSIENT);
        while (sqlite3_step(select) == SQLITE_ROW)
            out.insert(reinterpret_cast<const char*>(sqlite3_column_text(select, 0)));
        sqlite3_finalize(select);
        return out;
    }

private:
    void exec(const char* sql)
    {
        char* error = nullptr;
        if (sqlite3_exec(db, sql, nullptr, nullptr, &error) != SQLITE_OK) ADD_FAILURE() << error;
        // The message is allocated by SQLite and must be freed by it; on success it is null, which
        // sqlite3_free accepts.
        sqlite3_free(error);
    }
    sqlite3* db = nullptr;
};

// The index over the file's texts finds the pages FTS5 finds; on a small file the document's
// own index, built by its thread, is compared too (on a large one that doubles a long build).
void expectSameHitsAsFTS5(const std::string& file, const std::vector<std::string>& queries,
                          bool throughDocument)
{
    auto doc = CHMDocument::initWithContentsOfFile(file);
    ASSERT_TRUE(doc) << file;
    // Both sides get the very same texts, so a difference can only come from splitting words or
    // matching them, not from reading the file.
    const auto texts = searchTexts(*doc);
    FTS5 reference(texts);
    SearchKit::SearchIndex index;
    for (const auto& [url, text] : texts)
        index.addDocument(url, text);
    index.flush();
    if (throughDocument) {
        doc->prepareSearchIndex();
        doc->waitForSearchIndex();
    }
    size_t nonEmpty = 0;
    for (const std::string& query : queries) {
        SearchKit::Search search(index, query);
        std::vector<SearchKit::SearchMatch> matches;
        // Matches are fetched in batches of 10 until the call answers false. The vector gathers
        // them over all the calls, since the comparison needs the full set; the loop needs no
        // body.
        while (search.findMatches(10, matches)) {
        }
        const std::set<std::string> ours = urlsOf(matches);
        EXPECT_EQ(ours, reference.search(query)) << file << ": " << query;
        if (throughDocument) {
            EXPECT_EQ(urlsOf(doc->searchIndex(query)), ours) << query;
        }
        nonEmpty += !ours.empty();
    }
    // Two empty sets are equal, so queries without hits would prove nothing. With ten queries, at
    // least six must find a page.
    EXPECT_GT(nonEmpty, queries.size() / 2) << "the queries must find something to compare";
}

} // namespace

TEST(HelpSearchEntries, RootFoldersAndParentStepsAreSkipped)
{
    // A trailing slash marks a folder, and a path must begin with a slash. Only a whole ".." step
    // is refused: "/..a.htm" is an ordinary name that starts with dots.
    const struct
    {
        const char* path;
        bool indexed;
    } cases[] = {
        {"/", false},     {"/sub/", false},     {"/a/../b.htm", false}, {"a.htm", false},   {"", false},
        {"/a.htm", true}, {"/sub/c.htm", true}, {"/..a.htm", true},     {"/#SYSTEM", true},
    };
    for (const auto& c : cases)
        EXPECT_EQ(CHMDocument::isSearchableEntry(c.path), c.indexed) << c.path;
}

TEST(HelpSearchText, TextContentNotMarkupThroughTheFirstDecodingThatSucceeds)
{
    const struct
    {
        std::string bytes, encoding, text;
    } cases[] = {
        {"<div class=\"x\">Hello <b>wor</b>ld</div><p>next</p>", "", " Hello world  next "},
        {"<html><head><title>T</title><style>p{color:red}</style><script>var div=1;</script></head>"
         "<body>visible</body></html>",
         "", "  T   visible  "},
        // "é" in UTF-8 is also valid CP1252: the file's encoding wins.
        {"caf\xc3\xa9", "CP1252", "caf\xc3\x83\xc2\xa9"},
        // 0x81 is no CP1252 character: the UTF-8 reading follows.
        {"\xd0\x81\xd0\xbb\xd0\xba\xd0\xb0", "CP1252", "\xd0\x81\xd0\xbb\xd0\xba\xd0\xb0"},
        // Neither CP1252 nor UTF-8: ISO-8859-1 takes any byte.
        {"\x81\xff", "CP1252", "\xc2\x81\xc3\xbf"},
        {"plain words", "", "plain words"},
        {"", "CP1252", ""},
    };
    for (const auto& c : cases) {
        std::string text = CHMSearchText(c.bytes, c.encoding);
        // Compared word by word, so the exact spacing in the expected texts does not matter, only
        // where words are split.
        EXPECT_EQ(SearchKit::tokenize(text), SearchKit::tokenize(c.text)) << c.bytes;
    }
    EXPECT_EQ(SearchKit::tokenize(CHMSearchText("<p>Hello <b>wor</b>ld</p>", "")),
              (std::vector<std::string>{"hello", "world"}))
        << "inline elements do not split words";
}

// Each test compiles its own sample into its own temporary folder. A fatal failure in SetUp keeps
// the test body from running, so the tests can rely on the file being there.
class HelpSearchIndex : public ::testing::Test
{
protected:
    void SetUp() override
    {
        file = QxTest::compileSampleHelp(tmp.file("help"));
        ASSERT_FALSE(file.empty()) << "chmcmd failed";
    }
    QxTest::TempDir tmp;
    std::string file;
};

TEST_F(HelpSearchIndex, IndexesPagesByTheirItssURLAndTheirTextOnly)
{
    // Filled on the builder thread through the hook and read here only after the wait, so it needs
    // no lock. It is declared before the document so that it outlives the builder.
    std::vector<std::string> visited;
    auto doc = CHMDocument::initWithContentsOfFile(file);
    ASSERT_TRUE(doc);
    doc->setSearchIndexHook([&](const std::string& path) { visited.push_back(path); });
    doc->prepareSearchIndex();
    doc->waitForSearchIndex();
    ASSERT_TRUE(doc->isSearchIndexDone());

    size_t files = 0;
    doc->enumerate(CHM_ENUMERATE_NORMAL, [&](const std::string& path, uint64_t) {
        files += CHMDocument::isSearchableEntry(path);
        return true;
    });
    EXPECT_EQ(visited.size(), files);
    for (const std::string& path : visited)
        EXPECT_TRUE(CHMDocument::isSearchableEntry(path)) << path;

    // The sample's contents and index pages name Alpha as well, but only inside attributes, which
    // are not text.
    EXPECT_EQ(urlsOf(doc->searchIndex("alpha")), std::set<std::string>{"itss://chm/a.htm"});
    EXPECT_EQ(urlsOf(doc->searchIndex("formulas")),
              (std::set<std::string>{"itss://chm/sub/c.htm", "itss://chm/x.htm"}));
    EXPECT_EQ(urlsOf(doc->searchIndex("div")), std::set<std::string>{"itss://chm/div2.htm"})
        << "a tag name is not a word of a page";
    EXPECT_TRUE(doc->searchIndex("href").empty());
    const auto pattern = doc->searchIndex("pattern");
    ASSERT_FALSE(pattern.empty());
    EXPECT_EQ(pattern.front().url, "itss://chm/a.htm") << "the page that says it most ranks first";
}

TEST_F(HelpSearchIndex, UTF8PageInACP1252File)
{
    const std::string chm = QxTest::compileHelp(
        tmp.file("enc"), "enc",
        "[OPTIONS]\nCompiled file=enc.chm\nDefault topic=a.htm\nLanguage=0x409\n\n[FILES]\na.htm\nb.htm\n",
        {{"a.htm", QxTest::helpPage("A", "\xd0\x81\xd0\xbb\xd0\xba\xd0\xb0 tree")},
         {"b.htm", QxTest::helpPage("B", "caf\xc3\xa9 au lait")}});
    ASSERT_FALSE(chm.empty());
    auto doc = openIndexed(chm);
    ASSERT_TRUE(doc);
    ASSERT_EQ(doc->currentEncodingName(), "CP1252");
    // The page has the word with a capital (D0 81) and the query with a small letter (D1 91), so
    // this also checks case folding beyond ASCII.
    EXPECT_EQ(urlsOf(doc->searchIndex("\xd1\x91\xd0\xbb\xd0\xba\xd0\xb0")),
              std::set<std::string>{"itss://chm/a.htm"})
        << "CP1252 fails on 0x81, so the page reads as UTF-8";
    EXPECT_EQ(urlsOf(doc->searchIndex("caf\xc3\xa3")), std::set<std::string>{"itss://chm/b.htm"})
        << "CP1252 reads the UTF-8 bytes of \"é\" as \"Ã©\" and succeeds first";
}

TEST_F(HelpSearchIndex, FreeingOrClosingTheDocumentStopsTheBuilder)
{
    // Atomic because the builder thread counts while the test reads. It is declared before the
    // documents, whose hooks refer to it.
    std::atomic<int> entered{0};
    auto doc = CHMDocument::initWithContentsOfFile(file);
    ASSERT_TRUE(doc);
    doc->setSearchIndexHook([&](const std::string&) {
        entered++;
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
    });
    doc->prepareSearchIndex();
    // Waits until the builder is inside the hook; freed earlier, the document might have had no
    // running build to stop.
    while (entered == 0)
        std::this_thread::yield();
    EXPECT_FALSE(doc->isSearchIndexDone());
    EXPECT_TRUE(doc->searchIndex("alpha").empty()) << "a partial index is never read";

    const auto start = std::chrono::steady_clock::now();
    doc.reset();
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(2));
    // The time limit alone says little: the seven pages at 200 ms each take 1.4 s, which is under
    // two seconds. The small count is what shows that the build was cut short.
    EXPECT_LT(entered.load(), 4) << "the builder stopped after the entry it was in";

    // Closing builds the window and the index afresh; the old build is stopped first.
    auto reopened = CHMDocument::initWithContentsOfFile(file);
    // Set back only now that the first document is gone, as its builder could still have counted
    // before.
    entered = 0;
    reopened->setSearchIndexHook([&](const std::string&) {
        entered++;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    });
    reopened->prepareSearchIndex();
    reopened->close();
    reopened->waitForSearchIndex();
    EXPECT_TRUE(reopened->isSearchIndexDone());
    // One hit and not two: nothing the stopped build had read is left beside the new entries.
    EXPECT_EQ(reopened->searchIndex("alpha").size(), 1u);
}

TEST_F(HelpSearchIndex, OddSearchTextsArePlainTerms)
{
    auto doc = openIndexed(file);
    ASSERT_TRUE(doc);
    // Operators have no meaning here. AND, OR and NOT are words the page would have to contain,
    // and b.htm has none of them; "mix*" looks for the word "mix" and not for a prefix. Quotes and
    // invalid bytes only separate words, and "(((" leaves no word at all, which finds nothing.
    const struct
    {
        std::string text;
        std::set<std::string> found;
    } cases[] = {
        {"\"mixer\"", {"itss://chm/b.htm"}},
        {"mixer AND channel", {}},
        {"mixer OR alpha", {}},
        {"NOT mixer", {}},
        {"mix*", {}},
        {"mixer\xff\xfe channel", {"itss://chm/b.htm"}},
        {std::string(10000, 'q'), {}},
        {"(((", {}},
    };
    // The message is cut to 40 characters because one of the texts is 10000 long.
    for (const auto& c : cases)
        EXPECT_EQ(urlsOf(doc->searchIndex(c.text)), c.found) << c.text.substr(0, 40);
}

TEST(HelpSearchOracle, SameHitsAsFTS5OnOurHelpFile)
{
    if (!std::filesystem::exists(QX_HELP_FILE)) GTEST_SKIP() << "the build's help file is missing";
    // The queries of several words check that a page must have all of them; "zzzzz" checks that
    // both sides agree on finding nothing.
    expectSameHitsAsFTS5(QX_HELP_FILE,
                         {"pattern", "formula", "the mixer", "channel", "keys", "note row", "quorvalen",
                          "import module", "text commands", "zzzzz"},
                         true);
}

TEST(HelpSearchOracle, SameHitsAsFTS5OnLcl)
{
    // Skipped and not failed where the package is absent, so a passing run does not by itself mean
    // that this comparison took place.
    if (!std::filesystem::exists(kLcl)) GTEST_SKIP() << "lazarus-doc-2.2 is not installed";
    expectSameHitsAsFTS5(kLcl,
                         {"button", "canvas", "tform create", "property", "onclick event", "the",
                          "tstringgrid", "font color", "zzzzz", "destroy free"},
                         false);
}
