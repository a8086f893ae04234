// The help document on help files compiled by chmcmd, on the build's own help file and on a
// real one (lazarus-doc-2.2), with chmlib's own tools as the reference.
#include "editor/HelpTopics.h"
#include "help/CHMDocument.h"
#include "help/ITSSProtocol.h"
#include "platform/foundation/Foundation.h"
#include "platform/foundation/UserDefaults.h"
#include "pattern/PelornPatternUI.h"
#include "tests/help/HelpFixture.h"
#include "tests/support/TempDir.h"

#include <chm_lib.h>
#include <gtest/gtest.h>
#include <libxml/HTMLparser.h>

#include <atomic>
#include <cstdio>
#include <filesystem>
#include <iconv.h>
#include <set>

namespace Foundation = Platform::Foundation;

namespace {

std::string bytesOf(const std::optional<std::vector<uint8_t>>& bytes)
{
    return bytes ? std::string(bytes->begin(), bytes->end()) : std::string("<none>");
}

// The help compiler gets the project file as raw bytes, so a Russian title has to be in the code
// page that its Language line announces before it is written out.
std::string toCP1251(const std::string& utf8)
{
    iconv_t cd = iconv_open("CP1251", "UTF-8");
    // Twice the input size is more than enough, since CP1251 takes one byte for a character that
    // takes one or more in UTF-8. What iconv leaves unused, counted in outLeft, is cut off below.
    std::string out(utf8.size() * 2, '\0');
    char* in = const_cast<char*>(utf8.data());
    size_t inLeft = utf8.size(), outLeft = out.size();
    char* o = out.data();
    iconv(cd, &in, &inLeft, &o, &outLeft);
    iconv_close(cd);
    out.resize(out.size() - outLeft);
    return out;
}

// Builds a project around the single page a.htm, which the caller must supply. The options have to
// end with a newline, and the [WINDOWS] section is left out altogether when no window is given.
std::string project(const std::string& options, const std::string& windows = "")
{
    return "[OPTIONS]\nCompatibility=1.1 or later\nCompiled file=t.chm\n" + options +
           (windows.empty() ? "" : "\n[WINDOWS]\n" + windows) + "\n[FILES]\na.htm\n";
}

// A web view that only records what it was asked to load.
struct RecordingWebView : ICHMWebView
{
    std::vector<std::string> loaded;
    void loadRequest(const Foundation::URLRequest& request) override
    {
        loaded.push_back(request.url().absoluteString());
    }
    std::optional<Foundation::URL> mainFrameURL() const override
    {
        // The latest request counts as the page on show, as if each load had succeeded at once.
        // Before the first load there is no URL.
        return loaded.empty() ? std::nullopt : Foundation::URL::URLWithString(loaded.back());
    }
};

// What the itss handler told its client.
struct RecordingClient : Foundation::URLProtocolClient
{
    // The optional fields stay empty until their callback comes, so a test can check that a
    // callback was not made as well as what it carried.
    std::optional<Foundation::URLResponse> response;
    std::optional<Foundation::URLCacheStoragePolicy> policy;
    std::string data;
    bool finished = false;
    std::optional<Foundation::URLError> error;

    void didReceiveResponse(Foundation::URLProtocol&, const Foundation::URLResponse& r,
                            Foundation::URLCacheStoragePolicy p) override
    {
        response = r;
        policy = p;
    }
    void didLoadData(Foundation::URLProtocol&, const uint8_t* bytes, size_t length) override
    {
        // Appending keeps the result right however many pieces the body arrives in.
        data.append(reinterpret_cast<const char*>(bytes), length);
    }
    void didFinishLoading(Foundation::URLProtocol&) override { finished = true; }
    void didFailWithError(Foundation::URLProtocol&, const Foundation::URLError& e) override { error = e; }
};

// Runs one request through a handler built directly, without the protocol registry. The client is
// read as soon as startLoading returns, so this relies on the handler reporting everything before
// it returns.
RecordingClient load(const Foundation::URLRequest& request)
{
    RecordingClient client;
    ITSSProtocol handler(request, nullptr, &client);
    handler.startLoading();
    return client;
}

} // namespace

