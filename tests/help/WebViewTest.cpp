// The web view over pages of a help file: loading through "itss", layout as a browser does it,
// links, history, delegates and the text size, judged on drawn pictures.
#include "help/CHMDocument.h"
#include "help/ITSSProtocol.h"
#include "platform/cocoa/Event.h"
#include "platform/cocoa/Input.h"
#include "platform/webkit/WebView.h"
#include "tests/help/HelpFixture.h"
#include "tests/support/WebViewPictures.h"
#include "tests/support/TempDir.h"

#include <gtest/gtest.h>

#include <cairo.h>

namespace Foundation = Platform::Foundation;
namespace WebKit = Platform::WebKit;
namespace Cocoa = Platform::Cocoa;
using QxTest::Picture;

namespace {

// The colour rule shows whether the linked sheet was applied. The fixed font and size keep the
// line heights close to what the layout checks assume.
const char kStyle[] = "h1 { color: red; }\nbody { font-family: 'DejaVu Sans'; font-size: 13px; }\n";

// Gives "word0 " to "word59 ", 410 characters in all, far more than fits on one line of a view 320
// pixels wide. The spaces are the places where it can wrap.
std::string longText()
{
    std::string text;
    for (int i = 0; i < 60; ++i)
        text += "word" + std::to_string(i) + " ";
    return text;
}

// The ids are the handles by which the tests find each element. The image and the style sheet have
// relative addresses, so they load only if these are resolved against the page's own URL. The
// longest first-column cell is in the second table row, so a column sized by its first row alone
// would be too narrow.
std::string indexPage()
{
    return "<html><head><title>Index Page</title><link rel=\"stylesheet\" href=\"style.css\"></head><body>"
           "<h1>Heading</h1><p id=\"wrap\">" +
           longText() +
           "</p><p><a id=\"next\" href=\"b.htm\">next page</a> <a id=\"web\" "
           "href=\"http://example.org/x\">web</a> "
           "<a id=\"pop\" href=\"b.htm\" target=\"_blank\">popup</a></p>"
           "<p><img id=\"pic\" src=\"img/dot.png\"></p>"
           "<ul><li>first item</li><li>second item</li></ul>"
           "<table><tr><td>a</td><td>one</td></tr><tr><td>longer cell text</td><td>two</td></tr></table>"
           "</body></html>";
}

// Records what the web view tells its delegates; tags itss requests for the document.
struct Recorder : WebKit::WebPolicyDelegate, WebKit::WebFrameLoadDelegate, WebKit::WebResourceLoadDelegate
{
    std::shared_ptr<CHMDocument> document;
    // Each list keeps absolute URLs in the order of the calls. Tests clear a list before a step
    // when earlier entries would get in the way.
    std::vector<std::string> navigations, newWindows, failures, provisional;
    int finished = 0;

