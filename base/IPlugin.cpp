/*
 * Keeps a plug-in's version and location, and lets the static accessors answer for the attached
 * plug-in, looked up afresh on each call.
 */
#include "base/IPlugin.h"

#include "base/SharedObject.h"

namespace Qx {

IPlugin::IPlugin(double version, const char* filename, const char* path)
    : version(version), filename(filename ? filename : ""), path(path ? path : "")
{
}

IPlugin::~IPlugin() = default;

IHost::~IHost() = default;

bool* IPlugin::host(IHost::Command, int, float)
{
    // Without a host no command holds.
    static bool failed = false;
    // Reset on each call, because callers receive a writable pointer to this one shared flag.
    failed = false;
    return &failed;
}

static const IPlugin* attachedPlugin()
{
    return SharedObject::plugin();
}

double IPlugin::getVersion()
{
    const IPlugin* plugin = attachedPlugin();
    return plugin ? plugin->version : 0.0;
}

const char* IPlugin::getPath()
{
    const IPlugin* plugin = attachedPlugin();
    // The text belongs to the plug-in's string and lasts no longer than it.
    return plugin ? plugin->path.c_str() : nullptr;
}

const char* IPlugin::getFilename()
{
    const IPlugin* plugin = attachedPlugin();
    return plugin ? plugin->filename.c_str() : nullptr;
}

double IPlugin::versionOf(uint32_t word)
{
    // 0x00010203 gives 1 + 0.2 + 0.003 = 1.203.
    return double(word >> 16) + 0.1 * double((word >> 8) & 255) + 0.001 * double(word & 255);
}

} // namespace Qx
