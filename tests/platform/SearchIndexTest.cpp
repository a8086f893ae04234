// The in-memory search index: how texts become terms, which documents a search finds, in which
// order and in which batches.
#include "platform/searchkit/SearchIndex.h"

#include <gtest/gtest.h>

#include <set>

namespace SearchKit = Platform::SearchKit;

namespace {

// Gathers every match by asking for ten at a time. findMatches appends to the vector and answers
// whether more remain, so the loop needs no body, and the call that answers false may still have
// added the last few.
std::vector<SearchKit::SearchMatch> searchAll(const SearchKit::SearchIndex& index, const std::string& query)
{
    SearchKit::Search search(index, query);
    std::vector<SearchKit::SearchMatch> matches;
    while (search.findMatches(10, matches)) {
    }
    return matches;
}

// Reduces matches to their URLs. A set loses order and repeats, so tests that care about either
// look at the vector instead.
std::set<std::string> urls(const std::vector<SearchKit::SearchMatch>& matches)
{
    std::set<std::string> out;
    for (const auto& m : matches)
        out.insert(m.url);
    return out;
}

} // namespace

TEST(SearchIndexTokens, LettersAndDigitsCaseFolded)
{
    // Anything but a letter or digit separates terms, so "x86_64" gives "x86" and "64". Order and
    // repeats are kept, and bytes that are not valid UTF-8 separate too. The literal holding them
    // is split in two because "\xfe" followed directly by "cd" would be read as one longer hex
    // escape.
    const struct
    {
        const char* text;
        std::vector<std::string> terms;
    } cases[] = {
        {"Hello, World!", {"hello", "world"}},
        {"v2.0 x86_64", {"v2", "0", "x86", "64"}},
        {"Ärger DÉJÀ-vu Straße", {"ärger", "déjà", "vu", "straße"}},
        {"ЁЛКА ёлка", {"ёлка", "ёлка"}},
        {"日本語テキスト", {"日本語テキスト"}},
        {"\"quoted\" AND (a OR b*) NOT c -d", {"quoted", "and", "a", "or", "b", "not", "c", "d"}},
        {"ab\xff\xfe"
         "cd \xc3",
         {"ab", "cd"}},
        {"", {}},
        {" \t\n.,;", {}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(SearchKit::tokenize(c.text), c.terms) << c.text;
}

TEST(SearchIndex, EveryTermRequiredWholeTermsAnyCase)
{
    SearchKit::SearchIndex index;
    index.addDocument("itss://chm/a.htm", "The pattern editor shows rows and channels.");
    index.addDocument("itss://chm/b.htm", "Patterns hold rows; the mixer holds channels.");
    index.addDocument("itss://chm/c.htm", "PATTERN formulas run while the song plays.");
    index.flush();

    // Queries are split like texts, so quotes vanish and AND is an ordinary term: that row finds
    // a.htm because its text contains "and". "Patterns" in b.htm is a different term from
    // "pattern", and a query without terms finds nothing rather than everything.
    const struct
    {
        const char* query;
        std::set<std::string> found;
    } cases[] = {
        {"pattern", {"itss://chm/a.htm", "itss://chm/c.htm"}},
        {"Pattern ROWS", {"itss://chm/a.htm"}},
        {"rows channels", {"itss://chm/a.htm", "itss://chm/b.htm"}},
        {"patt", {}},
        {"pattern mixer", {}},
        {"\"pattern\" AND", {"itss://chm/a.htm"}},
        {"", {}},
        {"!!!", {}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(urls(searchAll(index, c.query)), c.found) << c.query;
}

TEST(SearchIndex, DocumentsAreSearchableAfterFlushAndReplacedByURL)
{
    SearchKit::SearchIndex index;
    index.addDocument("a", "first words");
    EXPECT_TRUE(searchAll(index, "first").empty()) << "not flushed yet";
    index.flush();
    EXPECT_EQ(urls(searchAll(index, "first")), std::set<std::string>{"a"});

    index.addDocument("a", "second words");
    index.flush();
    EXPECT_TRUE(searchAll(index, "first").empty()) << "the older text is gone";
    // "words" occurs in both the old and the new text, so a document that was added twice would
    // show up here and in the count below.
    EXPECT_EQ(urls(searchAll(index, "words")), std::set<std::string>{"a"}) << "one document per URL";
    EXPECT_EQ(index.documentCount(), 1u);
}

TEST(SearchIndex, MatchesComeInBatchesHighestScoreFirst)
{
    SearchKit::SearchIndex index;
    // Page i repeats the term i % 7 + 1 times: page0 once, page6 seven times, page7 once again.
    // Several pages are thus alike, which is why the order check below accepts equal scores.
    for (int i = 0; i < 25; ++i) {
        std::string text = "filler text ";
        for (int k = 0; k <= i % 7; ++k)
            text += "note ";
        index.addDocument("page" + std::to_string(i), text);
    }
    index.flush();

    SearchKit::Search search(index, "note");
    std::vector<SearchKit::SearchMatch> matches;
    std::vector<size_t> batches;
    bool more = true;
    while (more) {
        // The vector keeps growing across calls, so the size of a batch is the difference: 25
        // matches come as 10, 10 and 5, and the last call already answers that there are no more.
        const size_t before = matches.size();
        more = search.findMatches(10, matches);
        batches.push_back(matches.size() - before);
    }
    EXPECT_EQ(batches, (std::vector<size_t>{10, 10, 5}));
    for (size_t i = 1; i < matches.size(); ++i)
        EXPECT_GE(matches[i - 1].score, matches[i].score);
    EXPECT_GT(matches.back().score, 0);
}

// BM25: more occurrences weigh more, a longer page dilutes them, a rarer term weighs more.
TEST(SearchIndex, RelevanceFollowsFrequencyLengthAndRarity)
{
    SearchKit::SearchIndex index;
    index.addDocument("twice", "tempo tempo speed");
    index.addDocument("once", "tempo speed rows");
    index.addDocument("long", "tempo speed rows columns channels patterns orders samples");
    index.addDocument("rare", "tempo speed groove");
    index.addDocument("other", "nothing alike here");
    index.flush();

    // "twice" has the term two times in three words, "once" and "rare" one time in three, "long"
    // one time in eight. Just the first and last places are checked, because the middle two are
    // equal on both counts.
    const auto tempo = searchAll(index, "tempo");
    ASSERT_EQ(tempo.size(), 4u);
    EXPECT_EQ(tempo.front().url, "twice");
    EXPECT_EQ(tempo.back().url, "long");

    // "speed" is in four documents, "rows" in two and "groove" in one. The best match for each
    // query is three words long with each term once, so rarity alone decides between the scores.
    const auto both = searchAll(index, "speed groove");
    ASSERT_EQ(both.size(), 1u);
    const auto common = searchAll(index, "speed rows");
    ASSERT_FALSE(common.empty());
    EXPECT_GT(both[0].score, common[0].score) << "the rarer term counts for more";
}

TEST(SearchIndex, OddQueriesArePlainTermsNeverErrors)
{
    SearchKit::SearchIndex index;
    index.addDocument("a", "alpha beta");
    index.flush();
    const std::string longQuery = std::string(10000, 'x');
    // The loop asks mainly that each query runs to its end; with one document, one match is the
    // most there can be. The exact answers for three of the queries follow below.
    for (const std::string& query : {longQuery, std::string("alpha\xff\xfe"), std::string("\"alpha\""),
                                     std::string("alpha*"), std::string("NEAR(alpha beta)")}) {
        const auto found = searchAll(index, query);
        EXPECT_LE(found.size(), 1u);
    }
    EXPECT_EQ(searchAll(index, "\"alpha\"").size(), 1u);
    EXPECT_EQ(searchAll(index, "alpha\xff\xfe").size(), 1u);
    // The query becomes near, alpha and beta, all of them required, and the document has no
    // "near".
    EXPECT_EQ(searchAll(index, "NEAR(alpha beta)").size(), 0u) << "near is a term of its own";
}
