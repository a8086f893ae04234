/*
 * Implements the Core Foundation calls over small reference-counted objects. Each object starts
 * with a kind and a count; the accessors check the kind first and treat null or an object of
 * another kind as a missing value. Create and Copy calls hand the caller one reference to release,
 * while Get calls lend a pointer that the caller must retain to keep. Dictionaries hold a
 * reference to each value, and string constants and bundles are not counted at all.
 */
#include "platform/foundation/CoreFoundation.h"

#include "platform/audiounit/Registry.h"

#include <atomic>
#include <cmath>
#include <cstring>
#include <limits>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <sys/stat.h>
#include <vector>

namespace {

// Numbering starts at 1, which leaves 0 for CFGetTypeID to return on null. The values double as
// the public type identifiers.
enum Kind : CFTypeID
{
    kString = 1,
    kData,
    kNumber,
    kDictionary,
    kURL,
    kBundle,
};

// Constants are never counted down to zero.
constexpr int kConstant = -1;
// Reported as the retain count of a constant in place of the internal -1.
constexpr CFIndex kConstantCount = std::numeric_limits<int>::max();

} // namespace

// Common head of the objects. There is no virtual destructor, so an object must be deleted through
// its real type, which is what destroy() does. The count is mutable because the public references
// point to const objects.
struct QxCFObject
{
    explicit QxCFObject(Kind k, int references = 1) : kind(k), refs(references) {}
    Kind kind;
    mutable std::atomic<int> refs;
};

struct QxCFString : QxCFObject
{
    explicit QxCFString(std::string t, int references = 1)
        : QxCFObject(kString, references), text(std::move(t))
    {
    }
    std::string text;
};

struct QxCFData : QxCFObject
{
    QxCFData() : QxCFObject(kData) {}
    std::vector<uint8_t> bytes;
};

// The integer flag tells which of the two fields holds the value; the other keeps its default.
struct QxCFNumber : QxCFObject
{
    QxCFNumber() : QxCFObject(kNumber) {}
    bool integer = true;
    int64_t whole = 0;
    double real = 0.0;
};

// Keys are stored as copied text, not as string objects, so a key's own lifetime does not matter.
// Each stored value carries one reference owned by the dictionary.
struct QxCFDictionary : QxCFObject
{
    QxCFDictionary() : QxCFObject(kDictionary) {}
    ~QxCFDictionary()
    {
        // Gives back the references taken by CFDictionarySetValue or the copy; a value that nobody
        // else holds, such as a nested dictionary, is destroyed here in turn.
        for (auto& [key, value] : values)
            CFRelease(value);
    }
    std::map<std::string, CFTypeRef> values;
};

struct QxCFURL : QxCFObject
{
    explicit QxCFURL(std::string p) : QxCFObject(kURL), path(std::move(p)) {}
    std::string path;
};

// Built with the constant count, so CFRetain and CFRelease leave bundles alone and a caller can
// hold the pointer without owning it.
struct QxCFBundle : QxCFObject
{
    QxCFBundle(std::string id, std::string f)
        : QxCFObject(kBundle, kConstant), identifier(std::move(id)), folder(std::move(f))
    {
    }
    std::string identifier;
    std::string folder;
};

namespace {

const QxCFObject* objectOf(CFTypeRef ref)
{
    // Works on the untyped pointer because the head is the single, non-virtual base of each object
    // type and so shares its address. A type with another layout would break this cast.
    return static_cast<const QxCFObject*>(ref);
}

// The checked way from a public reference to a concrete type. The caller must pass the kind that
// belongs to T, since nothing ties the two together.
template <typename T> const T* as(CFTypeRef ref, Kind kind)
{
    const QxCFObject* o = objectOf(ref);
    return o && o->kind == kind ? static_cast<const T*>(o) : nullptr;
}

void destroy(const QxCFObject* o)
{
    // The kind picks the type to delete. A new kind needs a case here, or its objects are never
    // freed.
    switch (o->kind) {
    case kString:
        delete static_cast<const QxCFString*>(o);
        break;
    case kData:
        delete static_cast<const QxCFData*>(o);
        break;
    case kNumber:
        delete static_cast<const QxCFNumber*>(o);
        break;
    case kDictionary:
        delete static_cast<const QxCFDictionary*>(o);
        break;
    case kURL:
        delete static_cast<const QxCFURL*>(o);
        break;
    case kBundle:
        break; // bundles live for the process
    }
}

// Null for a null reference or an object that is not a string. The pointer belongs to the string
// and dies with it.
const char* textOf(CFStringRef s)
{
    const QxCFString* string = as<QxCFString>(s, kString);
    return string ? string->text.c_str() : nullptr;
}

// A resource or folder name that stays inside its folder.
bool plainName(const char* name)
{
    return name && *name && !std::strchr(name, '/') && std::strcmp(name, ".") != 0 &&
           std::strcmp(name, "..") != 0;
}

bool exists(const std::string& path)
{
    struct stat st;
    return ::stat(path.c_str(), &st) == 0;
}

} // namespace

