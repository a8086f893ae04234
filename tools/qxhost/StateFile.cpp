/*
 * Turns a dictionary into property-list XML and back, in memory or through a file. Writing walks
 * the dictionary with a Writer, whose `value` and `dictionary` call one another for nested
 * dictionaries; reading lets libxml2 build a tree, and `readValue` and `readDictionary` descend it
 * in the same way. Both directions count depth from 0 against one limit, so nesting that the
 * writer accepts is accepted by the reader too. A failure leaves a sentence in `error` and stops
 * the walk, and partly built output is dropped.
 */
#include "tools/qxhost/StateFile.h"

#include <libxml/parser.h>
#include <libxml/tree.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>

namespace QxHost {

namespace {

// A character's position is its six-bit value, so the encoder indexes this string and the decoder
// searches it.
constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
// State files carry whole songs; anything far larger is not one.
constexpr size_t kMaxStateFile = size_t(1) << 30;
// Bounds the recursion in both directions. The outermost dictionary has depth 0, so 17
// dictionaries inside one another pass and an eighteenth is refused.
constexpr int kMaxDepth = 16;

// Works byte by byte, which leaves UTF-8 intact: the bytes of a multi-byte character are all above
// the ASCII range and cannot match a case.
std::string escaped(const char* text)
{
    std::string out;
    for (const char* c = text; *c; ++c) {
        switch (*c) {
        case '&':
            out += "&amp;";
            break;
        case '<':
            out += "&lt;";
            break;
        case '>':
            out += "&gt;";
            break;
        default:
            out += *c;
        }
    }
    return out;
}

// The direct pointer is a shortcut that Core Foundation may decline with null. The string is then
// converted into a buffer of the largest size it could need, plus one byte for the terminator, and
// cut back to its real length.
std::string textOf(CFStringRef string)
{
    if (const char* direct = CFStringGetCStringPtr(string, kCFStringEncodingUTF8)) return direct;
    std::string buffer(
        size_t(CFStringGetMaximumSizeForEncoding(CFStringGetLength(string), kCFStringEncodingUTF8)) + 1,
        '\0');
    if (!CFStringGetCString(string, buffer.data(), CFIndex(buffer.size()), kCFStringEncodingUTF8)) return {};
    buffer.resize(std::strlen(buffer.c_str()));
    return buffer;
}

// `depth` is both the number of tabs before a line and the nesting level that is checked. `error`
// doubles as the stop flag: once it is set, the remaining entries add nothing.
struct Writer
{
    std::string out;
    std::string error;
    int depth = 1;

    void indent() { out.append(size_t(depth), '\t'); }

    bool value(CFTypeRef v)
    {
        const CFTypeID type = CFGetTypeID(v);
        // Dictionaries go first because `dictionary` writes its own indentation; the other kinds
        // share the indent below.
        if (type == CFDictionaryGetTypeID()) return dictionary(static_cast<CFDictionaryRef>(v));
        indent();
        if (type == CFStringGetTypeID()) {
            out += "<string>" + escaped(textOf(static_cast<CFStringRef>(v)).c_str()) + "</string>\n";
        } else if (type == CFNumberGetTypeID()) {
            auto n = static_cast<CFNumberRef>(v);
            if (CFNumberIsFloatType(n)) {
                double d = 0.0;
                CFNumberGetValue(n, kCFNumberFloat64Type, &d);
                char text[64];
                // Seventeen significant digits are enough to give back the same double: 0.1 is
                // written as 0.10000000000000001 and reads as 0.1 again.
                std::snprintf(text, sizeof text, "%.17g", d);
                out += std::string("<real>") + text + "</real>\n";
            } else {
                long long i = 0;
                CFNumberGetValue(n, kCFNumberSInt64Type, &i);
                out += "<integer>" + std::to_string(i) + "</integer>\n";
            }
        } else if (type == CFDataGetTypeID()) {
            auto d = static_cast<CFDataRef>(v);
            out += "<data>" + base64Encode(CFDataGetBytePtr(d), size_t(CFDataGetLength(d))) + "</data>\n";
        } else {
            // Reached by a type without a branch above, such as an array. The indent already
            // written does not matter, as the text is discarded on an error.
            error = "The state holds a value that a property list cannot carry.";
            return false;
        }
        return true;
    }

