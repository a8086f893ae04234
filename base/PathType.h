#pragma once
// A growable point path. clear() keeps the storage so that graph series refill without
// allocating.
#include "base/IPath.h"
#include "base/Types.h"

#include <cstddef>
#include <vector>

namespace Qx {

template <class P> class PathType : public IPath
{
public:
    void add(const P& point) { points.push_back(point); }
    template <class U> void add(U x, U y) { points.push_back(P{decltype(P::x)(x), decltype(P::y)(y)}); }

    void clear() override { points.clear(); }
    int size() const override { return int(points.size()); }

    const P& operator[](int index) const { return points[size_t(index)]; }
    const std::vector<P>& getPoints() const { return points; }

protected:
    std::vector<P> points;
};

} // namespace Qx
