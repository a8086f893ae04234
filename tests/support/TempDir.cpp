/*
 * Redirects the user folders on construction and clears all three roots on destruction. Earlier
 * roots are not restored, so the lifetimes of two TempDirs should not overlap.
 */
#include "tests/support/TempDir.h"

#include "platform/foundation/Foundation.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace QxTest {

TempDir::TempDir()
{
    std::string pattern = (std::filesystem::temp_directory_path() / "qxtest-XXXXXX").string();
    // mkdtemp replaces the X's in place, so the buffer must be writable and holds the real path
    // afterwards.
    if (!mkdtemp(pattern.data())) throw std::runtime_error("cannot create a temporary folder");
    root = pattern;
    Platform::Foundation::setUserRoot(root);
}

TempDir::~TempDir()
{
    Platform::Foundation::setUserRoot("");
    Platform::Foundation::setUserDataRoot("");
    Platform::Foundation::setTemporaryRoot("");
    std::error_code ec;
    // The error_code overload reports a failed removal without throwing a filesystem error out of
    // the destructor.
    std::filesystem::remove_all(root, ec);
}

std::string TempDir::file(const std::string& name) const
{
    return root + "/" + name;
}

bool writeFile(const std::string& path, const std::string& bytes)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    return static_cast<bool>(out);
}

std::string readFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

} // namespace QxTest
