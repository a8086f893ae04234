/*
 * Picks the file name for an archive, then builds the archive from two scratch files, closing the
 * XML before it is zipped and renaming only when every earlier step succeeded.
 */
#include "instruments/ScratchArchive.h"

#include <cstring>
#include <strings.h>

#include "base/System.h"
#include "model/XMLTag.h"
#include "model/Zip.h"

namespace Qx {

namespace {

bool endsWith(const std::string& s, const char* ending)
{
    const size_t n = std::strlen(ending);
    // The length test comes first, so the pointer never starts before a shorter string.
    return s.size() >= n && strcasecmp(s.c_str() + s.size() - n, ending) == 0;
}

} // namespace

// A null or empty path yields the extension alone.
std::string archiveTarget(const char* path, const char* extension)
{
    std::string target = path ? path : "";
    if (!endsWith(target, extension) && !endsWith(target, ".zip")) target += extension;
    return target;
}

bool writeScratchArchive(const std::string& target, const char* entry,
                         const std::function<bool(FILE* xml, const char* archive)>& write)
{
    const size_t slash = target.find_last_of("/\\");
    // The folder keeps its slash, "a/b.zip" giving "a/"; sharing the target's folder keeps the
    // rename within one directory.
    const std::string folder = slash == std::string::npos ? std::string() : target.substr(0, slash + 1);
    // Scratch files are made afresh, never opened through a name someone else could plant; the
    // empty archive file is written as a new archive.
    std::string xml, zip;
    if (!System::ReserveUniqueFile(xml, folder + "~zelkxml", ".tmp")) return false;
    if (!System::ReserveUniqueFile(zip, folder + "~zelkzip", ".tmp")) {
        std::remove(xml.c_str());
        return false;
    }
    FILE* file = std::fopen(xml.c_str(), "w");
    if (!file) {
        std::remove(xml.c_str());
        std::remove(zip.c_str());
        return false;
    }
    // The indent level outlives this call, so the caller's value is put back after writing from
    // zero.
    const int indent = xmlIndentLevel();
    xmlIndentLevel() = 0;
    bool ok = write(file, zip.c_str());
    xmlIndentLevel() = indent;
    ok = std::ferror(file) == 0 && ok;
    // fclose stands left of ok so that it runs even after a failure, and its flush can still
    // report a write error.
    ok = std::fclose(file) == 0 && ok;
    ok = ok && ZIP::zip(xml.c_str(), zip.c_str(), entry);
    std::remove(xml.c_str());
    ok = ok && std::rename(zip.c_str(), target.c_str()) == 0;
    // After a successful rename this name no longer exists and the call does nothing.
    std::remove(zip.c_str());
    return ok;
}

} // namespace Qx
