// Help pages inside the editor view: the page history, keys, page functions, and which pages
// may talk to the program.
#include "help/CHMWebView.h"
#include "help/HelpBridge.h"
#include "platform/cocoa/Event.h"
#include "platform/cocoa/Input.h"
#include "platform/cocoa/PushButton.h"
#include "tests/support/WebViewPictures.h"
#include "tests/support/TempDir.h"
#include "ui/EditorView.h"
#include "ui/IEditor.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <fstream>

namespace Foundation = Platform::Foundation;
namespace Cocoa = Platform::Cocoa;

namespace {

// A help panel that keeps the texts of the page messages it receives.
struct RecordingHelp : Qx::IHelp
{
    bool generate(const char*, const char*) const override { return false; }
    Qx::IOverlay* overlayPart() override { return nullptr; }
    void event(const Qx::Live::Event* e) override { texts.push_back(e ? e->encode() : ""); }
    using IHelp::event;
    std::vector<std::string> texts;
};

class HelpBridgeTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        HelpBridge::history().clear();
        installHelpBridge();
        view.setHelp(&panel);
        view.setFrameSize(900, 500);
        view.setHelpWidth(400);
    }
    void TearDown() override
    {
        HelpBridge::history().clear();
        Cocoa::resetEventState();
    }

    HelpBridge& bridge() { return *static_cast<HelpBridge*>(view.helpBrowser()); }
    std::string shownURL()
    {
        return bridge()
            .popup()
            ->mainFrameURL()
            .value_or(*Foundation::URL::URLWithString("none:"))
            .absoluteString();
    }

    RecordingHelp panel;
    EditorView view{{0, 0, 900, 500}};
};

TEST_F(HelpBridgeTest, HistoryGoesBackAndHides)
{
    for (const char* page : {"Welcome.htm", "Mixer.htm", "Keys.htm"})
        view.showHelp(page, false, true);
    ASSERT_NE(bridge().document(), nullptr);
    EXPECT_EQ(shownURL(), "itss://chm/Keys.htm");
    EXPECT_TRUE(view.isHelpVisible());
    EXPECT_FALSE(bridge().popup()->isHidden());

    // Back from A, B, C shows B and leaves A, B.
    view.showHelp(nullptr, false, true);
    EXPECT_EQ(shownURL(), "itss://chm/Mixer.htm");
    EXPECT_EQ(HelpBridge::history(), (std::vector<std::string>{"Welcome.htm", "Mixer.htm"}));
    EXPECT_TRUE(view.isHelpVisible());

    // Back with one entry hides and keeps the history.
    HelpBridge::history() = {"Welcome.htm"};
    view.showHelp(nullptr, false, true);
    EXPECT_FALSE(view.isHelpVisible());
    EXPECT_TRUE(bridge().popup()->isHidden());
    EXPECT_EQ(HelpBridge::history(), std::vector<std::string>{"Welcome.htm"});

    // The temporary page is never gone back to.
    HelpBridge::history() = {"Welcome.htm", "Mixer.htm", HelpBridge::kTemporaryPage};
    view.showHelp("Mixer.htm", false, true);
    HelpBridge::history() = {"Welcome.htm", HelpBridge::kTemporaryPage};
    view.showHelp(nullptr, false, true);
    EXPECT_FALSE(view.isHelpVisible());

    // Without the visible flag the content changes and the help stays hidden.
    view.showHelp("Import.htm", false, false);
    EXPECT_EQ(shownURL(), "itss://chm/Import.htm");
    EXPECT_FALSE(view.isHelpVisible());
    EXPECT_TRUE(bridge().popup()->isHidden());
    EXPECT_EQ(HelpBridge::history().size(), 2u);
}

