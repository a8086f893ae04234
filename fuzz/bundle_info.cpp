// A component bundle's "Info.xml" as the host library reads it.
#include <cstddef>
#include <cstdint>
#include <string>

#include "tools/qxhost/HostLibrary.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    QxHost::BundleInfo info;
    std::string error;
    if (QxHost::parseBundleInfo(reinterpret_cast<const char*>(data), size, info, error)) {
        // What was accepted stays inside the bundle and names a function.
        if (info.library.empty() || info.library.front() == '/' || info.factory.empty()) __builtin_trap();
        const std::string path = "/" + info.library + "/";
        if (path.find("/../") != std::string::npos || path.find("/./") != std::string::npos ||
            path.find("//") != std::string::npos)
            __builtin_trap();
    }
    return 0;
}
