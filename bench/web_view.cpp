// The largest page of a real help file (lazarus-doc-2.2's lcl.chm): loaded through the itss
// handler, laid out by litehtml and drawn as one 800 x 600 frame through our container, beside
// litehtml's parse and layout of the same page at the same width, alone (text measured by
// counting characters) and with our container's fonts, and a frame of the page once loaded beside
// litehtml's walk of the same frame alone.
// One frame has 16 ms.
#include <string>

#include <benchmark/benchmark.h>
#include <cairo.h>
#include <chm_lib.h>

#include "help/CHMDocument.h"
#include "help/ITSSProtocol.h"
#include "platform/webkit/HTMLContainer.h"
#include "platform/webkit/WebView.h"

namespace {

// Everything here works on one page, the longest .html entry of the help file, which Material
// finds once and keeps for all benchmarks. Two benchmarks take it through WebView, one with a new
// view per iteration and one with a view loaded beforehand. The others hand the decoded text
// straight to litehtml, either with CountingContainer, which draws nothing, or with HTMLContainer.
// The same width and height are used throughout, so the page heights and times can be compared.
// Each benchmark checks that a page was found before it uses the document.
const char kFile[] = "/usr/share/doc/lazarus/2.2.6/lcl.chm";
constexpr int kWidth = 800, kHeight = 600;

// Holds the open help file and the name of its longest page, and serves as the load delegate of
// the views. If the file cannot be opened, largest stays empty, which is what the benchmarks test
// before they touch document.
struct Material : Platform::WebKit::WebResourceLoadDelegate
{
    std::shared_ptr<CHMDocument> document = CHMDocument::initWithContentsOfFile(kFile);
    std::string largest;
    uint64_t largestLength = 0;

    Material()
    {
        // Registered before any view is made, so that the requests for pages inside the help file
        // find their handler.
        Platform::Foundation::URLProtocol::registerClass(ITSSProtocol::protocolClass());
        if (!document) return;
        document->enumerate(CHM_ENUMERATE_NORMAL | CHM_ENUMERATE_FILES, [&](const std::string& path,
                                                                            uint64_t length) {
            // The size test keeps the compare from starting before the beginning of a short path,
            // and leaves out a bare ".html". The strict comparison keeps the first of two pages of
            // equal length.
            if (path.size() > 5 && path.compare(path.size() - 5, 5, ".html") == 0 && length > largestLength) {
                // Paths are listed with a leading slash, which is dropped here: "/lcl/index.html"
                // is kept as "lcl/index.html". The later lookups use this form.
                largest = path.substr(1);
                largestLength = length;
            }
            return true;
        });
    }
    Platform::Foundation::URLRequest willSendRequest(Platform::WebKit::WebView&,
                                                     const Platform::Foundation::URLRequest& r) override
    {
        // Needs an open document; views get this delegate only after the check that a page was
        // found.
        return document->willSendRequest(r);
    }
};

// Built on the first call and then shared, so the help file is opened and searched once. The
// benchmarks call it before their timed loops, which keeps that search out of the figures.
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
        // A new view in each iteration makes every pass load and lay out the page again; the cairo
        // surface is shared and not part of the cost. The frame size is set before the load so
        // that the page is laid out at the intended width.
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
    // A load that fails would still give a time, so a content height of 0 marks the result as an
    // error rather than a fast run.
    if (height == 0) state.SkipWithError("the page did not load");
    state.SetLabel(m.largest);
}
BENCHMARK(LoadLayOutAndDrawOneFrame)->Unit(benchmark::kMillisecond);

// What each later frame costs: the page loaded and laid out once, a frame drawn at its top and
// one scrolled to its middle.
void DrawOneFrameOfTheLoadedPage(benchmark::State& state)
{
    Material& m = material();
    if (m.largest.empty()) return state.SkipWithError("lcl.chm is not installed (lazarus-doc-2.2)");
    cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, kWidth, kHeight);
    cairo_t* cr = cairo_create(surface);
    Platform::WebKit::WebView view;
    view.setResourceLoadDelegate(&m);
    view.setFrameSize(kWidth, kHeight);
    view.loadRequest(Platform::Foundation::URLRequest(*m.document->composeURL(m.largest)));
    // Taken after the load, since the height depends on the laid-out page.
    const double middle = view.contentHeight() / 2.0;
    bool scrolled = false;
    for (auto _ : state) {
        // Iterations alternate between the two positions, so the reported time is an average of
        // both frames. For a page 3000 high the offsets are 0, 1500, 0, 1500.
        view.scrollTo(scrolled ? middle : 0.0);
        view.draw(cr);
        // Makes cairo finish any pending drawing to the surface inside the iteration, so that it
        // is counted in the frame.
        cairo_surface_flush(surface);
        scrolled = !scrolled;
    }
    cairo_destroy(cr);
    cairo_surface_destroy(surface);
    if (view.contentHeight() == 0) state.SkipWithError("the page did not load");
    state.SetLabel(m.largest);
}
BENCHMARK(DrawOneFrameOfTheLoadedPage)->Unit(benchmark::kMillisecond);

