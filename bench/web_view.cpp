// The largest page of a real help file (lazarus-doc-2.2's lcl.chm): loaded through the itss
// handler, laid out by litehtml and drawn as one 800 x 600 frame through our container, beside
// litehtml's parse and layout alone of the same page at the same width. One frame has 16 ms.
#include <string>

#include <benchmark/benchmark.h>
#include <cairo.h>
#include <chm_lib.h>

#include "help/CHMDocument.h"
#include "help/ITSSProtocol.h"
#include "platform/webkit/HTMLContainer.h"
#include "platform/webkit/WebView.h"

namespace {

const char kFile[] = "/usr/share/doc/lazarus/2.2.6/lcl.chm";
constexpr int kWidth = 800, kHeight = 600;

struct Material : Platform::WebKit::WebResourceLoadDelegate
{
    std::shared_ptr<CHMDocument> document = CHMDocument::initWithContentsOfFile(kFile);
    std::string largest;
    uint64_t largestLength = 0;

    Material()
    {
        Platform::Foundation::URLProtocol::registerClass(ITSSProtocol::protocolClass());
        if (!document) return;
        document->enumerate(CHM_ENUMERATE_NORMAL | CHM_ENUMERATE_FILES, [&](const std::string& path,
                                                                            uint64_t length) {
            if (path.size() > 5 && path.compare(path.size() - 5, 5, ".html") == 0 && length > largestLength) {
                largest = path.substr(1);
                largestLength = length;
            }
            return true;
        });
    }
    Platform::Foundation::URLRequest willSendRequest(Platform::WebKit::WebView&,
                                                     const Platform::Foundation::URLRequest& r) override
    {
        return document->willSendRequest(r);
    }
};

Material& material()
{
    static Material m;
    return m;
}

void LoadLayOutAndDrawOneFrame(benchmark::State& state)
{
    Material& m = material();
    if (m.largest.empty()) return state.SkipWithError("lcl.chm is not installed (lazarus-doc-2.2)");
    cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, kWidth, kHeight);
    cairo_t* cr = cairo_create(surface);
    int height = 0;
    for (auto _ : state) {
        Platform::WebKit::WebView view;
        view.setResourceLoadDelegate(&m);
        view.setFrameSize(kWidth, kHeight);
        view.loadRequest(Platform::Foundation::URLRequest(*m.document->composeURL(m.largest)));
        view.draw(cr);
        height = view.contentHeight();
    }
    cairo_destroy(cr);
    cairo_surface_destroy(surface);
    state.counters["page_bytes"] = double(m.largestLength);
    state.counters["page_height"] = height;
    if (height == 0) state.SkipWithError("the page did not load");
    state.SetLabel(m.largest);
}
BENCHMARK(LoadLayOutAndDrawOneFrame)->Unit(benchmark::kMillisecond);

void LitehtmlLayoutAlone(benchmark::State& state)
{
    Material& m = material();
    if (m.largest.empty()) return state.SkipWithError("lcl.chm is not installed (lazarus-doc-2.2)");
    const auto bytes = m.document->content(m.largest);
    if (!bytes) return state.SkipWithError("the page cannot be read");
    const std::string text =
        Platform::WebKit::decodeText(std::string(bytes->begin(), bytes->end()), "", true);
    Platform::WebKit::HTMLContainer::Host host;
    host.fetch = [&](const std::string& url, const std::string&,
                     std::string& resolved) -> std::optional<std::string> {
        resolved = url;
        const auto sheet = m.document->content(url);
        return sheet ? std::optional<std::string>(std::string(sheet->begin(), sheet->end())) : std::nullopt;
    };
    Platform::WebKit::HTMLContainer container(host);
    container.setClientSize(kWidth, kHeight);
    litehtml::context context;
    context.load_master_stylesheet(Platform::WebKit::userAgentStyleSheet());
    for (auto _ : state) {
        litehtml::document::ptr doc = litehtml::document::createFromUTF8(text.c_str(), &container, &context);
        doc->render(kWidth);
        benchmark::DoNotOptimize(doc->height());
    }
    state.SetLabel(m.largest);
}
BENCHMARK(LitehtmlLayoutAlone)->Unit(benchmark::kMillisecond);

} // namespace
