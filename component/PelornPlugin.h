#pragma once
// The plug-in object as far as it concerns the engine: each instance builds one engine and then
// hands it the plug-in, the version, whether to follow the host's time and the sample rate.
#include "base/IPlugin.h"
#include "engine/Pelorn.h"

#include <memory>

namespace Qx {

class PelornPlugin : public IPlugin
{
public:
    PelornPlugin(double version, const char* filename, const char* path, bool followHostTime,
                 float sampleRate)
        : IPlugin(version, filename, path), engine(std::make_unique<Pelorn>())
    {
        engine->setPlugin(this);
        engine->followHostTime = followHostTime;
        engine->setSampleRate(sampleRate);
    }

    std::unique_ptr<Pelorn> engine;
};

} // namespace Qx