// Compiles one small help file per case and reads back its encoding, title and home page.
// Language=0x419 is locale 1049 and gives CP1251, while 0x40a is 1034, which has no listed
// encoding, so the name stays empty and the title is read as UTF-8.
TEST(CHMDocument, MetadataOfCompiledFiles)
{
    QxTest::TempDir dir;
    const std::string cyrillic = "Справка Кворвален";
    struct Case
    {
        const char* what;
        std::string project;
        // An empty encoding is an expected result here: it means that the locale has no entry in
        // the table.
        std::string encoding, title;
    } cases[] = {
        {"Russian locale", toCP1251(project("Language=0x419\nTitle=" + cyrillic + "\nDefault topic=a.htm\n")),
         "CP1251", cyrillic},
        {"Spanish locale (not listed)",
         project("Language=0x40a\nTitle=Ayuda — Quorvalen\nDefault topic=a.htm\n"), "", "Ayuda — Quorvalen"},
        {"window title first",
         project(
             "Language=0x409\nTitle=System Title\nDefault topic=a.htm\nDefault Window=main\n",
             "main=\"Window Title\",\"toc.hhc\",\"idx.hhk\",\"a.htm\",\"a.htm\",,,,,0x2520,,0x0,,,,,,,,0\n"),
         "CP1252", "Window Title"},
        {"quotes kept", project("Language=0x409\nTitle=  \"Quoted\" help  \nDefault topic=a.htm\n"), "CP1252",
         "\"Quoted\" help"},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The counter gives each case its own folder, m0, m1 and so on, because every project
        // compiles to the same name, t.chm.
        const std::string chm = QxTest::compileHelp(dir.file("m" + std::to_string(n++)), "t", c.project,
                                                    {{"a.htm", QxTest::helpPage("A")}});
        // An assertion that fails leaves the whole test, so the cases after a failed compilation
        // are not run.
        ASSERT_FALSE(chm.empty());
        auto doc = CHMDocument::initWithContentsOfFile(chm);
        ASSERT_TRUE(doc);
        EXPECT_EQ(doc->currentEncodingName(), c.encoding);
        EXPECT_EQ(doc->docTitle(), c.title);
        EXPECT_EQ(doc->homePath(), "a.htm");
        EXPECT_EQ(doc->filePath(), chm);
    }
}

// Neither project names a default topic or a window, so the document has to choose the home page
// itself. It takes default.html when the file has it and otherwise falls back to /index.html, even
// though the second file contains no such entry.
TEST(CHMDocument, ImplicitHomePage)
{
    QxTest::TempDir dir;
    const std::string withDefault = QxTest::compileHelp(
        dir.file("d"), "t", "[OPTIONS]\nCompiled file=t.chm\nTitle=T\n\n[FILES]\na.htm\ndefault.html\n",
        {{"a.htm", QxTest::helpPage("A")}, {"default.html", QxTest::helpPage("D")}});
    const std::string without =
        QxTest::compileHelp(dir.file("n"), "t", "[OPTIONS]\nCompiled file=t.chm\nTitle=T\n\n[FILES]\na.htm\n",
                            {{"a.htm", QxTest::helpPage("A")}});
    ASSERT_FALSE(withDefault.empty());
    ASSERT_FALSE(without.empty());

    // The choice is also reported on stderr. Both files are opened under one capture, so the log
    // must hold a line for each of them.
    testing::internal::CaptureStderr();
    auto d = CHMDocument::initWithContentsOfFile(withDefault);
    auto n = CHMDocument::initWithContentsOfFile(without);
    const std::string log = testing::internal::GetCapturedStderr();
    ASSERT_TRUE(d && n);
    // A home page found this way starts with a slash, unlike one named by the project, which is
    // kept as written ("a.htm").
    EXPECT_EQ(d->homePath(), "/default.html");
    EXPECT_EQ(n->homePath(), "/index.html");
    EXPECT_NE(log.find("Implicit home: /default.html\n"), std::string::npos) << log;
    EXPECT_NE(log.find("Implicit home: /index.html\n"), std::string::npos) << log;
}