TEST_F(HelpBridgeTest, KeysStayWithTheEditorUnlessThePageTakesThem)
{
    QxTest::TempDir dir;
    const std::string collab = dir.file("quorvalen.asp.htm");
    std::ofstream(collab) << "<p>collaboration</p>";
    Cocoa::makeFirstResponder(&view);

    // Where the focus is after each page, and after a key pressed there.
    const struct
    {
        std::string page;
        bool keyboard;
        bool collaborating;
        bool pageHasKeys;
    } cases[] = {
        {"Welcome.htm", false, false, false},
        {collab, false, true, true}, // a collaboration page takes the keys though the flag is off
        {"Mixer.htm", false, false, false},
        {"Keys.htm", true, false, true},
        {"Welcome.htm", false, false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.page);
        view.showHelp(c.page.c_str(), c.keyboard, true);
        EXPECT_EQ(view.isCollaborating(), c.collaborating);
        Cocoa::View* const focus = c.pageHasKeys ? static_cast<Cocoa::View*>(bridge().popup()) : &view;
        EXPECT_EQ(Cocoa::firstResponder(&view), focus);
        Cocoa::sendEvent(&view, Cocoa::keyEvent(true, "a", 0, 0));
        EXPECT_EQ(Cocoa::firstResponder(&view), focus);
    }

    // The focus moves only when asked: given to the page, it stays there over keys.
    Cocoa::makeFirstResponder(bridge().popup());
    Cocoa::sendEvent(&view, Cocoa::keyEvent(true, "a", 0, 0));
    EXPECT_EQ(Cocoa::firstResponder(&view), bridge().popup());
}

TEST_F(HelpBridgeTest, HelpFunctionCopiesTheResultCut)
{
    view.showHelp("Welcome.htm", false, true);
    struct Case
    {
        int size;
        const char* expected;
    };
    for (const Case& c : {Case{64, "abcdef"}, Case{4, "abc"}, Case{1, ""}}) {
        char buffer[64];
        std::memset(buffer, 'z', sizeof buffer);
        view.helpFunction("'abc' + 'def'", buffer, c.size);
        EXPECT_STREQ(buffer, c.expected) << c.size;
    }
    // No buffer, or size 0: evaluated, nothing returned.
    view.helpFunction("window.seen = 1", nullptr, 10);
    char untouched[4] = "xyz";
    view.helpFunction("window.seen += 1", untouched, 0);
    EXPECT_STREQ(untouched, "xyz");
    char buffer[8];
    view.helpFunction("window.seen", buffer, sizeof buffer);
    EXPECT_STREQ(buffer, "2");
}

TEST_F(HelpBridgeTest, OnlyTrustedPagesTalkToTheProgram)
{
    view.showHelp("TextCommands.htm", false, true);
    CHMWebView& web = *bridge().popup();
    // The page's own button sends its command when clicked.
    const Cocoa::NSRect button = web.elementRects("button").at(0);
    const double x = web.frame().x + button.x + 5, y = web.frame().y + button.y + button.height / 2;
    Cocoa::sendEvent(&view, Cocoa::mouseEvent(Cocoa::EventType::MouseDown, x, y, Cocoa::kButtonLeft));
    Cocoa::sendEvent(&view, Cocoa::mouseEvent(Cocoa::EventType::MouseUp, x, y, 0));
    EXPECT_EQ(panel.texts, std::vector<std::string>{"ping"});

    // A script error inside the wrapper is caught and logged; the page goes on.
    bridge().document()->runJavascript("nothing.here()");
    EXPECT_TRUE(web.windowScriptObject()->lastError().empty());
    bridge().document()->runJavascript("window.Cocoa.send('PLAY 0 0 0')");
    EXPECT_EQ(panel.texts.back(), "PLAY 0 0 0");
    EXPECT_EQ(web.stringByEvaluatingJavaScriptFromString("console.log('x'); 'after'"), "after");

    // A remote-looking page gets neither object: its sends reach nothing.
    panel.texts.clear();
    web.loadHTMLString("<script>window.Cocoa.send('CODE 1');</script><p>remote</p>",
                       *Foundation::URL::URLWithString("http://example.org/page.htm"));
    EXPECT_EQ(web.stringByEvaluatingJavaScriptFromString("typeof Cocoa + ' ' + typeof console"),
              "undefined undefined");
    web.stringByEvaluatingJavaScriptFromString("window.Cocoa.send('MIDI 90 3C 64')");
    EXPECT_TRUE(panel.texts.empty());

    // Nor does a file outside the bundle's and the preferences' folders.
    EXPECT_FALSE(CHMDocument::isTrustedPage(*Foundation::URL::URLWithString("file:///tmp/x.htm")));
    EXPECT_TRUE(CHMDocument::isTrustedPage(*Foundation::URL::URLWithString("itss://chm/a.htm")));
    EXPECT_FALSE(CHMDocument::isTrustedPage(*Foundation::URL::URLWithString("https://example.org/")));
}

} // namespace

