// Helpers of the project archive: target names, history entry names and putting a finished
// archive in place.
#include "model/ProjectArchive.h"

#include "base/MemoryFile.h"
#include "base/System.h"
#include "model/ElementIO.h"
#include "model/FileKind.h"
#include "model/XMLTag.h"
#include "model/Zip.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

namespace Qx {

namespace ProjectArchive {

int (*renameFile)(const char* from, const char* to) = &std::rename;

bool hasExtension(const char* path, const char* extension)
{
    const size_t n = std::strlen(path), e = std::strlen(extension);
    return n >= e && strcasecmp(path + n - e, extension) == 0;
}

bool targetPath(const char* path, SAVE_MODE mode, std::string& out)
{
    if (!path || !*path) return false;
    std::string target = path;
    if (mode == SAVE_BUNDLE) {
        if (!hasExtension(path, ".kvu")) target += ".kvu";
    } else if (!hasExtension(path, ".zip") && !hasExtension(path, ".kv")) {
        target += ".kv";
    }
    // A longer path would not fit the buffers that every reader of paths uses.
    if (target.size() > size_t(System::kPathSize - 1)) return false;
    out = std::move(target);
    return true;
}

std::string historyName(int year, int month, int day, int hour, int minute, int second)
{
    char name[64];
    std::snprintf(name, sizeof name, "Module_%.4d-%.2d-%.2d_%.2dh%.2dm%.2d.xml", year, month, day, hour,
                  minute, second);
    return name;
}

void (*saveStep)(const char* step) = nullptr;

void reachStep(const char* step)
{
    if (saveStep) saveStep(step);
}

namespace {

// The permissions a new file gets from the process's file-creation mask.
mode_t defaultMode()
{
    mode_t mask = 022;
    if (FILE* f = std::fopen("/proc/self/status", "r")) {
        char line[128];
        unsigned value;
        while (std::fgets(line, sizeof line, f))
            if (std::sscanf(line, "Umask: %o", &value) == 1) mask = mode_t(value);
        std::fclose(f);
    }
    return 0666 & ~mask;
}

// Copies a file into an open descriptor and makes it reach the disk.
bool copyInto(const char* from, int fd)
{
    FILE* in = std::fopen(from, "rb");
    if (!in) return false;
    char buffer[65536];
    bool ok = true;
    size_t n;
    while (ok && (n = std::fread(buffer, 1, sizeof buffer, in)) > 0) {
        for (size_t done = 0; ok && done < n;) {
            const ssize_t w = ::write(fd, buffer + done, n - done);
            if (w < 0 && errno == EINTR) continue;
            ok = w > 0;
            if (ok) done += size_t(w);
        }
    }
    ok = ok && !std::ferror(in);
    std::fclose(in);
    return ::fsync(fd) == 0 && ok;
}

// The new archive's bytes reach the disk before its name replaces the old one.
void syncFile(const char* path)
{
    const int fd = ::open(path, O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) return;
    ::fsync(fd);
    ::close(fd);
}

} // namespace

bool replaceFile(const char* fresh, const char* target)
{
    // Saving through a link writes the file it names, and the link stays.
    std::string place = target;
    struct stat st;
    if (::lstat(target, &st) == 0 && S_ISLNK(st.st_mode)) {
        char real[PATH_MAX];
        if (::realpath(target, real)) place = real;
    }
    // The new file keeps the permissions of the one it replaces.
    const mode_t mode = ::stat(place.c_str(), &st) == 0 ? (st.st_mode & 07777) : defaultMode();
    if (::chmod(fresh, mode) != 0) return false;
    syncFile(fresh);
    // A rename is atomic on one file system; the old target stays until it succeeds.
    if (renameFile(fresh, place.c_str()) == 0) return true;
    // Across file systems: a copy beside the target, in a file of its own, then a rename there.
    std::string beside;
    const int fd = System::CreateUniqueFile(beside, place + ".~", ".tmp");
    if (fd < 0) return false;
    bool ok = copyInto(fresh, fd) && ::fchmod(fd, mode) == 0;
    ok = ::close(fd) == 0 && ok;
    if (!ok || renameFile(beside.c_str(), place.c_str()) != 0) {
        std::remove(beside.c_str());
        return false;
    }
    std::remove(fresh);
    return true;
}

namespace {

// The samples that mode 0 stores under their file names, by number (from 1), each with the
// single-sample instrument that stores it.
std::map<int, int> fileSamples(const PelornModule& song)
{
    const PelornInstruments& set = song.instruments;
    const PelornSample* samples = set.samples();
    std::map<int, int> stored;
    std::vector<std::string> written;
    for (int i = 0; i < PelornModule::kInstruments && i < set.count(); i++) {
        const PelornInstrument& in = set[i];
        if (!in.isSingleSample() || in.midiOut) continue;
        const int first = in.keyMap.keySample(0);
        const long long number = first >= 1 ? first : in.defaultSample();
        if (number < 1 || number > set.sampleCount()) continue;
        const PelornSampleFile& data = samples[number - 1].data;
        if (samples[number - 1].isEmpty() || data.filename.empty()) continue;
        // One entry per name: instruments sharing a sample store it once.
        if (std::find(written.begin(), written.end(), data.filename) != written.end()) continue;
        written.push_back(data.filename);
        const int kind = isSample(data.filename.c_str());
        if (kind >= 1 && kind != 2) stored.emplace(int(number), i);
    }
    return stored;
}

} // namespace

bool addSoundData(const PelornModule& song, const char* archive, SAVE_MODE mode)
{
    const PelornInstruments& set = song.instruments;
    const PelornSample* samples = set.samples();
    bool ok = true;
    if (mode == SAVE_EMBEDDED) {
        for (int s = 0; s < PelornModule::kSamples && s < set.sampleCount(); s++)
            if (!samples[s].isEmpty() && !samples[s].data.saveEntry(archive, s)) ok = false;
        return ok;
    }
    if (mode == SAVE_BUNDLE) {
        // The samples of every instrument in use, the library's included; a number that two
        // sets both use is stored once, first come.
        auto usage = std::make_unique<PelornModule::Usage>();
        std::memset(usage.get(), 0, sizeof(PelornModule::Usage));
        song.getUsage(*usage, false);
        std::set<int> stored;
        for (int slot = 0; slot < PelornModule::kInstrumentSlots; slot++) {
            if (!usage->instruments[slot]) continue;
            set.forEachSample(slot, [&](int number, const PelornSample& s) {
                if (stored.insert(number).second && !s.data.saveEntry(archive, number)) ok = false;
            });
        }
        return ok;
    }
    if (mode != SAVE_NORMAL) return true;
    for (const auto& [number, in] : fileSamples(song)) {
        (void)in;
        if (!samples[number - 1].data.save(archive)) ok = false;
    }
    return ok;
}

bool carriesSound(const PelornModule& song)
{
    const PelornInstruments& set = song.instruments;
    const std::map<int, int> carried = fileSamples(song);
    for (int i = 0; i < PelornModule::kInstruments && i < set.count(); i++) {
        const PelornInstrument& in = set[i];
        if (in.isEmpty()) continue;
        std::map<int, int> used;
        in.getSampleMap(used);
        for (const auto& [number, order] : used) {
            (void)order;
            if (number < 1 || number > set.sampleCount() || set.samples()[number - 1].isEmpty()) continue;
            // The reload points a single-sample instrument at its own file only.
            const auto c = carried.find(number);
            if (c == carried.end() || c->second != i) return false;
        }
    }
    for (int s = 0; s < PelornModule::kSamples && s < set.sampleCount(); s++)
        if (!set.samples()[s].isEmpty() && carried.find(s + 1) == carried.end()) return false;
    return true;
}

} // namespace ProjectArchive

} // namespace Qx
