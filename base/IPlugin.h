#pragma once
// The plug-in interface object of the component: the running version and where the plug-in
// lives, and the questions the engine and the editor ask of the host through it. The engine
// reaches the attached plug-in through the shared object; the static accessors answer for
// whichever plug-in is attached there (base/SharedObject.h). The virtual operations answer as
// a plug-in without a host until the component overrides them.
#include <cstdint>
#include <string>

namespace Qx {

class Pelorn;
class PelornEditor;
struct Time;

namespace MIDI {
struct Events;
}

// Commands that the editor sends to the host through the plug-in.
class IHost
{
public:
    enum Command : int
    {
        kNone = 0,
        kToggleFullscreen = 1,
        kQueryFullscreen = 2,
    };

    virtual ~IHost();
    // Carries out a command; answers the address of a flag byte that says whether it held.
    virtual bool* host(Command command, int value, float amount) = 0;
};

class IPlugin
{
public:
    IPlugin(double version = 0.0, const char* filename = "", const char* path = "");
    virtual ~IPlugin();

    virtual Pelorn* getEngine() { return nullptr; }
    // The plug-in takes the editor and deletes it when it goes.
    virtual void setEditor(PelornEditor*) {}
    virtual bool isHostVendor(const char*) const { return false; }
    virtual bool isHostProduct(const char*) const { return false; }
    virtual bool isHostVersion(int) const { return false; }
    // False only inside the system's own stand-alone host.
    virtual bool hasHostTime() { return true; }
    // The host's transport and tempo; null without a host.
    virtual Time* getHostTime() { return nullptr; }
    // What the editor's play, stop and position changes ask of the host's transport.
    enum class TransportRequest : int
    {
        Start = 1, // from a position in quarter notes when it is 0 or more
        Stop = 2,
        Locate = 3, // to a position in quarter notes
    };
    // Asks the host to start, stop or move its transport (one request, so a start from a
    // position is never seen half done); false when the host offers no such request or
    // refused it, and the editor then plays by itself. Main thread.
    virtual bool requestTransport(TransportRequest, double /*quarters*/) { return false; }
    virtual int midiOut(MIDI::Events&) { return 0; }
    virtual int getBlockSize() { return 0; }
    virtual void setBlockSize(long) {}
    virtual bool* host(IHost::Command command, int value, float amount);
    // The stand-alone host's request to open a file: "-concert", a blank and a path, or a path,
    // in a text of kOpenRequestSize bytes that the editor's tick reads and clears. Null when the
    // plug-in keeps none.
    static constexpr int kOpenRequestSize = 1024;
    virtual char* getOpenRequest() { return nullptr; }

    double version;
    std::string filename;
    std::string path;

    // The attached plug-in's version; 0.0 when there is no shared object or no plug-in.
    static double getVersion();
    // The version documents carry for a component version word (major << 16 | minor << 8 |
    // revision): major + minor / 10 + revision / 1000.
    static double versionOf(uint32_t word);
    // The attached plug-in's path and file name; null when there is none.
    static const char* getPath();
    static const char* getFilename();
};

} // namespace Qx
