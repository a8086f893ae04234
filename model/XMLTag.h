#pragma once
// The system's XML files are written and read one fixed-size tag record at a time. This is not a
// general XML parser: it knows tags, double-quoted attribute values and five entities, with fixed
// limits, and leaves the text between tags to the caller.
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "base/Types.h"
#include "model/Instrument.h"

namespace Qx {

class CMemoryFile;

struct XMLTag
{
    enum Kind : int32_t
    {
        Open = 1,
        Close = 2,
        Empty = 4,
    };
    static constexpr int kNameSize = 32;   // up to 31 characters and a terminator
    static constexpr int kValueSize = 256; // up to 255 characters and a terminator
    static constexpr int kAttributes = 48; // a tag read from a file fills at most 47

    struct Attribute
    {
        uint8_t used; // only used attributes are written
        char name[kNameSize];
        char value[kValueSize];
    };

    char name[kNameSize];
    int32_t kind;
    int32_t count; // attributes read, or to be written
    Attribute attributes[kAttributes];

    XMLTag() { clear(); }
    explicit XMLTag(const char* name, int32_t kind = Open);

    // Empty name, kind open, no attributes.
    void clear();
    // clear() and then the given name (cut to 31 characters) and kind.
    void set(const char* name, int32_t kind = Open);

    // Writers: append a used attribute (name cut to 31, value to 255 characters); false when all
    // 48 slots are taken.
    bool add(const char* name, const char* value);
    bool add(const char* name, const std::string& value) { return add(name, value.c_str()); }
    bool add(const char* name, long long value);
    bool add(const char* name, int value) { return add(name, (long long)value); }
    // The value formatted with a printf format taking one double.
    bool add(const char* name, double value, const char* format = "%g");
    // Reserves the next slot without marking it used (the writer skips it).
    bool skip(const char* name);

    // The value of the first of the first `count` attributes whose name matches, ignoring case;
    // null when there is none.
    const char* find(const char* name) const;

    // The getValue family: true when the attribute exists; the target is left unchanged otherwise.
    // Numbers are converted as the C library's atoi/atof do.
    bool getValue(const char* name, int* out) const;
    bool getValue(const char* name, int16_t* out) const;
    bool getValue(const char* name, uint16_t* out) const;
    bool getValue(const char* name, int8_t* out) const;
    bool getValue(const char* name, uint8_t* out) const;
    bool getValue(const char* name, int64_t* out) const;
    bool getValue(const char* name, bool* out) const; // non-zero number = true
    bool getValue(const char* name, float* out) const;
    bool getValue(const char* name, double* out) const;
    bool getValue(const char* name, std::string* out) const;
    // Copies the value into out (capacity bytes including the terminator), cut to fit.
    bool getValue(const char* name, char* out, size_t capacity) const;
    // One to four decimal digits give the instrument number (code zero); anything else gives the
    // first two characters as the code (number 0).
    bool getValue(const char* name, Instrument* out) const;
    // A decimal number; documents older than 1.70903 stored colours as 0x00BBGGRR, which is
    // turned into 0xRRGGBBFF. The version is that of the document being read on this thread.
    bool getValue(const char* name, ColourRGB* out) const;

    // The version of the document being read on this thread, which the colour form needs; outside
    // every reading scope, the version of the song registered in the shared object (0 when there
    // is none), which the reader learns through base/SharedObject.h, not from the song.
    // A document reader holds one of these while it reads.
    static double documentVersion();
    class DocumentVersion
    {
    public:
        explicit DocumentVersion(double version);
        ~DocumentVersion();
        DocumentVersion(const DocumentVersion&) = delete;
        DocumentVersion& operator=(const DocumentVersion&) = delete;

    private:
        double saved;
    };
};

// Documents from this version on store colours as 0xRRGGBBAA.
constexpr double kColourRGBAVersion = 1.70903;

// filterXMLText flag bits.
enum XMLFilter : int
{
    kXMLRemoveLineFeeds = 2,
    kXMLRemoveSpaces = 4,
    kXMLEntityForm = 8, // quotes as &quot;, backslashes left alone
    kXMLEscape = 32,
    kXMLUnescape = 64,
    kXMLAttributeOut = 40, // escape, entity form: attribute values written
    kXMLAttributeIn = 72,  // unescape, entity form: attribute values read
    kXMLElementText = 80,  // unescape, backslash form: element text read
};

// Copies text to out and filters it by flags (see XMLFilter). out may be text itself. Escaping
// always escapes: out must hold 6 * strlen(text) + 1 bytes, or pass its capacity, in which case an
// escaped form that does not fit is cut before the first character that does not fit whole.
// Returns the length of what was written to out.
size_t filterXMLText(const char* text, char* out, int flags, size_t capacity = SIZE_MAX);

// Writes one tag: a close tag first lowers the shared indentation level, an open tag raises it
// after it is written. Attribute values are escaped in the entity form.
void putXMLTag(FILE* file, const XMLTag& tag, bool indent, bool newline);
// The writers' shared indentation level (files are written from one thread at a time).
int& xmlIndentLevel();

// Reads the next tag from the read position. Returns tag, or null on a malformed tag or at the end
// of the data; the position then stays where the reading stopped.
XMLTag* getXMLTag(CMemoryFile& file, XMLTag* tag);

// Writes element text escaped: & ' < > as entities; a quote as &quot; with xml set, else as a
// backslash and the quote; a backslash doubled without xml. False (nothing written) for empty text.
bool putXMLText(FILE* file, const std::string& text, bool xml);

// A whole file read into nested tag records. The root is a container for the file's top-level
// elements: its own tag is never written.
struct XMLNode : XMLTag
{
    std::vector<XMLNode> children;

    XMLNode(); // empty name, kind empty, no attributes
    // Reads the file; an unreadable file leaves an empty root.
    explicit XMLNode(const char* path);
    // Copies tag, then loads its children from the file.
    XMLNode(CMemoryFile& file, const XMLTag& tag);

    // Reads tags up to this node's close tag or the end of the data. Declarations and comments
    // ("<?", "<!") are passed over. Nesting deeper than kMaxDepth, or more than kMaxNodes tags in
    // all, ends the loading (each node is a whole tag record of some 14 KB).
    void load(CMemoryFile& file);
    // Writes the children, indented, each followed by its close tag unless it is empty.
    void save(FILE* file) const;
    bool save(const char* path) const;
    // The first child named exactly name; a new empty child of that name when there is none.
    XMLNode& operator[](const char* name);

    static constexpr int kMaxDepth = 256;
    static constexpr int kMaxNodes = 4096;
};

} // namespace Qx