TEST(CHMDocument, FilesChmlibCannotOpenGiveNoDocument)
{
    QxTest::TempDir dir;
    // The text begins with ITSF, the signature of a real help file, so looking at the first four
    // bytes alone would not be enough to turn it down.
    QxTest::writeFile(dir.file("text.chm"), "ITSF but not really a help file");
    QxTest::writeFile(dir.file("empty.chm"), "");
    EXPECT_FALSE(CHMDocument::initWithContentsOfFile(dir.file("text.chm")));
    EXPECT_FALSE(CHMDocument::initWithContentsOfFile(dir.file("empty.chm")));
    EXPECT_FALSE(CHMDocument::initWithContentsOfFile(dir.file("missing.chm")));
}

TEST(CHMDocument, EntriesPathsAndURLs)
{
    QxTest::TempDir dir;
    // Two pages share the name a.htm in different folders and differ in their text, so a lookup
    // that dropped the folder would return the wrong bytes.
    const std::string a = QxTest::helpPage("A", "top"), xa = QxTest::helpPage("XA", "inside x");
    const std::string chm = QxTest::compileHelp(
        dir.file("p"), "t",
        "[OPTIONS]\nCompiled file=t.chm\nDefault topic=a.htm\n\n[FILES]\na.htm\nx/a.htm\npage one.htm\n",
        {{"a.htm", a}, {"x/a.htm", xa}, {"page one.htm", QxTest::helpPage("One")}});
    ASSERT_FALSE(chm.empty());
    auto doc = CHMDocument::initWithContentsOfFile(chm);
    ASSERT_TRUE(doc);

    // Reading accepts a path with no leading slash, one or several, and finds the same entry.
    EXPECT_EQ(bytesOf(doc->content("a.htm")), a);
    EXPECT_EQ(bytesOf(doc->content("/a.htm")), a);
    EXPECT_EQ(bytesOf(doc->content("///x/a.htm")), xa);
    EXPECT_EQ(bytesOf(doc->content("x/a.htm")), xa);
    EXPECT_FALSE(doc->content("missing.htm"));
    // Unlike content, exist takes the path exactly as given, and entries are stored with a leading
    // slash. Callers that hold a bare page name must add the slash themselves, as the later tests
    // do.
    EXPECT_TRUE(doc->exist("/page one.htm"));
    EXPECT_FALSE(doc->exist("page one.htm"));

    EXPECT_EQ(doc->composeURL("page one.htm")->absoluteString(), "itss://chm/page%20one.htm");
    EXPECT_EQ(doc->composeURL("x/a.htm")->absoluteString(), "itss://chm/x/a.htm");
    // Every name must survive the way into a URL and back. An unescaped '#' would turn the end of
    // "a#b.htm" into a fragment, and the bare '%' in "50% off.htm" would read as the start of an
    // escape.
    for (const std::string name :
         {"page one.htm", "x/a.htm", "a#b.htm", "ä ö/ü.htm", "50% off.htm", "a#b c.htm", "日本語.html"}) {
        const auto url = doc->composeURL(name);
        ASSERT_TRUE(url) << name;
        EXPECT_EQ(doc->extractPathFromURL(*url).value_or("<none>"), name);
    }

    RecordingWebView view;
    doc->loadPath("a.htm"); // no web view yet: nothing to load into
    doc->setFocus(&view);
    // A path that starts with a slash is loaded as a file on disk, while a bare one is composed
    // into an itss URL for an entry of the help file.
    doc->loadPath("/x/a b.htm");
    doc->loadPath("page one.htm");
    // No URL means no load, so the view ends up with two requests and the last of them stays
    // current.
    doc->loadURL(std::nullopt);
    EXPECT_EQ(view.loaded, (std::vector<std::string>{"file:///x/a%20b.htm", "itss://chm/page%20one.htm"}));
    EXPECT_EQ(doc->currentURL()->absoluteString(), "itss://chm/page%20one.htm");
}

