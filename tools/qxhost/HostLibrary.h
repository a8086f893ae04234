#pragma once
// Our host side of the plug-in SDK stand-in: it reads a component bundle's "Contents/Info.xml",
// registers the component and its bundle in the process's registries, loads the bundle's
// library and finds its factory, then opens instances and drives them through the selector
// table as a host does. Main thread only.
#include "platform/audiounit/AudioUnit.h"

#include <cstddef>
#include <memory>
#include <string>

namespace QxHost {

// What "Info.xml" says: <component type="aumu" subtype="qrvl" manufacturer="Vosk"
// version="0x0001070A" identifier="..." library="Linux/Quorvalen.so" factory="..."/>.
struct BundleInfo
{
    OSType type = 0;
    OSType subtype = 0;
    OSType manufacturer = 0;
    UInt32 version = 0;
    std::string identifier;
    std::string library; // relative to "Contents", never leaving it
    std::string factory;
};

// Reads the document; false with a sentence in error for anything missing or malformed.
bool parseBundleInfo(const char* bytes, size_t size, BundleInfo& info, std::string& error);
// The same from "<bundle>/Contents/Info.xml".
bool readBundleInfo(const std::string& bundle, BundleInfo& info, std::string& error);

class Instance;

// A loaded bundle: registered, its library open, its factory found. Unloading unregisters
// and closes the library; every instance must be closed first.
class Component
{
public:
    // Null with a sentence in error when the bundle cannot be loaded; nothing stays
    // registered or open then.
    static std::unique_ptr<Component> load(const std::string& bundle, std::string& error);
    ~Component();
    Component(const Component&) = delete;
    Component& operator=(const Component&) = delete;

    const BundleInfo& info() const { return bundleInfo; }
    AudioComponent registered() const { return component; }
    AudioComponentFactoryFunction factory() const { return factoryFunction; }
    AudioComponentDescription description() const;
    // The absolute bundle folder.
    const std::string& folder() const { return bundleFolder; }

private:
    Component() = default;

    BundleInfo bundleInfo;
    std::string bundleFolder;
    void* library = nullptr;
    AudioComponent component = nullptr;
    AudioComponentFactoryFunction factoryFunction = nullptr;
};

// One open instance of a component; closing destroys the object and frees its record.
class Instance
{
public:
    // Null with a sentence in error when the factory gives nothing or Open fails.
    static std::unique_ptr<Instance> open(const Component& component, std::string& error);
    ~Instance();
    Instance(const Instance&) = delete;
    Instance& operator=(const Instance&) = delete;

    AudioComponentPlugInInterface* record() const { return plugIn; }
    // The selector's entry, or null when the component does not know it.
    AudioComponentMethod lookup(SInt16 selector) const;

    OSStatus setHostIdentifier(const char* name, UInt32 version = 0);
    // Linear PCM, 32-bit float, non-interleaved, on the output element.
    OSStatus setStreamFormat(Float64 sampleRate, UInt32 channels);
    OSStatus setMaximumFramesPerSlice(UInt32 frames);
    OSStatus initialize();
    OSStatus uninitialize();

    OSStatus getPropertyInfo(AudioUnitPropertyID id, AudioUnitScope scope, AudioUnitElement element,
                             UInt32* size, bool* writable);
    OSStatus getProperty(AudioUnitPropertyID id, AudioUnitScope scope, AudioUnitElement element, void* data,
                         UInt32* size);
    OSStatus setProperty(AudioUnitPropertyID id, AudioUnitScope scope, AudioUnitElement element,
                         const void* data, UInt32 size);
    OSStatus getParameter(AudioUnitParameterID id, AudioUnitScope scope, AudioUnitElement element,
                          AudioUnitParameterValue* value);
    OSStatus setParameter(AudioUnitParameterID id, AudioUnitScope scope, AudioUnitElement element,
                          AudioUnitParameterValue value);

    OSStatus midiEvent(UInt32 status, UInt32 data1, UInt32 data2, UInt32 offsetSampleFrame);
    OSStatus sysEx(const uint8_t* data, UInt32 length);

    OSStatus setHostCallbacks(const HostCallbackInfo& callbacks);
    // One render call on output element 0. Render thread: no allocation of its own.
    OSStatus render(AudioUnitRenderActionFlags* flags, const AudioTimeStamp* timeStamp, UInt32 frames,
                    AudioBufferList* buffers);
    // The class-information dictionary, which the caller releases; null on failure.
    OSStatus saveState(CFPropertyListRef* state);
    // The component's type, subtype and manufacturer, as opened.
    const AudioComponentDescription& description() const { return opened; }
    OSStatus restoreState(CFPropertyListRef state);

private:
    Instance() = default;
    template <typename Entry> Entry entry(SInt16 selector) const
    {
        return reinterpret_cast<Entry>(lookup(selector));
    }

    AudioComponentPlugInInterface* plugIn = nullptr;
    std::unique_ptr<QxAudioComponentInstance> handle;
    AudioComponentDescription opened{};
};

} // namespace QxHost
