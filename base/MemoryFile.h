#pragma once
// A whole file (or its first bytes) held in memory. Every reader of the system's files works on one:
// readers move `position` themselves and never past `end`; the helpers below do the bounds checks.
// The object either owns its bytes (open, allocate) or is a view over bytes that someone else owns
// (the constructor from bytes, view, share): a view never frees them.
#include <cstddef>
#include <cstdint>

namespace Qx {

class CMemoryFile
{
public:
    unsigned char* data = nullptr;     // the bytes; null when nothing is held
    uint32_t size = 0;                 // number of bytes held
    unsigned char* end = nullptr;      // data + size
    unsigned char* position = nullptr; // read position, data..end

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
    // Copies n bytes and moves past them; false (nothing copied, position unchanged) when fewer remain.
    bool read(void* out, size_t n);
    // The byte at the position, or -1 at the end.
    int peek() const { return position < end ? *position : -1; }
    // True when the bytes at the position begin with `text` (nothing moves).
    bool startsWith(const char* text) const;

    // Little-endian fields at the read position. A field that does not lie wholly before the end
    // reads 0, leaves the position at the end and marks the file as overrun: a truncated file is
    // an answer its reader can give, not a fault.
    uint8_t readU8();
    uint16_t readU16LE();
    uint32_t readU32LE();
    // A typed read ran past the end since the file was filled or the mark was cleared.
    bool overrun() const { return overran; }
    void clearOverrun() { overran = false; }

private:
    bool owned = false;
    bool overran = false;
};

} // namespace Qx
