#pragma once
// Our small stand-in for the framework's reference-counted value objects: strings (UTF-8),
// data, numbers, mutable dictionaries keyed by strings, file URLs and bundles. Create and Copy
// calls hand the caller one reference, which it gives back with CFRelease; an object goes when
// its last reference does, so a forgotten release shows as a leak. Constant strings and bundles
// live for the whole process.
#include <cstddef>
#include <cstdint>

struct QxCFObject;
struct QxCFString;
struct QxCFData;
struct QxCFNumber;
struct QxCFDictionary;
struct QxCFURL;
struct QxCFBundle;

using CFTypeRef = const void*;
using CFStringRef = const QxCFString*;
using CFDataRef = const QxCFData*;
using CFNumberRef = const QxCFNumber*;
using CFDictionaryRef = const QxCFDictionary*;
using CFMutableDictionaryRef = QxCFDictionary*;
using CFURLRef = const QxCFURL*;
using CFBundleRef = QxCFBundle*;
using CFPropertyListRef = CFTypeRef;
using CFAllocatorRef = const void*;
using CFStringEncoding = uint32_t;
using CFIndex = long;
using CFTypeID = unsigned long;
// The platform's status word; 0 is success.
using OSStatus = int32_t;
constexpr OSStatus noErr = 0;

constexpr CFAllocatorRef kCFAllocatorDefault = nullptr;
constexpr CFStringEncoding kCFStringEncodingUTF8 = 1;

// ---- every object ---------------------------------------------------------------------------
// Both take null and answer it.
CFTypeRef CFRetain(CFTypeRef object);
void CFRelease(CFTypeRef object);
// The references held; constants answer a large fixed count. 0 for null.
CFIndex CFGetRetainCount(CFTypeRef object);
// 0 for null.
CFTypeID CFGetTypeID(CFTypeRef object);
CFTypeID CFStringGetTypeID();
CFTypeID CFDataGetTypeID();
CFTypeID CFNumberGetTypeID();
CFTypeID CFDictionaryGetTypeID();
CFTypeID CFURLGetTypeID();
CFTypeID CFBundleGetTypeID();

// ---- strings --------------------------------------------------------------------------------
// Null for a null text. The text is taken as UTF-8.
CFStringRef CFStringCreateWithCString(CFAllocatorRef allocator, const char* text, CFStringEncoding encoding);
// A process-wide constant with that text (the same object for the same text); never released.
CFStringRef CFStringMakeConstant(const char* text);
// The text inside the string, or null when it cannot be given in that encoding without copying.
const char* CFStringGetCStringPtr(CFStringRef string, CFStringEncoding encoding);
// The length in UTF-16 code units; 0 for null.
CFIndex CFStringGetLength(CFStringRef string);
// The most bytes a string of that length can take in the encoding (3 per unit in UTF-8).
CFIndex CFStringGetMaximumSizeForEncoding(CFIndex length, CFStringEncoding encoding);
// Copies the text with a terminating zero; false when it does not fit or cannot be given.
bool CFStringGetCString(CFStringRef string, char* buffer, CFIndex size, CFStringEncoding encoding);

// ---- data -----------------------------------------------------------------------------------
// A copy of length bytes (none when bytes is null or length is not positive).
CFDataRef CFDataCreate(CFAllocatorRef allocator, const uint8_t* bytes, CFIndex length);
CFIndex CFDataGetLength(CFDataRef data);
// Null for empty data.
const uint8_t* CFDataGetBytePtr(CFDataRef data);

// ---- numbers --------------------------------------------------------------------------------
enum CFNumberType : int
{
    kCFNumberSInt32Type = 3,
    kCFNumberSInt64Type = 4,
    kCFNumberFloat64Type = 6,
};
// value points at a number of the given type; null when it is null.
CFNumberRef CFNumberCreate(CFAllocatorRef allocator, CFNumberType type, const void* value);
// True for a number made from a floating-point value.
bool CFNumberIsFloatType(CFNumberRef number);
// Writes the number converted to the type; false for null or when the conversion lost
// something (a fraction or a value out of range).
bool CFNumberGetValue(CFNumberRef number, CFNumberType type, void* value);

// ---- dictionaries ---------------------------------------------------------------------------
// Keys are strings (compared by text); the dictionary retains its keys' texts and its values.
CFMutableDictionaryRef CFDictionaryCreateMutable(CFAllocatorRef allocator, CFIndex capacity);
// Null when the original is null or not a dictionary.
CFMutableDictionaryRef CFDictionaryCreateMutableCopy(CFAllocatorRef allocator, CFIndex capacity,
                                                     CFDictionaryRef original);
CFIndex CFDictionaryGetCount(CFDictionaryRef dictionary);
// The value without a new reference; null when absent, for a null key or a key that is not a
// string.
CFTypeRef CFDictionaryGetValue(CFDictionaryRef dictionary, CFTypeRef key);
// Replaces a present value. Nothing for a null dictionary, key or value.
void CFDictionarySetValue(CFMutableDictionaryRef dictionary, CFTypeRef key, CFTypeRef value);
void CFDictionaryRemoveValue(CFMutableDictionaryRef dictionary, CFTypeRef key);
// Calls the function once per entry, in key order; the key is a string that lives for the call.
using CFDictionaryApplierFunction = void (*)(CFTypeRef key, CFTypeRef value, void* context);
void CFDictionaryApplyFunction(CFDictionaryRef dictionary, CFDictionaryApplierFunction function,
                               void* context);

// ---- URLs -----------------------------------------------------------------------------------
enum CFURLPathStyle : int
{
    kCFURLPOSIXPathStyle = 0,
};
// A file URL of the path; null for a null path.
CFURLRef CFURLCreateWithFileSystemPath(CFAllocatorRef allocator, CFStringRef path, CFURLPathStyle style,
                                       bool isDirectory);
// The URL's path as a new string.
CFStringRef CFURLCopyFileSystemPath(CFURLRef url, CFURLPathStyle style);
// The path with a terminating zero; false when it does not fit.
bool CFURLGetFileSystemRepresentation(CFURLRef url, bool resolveAgainstBase, uint8_t* buffer, CFIndex size);

// ---- bundles --------------------------------------------------------------------------------
// The bundle registered under the identifier (see platform/audiounit/Registry.h), or null.
// The bundle lives for the whole process: the caller does not release it.
CFBundleRef CFBundleGetBundleWithIdentifier(CFStringRef identifier);
// The bundle's folder as a new URL.
CFURLRef CFBundleCopyBundleURL(CFBundleRef bundle);
// The resource "<name>.<type>" (or "<name>" without a type) in the bundle's "Contents/Resources"
// (inside subfolder when given) as a new URL; null when it does not exist or a name would leave
// the folder.
CFURLRef CFBundleCopyResourceURL(CFBundleRef bundle, CFStringRef name, CFStringRef type,
                                 CFStringRef subfolder);
