#pragma once
// Our stand-in for the platform's search index: an in-memory inverted index over documents
// named by URL. Texts are split into terms at every character that is not a Unicode letter,
// digit or private-use character, and terms are case-folded. A search takes the user's words
// as plain terms (quotes and operators are characters like any other), requires every one of
// them, matches whole terms only, and answers matches with a BM25 relevance score
// (k1 = 1.2, b = 0.75), fetched a few at a time.
//
// Threads: one writer at a time; adding, flushing and searching are serialised on the
// index's own lock, so a search never sees half a document.
#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace Platform::SearchKit {

// The terms of a text in order, case-folded, as UTF-8. Bytes that are not UTF-8 separate terms.
std::vector<std::string> tokenize(std::string_view text);

struct SearchMatch
{
    std::string url;
    float score = 0;
};

class SearchIndex
{
public:
    SearchIndex();
    ~SearchIndex();
    SearchIndex(const SearchIndex&) = delete;
    SearchIndex& operator=(const SearchIndex&) = delete;

    // Adds the document's text, replacing an earlier document of the same URL once flushed.
    // Searches see it only after the next flush.
    void addDocument(const std::string& url, std::string_view text);
    // Makes every document added so far searchable.
    void flush();
    // Documents a search can find now.
    size_t documentCount() const;

private:
    friend class Search;
    struct Posting
    {
        uint32_t document;
        uint32_t frequency;
    };
    struct Document
    {
        std::string url;
        uint32_t length = 0;
        bool live = true;
    };
    struct Pending
    {
        std::string url;
        std::vector<std::string> terms;
    };

    mutable std::mutex lock;
    std::vector<Document> documents;
    std::unordered_map<std::string, uint32_t> byURL;
    std::unordered_map<std::string, std::vector<Posting>> postings;
    std::vector<Pending> pending;
    size_t liveCount = 0;
    uint64_t liveLength = 0;
};

// One search over an index: the matches are ranked once, then handed out in order.
class Search
{
public:
    Search(const SearchIndex& index, std::string_view query);

    // Appends at most maxCount matches, highest score first; false once no more will come
    // (the last batch may still have matches). The time limit is met by ranking up front:
    // a fetch only copies.
    bool findMatches(size_t maxCount, std::vector<SearchMatch>& matches, double timeLimitSeconds = 1.0);

private:
    std::vector<SearchMatch> ranked;
    size_t next = 0;
};

} // namespace Platform::SearchKit
