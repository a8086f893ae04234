// The help search on a real help file (lazarus-doc-2.2's lcl.chm, about 20,000 entries): the
// document's full-text index built on its own thread, and a search of two common words, each
// beside SQLite's FTS5 building and searching the same texts (read, decoded and stripped of
// markup the same way) in this binary.
#include <string>
#include <vector>

#include <benchmark/benchmark.h>
#include <chm_lib.h>
#include <sqlite3.h>

#include "help/CHMDocument.h"

namespace {

const char kFile[] = "/usr/share/doc/lazarus/2.2.6/lcl.chm";
const char kQuery[] = "property read";

struct Material
{
    std::shared_ptr<CHMDocument> document = CHMDocument::initWithContentsOfFile(kFile);
    std::vector<std::string> entries;

    Material()
    {
        if (!document) return;
        document->enumerate(CHM_ENUMERATE_NORMAL, [&](const std::string& path, uint64_t) {
            if (CHMDocument::isSearchableEntry(path)) entries.push_back(path);
            return true;
        });
        document->prepareSearchIndex();
        document->waitForSearchIndex();
    }
};

Material& material()
{
    static Material m;
    return m;
}

// An FTS5 table filled as the document's builder fills its index: every entry read, its text
// taken, added under its URL.
sqlite3* buildFTS5(Material& m)
{
    sqlite3* db = nullptr;
    sqlite3_open(":memory:", &db);
    sqlite3_exec(db,
                 "CREATE VIRTUAL TABLE pages USING fts5(url UNINDEXED, body, "
                 "tokenize = \"unicode61 remove_diacritics 0\"); BEGIN",
                 nullptr, nullptr, nullptr);
    sqlite3_stmt* insert = nullptr;
    sqlite3_prepare_v2(db, "INSERT INTO pages(url, body) VALUES(?, ?)", -1, &insert, nullptr);
    for (const std::string& entry : m.entries) {
        const auto url = m.document->composeURL(entry.substr(1));
        if (!url) continue;
        const auto bytes = m.document->content(entry);
        const std::string text = CHMSearchText(
            bytes ? std::string_view(reinterpret_cast<const char*>(bytes->data()), bytes->size())
                  : std::string_view(),
            m.document->currentEncodingName());
        const std::string& name = url->absoluteString();
        sqlite3_bind_text(insert, 1, name.c_str(), int(name.size()), SQLITE_TRANSIENT);
        sqlite3_bind_text(insert, 2, text.c_str(), int(text.size()), SQLITE_TRANSIENT);
        sqlite3_step(insert);
        sqlite3_reset(insert);
    }
    sqlite3_finalize(insert);
    sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
    return db;
}

void BuildIndexOnItsThread(benchmark::State& state)
{
    Material& m = material();
    if (!m.document) return state.SkipWithError("lazarus-doc-2.2 is not installed");
    for (auto _ : state) {
        m.document->prepareSearchIndex();
        m.document->waitForSearchIndex();
    }
    // A whole build indexes every searchable entry.
    state.counters["entries"] = double(m.entries.size());
}
BENCHMARK(BuildIndexOnItsThread)->Unit(benchmark::kSecond)->Iterations(2)->UseRealTime();

void BuildFTS5(benchmark::State& state)
{
    Material& m = material();
    if (!m.document) return state.SkipWithError("lazarus-doc-2.2 is not installed");
    for (auto _ : state) {
        sqlite3* db = buildFTS5(m);
        sqlite3_close(db);
    }
    state.counters["entries"] = double(m.entries.size());
}
BENCHMARK(BuildFTS5)->Unit(benchmark::kSecond)->Iterations(2)->UseRealTime();

void SearchTwoCommonWords(benchmark::State& state)
{
    Material& m = material();
    if (!m.document) return state.SkipWithError("lazarus-doc-2.2 is not installed");
    size_t hits = 0;
    for (auto _ : state) {
        hits = m.document->searchIndex(kQuery).size();
        benchmark::DoNotOptimize(hits);
    }
    state.counters["hits"] = double(hits);
}
BENCHMARK(SearchTwoCommonWords)->Unit(benchmark::kMillisecond);

void SearchTwoCommonWordsFTS5(benchmark::State& state)
{
    Material& m = material();
    if (!m.document) return state.SkipWithError("lazarus-doc-2.2 is not installed");
    sqlite3* db = buildFTS5(m);
    sqlite3_stmt* select = nullptr;
    // Ranked by BM25 as ours are, every hit fetched.
    sqlite3_prepare_v2(db,
                       "SELECT url, rank FROM pages WHERE pages MATCH '\"property\" \"read\"' ORDER BY rank",
                       -1, &select, nullptr);
    size_t hits = 0;
    for (auto _ : state) {
        hits = 0;
        while (sqlite3_step(select) == SQLITE_ROW)
            hits++;
        sqlite3_reset(select);
        benchmark::DoNotOptimize(hits);
    }
    sqlite3_finalize(select);
    sqlite3_close(db);
    state.counters["hits"] = double(hits);
}
BENCHMARK(SearchTwoCommonWordsFTS5)->Unit(benchmark::kMillisecond);

} // namespace
