#pragma once
// A path that a drawing context can stroke or fill.

namespace Qx {

class IPath
{
public:
    virtual ~IPath() = default;
    virtual void clear() = 0;
    virtual int size() const = 0;
};

} // namespace Qx
