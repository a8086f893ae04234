// Writes the help's key reference pages (Keys_PE_1.htm ...) from the default key scheme, with
// every key as it is pressed on this desktop, so the pages never disagree with the keys.
#include "base/KeyConvention.h"
#include "engine/FileCommandScheme.h"
#include "model/XMLTag.h"

#include <cstdio>
#include <fstream>
#include <iostream>
#include <string>
#include <vector>

using namespace Qx;

namespace {

// Generates a set of linked HTML pages from one command scheme. The page table names, for each
// page, the contexts of the scheme to print; main builds the scheme once and runs writePage for
// each folder and table row. writePage turns a context into a node of the command tree and opens a
// table, and writeRows walks the node and fills that table, closing it and opening another at each
// subsection. The scheme must be initialised before the first page, as titles and keys are read
// straight from its nodes.
struct Page
{
    // Serves as the output name inside the folder and as the link target on the other pages, where
    // it is written as it stands.
    const char* file;
    const char* title;
    const char* intro;
    // A lone "!" means the commands directly under the root, without their subtrees.
    std::vector<const char*> contexts; // whole subtrees, unless the context ends with "!"
    const char* more;                  // the help page of the panel itself, or null
};

// The order here is the order of the links at the foot of the pages, and a new row gets its links
// without further work. The first three rows split one subtree: "PatternEditor!" and
// "PatternEditor.Pattern!" stop at their own commands, so the levels below don't appear twice.
const Page kPages[] = {
    {"Keys_PE_1.htm",
     "Keys: everywhere and the pattern editor",
     "These keys work on every page (playback, files, the clipboard, help) and on the pattern editor's page.",
     {"!", "PatternEditor!"},
     "PatternEditor.htm"},
    {"Keys_PE_2.htm",
     "Keys: the pattern grid",
     "These keys move the cursor and edit the cells of the pattern grid.",
     {"PatternEditor.Pattern!"},
     "PatternEditor.htm"},
    {"Keys_PE_3.htm",
     "Keys: entering notes",
     "With the cursor in a note column these keys enter notes: two rows of the keyboard play an octave each, "
     "starting at the base octave.",
     {"PatternEditor.Pattern.NoteEntry"},
     "PE_Pitch.htm"},
    {"Keys_PB_1.htm",
     "Keys: lists and the pattern browser",
     "These keys work in lists: the pattern browser, the name lists and the file lists.",
     {"List", "NameList"},
     nullptr},
    {"Keys_SL_1.htm",
     "Keys: the sample list",
     "These keys work on the sample list's page.",
     {"SampleList"},
     "SL.htm"},
    {"Keys_IL_1.htm",
     "Keys: the instrument list",
     "These keys work on the instrument list's page, its key map, envelopes and pitch table.",
     {"InstrumentList", "Envelope", "Pitch"},
     "IL.htm"},
    {"Keys_IP_1.htm",
     "Keys: the information page",
     "These keys work on the information page.",
     {"InfoPage"},
     "IP.htm"},
    {"Keys_OL_1.htm",
     "Keys: the order list",
     "These keys work on the order list and its channel names.",
     {"OrderList"},
     "OL.htm"},
    {"Keys_PR_1.htm",
     "Keys: the preferences",
     "These keys work on the preferences page.",
     {"Preferences"},
     "PR.htm"},
    {"Keys_FE_1.htm",
     "Keys: text boxes and controls",
     "These keys work in the text boxes, number boxes, drop lists, sliders, buttons and links of every page, "
     "the code panels' text included.",
     {"TextBox", "NumberBox", "DropList", "Slider", "Button", "Group", "Link"},
     "CodePanels.htm"},
};

// Page text as HTML holds it: the attribute form of the song files' escaping.
std::string escaped(const std::string& text)
{
    // Six bytes for each input byte hold the longest replacement, such as &quot; for a quote, and
    // one more leaves room for the terminator. The returned length then trims the buffer.
    std::string out(6 * text.size() + 1, '\0');
    out.resize(filterXMLText(text.c_str(), out.data(), kXMLAttributeOut));
    return out;
}

// A menu title without its mnemonic mark.
std::string plainTitle(const char* title)
{
    std::string out;
    // A null title gives an empty string; "Cu&t" gives "Cut".
    for (const char* p = title; p && *p; ++p)
        if (*p != '&') out += *p;
    return out;
}

// The readable name of a context path ("PatternEditor.Pattern" -> "Pattern Editor, Pattern").
std::string contextName(PelornCommandScheme& scheme, const std::string& path)
{
    std::string out, prefix;
    size_t start = 0;
    while (start <= path.size() && !path.empty()) {
        const size_t dot = path.find('.', start);
        // The prefix runs from the start of the path, not from the last dot, because getChild is
        // given full paths. "PatternEditor.Pattern" is looked up as "PatternEditor", then, with
        // start at 14 and no further dot, as the whole path. A prefix that isn't found adds
        // nothing to the name.
        prefix = path.substr(0, dot);
        if (PelornCommand* node = scheme.getChild(prefix)) {
            if (!out.empty()) out += ", ";
            out += plainTitle(node->info.title);
        }
        if (dot == std::string::npos) break;
        start = dot + 1;
    }
    return out.empty() ? "Everywhere" : out;
}

// Expects an open table in the stream and leaves one open, so the caller writes the closing tag.
// The flag is only ever set here, never cleared, so it gathers the result of the whole recursion.
void writeRows(std::ofstream& out, PelornCommand& node, bool deep, bool& any)
{
    // The node's own commands come first, in a pass of their own: a subsection closes the table,
    // and later rows would land under its heading.
    for (PelornCommand& child : node.children) {
        if (!child.keys.empty()) {
            std::string keys;
            for (const PelornCommandKey& binding : child.keys) {
                if (!keys.empty()) keys += ", ";
                keys += "<kbd>" + escaped(pressedText(child.path, binding.key, false, false)) + "</kbd>";
            }
            out << "<tr><td>" << keys << "</td><td>" << escaped(plainTitle(child.info.title))
                << "</td></tr>\n";
            any = true;
        }
    }
    if (!deep) return;
    for (PelornCommand& child : node.children)
        if (!child.children.empty()) {
            // Avoids a heading for a child with nothing to list. A grandchild with children of its
            // own counts even without a key, since keys may lie deeper.
            bool childAny = false;
            for (PelornCommand& grandchild : child.children)
                childAny = childAny || !grandchild.keys.empty() || !grandchild.children.empty();
            if (!childAny) continue;
            out << "</table>\n<h2>" << escaped(plainTitle(child.info.title))
                << "</h2>\n<table class=\"keys\">\n";
            writeRows(out, child, true, any);
        }
}

bool writePage(PelornCommandScheme& scheme, const Page& page, const std::string& folder)
{
    std::ofstream out(folder + "/" + page.file);
    if (!out) return false;
    out << "<!DOCTYPE html>\n<html>\n<head>\n<meta charset=\"utf-8\">\n<title>" << escaped(page.title)
        << "</title>\n<link rel=\"stylesheet\" type=\"text/css\" href=\"help.css\">\n</head>\n<body>\n"
        << "<p class=\"nav\"><a href=\"Welcome.htm\">Quorvalen Help</a> &gt; <a "
           "href=\"Keys.htm\">Keys</a></p>\n"
        << "<h1>" << escaped(page.title) << "</h1>\n<p>" << escaped(page.intro)
        << " The keys are those of the default scheme; the shortcut editor changes them.</p>\n";
    for (const char* context : page.contexts) {
        std::string path = context;
        // The empty test comes first because back() needs a non-empty string.
        bool deep = path.empty() || path.back() != '!';
        if (!deep) path.pop_back();
        // The scheme is itself the root node, so an empty path needs no lookup.
        PelornCommand* node = path.empty() ? &scheme : scheme.getChild(path);
        // A panel without a context of its own in the scheme takes the keys that work everywhere.
        if (!node) {
            node = &scheme;
            // The empty path makes the heading read "Everywhere", and the shallow walk below keeps
            // the other panels' subtrees out.
            path.clear();
            out << "<p>The page's own keys (arrows, Tab, Return, typing) are on its help page; these keys "
                   "of the scheme also work here:</p>\n";
            deep = false;
        }
        out << "<h2>" << escaped(contextName(scheme, path)) << "</h2>\n<table class=\"keys\">\n"
            << "<tr><th>Key</th><th>Command</th></tr>\n";
        // Starts afresh for each context, so an empty one gets its notice even after a full one.
        bool any = false;
        writeRows(out, *node, deep, any);
        if (!any) out << "<tr><td colspan=\"2\">No keys by default.</td></tr>\n";
        out << "</table>\n";
    }
    if (page.more) out << "<p>See also <a href=\"" << page.more << "\">the page itself</a>.</p>\n";
    out << "<h2>Other key pages</h2>\n<ul>\n";
    // Compares addresses, so the page passed in must be the table's own element; a copy would link
    // to itself.
    for (const Page& other : kPages)
        if (&other != &page)
            out << "<li><a href=\"" << other.file << "\">" << escaped(other.title) << "</a></li>\n";
    out << "</ul>\n</body>\n</html>\n";
    return bool(out);
}

} // namespace

int main(int argc, char** argv)
{
    if (argc < 2) {
        std::cerr << "usage: make_key_pages FOLDER...\n";
        return 2;
    }
    FileCommandScheme scheme;
    scheme.init();
    scheme.init2();
    // Each folder gets the full set. The first failure ends the run with status 1 and leaves the
    // pages already written; a missing argument gives 2.
    for (int a = 1; a < argc; ++a)
        for (const Page& page : kPages)
            if (!writePage(scheme, page, argv[a])) {
                std::cerr << "make_key_pages: cannot write " << argv[a] << "/" << page.file << "\n";
                return 1;
            }
    return 0;
}
