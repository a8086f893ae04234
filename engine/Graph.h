#pragma once
// Graph series: a path of points and the values behind them, refilled without allocating
// once their storage has grown.
#include <cstddef>
#include "base/PathType.h"
#include "base/Types.h"

#include <cstdint>
#include <vector>

namespace Qx {

template <int N> struct Floats
{
    float values[N] = {};
};

template <class T> struct Graph
{
    class Series : public PathType<PointF>
    {
    public:
        // Empties points and values, keeping their storage.
        void clear() override
        {
            PathType<PointF>::clear();
            values.clear();
            counter = 0;
        }

        std::vector<T> values;
        uint32_t counter = 0;
    };
};

} // namespace Qx
