#pragma once
// The one place that talks to the ZIP library (minizip over zlib). Every operation opens the archive,
// does its work and closes it again; no handle outlives a call, so operations on different archives
// may run on different threads.
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "base/MemoryFile.h"
#include "base/PelornList.h"

struct zlib_filefunc64_def_s;

namespace Qx {

// The ZIP format's 32-bit DOS stamp: bits 25-31 years since 1980, 21-24 month, 16-20 day,
// 11-15 hour, 5-10 minute, 0-4 seconds halved. Anything before 1980 is 0x210000 (1 January 1980).
uint32_t dostime(int year, int month, int day, int hour, int minute, int second);

struct ZIP
{
    // A copy of one entry's information as the library reports it.
    struct unz_file_info_s
    {
        unsigned long version;
        unsigned long versionNeeded;
        unsigned long flag;
        unsigned long compressionMethod;
        unsigned long dosDate;
        unsigned long crc;
        uint64_t compressedSize;
        uint64_t uncompressedSize;
        unsigned long sizeFilename;
        unsigned long sizeFileExtra;
        unsigned long sizeFileComment;
        unsigned long diskNumStart;
        unsigned long internalFA;
        unsigned long externalFA;
        int second, minute, hour, day, month, year; // broken-down date, month 0-11
    };
    using List = PelornList<unz_file_info_s>;

    // Entry names longer than this are refused.
    static constexpr size_t kMaxEntryName = 255;
    // Extraction into memory never allocates more than this, whatever an entry declares.
    static constexpr uint64_t kMaxMemoryEntry = 1ull << 30;

    // The current local time as a DOS stamp; always true. With SOURCE_DATE_EPOCH set (seconds),
    // both stamps are at most that time, in UTC, so that a build's archives come out the same.
    static bool _currenttime(unsigned long* out);
    // The file's modification time (local time) as a DOS stamp; false, out untouched, when the file
    // cannot be examined.
    static bool _filetime(const char* path, unsigned long* out);

    // Adds a file as one entry (Deflate, level 9, dated by the file's modification time), creating
    // the archive when it does not exist. A name the archive already holds is added a second time.
    // False when the archive cannot be opened or closed, the file cannot be read or a write fails.
    static bool zip(const char* file, const char* archive, const char* entry);
    static bool zip(const std::string& file, const std::string& archive, const char* entry);
    // Adds the memory file's whole content, dated now.
    static bool zip(CMemoryFile* data, const char* archive, const char* entry);

    // Extracts the entry (exact, case-sensitive name) to a file, created or truncated, and dates
    // the file with the entry's time. False when the archive or entry is missing, the file cannot
    // be created, or the data is damaged (a partly written file is left in place).
    static bool unzip(const char* archive, const char* file, const char* entry);
    static bool unzip(const std::string& archive, const std::string& file, const char* entry);
    // Extracts into memory. An empty out gets a new buffer of the entry's size; an out that already
    // holds bytes receives the entry's first bytes, at most its size. True only when the whole
    // entry was read and its CRC checked.
    static bool unzip(const char* archive, CMemoryFile* out, const char* entry);
    static bool unzip(CMemoryFile* archive, CMemoryFile* out, const char* entry);
    // From an archive held in memory to a file (the file is not dated).
    static bool unzip(CMemoryFile* archive, const char* file, const char* entry);

    // Whether the bytes are an archive: the magic of an entry or of an empty archive at the start,
    // and an end record that ends the bytes with its directory before it. A cut archive, its end
    // record not there yet, needs more bytes; an end record whose directory does not fit is No.
    // Every read of an archive answers this first and goes on only on Yes.
    static Probe probe(const unsigned char* bytes, size_t size);

    // True when the archive opens and holds the entry (exact name).
    static bool contains(const char* archive, const char* entry);
    static bool contains(CMemoryFile* archive, const char* entry);

    // Lists the entries in directory order (names and information); null when the archive cannot be
    // opened. Entries after one whose information cannot be read keep empty names.
    static List* listFiles(const char* archive, List& list);
    static List* listFiles(CMemoryFile& archive, List& list);
    // The sample entries ("Sample %.3d.wav") that the archive's "Module.xml" refers to with open
    // `sample` elements, in document order, at most 2000; null when it has no readable "Module.xml".
    static List* listSamples(const char* archive, List& list);
    static List* listSamples(CMemoryFile& archive, List& list);

    // The library's I/O functions over an archive held in memory (read only); the archive is opened
    // through them under kMemoryArchiveName, and must outlive the handle.
    static void fillMemoryFunctions(zlib_filefunc64_def_s* functions, const CMemoryFile* archive);
    static constexpr const char* kMemoryArchiveName = "__notused__";

    // Extract the current entry of an open unzFile.
    static bool _extract(void* archive, CMemoryFile* out);
    static bool _extract(void* archive, const char* file);

    class Walk;
    // An archive written through one open handle: entries follow one another and the directory
    // is written once, at close.
    class Writer
    {
    public:
        Writer() = default;
        ~Writer();
        Writer(const Writer&) = delete;
        Writer& operator=(const Writer&) = delete;

        // Opens a file the caller created: an empty one becomes a new archive, one that holds
        // entries keeps them and gets the new ones after them. Never opens through a link.
        bool open(const char* path);
        // Deflates the bytes as one entry dated by the DOS stamp.
        bool add(const char* entry, const void* data, size_t size, unsigned long stamp);
        // Deflates a file's content, dated by its modification time.
        bool addFile(const char* entry, const char* file);
        // Writes the directory and closes; true when every step since open succeeded.
        bool close();
        // The entries written so far, those found at open first.
        const std::vector<std::string>& names() const { return written; }

    private:
        friend class Walk;
        template <class Fill> bool addEntry(const char* entry, unsigned long stamp, Fill fill);
        void* handle = nullptr;
        bool failed = false;
        std::vector<std::string> written;
    };

    // An archive read once, entry by entry in directory order.
    class Walk
    {
    public:
        Walk() = default;
        ~Walk();
        Walk(const Walk&) = delete;
        Walk& operator=(const Walk&) = delete;

        // False when the archive cannot be opened (an archive without entries opens and has none).
        bool open(const char* archive);
        // Moves to the first entry, then to each next one; false at the end or at a damaged record.
        bool next();
        // Makes the named entry current (case ignored when asked); false when there is none.
        bool find(const char* entry, bool ignoreCase = false);
        // The current entry's name and information.
        const char* name() const { return current; }
        const unz_file_info_s& info() const { return currentInfo; }
        // Copies the current entry's compressed bytes, CRC and date into the writer under `as`,
        // without inflating them. Encrypted entries are refused.
        bool copyTo(Writer& writer, const char* as);
        // Inflates the current entry into the file, never more than the archive can honestly
        // hold; true only when the whole entry was written and its CRC checked.
        bool extract(FILE* file);

    private:
        bool readCurrent();
        void* handle = nullptr;
        uint64_t archiveSize = 0;
        bool started = false;
        char current[1024] = {};
        unz_file_info_s currentInfo{};
    };
};

} // namespace Qx
