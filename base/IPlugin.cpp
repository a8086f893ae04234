#include "base/IPlugin.h"

#include "base/SharedObject.h"

namespace Qx {

IPlugin::IPlugin(double version, const char* filename, const char* path)
    : version(version), filename(filename ? filename : ""), path(path ? path : "")
{
}

IPlugin::~IPlugin() = default;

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
    return plugin ? plugin->path.c_str() : nullptr;
}

const char* IPlugin::getFilename()
{
    const IPlugin* plugin = attachedPlugin();
    return plugin ? plugin->filename.c_str() : nullptr;
}

} // namespace Qx
