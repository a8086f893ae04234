// "cluster": a column of data points (parameter as x, volume as y) grouped into at most five
// notes. Render thread: no allocation, no waiting, once the destination cells exist.
#include <algorithm>
#include <cmath>

#include "formula/FunctionSupport.h"
#include "formula/Notes.h"
#include "formula/Scene.h"
#include "model/PelornPattern.h"
#include "model/PelornRow.h"

namespace Qx::Formula {

using namespace Support;
using Notes::NoRecording;

namespace {

// The most points a count in two hexadecimal digits can announce.
constexpr size_t kMaxPoints = 255;

// Parameter value, or -1 when either character is no hexadecimal digit.
int parameterOf(const PelornSubrowData& cell)
{
    // The cast keeps characters above 127 from becoming negative indices where char is signed.
    // "1F" gives 1 * 16 + 15 = 31.
    const int high = HexValues[uint8_t(cell.parameter[0])];
    const int low = HexValues[uint8_t(cell.parameter[1])];
    return high < 0 || low < 0 ? -1 : high * 16 + low;
}

// One scene per evaluating thread, its room made when first used there.
AI::SimpleScene& pointScene()
{
    // Clearing a list keeps its capacity, so after the first call on a thread, filling in up to
    // 255 points needs no allocation.
    thread_local AI::SimpleScene scene = [] {
        AI::SimpleScene s;
        s.listA.reserve(kMaxPoints * 2);
        s.listB.reserve(kMaxPoints * 2);
        return s;
    }();
    return scene;
}

} // namespace

// The first source cell announces the number of points in its parameter, and the points follow in
// the rows below it. The destination receives one note per cluster, and its range is returned as
// the result.
double PelornParser::fun_cluster(const double* args, int n)
{
    if (n < 2) return fail("Insufficient arguments for cluster (requires source and destination range).");
    Block source, destination;
    if (!lookUp(args[0], source)) return fail("Invalid source range.");
    if (!lookUp(args[1], destination)) return fail("Invalid destination range.");
    Context& c = context();

    const Range& s = source.range;
    const Position start = cellAt(s.firstChannel, s.firstRow);
    const int count = parameterOf(GetSubrowReadOnly(start, c.pattern, false));
    // Covers a count of zero and the -1 of an unreadable parameter; the destination is then left
    // as it was.
    if (count <= 0) return args[1];

    AI::SimpleScene& scene = pointScene();
    scene.listA.clear();
    scene.listB.clear();
    AI::Scene::List& points = scene.current();
    const int lastRow = std::min(s.lastRow, rowLimit(source.pattern) - 1);
    // Starts one row down to skip the count cell, and stops at the end of the range, the end of
    // the pattern or the announced count, whichever comes first.
    for (int row = s.firstRow + 1; row <= lastRow && int(points.size()) < count; ++row) {
        // A row that is not stored still yields a point, at x = 0 and y = 0. Volume 65535 marks an
        // unset volume and also counts as 0.
        const PelornRow* cell = storedRow(source.pattern, s.firstChannel, row);
        const int parameter = cell ? parameterOf(*cell) : 0;
        const int volume = cell && cell->volume != 65535 ? cell->volume : 0;
        AI::Scene::ObjectData point;
        point.classCode = int64_t(points.size());
        // Both axes are scaled before clustering: parameter 80 (128) gives x of about 0.502, and
        // volume 32 gives y = 0.5.
        point.x = std::max(parameter, 0) / 255.0;
        point.y = volume / 64.0;
        point.weight = 1.0;
        points.push_back(point);
    }
    std::sort(points.begin(), points.end(), AI::Scene::compareWeight);
    scene.updateClusters(AI::Scene::ObjectData::distanceX);
    int clusters = 0;
    for (const AI::Scene::ObjectData& cluster : scene.clusters.clusters)
        clusters += cluster.weight > 0;

    const Range& d = destination.range;
    // The unsigned cast lets one comparison refuse negative channels too, since -1 becomes 65535.
    if (uint16_t(d.firstChannel) > 63) return args[1];
    NoRecording quiet;
    const int lastDestination = std::min(d.lastRow, rowLimit(destination.pattern) - 1);
    // The points were copied into the scene beforehand, so writing here cannot disturb the input
    // even if the two ranges overlap. Rows left over after the last cluster are emptied, which
    // removes notes from an earlier run.
    for (int row = d.firstRow, i = 0; row <= lastDestination; ++row, ++i) {
        PelornRow* cellFound = GetRow(cellAt(d.firstChannel, row), destination.pattern);
        if (!cellFound) return Failed{};
        PelornRow& cell = *cellFound;
        if (i < clusters) {
            const AI::Scene::ObjectData& cluster = scene.clusters.clusters[i];
            // Undoes the scaling with rounding: x = 0.502 gives 59.7, which becomes pitch 60, and
            // x = 1 gives 119. The volume likewise returns to its scale of 64.
            const double pitch = std::trunc(cluster.x * 119 + 0.5);
            cell.pitch = int16_t(pitch >= 0 ? int(pitch) & 0x7F : -1);
            cell.volume = uint16_t(int(std::trunc(cluster.y * 64 + 0.5)));
        } else {
            cell.pitch = -1;
            cell.volume = 65535;
        }
    }
    return args[1];
}

} // namespace Qx::Formula
