#pragma once
// Help files for the tests, compiled with chmcmd (fp-utils) from a project text and pages
// written into a folder, as a help author would make them.
#include <map>
#include <string>

namespace QxTest {

// Writes the files (name -> bytes, folders made as needed) and "<name>.hhp" holding project,
// compiles it in folder and answers the compiled file's path; empty when chmcmd failed.
// The project's "Compiled file=" must name "<name>.chm".
std::string compileHelp(const std::string& folder, const std::string& name, const std::string& project,
                        const std::map<std::string, std::string>& files);

// A minimal page with a title and a body.
std::string helpPage(const std::string& title, const std::string& body = "");

} // namespace QxTest

namespace QxTest {

// A small help file with contents (nested, one item at an anchor), a keyword index (one nested
// keyword) and pages, one of them listed nowhere; compiled in folder. Its pages in reading
// order are a.htm, sub/c.htm, x.htm, b.htm, div2.htm; "a.htm" is the home page.
std::string compileSampleHelp(const std::string& folder, bool withContents = true);

} // namespace QxTest