    WebKit::PolicyDecision decidePolicyForNavigation(WebKit::WebView&,
                                                     const Foundation::URLRequest& r) override
    {
        navigations.push_back(r.url().absoluteString());
        // Every navigation is let through, even to the network, so such a link goes on to the
        // loading stage and its failure there can be observed.
        return WebKit::PolicyDecision::Use;
    }
    WebKit::PolicyDecision decidePolicyForNewWindow(WebKit::WebView&, const Foundation::URLRequest& r,
                                                    const std::string&) override
    {
        newWindows.push_back(r.url().absoluteString());
        // Refusing the new window lets the test check that the current page stays where it is.
        return WebKit::PolicyDecision::Ignore;
    }
    void didFinishLoad(WebKit::WebView&) override { ++finished; }
    void didFailLoad(WebKit::WebView&, const Foundation::URL& url, const Foundation::URLError&) override
    {
        failures.push_back(url.absoluteString());
    }
    void didFailProvisionalLoad(WebKit::WebView&, const Foundation::URL& url,
                                const Foundation::URLError&) override
    {
        provisional.push_back(url.absoluteString());
    }
    Foundation::URLRequest willSendRequest(WebKit::WebView&, const Foundation::URLRequest& r) override
    {
        return document ? document->willSendRequest(r) : r;
    }
};

class WebViewHelpTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        Foundation::URLProtocol::registerClass(ITSSProtocol::protocolClass());
        const std::string chm = QxTest::compileHelp(
            dir.file("h"), "t",
            "[OPTIONS]\nCompiled file=t.chm\nDefault topic=index.htm\n\n[FILES]\nindex.htm\nb.htm\n"
            "style.css\nimg/dot.png\n",
            {{"index.htm", indexPage()},
             {"b.htm", QxTest::helpPage("Second", "<p>second page</p>")},
             {"style.css", kStyle},
             {"img/dot.png", QxTest::pngBytes(24, 12, 0xff0000ff)}});
        ASSERT_FALSE(chm.empty());
        recorder.document = CHMDocument::initWithContentsOfFile(chm);
        ASSERT_TRUE(recorder.document);
        // The delegates are set before the first load. The resource delegate is the one that
        // passes requests to the document for marking, and the other two record what happens.
        view.setPolicyDelegate(&recorder);
        view.setFrameLoadDelegate(&recorder);
        view.setResourceLoadDelegate(&recorder);
        view.setFrameSize(kWidth, 600);
    }
    void TearDown() override { Foundation::URLProtocol::unregisterClass(ITSSProtocol::protocolClass()); }

    void load(const std::string& path)
    {
        // The tests look at the title, the URL and the recorded calls right after this, so they
        // rely on the load being complete when loadRequest() returns.
        view.loadRequest(Foundation::URLRequest(*recorder.document->composeURL(path)));
    }

    void click(const Cocoa::NSRect& r)
    {
        // Three pixels in from the left edge and halfway down is inside even a short link. The
        // rectangle must come from the present layout, so callers ask for it just before clicking.
        const double x = r.x + 3, y = r.y + r.height / 2;
        Cocoa::sendEvent(&view, Cocoa::mouseEvent(Cocoa::EventType::MouseDown, x, y, Cocoa::kButtonLeft));
        // The release is sent at the same point as the press, with no button held any more.
        Cocoa::sendEvent(&view, Cocoa::mouseEvent(Cocoa::EventType::MouseUp, x, y, 0));
    }

    static constexpr int kWidth = 320;
    QxTest::TempDir dir;
    Recorder recorder;
    // Declared after the recorder and so destroyed before it: the delegate pointers it holds stay
    // valid for its whole life.
    WebKit::WebView view;
};

TEST_F(WebViewHelpTest, PageFromTheHelpFileIsLaidOutAsABrowserDoes)
{
    load("index.htm");
    ASSERT_EQ(recorder.finished, 1);
    EXPECT_EQ(view.mainFrameTitle(), "Index Page");
    // Drawn 40 pixels wider than the view, so that anything spilling over its right edge would
    // show up in the extra strip.
    const Picture picture = QxTest::drawView(view, kWidth + 40, 600, "index");

    // The long paragraph wraps inside the view: several lines, ink near its right edge, none
    // right of the view.
    const Cocoa::NSRect wrap = view.elementRects("#wrap").at(0);
    EXPECT_LE(wrap.x + wrap.width, kWidth);
    // More than four lines, taking about 15 pixels for a line of 13-pixel text.
    EXPECT_GT(wrap.height, 4 * 15);
    // Looks at the right quarter of the paragraph only, since text that wrapped much too early
    // would leave it empty.
    EXPECT_TRUE(picture.hasInk(int(wrap.x + wrap.width * 0.75), int(wrap.y), int(wrap.x + wrap.width),
                               int(wrap.y + wrap.height)));
    EXPECT_FALSE(picture.hasInk(kWidth, 0, kWidth + 40, 600));

    // The linked sheet's rule colours the heading red.
    const Cocoa::NSRect h1 = view.elementRects("h1").at(0);
    EXPECT_TRUE(
        picture.hasColour(int(h1.x), int(h1.y), int(h1.x + h1.width), int(h1.y + h1.height),
                          [](uint8_t r, uint8_t g, uint8_t b) { return r > 180 && g < 80 && b < 80; }));

    // The relative image is loaded through the same scheme at its own size.
    const Cocoa::NSRect pic = view.elementRects("#pic").at(0);
    // The page gives the image no width or height, so 24 by 12 can only come from the PNG itself.
    EXPECT_EQ(pic.width, 24);
    EXPECT_EQ(pic.height, 12);
    // This is the middle of the image, and the value is the colour the PNG was filled with: opaque
    // blue, with alpha in the highest byte.
    EXPECT_EQ(picture.pixel(int(pic.x + 12), int(pic.y + 6)), 0xff0000ffu);

    // List markers sit left of their items, on the items' lines.
    for (const Cocoa::NSRect& li : view.elementRects("li"))
        EXPECT_TRUE(picture.hasInk(int(li.x) - 20, int(li.y), int(li.x) - 1, int(li.y + li.height))) << li.y;

    // The second column's cells share one left edge, right of the widest first-column cell.
    const std::vector<Cocoa::NSRect> cells = view.elementRects("td");
    ASSERT_EQ(cells.size(), 4u);
    // Cells come in document order, so 0 and 1 are the first row and 2 and 3 the second. Cell 2
    // holds the longer text and sets the width of the first column.
    EXPECT_EQ(cells[1].x, cells[3].x);
    EXPECT_GE(cells[1].x, cells[2].x + cells[2].width);
}

