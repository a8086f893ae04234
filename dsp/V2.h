#pragma once
// The synthesiser's preset bank and parameter tables. The bank holds 128 stored patches with
// names, the 23 global bytes of the shared effects and 64 speech texts; it reads whole banks
// ("v2p0") and single patches ("v2p1") of every stored version, carrying older layouts into
// today's. The tables fix the order of a stored patch's bytes and of the globals, the version
// that introduced each parameter and the names formulas address them by.
#include "base/MemoryFile.h"
#include "dsp/V2Patch.h"

#include <cstdint>
#include <cstdio>

namespace V2 {

constexpr int kVersions = 7; // stored versions 0 to 6

// One row of a parameter table.
struct PARAM
{
    enum Kind
    {
        Switch,
        Value,
        Selector
    };

    // Values 160 to 166 of an LFO parameter (off and the oscillator waveforms) become their LFO
    // keyword numbers (160 and 191 to 195); everything else is returned as it is.
    int check(int value) const;

    int32_t version;  // the stored version that introduced the parameter
    uint8_t path[4];  // group, item and sub-item keyword numbers of the name, 0 = none
    const char* name; // dotted
    int32_t kind;
    int32_t defaultValue; // the table's own default
    int32_t min;
    int32_t max;
    int32_t modTarget; // 1: may be a modulation destination
    int32_t reserved;
    const char* valueNames; // selector names separated by '|'; "" for switches, null for values
};

extern const PARAM params[kStoredParams];
extern const PARAM globalParams[kGlobals];
// What fills every empty slot, and the bank's globals until a bank brings its own.
extern const PatchBinary defaultPatch;
extern const uint8_t defaultGlobals[kGlobals];
// The first speech text of an empty bank.
extern const char* const defaultSpeech;

// A byte stream the bank reads from.
class IFile
{
public:
    virtual bool open(const char* path, int mode) = 0;
    // Bytes read.
    virtual uint32_t read(void* buffer, uint32_t n) = 0;
    virtual uint32_t write(const void* buffer, uint32_t n) = 0;
    virtual void close() = 0;
    // Moves from the start, from here or from the end; false when the target lay outside (the
    // position then stops at the end, or the start).
    virtual bool seek(int64_t offset) = 0;
    virtual bool seekcur(int64_t offset) = 0;
    virtual bool seekend(int64_t offset) = 0;
    virtual uint32_t tell() = 0;
    virtual uint32_t size() = 0;
    bool eof() { return tell() >= size(); }
    // The next byte, 0 at the end.
    virtual uint8_t getsU8() = 0;
    // The next little-endian u32; 0, and the position at the end, when fewer than 4 remain.
    virtual uint32_t getsU32() = 0;
    virtual ~IFile() = default;
};

// A stream over a memory file; closing and destruction release the memory file's data.
class MemFile : public IFile
{
public:
    explicit MemFile(Qx::CMemoryFile& file) : file(file) {}
    ~MemFile() override;

    bool open(const char* path, int mode) override;
    uint32_t read(void* buffer, uint32_t n) override;
    uint32_t write(const void* buffer, uint32_t n) override;
    void close() override;
    bool seek(int64_t offset) override;
    bool seekcur(int64_t offset) override;
    bool seekend(int64_t offset) override;
    uint32_t tell() override;
    uint32_t size() override;
    uint8_t getsU8() override;
    uint32_t getsU32() override;

private:
    bool moveTo(int64_t target);

    Qx::CMemoryFile& file;
};

// A stream over a C file opened for reading.
class File : public IFile
{
public:
    File() = default;
    ~File() override { close(); }
    File(const File&) = delete;
    File& operator=(const File&) = delete;

    bool open(const char* path, int mode = 0) override;
    uint32_t read(void* buffer, uint32_t n) override;
    uint32_t write(const void* buffer, uint32_t n) override;
    void close() override;
    bool seek(int64_t offset) override;
    bool seekcur(int64_t offset) override;
    bool seekend(int64_t offset) override;
    uint32_t tell() override;
    uint32_t size() override { return length; }
    uint8_t getsU8() override;
    uint32_t getsU32() override;

private:
    std::FILE* file = nullptr;
    uint32_t length = 0;
};

class Presets
{
public:
    static constexpr int kPatches = kPrograms;
    static constexpr int kNameSize = 32;
    static constexpr int kSpeechTexts = 64;
    static constexpr int kSpeechSize = 256;
    static constexpr uint32_t kMapSize = 512 + 129 * sizeof(PatchBinary) + 512;

    Presets() { init(); }
    ~Presets() { close(); }
    Presets(const Presets&) = delete;
    Presets& operator=(const Presets&) = delete;

    // The empty bank: default patches named "Init Patch #%03d", default globals, the size and
    // group tables and the default speech text.
    void init();
    // Whether the bytes are a bank or a single patch of a stored version: the magic, then the
    // patch data the bank's size field promises (a size that fits no version is No), or the
    // patch's name, version and the parameters and modulations of that version. Fewer bytes
    // than the header promises need more.
    Qx::Probe probe(const unsigned char* bytes, size_t size) const;
    // A bank or a single patch (into the current slot) from a whole file in memory, after a
    // positive probe; the memory is released whatever the result. False for anything else, or a
    // file cut short; what the probe refuses leaves the bank as it was.
    bool load(Qx::CMemoryFile& file);
    // The same from a file on disk; false when it cannot be read.
    bool load(const char* path);
    bool loadBank(IFile& file);
    // Slot `slot` from a patch in version `version`'s layout; with -1 the patch's name and
    // version come first. Without a version of ours it is false and the slot stays.
    bool loadPatch(IFile& file, int slot, int version);
    // The current slot becomes the default patch with its default name.
    void initPatch();
    // Frees the bank image.
    void close();

    const PatchBinary::Map* map() const { return patchMap; }
    PatchBinary& patch(int slot) { return *reinterpret_cast<PatchBinary*>(buffer + patchMap->offsets[slot]); }
    const PatchBinary& patch(int slot) const
    {
        return *reinterpret_cast<const PatchBinary*>(buffer + patchMap->offsets[slot]);
    }
    // The spare record after the 128 patches.
    const PatchBinary& spare() const
    {
        return *reinterpret_cast<const PatchBinary*>(buffer + 512 + kPatches * sizeof(PatchBinary));
    }

    uint8_t* buffer = nullptr;
    PatchBinary::Map* patchMap = nullptr;
    char names[kPatches][kNameSize];
    uint8_t globals[kGlobals];
    int32_t highestVersion = 0;
    uint32_t patchSizes[kVersions];
    uint32_t globalSizes[kVersions];
    int32_t groupParams[17];
    int32_t groupGlobals[5];
    uint32_t current = 0;
    char speech[kSpeechTexts][kSpeechSize];
    char* texts[kSpeechTexts];
    bool loaded = false; // a bank or patch came from a file

private:
    void setName(int slot, const char* text);
};

} // namespace V2
