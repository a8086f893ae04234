/*
 * Holds a block of bytes, owned or borrowed, behind a read position kept between data and end.
 * open, allocate and view call release first, so a failed fill leaves the object empty rather than
 * with its old contents. open fills a buffer from allocate, while share and chunk build on view
 * and copy no bytes. read and write refuse a request that does not fit and stay where they are;
 * take, readMagic and chunk run to the end and set overran.
 */
#include "base/MemoryFile.h"

#include <cstdio>
#include <cstring>
#include <new>
#include <strings.h>
#include <sys/stat.h>

namespace Qx {

namespace {

// Working copies of paths hold at most this many characters.
constexpr size_t kMaxPath = 1023;

// Backslashes become "/", a run of them one "/". False when the result does not fit.
bool normalisePath(const char* path, char (&out)[kMaxPath + 1])
{
    size_t n = 0;
    for (const char* p = path; *p; ++p) {
        // Only a backslash right after another backslash is dropped; a run of forward slashes
        // stays as it is.
        if (*p == '\\' && p > path && p[-1] == '\\') continue;
        if (n == kMaxPath) return false;
        out[n++] = *p == '\\' ? '/' : *p;
    }
    out[n] = 0;
    return true;
}

} // namespace

CMemoryFile::CMemoryFile(const void* bytes, uint32_t n)
{
    view(bytes, n);
}

CMemoryFile::~CMemoryFile()
{
    release();
}

CMemoryFile::CMemoryFile(CMemoryFile&& other) noexcept
    : data(other.data), size(other.size), end(other.end), position(other.position), owned(other.owned),
      overran(other.overran)
{
    // Only the pointers change hands, so views taken on these bytes stay valid; with owned
    // cleared, the source's destructor frees nothing.
    other.data = other.end = other.position = nullptr;
    other.size = 0;
    other.owned = false;
}

CMemoryFile& CMemoryFile::operator=(CMemoryFile&& other) noexcept
{
    // Assigning to itself must not reach release, which would free the bytes about to be kept.
    if (this != &other) {
        release();
        data = other.data;
        size = other.size;
        end = other.end;
        position = other.position;
        owned = other.owned;
        overran = other.overran;
        other.data = other.end = other.position = nullptr;
        other.size = 0;
        other.owned = false;
    }
    return *this;
}

void CMemoryFile::release()
{
    if (owned) delete[] data;
    data = end = position = nullptr;
    size = 0;
    owned = false;
    overran = false;
}

bool CMemoryFile::allocate(uint32_t n)
{
    release();
    if (n == 0) return true;
    data = new (std::nothrow) unsigned char[n];
    if (!data) return false;
    std::memset(data, 0, n); // a byte loop in unoptimised builds
    owned = true;
    size = n;
    end = data + n;
    position = data;
    return true;
}

void CMemoryFile::view(const void* bytes, uint32_t n)
{
    release();
    // A null source gives an empty object whatever n says.
    if (!bytes) return;
    data = static_cast<unsigned char*>(const_cast<void*>(bytes));
    size = n;
    end = data + n;
    position = data;
}

void CMemoryFile::share(const CMemoryFile& other)
{
    // view releases first, so sharing with itself would free its own bytes.
    if (&other == this) return;
    view(other.data, other.size);
    position = other.position;
}

bool CMemoryFile::open(const char* path, unsigned wanted)
{
    release();
    char name[kMaxPath + 1];
    if (!path || !normalisePath(path, name)) return false;

    FILE* f = std::fopen(name, "rb");
    if (!f) return false;
    struct stat st;
    // On POSIX systems fopen can open a directory for reading, so the mode has to be checked as
    // well.
    if (fstat(fileno(f), &st) != 0 || S_ISDIR(st.st_mode)) {
        std::fclose(f);
        return false;
    }
    uint64_t length = uint64_t(st.st_size);
    // Sizes are 32-bit: a file of 4 GiB or more cannot be held.
    if (wanted == 0 && length > 0xFFFFFFFFull) {
        std::fclose(f);
        return false;
    }
    uint32_t n = wanted ? wanted : uint32_t(length);
    if (!allocate(n)) {
        std::fclose(f);
        return false;
    }
    // A 10-byte file opened with wanted 16 reads 10 bytes, and bytes 10 to 15 keep allocate's
    // zeros. An empty file opened whole holds nothing and still answers true.
    size_t expected = size_t(length < n ? length : n);
    size_t got = expected ? std::fread(data, 1, expected, f) : 0;
    bool failed = std::ferror(f) != 0;
    std::fclose(f);
    if (got != expected || failed) {
        release();
        return false;
    }
    return true;
}

bool CMemoryFile::save(const char* path) const
{
    if (!path) return false;
    FILE* f = std::fopen(path, "wb");
    if (!f) return false;
    bool ok = size == 0 || std::fwrite(data, 1, size, f) == size;
    // fclose stands first so that the file is closed even after a failed write; its result counts
    // because buffered bytes may only be written then.
    ok = std::fclose(f) == 0 && ok;
    return ok;
}

void CMemoryFile::seek(uint32_t off)
{
    position = off < size ? data + off : end;
}

void CMemoryFile::skip(size_t n)
{
    position = n < remaining() ? position + n : end;
}

void CMemoryFile::moveTo(const unsigned char* at)
{
    if (!data) return;
    position = at <= data ? data : at >= end ? end : data + (at - data);
}

bool CMemoryFile::write(const void* bytes, size_t n)
{
    // Comparing n with what remains, rather than adding it to the position, cannot overflow.
    if (n > remaining()) return false;
    if (n) std::memcpy(position, bytes, n);
    position += n;
    return true;
}

bool CMemoryFile::read(void* out, size_t n)
{
    if (n > remaining()) return false;
    if (n) std::memcpy(out, position, n);
    position += n;
    return true;
}

bool CMemoryFile::take(void* out, size_t n)
{
    if (n > remaining()) {
        // With 2 bytes left, a 4-byte number reads as 0 and those 2 bytes are passed over.
        std::memset(out, 0, n);
        position = end;
        overran = true;
        return false;
    }
    if (n) std::memcpy(out, position, n);
    position += n;
    return true;
}

Probe probeMagic(const unsigned char* bytes, size_t size, const char* magic)
{
    const size_t n = std::strlen(magic);
    const size_t present = size < n ? size : n;
    // Against RIFF, the bytes RI need more, RX is already No, and no bytes at all need more.
    if (present && std::memcmp(bytes, magic, present) != 0) return Probe::No;
    return present == n ? Probe::Yes : Probe::NeedMoreBytes;
}

Probe probeRIFF(const unsigned char* bytes, size_t size, const char* form)
{
    const Probe riff = probeMagic(bytes, size, "RIFF");
    if (riff != Probe::Yes) return riff;
    // With size 10 and form WAVE, two bytes of the form are compared, and a match asks for more.
    return size > 8 ? probeMagic(bytes + 8, size - 8, form) : Probe::NeedMoreBytes;
}

bool CMemoryFile::readMagic(const char* magic)
{
    const size_t n = std::strlen(magic);
    if (n > remaining()) {
        position = end;
        overran = true;
        return false;
    }
    const bool present = std::memcmp(position, magic, n) == 0;
    // A mismatch moves on too, so a caller trying another magic must go back itself.
    position += n;
    return present;
}

CMemoryFile CMemoryFile::chunk(size_t n)
{
    const size_t held = n < remaining() ? n : remaining();
    // Points into this object's bytes, so it must not be used after they are released; its overrun
    // mark is its own and starts clear.
    CMemoryFile view(position, uint32_t(held));
    if (held < n) overran = true;
    position += held;
    return view;
}

bool CMemoryFile::startsWith(const char* text) const
{
    size_t n = std::strlen(text);
    return n <= remaining() && std::memcmp(position, text, n) == 0;
}

} // namespace Qx
