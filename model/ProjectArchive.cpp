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

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <string>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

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

bool copyFile(const char* from, const char* to)
{
    FILE* in = std::fopen(from, "rb");
    if (!in) return false;
    FILE* out = std::fopen(to, "wb");
    if (!out) {
        std::fclose(in);
        return false;
    }
    char buffer[65536];
    bool ok = true;
    size_t n;
    while (ok && (n = std::fread(buffer, 1, sizeof buffer, in)) > 0)
        ok = std::fwrite(buffer, 1, n, out) == n;
    ok = ok && !std::ferror(in);
    std::fclose(in);
    ok = std::fflush(out) == 0 && ::fsync(fileno(out)) == 0 && ok;
    ok = std::fclose(out) == 0 && ok;
    if (!ok) std::remove(to);
    return ok;
}

// The new archive's bytes reach the disk before its name replaces the old one.
static void syncFile(const char* path)
{
    FILE* f = std::fopen(path, "rb");
    if (!f) return;
    ::fsync(fileno(f));
    std::fclose(f);
}

bool replaceFile(const char* fresh, const char* target)
{
    syncFile(fresh);
    // A rename is atomic on one file system; the old target stays until it succeeds.
    if (renameFile(fresh, target) == 0) return true;
    // Across file systems: a copy beside the target first, then a rename there.
    std::string beside = std::string(target) + ".~" + std::to_string(::getpid()) + ".tmp";
    if (beside.size() > size_t(System::kPathSize - 1) || !copyFile(fresh, beside.c_str())) return false;
    if (renameFile(beside.c_str(), target) != 0) {
        std::remove(beside.c_str());
        return false;
    }
    std::remove(fresh);
    return true;
}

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
    if (mode != SAVE_NORMAL) return true;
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
        if (kind >= 1 && kind != 2 && !data.save(archive)) ok = false;
    }
    return ok;
}

} // namespace ProjectArchive

} // namespace Qx
