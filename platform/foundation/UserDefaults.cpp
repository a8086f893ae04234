/*
 * Holds typed values in a map and mirrors them to an XML property list on disk. Loading goes from
 * the file's bytes through libxml2 into nested DefaultsValue objects, and one unreadable entry
 * makes the whole list refused. A setter changes the map and rewrites the entire file under the
 * same lock, by way of a temporary file. The writing and reading functions are a pair: an element
 * that writeValue puts out must be one that readValue takes. The value getters hand out copies, so
 * callers keep nothing that the mutex guards.
 */
#include "platform/foundation/UserDefaults.h"
#include "platform/foundation/Foundation.h"
#include "platform/foundation/UTF8.h"

#include <libxml/parser.h>
#include <libxml/tree.h>

#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <fstream>
#include <sstream>
#include <unistd.h>

namespace Platform::Foundation {
namespace {

// The product's preferences folder under the user data root, where the system keeps its files.
constexpr char kPreferencesFolder[] = "Quorvalen";
constexpr char kFileName[] = "UserDefaults.plist";
// Deeper nesting than any of our dictionaries reach is not ours.
constexpr int kMaxDepth = 32;

// Makes a text fit for element content. Broken UTF-8 is repaired first, since a parser refuses a
// document with malformed bytes and the whole list would be lost with it.
std::string escaped(const std::string& raw)
{
    std::string text = repairedUTF8(raw);
    std::string out;
    out.reserve(text.size());
    for (const char ch : text) {
        // Where char is signed, a UTF-8 byte such as 0xC3 is negative and would be taken for a
        // control character by the test below.
        const unsigned char c = static_cast<unsigned char>(ch);
        switch (c) {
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
            // XML holds no other control characters.
            if (c < 0x20 && c != '\t' && c != '\n' && c != '\r')
                out += "\xEF\xBF\xBD";
            else
                out += ch;
        }
    }
    return out;
}

// Writes UTC with six fraction digits, so that parseDate gets the same microsecond back.
std::string formatDate(Date date)
{
    int64_t seconds = date.microseconds / 1000000;
    int64_t micro = date.microseconds % 1000000;
    // Division rounds toward zero, so a time before 1970 can leave a negative remainder. For -1
    // microsecond it gives 0 seconds and -1; the fix-up makes that -1 second and 999999, written
    // as 1969-12-31T23:59:59.999999Z.
    if (micro < 0) {
        micro += 1000000;
        seconds -= 1;
    }
    const time_t t = static_cast<time_t>(seconds);
    tm parts{};
    gmtime_r(&t, &parts);
    char text[64];
    std::snprintf(text, sizeof text, "%04d-%02d-%02dT%02d:%02d:%02d.%06" PRId64 "Z", parts.tm_year + 1900,
                  parts.tm_mon + 1, parts.tm_mday, parts.tm_hour, parts.tm_min, parts.tm_sec, micro);
    return text;
}

// Takes the form formatDate writes, with the fraction optional and the closing "Z" required, since
// the parts are read as UTC.
std::optional<Date> parseDate(const std::string& text)
{
    int year, month, day, hour, minute, second, used = 0;
    // The %n stores how many characters were read and does not count toward the six results; the
    // fraction is looked for from there.
    if (std::sscanf(text.c_str(), "%4d-%2d-%2dT%2d:%2d:%2d%n", &year, &month, &day, &hour, &minute, &second,
                    &used) != 6)
        return std::nullopt;
    // Second 60 is let through for leap seconds; timegm carries it into the next minute.
    if (month < 1 || month > 12 || day < 1 || day > 31 || hour > 23 || minute > 59 || second > 60)
        return std::nullopt;
    int64_t micro = 0;
    size_t pos = size_t(used);
    if (pos < text.size() && text[pos] == '.') {
        // Each digit is worth a tenth of the one before: ".25" gives 2 * 100000 + 5 * 10000 =
        // 250000. After six digits the scale is 0, so further digits are passed over without
        // effect.
        int64_t scale = 100000;
        for (pos++; pos < text.size() && text[pos] >= '0' && text[pos] <= '9'; pos++) {
            micro += (text[pos] - '0') * scale;
            scale /= 10;
        }
    }
    if (pos >= text.size() || text[pos] != 'Z') return std::nullopt;
    tm parts{};
    parts.tm_year = year - 1900;
    parts.tm_mon = month - 1;
    parts.tm_mday = day;
    parts.tm_hour = hour;
    parts.tm_min = minute;
    parts.tm_sec = second;
    return Date{int64_t(timegm(&parts)) * 1000000 + micro};
}

// Declared ahead because dictionaries and values write each other recursively.
void writeValue(std::string& out, const DefaultsValue& value, int indent);

void writeDictionary(std::string& out, const DefaultsDictionary& dictionary, int indent)
{
    const std::string pad(size_t(indent), '\t');
    out += pad + "<dict>\n";
    for (const auto& [key, value] : dictionary) {
        // A None has no element of its own. Its key would stand without a value, and
        // readDictionary would then refuse the whole list.
        if (value.isNone()) continue;
        out += pad + "\t<key>" + escaped(key) + "</key>\n";
        writeValue(out, value, indent + 1);
    }
    out += pad + "</dict>\n";
}

void writeValue(std::string& out, const DefaultsValue& value, int indent)
{
    const std::string pad(size_t(indent), '\t');
    char number[64];
    switch (value.kind()) {
    case DefaultsValue::Kind::None:
        break;
    case DefaultsValue::Kind::String:
        out += pad + "<string>" + escaped(value.string()) + "</string>\n";
        break;
    case DefaultsValue::Kind::Integer:
        std::snprintf(number, sizeof number, "%.0f", value.number());
        out += pad + "<integer>" + number + "</integer>\n";
        break;
    case DefaultsValue::Kind::Real:
        // Seventeen significant digits are enough for a finite double to read back unchanged: 0.1
        // is written as 0.10000000000000001 and parses to the same value.
        std::snprintf(number, sizeof number, "%.17g", value.number());
        out += pad + "<real>" + number + "</real>\n";
        break;
    case DefaultsValue::Kind::Date:
        out += pad + "<date>" + formatDate(*value.date()) + "</date>\n";
        break;
    case DefaultsValue::Kind::Dictionary:
        writeDictionary(out, *value.dictionary(), indent);
        break;
    }
}

// libxml2 returns a newly allocated string, which is copied and then freed here. Entities come
// back as their characters, which undoes escaped().
std::string contentOf(xmlNode* node)
{
    xmlChar* c = xmlNodeGetContent(node);
    std::string text = c ? reinterpret_cast<const char*>(c) : "";
    xmlFree(c);
    return text;
}

// Accepts null, so the result of nextElement can be passed in without a check.
bool named(const xmlNode* node, const char* name)
{
    return node && node->type == XML_ELEMENT_NODE &&
           std::strcmp(reinterpret_cast<const char*>(node->name), name) == 0;
}

// Gives the node itself when it is an element, otherwise the next sibling that is one. This steps
// over the line breaks and tabs the writer puts between elements, which the parser keeps as text
// nodes.
xmlNode* nextElement(xmlNode* node)
{
    while (node && node->type != XML_ELEMENT_NODE)
        node = node->next;
    return node;
}

std::optional<DefaultsValue> readValue(xmlNode* node, int depth);

// Reads alternating key and value elements. Anything else in a key's place, a key without a value
// or a value that cannot be read gives none for the whole dictionary; of two equal keys the later
// one wins.
std::optional<DefaultsDictionary> readDictionary(xmlNode* dict, int depth)
{
    // The outermost dictionary has depth 0, so one at depth 32 is still read and one at 33 is
    // refused, which bounds the recursion on a hostile or damaged file.
    if (depth > kMaxDepth) return std::nullopt;
    DefaultsDictionary result;
    for (xmlNode* key = nextElement(dict->children); key; key = nextElement(key->next)) {
        if (!named(key, "key")) return std::nullopt;
        xmlNode* value = nextElement(key->next);
        if (!value) return std::nullopt;
        std::optional<DefaultsValue> v = readValue(value, depth + 1);
        if (!v) return std::nullopt;
        result[contentOf(key)] = std::move(*v);
        // Moves on to the value, so that the loop's step lands on the element after the pair.
        key = value;
    }
    return result;
}

// The element name alone decides the kind, and an unknown name gives none. The depth matters just
// for a nested dictionary, which is read at the depth handed in.
std::optional<DefaultsValue> readValue(xmlNode* node, int depth)
{
    if (named(node, "string")) return DefaultsValue::fromString(contentOf(node));
    if (named(node, "integer")) {
        const std::string text = contentOf(node);
        char* end = nullptr;
        const long long v = std::strtoll(text.c_str(), &end, 10);
        // The whole text must be a number: "12x" stops at the "x" and is refused. Empty text needs
        // its own test, because there the end pointer already stands on the terminating zero.
        if (text.empty() || *end) return std::nullopt;
        return DefaultsValue::fromInteger(v);
    }
    if (named(node, "real")) {
        const std::string text = contentOf(node);
        char* end = nullptr;
        const double v = std::strtod(text.c_str(), &end);
        if (text.empty() || *end) return std::nullopt;
        return DefaultsValue::fromReal(v);
    }
    if (named(node, "date")) {
        std::optional<Date> d = parseDate(contentOf(node));
        if (!d) return std::nullopt;
        return DefaultsValue::fromDate(*d);
    }
    if (named(node, "dict")) {
        std::optional<DefaultsDictionary> d = readDictionary(node, depth);
        if (!d) return std::nullopt;
        return DefaultsValue::fromDictionary(std::move(*d));
    }
    return std::nullopt;
}

// The part before the last slash, "a/b" giving "a"; a bare file name lies in the current folder.
std::string folderOf(const std::string& path)
{
    const std::string::size_type slash = path.rfind('/');
    return slash == std::string::npos ? std::string(".") : path.substr(0, slash);
}

} // namespace

Date now()
{
    return Date{wallClockMicroseconds()};
}

// ---- values -----------------------------------------------------------------------------------

DefaultsValue::DefaultsValue(const DefaultsValue& other)
    : type(other.type), text(other.text), integer(other.integer), real(other.real),
      entries(other.entries ? std::make_unique<DefaultsDictionary>(*other.entries) : nullptr)
{
}

// A moved-from dictionary value keeps its kind but has null entries, so it must not be compared
// before it is assigned again.
DefaultsValue::DefaultsValue(DefaultsValue&& other) noexcept = default;

DefaultsValue& DefaultsValue::operator=(const DefaultsValue& other)
{
    if (this != &other) {
        // The copy is finished before anything here changes. A failed allocation leaves this value
        // as it was, and a value may be assigned from an entry of its own dictionary, which the
        // move then destroys.
        DefaultsValue copy(other);
        *this = std::move(copy);
    }
    return *this;
}

DefaultsValue& DefaultsValue::operator=(DefaultsValue&& other) noexcept = default;
DefaultsValue::~DefaultsValue() = default;

DefaultsValue DefaultsValue::fromString(std::string value)
{
    DefaultsValue v;
    v.type = Kind::String;
    v.text = std::move(value);
    return v;
}

DefaultsValue DefaultsValue::fromInteger(int64_t value)
{
    DefaultsValue v;
    v.type = Kind::Integer;
    v.integer = value;
    return v;
}

DefaultsValue DefaultsValue::fromReal(double value)
{
    DefaultsValue v;
    v.type = Kind::Real;
    v.real = value;
    return v;
}

DefaultsValue DefaultsValue::fromDate(Date date)
{
    DefaultsValue v;
    v.type = Kind::Date;
    // A date shares the integer field with Kind::Integer; the kind alone tells them apart, which
    // is why number() gives 0 for a date.
    v.integer = date.microseconds;
    return v;
}

DefaultsValue DefaultsValue::fromDictionary(DefaultsDictionary dictionary)
{
    DefaultsValue v;
    v.type = Kind::Dictionary;
    v.entries = std::make_unique<DefaultsDictionary>(std::move(dictionary));
    return v;
}

const std::string& DefaultsValue::string() const
{
    // Returned by reference, so the empty text has to outlive the call.
    static const std::string empty;
    return type == Kind::String ? text : empty;
}

double DefaultsValue::number() const
{
    if (type == Kind::Integer) return double(integer);
    if (type == Kind::Real) return real;
    return 0;
}

std::optional<Date> DefaultsValue::date() const
{
    if (type != Kind::Date) return std::nullopt;
    return Date{integer};
}

const DefaultsDictionary* DefaultsValue::dictionary() const
{
    return type == Kind::Dictionary ? entries.get() : nullptr;
}

bool DefaultsValue::operator==(const DefaultsValue& other) const
{
    // Kinds are compared before contents, so the integer 1 and the real 1.0 are not equal.
    if (type != other.type) return false;
    switch (type) {
    case Kind::None:
        return true;
    case Kind::String:
        return text == other.text;
    case Kind::Integer:
    case Kind::Date:
        return integer == other.integer;
    case Kind::Real:
        return real == other.real;
    case Kind::Dictionary:
        // Compares the dictionaries' contents, not the pointers, and so recurses into nested
        // values.
        return *entries == *other.entries;
    }
    return false;
}

// ---- property lists ---------------------------------------------------------------------------

std::optional<DefaultsDictionary> readPropertyList(const uint8_t* bytes, size_t length)
{
    // xmlReadMemory takes its length as an int, hence the upper bound before the cast.
    if (!bytes || length == 0 || length > 0x7fffffff) return std::nullopt;
    // XML_PARSE_NONET keeps the parser from fetching anything over the network; the other two
    // flags keep it from printing messages about a bad file, which is reported by the empty result
    // instead.
    xmlDoc* doc = xmlReadMemory(reinterpret_cast<const char*>(bytes), int(length), "UserDefaults.plist",
                                nullptr, XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING);
    if (!doc) return std::nullopt;
    std::optional<DefaultsDictionary> result;
    xmlNode* root = xmlDocGetRootElement(doc);
    if (named(root, "plist")) {
        xmlNode* dict = nextElement(root->children);
        // The root must hold exactly one element, a dictionary; a second element beside it refuses
        // the list.
        if (named(dict, "dict") && !nextElement(dict->next)) result = readDictionary(dict, 0);
    }
    // The values hold their own copies of the texts, so the tree can go before the result is
    // returned.
    xmlFreeDoc(doc);
    return result;
}

std::string writePropertyList(const DefaultsDictionary& dictionary)
{
    std::string out = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\">\n";
    writeDictionary(out, dictionary, 0);
    out += "</plist>\n";
    return out;
}

// ---- the defaults -----------------------------------------------------------------------------

UserDefaults& UserDefaults::standardUserDefaults()
{
    static UserDefaults standard(standardPath());
    const std::string path = standardPath();
    // The path is worked out on each call, so a moved root is noticed; on the first call and while
    // the root stays put, rebind returns at once.
    standard.rebind(path);
    return standard;
}

std::string UserDefaults::standardPath()
{
    return userDataRoot() + "/" + kPreferencesFolder + "/" + kFileName;
}

UserDefaults::UserDefaults(std::string path) : file(std::move(path))
{
    reload();
}

std::string UserDefaults::path() const
{
    std::lock_guard<std::mutex> g(mutex);
    return file;
}

void UserDefaults::rebind(const std::string& path)
{
    {
        // The lock must end with this block: reload takes the same mutex, which is not recursive,
        // and would deadlock.
        std::lock_guard<std::mutex> g(mutex);
        if (path == file) return;
        file = path;
    }
    reload();
}

void UserDefaults::reload()
{
    std::lock_guard<std::mutex> g(mutex);
    // Cleared before the file is opened, so a missing or unreadable file leaves no values rather
    // than the old ones.
    values.clear();
    std::ifstream in(file, std::ios::binary);
    if (!in) return;
    std::ostringstream bytes;
    bytes << in.rdbuf();
    const std::string data = bytes.str();
    if (auto read = readPropertyList(reinterpret_cast<const uint8_t*>(data.data()), data.size()))
        values = std::move(*read);
}

DefaultsValue UserDefaults::objectForKey(const std::string& key) const
{
    std::lock_guard<std::mutex> g(mutex);
    const auto it = values.find(key);
    // Returns a copy made under the lock; a reference into the map could be invalidated by another
    // thread's setter.
    return it == values.end() ? DefaultsValue() : it->second;
}

std::string UserDefaults::stringForKey(const std::string& key) const
{
    return objectForKey(key).string();
}

double UserDefaults::floatForKey(const std::string& key) const
{
    return objectForKey(key).number();
}

std::optional<DefaultsDictionary> UserDefaults::dictionaryForKey(const std::string& key) const
{
    const DefaultsValue v = objectForKey(key);
    if (!v.dictionary()) return std::nullopt;
    return *v.dictionary();
}

// The lock covers both the change and the write, so two threads cannot interleave on the temporary
// file. The other setters and the removal go through here.
bool UserDefaults::setObject(const DefaultsValue& value, const std::string& key)
{
    std::lock_guard<std::mutex> g(mutex);
    if (value.isNone())
        values.erase(key);
    else
        values[key] = value;
    return write();
}

bool UserDefaults::setFloat(double value, const std::string& key)
{
    return setObject(DefaultsValue::fromReal(value), key);
}

bool UserDefaults::setString(const std::string& value, const std::string& key)
{
    return setObject(DefaultsValue::fromString(value), key);
}

bool UserDefaults::removeObjectForKey(const std::string& key)
{
    // An empty value is None, which setObject treats as a removal; the file is written even when
    // the key was absent.
    return setObject(DefaultsValue(), key);
}

// Writes all values, not just the changed one. The caller must hold the mutex, since this reads
// the map and the path without locking.
bool UserDefaults::write() const
{
    if (file.empty() || !createDirectories(folderOf(file))) return false;
    // A new file moved over the old one: a reader never sees half a list.
    const std::string temporary = file + ".new";
    {
        std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
        if (!out) return false;
        const std::string text = writePropertyList(values);
        out.write(text.data(), std::streamsize(text.size()));
        // Flushing brings out a write error, such as a full disk, while the old file is still in
        // place; the partial temporary is then removed.
        if (!out.flush()) {
            out.close();
            ::unlink(temporary.c_str());
            return false;
        }
    }
    // The stream was closed at the end of the block above, so the complete text is in the file
    // before it takes the old one's name. The temporary lies in the same folder, as a rename
    // cannot cross file systems.
    if (std::rename(temporary.c_str(), file.c_str()) != 0) {
        ::unlink(temporary.c_str());
        return false;
    }
    return true;
}

} // namespace Platform::Foundation