TEST_F(WebViewHelpTest, LinksHistoryAndDelegates)
{
    load("index.htm");
    // Kept for comparison: each step below that must leave the page alone is checked against this
    // URL.
    const std::string index = view.mainFrameURL()->absoluteString();
    EXPECT_FALSE(view.canGoBack());

    // A click on a link loads its target; going back returns.
    click(view.elementRects("#next").at(0));
    EXPECT_EQ(view.mainFrameURL()->absoluteString(), "itss://chm/b.htm");
    EXPECT_EQ(view.mainFrameTitle(), "Second");
    ASSERT_TRUE(view.canGoBack());
    EXPECT_TRUE(view.goBack());
    EXPECT_EQ(view.mainFrameURL()->absoluteString(), index);
    EXPECT_TRUE(view.canGoForward());
    // Going back keeps the entry for b.htm as the forward one, so the list still has two entries.
    EXPECT_EQ(view.backForwardList().size(), 2u);

    // A network link reaches the policy delegate and is never fetched.
    recorder.navigations.clear();
    click(view.elementRects("#web").at(0));
    EXPECT_EQ(recorder.navigations, std::vector<std::string>{"http://example.org/x"});
    // The recorder allowed the navigation, so the load was tried and failed before any page
    // replaced the present one.
    EXPECT_EQ(recorder.provisional, std::vector<std::string>{"http://example.org/x"});
    EXPECT_EQ(view.mainFrameURL()->absoluteString(), index);

    // A link into a new window asks the policy delegate and leaves the page.
    click(view.elementRects("#pop").at(0));
    EXPECT_EQ(recorder.newWindows, std::vector<std::string>{"itss://chm/b.htm"});
    EXPECT_EQ(view.mainFrameURL()->absoluteString(), index);

    // A missing entry fails with its URL and the page stays.
    recorder.provisional.clear();
    load("missing.htm");
    EXPECT_EQ(recorder.provisional, std::vector<std::string>{"itss://chm/missing.htm"});
    EXPECT_EQ(view.mainFrameURL()->absoluteString(), index);
    // An unknown scheme as well.
    view.loadRequest(Foundation::URLRequest(*Foundation::URL::URLWithString("gopher://host/x")));
    // Only the last entry is compared, because the list still holds the failure of missing.htm
    // from the step before.
    EXPECT_EQ(recorder.provisional.back(), "gopher://host/x");
}

// The top of every text line in the rows of a rectangle (a line begins where ink follows a gap).
std::vector<int> lineTops(const Picture& picture, const Cocoa::NSRect& r)
{
    std::vector<int> tops;
    bool previous = false;
    for (int y = int(r.y); y < int(r.y + r.height); ++y) {
        // Tests a strip one pixel high across the whole rectangle. With ink in rows 10 to 20 and
        // 25 to 35, the result is 10 and 25. Two lines whose ink touched would count as one.
        const bool ink = picture.hasInk(int(r.x), y, int(r.x + r.width), y + 1);
        if (ink && !previous) tops.push_back(y);
        previous = ink;
    }
    return tops;
}

TEST_F(WebViewHelpTest, TextSizeMultiplierScalesLineHeight)
{
    load("index.htm");
    const Picture normal = QxTest::drawView(view, kWidth, 600, "normal");
    const std::vector<int> a = lineTops(normal, view.elementRects("#wrap").at(0));
    // The larger text changes the layout, so the paragraph's rectangle is asked for again below,
    // and the second picture is made higher to hold it.
    view.setTextSizeMultiplier(1.5);
    const Picture larger = QxTest::drawView(view, kWidth, 900, "larger");
    const std::vector<int> b = lineTops(larger, view.elementRects("#wrap").at(0));
    ASSERT_GE(a.size(), 3u);
    ASSERT_GE(b.size(), 3u);
    // Measures from the second line to the third. All the words begin with the same letters, so
    // the ink of each line starts at the same height within the line and the difference is the
    // line height.
    const double lineA = a[2] - a[1], lineB = b[2] - b[1];
    // Line tops are whole pixels, so the product can be missed by a fraction: 15 pixels would
    // scale to 22.5, and both 22 and 23 pass.
    EXPECT_NEAR(lineB, 1.5 * lineA, 1.0) << lineA << " " << lineB;
}

