#pragma once
// Names a resource of the plug-in's bundle: by number, or by name. Plain data; the name is not
// owned.
#include <cstdint>

namespace VSTGUI {

class CResourceDescription
{
public:
    enum Type : int32_t
    {
        kIntegerType = 0,
        kStringType = 1,
        kUnknownType = 2,
    };

    CResourceDescription() = default;
    explicit CResourceDescription(int32_t number) : type(kIntegerType), id(number) {}
    explicit CResourceDescription(const char* text) : type(kStringType), name(text) {}

    Type type = kUnknownType;
    int32_t id = 0;
    const char* name = nullptr;
};

} // namespace VSTGUI
