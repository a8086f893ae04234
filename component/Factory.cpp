// The component's only exported entry point.
#include "component/PelornPlugin.h"
#include "platform/audiounit/MusicDeviceFactory.h"

// C linkage keeps the symbol name unmangled, so it can be looked up by name in the binary.
extern "C" __attribute__((visibility("default"))) AudioComponentPlugInInterface*
QuorvalenFactory(const AudioComponentDescription* description)
{
    return ausdk::MusicDeviceFactory<Qx::PelornPlugin>::Factory(description);
}