namespace {

// The welcome page from the resources in the pop-up, drawn where the editor view shows it.
TEST_F(HelpBridgeTest, ThePopupDrawsInsideTheEditorView)
{
    view.showHelp("res://Welcome.htm", false, true);
    CHMWebView& web = *bridge().popup();
    ASSERT_EQ(web.mainFrameTitle(), "Welcome to Quorvalen");
    const Cocoa::NSRect popup = web.frame();
    EXPECT_EQ(popup.width, 400);
    EXPECT_EQ(popup.x + popup.width, 900);

    cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 900, 500);
    cairo_t* cr = cairo_create(surface);
    cairo_set_source_rgb(cr, 0.25, 0.3, 0.4);
    cairo_paint(cr);
    view.drawHelp(cr, 0, 0);
    cairo_destroy(cr);
    cairo_surface_write_to_png(surface,
                               (QxTest::outputFolder() + "/HelpBridgeTest.WelcomePopup.png").c_str());
    const QxTest::Picture picture(surface);
    // Page text inside the pop-up's rectangle, the editor's own colour left of it.
    EXPECT_TRUE(picture.hasInk(int(popup.x), 0, int(popup.x + popup.width), 500));
    // Laid out at the pop-up's width: the text wraps inside the page's right margin (below the
    // pop-up's buttons in its top right corner).
    EXPECT_FALSE(picture.hasInk(900 - 12, int(popup.y) + 30, 900, 500));
    EXPECT_TRUE(picture.hasInk(900 - 26, int(popup.y), 900, int(popup.y) + 30)) << "the buttons";
    EXPECT_EQ(picture.pixel(10, 10), picture.pixel(int(popup.x) - 10, 250));
    // The style sheet beside the page applies: the page's own background colour.
    EXPECT_EQ(picture.pixel(int(popup.x + popup.width) - 3, 495), 0xfff8f8f4u);

    // Hidden, it draws nothing.
    view.showHelp(nullptr, false, true);
    EXPECT_TRUE(web.isHidden());
}

// The pop-up is docked at the right edge between the toolbar and the status bar, follows the
// view's size, its width and the page's offsets, and once hidden paints nothing at all.
TEST_F(HelpBridgeTest, ThePopupDocksBesideThePageAndHidesForGood)
{
    view.setHelpOffset(33, 21);
    view.showHelp("res://Welcome.htm", false, true);
    CHMWebView& web = *bridge().popup();
    struct Step
    {
        std::function<void()> change;
        Cocoa::NSRect at;
    };
    const Step steps[] = {
        {[] {}, {500, 33, 400, 446}},
        {[this] { view.setHelpWidth(300); }, {600, 33, 300, 446}},
        {[this] { view.setFrameSize(1200, 600); }, {900, 33, 300, 546}},
        {[this] { view.setHelpOffset(40, 30); }, {900, 40, 300, 530}},
        // No width of its own: the default one, never the whole view.
        {[this] { view.setHelpWidth(0); }, {800, 40, 400, 530}},
    };
    for (const Step& s : steps) {
        s.change();
        EXPECT_EQ(web.frame(), s.at) << web.frame().x << " " << web.frame().y << " " << web.frame().width
                                     << " " << web.frame().height;
    }

    view.hideHelp();
    EXPECT_FALSE(view.isHelpVisible());
    EXPECT_TRUE(web.isHidden());
    cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 1200, 600);
    cairo_t* cr = cairo_create(surface);
    cairo_set_source_rgb(cr, 0.25, 0.3, 0.4);
    cairo_paint(cr);
    view.drawHelp(cr, 0, 0);
    cairo_destroy(cr);
    const QxTest::Picture picture(surface);
    int painted = 0;
    for (int y = 0; y < 600; y += 3)
        for (int x = 0; x < 1200; x += 3)
            painted += picture.pixel(x, y) != picture.pixel(0, 0);
    EXPECT_EQ(painted, 0) << "no help pixel";

    // Shown again, in its place.
    view.showHelp("res://Welcome.htm", false, true);
    EXPECT_FALSE(web.isHidden());
    EXPECT_EQ(web.frame(), (Cocoa::NSRect{800, 40, 400, 530}));
}

