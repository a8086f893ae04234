// Opening a real help file (lazarus-doc-2.2's lcl.chm, about 20,000 entries) with its contents
// and index models, and reading 1,000 of its pages through the itss handler beside a plain
// chmlib loop (resolve and retrieve) over the same entries.
#include <string>
#include <vector>

#include <benchmark/benchmark.h>
#include <chm_lib.h>

#include "help/CHMDocument.h"
#include "help/ITSSProtocol.h"

namespace {

const char kFile[] = "/usr/share/doc/lazarus/2.2.6/lcl.chm";
constexpr int kEntries = 1000;

// Both totals run on through a whole benchmark: nothing resets them between rounds, so they cover
// all rounds when the loop ends.
struct CountingClient : Platform::Foundation::URLProtocolClient
{
    size_t bytes = 0, failures = 0;
    void didReceiveResponse(Platform::Foundation::URLProtocol&, const Platform::Foundation::URLResponse&,
                            Platform::Foundation::URLCacheStoragePolicy) override
    {
    }
    void didLoadData(Platform::Foundation::URLProtocol&, const uint8_t*, size_t length) override
    {
        bytes += length;
    }
    void didFinishLoading(Platform::Foundation::URLProtocol&) override {}
    void didFailWithError(Platform::Foundation::URLProtocol&, const Platform::Foundation::URLError&) override
    {
        failures++;
    }
};

// A failed open leaves document null and pages empty, and each benchmark tests document before it
// uses either. The member initialiser opens the file before the constructor body walks it.
struct Material
{
    std::shared_ptr<CHMDocument> document = CHMDocument::initWithContentsOfFile(kFile);
    std::vector<std::string> pages;

    Material()
    {
        if (!document) return;
        document->enumerate(CHM_ENUMERATE_NORMAL | CHM_ENUMERATE_FILES,
                            [&](const std::string& path, uint64_t) {
                                // The length test comes first so that size() - 5 cannot wrap below
                                // zero; it also drops a path that is nothing but ".html".
                                if (path.size() > 5 && path.compare(path.size() - 5, 5, ".html") == 0)
                                    pages.push_back(path);
                                // Turns false once the 1,000th page is stored, to end the walk. A
                                // file with fewer pages gives a shorter list, so later code counts
                                // by the list's size and not by kEntries.
                                return pages.size() < size_t(kEntries);
                            });
    }
};

Material& material()
{
    // Built on the first call and shared from then on. The benchmarks call this before their
    // loops, which keeps the walk out of the measured time.
    static Material m;
    return m;
}

void OpenWithContentsAndIndex(benchmark::State& state)
{
    if (!material().document) return state.SkipWithError("lazarus-doc-2.2 is not installed");
    size_t items = 0;
    for (auto _ : state) {
        // A new document each round, not the shared one, so that opening the file is measured
        // every time.
        auto document = CHMDocument::initWithContentsOfFile(kFile);
        // Assigned, not added up: the counter shows the total for one open, whatever the number of
        // rounds.
        items =
            document->tocSource()->pageList().size() + size_t(document->indexSource()->rootChildrenCount());
        benchmark::DoNotOptimize(items);
    }
    state.counters["pages+keywords"] = double(items);
}
BENCHMARK(OpenWithContentsAndIndex)->Unit(benchmark::kMillisecond);

void ReadThroughItssHandler(benchmark::State& state)
{
    Material& m = material();
    if (!m.document) return state.SkipWithError("lazarus-doc-2.2 is not installed");
    std::vector<Platform::Foundation::URLRequest> requests;
    // The requests are made ahead of the loop, so composing URLs is not timed. substr(1) drops the
    // first character of the entry path, its leading slash: "/a/b.html" becomes "a/b.html".
    for (const std::string& page : m.pages)
        requests.push_back(m.document->willSendRequest(
            Platform::Foundation::URLRequest(*m.document->composeURL(page.substr(1)))));
    CountingClient client;
    for (auto _ : state) {
        for (const auto& request : requests) {
            // One handler serves one request and is destroyed at the end of this pass, while the
            // client outlives them all and gathers the totals.
            ITSSProtocol handler(request, nullptr, &client);
            handler.startLoading();
        }
    }
    // A single failure in any round marks the whole run as an error, since its byte count would
    // fall short.
    if (client.failures) state.SkipWithError("an entry failed");
    // Items are multiplied by the rounds, but client.bytes already holds the sum over all of them.
    state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(requests.size()));
    state.SetBytesProcessed(int64_t(client.bytes));
}
BENCHMARK(ReadThroughItssHandler)->Unit(benchmark::kMillisecond);

void ReadThroughPlainChmlib(benchmark::State& state)
{
    Material& m = material();
    if (!m.document) return state.SkipWithError("lazarus-doc-2.2 is not installed");
    // Opened once, ahead of the loop, so this measures lookup and reading only, without the cost
    // of opening.
    chmFile* file = chm_open(kFile);
    size_t bytes = 0;
    for (auto _ : state) {
        for (const std::string& page : m.pages) {
            chmUnitInfo ui;
            if (chm_resolve_object(file, page.c_str(), &ui) != CHM_RESOLVE_SUCCESS) continue;
            // A fresh buffer for each page, sized from the resolved entry, so its allocation is
            // part of the measured time.
            std::vector<unsigned char> buffer(ui.length);
            bytes += size_t(chm_retrieve_object(file, &ui, buffer.data(), 0, LONGINT64(ui.length)));
        }
    }
    chm_close(file);
    state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(m.pages.size()));
    state.SetBytesProcessed(int64_t(bytes));
}
BENCHMARK(ReadThroughPlainChmlib)->Unit(benchmark::kMillisecond);

} // namespace