// Checks the help file that ships with the program as a whole: the title, contents and index
// first, then every link target gathered from the models and the pages. The targets go into one
// set, so a page linked from many places is looked up once.
TEST(CHMDocument, ContentsAndIndexOfOurHelpFile)
{
    QxTest::TempDir dir;
    auto doc = CHMDocument::initWithContentsOfFile(QX_HELP_FILE);
    ASSERT_TRUE(doc) << "the build compiles " << QX_HELP_FILE;
    EXPECT_TRUE(std::filesystem::exists(QX_HELP_WELCOME));
    EXPECT_EQ(doc->docTitle(), "Quorvalen Help");
    EXPECT_EQ(doc->homePath(), "Welcome.htm");
    ASSERT_TRUE(doc->tocSource() && doc->indexSource());
    EXPECT_GT(doc->tocSource()->rootChildrenCount(), 0);
    EXPECT_GE(doc->tocSource()->pageList().size(), 8u);
    // The index is sorted by keyword, ignoring case.
    std::vector<std::string> keywords;
    // Uppercase names are compared because that is the order the index promises; the keywords as
    // written could look unsorted when their case differs.
    for (const auto& item : doc->indexSource()->rootItems()->children())
        keywords.push_back(item->uppercaseName());
    EXPECT_TRUE(std::is_sorted(keywords.begin(), keywords.end()));
    EXPECT_GT(keywords.size(), 10u);

    // Every contents and index item, and every link and resource of every page, names an entry.
    std::set<std::string> targets;
    for (const auto* model : {doc->tocSource().get(), doc->indexSource().get()})
        model->rootItems()->enumerateItems([&](LinkItem& item) {
            // The fragment is cut off since entries are whole pages: "a.htm#top" gives "/a.htm".
            // Without a '#', find returns npos and substr keeps everything. Items without a path,
            // which lead to no page, are passed over.
            if (item.path()) targets.insert("/" + item.path()->substr(0, item.path()->find('#')));
        });
    std::vector<std::string> pages;
    // Returning true keeps the enumeration going to the last entry. The paths come with their
    // leading slash, which the folder arithmetic below depends on.
    doc->enumerate(CHM_ENUMERATE_NORMAL | CHM_ENUMERATE_FILES, [&](const std::string& path, uint64_t) {
        if (path.size() > 4 && path.compare(path.size() - 4, 4, ".htm") == 0) pages.push_back(path);
        return true;
    });
    // A lower bound on the page count keeps the loop below from passing merely because it had
    // nothing to look at.
    EXPECT_GE(pages.size(), 8u);
    int buttons = 0;
    for (const std::string& page : pages) {
        const auto bytes = doc->content(page);
        ASSERT_TRUE(bytes) << page;
        htmlDocPtr html =
            htmlReadMemory(reinterpret_cast<const char*>(bytes->data()), int(bytes->size()), nullptr, "UTF-8",
                           HTML_PARSE_NOERROR | HTML_PARSE_NOWARNING | HTML_PARSE_NONET);
        ASSERT_TRUE(html) << page;
        // The tree is walked with an explicit stack instead of recursion. The order of the visits
        // does not matter, since the results are only a set and a count.
        std::vector<xmlNode*> open{xmlDocGetRootElement(html)};
        while (!open.empty()) {
            // The root can be null for a document without elements, so the node is tested both
            // before its children are read and before its type is.
            xmlNode* node = open.back();
            open.pop_back();
            for (xmlNode* c = node ? node->children : nullptr; c; c = c->next)
                open.push_back(c);
            if (!node || node->type != XML_ELEMENT_NODE) continue;
            for (const char* attribute : {"href", "src", "onclick"}) {
                // xmlGetProp returns a copy that the caller owns. It is put into a string and
                // freed at once, so the early continues below cannot leak it.
                xmlChar* v = xmlGetProp(node, reinterpret_cast<const xmlChar*>(attribute));
                if (!v) continue;
                const std::string value = reinterpret_cast<const char*>(v);
                xmlFree(v);
                if (std::string(attribute) == "onclick") {
                    // Counts the elements whose click handler calls into the application. Script
                    // is not a link, so it adds no target.
                    buttons += value.find("window.Cocoa.send(") != std::string::npos;
                    continue;
                }
                // Links within the page and values with a colon, such as http: or mailto:
                // addresses, do not name an entry of this file.
                if (value.empty() || value[0] == '#' || value.find(':') != std::string::npos) continue;
                // A relative link starts from the folder of its page. For "/x/a.htm" the last
                // slash is at 2, so the folder is "/x/" and a link to "b.htm#c" becomes
                // "/x/b.htm".
                const std::string folder = page.substr(0, page.rfind('/') + 1);
                targets.insert(folder + value.substr(0, value.find('#')));
            }
        }
        xmlFreeDoc(html);
    }
    EXPECT_GE(buttons, 3);
    EXPECT_GT(targets.size(), 8u);
    for (const std::string& target : targets)
        EXPECT_TRUE(doc->exist(target)) << target;
}