CFTypeRef CFRetain(CFTypeRef object)
{
    const QxCFObject* o = objectOf(object);
    // Reading and then adding in two steps is enough: the constant mark is set at construction and
    // does not change, and the caller's own reference keeps a counted object above zero.
    if (o && o->refs.load() != kConstant) o->refs.fetch_add(1);
    return object;
}

void CFRelease(CFTypeRef object)
{
    const QxCFObject* o = objectOf(object);
    if (!o || o->refs.load() == kConstant) return;
    // fetch_sub returns the count before the subtraction, so exactly one of several releasing
    // threads sees 1 and destroys the object.
    if (o->refs.fetch_sub(1) == 1) destroy(o);
}

CFIndex CFGetRetainCount(CFTypeRef object)
{
    const QxCFObject* o = objectOf(object);
    if (!o) return 0;
    const int n = o->refs.load();
    return n == kConstant ? kConstantCount : n;
}

CFTypeID CFGetTypeID(CFTypeRef object)
{
    const QxCFObject* o = objectOf(object);
    return o ? CFTypeID(o->kind) : 0;
}

CFTypeID CFStringGetTypeID()
{
    return kString;
}
CFTypeID CFDataGetTypeID()
{
    return kData;
}
CFTypeID CFNumberGetTypeID()
{
    return kNumber;
}
CFTypeID CFDictionaryGetTypeID()
{
    return kDictionary;
}
CFTypeID CFURLGetTypeID()
{
    return kURL;
}
CFTypeID CFBundleGetTypeID()
{
    return kBundle;
}

// ---- strings --------------------------------------------------------------------------------

CFStringRef CFStringCreateWithCString(CFAllocatorRef, const char* text, CFStringEncoding)
{
    if (!text) return nullptr;
    // The bytes are kept as given whatever encoding is named; the other string calls read them as
    // UTF-8.
    return new QxCFString(text);
}

// Equal texts give the same object, which lets callers compare constants by address. The table is
// local to the function so that it exists even when another file asks for a constant during its
// own static initialization.
CFStringRef CFStringMakeConstant(const char* text)
{
    static std::mutex lock;
    static std::map<std::string, std::unique_ptr<QxCFString>> constants;
    if (!text) return nullptr;
    std::lock_guard<std::mutex> g(lock);
    auto& slot = constants[text];
    if (!slot) slot = std::make_unique<QxCFString>(text, kConstant);
    return slot.get();
}

const char* CFStringGetCStringPtr(CFStringRef string, CFStringEncoding encoding)
{
    return encoding == kCFStringEncodingUTF8 ? textOf(string) : nullptr;
}

// Counts UTF-16 units, not bytes. Continuation bytes are skipped and each lead byte counts: the
// two bytes C3 A9 give 1, and a sequence that starts with F0 gives 2.
CFIndex CFStringGetLength(CFStringRef string)
{
    const char* text = textOf(string);
    if (!text) return 0;
    CFIndex units = 0;
    for (const unsigned char* c = reinterpret_cast<const unsigned char*>(text); *c; ++c) {
        if ((*c & 0xC0) == 0x80) continue;
        // A four-byte sequence is a surrogate pair in UTF-16.
        units += *c >= 0xF0 ? 2 : 1;
    }
    return units;
}

CFIndex CFStringGetMaximumSizeForEncoding(CFIndex length, CFStringEncoding encoding)
{
    // One UTF-16 unit takes at most three bytes in UTF-8; a surrogate pair takes four for its two
    // units. The terminator is not included, so a buffer for CFStringGetCString needs one byte
    // more.
    return encoding == kCFStringEncodingUTF8 ? length * 3 : 0;
}

bool CFStringGetCString(CFStringRef string, char* buffer, CFIndex size, CFStringEncoding encoding)
{
    const QxCFString* s = as<QxCFString>(string, kString);
    if (!s || !buffer || encoding != kCFStringEncodingUTF8) return false;
    // Equality fails too, because the terminator needs its own byte: a text of 4 bytes needs a
    // size of 5. Nothing is copied in part.
    if (CFIndex(s->text.size()) >= size) return false;
    std::memcpy(buffer, s->text.c_str(), s->text.size() + 1);
    return true;
}

// ---- data -----------------------------------------------------------------------------------

CFDataRef CFDataCreate(CFAllocatorRef, const uint8_t* bytes, CFIndex length)
{
    auto* data = new QxCFData;
    // Null bytes or a length of zero or less give an empty object, not a null reference.
    if (bytes && length > 0) data->bytes.assign(bytes, bytes + length);
    return data;
}

