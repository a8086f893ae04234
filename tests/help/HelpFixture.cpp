/*
 * Builds real compiled help files for the tests by writing a project and its pages to disk and
 * running the external compiler on them. The sample help goes through the same general compile
 * step as a test's own project, with its contents and index pages put together from sitemap items.
 * Failure at any step comes back as an empty path, so callers check for that before opening the
 * file. The words on the sample pages are chosen for the search tests, which count on which page
 * says what; changing a text can change their results.
 */
#include "tests/help/HelpFixture.h"
#include "tests/support/TempDir.h"

#include <cstdlib>
#include <filesystem>

namespace QxTest {

std::string compileHelp(const std::string& folder, const std::string& name, const std::string& project,
                        const std::map<std::string, std::string>& files)
{
    std::filesystem::create_directories(folder);
    for (const auto& [file, bytes] : files) {
        // A name may hold folders, as "sub/c.htm" does, so the file's own parent folder is made
        // first.
        const std::filesystem::path path = std::filesystem::path(folder) / file;
        std::filesystem::create_directories(path.parent_path());
        if (!writeFile(path.string(), bytes)) return {};
    }
    if (!writeFile(folder + "/" + name + ".hhp", project)) return {};
    // The project names its files relative to itself, hence the change of folder. Folder and name
    // stand between single quotes in the shell line, so neither may contain one.
    const std::string command =
        "cd '" + folder + "' && '" QX_CHMCMD "' --verbosity 0 '" + name + ".hhp' >/dev/null 2>&1";
    const std::string chm = folder + "/" + name + ".chm";
    // A zero exit status is not enough: the compiled file must exist too.
    if (std::system(command.c_str()) != 0 || !std::filesystem::exists(chm)) return {};
    return chm;
}

std::string helpPage(const std::string& title, const std::string& body)
{
    return "<html><head><title>" + title + "</title></head><body>" + body + "</body></html>\n";
}

} // namespace QxTest

namespace QxTest {

namespace {
std::string sitemapItem(const std::string& name, const std::string& local, const std::string& keyword = "")
{
    return "<LI> <OBJECT type=\"text/sitemap\">" +
           (keyword.empty() ? std::string() : "<param name=\"Keyword\" value=\"" + keyword + "\">") +
           "<param name=\"Name\" value=\"" + name + "\"><param name=\"Local\" value=\"" + local +
           "\"></OBJECT>\n";
}
std::string sitemap(const std::string& items)
{
    return "<HTML><BODY><UL>\n" + items + "</UL></BODY></HTML>\n";
}
} // namespace

std::string compileSampleHelp(const std::string& folder, bool withContents)
{
    // "Cross second" points to an anchor on the page of its parent "Cross", so it adds an item but
    // no page to the reading order.
    const std::string contents =
        sitemap(sitemapItem("Alpha", "a.htm") + "<UL>" + sitemapItem("Gamma", "sub/c.htm") +
                sitemapItem("Cross", "x.htm") + "<UL>" + sitemapItem("Cross second", "x.htm#b") +
                "</UL></UL>" + sitemapItem("Beta", "b.htm") + sitemapItem("Divisions", "div2.htm"));
    const std::string index =
        sitemap(sitemapItem("Alpha", "a.htm", "Name") + sitemapItem("Beta", "b.htm", "navigate") +
                sitemapItem("Gamma", "sub/c.htm", "NASA") + sitemapItem("Beta", "b.htm", "banana") +
                sitemapItem("Cross", "x.htm", "Other") + "<UL>" + sitemapItem("Cross", "x.htm", "nail") +
                "</UL>" + sitemapItem("Box", "div1.htm", "box"));
    // "pattern" stands three times in a.htm and once each in b.htm and unlisted.htm, which the
    // ranking test relies on. div1.htm has "div" only as a tag and div2.htm has it as a word,
    // which tells markup from text.
    std::map<std::string, std::string> files = {
        {"a.htm",
         helpPage("Alpha page", "<h1>Alpha</h1><p>The pattern editor holds rows. Pattern after pattern, "
                                "row after row.</p>")},
        {"b.htm", helpPage("Beta page", "<p>The mixer sets the level of each pattern channel.</p>")},
        {"sub/c.htm", helpPage("Gamma page", "<p>Formulas run while the song plays.</p>")},
        {"x.htm",
         helpPage("Cross page", "<p id=\"a\">First part</p><p id=\"b\">Second part about formulas</p>")},
        {"unlisted.htm", helpPage("Hidden", "<p>A pattern on a page nobody lists.</p>")},
        {"div1.htm", helpPage("Box", "<div>plain box</div>")},
        {"div2.htm", helpPage("Divisions", "<p>The div element groups content.</p>")},
        {"Contents.hhc", contents},
        {"Index.hhk", index},
    };
    // Without contents only the project line goes; Contents.hhc is still written to the folder.
    // The compiled file's name has to match the "sample" passed below, or the result is not found.
    const std::string project =
        std::string("[OPTIONS]\nCompatibility=1.1 or later\nCompiled file=sample.chm\n") +
        (withContents ? "Contents file=Contents.hhc\n" : "") +
        "Index file=Index.hhk\nDefault topic=a.htm\nLanguage=0x409\nTitle=Sample\n\n"
        "[FILES]\na.htm\nb.htm\nsub/c.htm\nx.htm\nunlisted.htm\ndiv1.htm\ndiv2.htm\n";
    return compileHelp(folder, "sample", project, files);
}

} // namespace QxTest
