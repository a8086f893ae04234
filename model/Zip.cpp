#include "model/Zip.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <memory>
#include <new>
#include <string>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utime.h>
#include <vector>

#include <minizip/ioapi.h>
#include <minizip/unzip.h>
#include <minizip/zip.h>

#include "base/MemoryFile.h"

namespace Qx {

namespace {

constexpr size_t kTransfer = 16384;
constexpr size_t kMaxPath = 1023;
constexpr int kMaxSamples = 2000;
// The best that Deflate can do is about 1032 to 1; anything that claims more is not honest.
constexpr uint64_t kMaxDeflateRatio = 1032;

bool validName(const char* entry)
{
    return entry && *entry && std::strlen(entry) <= ZIP::kMaxEntryName;
}

bool validPath(const char* path)
{
    return path && *path && std::strlen(path) <= kMaxPath;
}

// General-purpose bit 11: the entry's name is UTF-8. Plain ASCII names go without it, as always.
constexpr uLong kUTF8Name = 1u << 11;

uLong nameFlag(const char* entry)
{
    for (const unsigned char* p = reinterpret_cast<const unsigned char*>(entry); *p; ++p)
        if (*p >= 0x80) return kUTF8Name;
    return 0;
}

// Our copy of the library's record of an entry.
ZIP::unz_file_info_s copyInfo(const unz_file_info64& i)
{
    return ZIP::unz_file_info_s{i.version,
                                i.version_needed,
                                i.flag,
                                i.compression_method,
                                i.dosDate,
                                i.crc,
                                i.compressed_size,
                                i.uncompressed_size,
                                i.size_filename,
                                i.size_file_extra,
                                i.size_file_comment,
                                i.disk_num_start,
                                i.internal_fa,
                                i.external_fa,
                                int(i.tmu_date.tm_sec),
                                int(i.tmu_date.tm_min),
                                int(i.tmu_date.tm_hour),
                                int(i.tmu_date.tm_mday),
                                int(i.tmu_date.tm_mon),
                                int(i.tmu_date.tm_year)};
}

// Opens a new entry for writing; raw entries take compressed bytes as they stand.
bool openEntry(zipFile zf, const char* entry, unsigned long stamp, int method, int level, bool raw,
               uint64_t size = 0)
{
    zip_fileinfo info{};
    info.dosDate = stamp;
    return zipOpenNewFileInZip4_64(zf, entry, &info, nullptr, 0, nullptr, 0, nullptr, method, level,
                                   raw ? 1 : 0, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY, nullptr, 0, 0,
                                   nameFlag(entry), size >= 0xFFFFFFFFull ? 1 : 0) == ZIP_OK;
}

// Hands data to an open entry in pieces the library's int sizes can take.
bool writeEntry(zipFile zf, const void* bytes, size_t n)
{
    while (n > 0) {
        unsigned part = n > (1u << 30) ? (1u << 30) : unsigned(n);
        if (zipWriteInFileInZip(zf, bytes, part) != ZIP_OK) return false;
        bytes = static_cast<const unsigned char*>(bytes) + part;
        n -= part;
    }
    return true;
}

uint32_t dosStampOf(const std::tm& t)
{
    return dostime(t.tm_year + 1900, t.tm_mon + 1, t.tm_mday, t.tm_hour, t.tm_min, t.tm_sec);
}

// --- reading an archive held in memory through the library's I/O functions ---

// A view of the archive's bytes of its own, so that the library's reads are bounded by them.
struct MemoryStream
{
    CMemoryFile bytes;
};

voidpf ZCALLBACK memoryOpen(voidpf opaque, const void* /*name*/, int mode)
{
    auto* archive = static_cast<const CMemoryFile*>(opaque);
    // Archives in memory are only ever read.
    if (!archive || !archive->data || (mode & ZLIB_FILEFUNC_MODE_WRITE) || (mode & ZLIB_FILEFUNC_MODE_CREATE))
        return nullptr;
    auto* stream = new (std::nothrow) MemoryStream;
    if (stream) stream->bytes.view(archive->data, archive->size);
    return stream;
}

uLong ZCALLBACK memoryRead(voidpf, voidpf stream, void* buf, uLong size)
{
    CMemoryFile& bytes = static_cast<MemoryStream*>(stream)->bytes;
    const uLong n = size < bytes.remaining() ? size : uLong(bytes.remaining());
    bytes.read(buf, n);
    return n;
}

uLong ZCALLBACK memoryWrite(voidpf, voidpf, const void*, uLong)
{
    return 0;
}

ZPOS64_T ZCALLBACK memoryTell(voidpf, voidpf stream)
{
    return static_cast<MemoryStream*>(stream)->bytes.offset();
}

long ZCALLBACK memorySeek(voidpf, voidpf stream, ZPOS64_T offset, int origin)
{
    CMemoryFile& bytes = static_cast<MemoryStream*>(stream)->bytes;
    uint64_t base;
    switch (origin) {
    case ZLIB_FILEFUNC_SEEK_SET:
        base = 0;
        break;
    case ZLIB_FILEFUNC_SEEK_CUR:
        base = bytes.offset();
        break;
    case ZLIB_FILEFUNC_SEEK_END:
        base = bytes.size;
        break;
    default:
        return -1;
    }
    if (offset > bytes.size || base > bytes.size - offset) return -1;
    bytes.seek(uint32_t(base + offset));
    return 0;
}

int ZCALLBACK memoryClose(voidpf, voidpf stream)
{
    delete static_cast<MemoryStream*>(stream);
    return 0;
}

int ZCALLBACK memoryError(voidpf, voidpf)
{
    return 0;
}

// The archive's end record, found and checked before the library is trusted with the archive: it
// must lie wholly inside the data with its comment ending exactly at the end, and the directory it
// points at must lie before it. A cut or padded archive fails here.
struct EndRecord
{
    uint64_t entries = 0;
    uint64_t position = 0;
};

// tail holds the last n bytes of an archive of `size` bytes (n is at most kEndSearch). No end
// record that ends the bytes: more bytes are needed; one whose directory does not lie before it:
// not an archive.
Probe findEndRecord(const unsigned char* tail, size_t n, uint64_t size, EndRecord& out)
{
    if (n < 22) return Probe::NeedMoreBytes;
    for (size_t i = n - 22 + 1; i-- > 0;) {
        CMemoryFile record(tail + i, uint32_t(n - i));
        if (!record.readMagic("PK\x05\x06")) continue;
        record.skip(6); // the disk numbers and this disk's entry count
        const uint16_t entries = record.readLE<uint16_t>();
        const uint32_t dirSize = record.readLE<uint32_t>(), dirOffset = record.readLE<uint32_t>();
        const uint16_t comment = record.readLE<uint16_t>();
        if (record.overrun() || i + 22 + comment != n) continue;
        const uint64_t at = size - n + i;
        // ZIP64 archives keep the real figures elsewhere; the library checks those.
        const bool zip64 = dirSize == 0xFFFFFFFFu || dirOffset == 0xFFFFFFFFu || entries == 0xFFFF;
        if (!zip64 && uint64_t(dirOffset) + dirSize > at) return Probe::No;
        out.entries = entries;
        out.position = at;
        return Probe::Yes;
    }
    return Probe::NeedMoreBytes;
}

constexpr size_t kEndSearch = 22 + 0xFFFF;

// An archive starts with an entry's local header, or with the end record when it has none.
Probe probeStart(const unsigned char* head, size_t n)
{
    const Probe entry = probeMagic(head, n, "PK\x03\x04");
    return entry != Probe::No ? entry : probeMagic(head, n, "PK\x05\x06");
}

Probe probeArchive(const unsigned char* head, size_t headSize, const unsigned char* tail, size_t n,
                   uint64_t size, EndRecord& out)
{
    const Probe start = probeStart(head, headSize);
    return start == Probe::Yes ? findEndRecord(tail, n, size, out) : start;
}

bool findEndRecord(const char* path, uint64_t& size, EndRecord& out)
{
    FILE* f = std::fopen(path, "rb");
    if (!f) return false;
    struct stat st;
    bool ok = fstat(fileno(f), &st) == 0 && S_ISREG(st.st_mode);
    if (ok) {
        size = uint64_t(st.st_size);
        size_t n = size < kEndSearch ? size_t(size) : kEndSearch;
        std::vector<unsigned char> tail(n);
        unsigned char head[4] = {};
        const size_t headSize = std::fread(head, 1, sizeof head, f);
        ok = fseeko(f, off_t(size - n), SEEK_SET) == 0 && std::fread(tail.data(), 1, n, f) == n &&
             probeArchive(head, headSize, tail.data(), n, size, out) == Probe::Yes;
    }
    std::fclose(f);
    return ok;
}

Probe probeWithEnd(const unsigned char* bytes, size_t size, EndRecord& end)
{
    const size_t n = size < kEndSearch ? size : kEndSearch;
    return probeArchive(bytes, size, bytes + size - n, n, size, end);
}

// One open archive for reading, closed on every path out. An archive without entries is valid but
// has no handle: the library refuses an end record at offset 0.
struct Reader
{
    unzFile handle = nullptr;
    uint64_t archiveSize = 0;
    bool empty = false;
    ~Reader()
    {
        if (handle) unzClose(handle);
    }
};

bool openReader(Reader& r, const char* archive)
{
    EndRecord end;
    if (!validPath(archive) || !findEndRecord(archive, r.archiveSize, end)) return false;
    r.handle = unzOpen64(archive);
    r.empty = !r.handle && end.entries == 0;
    return r.handle || r.empty;
}

bool openReader(Reader& r, const CMemoryFile* archive)
{
    if (!archive || !archive->data) return false;
    r.archiveSize = archive->size;
    EndRecord end;
    if (probeWithEnd(archive->data, archive->size, end) != Probe::Yes) return false;
    zlib_filefunc64_def functions;
    ZIP::fillMemoryFunctions(&functions, archive);
    r.handle = unzOpen2_64(ZIP::kMemoryArchiveName, &functions);
    r.empty = !r.handle && end.entries == 0;
    return r.handle || r.empty;
}

bool locate(Reader& r, const char* entry)
{
    // Names are compared exactly, case and all.
    return r.handle && validName(entry) && unzLocateFile(r.handle, entry, 1) == UNZ_OK;
}

// Extracts the current entry into memory, allocating no more than the archive can honestly hold.
bool extractToMemory(unzFile handle, CMemoryFile* out, uint64_t archiveSize)
{
    if (!out) return false;
    unz_file_info64 info;
    if (unzGetCurrentFileInfo64(handle, &info, nullptr, 0, nullptr, 0, nullptr, 0) != UNZ_OK) return false;
    uint64_t declared = info.uncompressed_size;
    uint64_t target;
    if (out->size == 0) {
        uint64_t cap = archiveSize * kMaxDeflateRatio + kTransfer;
        if (declared > cap || declared > ZIP::kMaxMemoryEntry) return false;
        if (!out->allocate(uint32_t(declared))) return false;
        target = declared;
    } else {
        target = declared < out->size ? declared : out->size;
    }
    if (unzOpenCurrentFile(handle) != UNZ_OK) return false;
    uint64_t total = 0;
    bool ok = true;
    while (total < target) {
        uint64_t chunk = target - total;
        if (chunk > (1u << 30)) chunk = 1u << 30;
        int got = unzReadCurrentFile(handle, out->data + total, unsigned(chunk));
        if (got < 0) {
            ok = false;
            break;
        }
        if (got == 0) break;
        total += uint64_t(got);
    }
    // Closing checks the CRC once the whole entry has been read.
    int closed = unzCloseCurrentFile(handle);
    return ok && total == declared && closed == UNZ_OK;
}

// Inflates the current entry into an open file, stopping at the declared size or at what the
// archive can honestly hold, whichever is less.
bool inflateInto(unzFile handle, FILE* f, uint64_t archiveSize)
{
    unz_file_info64 info;
    if (unzGetCurrentFileInfo64(handle, &info, nullptr, 0, nullptr, 0, nullptr, 0) != UNZ_OK) return false;
    const uint64_t cap = archiveSize * kMaxDeflateRatio + kTransfer;
    if (info.uncompressed_size > cap || info.uncompressed_size > ZIP::kMaxMemoryEntry) return false;
    if (unzOpenCurrentFile(handle) != UNZ_OK) return false;
    std::vector<unsigned char> buffer(kTransfer);
    bool ok = true;
    uint64_t total = 0;
    for (;;) {
        int got = unzReadCurrentFile(handle, buffer.data(), unsigned(buffer.size()));
        if (got < 0) {
            ok = false;
            break;
        }
        if (got == 0) break;
        total += uint64_t(got);
        // An entry that inflates past its declared size is damaged or hostile.
        if (total > info.uncompressed_size || std::fwrite(buffer.data(), 1, size_t(got), f) != size_t(got)) {
            ok = false;
            break;
        }
    }
    // The library checks the CRC only when the declared size was reached, so a short entry is caught here.
    int closed = unzCloseCurrentFile(handle);
    return ok && closed == UNZ_OK && total == info.uncompressed_size;
}

bool extractToFile(unzFile handle, const char* file, uint64_t archiveSize)
{
    if (!validPath(file)) return false;
    FILE* f = std::fopen(file, "wb");
    if (!f) return false;
    bool ok = inflateInto(handle, f, archiveSize);
    return std::fclose(f) == 0 && ok;
}

// Dates a file with an entry's recorded time, taken as local time.
void dateFile(unzFile handle, const char* file)
{
    unz_file_info64 info;
    if (unzGetCurrentFileInfo64(handle, &info, nullptr, 0, nullptr, 0, nullptr, 0) != UNZ_OK) return;
    std::tm t{};
    t.tm_year = int(info.tmu_date.tm_year) - 1900;
    t.tm_mon = int(info.tmu_date.tm_mon);
    t.tm_mday = int(info.tmu_date.tm_mday);
    t.tm_hour = int(info.tmu_date.tm_hour);
    t.tm_min = int(info.tmu_date.tm_min);
    t.tm_sec = int(info.tmu_date.tm_sec);
    t.tm_isdst = -1;
    std::time_t when = std::mktime(&t);
    if (when == std::time_t(-1)) return;
    utimbuf times{when, when};
    utime(file, &times);
}

// Adds one entry; `fill` writes its bytes through the write function it is given.
template <class Fill> bool addEntry(const char* archive, const char* entry, unsigned long stamp, Fill fill)
{
    if (!validPath(archive) || !validName(entry)) return false;
    // An existing archive gets the entry added; a missing one is created.
    struct stat st;
    bool exists = stat(archive, &st) == 0 && st.st_size > 0;
    // The library cannot add to an archive without entries (its end record sits at offset 0), but
    // then there is nothing to keep either.
    uint64_t size = 0;
    EndRecord end;
    if (exists && findEndRecord(archive, size, end) && end.entries == 0 && end.position == 0) exists = false;
    zipFile zf = zipOpen64(archive, exists ? APPEND_STATUS_ADDINZIP : APPEND_STATUS_CREATE);
    if (!zf) return false;

    bool ok = openEntry(zf, entry, stamp, Z_DEFLATED, 9, false);
    if (ok) {
        ok = fill([&](const void* bytes, size_t n) { return writeEntry(zf, bytes, n); });
        ok = zipCloseFileInZip(zf) == ZIP_OK && ok;
    }
    ok = zipClose(zf, nullptr) == ZIP_OK && ok;
    return ok;
}

// The `sample` elements of a song document, scanned with rules of their own.
class SampleScanner
{
public:
    SampleScanner(const unsigned char* text, const unsigned char* end) : p(text), e(end) {}

