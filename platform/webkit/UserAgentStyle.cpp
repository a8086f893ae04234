/*
 * The presentation that HTML elements have before a page says otherwise, held as one constant
 * style sheet. WebView's page object loads it into its litehtml context once, as the master sheet,
 * and the documents made with that context start from it, with the user's and the page's own
 * styles applied on top. It keeps no state and computes nothing, so a change to a rule here shows
 * in pages that do not override it.
 */
#include "platform/webkit/HTMLContainer.h"

namespace Platform::WebKit {

// The text has static storage, so the caller has nothing to free. The raw string ends at the first
// )css followed by a double quote, which the sheet must therefore not contain. Font sizes in em
// scale the inherited size: from the container's default of 16 pixels, h1 at 2em becomes 32 and
// pre at 0.8125em becomes 13. Nested lists rely on specificity: ul ul outweighs ul, so an inner
// list loses its 1em margins and gets circles, and the three-part selectors outweigh that again
// and give squares.
const char* userAgentStyleSheet()
{
    // The presentation a browser gives HTML elements before any page style.
    return R"css(
html { display: block; }
head, script, style, title, meta, link, base, template, noscript { display: none; }
body { display: block; margin: 8px; }
address, blockquote, center, div, figure, figcaption, footer, form, header, hr, legend, listing, main,
nav, p, plaintext, pre, section, article, aside, details, summary, dialog, fieldset, xmp { display: block; }
p, blockquote, figure, listing, plaintext, pre, xmp, dl, ol, ul, menu { margin-top: 1em; margin-bottom: 1em; }
blockquote, figure { margin-left: 40px; margin-right: 40px; }
address, cite, dfn, em, i, var { font-style: italic; }
b, strong, th { font-weight: bold; }
center { text-align: center; }
h1, h2, h3, h4, h5, h6 { display: block; font-weight: bold; }
h1 { font-size: 2em; margin-top: 0.67em; margin-bottom: 0.67em; }
h2 { font-size: 1.5em; margin-top: 0.83em; margin-bottom: 0.83em; }
h3 { font-size: 1.17em; margin-top: 1em; margin-bottom: 1em; }
h4 { margin-top: 1.33em; margin-bottom: 1.33em; }
h5 { font-size: 0.83em; margin-top: 1.67em; margin-bottom: 1.67em; }
h6 { font-size: 0.67em; margin-top: 2.33em; margin-bottom: 2.33em; }
pre, listing, plaintext, xmp { white-space: pre; }
pre, code, kbd, samp, tt, listing, plaintext, xmp { font-family: "DejaVu Sans Mono", monospace; }
pre { font-size: 0.8125em; }
a:link, a:visited { color: #0000ee; text-decoration: underline; }
a[href] { cursor: pointer; }
u, ins { text-decoration: underline; }
s, strike, del { text-decoration: line-through; }
small { font-size: smaller; }
big { font-size: larger; }
sub { vertical-align: sub; font-size: smaller; }
sup { vertical-align: super; font-size: smaller; }
nobr { white-space: nowrap; }
br { display: block; }
hr { border: 1px inset #808080; margin: 0.5em auto; color: gray; height: 0; }
img { display: inline-block; }
dir, dd, dl, dt, menu, ol, ul { display: block; }
li { display: list-item; }
ol, ul, menu, dir { padding-left: 40px; }
ul, menu, dir { list-style-type: disc; }
ol { list-style-type: decimal; }
ul ul, ol ul { list-style-type: circle; }
ol ol ul, ol ul ul, ul ol ul, ul ul ul { list-style-type: square; }
ol ol, ol ul, ul ol, ul ul { margin-top: 0; margin-bottom: 0; }
dd { margin-left: 40px; }
table { display: table; border-spacing: 2px; border-collapse: separate; }
caption { display: table-caption; text-align: center; }
colgroup { display: table-column-group; }
col { display: table-column; }
thead { display: table-header-group; vertical-align: middle; }
tbody { display: table-row-group; vertical-align: middle; }
tfoot { display: table-footer-group; vertical-align: middle; }
tr { display: table-row; vertical-align: inherit; }
td, th { display: table-cell; vertical-align: inherit; padding: 1px; }
th { text-align: center; }
table[border] td, table[border] th { border: 1px solid #808080; }
button { display: inline-block; padding: 2px 6px; border: 1px solid #8a8a8a; background-color: #e8e8e8;
         color: #000000; font-family: "DejaVu Sans", sans-serif; font-size: 13px; text-align: center; }
input, select, textarea { display: inline-block; border: 1px solid #8a8a8a; }
)css";
}

} // namespace Platform::WebKit
