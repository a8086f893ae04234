/*
 * The first scratch() call runs makeScratch() and keeps its path in a local static, so the roots
 * are redirected and the exit handler registered just once; scratchFile() triggers the same
 * set-up.
 */
#include "fuzz/FuzzSupport.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <system_error>

#include "platform/foundation/Foundation.h"

namespace QxFuzz {

namespace {

std::string makeScratch()
{
    std::string pattern = std::filesystem::temp_directory_path().string() + "/qxfuzz.XXXXXX";
    if (!mkdtemp(pattern.data())) std::abort();
    Platform::Foundation::setUserDataRoot(pattern);
    Platform::Foundation::setTemporaryRoot(pattern);
    // Static because atexit takes a captureless function; built before the handler is registered,
    // so it outlives it.
    static const std::string removeAtExit = pattern;
    std::atexit([] {
        std::error_code ignored;
        std::filesystem::remove_all(removeAtExit, ignored);
    });
    return pattern;
}

} // namespace

const std::string& scratch()
{
    static const std::string root = makeScratch();
    return root;
}

std::string scratchFile(const std::string& name)
{
    return scratch() + "/" + name;
}

bool writeBytes(const std::string& path, const void* data, size_t size)
{
    FILE* file = std::fopen(path.c_str(), "wb");
    if (!file) return false;
    const bool ok = std::fwrite(data, 1, size, file) == size;
    // fclose comes first, so a short write still closes the file.
    return std::fclose(file) == 0 && ok;
}

} // namespace QxFuzz
