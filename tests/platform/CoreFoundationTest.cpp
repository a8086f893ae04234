// The reference-counted value objects: counts, dictionaries that own their values, numbers
// that refuse lossy conversions, and bundles found through the registry.
#include "platform/audiounit/Registry.h"
#include "platform/foundation/CoreFoundation.h"
#include "tests/support/TempDir.h"

#include <gtest/gtest.h>

#include <filesystem>

// Follows the retain count of one data object through a dictionary, its copy and a removal. The
// count starts at 1 for the creator, and each dictionary that holds the object adds 1.
TEST(CoreFoundation, DictionariesHoldTheirOwnReferences)
{
    CFStringRef key = CFStringCreateWithCString(kCFAllocatorDefault, "key", kCFStringEncodingUTF8);
    const uint8_t bytes[3] = {1, 2, 3};
    CFDataRef data = CFDataCreate(kCFAllocatorDefault, bytes, 3);
    CFMutableDictionaryRef d = CFDictionaryCreateMutable(kCFAllocatorDefault, 0);
    CFDictionarySetValue(d, key, data);
    EXPECT_EQ(CFGetRetainCount(data), 2);
    CFMutableDictionaryRef copy = CFDictionaryCreateMutableCopy(kCFAllocatorDefault, 0, d);
    EXPECT_EQ(CFGetRetainCount(data), 3);
    // This was the only reference to the first dictionary, so it goes away and gives up its hold
    // on the data; the copy keeps its own.
    CFRelease(d);
    EXPECT_EQ(CFGetRetainCount(data), 2);
    // Keys match by text, not by object.
    EXPECT_EQ(CFDictionaryGetValue(copy, CFStringMakeConstant("key")), data);
    CFDictionaryRemoveValue(copy, CFStringMakeConstant("key"));
    // Only the creator's reference is left, so the bytes can still be read below.
    EXPECT_EQ(CFGetRetainCount(data), 1);
    EXPECT_EQ(CFDictionaryGetCount(copy), 0);
    EXPECT_EQ(CFDataGetLength(data), 3);
    EXPECT_EQ(CFDataGetBytePtr(data)[2], 3);
    // Not a dictionary: nothing to copy, nothing found.
    EXPECT_EQ(CFDictionaryCreateMutableCopy(kCFAllocatorDefault, 0, reinterpret_cast<CFDictionaryRef>(data)),
              nullptr);
    EXPECT_EQ(CFDictionaryGetValue(reinterpret_cast<CFDictionaryRef>(key), key), nullptr);
    CFRelease(copy);
    CFRelease(data);
    CFRelease(key);
    // Releasing null has to be harmless here, so callers need no check of their own.
    CFRelease(nullptr);
    // Constants are never freed.
    CFStringRef constant = CFStringMakeConstant("key");
    // Two releases without a retain would destroy an ordinary string. The constant must survive
    // them and still be the same object for the same text.
    CFRelease(constant);
    CFRelease(constant);
    EXPECT_EQ(constant, CFStringMakeConstant("key"));
    EXPECT_STREQ(CFStringGetCStringPtr(constant, kCFStringEncodingUTF8), "key");
}

TEST(CoreFoundation, NumbersRefuseLossyConversions)
{
    // 3.0 converts exactly, 2.5 would lose its fraction, and 1e12 is beyond the 32-bit maximum of
    // 2147483647. A refused conversion shows in the return value, and the stored double still
    // reads back unchanged.
    const double values[] = {3.0, 2.5, 1e12};
    const bool as32[] = {true, false, false};
    for (int i = 0; i < 3; ++i) {
        CFNumberRef n = CFNumberCreate(kCFAllocatorDefault, kCFNumberFloat64Type, &values[i]);
        int32_t out = 0;
        EXPECT_EQ(CFNumberGetValue(n, kCFNumberSInt32Type, &out), as32[i]) << values[i];
        double back = 0.0;
        EXPECT_TRUE(CFNumberGetValue(n, kCFNumberFloat64Type, &back));
        EXPECT_EQ(back, values[i]);
        CFRelease(n);
    }
}

TEST(CoreFoundation, BundlesComeFromTheRegistryAndKeepResourcesInside)
{
    QxTest::TempDir dir;
    const std::string bundle = dir.file("Some.bundle");
    // The resource is itself a directory, so the lookup has to accept folders as well as plain
    // files.
    std::filesystem::create_directories(bundle + "/Contents/Resources/View.bundle");
    CFStringRef id = CFStringMakeConstant("org.example.some");
    // Nothing is found before registration, although the folder already exists on disk.
    EXPECT_EQ(CFBundleGetBundleWithIdentifier(id), nullptr);
    ASSERT_TRUE(QxBundleRegister("org.example.some", bundle.c_str()));
    // A Get call hands out no ownership, so b is not released; the URL and the path come from Copy
    // calls and are.
    CFBundleRef b = CFBundleGetBundleWithIdentifier(id);
    ASSERT_NE(b, nullptr);
    CFURLRef url =
        CFBundleCopyResourceURL(b, CFStringMakeConstant("View"), CFStringMakeConstant("bundle"), nullptr);
    ASSERT_NE(url, nullptr);
    CFStringRef path = CFURLCopyFileSystemPath(url, kCFURLPOSIXPathStyle);
    EXPECT_EQ(std::string(CFStringGetCStringPtr(path, kCFStringEncodingUTF8)),
              bundle + "/Contents/Resources/View.bundle");
    CFRelease(path);
    CFRelease(url);
    // The third name would lead back to the existing View.bundle, yet it is refused, because a
    // resource name may not walk through the directory tree.
    for (const char* name : {"Missing", "..", "../Resources/View", ""})
        EXPECT_EQ(
            CFBundleCopyResourceURL(b, CFStringMakeConstant(name), CFStringMakeConstant("bundle"), nullptr),
            nullptr)
            << name;
    // The registry outlasts this test, while the folder goes with dir, so the entry is taken out
    // again.
    QxBundleUnregister("org.example.some");
    EXPECT_EQ(CFBundleGetBundleWithIdentifier(id), nullptr);
}
