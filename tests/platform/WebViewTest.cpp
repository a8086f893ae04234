// The web view's handling of local pages: text encodings chosen by the view, the server's
// answer or the page, and the user style sheet over the page's own.
#include "platform/webkit/WebView.h"
#include "tests/support/TempDir.h"
#include "tests/support/WebViewPictures.h"

#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <utility>

namespace WebKit = Platform::WebKit;
namespace Foundation = Platform::Foundation;

using namespace std::string_literals;

namespace {

// Binary mode keeps the bytes exactly as given on every platform. The temporary stream closes at
// the end of the statement, so the file can be loaded as soon as this returns.
void write(const std::string& path, const std::string& bytes)
{
    std::ofstream(path, std::ios::binary) << bytes;
}

TEST(WebViewTest, PageBytesAreDecodedWithTheRightEncoding)
{
    QxTest::TempDir dir;
    struct Case
    {
        const char* name;
        // A std::string because two rows contain NUL bytes. Their literals need the s suffix;
        // without it the text would end at the first NUL.
        std::string bytes;
        // Empty where the view is to make no choice of its own.
        const char* custom;
        // How often the accented word is found in the page; 0 means that its bytes were read in
        // another encoding.
        int matches;
    };
    // A lone E9 is an accented e in windows-1252 but incomplete in UTF-8. The same bytes therefore
    // match when the view or the page names the encoding, and not when neither does. An unknown
    // name does not stop UTF-8 from being read, and a NUL inside the word does not break the
    // match.
    const Case cases[] = {
        {"utf8", "<p>caf\xC3\xA9</p>", "", 1},
        {"cp1252-custom", "<p>caf\xE9</p>", "CP1252", 1},
        {"cp1252-meta", "<html><head><meta charset=\"windows-1252\"></head><p>caf\xE9</p>", "", 1},
        {"cp1252-as-utf8", "<p>caf\xE9</p>", "", 0},
        {"bom", "\xEF\xBB\xBF<p>caf\xC3\xA9</p>", "", 1},
        {"utf16", "\xFF\xFE<\0p\0>\0c\0a\0f\0\xE9\0"s, "", 1},
        {"unknown-encoding", "<p>caf\xC3\xA9</p>", "no-such-encoding", 1},
        {"nul-bytes", "<p>ca\0f\xC3\xA9</p>"s, "", 1},
    };
    for (const Case& c : cases) {
        const std::string path = dir.file(std::string(c.name) + ".htm");
        write(path, c.bytes);
        WebKit::WebView view;
        view.setFrameSize(300, 100);
        // Chosen before the load, since that is when the bytes are decoded. Each row has a new
        // view, so no choice carries over to the next one.
        view.setCustomTextEncodingName(c.custom);
        view.loadPath(path);
        ASSERT_TRUE(view.mainFrameURL()) << c.name;
        EXPECT_EQ(view.highlightAllMatches("caf\xC3\xA9"), c.matches) << c.name;
    }
}

TEST(WebViewTest, UserStyleSheetAppliesOverThePage)
{
    QxTest::TempDir dir;
    write(dir.file("user.css"), "p { background-color: #00c800; }");
    write(dir.file("page.htm"), "<style>p { background-color: #0000c8; }</style><p id=\"p\">styled</p>");
    WebKit::WebView view;
    view.setFrameSize(200, 100);
    view.loadPath(dir.file("page.htm"));
    // Measured once for all three pictures: the style sheets change just the colour, so the box
    // stays where it is.
    const Platform::Cocoa::NSRect p = view.elementRects("#p").at(0);
    // Samples 2 in from the right edge and 1 below the top of the paragraph, where the short word
    // does not reach and the background shows. The value is opaque alpha followed by the page's
    // own #0000c8.
    EXPECT_EQ(QxTest::drawView(view, 200, 100, "page").pixel(int(p.x + p.width - 2), int(p.y + 1)),
              0xff0000c8u);
    // No reload follows: setting the sheet has to restyle the page that is already shown, and
    // taking it away must bring back the page's own colour.
    view.setUserStyleSheetLocation(Foundation::URL::URLWithString("file://" + dir.file("user.css")));
    EXPECT_EQ(QxTest::drawView(view, 200, 100, "user").pixel(int(p.x + p.width - 2), int(p.y + 1)),
              0xff00c800u);
    view.setUserStyleSheetLocation(std::nullopt);
    EXPECT_EQ(QxTest::drawView(view, 200, 100, "none").pixel(int(p.x + p.width - 2), int(p.y + 1)),
              0xff0000c8u);
}

// The view keeps the picture of its page between draws: after each change of what it shows, a
// view that drew at every step draws what a view that never drew shows in the same state.
TEST(WebViewTest, DrawingAgainAfterEachChangeShowsTheChangedPage)
{
    QxTest::TempDir dir;
    std::string lines;
    // Forty paragraphs make the page taller than the 160 of the view, so that scrolling has an
    // effect, and give the highlight step many matches.
    for (int i = 0; i < 40; ++i)
        lines += "<p>line " + std::to_string(i) + " word</p>";
    write(dir.file("a.htm"), "<h1>First</h1>" + lines);
    write(dir.file("b.htm"), "<p style=\"background-color: #c80000\">Second page</p>");
    write(dir.file("user.css"), "p { color: #00a000; }");
    using Step = std::function<void(WebKit::WebView&)>;
    // The order matters, because each step works on the state the earlier ones left: "next-match"
    // needs the highlights, and "back" needs the two pages loaded before it.
    const std::pair<const char*, Step> steps[] = {
        {"load", [&](WebKit::WebView& v) { v.loadPath(dir.file("a.htm")); }},
        {"scroll", [](WebKit::WebView& v) { v.scrollTo(120); }},
        {"highlight", [](WebKit::WebView& v) { v.highlightAllMatches("word"); }},
        {"next-match", [](WebKit::WebView& v) { v.scrollToHighlight(1); }},
        {"wider", [](WebKit::WebView& v) { v.setFrameSize(320, 160); }},
        {"text-size", [](WebKit::WebView& v) { v.setTextSizeMultiplier(1.5); }},
        {"style-sheet",
         [&](WebKit::WebView& v) {
             v.setUserStyleSheetLocation(Foundation::URL::URLWithString("file://" + dir.file("user.css")));
         }},
        {"no-highlights", [](WebKit::WebView& v) { v.removeHighlights(); }},
        {"other-page", [&](WebKit::WebView& v) { v.loadPath(dir.file("b.htm")); }},
        {"back", [](WebKit::WebView& v) { v.goBack(); }},
    };
    WebKit::WebView kept;
    kept.setFrameSize(240, 160);
    // The kept view takes one step per round and is drawn every time. The fresh one repeats steps
    // 0 to i undrawn and is drawn once, so a picture left over from an earlier state shows up as a
    // difference in the round of the step that caused it.
    for (size_t i = 0; i < std::size(steps); ++i) {
        steps[i].second(kept);
        // The canvas is 320 wide from the start although the view begins at 240, so pictures from
        // before and after "wider" have the same size and the loop below can cover them all.
        const QxTest::Picture shown = QxTest::drawView(kept, 320, 160, steps[i].first);
        WebKit::WebView fresh;
        fresh.setFrameSize(240, 160);
        for (size_t k = 0; k <= i; ++k)
            steps[k].second(fresh);
        const QxTest::Picture want =
            QxTest::drawView(fresh, 320, 160, std::string(steps[i].first) + "-fresh");
        // Each comparison adds 0 or 1, so this counts the differing pixels out of 51200; not one
        // may differ.
        int differ = 0;
        for (int y = 0; y < 160; ++y)
            for (int x = 0; x < 320; ++x)
                differ += shown.pixel(x, y) != want.pixel(x, y);
        EXPECT_EQ(differ, 0) << steps[i].first;
    }
}

} // namespace