// With the keyboard (mode 7) the page has the keys: the arrows scroll it and stay there, Escape
// goes on to the editor behind.
// A pop-up asked for at a point is docked as any help page: the point is not used.
TEST_F(HelpBridgeTest, AHelpPopupIsShownDockedBesideThePage)
{
    view.setHelpOffset(33, 21);
    view.showHelpPopup("res://Welcome.htm", 120);
    ASSERT_NE(view.helpBrowser(), nullptr);
    ASSERT_NE(bridge().popup(), nullptr);
    const CHMWebView& web = *bridge().popup();
    EXPECT_FALSE(web.isHidden());
    EXPECT_EQ(web.frame(), (Cocoa::NSRect{500, 33, 400, 446}));
    EXPECT_TRUE(view.isHelpVisible());
    EXPECT_FALSE(view.backButton()->isHidden());
    EXPECT_NE(Cocoa::firstResponder(&view), &web) << "the keys stay with the editor";
}

TEST_F(HelpBridgeTest, APageWithTheKeyboardTakesItsKeys)
{
    view.setFrameSize(900, 200);
    view.showHelp("res://Welcome.htm", true, true);
    CHMWebView& web = *bridge().popup();
    EXPECT_EQ(Cocoa::firstResponder(&view), &web);
    constexpr uint16_t kDown = 125, kEscape = 53;
    EXPECT_TRUE(web.keyDown(Cocoa::keyEvent(true, "", kDown, 0)));
    EXPECT_GT(web.scrollPosition(), 0);
    EXPECT_FALSE(web.keyDown(Cocoa::keyEvent(true, "", kEscape, 0)));

    // Without it, the keys go back to the editor view.
    view.showHelp("res://Welcome.htm", false, true);
    Cocoa::sendEvent(&view, Cocoa::keyEvent(true, "a", 0, 0));
    EXPECT_EQ(Cocoa::firstResponder(&view), &view);
}

// The pop-up's own buttons, clicked through the view: back returns to the page before and,
// past the first, hides the help; the help button opens the welcome page.
TEST_F(HelpBridgeTest, ThePopupsBackAndHelpButtonsWork)
{
    view.showHelp("Welcome.htm", false, true);
    view.showHelp("Mixer.htm", false, true);
    Cocoa::PushButton* back = view.backButton();
    Cocoa::PushButton* home = view.helpButton();
    ASSERT_FALSE(back->isHidden());
    const Cocoa::NSRect popup = bridge().popup()->frame();
    const Cocoa::NSRect b = back->frame();
    EXPECT_GE(b.x, popup.x);
    EXPECT_LE(home->frame().x + home->frame().width, popup.x + popup.width);
    EXPECT_GE(b.y, popup.y);

    // A click is a press and a release on the button, found where it is drawn.
    const auto click = [this](const Cocoa::PushButton* button) {
        const Cocoa::NSRect r = button->frame();
        Cocoa::Event e;
        e.x = r.x + r.width / 2;
        e.y = r.y + r.height / 2;
        e.buttons = Cocoa::kButtonLeft;
        e.type = Cocoa::EventType::MouseDown;
        Cocoa::sendEvent(&view, e);
        e.buttons = 0;
        e.type = Cocoa::EventType::MouseUp;
        Cocoa::sendEvent(&view, e);
    };
    click(back);
    EXPECT_EQ(shownURL(), "itss://chm/Welcome.htm");
    EXPECT_TRUE(view.isHelpVisible());
    click(back);
    EXPECT_FALSE(view.isHelpVisible()) << "back past the first page hides the help";
    EXPECT_TRUE(back->isHidden() && home->isHidden());

    view.showHelp("Mixer.htm", false, true);
    click(home);
    EXPECT_EQ(bridge().popup()->mainFrameTitle(), "Welcome to Quorvalen");
    EXPECT_TRUE(view.isHelpVisible());
}

} // namespace