    void collect(std::vector<int>& indexes)
    {
        while (indexes.size() < size_t(kMaxSamples)) {
            Tag t;
            if (!next(t)) return;
            if (!t.close && !t.empty && std::strcmp(t.name, "sample") == 0) indexes.push_back(t.index);
        }
    }

private:
    struct Tag
    {
        char name[32] = {};
        bool close = false;
        bool empty = false;
        int index = 0;
        bool indexed = false;
    };

    const unsigned char* p;
    const unsigned char* e;

    static bool nameChar(unsigned char c)
    {
        return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
    }

    // Reads the next tag; false when the scan ends.
    bool next(Tag& t)
    {
        while (p < e && *p != '<')
            ++p;
        if (p >= e) return false;
        ++p;
        if (p < e && *p == '/') {
            t.close = true;
            ++p;
        }
        readName(t.name);
        for (int i = 0; i < 32; ++i) {
            while (p < e && *p != ' ' && *p != '/' && *p != '>')
                ++p;
            while (p < e && *p == ' ')
                ++p;
            if (p >= e) return false;
            if (*p == '/') {
                ++p;
                if (p >= e || *p != '>') return false;
                ++p;
                t.empty = true;
                return true;
            }
            if (*p == '>') {
                ++p;
                return true;
            }
            char attribute[32];
            readName(attribute);
            if (p >= e || *p == ' ' || *p == '/' || *p == '>' || *p == '"') return false;
            if (*p != '=') continue;
            ++p;
            const unsigned char* q = p;
            while (p < e && *p == '"')
                ++p;
            std::string value;
            if (p - q < 2) {
                while (p < e && *p != '"') {
                    if (value.size() < 255) value += char(*p);
                    ++p;
                }
                while (p < e && *p == '"')
                    ++p;
            }
            // The first "index" counts, as with every attribute lookup.
            if (!t.indexed && strcasecmp(attribute, "index") == 0) {
                t.index = std::atoi(unescape(value).c_str());
                t.indexed = true;
            }
        }
        // A 32nd attribute ends the scan.
        return false;
    }

