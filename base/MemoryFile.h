#pragma once
// A whole file (or its first bytes) held in memory. Every reader of the system's files works on one:
// the read position is the object's own and moves only through the bounded calls below.
// The object either owns its bytes (open, allocate) or is a view over bytes that someone else owns
// (the constructor from bytes, view, share): a view never frees them.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <type_traits>

namespace Qx {

// A reader's answer to the first bytes of a file: of its kind, not of its kind, or too few bytes
// to tell (a file cut short, or the start of a stream still arriving). A reader's load assumes Yes.
enum class Probe
{
    No,
    Yes,
    NeedMoreBytes
};

// No when the bytes present already differ from magic, NeedMoreBytes when they are a strict
// prefix of it, Yes when the whole magic is there.
Probe probeMagic(const unsigned char* bytes, size_t size, const char* magic);
// probeMagic for a RIFF file of one form: "RIFF", four size bytes (not looked at) and `form`.
Probe probeRIFF(const unsigned char* bytes, size_t size, const char* form);

class CMemoryFile
{
public:
    unsigned char* data = nullptr; // the bytes; null when nothing is held
    uint32_t size = 0;             // number of bytes held
    unsigned char* end = nullptr;  // data + size

    CMemoryFile() = default;
    // A non-owning view over bytes that outlive it, read position at their start.
    CMemoryFile(const void* bytes, uint32_t size);
    ~CMemoryFile();
    CMemoryFile(const CMemoryFile&) = delete;
    CMemoryFile& operator=(const CMemoryFile&) = delete;
    CMemoryFile(CMemoryFile&& other) noexcept;
    CMemoryFile& operator=(CMemoryFile&& other) noexcept;

    // Reads the file whole (size 0) or exactly its first `size` bytes (zero-filled past a shorter
    // file). Backslashes in the path act as separators, a run of them as one. False, with the object
    // empty, when the path is over 1023 characters, the file cannot be opened or fully read, or it
    // holds 4 GiB or more.
    bool open(const char* path, unsigned size = 0);
    // Writes the held bytes to path (binary, created or truncated); false when that fails.
    bool save(const char* path) const;

    // A new owned, zero-filled buffer of `size` bytes, position at its start; false when it cannot
    // be allocated (the object is then empty). A size of 0 leaves the object empty and answers true.
    bool allocate(uint32_t size);
    // Becomes a non-owning view over bytes that outlive it.
    void view(const void* bytes, uint32_t size);
    // Becomes a non-owning view over other's bytes, at other's read position.
    void share(const CMemoryFile& other);
    // Frees owned bytes and resets every field.
    void release();
    bool owns() const { return owned; }

    // Bounds-checked reading at the read position.
    uint32_t offset() const { return data ? uint32_t(position - data) : 0; }
    uint32_t remaining() const { return position < end ? uint32_t(end - position) : 0; }
    bool atEnd() const { return position >= end; }
    // Moves to offset from the start, clamped to the end.
    void seek(uint32_t offset);
    // Moves n bytes on, clamped to the end.
    void skip(size_t n);
    // The bytes at the read position, for scanners that look ahead before they move; at most
    // remaining() of them are there.
    const unsigned char* cursor() const { return position; }
    // Moves to a point a scanner found in these bytes, clamped to the start and the end.
    void moveTo(const unsigned char* at);
    // Copies n bytes in at the position and moves past them; false (nothing written, position
    // unchanged) when fewer remain. For images being built in an allocated buffer.
    bool write(const void* bytes, size_t n);
    // Copies n bytes and moves past them; false (nothing copied, position unchanged) when fewer remain.
    bool read(void* out, size_t n);
    // The byte at the position, or -1 at the end.
    int peek() const { return position < end ? *position : -1; }
    // True when the bytes at the position begin with `text` (nothing moves).
    bool startsWith(const char* text) const;

    // A typed read ran past the end since the file was filled or the mark was cleared.
    bool overrun() const { return overran; }
    void clearOverrun() { overran = false; }

    // Typed reads for the readers of outside files. Each takes its bytes at the position and
    // moves past them; a value that does not lie wholly before the end reads as zeros, leaves
    // the position at the end and marks the overrun, so a reader checks overrun() once: a
    // truncated file is an answer its reader can give, not a fault.
    template <class T> T readLE() { return readOrdered<T>(false); }
    template <class T> T readBE() { return readOrdered<T>(true); }
    // Reads as many bytes as `magic` has characters: true when they are those characters.
    bool readMagic(const char* magic);
    // Reads a record laid out as the file lays it out, `Bytes` long; the size is checked where
    // the record is declared, so a padded layout does not compile.
    template <size_t Bytes, class T> bool readStruct(T& out)
    {
        static_assert(std::is_trivially_copyable_v<T>, "a record read as bytes");
        static_assert(sizeof(T) == Bytes, "the record's layout is not the file's");
        return take(&out, sizeof(T));
    }
    // The next n bytes as a view of their own, which reads nothing past them; the position moves
    // past them. Fewer than n remaining gives a view of what remains and marks the overrun.
    CMemoryFile chunk(size_t n);

private:
    // Copies n bytes and moves past them; zeros, the position at the end and the overrun marked
    // when fewer remain.
    bool take(void* out, size_t n);
    template <class T> T readOrdered(bool bigEndian)
    {
        static_assert(std::is_arithmetic_v<T> && sizeof(T) <= 8, "a number of up to 8 bytes");
        unsigned char bytes[sizeof(T)];
        take(bytes, sizeof(T));
        uint64_t bits = 0;
        for (size_t i = 0; i < sizeof(T); i++)
            bits |= uint64_t(bytes[bigEndian ? sizeof(T) - 1 - i : i]) << (8 * i);
        if constexpr (std::is_floating_point_v<T>) {
            std::conditional_t<sizeof(T) == 4, uint32_t, uint64_t> raw =
                static_cast<std::conditional_t<sizeof(T) == 4, uint32_t, uint64_t>>(bits);
            T value;
            std::memcpy(&value, &raw, sizeof value);
            return value;
        } else {
            return static_cast<T>(static_cast<std::make_unsigned_t<T>>(bits));
        }
    }

    unsigned char* position = nullptr; // read position, data..end
    bool owned = false;
    bool overran = false;
};

} // namespace Qx