    bool dictionary(CFDictionaryRef d)
    {
        if (depth > kMaxDepth) {
            error = "The state is nested too deeply.";
            return false;
        }
        indent();
        out += "<dict>\n";
        ++depth;
        // The apply function offers no way to stop early, so after an error the callback returns
        // at once for the entries that remain. The result of `value` can be ignored there, because
        // a failure shows in `error`, which decides the return value below.
        CFDictionaryApplyFunction(
            d,
            [](CFTypeRef key, CFTypeRef v, void* self) {
                auto& w = *static_cast<Writer*>(self);
                if (!w.error.empty()) return;
                w.indent();
                w.out += "<key>" + escaped(textOf(static_cast<CFStringRef>(key)).c_str()) + "</key>\n";
                w.value(v);
            },
            this);
        --depth;
        indent();
        out += "</dict>\n";
        return error.empty();
    }
};

// Accepts null, so callers can pass the result of `nextElement` without a test.
bool named(xmlNode* node, const char* name)
{
    return node && node->type == XML_ELEMENT_NODE &&
           xmlStrcmp(node->name, reinterpret_cast<const xmlChar*>(name)) == 0;
}

// Steps over the text nodes that indentation leaves between elements, and over comments. The given
// node itself is returned when it is an element, so callers pass `next` or `children` to move on.
xmlNode* nextElement(xmlNode* node)
{
    while (node && node->type != XML_ELEMENT_NODE)
        node = node->next;
    return node;
}

// libxml2 returns a copy that the caller has to free; a null result becomes an empty string.
std::string contentOf(xmlNode* node)
{
    xmlChar* text = xmlNodeGetContent(node);
    std::string out = text ? reinterpret_cast<const char*>(text) : "";
    xmlFree(text);
    return out;
}

// Declared ahead because a dictionary reads its values through this function, which calls back
// into `readDictionary` for a nested one. The object returned belongs to the caller; null means
// failure.
CFTypeRef readValue(xmlNode* node, int depth, std::string& error);

CFMutableDictionaryRef readDictionary(xmlNode* node, int depth, std::string& error)
{
    if (depth > kMaxDepth) {
        error = "The state file is nested too deeply.";
        return nullptr;
    }
    CFMutableDictionaryRef d = CFDictionaryCreateMutable(kCFAllocatorDefault, 0);
    // A round takes two elements: the key and the value that follows it. Setting `key` to `value`
    // at the end makes the loop's step go on from behind the pair.
    for (xmlNode* key = nextElement(node->children); key; key = nextElement(key->next)) {
        xmlNode* value = nextElement(key->next);
        // A value without a key before it and a last key without a value both end here.
        if (!named(key, "key") || !value) {
            error = "The state file's dictionary does not hold key and value pairs.";
            CFRelease(d);
            return nullptr;
        }
        CFTypeRef v = readValue(value, depth + 1, error);
        if (!v) {
            CFRelease(d);
            return nullptr;
        }
        const std::string name = contentOf(key);
        CFStringRef k = CFStringCreateWithCString(kCFAllocatorDefault, name.c_str(), kCFStringEncodingUTF8);
        // Sets rather than adds, so when a key occurs twice the later value replaces the earlier
        // one. The releases after it give up the references this function got by creating the two
        // objects.
        CFDictionarySetValue(d, k, v);
        CFRelease(k);
        CFRelease(v);
        key = value;
    }
    return d;
}

CFTypeRef readValue(xmlNode* node, int depth, std::string& error)
{
    if (named(node, "dict")) return readDictionary(node, depth, error);
    const std::string text = contentOf(node);
    if (named(node, "string"))
        return CFStringCreateWithCString(kCFAllocatorDefault, text.c_str(), kCFStringEncodingUTF8);
    if (named(node, "integer")) {
        long long i = 0;
        char tail = 0;
        // The trailing %c detects leftovers: "12" and "12 " convert one item and pass, "12x"
        // converts two and fails, and empty text converts none.
        if (std::sscanf(text.c_str(), " %lld %c", &i, &tail) != 1) {
            error = "The state file holds an integer that is not a number: " + text.substr(0, 40);
            return nullptr;
        }
        return CFNumberCreate(kCFAllocatorDefault, kCFNumberSInt64Type, &i);
    }
    if (named(node, "real")) {
        double d = 0.0;
        char tail = 0;
        // The scan accepts "inf" and "nan" as numbers, hence the separate test for a finite value.
        if (std::sscanf(text.c_str(), " %lf %c", &d, &tail) != 1 || !std::isfinite(d)) {
            error = "The state file holds a real that is not a number: " + text.substr(0, 40);
            return nullptr;
        }
        return CFNumberCreate(kCFAllocatorDefault, kCFNumberFloat64Type, &d);
    }
    if (named(node, "data")) {
        std::string bytes;
        if (!base64Decode(text.data(), text.size(), bytes)) {
            error = "The state file holds data that is not base64.";
            return nullptr;
        }
        // Empty data stays a data object of no bytes.
        CFDataRef data = CFDataCreate(kCFAllocatorDefault, reinterpret_cast<const uint8_t*>(bytes.data()),
                                      CFIndex(bytes.size()));
        return data;
    }
    error = std::string("The state file holds an element it does not know: ") +
            reinterpret_cast<const char*>(node->name);
    return nullptr;
}

} // namespace

// Takes three bytes at a time as one 24-bit word and cuts it into four six-bit indices. Missing
// bytes at the end count as zero and their characters become '='. The single byte 77 gives the
// indices 19 and 16, so the text is "TQ==".
std::string base64Encode(const uint8_t* bytes, size_t size)
{
    std::string out;
    // Rounds up to whole groups: 5 bytes need (5 + 2) / 3 = 2 groups, which is 8 characters.
    out.reserve((size + 2) / 3 * 4);
    for (size_t i = 0; i < size; i += 3) {
        const uint32_t a = bytes[i], b = i + 1 < size ? bytes[i + 1] : 0, c = i + 2 < size ? bytes[i + 2] : 0;
        const uint32_t word = a << 16 | b << 8 | c;
        out += kAlphabet[word >> 18 & 63];
        out += kAlphabet[word >> 12 & 63];
        out += i + 1 < size ? kAlphabet[word >> 6 & 63] : '=';
        out += i + 2 < size ? kAlphabet[word & 63] : '=';
    }
    return out;
}

// Gathers six bits per character and emits a byte as soon as eight are there. For "TQ==" the word
// becomes 19 << 6 | 16 = 1232 with 12 bits; the upper eight are 77, and four zero bits stay over
// with two '='. Padding is required, so "TQ" alone fails. On failure `bytes` may hold what was
// decoded up to then.
bool base64Decode(const char* text, size_t size, std::string& bytes)
{
    bytes.clear();
    uint32_t word = 0;
    int bits = 0, padding = 0;
    for (size_t i = 0; i < size; ++i) {
        const char c = text[i];
        if (c == ' ' || c == '\t' || c == '\n' || c == '\r') continue;
        if (c == '=') {
            ++padding;
            continue;
        }
        // `strchr` also finds the terminator, so a zero byte has to be ruled out first or it would
        // pass as index 64.
        const char* at = c ? std::strchr(kAlphabet, c) : nullptr;
        if (!at || padding) return false;
        // Older bits drop out at the top of the word, which is harmless: fewer than eight are
        // still waiting when a character arrives.
        word = word << 6 | uint32_t(at - kAlphabet);
        bits += 6;
        if (bits >= 8) {
            bits -= 8;
            bytes += char(word >> bits & 255);
        }
    }
    // Left-over bits must be the padding's zeros: 2 or 4 bits with 1 or 2 '='.
    return padding <= 2 &&
           (bits == 0 ? padding == 0 : (bits == 4 && padding == 2) || (bits == 2 && padding == 1)) &&
           (word & ((1u << bits) - 1)) == 0;
}

bool stateToXML(CFDictionaryRef state, std::string& xml, std::string& error)
{
    if (CFGetTypeID(state) != CFDictionaryGetTypeID()) {
        error = "The state is not a dictionary.";
        return false;
    }
    Writer w;
    w.out = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
            "<!DOCTYPE plist PUBLIC \"-//Apple//DTD PLIST 1.0//EN\" "
            "\"http://www.apple.com/DTDs/PropertyList-1.0.dtd\">\n"
            "<plist version=\"1.0\">\n";
    // Puts the outer dictionary at the left margin and starts the depth count where `stateFromXML`
    // starts it.
    w.depth = 0;
    if (!w.dictionary(state)) {
        error = w.error;
        return false;
    }
    w.out += "</plist>\n";
    // `xml` is assigned on success alone; after a failure the caller's string is as it was.
    xml = std::move(w.out);
    return true;
}

CFMutableDictionaryRef stateFromXML(const char* bytes, size_t size, std::string& error)
{
    // The upper limit also keeps the size within the int that `xmlReadMemory` takes.
    if (!bytes || size == 0 || size > kMaxStateFile) {
        error = size == 0 ? "The state file is empty." : "The state file is too large.";
        return nullptr;
    }
    // The HUGE option lifts libxml2's limit on the length of a text node, which a song in one data
    // element can exceed. NONET keeps the parser from fetching over the network, and the other two
    // silence its own messages, as `error` carries the report.
    xmlDoc* document =
        xmlReadMemory(bytes, int(size), "state.plist", nullptr,
                      XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING | XML_PARSE_HUGE);
    if (!document) {
        error = "The state file is not well-formed XML.";
        return nullptr;
    }
    xmlNode* root = xmlDocGetRootElement(document);
    xmlNode* top = root && named(root, "plist") ? nextElement(root->children) : nullptr;
    CFMutableDictionaryRef state = nullptr;
    if (!named(top, "dict"))
        error = "The state file is not a property list holding a dictionary.";
    else
        state = readDictionary(top, 0, error);
    // The tree can go before the result is used, because names and contents were copied out of it.
    xmlFreeDoc(document);
    return state;
}

bool writeStateFile(const std::string& path, CFDictionaryRef state, std::string& error)
{
    std::string xml;
    if (!stateToXML(state, xml, error)) return false;
    // The temporary file sits beside the target, so the rename stays in one directory and an
    // existing state file is left alone until the new one is complete.
    const std::string temporary = path + ".part";
    FILE* f = std::fopen(temporary.c_str(), "wb");
    bool ok = f && std::fwrite(xml.data(), 1, xml.size(), f) == xml.size();
    // Buffered bytes may reach the disk only at the close, so its result counts as well. It stands
    // before `ok` in the expression so that the file is closed after a failed write too.
    if (f) ok = std::fclose(f) == 0 && ok;
    if (ok) ok = std::rename(temporary.c_str(), path.c_str()) == 0;
    if (!ok) {
        std::remove(temporary.c_str());
        error = "The state file " + path + " cannot be written.";
    }
    return ok;
}

CFMutableDictionaryRef readStateFile(const std::string& path, std::string& error)
{
    std::ifstream file(path, std::ios::binary);
    if (!file) {
        error = "The state file " + path + " cannot be read.";
        return nullptr;
    }
    std::stringstream bytes;
    // An empty file sets the stream's fail bit here, but the text is then simply empty and
    // `stateFromXML` reports it.
    bytes << file.rdbuf();
    const std::string text = bytes.str();
    return stateFromXML(text.data(), text.size(), error);
}

} // namespace QxHost
