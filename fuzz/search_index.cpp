// The help search on any bytes: the input, split at NUL bytes, gives pages (read for their
// text as the index builder reads entries, the first byte of each choosing the encoding) and,
// last, the search text. Every match must name a page that was added, with a finite positive
// score, highest first, and hold every term of the search text.
#include <cmath>
#include <cstdint>
#include <set>
#include <string>
#include <vector>

#include "help/CHMDocument.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > 1u << 18) return 0;
    std::vector<std::string> parts(1);
    for (size_t i = 0; i < size; ++i) {
        if (data[i] == 0)
            parts.emplace_back();
        else
            parts.back() += char(data[i]);
    }
    static const char* const encodings[] = {"", "CP1252", "UTF-8", "CP932", "X-UNKNOWN"};
    const std::string query = parts.back();
    parts.pop_back();

    namespace SearchKit = Platform::SearchKit;
    SearchKit::SearchIndex index;
    std::vector<std::set<std::string>> terms;
    for (size_t i = 0; i < parts.size(); ++i) {
        const std::string& page = parts[i];
        const std::string encoding = page.empty() ? "" : encodings[uint8_t(page[0]) % 5];
        const std::string text = CHMSearchText(page, encoding);
        const auto words = SearchKit::tokenize(text);
        terms.emplace_back(words.begin(), words.end());
        index.addDocument(std::to_string(i), text);
        // Every other page is replaced by its own text again before the flush.
        if (i % 2) index.addDocument(std::to_string(i), text);
    }
    index.flush();

    const auto wanted = SearchKit::tokenize(query);
    SearchKit::Search search(index, query);
    std::vector<SearchKit::SearchMatch> matches;
    while (search.findMatches(10, matches)) {
        if (matches.size() > parts.size()) __builtin_trap();
    }
    if (matches.size() > parts.size()) __builtin_trap();
    for (size_t m = 0; m < matches.size(); ++m) {
        const auto& match = matches[m];
        const size_t page = std::stoul(match.url);
        if (page >= parts.size()) __builtin_trap();
        if (!std::isfinite(match.score) || match.score <= 0) __builtin_trap();
        if (m > 0 && matches[m - 1].score < match.score) __builtin_trap();
        for (const std::string& term : wanted)
            if (!terms[page].count(term)) __builtin_trap();
    }
    if (wanted.empty() && !matches.empty()) __builtin_trap();
    return 0;
}