// The pages the editor opens by name: context help of every grid column, effect and panel from
// the help file, and the key pages and menu pages beside it, whose keys are as pressed here.
TEST(CHMDocument, EveryPageTheEditorOpensIsThere)
{
    auto doc = CHMDocument::initWithContentsOfFile(QX_HELP_FILE);
    ASSERT_TRUE(doc);
    std::set<std::string> inFile = {"PE_Pitch.htm",    "PE_Instrument.htm",
                                    "PE_Volume.htm",   "FX_list_sub.htm",
                                    "IL.htm",          "IL_General.htm",
                                    "IL_Volume.htm",   "IL_Panning.htm",
                                    "IL_Pitch.htm",    "IL_Filter.htm",
                                    "IP.htm",          "OL.htm",
                                    "OL_Channel.htm",  "PR.htm",
                                    "PR_Keyboard.htm", "SL.htm"};
    // Tries every printable ASCII character as the effect letter, with -1 and each byte value as
    // the parameter. These are 95 times 257, or 24415 calls, but the set keeps each page name
    // once.
    for (int c = 32; c < 127; ++c)
        for (int p = -1; p < 256; ++p)
            inFile.insert(Qx::GetFXTopic(char(c), p));
    for (const Qx::Topic& topic : Qx::topics)
        inFile.insert(topic.page);
    // The topics are bare names, so the slash that exist needs is added here.
    for (const std::string& page : inFile)
        EXPECT_TRUE(doc->exist("/" + page)) << page;

    // These pages are ordinary files in the folder of the help file, so they are looked up on disk
    // and not through the document.
    const std::filesystem::path beside = std::filesystem::path(QX_HELP_FILE).parent_path();
    std::set<std::string> resources = {"Welcome.htm", "Keys_PE_1.htm", "Keys_FE_1.htm", "Controller.htm",
                                       "Etudes.htm"};
    // The table may hold null for a key without a page of its own, and a null pointer must not
    // reach the string constructor.
    for (const char* page : Qx::keytopics)
        if (page) resources.insert(page);
    for (const std::string& page : resources)
        EXPECT_TRUE(std::filesystem::exists(beside / page)) << page;

    std::ifstream keys(beside / "Keys_PE_1.htm");
    const std::string text((std::istreambuf_iterator<char>(keys)), std::istreambuf_iterator<char>());
    EXPECT_NE(text.find("<kbd>Ctrl-s</kbd></td><td>Save Project</td>"), std::string::npos) << text;
    // The key page has to name the keys of this platform, so no shortcut may be left with the Cmd
    // modifier.
    EXPECT_EQ(text.find("Cmd-"), std::string::npos);
}