// litehtml's own work: text measured by counting characters, fonts that are only their size.
class CountingContainer : public litehtml::document_container
{
public:
    litehtml::uint_ptr create_font(const litehtml::tchar_t*, int size, int, litehtml::font_style,
                                   unsigned int, litehtml::font_metrics* fm) override
    {
        // The metrics are fixed fractions of the size in whole numbers: size 16 gives ascent 12,
        // descent 3, height 16 and x-height 8. The caller may pass no metrics.
        if (fm) {
            fm->ascent = size * 4 / 5;
            fm->descent = size / 5;
            fm->height = size;
            fm->x_height = size / 2;
            fm->draw_spaces = false;
        }
        // The size itself serves as the font handle. text_width turns it back into a number, and
        // delete_font has nothing to free.
        return litehtml::uint_ptr(size);
    }
    void delete_font(litehtml::uint_ptr) override {}
    int text_width(const litehtml::tchar_t* text, litehtml::uint_ptr font) override
    {
        int characters = 0;
        // Bytes of the form 10xxxxxx continue a UTF-8 character and are not counted, so a two-byte
        // letter counts once.
        for (const char* c = text; *c; ++c)
            characters += (*c & 0xC0) != 0x80;
        // Each character is half the font size wide. Multiplying before halving rounds once for
        // the whole text: 3 characters at size 15 give 22, where rounding each would give 21.
        return characters * int(font) / 2;
    }
    void draw_text(litehtml::uint_ptr, const litehtml::tchar_t*, litehtml::uint_ptr, litehtml::web_color,
                   const litehtml::position&) override
    {
    }
    // Converts at 96 pixels and 72 points to the inch, so 12 pt is 16 px; 10 pt is cut to 13.
    int pt_to_px(int pt) const override { return pt * 96 / 72; }
    int get_default_font_size() const override { return 16; }
    const litehtml::tchar_t* get_default_font_name() const override { return "serif"; }
    void draw_list_marker(litehtml::uint_ptr, const litehtml::list_marker&) override {}
    void load_image(const litehtml::tchar_t*, const litehtml::tchar_t*, bool) override {}
    void get_image_size(const litehtml::tchar_t*, const litehtml::tchar_t*, litehtml::size& sz) override
    {
        // Images report no size of their own, so they add none to this layout.
        sz.width = sz.height = 0;
    }
    void draw_background(litehtml::uint_ptr, const litehtml::background_paint&) override {}
    void draw_borders(litehtml::uint_ptr, const litehtml::borders&, const litehtml::position&, bool) override
    {
    }
    void set_caption(const litehtml::tchar_t*) override {}
    void set_base_url(const litehtml::tchar_t*) override {}
    void link(const std::shared_ptr<litehtml::document>&, const litehtml::element::ptr&) override {}
    void on_anchor_click(const litehtml::tchar_t*, const litehtml::element::ptr&) override {}
    void set_cursor(const litehtml::tchar_t*) override {}
    void transform_text(litehtml::tstring&, litehtml::text_transform) override {}
    void import_css(litehtml::tstring& text, const litehtml::tstring& url, litehtml::tstring&) override
    {
        // Looks the style sheet up in the help file by the URL as given, without applying the base
        // URL. If there is no such entry, text is left as it was.
        const auto sheet = material().document->content(url);
        if (sheet) text.assign(sheet->begin(), sheet->end());
    }
    void set_clip(const litehtml::position&, const litehtml::border_radiuses&, bool, bool) override {}
    void del_clip() override {}
    void get_client_rect(litehtml::position& client) const override
    {
        client = litehtml::position(0, 0, kWidth, kHeight);
    }
    std::shared_ptr<litehtml::element> create_element(const litehtml::tchar_t*, const litehtml::string_map&,
                                                      const std::shared_ptr<litehtml::document>&) override
    {
        // Null tells litehtml to create its own element for the tag.
        return nullptr;
    }
    void get_media_features(litehtml::media_features& media) const override
    {
        // Style sheet media queries are answered as for a colour screen of the benchmark's frame
        // size; the resolution agrees with the 96 used in pt_to_px.
        media.type = litehtml::media_type_screen;
        media.width = media.device_width = kWidth;
        media.height = media.device_height = kHeight;
        media.color = 8;
        media.monochrome = 0;
        media.color_index = 256;
        media.resolution = 96;
    }
    void get_language(litehtml::tstring& language, litehtml::tstring& culture) const override
    {
        language = "en";
        culture.clear();
    }
};

