#pragma once
// The plug-in interface object of the component, as far as the engine reads it: the running
// version and where the plug-in lives. The engine reaches the attached plug-in through the
// shared object; the static accessors answer for whichever plug-in is attached there
// (base/SharedObject.h).
#include <string>

namespace Qx {

class IPlugin
{
public:
    IPlugin(double version = 0.0, const char* filename = "", const char* path = "");
    virtual ~IPlugin();

    double version;
    std::string filename;
    std::string path;

    // The attached plug-in's version; 0.0 when there is no shared object or no plug-in.
    static double getVersion();
    // The attached plug-in's path and file name; null when there is none.
    static const char* getPath();
    static const char* getFilename();
};

} // namespace Qx
