#pragma once
// A fresh temporary folder for one test, removed with everything in it afterwards.
// It also becomes the root of all user folders (data, documents, state, temporary), so nothing
// a test writes lands in the real home folder.
#include <string>

namespace QxTest {

class TempDir
{
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    const std::string& path() const { return root; }
    // root + "/" + name
    std::string file(const std::string& name) const;

private:
    std::string root;
};

// Writes bytes to a file, creating or replacing it; false on failure.
bool writeFile(const std::string& path, const std::string& bytes);
// Reads a whole file; empty when missing.
std::string readFile(const std::string& path);

} // namespace QxTest
