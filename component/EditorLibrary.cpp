/*
 * Derives the path of a bundle's Linux library from the bundle's own name and opens it at most
 * once. One mutex covers lookup, load and record, so two threads cannot both open it.
 */
#include "component/EditorLibrary.h"

#include <dlfcn.h>
#include <map>
#include <mutex>
#include <sys/stat.h>

namespace Qx {

bool loadEditorLibrary(const std::string& bundle, std::string& error)
{
    std::string name = bundle.substr(bundle.find_last_of('/') + 1);
    // The suffix ".bundle" has 7 characters and is cut only at the end: "A.bundle" gives "A",
    // "A.bundle.x" stays whole.
    if (const size_t dot = name.rfind(".bundle"); dot != std::string::npos && dot + 7 == name.size())
        name.erase(dot);
    const std::string library = bundle + "/Contents/Linux/" + name + ".so";
    static std::mutex mutex;
    static std::map<std::string, void*> loaded;
    std::lock_guard<std::mutex> hold(mutex);
    if (loaded.count(library)) return true;
    struct stat info
    {
    };
    if (::stat(library.c_str(), &info) != 0) return true;
    // Never closed: views and the class registration live as long as the process.
    void* handle = ::dlopen(library.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!handle) {
        const char* why = ::dlerror();
        error = why ? why : "unknown reason";
        return false;
    }
    loaded[library] = handle;
    return true;
}

} // namespace Qx