// The page's text as litehtml reads it.
std::string pageText(const Material& m)
{
    // An entry that cannot be read gives an empty string, which layOut reports as an error.
    const auto bytes = m.document->content(m.largest);
    return bytes ? Platform::WebKit::decodeText(std::string(bytes->begin(), bytes->end()), "", true)
                 : std::string();
}

// Both containers go through this same loop, so the difference between their results comes from
// the container. The text and the master style sheet are prepared outside the loop. The document
// is built anew in each pass and released before the container and context it refers to.
template <class Container> void layOut(benchmark::State& state, Container& container)
{
    Material& m = material();
    const std::string text = pageText(m);
    if (text.empty()) return state.SkipWithError("the page cannot be read");
    litehtml::context context;
    context.load_master_stylesheet(Platform::WebKit::userAgentStyleSheet());
    int height = 0;
    for (auto _ : state) {
        litehtml::document::ptr doc = litehtml::document::createFromUTF8(text.c_str(), &container, &context);
        doc->render(kWidth);
        height = doc->height();
    }
    state.counters["page_height"] = height;
    state.SetLabel(m.largest);
}

// The peer: litehtml parsing and laying out the page with no text measuring of ours.
void LitehtmlLayoutAlone(benchmark::State& state)
{
    if (material().largest.empty()) return state.SkipWithError("lcl.chm is not installed (lazarus-doc-2.2)");
    CountingContainer container;
    layOut(state, container);
}
BENCHMARK(LitehtmlLayoutAlone)->Unit(benchmark::kMillisecond);

// The peer of a frame: litehtml walking the laid-out page for the same two frames with nothing
// drawn.
void LitehtmlDrawWalkAlone(benchmark::State& state)
{
    if (material().largest.empty()) return state.SkipWithError("lcl.chm is not installed (lazarus-doc-2.2)");
    // The container and the context are declared before the document so that they outlive it.
    CountingContainer container;
    const std::string text = pageText(material());
    litehtml::context context;
    context.load_master_stylesheet(Platform::WebKit::userAgentStyleSheet());
    litehtml::document::ptr doc = litehtml::document::createFromUTF8(text.c_str(), &container, &context);
    doc->render(kWidth);
    bool scrolled = false;
    for (auto _ : state) {
        const litehtml::position clip{0, 0, kWidth, kHeight};
        // Scrolling is done by drawing the page at a negative offset while the clip stays at the
        // frame: a page 3000 high is drawn at -1500, which brings its middle to the top edge.
        doc->draw(0, 0, scrolled ? -doc->height() / 2 : 0, &clip);
        scrolled = !scrolled;
    }
}
BENCHMARK(LitehtmlDrawWalkAlone)->Unit(benchmark::kMillisecond);

// The same parse and layout measuring its text through our container's pango fonts.
void LitehtmlLayoutWithOurFonts(benchmark::State& state)
{
    Material& m = material();
    if (m.largest.empty()) return state.SkipWithError("lcl.chm is not installed (lazarus-doc-2.2)");
    Platform::WebKit::HTMLContainer::Host host;
    // Style sheets are read directly from the help file, as in CountingContainer, without
    // WebView's loading. The URL is passed back unchanged as the resolved one, and an entry that
    // is not found gives no value.
    host.fetch = [&](const std::string& url, const std::string&,
                     std::string& resolved) -> std::optional<std::string> {
        resolved = url;
        const auto sheet = m.document->content(url);
        return sheet ? std::optional<std::string>(std::string(sheet->begin(), sheet->end())) : std::nullopt;
    };
    Platform::WebKit::HTMLContainer container(host);
    // Set before the layout, to the same size that CountingContainer reports, so that both runs
    // lay out for one client area.
    container.setClientSize(kWidth, kHeight);
    layOut(state, container);
}
BENCHMARK(LitehtmlLayoutWithOurFonts)->Unit(benchmark::kMillisecond);

} // namespace