CFIndex CFDataGetLength(CFDataRef data)
{
    const QxCFData* d = as<QxCFData>(data, kData);
    return d ? CFIndex(d->bytes.size()) : 0;
}

const uint8_t* CFDataGetBytePtr(CFDataRef data)
{
    const QxCFData* d = as<QxCFData>(data, kData);
    // Empty data gives null, so a caller must go by the length and not take null as an error.
    return d && !d->bytes.empty() ? d->bytes.data() : nullptr;
}

// ---- numbers --------------------------------------------------------------------------------

CFNumberRef CFNumberCreate(CFAllocatorRef, CFNumberType type, const void* value)
{
    if (!value) return nullptr;
    auto* n = new QxCFNumber;
    // The type decides how the untyped pointer is read, so it must point to a value of exactly
    // that type. Both integer types are widened to 64 bits, which means the original width is not
    // remembered.
    switch (type) {
    case kCFNumberSInt32Type:
        n->whole = *static_cast<const int32_t*>(value);
        break;
    case kCFNumberSInt64Type:
        n->whole = *static_cast<const int64_t*>(value);
        break;
    case kCFNumberFloat64Type:
        n->integer = false;
        n->real = *static_cast<const double*>(value);
        break;
    default:
        delete n;
        return nullptr;
    }
    return n;
}

bool CFNumberIsFloatType(CFNumberRef number)
{
    const QxCFNumber* n = as<QxCFNumber>(number, kNumber);
    return n && !n->integer;
}

// Converts between the stored form and the requested one. False can also mean that a value was
// written but is not exact, so the result must be checked before the value is used.
bool CFNumberGetValue(CFNumberRef number, CFNumberType type, void* value)
{
    const QxCFNumber* n = as<QxCFNumber>(number, kNumber);
    if (!n || !value) return false;
    if (type == kCFNumberFloat64Type) {
        *static_cast<double*>(value) = n->integer ? double(n->whole) : n->real;
        return true;
    }
    int64_t whole = n->whole;
    bool exact = true;
    if (!n->integer) {
        const double r = n->real;
        // The bounds lie just inside the 64-bit range, about 9.22e18, since converting a double
        // beyond it is undefined. 3.0 passes as 3; 2.5, infinity and NaN are not exact and give 0
        // with a false result.
        exact = std::isfinite(r) && r >= -9.2e18 && r <= 9.2e18 && std::trunc(r) == r;
        whole = exact ? int64_t(r) : 0;
    }
    if (type == kCFNumberSInt64Type) {
        *static_cast<int64_t*>(value) = whole;
        return exact;
    }
    if (type == kCFNumberSInt32Type) {
        // A whole number outside 32 bits is cut to its low bits and reported as false: 4294967301
        // stores 5.
        const bool fits = whole >= INT32_MIN && whole <= INT32_MAX;
        *static_cast<int32_t*>(value) = int32_t(whole);
        return exact && fits;
    }
    return false;
}

// ---- dictionaries ---------------------------------------------------------------------------

CFMutableDictionaryRef CFDictionaryCreateMutable(CFAllocatorRef, CFIndex)
{
    return new QxCFDictionary;
}

CFMutableDictionaryRef CFDictionaryCreateMutableCopy(CFAllocatorRef, CFIndex, CFDictionaryRef original)
{
    const QxCFDictionary* from = as<QxCFDictionary>(original, kDictionary);
    if (!from) return nullptr;
    auto* copy = new QxCFDictionary;
    // A shallow copy: both dictionaries point to the same values, so each value needs one more
    // reference for the release in the copy's destructor.
    copy->values = from->values;
    for (auto& [key, value] : copy->values)
        CFRetain(value);
    return copy;
}

CFIndex CFDictionaryGetCount(CFDictionaryRef dictionary)
{
    const QxCFDictionary* d = as<QxCFDictionary>(dictionary, kDictionary);
    return d ? CFIndex(d->values.size()) : 0;
}

CFTypeRef CFDictionaryGetValue(CFDictionaryRef dictionary, CFTypeRef key)
{
    const QxCFDictionary* d = as<QxCFDictionary>(dictionary, kDictionary);
    const char* name = textOf(static_cast<CFStringRef>(key));
    if (!d || !name) return nullptr;
    // Looked up by text, so any string object with the same text finds the entry. The value is
    // lent, and lasts only while the dictionary or someone else holds it.
    auto found = d->values.find(name);
    return found == d->values.end() ? nullptr : found->second;
}

void CFDictionarySetValue(CFMutableDictionaryRef dictionary, CFTypeRef key, CFTypeRef value)
{
    const char* name = textOf(static_cast<CFStringRef>(key));
    if (!as<QxCFDictionary>(dictionary, kDictionary) || !name || !value) return;
    // Retained before the old value is released: when the same object is set again and the
    // dictionary holds its last reference, the other order would destroy it first. For a new key
    // the slot is null, which CFRelease ignores.
    CFRetain(value);
    CFTypeRef& slot = dictionary->values[name];
    CFRelease(slot);
    slot = value;
}

