/*
 * Turns a bundle folder into a running plug-in in two stages. Component::load resolves the folder,
 * has the description read and checked, opens the library, finds the factory and only then enters
 * the bundle and component in the registries. Instance::open calls that factory for a record and
 * opens it, and from then on each host call looks up a selector in the record and calls the
 * function it gets. Failures while loading or opening come back as a sentence in error, later ones
 * as an OSStatus. Teardown runs the other way: instances close while their component still holds
 * the library open.
 */
#include "tools/qxhost/HostLibrary.h"

#include "platform/audiounit/Registry.h"

#include <libxml/parser.h>
#include <libxml/tree.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <dlfcn.h>
#include <fstream>
#include <iterator>
#include <sstream>

namespace QxHost {

namespace {

// Far more than any description needs.
constexpr size_t kMaxInfoSize = 64 * 1024;

// Reports a missing attribute through present, because the returned text is empty both for a
// missing attribute and for one written as "".
std::string attribute(xmlNode* node, const char* name, bool& present)
{
    // xmlGetProp hands over an allocated copy, so the text is copied into a std::string before the
    // copy is freed.
    xmlChar* value = xmlGetProp(node, reinterpret_cast<const xmlChar*>(name));
    present = value != nullptr;
    std::string text = value ? reinterpret_cast<const char*>(value) : "";
    xmlFree(value);
    return text;
}

// Packs four printable ASCII characters with the first in the highest byte: "aumu" becomes
// 0x61756D75. On false, out may hold a partial value, so callers must not use it.
bool fourCharCode(const std::string& text, OSType& out)
{
    if (text.size() != 4) return false;
    out = 0;
    for (unsigned char c : text) {
        if (c < 0x20 || c > 0x7E) return false;
        out = out << 8 | c;
    }
    return true;
}

bool versionWord(const std::string& text, UInt32& out)
{
    // strtoull would skip a leading space and accept a sign, turning "-1" into a huge number, so
    // these are refused before it runs.
    if (text.empty() || text[0] == '-' || text[0] == '+' || text[0] == ' ') return false;
    errno = 0;
    char* end = nullptr;
    // Base 0 lets the prefix choose the radix: "0x0001070A" gives 67338, "12" gives 12, and "010"
    // is octal and gives 8.
    const unsigned long long v = std::strtoull(text.c_str(), &end, 0);
    // Three ways to fail: errno is set when the number overflows 64 bits, *end is not the
    // terminator when other characters follow the digits, and the last test keeps the value within
    // 32 bits.
    if (errno || *end || v > 0xFFFFFFFFull) return false;
    out = UInt32(v);
    return true;
}

// A relative path inside "Contents": no leading slash, no empty, "." or ".." part.
bool insideContents(const std::string& path)
{
    // The trailing slash needs its own test, because getline yields no empty last part for
    // "Linux/" and the loop below would accept it.
    if (path.empty() || path.front() == '/' || path.back() == '/') return false;
    std::stringstream parts(path);
    std::string part;
    while (std::getline(parts, part, '/'))
        if (part.empty() || part == "." || part == "..") return false;
    return true;
}

// Accepts letters, digits and underscores with no digit first, the form of a C function name,
// since Component::load passes the text to dlsym.
bool identifierText(const std::string& text)
{
    if (text.empty() || (!std::isalpha(static_cast<unsigned char>(text[0])) && text[0] != '_')) return false;
    for (unsigned char c : text)
        if (!std::isalnum(c) && c != '_') return false;
    return true;
}

} // namespace

// Fills a local BundleInfo and moves it into info only after every check has passed, so on false
// the caller's info is unchanged.
bool parseBundleInfo(const char* bytes, size_t size, BundleInfo& info, std::string& error)
{
    if (!bytes || size == 0) {
        error = "Info.xml is empty.";
        return false;
    }
    // This limit also keeps the cast of size to int in the xmlReadMemory call within range.
    if (size > kMaxInfoSize) {
        error = "Info.xml is too large.";
        return false;
    }
    // NONET keeps the parser from fetching anything over the network; the other two flags keep
    // libxml2 from printing, as the caller gets its own sentence instead.
    xmlDoc* document = xmlReadMemory(bytes, int(size), "Info.xml", nullptr,
                                     XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING);
    if (!document) {
        error = "Info.xml is not well-formed XML.";
        return false;
    }
    xmlNode* root = xmlDocGetRootElement(document);
    // From here to xmlFreeDoc failures are carried in ok rather than returned, so that the
    // document is freed on every path. Once ok is false the loops skip the remaining attributes,
    // and error keeps the first reason.
    bool ok = root && xmlStrcmp(root->name, reinterpret_cast<const xmlChar*>("component")) == 0;
    if (!ok) error = "Info.xml does not describe a component.";
    BundleInfo read;
    const struct
    {
        const char* name;
        std::string* text;
    } fields[] = {{"identifier", &read.identifier}, {"library", &read.library}, {"factory", &read.factory}};
    std::string type, subtype, manufacturer, version;
    const struct
    {
        const char* name;
        std::string* text;
    } codes[] = {
        {"type", &type}, {"subtype", &subtype}, {"manufacturer", &manufacturer}, {"version", &version}};
    for (const auto& f : fields)
        if (ok) {
            bool present = false;
            *f.text = attribute(root, f.name, present);
            if (!present || f.text->empty()) {
                ok = false;
                error = std::string("Info.xml lacks the component's ") + f.name + ".";
            }
        }
    // Only presence is tested here. An empty value passes this loop and is refused further down,
    // by the length test in fourCharCode or the empty test in versionWord.
    for (const auto& f : codes)
        if (ok) {
            bool present = false;
            *f.text = attribute(root, f.name, present);
            if (!present) {
                ok = false;
                error = std::string("Info.xml lacks the component's ") + f.name + ".";
            }
        }
    // The attribute texts are copies by now, so the document can go before they are checked, and
    // the checks below may return directly.
    xmlFreeDoc(document);
    if (!ok) return false;
    if (!fourCharCode(type, read.type) || !fourCharCode(subtype, read.subtype) ||
        !fourCharCode(manufacturer, read.manufacturer)) {
        error = "Info.xml has a type, subtype or manufacturer that is not four characters.";
        return false;
    }
    if (!versionWord(version, read.version)) {
        error = "Info.xml has a version that is not a 32-bit number.";
        return false;
    }
    // Component::load appends this path to the bundle's "Contents" folder and opens the result, so
    // a ".." part here would let it load a library from elsewhere.
    if (!insideContents(read.library)) {
        error = "Info.xml names a library outside the bundle.";
        return false;
    }
    if (!identifierText(read.factory)) {
        error = "Info.xml names a factory that is not a function name.";
        return false;
    }
    if (read.identifier.size() >= 256) {
        error = "Info.xml has an over-long identifier.";
        return false;
    }
    info = std::move(read);
    return true;
}

bool readBundleInfo(const std::string& bundle, BundleInfo& info, std::string& error)
{
    const std::string path = bundle + "/Contents/Info.xml";
    std::ifstream file(path, std::ios::binary);
    if (!file) {
        error = "The bundle has no Contents/Info.xml.";
        return false;
    }
    std::string bytes;
    char chunk[4096];
    // The last, shorter read fails but still delivers bytes, which gcount shows: a 5000-byte file
    // arrives as 4096 and then 904.
    while (file.read(chunk, sizeof chunk) || file.gcount() > 0) {
        bytes.append(chunk, size_t(file.gcount()));
        // Stops just past the limit, with 69632 bytes at most in memory, and leaves it to
        // parseBundleInfo to report the file as too large.
        if (bytes.size() > kMaxInfoSize) break;
    }
    return parseBundleInfo(bytes.data(), bytes.size(), info, error);
}

// ---- components ---------------------------------------------------------------------------------

std::unique_ptr<Component> Component::load(const std::string& bundle, std::string& error)
{
    // realpath makes the folder absolute and resolves links, so the stored path still holds if the
    // working directory changes later. It fails for a path that does not exist.
    char real[PATH_MAX];
    if (bundle.empty() || !::realpath(bundle.c_str(), real)) {
        error = "The bundle does not exist.";
        return nullptr;
    }
    // The constructor is private, so make_unique cannot be used. Each early return below destroys
    // this object, and its destructor closes the library if it was opened.
    std::unique_ptr<Component> loaded(new Component);
    loaded->bundleFolder = real;
    if (!readBundleInfo(loaded->bundleFolder, loaded->bundleInfo, error)) return nullptr;
    const std::string library = loaded->bundleFolder + "/Contents/" + loaded->bundleInfo.library;
    // RTLD_NOW resolves the library's undefined symbols here, so a missing one fails the load with
    // a reason instead of stopping a later call. RTLD_LOCAL keeps its symbols from serving
    // libraries loaded afterwards.
    loaded->library = ::dlopen(library.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!loaded->library) {
        // Reading dlerror also clears it, so the message is fetched once and kept; it can be null.
        const char* why = ::dlerror();
        error = std::string("The bundle's library cannot be loaded: ") + (why ? why : "unknown reason") + ".";
        return nullptr;
    }
    loaded->factoryFunction = reinterpret_cast<AudioComponentFactoryFunction>(
        ::dlsym(loaded->library, loaded->bundleInfo.factory.c_str()));
    if (!loaded->factoryFunction) {
        error = "The bundle's library has no factory " + loaded->bundleInfo.factory + ".";
        return nullptr; // the destructor closes the library
    }
    const AudioComponentDescription d = loaded->description();
    // Registration waits until the library and its factory are known to be there, so the failures
    // above leave both registries untouched.
    if (!QxBundleRegister(loaded->bundleInfo.identifier.c_str(), loaded->bundleFolder.c_str())) {
        error = "The bundle cannot be registered.";
        return nullptr;
    }
    loaded->component =
        AudioComponentRegister(&d, loaded->bundleInfo.version, loaded->bundleInfo.identifier.c_str());
    return loaded;
}

// Unregisters before closing the library, because the factory is code inside it. Open instances
// call into the same code, which is why they must go first; Host declares its instance after its
// component, so its members are destroyed in that order.
Component::~Component()
{
    if (component) {
        AudioComponentUnregister(component);
        QxBundleUnregister(bundleInfo.identifier.c_str());
    }
    if (library) ::dlclose(library);
}

AudioComponentDescription Component::description() const
{
    return AudioComponentDescription{bundleInfo.type, bundleInfo.subtype, bundleInfo.manufacturer, 0, 0};
}

// ---- instances ----------------------------------------------------------------------------------

std::unique_ptr<Instance> Instance::open(const Component& component, std::string& error)
{
    const AudioComponentDescription d = component.description();
    // Open, Close and Lookup are checked once here, and the rest of the class calls them without
    // testing for null.
    AudioComponentPlugInInterface* record = component.factory() ? component.factory()(&d) : nullptr;
    if (!record || !record->Open || !record->Close || !record->Lookup) {
        error = "The factory gave no usable plug-in record.";
        return nullptr;
    }
    std::unique_ptr<Instance> instance(new Instance);
    // Set before Open is called, so that the destructor also closes a record whose Open failed.
    instance->plugIn = record;
    instance->opened = d;
    // Allocated on the heap so that the address given to Open stays the same for as long as the
    // instance lives.
    instance->handle = std::make_unique<QxAudioComponentInstance>();
    instance->handle->component = component.registered();
    const OSStatus status = record->Open(record, instance->handle.get());
    if (status != noErr) {
        error = "The component could not be opened (status " + std::to_string(status) + ").";
        return nullptr; // the destructor closes the record
    }
    return instance;
}

Instance::~Instance()
{
    // The handle is still valid during Close, because members are destroyed only after this body
    // has run.
    if (plugIn) plugIn->Close(plugIn);
}

AudioComponentMethod Instance::lookup(SInt16 selector) const
{
    return plugIn->Lookup(selector);
}

OSStatus Instance::setHostIdentifier(const char* name, UInt32 version)
{
    AUHostVersionIdentifier identifier{
        CFStringCreateWithCString(kCFAllocatorDefault, name, kCFStringEncodingUTF8), version};
    const OSStatus status = setProperty(kAudioUnitProperty_AUHostIdentifier, kAudioUnitScope_Global, 0,
                                        &identifier, sizeof identifier);
    // The string created above belongs to this method and is released once the call returns; a
    // component that wants to keep the name needs its own reference.
    CFRelease(identifier.hostName);
    return status;
}

OSStatus Instance::setStreamFormat(Float64 sampleRate, UInt32 channels)
{
    const AudioStreamBasicDescription f = ausdk::CanonicalFormat(sampleRate, channels);
    return setProperty(kAudioUnitProperty_StreamFormat, kAudioUnitScope_Output, 0, &f, sizeof f);
}

OSStatus Instance::setMaximumFramesPerSlice(UInt32 frames)
{
    return setProperty(kAudioUnitProperty_MaximumFramesPerSlice, kAudioUnitScope_Global, 0, &frames,
                       sizeof frames);
}

namespace {
using Plain = OSStatus (*)(void*);
using GetInfo = OSStatus (*)(void*, AudioUnitPropertyID, AudioUnitScope, AudioUnitElement, UInt32*, bool*);
using Get = OSStatus (*)(void*, AudioUnitPropertyID, AudioUnitScope, AudioUnitElement, void*, UInt32*);
using Set = OSStatus (*)(void*, AudioUnitPropertyID, AudioUnitScope, AudioUnitElement, const void*, UInt32);
using GetParam = OSStatus (*)(void*, AudioUnitParameterID, AudioUnitScope, AudioUnitElement,
                              AudioUnitParameterValue*);
using SetParam = OSStatus (*)(void*, AudioUnitParameterID, AudioUnitScope, AudioUnitElement,
                              AudioUnitParameterValue, UInt32);
using MIDI = OSStatus (*)(void*, UInt32, UInt32, UInt32, UInt32);
using SysExEntry = OSStatus (*)(void*, const uint8_t*, UInt32);
using RenderEntry = OSStatus (*)(void*, AudioUnitRenderActionFlags*, const AudioTimeStamp*, UInt32, UInt32,
                                 AudioBufferList*);

// What a host answers for a selector the component does not offer.
constexpr OSStatus kMissingSelector = kAudioUnitErr_Unimplemented;
} // namespace

OSStatus Instance::initialize()
{
    // entry casts the looked-up pointer without any check, so the alias must match the selector's
    // real signature. The other selector calls follow the same pattern, with the record as first
    // argument and kMissingSelector when the lookup gives null.
    auto f = entry<Plain>(kAudioUnitInitializeSelect);
    return f ? f(plugIn) : kMissingSelector;
}

OSStatus Instance::uninitialize()
{
    auto f = entry<Plain>(kAudioUnitUninitializeSelect);
    return f ? f(plugIn) : kMissingSelector;
}

OSStatus Instance::getPropertyInfo(AudioUnitPropertyID id, AudioUnitScope scope, AudioUnitElement element,
                                   UInt32* size, bool* writable)
{
    auto f = entry<GetInfo>(kAudioUnitGetPropertyInfoSelect);
    return f ? f(plugIn, id, scope, element, size, writable) : kMissingSelector;
}

OSStatus Instance::getProperty(AudioUnitPropertyID id, AudioUnitScope scope, AudioUnitElement element,
                               void* data, UInt32* size)
{
    auto f = entry<Get>(kAudioUnitGetPropertySelect);
    return f ? f(plugIn, id, scope, element, data, size) : kMissingSelector;
}

// The host name, stream format, slice size, callbacks and saved state all reach the component
// through this call.
OSStatus Instance::setProperty(AudioUnitPropertyID id, AudioUnitScope scope, AudioUnitElement element,
                               const void* data, UInt32 size)
{
    auto f = entry<Set>(kAudioUnitSetPropertySelect);
    return f ? f(plugIn, id, scope, element, data, size) : kMissingSelector;
}

OSStatus Instance::getParameter(AudioUnitParameterID id, AudioUnitScope scope, AudioUnitElement element,
                                AudioUnitParameterValue* value)
{
    auto f = entry<GetParam>(kAudioUnitGetParameterSelect);
    return f ? f(plugIn, id, scope, element, value) : kMissingSelector;
}

OSStatus Instance::setParameter(AudioUnitParameterID id, AudioUnitScope scope, AudioUnitElement element,
                                AudioUnitParameterValue value)
{
    auto f = entry<SetParam>(kAudioUnitSetParameterSelect);
    // The final 0 is the frame offset within the buffer, so the value applies from the start of
    // the slice.
    return f ? f(plugIn, id, scope, element, value, 0) : kMissingSelector;
}

OSStatus Instance::midiEvent(UInt32 status, UInt32 data1, UInt32 data2, UInt32 offsetSampleFrame)
{
    auto f = entry<MIDI>(kMusicDeviceMIDIEventSelect);
    return f ? f(plugIn, status, data1, data2, offsetSampleFrame) : kMissingSelector;
}

OSStatus Instance::sysEx(const uint8_t* data, UInt32 length)
{
    auto f = entry<SysExEntry>(kMusicDeviceSysExSelect);
    return f ? f(plugIn, data, length) : kMissingSelector;
}

OSStatus Instance::setHostCallbacks(const HostCallbackInfo& callbacks)
{
    return setProperty(kAudioUnitProperty_HostCallbacks, kAudioUnitScope_Global, 0, &callbacks,
                       sizeof callbacks);
}

OSStatus Instance::render(AudioUnitRenderActionFlags* flags, const AudioTimeStamp* timeStamp, UInt32 frames,
                          AudioBufferList* buffers)
{
    auto f = entry<RenderEntry>(kAudioUnitRenderSelect);
    // The 0 is the output element to render. The entry is looked up again on each call rather than
    // stored.
    return f ? f(plugIn, flags, timeStamp, 0, frames, buffers) : kMissingSelector;
}

OSStatus Instance::saveState(CFPropertyListRef* state)
{
    if (!state) return kAudio_ParamError;
    *state = nullptr;
    // The property's value is the dictionary reference itself, so the size is that of a pointer,
    // not of the dictionary's contents. The reference was cleared first so that a call that writes
    // nothing leaves null.
    UInt32 size = sizeof(CFPropertyListRef);
    return getProperty(kAudioUnitProperty_ClassInfo, kAudioUnitScope_Global, 0, state, &size);
}

OSStatus Instance::restoreState(CFPropertyListRef state)
{
    // Passes the address of the reference, matching what saveState receives; the caller still owns
    // its reference afterwards.
    return setProperty(kAudioUnitProperty_ClassInfo, kAudioUnitScope_Global, 0, &state, sizeof state);
}

} // namespace QxHost