TEST(CHMDocument, RealHelpFileAgreesWithChmlibTools)
{
    const std::string lcl = "/usr/share/doc/lazarus/2.2.6/lcl.chm";
    // The comparison needs an installed package, so its absence skips the test and does not fail
    // it.
    if (!std::filesystem::exists(lcl)) GTEST_SKIP() << "lazarus-doc-2.2 is not installed";
    QxTest::TempDir dir;
    // The captured text is thrown away; the capture only keeps messages from opening the file out
    // of the test output.
    testing::internal::CaptureStderr();
    auto doc = CHMDocument::initWithContentsOfFile(lcl);
    testing::internal::GetCapturedStderr();
    ASSERT_TRUE(doc);
    // The file's title carries its quotes; only white space is trimmed.
    EXPECT_EQ(doc->docTitle(), "\"(LCL) Lazarus Component Library\"");
    EXPECT_EQ(doc->homePath(), "index.html");
    EXPECT_EQ(doc->currentEncodingName(), "CP1252");
    ASSERT_TRUE(doc->tocSource() && doc->indexSource());
    EXPECT_GT(doc->tocSource()->rootChildrenCount(), 0);
    EXPECT_GT(doc->tocSource()->pageList().size(), 1000u);
    EXPECT_GT(doc->indexSource()->rootChildrenCount(), 1000);

    // Entry count against enum_chmLib's listing (three heading lines, then one line per entry).
    size_t ours = doc->enumerate(CHM_ENUMERATE_ALL, [](const std::string&, uint64_t) { return true; });
    FILE* listing = popen(("enum_chmLib '" + lcl + "'").c_str(), "r");
    ASSERT_TRUE(listing);
    size_t lines = 0;
    char line[2048];
    while (std::fgets(line, sizeof line, listing))
        lines++;
    // The exit status is checked before the count is used. A tool that could not be run would
    // leave few or no lines, and the subtraction of 3 below is unsigned.
    ASSERT_EQ(pclose(listing), 0);
    EXPECT_GT(ours, 19000u);
    EXPECT_EQ(ours, lines - 3);

    const std::string out = dir.file("extracted");
    std::filesystem::create_directories(out);
    ASSERT_EQ(std::system(("extract_chmLib '" + lcl + "' '" + out + "' >/dev/null").c_str()), 0);
    for (const std::string entry : {"/index.html", "/forms/tform.html", "/controls/tcontrol.html"}) {
        const std::string reference = QxTest::readFile(out + entry);
        // An empty reference would mean that the extraction did not deliver this page, so it is
        // ruled out before the bytes are compared.
        ASSERT_FALSE(reference.empty()) << entry;
        EXPECT_EQ(bytesOf(doc->content(entry)), reference) << entry;
    }
}

