/*
 * Splits texts into terms, queues them until a flush moves them into posting lists, and ranks the
 * documents that hold all terms of a query. flush() fills documents, byURL and postings, and the
 * Search constructor reads documents and postings under the same lock. A replaced document is only
 * marked dead and its postings stay, so whoever walks a posting list has to check the live flag. A
 * finished Search holds copies of URLs and scores, so findMatches() needs neither the index nor
 * its lock.
 */
#include "platform/searchkit/SearchIndex.h"

#include <glib.h>

#include <algorithm>
#include <cmath>

namespace Platform::SearchKit {

namespace {

// BM25's usual constants: term frequency saturation and length normalisation.
constexpr double kK1 = 1.2;
constexpr double kB = 0.75;

bool isTermCharacter(gunichar c)
{
    // Combining marks fall to the default, so an accent stored as its own code point ends the
    // term.
    switch (g_unichar_type(c)) {
    case G_UNICODE_LOWERCASE_LETTER:
    case G_UNICODE_MODIFIER_LETTER:
    case G_UNICODE_OTHER_LETTER:
    case G_UNICODE_TITLECASE_LETTER:
    case G_UNICODE_UPPERCASE_LETTER:
    case G_UNICODE_DECIMAL_NUMBER:
    case G_UNICODE_LETTER_NUMBER:
    case G_UNICODE_OTHER_NUMBER:
    case G_UNICODE_PRIVATE_USE:
        return true;
    default:
        return false;
    }
}

void appendUTF8(std::string& out, gunichar c)
{
    // GLib writes at most 6 bytes and no terminator, so the append needs the returned length.
    char buffer[8];
    const int n = g_unichar_to_utf8(c, buffer);
    out.append(buffer, size_t(n));
}

} // namespace

std::vector<std::string> tokenize(std::string_view text)
{
    std::vector<std::string> terms;
    std::string term;
    // The empty check keeps runs of separators from yielding empty terms; the clear is needed
    // because a moved-from string has unspecified content.
    auto finish = [&] {
        if (!term.empty()) terms.push_back(std::move(term));
        term.clear();
    };
    size_t i = 0;
    while (i < text.size()) {
        const unsigned char lead = static_cast<unsigned char>(text[i]);
        // ASCII skips the decoder: "Don't" gives "don" and "t".
        if (lead < 0x80) {
            if (g_ascii_isalnum(lead))
                term += char(g_ascii_tolower(char(lead)));
            else
                finish();
            i++;
            continue;
        }
        // -1 means an invalid sequence and -2 one cut off by the end of the text. Stepping a
        // single byte afterwards lets decoding resume at the next valid character.
        const gunichar c = g_utf8_get_char_validated(text.data() + i, gssize(text.size() - i));
        if (c == gunichar(-1) || c == gunichar(-2)) {
            finish();
            i++;
            continue;
        }
        if (isTermCharacter(c))
            appendUTF8(term, g_unichar_tolower(c));
        else
            finish();
        i += size_t(g_utf8_skip[lead]);
    }
    finish();
    return terms;
}

SearchIndex::SearchIndex() = default;
SearchIndex::~SearchIndex() = default;

void SearchIndex::addDocument(const std::string& url, std::string_view text)
{
    // Tokenizing happens before the lock is taken, so a long text does not hold up searches.
    Pending document{url, tokenize(text)};
    std::lock_guard<std::mutex> g(lock);
    pending.push_back(std::move(document));
}

void SearchIndex::flush()
{
    std::lock_guard<std::mutex> g(lock);
    for (Pending& added : pending) {
        // Two queued texts of one URL also meet here: the second finds the first's id and retires
        // it, so the last one added wins.
        if (const auto old = byURL.find(added.url); old != byURL.end()) {
            // This reference must not be used after the push_back below, which may reallocate
            // documents.
            Document& replaced = documents[old->second];
            replaced.live = false;
            liveCount--;
            liveLength -= replaced.length;
        }
        const uint32_t id = uint32_t(documents.size());
        documents.push_back({added.url, uint32_t(added.terms.size()), true});
        byURL[added.url] = id;
        liveCount++;
        liveLength += added.terms.size();
        // Counting first gives one posting per term and document: "a b a" stores a with 2 and b
        // with 1, at length 3.
        std::unordered_map<std::string, uint32_t> counts;
        for (std::string& term : added.terms)
            counts[std::move(term)]++;
        // Ids only grow, so every posting list stays sorted by document.
        for (auto& [term, frequency] : counts)
            postings[term].push_back({id, frequency});
    }
    pending.clear();
}

size_t SearchIndex::documentCount() const
{
    std::lock_guard<std::mutex> g(lock);
    return liveCount;
}

Search::Search(const SearchIndex& index, std::string_view query)
{
    std::vector<std::string> terms = tokenize(query);
    // Repeated query words count once, as unique() needs equal terms side by side.
    std::sort(terms.begin(), terms.end());
    terms.erase(std::unique(terms.begin(), terms.end()), terms.end());
    if (terms.empty()) return;

    std::lock_guard<std::mutex> g(index.lock);
    std::vector<const std::vector<SearchIndex::Posting>*> lists;
    for (const std::string& term : terms) {
        const auto it = index.postings.find(term);
        // Every term is required, so one unknown term leaves ranked empty.
        if (it == index.postings.end()) return;
        lists.push_back(&it->second);
    }
    // The rarest term leads the intersection.
    std::sort(lists.begin(), lists.end(), [](auto* a, auto* b) { return a->size() < b->size(); });

    const double n = double(index.liveCount);
    // The 1.0 only avoids dividing by zero; with no live document nothing gets scored.
    const double averageLength = index.liveCount ? double(index.liveLength) / n : 1.0;
    std::vector<double> idf;
    for (const auto* list : lists) {
        size_t live = 0;
        for (const auto& p : *list)
            live += index.documents[p.document].live;
        // The added 1 keeps the weight positive even for a term in every document: with n = 4,
        // live = 4 gives log(1.11) = 0.11 and live = 1 gives log(3.33) = 1.20.
        idf.push_back(std::log((n - double(live) + 0.5) / (double(live) + 0.5) + 1.0));
    }

    // Both lists are sorted by id, so each cursor only moves forward and is never reset between
    // lead postings.
    std::vector<size_t> cursor(lists.size(), 0);
    for (const auto& lead : *lists[0]) {
        const SearchIndex::Document& document = index.documents[lead.document];
        if (!document.live) continue;
        // At average length norm is 1.2; at twice that it is 1.2 * (0.25 + 1.5) = 2.1, which
        // lowers the score.
        const double norm = kK1 * (1.0 - kB + kB * double(document.length) / averageLength);
        double score = idf[0] * lead.frequency * (kK1 + 1.0) / (lead.frequency + norm);
        bool all = true;
        for (size_t t = 1; t < lists.size() && all; ++t) {
            const auto& list = *lists[t];
            size_t& c = cursor[t];
            while (c < list.size() && list[c].document < lead.document)
                c++;
            if (c == list.size() || list[c].document != lead.document) {
                all = false;
                break;
            }
            const double f = list[c].frequency;
            score += idf[t] * f * (kK1 + 1.0) / (f + norm);
        }
        if (all) ranked.push_back({document.url, float(score)});
    }
    // Stable sorting leaves equal scores in id order.
    std::stable_sort(ranked.begin(), ranked.end(),
                     [](const SearchMatch& a, const SearchMatch& b) { return a.score > b.score; });
}

bool Search::findMatches(size_t maxCount, std::vector<SearchMatch>& matches, double)
{
    // With five matches and maxCount 2, the calls append 2, 2 and 1 and return true, true and
    // false.
    const size_t end = std::min(ranked.size(), next + maxCount);
    for (; next < end; ++next)
        matches.push_back(ranked[next]);
    return next < ranked.size();
}

} // namespace Platform::SearchKit
