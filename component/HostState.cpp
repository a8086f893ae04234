// The song kept in the host's project: saved as a project archive under "PalundoState" in the
// class-information dictionary and loaded back from it. Each save and restore goes through a
// file of its own in a private folder, so no other user and no other instance can plant or
// read what is stored.
#include "component/PelornPlugin.h"

#include "base/System.h"
#include "engine/Global.h"
#include "engine/Pelorn.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <fcntl.h>
#include <string>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace Qx {

namespace {

constexpr const char* kSaving = "Saving to host...";
constexpr const char* kSaved = "Saving to host... completed.";
constexpr const char* kSaveFailed = "ERROR: Saving to host... failed.";
constexpr const char* kLoading = "Loading from host...";
constexpr const char* kLoaded = "Loading from host... completed.";
constexpr const char* kLoadFailed = "ERROR: Loading from host... failed.";

// A folder of ours alone (mode 0700) under the preferences folder.
bool privateFolder(std::string& out)
{
    std::string folder;
    if (!System::GetPreferencesPath(folder, "HostState")) return false;
    if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) return false;
    struct stat s;
    if (::lstat(folder.c_str(), &s) != 0 || !S_ISDIR(s.st_mode) || s.st_uid != ::geteuid()) return false;
    if ((s.st_mode & 077) && ::chmod(folder.c_str(), 0700) != 0) return false;
    out = folder;
    return true;
}

// A new empty file of this save or restore alone, removed when it goes. Its extension picks
// the loader.
struct ScratchArchive
{
    std::string path;
    int fd = -1;
    bool create(const char* extension = ".zip")
    {
        std::string folder;
        return privateFolder(folder) &&
               (fd = System::CreateUniqueFile(path, folder + "/State-", extension)) >= 0;
    }
    ~ScratchArchive()
    {
        if (fd >= 0) ::close(fd);
        if (!path.empty()) ::unlink(path.c_str());
    }
};

bool readAll(int fd, std::vector<uint8_t>& bytes)
{
    struct stat s;
    if (::fstat(fd, &s) != 0 || s.st_size <= 0) return false;
    bytes.resize(size_t(s.st_size));
    size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t got = ::pread(fd, bytes.data() + done, bytes.size() - done, off_t(done));
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) return false;
        done += size_t(got);
    }
    return true;
}

bool writeAll(int fd, const uint8_t* bytes, size_t size)
{
    size_t done = 0;
    while (done < size) {
        const ssize_t put = ::write(fd, bytes + done, size - done);
        if (put < 0 && errno == EINTR) continue;
        if (put <= 0) return false;
        done += size_t(put);
    }
    return true;
}

// The song kinds a host may hand over besides a project archive; only these extensions ever
// reach the scratch file's name.
const char* songKind(CFTypeRef value)
{
    static constexpr const char* kKinds[] = {".it", ".s3m", ".xm", ".mod", ".mid", ".smf"};
    char text[8] = {};
    if (!value || CFGetTypeID(value) != CFStringGetTypeID() ||
        !CFStringGetCString(static_cast<CFStringRef>(value), text, sizeof text, kCFStringEncodingUTF8))
        return ".zip";
    for (const char* kind : kKinds)
        if (strcasecmp(text, kind) == 0) return kind;
    return ".zip";
}

// The newest "ERROR: " message the log took after it held `before` messages in total; the
// loader's own words when it gave any.
std::string newestError(const Log& log, int before, const char* fallback)
{
    const int added = std::min(log.getCount(), std::max(0, log.getTotal() - before));
    for (int k = 0; k < added; ++k) {
        std::string text = log.getNewest(k);
        if (text.rfind("ERROR: ", 0) == 0) return text;
    }
    return fallback;
}

} // namespace

void PelornPlugin::report(const char* text, Listener::Type type, float value)
{
    if (statusListener)
        statusListener->notify(text, type, value);
    else if (_global)
        _global->notify(text, type, value);
}