// Follows a request through the whole chain: the document tags it in willSendRequest, the handler
// finds the document by that tag and passes the entry to the client. Success, failure,
// registration and the end of the document are each tried.
TEST(ITSSProtocol, ServesEntriesOfTheTaggedDocument)
{
    QxTest::TempDir dir;
    const std::map<std::string, std::string> files{{"a b.htm", "spaced"},           {"c d.htm", "spaced too"},
                                                   {"c%20d.htm", "literal escape"}, {"PAGE.HTM", "capitals"},
                                                   {"style.css", "body{}"},         {"e.htm", ""}};
    const std::string chm = QxTest::compileHelp(dir.file("i"), "t",
                                                "[OPTIONS]\nCompiled file=t.chm\nLanguage=0x409\nDefault "
                                                "topic=PAGE.HTM\n\n[FILES]\na b.htm\nc d.htm\n"
                                                "c%20d.htm\nPAGE.HTM\nstyle.css\ne.htm\n",
                                                files);
    ASSERT_FALSE(chm.empty());
    auto doc = CHMDocument::initWithContentsOfFile(chm);
    ASSERT_TRUE(doc);

    // Passing through willSendRequest is what ties a request to this document. The host in the URL
    // plays no part, as the any-host case shows.
    auto request = [&](const std::string& url) {
        return doc->willSendRequest(Foundation::URLRequest(*Foundation::URL::URLWithString(url)));
    };
    struct Case
    {
        const char* url;
        const char* body;
        // The style sheet expects no MIME type at all, while pages are text/html whether their
        // extension is in capitals or not.
        std::optional<std::string> mime;
    } cases[] = {
        {"itss://chm/a%20b.htm", "spaced", "text/html"},
        {"itss://chm/c%20d.htm", "literal escape", "text/html"},
        {"itss://chm/PAGE.HTM", "capitals", "text/html"},
        {"itss://chm/style.css", "body{}", std::nullopt},
        {"itss://any-host/PAGE.HTM#top", "capitals", "text/html"},
        {"itss://chm/e.htm", "", "text/html"}, // an entry of no bytes is an empty page
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.url);
        const RecordingClient client = load(request(c.url));
        ASSERT_FALSE(client.error);
        ASSERT_TRUE(client.response && client.finished);
        EXPECT_EQ(client.data, c.body);
        EXPECT_EQ(client.response->MIMEType, c.mime);
        // The announced length is that of the entry in bytes, 6 for "spaced" and 0 for the empty
        // page, so an empty page is still a complete answer.
        EXPECT_EQ(client.response->expectedContentLength, int64_t(std::string(c.body).size()));
        EXPECT_EQ(client.response->textEncodingName, std::optional<std::string>("CP1252"));
        // The response keeps the URL as it was asked for, with its escapes and fragment, although
        // the entry was looked up without the fragment.
        EXPECT_EQ(client.response->url.absoluteString(), c.url);
        EXPECT_EQ(client.policy, Foundation::URLCacheStoragePolicy::NotAllowed);
    }

    // The file's own empty entry reads as empty too.
    EXPECT_EQ(bytesOf(doc->content("/#ITBITS")), "");

    // Failures: a missing entry, and a request that never passed the document.
    for (const Foundation::URLRequest& r :
         {request("itss://chm/missing.htm"),
          Foundation::URLRequest(*Foundation::URL::URLWithString("itss://chm/PAGE.HTM"))}) {
        const RecordingClient client = load(r);
        ASSERT_TRUE(client.error);
        EXPECT_EQ(client.error->domain, "NSURLErrorDomain");
        EXPECT_EQ(client.error->code, 0);
        // A failed request reports only its error: no response or data may have gone out before
        // it.
        EXPECT_FALSE(client.response);
        EXPECT_TRUE(client.data.empty());
    }

    // Only itss requests are tagged and taken; a freed document no longer serves its tags.
    const auto http = request("http://example.invalid/PAGE.HTM");
    // The document hands back requests of other schemes untagged, so the handler has no claim on
    // them.
    EXPECT_FALSE(SpecialProtocol::chmDoc(http));
    EXPECT_FALSE(ITSSProtocol::canInitWithRequest(http));
    const auto itss = request("itss://chm/PAGE.HTM");
    EXPECT_TRUE(ITSSProtocol::canInitWithRequest(itss));
    EXPECT_EQ(SpecialProtocol::chmDoc(itss), doc);
    EXPECT_EQ(SpecialProtocol::encodingName(itss), "CP1252");

    // From here the handler is found through the registry, as in a real load, and no longer built
    // by hand.
    ASSERT_TRUE(Foundation::URLProtocol::registerClass(ITSSProtocol::protocolClass()));
    RecordingClient client;
    EXPECT_FALSE(Foundation::URLProtocol::protocolForRequest(http, &client));
    auto handler = Foundation::URLProtocol::protocolForRequest(itss, &client);
    ASSERT_TRUE(handler);
    handler->startLoading();
    EXPECT_EQ(client.data, "capitals");
    // The registration is global to the process, so it is taken back before other tests run.
    Foundation::URLProtocol::unregisterClass(ITSSProtocol::protocolClass());
    EXPECT_FALSE(Foundation::URLProtocol::protocolForRequest(itss, &client));

    // The tagged request outlives the document here. Its tag must not keep the document alive, so
    // the load ends in the same error as a missing entry.
    doc.reset();
    const RecordingClient orphan = load(itss);
    ASSERT_TRUE(orphan.error);
    EXPECT_EQ(orphan.error->code, 0);
}

TEST(CHMDocument, ReadsFromManyThreadsAtOnce)
{
    auto doc = CHMDocument::initWithContentsOfFile(QX_HELP_FILE);
    ASSERT_TRUE(doc);
    // Both pages are read once before the threads start, and these copies are what the parallel
    // reads are held against.
    const std::string welcome = bytesOf(doc->content("Welcome.htm")),
                      keys = bytesOf(doc->content("Keys.htm"));
    // The threads only count mismatches, and the one expectation is checked on the main thread
    // after all have joined.
    std::atomic<int> wrong{0};
    std::vector<std::thread> readers;
    // Adding t to i puts neighbouring threads on different pages at the same step, so that a
    // mix-up between parallel reads would show. t is captured by value since it changes while the
    // threads run; the rest is shared by reference and must outlive the joins.
    for (int t = 0; t < 4; t++)
        readers.emplace_back([&, t] {
            for (int i = 0; i < 200; i++)
                if (bytesOf(doc->content((i + t) % 2 ? "Welcome.htm" : "/Keys.htm")) !=
                    ((i + t) % 2 ? welcome : keys))
                    wrong++;
        });
    for (auto& r : readers)
        r.join();
    EXPECT_EQ(wrong.load(), 0);
}

