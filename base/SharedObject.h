#pragma once
// The process-wide shared object lives in the engine, above the floors that need to ask it
// something. The engine installs these look-ups when it binds one; until then every answer is
// "none".
namespace V2 {
struct Patch;
}

namespace Qx {

class IPlugin;
class Listener;

namespace SharedObject {

struct Lookups
{
    const IPlugin* (*plugin)() = nullptr;            // the attached plug-in, null when none
    double (*songVersion)() = nullptr;               // the registered song's version, 0 when none
    int (*channelInstrument)(int channel) = nullptr; // live instrument override of a channel, 0 none
    V2::Patch* (*synthPatches)() = nullptr;          // the attached synthesiser's 128 working patches
    Listener* (*listener)() = nullptr;               // the shared log, null when none
};

void install(const Lookups& lookups);
const IPlugin* plugin();
double songVersion();
// The live instrument override of channel 0..63; 0 when none or no shared object exists.
int channelInstrument(int channel);
// The 128 working patches of the synthesiser attached to the shared object; null when there is no
// shared object or it has no synthesiser.
V2::Patch* synthPatches();
// The shared object's log; null when there is no shared object.
Listener* listener();

} // namespace SharedObject
} // namespace Qx
