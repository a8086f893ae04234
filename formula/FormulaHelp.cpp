/*
 * Turns the table of reference rows into the HTML reference page and looks up typed words in that
 * same table. For the page, the flat rows first become a tree shaped by their keys, and the tree
 * is then written as nested lists between a fixed style sheet and a script that opens and closes
 * entries on a click. Row texts are escaped while the node labels are made, so the list writer
 * copies labels as finished markup. The lookup does not use the tree: it scans the rows in table
 * order. Nothing is kept between calls; each page builds its tree anew.
 */
#include "formula/FormulaHelp.h"

#include <cstdio>
#include <cstring>
#include <strings.h>

namespace Qx {

// Works in two passes: the first adds up how much the replacements lengthen the text, the second
// writes them. The choice is all or nothing, so a replacement is never cut in half at the end of
// the buffer. For example "<a> = <b>" has 9 characters and four brackets that add 3 each, so it
// needs 21 and becomes "<i >a</i> = <i >b</i>".
void escapeHelpText(const char* text, char* out)
{
    // One less than the 1024 characters the caller provides, which leaves a place for the
    // terminating zero.
    constexpr size_t kRoom = 1023;
    const size_t length = std::strlen(text);
    size_t added = 0;
    bool any = false;
    for (const char* p = text; *p; ++p) {
        // Each amount is the length of the replacement less the one character it replaces: "&amp;"
        // has 5 characters, so it adds 4. The amounts must stay in step with the strings of the
        // second pass, because that pass writes without checking the room.
        switch (*p) {
        case '"':
            added += 1;
            any = true;
            break;
        case '&':
            added += 4;
            any = true;
            break;
        case '\'':
            added += 5;
            any = true;
            break;
        case '<':
            added += 3;
            any = true;
            break;
        case '>':
            added += 3;
            any = true;
            break;
        case '\\':
            added += 1;
            any = true;
            break;
        default:
            break;
        }
    }
    // The plain copy also serves texts that need no escapes, and it is the only branch that cuts:
    // a text of more than 1023 characters keeps its first 1023. At exactly 1023 the zero lands in
    // the last place of the buffer.
    if (!any || length + added > kRoom) {
        size_t n = length < kRoom ? length : kRoom;
        std::memcpy(out, text, n);
        out[n] = 0;
        return;
    }
    // From here the escaped form is known to fit, so the output pointer needs no bound.
    char* o = out;
    for (const char* p = text; *p; ++p) {
        const char* rep = nullptr;
        switch (*p) {
        case '"':
            rep = "\\\"";
            break;
        case '&':
            rep = "&amp;";
            break;
        case '\'':
            rep = "&apos;";
            break;
        case '<':
            rep = "<i >";
            break;
        case '>':
            rep = "</i>";
            break;
        case '\\':
            rep = "\\\\";
            break;
        default:
            *o++ = *p;
            continue;
        }
        // Ordinary characters have already left through the continue, so a replacement string is
        // set whenever this line is reached.
        size_t n = std::strlen(rep);
        std::memcpy(o, rep, n);
        o += n;
    }
    *o = 0;
}

namespace {

// Takes a null text as an empty one. The buffer has the 1024 characters that escapeHelpText
// demands, so each text has that room for itself, however many are joined into one label.
std::string escaped(const char* text)
{
    char buffer[1024];
    escapeHelpText(text ? text : "", buffer);
    return buffer;
}

// A key too long for the node's field is cut but still terminated; buildTree compares the stored
// key, so it would then see the cut form.
TreeNode nodeData(const char* key, const std::string& label)
{
    TreeNode data{};
    std::snprintf(data.key, sizeof data.key, "%s", key);
    data.label = label;
    return data;
}

// Compares text only and does not look for a dot: "synth.filter" is a prefix of
// "synth.filter.routing" and of "synth.filter1" alike. A key shorter than the prefix fails, since
// the comparison meets its terminating zero.
bool isPrefix(const char* prefix, const char* key)
{
    return std::strncmp(prefix, key, std::strlen(prefix)) == 0;
}

// Makes a tree of the flat table in one pass. Only the node added last is remembered, and the
// place of the next row is found by climbing from there, so a row can go below its group only
// while that group is still on the path up from the previous row.
void buildTree(HTMLTree& root)
{
    TreeType<TreeNode>* previous = &root;
    for (const FormulaHelp::Entry& row : FormulaHelp::entries) {
        if (!row.key) {
            // Unlike the texts of an entry, a heading goes in unescaped, so it must not contain
            // characters that HTML would read as markup.
            std::string label = "<b style='color:rgb(104, 133, 152);'><br/>";
            label += row.title;
            label += "</b>";
            // The heading becomes the starting point of the next climb. Its text does not begin
            // the keys that follow, so they go on to the root and stand beside the heading, not
            // below it. This is also why ".channel.mute" is a top-level entry: the heading in
            // between cuts it off from the ".channel" row.
            previous = root.AddChild(nodeData(row.title, label));
            continue;
        }
        // The detail table is part of the label, so it travels with the entry's name, and its
        // class names are those that the style sheet and the script look for. Line breaks within a
        // description pass through unchanged and show as spaces on the page.
        std::string label = "<b>" + escaped(row.title) + "</b> - " + escaped(row.summary) +
                            "<table class='detail'><tr><td class='usage'><b><font "
                            "color=#333333>usage:&nbsp;</font></b>" +
                            escaped(row.usage) + "</td></tr><tr><td style='padding:5px;'>" +
                            escaped(row.description) + "</table>";
        // Climbs to the nearest node whose key begins this row's key. After
        // "guitar.string.resonance", the row "guitar.pluck" passes that node and "guitar.string"
        // and stops at "guitar". The root has no parent, which ends the climb for a row that
        // belongs to no group.
        TreeType<TreeNode>* parent = previous;
        while (parent->GetParent() && !isPrefix(parent->key, row.key))
            parent = parent->GetParent();
        previous = parent->AddChild(nodeData(row.key, label));
    }
}

// Recurses once per level of the tree. The label is written before the nested list because the
// script takes the first detail table it finds inside the list item, and that must be the item's
// own and not one of a child's.
void listChildren(const TreeType<TreeNode>& node, std::string& html)
{
    for (const TreeType<TreeNode>* child : node.GetChildren()) {
        if (!child->GetChildren().empty()) {
            html += "<li><span class='caret'>";
            html += child->label;
            html += "</span><ul class='nested'>";
            listChildren(*child, html);
            html += "</ul></li>";
        } else {
            html += "<li class='keyword'>";
            html += child->label;
            html += "</li>";
        }
    }
}

// The order of some rules matters: .active follows .nested and .nodetail follows .detail, so that
// the class a click adds wins over the display:none of the earlier rule. The doubled backslash in
// the caret rule leaves a single one for CSS, which reads it as the code of a right-pointing
// triangle; .caret-down turns that by 90 degrees to point down.
const char* const kStyle =
    "ul, #myUL { list-style-type: none; }"
    ".caret { cursor: pointer; -webkit-user-select: none; -moz-user-select: none; "
    "-ms-user-select: none; user-select: none; }"
    ".caret::before { content: \"\\25B6\"; font-size:10.0pt; color: white; display: inline-block; "
    "margin-right: 6px; }"
    ".caret-down::before { -ms-transform: rotate(90deg); -webkit-transform: rotate(90deg); "
    "transform: rotate(90deg); }"
    ".nested { display: none; padding-left:5px; } "
    ".active { display: block; } "
    "a.tb { color: #D6DEE4; text-decoration: underline; }"
    "a.inactive { color: #344754; text-decoration: none; }"
    "a.nolink { color: #D6DEE4; text-decoration: none; }"
    "a.faded, span.faded, p.faded { color: #989878; text-decoration: none; }"
    "td.section { border-top: solid #989878 1; }"
    "a.content { color: #4E6B7E; text-decoration: none; font-weight: bold; }"
    "p, td.a { text-autospace: none; font-size: 9pt; font-family: 'Arial'; font-weight: 400; }"
    "ul { padding-left:0px; margin-top:5px; margin-bottom:5px; }"
    "li { padding-left:10px; padding-top: 2px; margin-bottom:2px; font-size:10.0pt; "
    "font-family:Arial; }"
    "li.keyword { cursor: pointer; -webkit-user-select: none; -moz-user-select: none; "
    "-ms-user-select: none; user-select: none; padding-left:10px; padding-top: 2px; "
    "margin-bottom:2px; font-size:10.0pt; font-family:Arial; }"
    "b { color:white; }"
    ".detail { margin-top:5px; margin-bottom:5px; padding-left:0px; width:100%; display:none; "
    "background-color:rgb(52, 65, 75); color:white; font-size:10.0pt; font-family:Arial; "
    "border-radius: 5px 5px 5px 5px; border-spacing:0px; }"
    ".usage { background-color:grey; border-radius: 5px 5px 5px 5px; padding-left:5px; }"
    ".nodetail { display:block; }";

// A click on a caret toggles both the nested list and the detail table of its list item; a click
// on an entry without children toggles only its detail. Headings are such entries too but have no
// detail table, hence the test of d. The class names must match those written by listChildren and
// buildTree.
const char* const kScript = "var carets = document.getElementsByClassName('caret');"
                            "for (var i = 0; i < carets.length; i++) {"
                            " carets[i].addEventListener('click', function() {"
                            "  this.parentElement.querySelector('.nested').classList.toggle('active');"
                            "  var d = this.parentElement.querySelector('.detail');"
                            "  if (d) d.classList.toggle('nodetail');"
                            "  this.classList.toggle('caret-down');"
                            " });"
                            "}"
                            "var keywords = document.getElementsByClassName('keyword');"
                            "for (var j = 0; j < keywords.length; j++) {"
                            " keywords[j].addEventListener('click', function(e) {"
                            "  var d = this.querySelector('.detail');"
                            "  if (d) d.classList.toggle('nodetail');"
                            "  e.stopPropagation();"
                            " });"
                            "}";

} // namespace

// Appends to html without clearing it, and writes neither this node's own label nor an enclosing
// list element; the caller supplies the ul tags.
void HTMLTree::generateHTML(std::string& html)
{
    listChildren(*this, html);
}

std::string FormulaHelp::pageHTML()
{
    // The null parent marks the root, where the climb in buildTree ends. The node's data stays
    // empty because its label is never written.
    HTMLTree root(TreeNode{}, nullptr);
    buildTree(root);

    std::string html = "<!DOCTYPE html>"
                       "<html><head>"
                       "<meta http-equiv='X-UA-Compatible' content='IE=edge'>"
                       "<style>";
    html += kStyle;
    html += "</style>";
    html += "</head>";
    html += "<body leftmargin=7 topmargin=7 style='color: rgb(176, 176, 176); background-color: "
            "rgb(32, 38, 44); text-align: justify;'>";
    html += "<table width=326 height=19 cellspacing=0 style='font-weight:bold; color:black; "
            "font-size:10.0pt; font-family:Arial; background-color:rgb(104, 133, 152); "
            "margin:-7.5px 0pt 10px -7.5px; padding-left:6px;'><tr><td>Code Reference</td></tr>"
            "</table>";
    html += "<p style='margin-top:0px; margin-bottom:5px;font-size:10.0pt;font-family:Arial;'>"
            "<i>(click an entry for further detail)</i>";
    // The paragraph closes here: a list cannot sit inside a paragraph, and HTML checkers say so.
    html += "</p>";
    html += "<ul id='myUL' style='margin-left:-10px;'>";
    root.generateHTML(html);
    html += "</ul>";
    // The script has to come after the list: it runs as soon as the browser reads it and finds
    // only the elements that already exist by then.
    html += "<script>";
    html += kScript;
    html += "</script>";
    html += "</body>";
    html += "</html>";
    return html;
}

// Besides a file that cannot be created, a short write or a failed close also gives false. An
// existing file is emptied on opening, so after such a failure its former content is gone.
bool FormulaHelp::generateHTML(const char* path)
{
    std::string html = pageHTML();
    FILE* file = std::fopen(path, "w");
    if (!file) return false;
    bool ok = std::fwrite(html.data(), 1, html.size(), file) == html.size();
    // The close stands first in the condition so that it happens even when the write has failed.
    // Its result counts because buffered data may reach the disk only now, and a full disk can
    // show up here.
    ok = std::fclose(file) == 0 && ok;
    return ok;
}

// Gives the completions one level deep: "synth." finds "synth.gain" and "synth.osc1" but not
// "synth.osc1.mode". An empty word finds the rows whose key has no dot at all. The matches point
// into the constant table, so they stay valid, and whatever the vector already holds is kept.
void FormulaHelp::find(std::string const& word, std::vector<Syntax::Match>& matches)
{
    const size_t n = word.size();
    for (const Entry& row : entries) {
        if (!row.key) continue;
        // The length test makes sure that the key reaches as far as n, since the lines below read
        // the key from that place on. The comparison alone would not do so for a word with a zero
        // character inside, where it stops early.
        if (strncasecmp(row.key, word.c_str(), n) != 0 || std::strlen(row.key) < n) continue;
        // Only the part after the word is searched, so dots within the word itself do no harm.
        if (std::strchr(row.key + n, '.')) continue;
        matches.push_back({&row, 0});
        // The key ends where the word ends, so this was the exact match. Longer keys found earlier
        // stay in the list: "synth.filter" gives "synth.filter1" and "synth.filter2" before the
        // exact row.
        if (row.key[n] == 0) break;
    }
}

} // namespace Qx