    void readName(char (&out)[32])
    {
        size_t n = 0;
        for (; p < e && nameChar(*p); ++p)
            if (n < 31) out[n++] = char(*p);
        out[n] = 0;
    }

    static std::string unescape(std::string v)
    {
        static const char* const from[] = {"&quot;", "&apos;", "&lt;", "&gt;", "&amp;"};
        static const char to[] = {'"', '\'', '<', '>', '&'};
        for (int k = 0; k < 5; ++k) {
            size_t at;
            while ((at = v.find(from[k])) != std::string::npos)
                v.replace(at, std::strlen(from[k]), 1, to[k]);
        }
        return v;
    }
};

} // namespace

uint32_t dostime(int year, int month, int day, int hour, int minute, int second)
{
    if (year < 1980) return 0x210000u;
    return (uint32_t(year - 1980) << 25) | (uint32_t(month) << 21) | (uint32_t(day) << 16) |
           (uint32_t(hour) << 11) | (uint32_t(minute) << 5) | (uint32_t(second) / 2);
}

void ZIP::fillMemoryFunctions(zlib_filefunc64_def_s* functions, const CMemoryFile* archive)
{
    functions->zopen64_file = memoryOpen;
    functions->zread_file = memoryRead;
    functions->zwrite_file = memoryWrite;
    functions->ztell64_file = memoryTell;
    functions->zseek64_file = memorySeek;
    functions->zclose_file = memoryClose;
    functions->zerror_file = memoryError;
    functions->opaque = const_cast<CMemoryFile*>(archive);
}

// A time as a DOS stamp: local time, or, for reproducible archives, no later than
// SOURCE_DATE_EPOCH in UTC when that is set to a whole number of seconds.
static bool stampOf(std::time_t when, unsigned long* out)
{
    std::tm t{};
    const char* epoch = std::getenv("SOURCE_DATE_EPOCH");
    char* end = nullptr;
    const long long limit = epoch && *epoch ? std::strtoll(epoch, &end, 10) : -1;
    const bool clamped = end && !*end && limit >= 0;
    if (clamped && when > std::time_t(limit)) when = std::time_t(limit);
    if (!(clamped ? gmtime_r(&when, &t) : localtime_r(&when, &t))) return false;
    *out = dosStampOf(t);
    return true;
}

bool ZIP::_currenttime(unsigned long* out)
{
    if (!stampOf(std::time(nullptr), out)) *out = 0x210000u;
    return true;
}

bool ZIP::_filetime(const char* path, unsigned long* out)
{
    struct stat st;
    if (!path || stat(path, &st) != 0) return false;
    return stampOf(st.st_mtime, out);
}

// Opens a file to store as an entry, with its modification time as the entry's stamp: a regular
// file below 4 GiB, since entries are written without ZIP64. Null when it cannot be stored.
static FILE* openEntrySource(const char* file, unsigned long& stamp)
{
    if (!validPath(file)) return nullptr;
    FILE* source = std::fopen(file, "rb");
    if (!source) return nullptr;
    struct stat st;
    if (fstat(fileno(source), &st) != 0 || !S_ISREG(st.st_mode) || uint64_t(st.st_size) >= 0xFFFFFFFFull) {
        std::fclose(source);
        return nullptr;
    }
    stamp = 0;
    ZIP::_filetime(file, &stamp);
    return source;
}

// Hands the rest of the file to write a buffer at a time; false on a read or write error.
template <class Write> static bool streamEntrySource(FILE* source, Write write)
{
    std::vector<unsigned char> buffer(kTransfer);
    for (;;) {
        const size_t got = std::fread(buffer.data(), 1, buffer.size(), source);
        if (got == 0) return std::ferror(source) == 0;
        if (!write(buffer.data(), got)) return false;
    }
}

bool ZIP::zip(const char* file, const char* archive, const char* entry)
{
    unsigned long stamp = 0;
    FILE* source = openEntrySource(file, stamp);
    if (!source) return false;
    const bool ok =
        addEntry(archive, entry, stamp, [&](auto write) { return streamEntrySource(source, write); });
    std::fclose(source);
    return ok;
}

bool ZIP::zip(const std::string& file, const std::string& archive, const char* entry)
{
    return zip(file.c_str(), archive.c_str(), entry);
}

bool ZIP::zip(CMemoryFile* data, const char* archive, const char* entry)
{
    if (!data) return false;
    unsigned long stamp = 0;
    _currenttime(&stamp);
    return addEntry(archive, entry, stamp,
                    [&](auto write) { return data->size == 0 || write(data->data, data->size); });
}

bool ZIP::unzip(const char* archive, const char* file, const char* entry)
{
    Reader r;
    if (!openReader(r, archive) || !locate(r, entry)) return false;
    if (!extractToFile(r.handle, file, r.archiveSize)) return false;
    dateFile(r.handle, file);
    return true;
}

bool ZIP::unzip(const std::string& archive, const std::string& file, const char* entry)
{
    return unzip(archive.c_str(), file.c_str(), entry);
}

bool ZIP::unzip(const char* archive, CMemoryFile* out, const char* entry)
{
    Reader r;
    return openReader(r, archive) && locate(r, entry) && extractToMemory(r.handle, out, r.archiveSize);
}

bool ZIP::unzip(CMemoryFile* archive, CMemoryFile* out, const char* entry)
{
    Reader r;
    return openReader(r, archive) && locate(r, entry) && extractToMemory(r.handle, out, r.archiveSize);
}

bool ZIP::unzip(CMemoryFile* archive, const char* file, const char* entry)
{
    Reader r;
    return openReader(r, archive) && locate(r, entry) && extractToFile(r.handle, file, r.archiveSize);
}

bool ZIP::contains(const char* archive, const char* entry)
{
    Reader r;
    return openReader(r, archive) && locate(r, entry);
}

Probe ZIP::probe(const unsigned char* bytes, size_t size)
{
    EndRecord end;
    return probeWithEnd(bytes, size, end);
}

bool ZIP::contains(CMemoryFile* archive, const char* entry)
{
    Reader r;
    return openReader(r, archive) && locate(r, entry);
}

namespace {

ZIP::List* listOpen(Reader& r, ZIP::List& list)
{
    if (!r.handle) {
        list.reset(0);
        return &list;
    }
    unz_global_info64 global;
    if (unzGetGlobalInfo64(r.handle, &global) != UNZ_OK) return nullptr;
    // A directory record takes at least 46 bytes, which bounds what a damaged count can ask for.
    uint64_t n = global.number_entry;
    if (n > r.archiveSize / 46) n = r.archiveSize / 46;
    list.reset(int(n));
    if (n == 0) return &list;
    int err = unzGoToFirstFile(r.handle);
    for (int i = 0; i < list.count && err == UNZ_OK; ++i) {
        unz_file_info64 info;
        char name[1024];
        if (unzGetCurrentFileInfo64(r.handle, &info, name, sizeof name, nullptr, 0, nullptr, 0) != UNZ_OK)
            break;
        name[sizeof name - 1] = 0;
        auto* copy = new ZIP::unz_file_info_s(copyInfo(info));
        list.items[i].setText(name);
        list.items[i].info = copy;
        err = unzGoToNextFile(r.handle);
    }
    return &list;
}

} // namespace

ZIP::List* ZIP::listFiles(const char* archive, List& list)
{
    Reader r;
    if (!openReader(r, archive)) return nullptr;
    return listOpen(r, list);
}

ZIP::List* ZIP::listFiles(CMemoryFile& archive, List& list)
{
    Reader r;
    if (!openReader(r, &archive)) return nullptr;
    return listOpen(r, list);
}

namespace {

ZIP::List* listSampleElements(CMemoryFile& xml, ZIP::List& list);

} // namespace

ZIP::List* ZIP::listSamples(const char* archive, List& list)
{
    CMemoryFile xml;
    if (!unzip(archive, &xml, "Module.xml")) return nullptr;
    return listSampleElements(xml, list);
}

ZIP::List* ZIP::listSamples(CMemoryFile& archive, List& list)
{
    CMemoryFile xml;
    if (!unzip(&archive, &xml, "Module.xml")) return nullptr;
    return listSampleElements(xml, list);
}

namespace {

ZIP::List* listSampleElements(CMemoryFile& xml, ZIP::List& list)
{
    std::vector<int> indexes;
    SampleScanner(xml.data, xml.end).collect(indexes);
    list.reset(int(indexes.size()));
    for (size_t i = 0; i < indexes.size(); ++i) {
        char name[32];
        std::snprintf(name, sizeof name, "Sample %.3d.wav", indexes[i]);
        list.items[i].setText(name);
    }
    return &list;
}

} // namespace

bool ZIP::_extract(void* archive, CMemoryFile* out)
{
    // The handle alone does not tell how large its archive is, so only the sane limit applies.
    return archive && extractToMemory(static_cast<unzFile>(archive), out, ZIP::kMaxMemoryEntry);
}

bool ZIP::_extract(void* archive, const char* file)
{
    return archive && extractToFile(static_cast<unzFile>(archive), file, ZIP::kMaxMemoryEntry);
}

// ---- one handle for a whole archive ----------------------------------------------------------

namespace {

// The library's stdio functions, opening an existing file without following a link.
voidpf ZCALLBACK openNoFollow(voidpf, const void* name, int mode)
{
    int flags = O_RDWR | O_NOFOLLOW | O_CLOEXEC;
    if (mode & ZLIB_FILEFUNC_MODE_CREATE) flags |= O_TRUNC;
    const int fd = ::open(static_cast<const char*>(name), flags);
    if (fd < 0) return nullptr;
    FILE* f = ::fdopen(fd, "r+b");
    if (!f) ::close(fd);
    return f;
}

} // namespace

ZIP::Writer::~Writer()
{
    if (handle) zipClose(static_cast<zipFile>(handle), nullptr);
}

bool ZIP::Writer::open(const char* path)
{
    if (handle || !validPath(path)) return false;
    struct stat st;
    if (lstat(path, &st) != 0 || !S_ISREG(st.st_mode)) return false;
    written.clear();
    const bool append = st.st_size > 0;
    if (append) {
        Walk existing;
        if (!existing.open(path)) return false;
        while (existing.next())
            written.emplace_back(existing.name());
    }
    zlib_filefunc64_def functions;
    fill_fopen64_filefunc(&functions);
    functions.zopen64_file = openNoFollow;
    handle = zipOpen2_64(path, append ? APPEND_STATUS_ADDINZIP : APPEND_STATUS_CREATE, nullptr, &functions);
    failed = false;
    return handle != nullptr;
}

template <class Fill> bool ZIP::Writer::addEntry(const char* entry, unsigned long stamp, Fill fill)
{
    if (!handle || !validName(entry)) return false;
    auto* zf = static_cast<zipFile>(handle);
    bool ok = openEntry(zf, entry, stamp, Z_DEFLATED, 9, false);
    if (ok) {
        ok = fill(zf);
        ok = zipCloseFileInZip(zf) == ZIP_OK && ok;
    }
    if (ok) written.emplace_back(entry);
    failed = failed || !ok;
    return ok;
}

bool ZIP::Writer::add(const char* entry, const void* data, size_t size, unsigned long stamp)
{
    if (size >= 0xFFFFFFFFull) return false;
    return addEntry(entry, stamp, [&](zipFile zf) { return size == 0 || writeEntry(zf, data, size); });
}

bool ZIP::Writer::addFile(const char* entry, const char* file)
{
    unsigned long stamp = 0;
    FILE* source = openEntrySource(file, stamp);
    if (!source) return false;
    const bool ok = addEntry(entry, stamp, [&](zipFile zf) {
        return streamEntrySource(source, [&](const void* data, size_t n) { return writeEntry(zf, data, n); });
    });
    std::fclose(source);
    return ok;
}

bool ZIP::Writer::close()
{
    if (!handle) return false;
    const bool closed = zipClose(static_cast<zipFile>(handle), nullptr) == ZIP_OK;
    handle = nullptr;
    return closed && !failed;
}

ZIP::Walk::~Walk()
{
    if (handle) unzClose(static_cast<unzFile>(handle));
}

bool ZIP::Walk::open(const char* archive)
{
    if (handle) return false;
    Reader r;
    if (!openReader(r, archive)) return false;
    handle = r.handle;
    r.handle = nullptr;
    archiveSize = r.archiveSize;
    started = false;
    return true;
}

bool ZIP::Walk::readCurrent()
{
    unz_file_info64 i;
    if (unzGetCurrentFileInfo64(static_cast<unzFile>(handle), &i, current, sizeof current, nullptr, 0,
                                nullptr, 0) != UNZ_OK)
        return false;
    current[sizeof current - 1] = 0;
    currentInfo = copyInfo(i);
    return true;
}

bool ZIP::Walk::next()
{
    if (!handle) return false;
    auto* h = static_cast<unzFile>(handle);
    const int err = started ? unzGoToNextFile(h) : unzGoToFirstFile(h);
    started = true;
    return err == UNZ_OK && readCurrent();
}

bool ZIP::Walk::find(const char* entry, bool ignoreCase)
{
    // The library compares names one directory record at a time, without listing them.
    if (!handle || !validName(entry)) return false;
    started = true;
    return unzLocateFile(static_cast<unzFile>(handle), entry, ignoreCase ? 2 : 1) == UNZ_OK && readCurrent();
}

bool ZIP::Walk::copyTo(Writer& writer, const char* as)
{
    if (!handle || !writer.handle || !validName(as) || (currentInfo.flag & 1)) return false;
    auto* from = static_cast<unzFile>(handle);
    auto* to = static_cast<zipFile>(writer.handle);
    int method = 0, level = 0;
    if (unzOpenCurrentFile2(from, &method, &level, 1) != UNZ_OK) return false;
    // An entry whose bytes run past the archive's end is left out before anything is written.
    const uint64_t at = uint64_t(unzGetCurrentFileZStreamPos64(from));
    if (at > archiveSize || currentInfo.compressedSize > archiveSize - at) {
        unzCloseCurrentFile(from);
        return false;
    }
    bool ok = openEntry(to, as, currentInfo.dosDate, method, level, true, currentInfo.uncompressedSize);
    uint64_t total = 0;
    if (ok) {
        std::vector<unsigned char> buffer(kTransfer);
        for (;;) {
            const int got = unzReadCurrentFile(from, buffer.data(), unsigned(buffer.size()));
            if (got < 0) ok = false;
            if (got <= 0) break;
            total += uint64_t(got);
            if (!writeEntry(to, buffer.data(), size_t(got))) {
                ok = false;
                break;
            }
        }
        ok = ok && total == currentInfo.compressedSize;
        ok = zipCloseFileInZipRaw64(to, currentInfo.uncompressedSize, currentInfo.crc) == ZIP_OK && ok;
    }
    unzCloseCurrentFile(from);
    if (ok) writer.written.emplace_back(as);
    writer.failed = writer.failed || !ok;
    return ok;
}

bool ZIP::Walk::extract(FILE* file)
{
    return handle && started && file && inflateInto(static_cast<unzFile>(handle), file, archiveSize);
}

} // namespace Qx
