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
        const std::filesystem::path path = std::filesystem::path(folder) / file;
        std::filesystem::create_directories(path.parent_path());
        if (!writeFile(path.string(), bytes)) return {};
    }
    if (!writeFile(folder + "/" + name + ".hhp", project)) return {};
    const std::string command =
        "cd '" + folder + "' && '" QX_CHMCMD "' --verbosity 0 '" + name + ".hhp' >/dev/null 2>&1";
    const std::string chm = folder + "/" + name + ".chm";
    if (std::system(command.c_str()) != 0 || !std::filesystem::exists(chm)) return {};
    return chm;
}

std::string helpPage(const std::string& title, const std::string& body)
{
    return "<html><head><title>" + title + "</title></head><body>" + body + "</body></html>\n";
}

} // namespace QxTest