void CFDictionaryRemoveValue(CFMutableDictionaryRef dictionary, CFTypeRef key)
{
    const char* name = textOf(static_cast<CFStringRef>(key));
    if (!as<QxCFDictionary>(dictionary, kDictionary) || !name) return;
    auto found = dictionary->values.find(name);
    if (found == dictionary->values.end()) return;
    // Read before the erase, which invalidates the iterator, and released after it, so the entry
    // is already gone if the value is destroyed.
    CFTypeRef value = found->second;
    dictionary->values.erase(found);
    CFRelease(value);
}

void CFDictionaryApplyFunction(CFDictionaryRef dictionary, CFDictionaryApplierFunction function,
                               void* context)
{
    const QxCFDictionary* d = as<QxCFDictionary>(dictionary, kDictionary);
    if (!d || !function) return;
    // Entries come in the byte order of their keys. The function must not remove the entry it is
    // called for, because the loop still has to step on from it.
    for (const auto& [name, value] : d->values) {
        // The map holds plain text, so a key object is made for each call and released right
        // after; a function that wants to keep the key must retain it.
        CFStringRef key = CFStringCreateWithCString(kCFAllocatorDefault, name.c_str(), kCFStringEncodingUTF8);
        function(key, value, context);
        CFRelease(key);
    }
}

// ---- URLs -----------------------------------------------------------------------------------

CFURLRef CFURLCreateWithFileSystemPath(CFAllocatorRef, CFStringRef path, CFURLPathStyle, bool)
{
    const char* text = textOf(path);
    // The path is stored as given: style and folder flag are ignored, and nothing is looked up on
    // disk.
    return text ? new QxCFURL(text) : nullptr;
}

CFStringRef CFURLCopyFileSystemPath(CFURLRef url, CFURLPathStyle)
{
    const QxCFURL* u = as<QxCFURL>(url, kURL);
    return u ? new QxCFString(u->path) : nullptr;
}

bool CFURLGetFileSystemRepresentation(CFURLRef url, bool, uint8_t* buffer, CFIndex size)
{
    const QxCFURL* u = as<QxCFURL>(url, kURL);
    // As with strings, the size must leave room for the terminator, and a path that does not fit
    // is refused whole.
    if (!u || !buffer || CFIndex(u->path.size()) >= size) return false;
    std::memcpy(buffer, u->path.c_str(), u->path.size() + 1);
    return true;
}

// ---- bundles --------------------------------------------------------------------------------

CFBundleRef CFBundleGetBundleWithIdentifier(CFStringRef identifier)
{
    static std::mutex lock;
    static std::map<std::string, std::unique_ptr<QxCFBundle>> bundles;
    const char* id = textOf(identifier);
    char folder[QxBundleRegistry::kPathSize];
    if (!id || !QxBundleFolder(id, folder, sizeof folder)) return nullptr;
    std::lock_guard<std::mutex> g(lock);
    // One object per identifier; a bundle registered again at another folder moves it.
    auto& slot = bundles[id];
    // The map entry is never erased, so the pointer handed out stays valid and the same for one
    // identifier.
    if (!slot) slot = std::make_unique<QxCFBundle>(id, folder);
    slot->folder = folder;
    return slot.get();
}

CFURLRef CFBundleCopyBundleURL(CFBundleRef bundle)
{
    const QxCFBundle* b = as<QxCFBundle>(bundle, kBundle);
    // The new URL holds a copy of the folder, so it does not follow the bundle if that moves
    // later.
    return b ? new QxCFURL(b->folder) : nullptr;
}

CFURLRef CFBundleCopyResourceURL(CFBundleRef bundle, CFStringRef name, CFStringRef type,
                                 CFStringRef subfolder)
{
    const QxCFBundle* b = as<QxCFBundle>(bundle, kBundle);
    const char* resource = textOf(name);
    const char* kind = textOf(type);
    const char* inside = textOf(subfolder);
    // Type and subfolder may be absent, but an empty text for either is refused, as is an absent
    // or empty name.
    if (!b || !plainName(resource) || (kind && !plainName(kind)) || (inside && !plainName(inside)))
        return nullptr;
    // With the bundle folder /a, subfolder img, name knob and type png this gives
    // /a/Contents/Resources/img/knob.png.
    std::string path = b->folder + "/Contents/Resources/";
    if (inside) path += std::string(inside) + "/";
    path += resource;
    if (kind) path += std::string(".") + kind;
    // Null when nothing lies at the path, so a caller can try another name; a folder there counts
    // as found too.
    return exists(path) ? new QxCFURL(path) : nullptr;
}