TEST_F(WebViewHelpTest, FindHighlightsEveryMatch)
{
    load("index.htm");
    // The search ignores case: "ITEM" finds the word in both list entries and nowhere else on the
    // page.
    EXPECT_EQ(view.highlightAllMatches("ITEM"), 2);
    // The first step lands on the first match, the second on the one below it, and the third wraps
    // around to the first again.
    ASSERT_TRUE(view.scrollToHighlight(1));
    const Cocoa::NSRect first = *view.currentHighlight();
    ASSERT_TRUE(view.scrollToHighlight(1));
    EXPECT_GT(view.currentHighlight()->y, first.y);
    ASSERT_TRUE(view.scrollToHighlight(1));
    EXPECT_EQ(view.currentHighlight()->y, first.y);
    const Picture picture = QxTest::drawView(view, kWidth, 600, "find");
    EXPECT_TRUE(
        picture.hasColour(int(first.x), int(first.y), int(first.x + first.width), int(first.y + first.height),
                          [](uint8_t r, uint8_t g, uint8_t b) { return r > 200 && g > 120 && b < 160; }));
    EXPECT_EQ(view.highlightAllMatches("no such words"), 0);
    // With no matches there is nothing to step to, and the call says so by returning false.
    EXPECT_FALSE(view.scrollToHighlight(1));
}

} // namespace

namespace {

// The pages of our own help file, drawn for a person to look at; the text-command page's table
// and buttons checked where litehtml placed them.
TEST(WebViewHelpFile, OurHelpPagesAreDrawn)
{
    Foundation::URLProtocol::registerClass(ITSSProtocol::protocolClass());
    std::shared_ptr<CHMDocument> document = CHMDocument::initWithContentsOfFile(QX_HELP_FILE);
    ASSERT_TRUE(document);
    struct Tagger : WebKit::WebResourceLoadDelegate, WebKit::WebFrameLoadDelegate
    {
        std::shared_ptr<CHMDocument> document;
        int failures = 0;
        Foundation::URLRequest willSendRequest(WebKit::WebView&, const Foundation::URLRequest& r) override
        {
            return document->willSendRequest(r);
        }
        void didFailProvisionalLoad(WebKit::WebView&, const Foundation::URL&,
                                    const Foundation::URLError&) override
        {
            ++failures;
        }
    } tagger;
    // Must be set before the first load, because willSendRequest() uses the document without
    // checking it.
    tagger.document = document;
    // Declared after the tagger, so the view is gone before the delegate it points to.
    WebKit::WebView view;
    view.setResourceLoadDelegate(&tagger);
    view.setFrameLoadDelegate(&tagger);
    view.setFrameSize(480, 700);
    for (const char* page : {"Welcome.htm", "TextCommands.htm", "PatternEditor.htm", "Keys.htm"}) {
        view.loadRequest(Foundation::URLRequest(*document->composeURL(page)));
        // The count is never set back, so after one failed load the pages that follow are reported
        // too. The first page named in the output is the one to look at.
        EXPECT_EQ(tagger.failures, 0) << page;
        const Picture picture = QxTest::drawView(view, 480, 700, page);
        const Cocoa::NSRect h1 = view.elementRects("h1").at(0);
        EXPECT_TRUE(picture.hasInk(int(h1.x), int(h1.y), int(h1.x + h1.width), int(h1.y + h1.height)))
            << page;
    }
    // Keys.htm is the last page of the loop, so its title must be the one left in the view.
    EXPECT_EQ(view.mainFrameTitle(), "Keys");

    view.loadRequest(Foundation::URLRequest(*document->composeURL("TextCommands.htm")));
    EXPECT_EQ(view.mainFrameTitle(), "Text commands");
    const std::vector<Cocoa::NSRect> cells = view.elementRects("td");
    ASSERT_GE(cells.size(), 4u);
    // In a table of two columns the odd indices are the second column. Cell 1 is the reference, so
    // the comparison starts at 3.
    for (size_t i = 3; i < cells.size(); i += 2)
        EXPECT_EQ(cells[i].x, cells[1].x) << i;
    // Buttons are boxes with their labels inside, side by side.
    const std::vector<Cocoa::NSRect> buttons = view.elementRects("button");
    ASSERT_EQ(buttons.size(), 6u);
    // The second button must begin beyond the right edge of the first and share its top, which
    // rules out both overlapping and stacking.
    EXPECT_GT(buttons[1].x, buttons[0].x + buttons[0].width);
    EXPECT_EQ(buttons[1].y, buttons[0].y);
    const Picture picture = QxTest::drawView(view, 480, 700, "buttons");
    for (const Cocoa::NSRect& b : buttons)
        EXPECT_TRUE(picture.hasInk(int(b.x), int(b.y), int(b.x + b.width), int(b.y + b.height)));
}

} // namespace