namespace {
// Each reading is 1000 later than the one before, so no two updates share a time and the order of
// use is beyond doubt, however fast the test runs.
std::atomic<int64_t> gClock{1'800'000'000'000'000};
int64_t steppingClock()
{
    return gClock.fetch_add(1000);
}
} // namespace

TEST(CHMDocument, PerFilePreferencesKeepTheTwentyLatestFiles)
{
    QxTest::TempDir dir;
    // The source is set before the first preference is written, because the time of each write
    // decides which file is dropped later.
    Foundation::setWallClockSource(&steppingClock);
    auto file = [](int i) { return "/help/file" + std::to_string(i) + ".chm"; };
    for (int i = 0; i < 20; i++)
        CHMDocument::setPreference(Foundation::DefaultsValue::fromString("page" + std::to_string(i) + ".htm"),
                                   file(i), CHMDocument::kLastPath);
    // The first file is used again, so the second is now the least recently updated.
    CHMDocument::setPreference(Foundation::DefaultsValue::fromString("index"), file(0),
                               CHMDocument::kSearchType);
    // This is the twenty-first file, so one has to go. File 0 was renewed just before, which
    // leaves file 1 with the oldest time.
    CHMDocument::setPreference(Foundation::DefaultsValue::fromString("new.htm"), file(20),
                               CHMDocument::kLastPath);
    // Ordinary settings share the same store and must not be touched by the limit on files. The
    // value comes first and the key second.
    Foundation::UserDefaults::standardUserDefaults().setFloat(212.5, "Sidebar Width");
    Foundation::UserDefaults::standardUserDefaults().setString("tempo", "search");
    // The clock source is global too, so the stepping one is withdrawn before the checks can end
    // the test early.
    Foundation::setWallClockSource(nullptr);

    EXPECT_TRUE(CHMDocument::getPreference(file(1), CHMDocument::kLastPath).isNone());
    EXPECT_EQ(CHMDocument::getPreference(file(0), CHMDocument::kLastPath).string(), "page0.htm");
    EXPECT_EQ(CHMDocument::getPreference(file(0), CHMDocument::kSearchType).string(), "index");
    EXPECT_EQ(CHMDocument::getPreference(file(20), CHMDocument::kLastPath).string(), "new.htm");
    // A file that was never stored reads as none, just like one that was dropped.
    EXPECT_TRUE(CHMDocument::getPreference(file(21), CHMDocument::kLastPath).isNone());

    // A fresh reader of the same file sees the same values.
    const std::string path = Foundation::UserDefaults::standardPath();
    // Shows that the defaults of this test live inside its own temporary folder and not in those
    // of the user.
    EXPECT_EQ(path, dir.path() + "/data/Quorvalen/UserDefaults.plist");
    Foundation::UserDefaults reopened(path);
    const auto files = reopened.dictionaryForKey(CHMDocument::kFilesInfo);
    ASSERT_TRUE(files);
    // The total is still 20: adding file 20 removed exactly one entry, the one for file 1.
    EXPECT_EQ(files->size(), 20u);
    EXPECT_EQ(files->count(file(1)), 0u);
    const auto& own = *files->at(file(0)).dictionary();
    EXPECT_EQ(own.at(CHMDocument::kLastPath).string(), "page0.htm");
    EXPECT_TRUE(own.at(CHMDocument::kUpdatedAt).date());
    EXPECT_EQ(reopened.floatForKey("Sidebar Width"), 212.5);
    EXPECT_EQ(reopened.stringForKey("search"), "tempo");
}
