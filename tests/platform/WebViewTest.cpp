// The web view's handling of local pages: text encodings chosen by the view, the server's
// answer or the page, and the user style sheet over the page's own.
#include "platform/webkit/WebView.h"
#include "tests/support/TempDir.h"
#include "tests/support/WebViewPictures.h"

#include <gtest/gtest.h>

#include <fstream>

namespace WebKit = Platform::WebKit;
namespace Foundation = Platform::Foundation;

using namespace std::string_literals;

namespace {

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
        std::string bytes;
        const char* custom;
        int matches;
    };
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
    const Platform::Cocoa::NSRect p = view.elementRects("#p").at(0);
    EXPECT_EQ(QxTest::drawView(view, 200, 100, "page").pixel(int(p.x + p.width - 2), int(p.y + 1)),
              0xff0000c8u);
    view.setUserStyleSheetLocation(Foundation::URL::URLWithString("file://" + dir.file("user.css")));
    EXPECT_EQ(QxTest::drawView(view, 200, 100, "user").pixel(int(p.x + p.width - 2), int(p.y + 1)),
              0xff00c800u);
    view.setUserStyleSheetLocation(std::nullopt);
    EXPECT_EQ(QxTest::drawView(view, 200, 100, "none").pixel(int(p.x + p.width - 2), int(p.y + 1)),
              0xff0000c8u);
}

} // namespace
