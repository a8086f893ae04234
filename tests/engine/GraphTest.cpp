/*
 * Checks that clearing a graph series drops its points, values and counter but keeps the allocated
 * storage for the next fill.
 */
#include "engine/Graph.h"

#include <gtest/gtest.h>

namespace {

TEST(GraphSeries, ClearEmptiesButKeepsTheStorage)
{
    Qx::Graph<Qx::Floats<3>>::Series series;
    for (int i = 0; i < 100; ++i) {
        series.add(float(i), float(2 * i));
        series.values.push_back(Qx::Floats<3>{{1.0f, 2.0f, 3.0f}});
    }
    series.counter = 100;
    const auto pointCapacity = series.getPoints().capacity();
    const auto valueCapacity = series.values.capacity();
    // Clearing through the base interface must still reach the values and the counter, which
    // belong to the series.
    Qx::IPath& path = series;
    path.clear();
    EXPECT_EQ(path.size(), 0);
    EXPECT_TRUE(series.values.empty());
    EXPECT_EQ(series.counter, 0u);
    EXPECT_EQ(series.getPoints().capacity(), pointCapacity);
    EXPECT_EQ(series.values.capacity(), valueCapacity);
}

} // namespace
