// Built as its own shared library: one copy per process, however many modules link it.
#include "platform/audiounit/Registry.h"

#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

struct QxAudioComponent
{
    AudioComponentDescription description;
    UInt32 version;
    std::string bundleIdentifier;
};

namespace {

// A function-local static is built on first use, so a call made while another library's statics
// are still initialising finds a working mutex. The two tables below follow the same pattern.
std::mutex& lock()
{
    static std::mutex m;
    return m;
}

// Registration order is the search order.
std::vector<std::unique_ptr<QxAudioComponent>>& components()
{
    // Entries are held by pointer because an entry's address is the handle callers keep: growing
    // the vector or erasing a neighbour moves the pointers, not the entries.
    static std::vector<std::unique_ptr<QxAudioComponent>> list;
    return list;
}

std::map<std::string, std::string>& bundles()
{
    static std::map<std::string, std::string> table;
    return table;
}

// A zero field in want is a wildcard, so a description with all three fields zero matches every
// component. Only these three fields are compared.
bool matches(const AudioComponentDescription& have, const AudioComponentDescription& want)
{
    return (!want.componentType || want.componentType == have.componentType) &&
           (!want.componentSubType || want.componentSubType == have.componentSubType) &&
           (!want.componentManufacturer || want.componentManufacturer == have.componentManufacturer);
}

// size counts the terminating zero: "abc" needs a size of 4, and with 3 the call returns false and
// leaves out untouched.
bool copyOut(const std::string& text, char* out, size_t size)
{
    if (!out || text.size() >= size) return false;
    std::memcpy(out, text.c_str(), text.size() + 1);
    return true;
}

// Compares addresses without reading through the handle, so null or an already unregistered handle
// can be passed in. The caller must hold lock().
bool known(AudioComponent component)
{
    for (auto& c : components())
        if (c.get() == component) return true;
    return false;
}

} // namespace

extern "C" {

AudioComponent AudioComponentFindNext(AudioComponent after, const AudioComponentDescription* description)
{
    if (!description) return nullptr;
    std::lock_guard<std::mutex> g(lock());
    auto& list = components();
    size_t i = 0;
    if (after) {
        while (i < list.size() && list[i].get() != after)
            ++i;
        // A handle that is no longer listed ends the search; starting over instead could make a
        // caller's enumeration loop run forever.
        if (i == list.size()) return nullptr;
        ++i;
    }
    for (; i < list.size(); ++i)
        if (matches(list[i]->description, *description)) return list[i].get();
    return nullptr;
}

OSStatus AudioComponentGetVersion(AudioComponent component, UInt32* version)
{
    std::lock_guard<std::mutex> g(lock());
    // The handle is checked before it is read through, under the same lock that unregistering
    // takes, so the entry cannot disappear in between.
    if (!version || !known(component)) return kAudioUnitErr_InvalidPropertyValue;
    *version = component->version;
    return noErr;
}

bool AudioComponentGetDescription(AudioComponent component, AudioComponentDescription* description)
{
    std::lock_guard<std::mutex> g(lock());
    if (!description || !known(component)) return false;
    *description = component->description;
    return true;
}

bool AudioComponentGetBundleIdentifier(AudioComponent component, char* out, size_t size)
{
    std::lock_guard<std::mutex> g(lock());
    // The order matters: known() must succeed before bundleIdentifier is read.
    return known(component) && copyOut(component->bundleIdentifier, out, size);
}

AudioComponent AudioComponentRegister(const AudioComponentDescription* description, UInt32 version,
                                      const char* bundleIdentifier)
{
    if (!description) return nullptr;
    // The entry is filled before the lock is taken, so the mutex is held only for the append and
    // no search can meet a half-filled entry.
    auto entry = std::make_unique<QxAudioComponent>();
    entry->description = *description;
    entry->version = version;
    entry->bundleIdentifier = bundleIdentifier ? bundleIdentifier : "";
    std::lock_guard<std::mutex> g(lock());
    components().push_back(std::move(entry));
    return components().back().get();
}

void AudioComponentUnregister(AudioComponent component)
{
    std::lock_guard<std::mutex> g(lock());
    auto& list = components();
    for (auto it = list.begin(); it != list.end(); ++it)
        if (it->get() == component) {
            // Erasing destroys the entry and invalidates the iterator, hence the immediate return.
            // The remaining entries keep their search order.
            list.erase(it);
            return;
        }
}

bool QxBundleRegister(const char* identifier, const char* folder)
{
    if (!identifier || !*identifier || !folder || !*folder) return false;
    // The longest folder accepted has kPathSize - 1 = 2047 characters, so a caller's buffer of
    // kPathSize holds any registered folder with its terminator.
    if (std::strlen(folder) >= QxBundleRegistry::kPathSize) return false;
    std::lock_guard<std::mutex> g(lock());
    // Assigning through the index replaces the folder of an identifier already present, which is
    // how a bundle is moved.
    bundles()[identifier] = folder;
    return true;
}

void QxBundleUnregister(const char* identifier)
{
    if (!identifier) return;
    std::lock_guard<std::mutex> g(lock());
    bundles().erase(identifier);
}

bool QxBundleFolder(const char* identifier, char* out, size_t size)
{
    if (!identifier) return false;
    std::lock_guard<std::mutex> g(lock());
    auto found = bundles().find(identifier);
    return found != bundles().end() && copyOut(found->second, out, size);
}
}
