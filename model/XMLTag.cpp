/*
 * Converts between XML text and fixed-size tag records, and nests those records into a tree. On
 * the way in, getXMLTag fills one record from the memory file's cursor, XMLNode::load hangs such
 * records under their parents, and the getValue family converts attribute text when asked. On the
 * way out, putXMLTag escapes and writes one record, and XMLNode::save walks the tree depth first.
 * decodeAt and escapeOf are the two directions of the same escapes and must be changed together.
 * The document version is kept per thread, but the indentation level is shared, so open and close
 * tags have to be written in pairs.
 */
#include "model/XMLTag.h"

#include <cctype>
#include <cmath>
#include <limits>
#include <cstdlib>
#include <cstring>
#include <string>
#include <strings.h>

#include "base/MemoryFile.h"
#include "base/SharedObject.h"

namespace Qx {

namespace {

// NaN while no document reader has set it.
thread_local double gDocumentVersion = std::numeric_limits<double>::quiet_NaN();
int gIndentLevel = 0;

// The text is cut to capacity - 1 characters and terminated: 40 characters into 32 bytes leave 31
// and the zero. Capacity must be at least 1, or the subtraction wraps round.
void copyCut(char* out, size_t capacity, const char* text)
{
    size_t n = std::strlen(text);
    if (n >= capacity) n = capacity - 1;
    std::memcpy(out, text, n);
    out[n] = 0;
}

// ASCII letters and digits only, whatever the locale. A hyphen, underscore or colon ends a name,
// so my-tag is read as my.
bool isNameChar(unsigned char c)
{
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

struct Escape
{
    const char* text;
    char plain;
};

// Entities every form knows.
constexpr Escape kEntities[] = {{"&amp;", '&'}, {"&apos;", '\''}, {"&lt;", '<'}, {"&gt;", '>'}};

// Decodes the escape at p, if any: writes its character and returns its length, else 0.
// The entity form knows &quot; and leaves backslashes alone; the backslash form knows \" and \\.
size_t decodeAt(const char* p, const char* end, bool entityForm, char* out)
{
    size_t left = size_t(end - p);
    if (*p == '&') {
        for (const Escape& e : kEntities) {
            size_t n = std::strlen(e.text);
            // The length is compared first, since the text need not be terminated and an escape
            // may be cut off by its end.
            if (n <= left && std::memcmp(p, e.text, n) == 0) {
                *out = e.plain;
                // The caller resumes after the escape and does not look at the decoded character
                // again, so &amp;lt; becomes the text &lt; and is not decoded twice.
                return n;
            }
        }
        if (entityForm && left >= 6 && std::memcmp(p, "&quot;", 6) == 0) {
            *out = '"';
            return 6;
        }
    } else if (*p == '\\' && !entityForm && left >= 2 && (p[1] == '"' || p[1] == '\\')) {
        *out = p[1];
        return 2;
    }
    // Zero makes the caller copy the character as it is, so a lone ampersand or a numeric
    // reference such as &#65; passes through unchanged.
    return 0;
}

// The escaped form of one character, or null when it stays as it is.
const char* escapeOf(char c, bool entityForm)
{
    switch (c) {
    case '"':
        return entityForm ? "&quot;" : "\\\"";
    case '&':
        return "&amp;";
    case '\'':
        return "&apos;";
    case '<':
        return "&lt;";
    case '>':
        return "&gt;";
    case '\\':
        return entityForm ? nullptr : "\\\\";
    default:
        return nullptr;
    }
}

} // namespace

// --- XMLTag ---

XMLTag::XMLTag(const char* n, int32_t k)
{
    set(n, k);
}

void XMLTag::clear()
{
    // getXMLTag stores names and values one character at a time without writing terminators; the
    // zeros set here are what end them.
    std::memset(name, 0, sizeof name);
    std::memset(attributes, 0, sizeof attributes);
    count = 0;
    kind = Open;
}

void XMLTag::set(const char* n, int32_t k)
{
    // The record is wiped before the name is copied, so n must not point into this same record.
    clear();
    copyCut(name, kNameSize, n ? n : "");
    kind = k;
}

bool XMLTag::add(const char* n, const char* value)
{
    // count is a public field, so both ends are checked before it serves as an index; the last
    // slot is filled when count is 47.
    if (count < 0 || count >= kAttributes) return false;
    Attribute& a = attributes[count++];
    a.used = 1;
    copyCut(a.name, kNameSize, n ? n : "");
    copyCut(a.value, kValueSize, value ? value : "");
    return true;
}

bool XMLTag::add(const char* n, long long value)
{
    // The longest value, the most negative one, takes 20 characters with its sign.
    char text[32];
    std::snprintf(text, sizeof text, "%lld", value);
    return add(n, text);
}

bool XMLTag::add(const char* n, double value, const char* format)
{
    char text[kValueSize];
    std::snprintf(text, sizeof text, format, value);
    return add(n, text);
}

bool XMLTag::skip(const char* n)
{
    if (!add(n, "")) return false;
    // The slot still counts, so find() returns its empty value although the writer passes over it.
    attributes[count - 1].used = 0;
    return true;
}

const char* XMLTag::find(const char* n) const
{
    if (!n) return nullptr;
    int c = count < kAttributes ? count : kAttributes;
    for (int i = 0; i < c; ++i)
        if (strcasecmp(attributes[i].name, n) == 0) return attributes[i].value;
    return nullptr;
}

namespace {

// The lookup shared by the number forms: the converted value, when the attribute exists.
template <class T, class Convert>
bool convert(const XMLTag& tag, const char* name, T* out, Convert conversion)
{
    const char* v = tag.find(name);
    // The cast keeps only the low bits of a number too large for the target: "300" read into an
    // int8_t gives 44.
    if (v) *out = T(conversion(v));
    return v;
}

// Text without a leading number gives 0 and a tail is ignored, so "12px" gives 12. The getValue
// result tells only that the attribute exists, not that it held a number.
int integer(const char* v)
{
    return std::atoi(v);
}

double real(const char* v)
{
    return std::atof(v);
}

} // namespace

bool XMLTag::getValue(const char* n, int* out) const
{
    return convert(*this, n, out, integer);
}

bool XMLTag::getValue(const char* n, int16_t* out) const
{
    return convert(*this, n, out, integer);
}

bool XMLTag::getValue(const char* n, uint16_t* out) const
{
    return convert(*this, n, out, integer);
}

bool XMLTag::getValue(const char* n, int8_t* out) const
{
    return convert(*this, n, out, integer);
}

bool XMLTag::getValue(const char* n, uint8_t* out) const
{
    return convert(*this, n, out, integer);
}

bool XMLTag::getValue(const char* n, int64_t* out) const
{
    return convert(*this, n, out, [](const char* v) { return std::strtoll(v, nullptr, 10); });
}

bool XMLTag::getValue(const char* n, bool* out) const
{
    // Only numbers count: the word "true" converts to 0 and so gives false.
    return convert(*this, n, out, [](const char* v) { return std::atoi(v) != 0; });
}

bool XMLTag::getValue(const char* n, float* out) const
{
    return convert(*this, n, out, real);
}

bool XMLTag::getValue(const char* n, double* out) const
{
    return convert(*this, n, out, real);
}

bool XMLTag::getValue(const char* n, std::string* out) const
{
    const char* v = find(n);
    if (v) *out = v;
    return v;
}

bool XMLTag::getValue(const char* n, char* out, size_t capacity) const
{
    const char* v = find(n);
    // With a capacity of zero nothing is copied, but the result still tells whether the attribute
    // exists.
    if (v && capacity) copyCut(out, capacity, v);
    return v;
}

bool XMLTag::getValue(const char* n, Instrument* out) const
{
    const char* v = find(n);
    if (!v) return false;
    size_t digits = 0;
    while (digits < 4 && v[digits] >= '0' && v[digits] <= '9')
        ++digits;
    // The digits must be the whole value: "0042" gives number 42, while "12345" still has a
    // character after four digits and gives the code 1, 2. An empty value gives number 0 and a
    // zero code.
    if (digits > 0 && v[digits] == 0) {
        out->number = uint16_t(std::atoi(v));
        out->code[0] = out->code[1] = 0;
    } else {
        out->number = 0;
        out->code[0] = v[0];
        out->code[1] = v[0] ? v[1] : 0;
    }
    return true;
}

bool XMLTag::getValue(const char* n, ColourRGB* out) const
{
    const char* v = find(n);
    if (!v) return false;
    // Both the signed and the unsigned decimal forms of the 32 bits are accepted.
    uint32_t c = uint32_t(std::strtoll(v, nullptr, 10));
    if (documentVersion() < kColourRGBAVersion) {
        c |= 0xFF000000u;
        // Reverses the four bytes after the alpha was set to opaque. The old value 33023 is
        // 0x000080FF, becomes 0xFF0080FF above and 0xFF8000FF here: red FF, green 80, blue 00,
        // alpha FF.
        c = (c >> 24) | ((c >> 8) & 0xFF00u) | ((c << 8) & 0xFF0000u) | (c << 24);
    }
    *out = ColourRGB(c);
    return true;
}

double XMLTag::documentVersion()
{
    // Outside a document (an element read on its own after the song, such as the guitar models'
    // records) the song registered in the shared object tells the form.
    return std::isnan(gDocumentVersion) ? SharedObject::songVersion() : gDocumentVersion;
}

// The previous version is saved before the body replaces it, so scopes may nest; they must end in
// reverse order on the thread that opened them.
XMLTag::DocumentVersion::DocumentVersion(double version) : saved(gDocumentVersion)
{
    gDocumentVersion = version;
}

XMLTag::DocumentVersion::~DocumentVersion()
{
    gDocumentVersion = saved;
}

// --- text filter ---

size_t filterXMLText(const char* text, char* out, int flags, size_t capacity)
{
    if (!out || capacity == 0) return 0;
    // Working on a copy is what allows out to be text itself.
    std::string s = text ? text : "";
    // Removal comes before decoding, so only literal characters are dropped; tabs and carriage
    // returns stay.
    if (flags & kXMLRemoveSpaces) std::erase(s, ' ');
    if (flags & kXMLRemoveLineFeeds) std::erase(s, '\n');
    bool entityForm = flags & kXMLEntityForm;

    std::string r;
    if (flags & kXMLEscape) {
        r.reserve(s.size() + 16);
        for (char c : s) {
            const char* e = escapeOf(c, entityForm);
            size_t add = e ? std::strlen(e) : 1;
            // Never cut an escape in half.
            if (r.size() + add > capacity - 1) break;
            if (e)
                r += e;
            else
                r += c;
        }
    } else if (flags & kXMLUnescape) {
        r.reserve(s.size());
        const char* p = s.data();
        const char* end = p + s.size();
        while (p < end) {
            char c;
            size_t n = decodeAt(p, end, entityForm, &c);
            r += n ? c : *p;
            p += n ? n : 1;
        }
    } else {
        r = std::move(s);
    }
    // Cuts the unescaped and the unfiltered results; the escaping branch has already kept within
    // the limit.
    if (r.size() > capacity - 1) r.resize(capacity - 1);
    std::memcpy(out, r.data(), r.size());
    out[r.size()] = 0;
    return r.size();
}

// --- writer ---

int& xmlIndentLevel()
{
    return gIndentLevel;
}

void putXMLTag(FILE* file, const XMLTag& tag, bool indent, bool newline)
{
    if (!file) return;
    // Lowered before the indentation is written, so that a close tag lines up with its open tag:
    // an open tag at level 0 raises it to 1, its children get one space, and its close tag none.
    if (tag.kind == XMLTag::Close) --gIndentLevel;
    if (indent)
        for (int i = 0; i < gIndentLevel; ++i)
            std::fputc(' ', file);
    if (tag.kind == XMLTag::Close) {
        std::fprintf(file, "</%s>", tag.name);
    } else {
        std::fprintf(file, "<%s", tag.name);
        // Every character of a value may grow to a six-character entity.
        char escaped[6 * (XMLTag::kValueSize - 1) + 1];
        int n = tag.count < XMLTag::kAttributes ? tag.count : XMLTag::kAttributes;
        for (int i = 0; i < n; ++i) {
            const XMLTag::Attribute& a = tag.attributes[i];
            if (!a.used) continue;
            filterXMLText(a.value, escaped, kXMLAttributeOut, sizeof escaped);
            std::fprintf(file, " %s=\"%s\"", a.name, escaped);
        }
        if (tag.kind == XMLTag::Open) {
            std::fputc('>', file);
            ++gIndentLevel;
        } else {
            std::fputs("/>", file);
        }
    }
    if (newline) std::fputc('\n', file);
}

bool putXMLText(FILE* file, const std::string& text, bool xml)
{
    if (text.empty() || !file) return false;
    std::string out;
    out.reserve(text.size() + 16);
    for (char c : text) {
        // With xml false this writes the backslash form, which filterXMLText decodes with
        // kXMLElementText.
        const char* e = escapeOf(c, xml);
        if (e)
            out += e;
        else
            out += c;
    }
    std::fputs(out.c_str(), file);
    return true;
}

// --- reader ---

XMLTag* getXMLTag(CMemoryFile& file, XMLTag* tag)
{
    if (!tag) return nullptr;
    tag->clear();
    const unsigned char* p = file.cursor();
    const unsigned char* const end = file.end;
    if (!p || p >= end) return nullptr;

    // Every exit from here on stores the local position back in the file, so a failed read also
    // consumes what it scanned.
    auto finish = [&](XMLTag* r) {
        file.moveTo(p);
        return r;
    };

    // Text before the tag is skipped and lost, so a caller that wants an element's text must take
    // it before asking for the next tag.
    while (p < end && *p != '<')
        ++p;
    if (p >= end) return finish(nullptr);
    ++p;
    if (p < end && *p == '/') {
        tag->kind = XMLTag::Close;
        ++p;
    }
    // Declarations and comments ("<?", "<!") read as nameless tags; any other nameless tag is broken.
    bool declaration = p < end && (*p == '?' || *p == '!');
    size_t n = 0;
    // A long name is scanned to its end but only 31 characters are kept, which leaves the last
    // byte as terminator.
    for (; p < end && isNameChar(*p); ++p)
        if (n < XMLTag::kNameSize - 1) tag->name[n++] = char(*p);
    if (n == 0 && !declaration) return finish(nullptr);

    // The end of the tag is seen only at the start of a round, so 47 attributes use rounds 0 to 46
    // and the 48th round finds the end. A 48th attribute uses up that round and the tag is
    // refused.
    for (int i = 0; i < XMLTag::kAttributes; ++i) {
        XMLTag::Attribute& a = tag->attributes[i];
        // Set before the slot is known to hold an attribute; count, raised at the end of the
        // round, tells how many slots are real.
        a.used = 1;
        // Passes over what cannot start an attribute, such as the rest of a name cut at a hyphen,
        // or the question mark that ends a declaration.
        while (p < end && *p != ' ' && *p != '/' && *p != '>')
            ++p;
        while (p < end && *p == ' ')
            ++p;
        if (p >= end) return finish(nullptr);
        if (*p == '>') {
            ++p;
            return finish(tag);
        }
        if (*p == '/') {
            ++p;
            tag->kind = XMLTag::Empty;
            if (p < end && *p == '>') {
                ++p;
                return finish(tag);
            }
            return finish(nullptr);
        }
        size_t k = 0;
        for (; p < end && isNameChar(*p); ++p)
            if (k < XMLTag::kNameSize - 1) a.name[k++] = char(*p);
        while (p < end && *p == ' ')
            ++p;
        if (p >= end) return finish(nullptr);
        if (*p == '=') {
            ++p;
            while (p < end && *p == ' ')
                ++p;
            if (p < end && *p == '"') ++p;
            // The whole value is scanned and unescaped; only its first 255 characters are kept.
            size_t v = 0;
            // Only a quote ends the value, so a slash, a closing bracket or a line feed inside it
            // is ordinary text.
            while (p < end && *p != '"') {
                char c;
                size_t used =
                    decodeAt(reinterpret_cast<const char*>(p), reinterpret_cast<const char*>(end), true, &c);
                if (!used) c = char(*p);
                p += used ? used : 1;
                if (v < XMLTag::kValueSize - 1) a.value[v++] = c;
            }
            if (p >= end) return finish(nullptr);
            ++p;
        } else if (*p == '"' || *p == '/' || *p == '>') {
            ++p;
            return finish(nullptr);
        }
        tag->count = i + 1;
    }
    return finish(nullptr);
}

// --- tree ---

XMLNode::XMLNode()
{
    // A node made by operator[] is therefore written self-closed; its kind has to be Open before
    // children are put under it.
    kind = Empty;
}

XMLNode::XMLNode(const char* path) : XMLNode()
{
    CMemoryFile file;
    if (path && file.open(path)) load(file);
}

XMLNode::XMLNode(CMemoryFile& file, const XMLTag& tag) : XMLTag(tag)
{
    // Reading starts at the cursor and looks for the close tag of this name, so tag should be the
    // open tag just read from the file.
    load(file);
}

void XMLNode::load(CMemoryFile& file)
{
    // Iterative, so that a deeply nested file cannot exhaust the stack.
    std::vector<XMLNode*> open{this};
    XMLTag t;
    int nodes = 0;
    while (!open.empty() && file.cursor() && !file.atEnd()) {
        XMLNode* top = open.back();
        if (!getXMLTag(file, &t)) {
            // A malformed tag ends the innermost open element, and reading goes on for its parent
            // from where it stopped.
            open.pop_back();
            continue;
        }
        // Only declarations and comments read as nameless tags; they are no elements.
        if (t.name[0] == 0) continue;
        if (t.kind == Close && std::strcmp(t.name, top->name) == 0) {
            open.pop_back();
            continue;
        }
        if (++nodes > kMaxNodes) break;
        // Growth may move the nodes in this vector, but open holds no pointer to any of them now:
        // top is its last entry, and earlier children were popped before top came back to the end.
        top->children.emplace_back();
        XMLNode& child = top->children.back();
        static_cast<XMLTag&>(child) = t;
        if (t.kind != Empty) {
            // The child is already attached, so the deepest level is kept, without its children.
            if (open.size() >= size_t(kMaxDepth)) break;
            open.push_back(&child);
        }
    }
}

void XMLNode::save(FILE* file) const
{
    for (const XMLNode& child : children) {
        putXMLTag(file, child, true, true);
        child.save(file);
        if (child.kind != Empty) putXMLTag(file, XMLTag(child.name, Close), true, true);
    }
}

bool XMLNode::save(const char* path) const
{
    FILE* f = path ? std::fopen(path, "w") : nullptr;
    if (!f) return false;
    save(f);
    // Buffered bytes may reach the disk only on closing, so the result of fclose is part of the
    // answer.
    return std::fclose(f) == 0;
}

XMLNode& XMLNode::operator[](const char* n)
{
    for (XMLNode& child : children)
        if (std::strcmp(child.name, n ? n : "") == 0) return child;
    // Adding a child may move its siblings, so a reference returned earlier for this node's
    // children may no longer be valid.
    children.emplace_back();
    XMLNode& child = children.back();
    copyCut(child.name, kNameSize, n ? n : "");
    return child;
}

} // namespace Qx