OSStatus PelornPlugin::SaveState(CFPropertyListRef* out)
{
    const OSStatus status = AUBase::SaveState(out);
    if (status != noErr) return status;
    report(kSaving, Listener::Status, 0.0f);

    ScratchArchive scratch;
    std::vector<uint8_t> bytes;
    // The saver's own result decides: a failed save must not pass for the song.
    bool saved = scratch.create() && engine->save(scratch.path.c_str(), SAVE_MODE(0));
    if (saved) {
        // The saver put a new file in place of the one created: read it by its name.
        const int fd = ::open(scratch.path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
        saved = fd >= 0 && readAll(fd, bytes);
        if (fd >= 0) ::close(fd);
    }
    if (!saved) {
        report(kSaveFailed, Listener::Message, 1.0f);
        return noErr;
    }
    CFDataRef data = CFDataCreate(kCFAllocatorDefault, bytes.data(), CFIndex(bytes.size()));
    CFDictionarySetValue(static_cast<CFMutableDictionaryRef>(const_cast<void*>(*out)),
                         CFStringMakeConstant(kStateKey), data);
    CFRelease(data);
    report(kSaved, Listener::Status, -1.0f);
    return noErr;
}

OSStatus PelornPlugin::RestoreState(CFPropertyListRef state)
{
    // The parameter keeps its value: the base restores everything but "data".
    CFMutableDictionaryRef copy =
        CFDictionaryCreateMutableCopy(kCFAllocatorDefault, 0, static_cast<CFDictionaryRef>(state));
    CFDictionaryRemoveValue(copy, CFStringMakeConstant("data"));
    const OSStatus status = AUBase::RestoreState(copy);
    CFRelease(copy);
    if (status != noErr) return status;

    CFTypeRef value =
        CFDictionaryGetValue(static_cast<CFDictionaryRef>(state), CFStringMakeConstant(kStateKey));
    if (CFGetTypeID(value) != CFDataGetTypeID()) return noErr;
    auto data = static_cast<CFDataRef>(value);
    if (CFDataGetLength(data) < 1) return noErr;
    report(kLoading, Listener::Status, 0.0f);

    const char* kind = songKind(
        CFDictionaryGetValue(static_cast<CFDictionaryRef>(state), CFStringMakeConstant(kStateKindKey)));
    const int before = _global ? _global->log.getTotal() : 0;
    ScratchArchive scratch;
    loadWarning.clear();
    if (!scratch.create(kind)) {
        loadMessage = kLoadFailed;
        report(kLoadFailed, Listener::Message, 1.0f);
        return noErr;
    }
    const bool written = writeAll(scratch.fd, CFDataGetBytePtr(data), size_t(CFDataGetLength(data)));
    const bool closed = ::close(scratch.fd) == 0;
    scratch.fd = -1;
    const int result = written && closed ? engine->load(scratch.path.c_str()) : 0;
    const bool loaded = result != 0;
    // The scratch file goes with this call: a song handed over by the host is no file of the
    // person's, and a save of it asks where to write.
    if (loaded) {
        engine->projectPath[0] = 0;
        engine->modulePath[0] = 0;
    }
    // A song the reader could read only in part (a file cut short) plays what is there.
    loadWarning = result == 1 && _global ? newestError(_global->log, before, "") : std::string();
    loadMessage = loaded    ? std::string()
                  : _global ? newestError(_global->log, before, kLoadFailed)
                            : kLoadFailed;
    if (loaded) {
        // The loader derived the run-time state under the song lock; once more, as after any load.
        if (engine->song.lock(Pelorn::kLoadLockTimeout)) {
            engine->init();
            engine->song.unlock();
        }
    }
    report(loaded ? kLoaded : kLoadFailed, loaded ? Listener::Status : Listener::Message,
           loaded ? -1.0f : 1.0f);
    return noErr;
}

double PelornPlugin::songLength()
{
    return songTime(-1);
}

double PelornPlugin::songTime(int order, int* rows)
{
    Pelorn& e = *engine;
    if (rows) *rows = 0;
    if (!e.song.lock(Pelorn::kLoadLockTimeout)) return order < 0 ? 0.0 : -1.0;
    const PelornPlaylist& timeline = e.songTimeline;
    const int rowsPerBeat = e.song.rowsPerQuarter > 0 ? e.song.rowsPerQuarter : 4;
    const bool trackerSpeed = e.song.trackerSpeed == 1;
    const double tickRate = e.song.ticksInFrames ? double(e.sampleRate) : 0.0;
    double seconds = 0.0;
    bool found = order < 0;
    for (int i = 0; i < timeline.length; ++i) {
        if (order >= 0 && int(timeline.slots[i].source) == order) {
            found = true;
            if (rows) *rows = i;
            break;
        }
        seconds += timeline.getRowLength(unsigned(i), rowsPerBeat, trackerSpeed, tickRate);
    }
    e.song.unlock();
    return found ? seconds : -1.0;
}

} // namespace Qx
