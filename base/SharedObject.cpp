/*
 * Five process-wide function pointers are set together by install() and read by one getter each. A
 * getter calls through its pointer, or answers null or 0 while none is set.
 */
#include "base/SharedObject.h"

#include <atomic>

namespace Qx::SharedObject {

namespace {
std::atomic<const IPlugin* (*)()> pluginLookup{nullptr};
std::atomic<double (*)()> songVersionLookup{nullptr};
std::atomic<int (*)(int)> channelInstrumentLookup{nullptr};
std::atomic<V2::Patch* (*)()> synthPatchesLookup{nullptr};
std::atomic<Listener* (*)()> listenerLookup{nullptr};
} // namespace

void install(const Lookups& lookups)
{
    // Each release store pairs with the acquire load in its getter, so what was written before
    // install() is visible to the function called. A null member returns that question to its
    // empty answer.
    pluginLookup.store(lookups.plugin, std::memory_order_release);
    songVersionLookup.store(lookups.songVersion, std::memory_order_release);
    channelInstrumentLookup.store(lookups.channelInstrument, std::memory_order_release);
    synthPatchesLookup.store(lookups.synthPatches, std::memory_order_release);
    listenerLookup.store(lookups.listener, std::memory_order_release);
}

const IPlugin* plugin()
{
    // The pointer is loaded once, so the one tested is the one called even if install() runs in
    // between.
    auto lookup = pluginLookup.load(std::memory_order_acquire);
    return lookup ? lookup() : nullptr;
}

double songVersion()
{
    auto lookup = songVersionLookup.load(std::memory_order_acquire);
    return lookup ? lookup() : 0.0;
}

int channelInstrument(int channel)
{
    auto lookup = channelInstrumentLookup.load(std::memory_order_acquire);
    return lookup ? lookup(channel) : 0;
}

V2::Patch* synthPatches()
{
    auto lookup = synthPatchesLookup.load(std::memory_order_acquire);
    return lookup ? lookup() : nullptr;
}

Listener* listener()
{
    auto lookup = listenerLookup.load(std::memory_order_acquire);
    return lookup ? lookup() : nullptr;
}

} // namespace Qx::SharedObject
