/*
 * Answers where the user's folders lie, what the time is and which release the system runs. A
 * value given to a setter wins; otherwise the answer is worked out on that call from the
 * environment or the system, so nothing is cached and a change shows on the next call. The
 * overriding texts share gMutex, while the clock source is an atomic pointer. Some functions only
 * build a name; others pass it through createDirectories and answer empty text on failure.
 */
#include "platform/foundation/Foundation.h"

#include <atomic>
#include <cstdlib>
#include <mutex>
#include <sys/stat.h>
#include <sys/time.h>
#include <sys/utsname.h>

namespace Platform::Foundation {
namespace {
std::mutex gMutex;
std::string gUserDataRoot;
std::string gTemporaryRoot;
std::string gUserRoot;
std::string gOSRelease;
std::atomic<WallClockSource> gWallClock{nullptr};

// A variable set to empty text counts as unset, so callers need only test for empty.
std::string env(const char* name)
{
    const char* v = std::getenv(name);
    return v && *v ? std::string(v) : std::string();
}

bool isDirectory(const std::string& path)
{
    struct stat st;
    return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// Hands out a copy, so the lock is gone before the caller goes on. gMutex is not recursive: a
// caller must not hold it.
std::string userRoot()
{
    std::lock_guard<std::mutex> g(gMutex);
    return gUserRoot;
}

// A folder of the user: below the test root when one is set, else from the environment
// variable, else below the home folder; empty when there is no home.
std::string userFolder(const char* testName, const char* variable, const char* underHome)
{
    std::string root = userRoot();
    if (!root.empty()) return root + "/" + testName;
    std::string v = env(variable);
    if (!v.empty()) return v;
    std::string home = env("HOME");
    return home.empty() ? std::string() : home + "/" + underHome;
}

std::string createdOrEmpty(const std::string& folder)
{
    return !folder.empty() && createDirectories(folder) ? folder : std::string();
}
} // namespace

std::string userDataRoot()
{
    {
        std::lock_guard<std::mutex> g(gMutex);
        if (!gUserDataRoot.empty()) return gUserDataRoot;
        if (!gUserRoot.empty()) return gUserRoot + "/data";
    }
    std::string xdg = env("XDG_DATA_HOME");
    if (!xdg.empty()) return xdg;
    std::string home = env("HOME");
    // Without a home the answer is "/tmp/.local/share", not empty text.
    return (home.empty() ? std::string("/tmp") : home) + "/.local/share";
}

void setUserDataRoot(const std::string& root)
{
    std::lock_guard<std::mutex> g(gMutex);
    gUserDataRoot = root;
}

std::string temporaryRoot()
{
    {
        std::lock_guard<std::mutex> g(gMutex);
        if (!gTemporaryRoot.empty()) return gTemporaryRoot;
        if (!gUserRoot.empty()) return gUserRoot + "/tmp";
    }
    std::string t = env("TMPDIR");
    return t.empty() ? std::string("/tmp") : t;
}

void setTemporaryRoot(const std::string& root)
{
    std::lock_guard<std::mutex> g(gMutex);
    gTemporaryRoot = root;
}

bool createDirectories(const std::string& path, unsigned mode)
{
    if (path.empty()) return false;
    if (isDirectory(path)) return true;
    std::string::size_type pos = 0;
    // Searching from pos + 1 skips a leading slash: "/a/b" makes "/a" here and the whole path
    // below. The results of mkdir are ignored, since another process may have made the folder
    // first; the last isDirectory decides.
    while ((pos = path.find('/', pos + 1)) != std::string::npos) {
        std::string part = path.substr(0, pos);
        if (!isDirectory(part)) mkdir(part.c_str(), mode);
    }
    mkdir(path.c_str(), mode);
    return isDirectory(path);
}

std::string applicationGroupPath(const std::string& group)
{
    bool testRoot;
    {
        std::lock_guard<std::mutex> g(gMutex);
        // The lock must end with this block, because userDataRoot below takes the same mutex.
        testRoot = !gUserDataRoot.empty() || !gUserRoot.empty();
    }
    std::string runtime = testRoot ? std::string() : env("XDG_RUNTIME_DIR");
    std::string base = runtime.empty() ? userDataRoot() : runtime;
    return base + "/" + group;
}

std::string applicationGroupContainer(const std::string& group)
{
    std::string folder = applicationGroupPath(group);
    if (!createDirectories(folder, 0700)) return std::string();
    // createDirectories leaves the mode of an existing folder alone, so it is set again here.
    chmod(folder.c_str(), 0700);
    return folder;
}

void setUserRoot(const std::string& root)
{
    std::lock_guard<std::mutex> g(gMutex);
    gUserRoot = root;
}

std::string homeFolder()
{
    std::string root = userRoot();
    return root.empty() ? env("HOME") : root;
}

std::string documentsFolder()
{
    return createdOrEmpty(userFolder("Documents", "XDG_DOCUMENTS_DIR", "Documents"));
}

std::string logFolder()
{
    std::string state = userFolder("state", "XDG_STATE_HOME", ".local/state");
    // Without the test, an empty state folder would become "/Logs" at the file system's root.
    return state.empty() ? state : createdOrEmpty(state + "/Logs");
}

int64_t wallClockMicroseconds()
{
    // Loaded once, so the pointer tested is the one called even if a setter runs meanwhile.
    if (WallClockSource s = gWallClock.load(std::memory_order_acquire)) return s();
    timeval tv;
    if (gettimeofday(&tv, nullptr) != 0) return -1;
    return int64_t(tv.tv_sec) * 1000000 + tv.tv_usec;
}

void setWallClockSource(WallClockSource source)
{
    gWallClock.store(source, std::memory_order_release);
}

std::string osRelease()
{
    {
        std::lock_guard<std::mutex> g(gMutex);
        if (!gOSRelease.empty()) return gOSRelease;
    }
    utsname name;
    return uname(&name) == 0 ? std::string(name.release) : std::string();
}

void setOSRelease(const std::string& release)
{
    std::lock_guard<std::mutex> g(gMutex);
    gOSRelease = release;
}

} // namespace Platform::Foundation
