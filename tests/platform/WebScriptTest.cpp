// Page scripts: the window script object with host objects, the budget and heap limit that end
// runaway scripts, and scripts of a page run on load and on clicks.
#include "platform/cocoa/Event.h"
#include "platform/cocoa/Input.h"
#include "platform/webkit/WebView.h"
#include "tests/support/TempDir.h"

#include <gtest/gtest.h>

#include <chrono>
#include <fstream>

namespace WebKit = Platform::WebKit;
namespace Cocoa = Platform::Cocoa;
namespace Foundation = Platform::Foundation;

namespace {

TEST(ScriptContextTest, ResultsErrorsAndHostObjects)
{
    WebKit::ScriptContext context;
    std::vector<std::string> sent;
    // Arguments reach the host function as strings, so the number 3 arrives as "3", and the string
    // it returns becomes the value of the call in the script.
    context.addObject("Cocoa", {{"send", [&](const std::vector<std::string>& a) {
                                     sent.insert(sent.end(), a.begin(), a.end());
                                     return std::string("ok");
                                 }}});
    struct Case
    {
        const char* script;
        // No value means that the script threw or did not parse. A script that ends in undefined
        // has succeeded and gives an empty string.
        std::optional<std::string> result;
    };
    const Case cases[] = {
        {"1+2", "3"},
        {"undefined", ""},
        {"'a' + 'b'", "ab"},
        {"window.Cocoa.send('ping', 3)", "ok"},
        {"throw new Error('bad')", std::nullopt},
        {"syntax error here(", std::nullopt},
        {"window === this", "true"},
        {"typeof Cocoa.other", "undefined"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(context.evaluate(c.script), c.result) << c.script;
    EXPECT_EQ(sent, (std::vector<std::string>{"ping", "3"}));
    // Thrown once more because a row after the first throw fails with a syntax error, and
    // lastError is to be checked against this script.
    EXPECT_EQ(context.evaluate("throw new Error('bad')"), std::nullopt);
    EXPECT_NE(context.lastError().find("bad"), std::string::npos);
}

TEST(ScriptContextTest, RunawayScriptsEndAndTheContextGoesOn)
{
    WebKit::ScriptContext::Limits limits;
    // Two separate limits: 200 milliseconds end a loop that allocates nothing, and 2 << 20, or
    // 2097152 bytes, end one that keeps allocating.
    limits.budget = std::chrono::milliseconds(200);
    limits.heapBytes = size_t(2) << 20;
    WebKit::ScriptContext context(limits);
    // All scripts run in the same context, so each one also tests that it survived the one before.
    // The last script catches its own errors, and that must not keep it running.
    for (const char* script : {"while (true) {}", "function f(n) { return f(n + 1) + 1; } f(0)",
                               "var a = []; while (true) a.push(new Array(1000).join('x') + a.length);",
                               "var s = 'x'; while (true) s = s + s;",
                               // Few instructions, each a long native call on one interned text.
                               "var a = []; while (true) { a.push(new Array(100000).join('xy')); }",
                               "var a = []; while (true) { try { a.push(new Array(100000).join('xy')); } "
                               "catch (e) {} }"}) {
        EXPECT_EQ(context.evaluate(script), std::nullopt) << script;
        EXPECT_LE(context.heapSize(), limits.heapBytes);
        // Top-level variables stay on the window after a script is ended, so what they hold is
        // released here; otherwise it would count against the heap limit of the scripts that
        // follow.
        context.evaluate("a = null; s = null;");
        EXPECT_EQ(context.evaluate("6*7"), "42") << script;
    }
}

TEST(ScriptContextTest, LongAndMalformedTextsReachTheHost)
{
    WebKit::ScriptContext context;
    std::string got;
    context.addObject("Cocoa", {{"send", [&](const std::vector<std::string>& a) {
                                     // Keeps the first argument of the latest call, or an empty
                                     // string for a call without arguments.
                                     got = a.empty() ? "" : a[0];
                                     return std::string();
                                 }}});
    // Joining 100001 empty elements puts a separator between each two, which makes 100000 of them.
    context.evaluate("Cocoa.send(new Array(100001).join('y'))");
    EXPECT_EQ(got, std::string(100000, 'y'));
    // Bytes that are not UTF-8 in the script's text do not stop it.
    EXPECT_TRUE(context
                    .evaluate("Cocoa.send('a\xff\xfe"
                              "b')")
                    .has_value());
    EXPECT_FALSE(got.empty());
}

// A page in a file, with a button whose click sends through a host object.
TEST(WebViewScriptTest, PageScriptsClicksAndJavaScriptLinks)
{
    QxTest::TempDir dir;
    const std::string path = dir.file("page.htm");
    // The stream is a temporary and closes at the end of the statement, so the file is complete
    // before the view loads it. The first script sets loaded to 1 before it throws and the second
    // adds 1, hence the 2 expected below.
    std::ofstream(path) << "<html><body><script>var loaded = 1; throw 'first';</script>"
                           "<script>loaded = loaded + 1;</script>"
                           "<p><button id=\"b\" onclick=\"window.Cocoa.send('ping')\">Ping</button></p>"
                           "<p><a id=\"j\" href=\"javascript:Cocoa.send('from%20link')\">run</a></p>"
                           "<p><button id=\"t\" onclick=\"nothing.here()\">Throws</button></p></body></html>";
    // Adds the host object each time the view reports a cleared window. Its function captures
    // this, so the bridge is declared ahead of the view and outlives it.
    struct Bridge : WebKit::WebFrameLoadDelegate
    {
        std::vector<std::string> sent;
        void didClearWindowObject(WebKit::WebView&, WebKit::ScriptContext& window) override
        {
            window.addObject("Cocoa", {{"send", [this](const std::vector<std::string>& a) {
                                            sent.push_back(a.empty() ? "" : a[0]);
                                            return std::string();
                                        }}});
        }
    } bridge;
    WebKit::WebView view;
    // Set before the page is loaded, so that the delegate is already in place when the page's
    // window is set up.
    view.setFrameLoadDelegate(&bridge);
    view.setFrameSize(300, 200);
    view.loadPath(path);
    // The throwing script ended alone; the next one ran.
    EXPECT_EQ(view.stringByEvaluatingJavaScriptFromString("loaded"), "2");
    EXPECT_EQ(view.stringByEvaluatingJavaScriptFromString("1+2"), "3");
    // Presses and releases at one point, 4 in from the left edge and halfway down the element's
    // first box. The release carries 0 because no button is held any more. A selector without a
    // match makes at(0) throw, which fails the test.
    auto click = [&](const char* selector) {
        const Cocoa::NSRect r = view.elementRects(selector).at(0);
        Cocoa::sendEvent(&view, Cocoa::mouseEvent(Cocoa::EventType::MouseDown, r.x + 4, r.y + r.height / 2,
                                                  Cocoa::kButtonLeft));
        Cocoa::sendEvent(&view, Cocoa::mouseEvent(Cocoa::EventType::MouseUp, r.x + 4, r.y + r.height / 2, 0));
    };
    click("#b");
    // This handler throws and sends nothing; the link clicked after it must still work.
    click("#t");
    click("#j");
    // The link's script ran with its escape undone: "from%20link" arrives with a blank.
    EXPECT_EQ(bridge.sent, (std::vector<std::string>{"ping", "from link"}));
    // The page is still there and working.
    EXPECT_EQ(view.mainFrameURL()->scheme(), "file");
    EXPECT_EQ(view.stringByEvaluatingJavaScriptFromString("loaded"), "2");
}

} // namespace
