/*
 * Sorts paths, and data already in memory, into the kinds of file the program can open. The
 * extension alone decides for plain formats; archive extensions are shared by several kinds, so
 * there the archive must also hold the document that marks the kind. isSong builds on isModule,
 * and isCompressed on both isArchive and isModule, so a change to one answer reaches the others.
 */
#include "model/FileKind.h"

#include "model/Zip.h"

#include <cstdio>
#include <cstring>
#include <strings.h>
#include <sys/stat.h>

namespace Qx {

namespace {

// Working copies of paths hold at most this many characters.
constexpr size_t kMaxPath = 1023;

const char* extension(const char* path)
{
    return std::strrchr(path, '.');
}

bool hasExtension(const char* path, const char* ext)
{
    const char* e = extension(path);
    return e && strcasecmp(e, ext) == 0;
}

const char* fileName(const char* path)
{
    const char* slash = std::strrchr(path, '/');
    return slash ? slash + 1 : path;
}

// True when the archive holds an entry of that name, ignoring case; one lookup, no listing.
bool archiveHolds(const char* path, const char* name)
{
    ZIP::Walk archive;
    return archive.open(path) && archive.find(name, true);
}

} // namespace

bool isArchive(const char* path)
{
    if (!path || !*path) return false;
    const char* e = extension(path);
    if (!e) return false;
    // The prefix test takes in ".kv", ".kvu", ".kvi" and ".kvs" at once; ".kvy" names a playlist
    // and has to be ruled out by itself.
    bool kind = strcasecmp(e, ".zip") == 0 || (strncasecmp(e, ".kv", 3) == 0 && strcasecmp(e, ".kvy") != 0);
    if (!kind) return false;
    struct stat st;
    // The stat comes before any opening, so a folder or device named like an archive is turned
    // down here.
    if (stat(path, &st) != 0 || !S_ISREG(st.st_mode) || st.st_size < 17) return false;
    return isZip(path);
}

bool isCompressed(const char* path)
{
    if (!path) return false;
    const char* sep = std::strstr(path, "::");
    if (!sep) return false;
    // The first "::" splits the path: "songs.kv::drum.wav" gives n = 8 and the archive "songs.kv".
    size_t n = size_t(sep - path);
    // At n = 1023 the terminator still lands on the last byte of the buffer; longer names are
    // refused rather than cut, since a cut name could match another file.
    if (n > kMaxPath) return false;
    char archive[kMaxPath + 1];
    std::memcpy(archive, path, n);
    archive[n] = 0;
    // Tracker modules such as ".it" pass by extension alone, without the file being touched.
    return isArchive(archive) || isModule(archive) != 0;
}

int isModule(const char* path)
{
    if (!path) return 0;
    const char* e = extension(path);
    if (!e) return 0;
    if (strcasecmp(e, ".it") == 0) return 2;
    if (strcasecmp(e, ".xm") == 0) return 4;
    if (strcasecmp(e, ".s3m") == 0) return 3;
    if (strcasecmp(e, ".mod") == 0) return 5;
    if (strcasecmp(e, ".kvu") == 0) return archiveHolds(path, "module.xml") ? 7 : 0;
    if (strcasecmp(e, ".zip") == 0 || strcasecmp(e, ".kv") == 0)
        return archiveHolds(path, "module.xml") ? 1 : 0;
    return 0;
}

int isSong(const char* path)
{
    if (!path || !extension(path)) return 0;
    if (hasExtension(path, ".mid") || hasExtension(path, ".smf")) return 6;
    return isModule(path);
}

bool isDirectory(const char* path)
{
    struct stat st;
    return path && stat(path, &st) == 0 && S_ISDIR(st.st_mode);
}

bool isZip(const char* path)
{
    if (!path) return false;
    FILE* f = std::fopen(path, "rb");
    if (!f) return false;
    char b[2];
    bool ok = std::fread(b, 1, 2, f) == 2 && b[0] == 'P' && b[1] == 'K';
    std::fclose(f);
    return ok;
}

bool isSoundFont(const char* path)
{
    return path && hasExtension(path, ".sf2");
}

bool isAnalysis(const char* path)
{
    return path && hasExtension(path, ".kw");
}

bool isPlaylist(const char* path)
{
    return path && hasExtension(path, ".kvy");
}

int isSample(CMemoryFile& file)
{
    if (file.startsWith("PK")) {
        file.skip(2);
        return 2;
    }
    if (file.startsWith("RIFF")) {
        // The four signature bytes and the length field must both be there before they are read; a
        // shorter rest is used up whole.
        if (file.remaining() < 8) {
            file.seek(file.size);
            return 0;
        }
        file.skip(4);
        const uint32_t length = file.readLE<uint32_t>();
        // A refused RIFF block leaves the position behind its length field, not back at the start,
        // so a caller that wants to try another reader must seek first.
        if (length == 0 || !file.startsWith("WAVE")) return 0;
        file.skip(4);
        return 1;
    }
    if (file.startsWith("fLaC")) {
        file.skip(4);
        return 3;
    }
    if (file.startsWith("OggS")) {
        file.skip(4);
        return 4;
    }
    return 0;
}

int isSample(const char* path)
{
    if (!path) return 0;
    bool folder = std::strchr(path, '/') != nullptr;
    const char* f = fileName(path);
    // macOS writes companion files with the prefix "._" beside real ones; they carry the same
    // extension but hold no audio. The test applies only to paths with a folder part.
    if (folder && std::strncmp(f, "._", 2) == 0) return 0;
    if (hasExtension(path, ".wav")) return 1;
    if (folder && std::strcmp(f, "~zelkwav.tmp") == 0) return 1;
    if (!extension(path)) return 0;
    if (hasExtension(path, ".flac")) return 3;
    if (hasExtension(path, ".ogg")) return 4;
    if (hasExtension(path, ".zip") || hasExtension(path, ".kvs"))
        return archiveHolds(path, "sample.xml") ? 2 : 0;
    return 0;
}

int isInstrument(const char* path)
{
    if (!path) return 0;
    const char* e = extension(path);
    if (e) {
        if (strcasecmp(e, ".sfz") == 0) return 2;
        // The last dot of "bank.sf2::Preset" starts ".sf2::Preset", hence the comparison of four
        // characters only; the "::" keeps a bare bank from counting as an instrument.
        if (strncasecmp(e, ".sf2", 4) == 0 && std::strstr(path, "::")) return 3;
    }
    bool archive = e && (strcasecmp(e, ".zip") == 0 || strcasecmp(e, ".kvi") == 0);
    // The temporary name stands in for an archive extension, but its contents must still pass the
    // lookup below.
    if (!archive && std::strcmp(fileName(path), "~zelkzip.tmp") != 0) return 0;
    return archiveHolds(path, "instrument.xml") ? 1 : 0;
}

} // namespace Qx
