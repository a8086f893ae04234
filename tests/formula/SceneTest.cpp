// Scenes: record parsing, clustering, the writers into a pattern, the live stream's vision and
// the "cluster" function.
#include "base/MemoryFile.h"
#include "formula/Scene.h"
#include "model/Annotation.h"
#include "model/PelornPattern.h"
#include "model/PelornRow.h"
#include "tests/formula/FormulaFixture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace {

using AI::Scene;
using ObjectData = AI::Scene::ObjectData;

// Copies no more than the text field holds, so a longer text is cut. The record starts out zeroed,
// so a shorter text is followed by zeros.
AI::Object::StringEncoding record(const std::string& text)
{
    AI::Object::StringEncoding r{};
    std::memcpy(r.text, text.data(), std::min(text.size(), sizeof r.text));
    return r;
}

// A 'c' record's text of class 0 at x with a box of 0.1 by 0.1 (weight 1).
AI::Object::StringEncoding personAt(int thousandths, const char* cls = "00")
{
    char text[32];
    // The three-digit padding keeps each number in its fixed place: 50 becomes "050". A value
    // above 999 would widen the field and shift y, width and height.
    std::snprintf(text, sizeof text, "%s[%03d500100100]0.90", cls, thousandths);
    return record(text);
}

TEST(SceneRecords, FieldsAndClassesParseAsTheDetectorWritesThem)
{
    ObjectData o;
    // After the class come x, y, width and height, three characters each, in thousandths: 500 is
    // 0.5. That value has no rounding error in single precision, so x and y can be compared
    // strictly.
    o = record("00[500500100100]0.87");
    EXPECT_EQ(o.classCode, 0);
    EXPECT_DOUBLE_EQ(o.x, double(0.5f));
    EXPECT_DOUBLE_EQ(o.y, double(0.5f));
    // The expected weights fit width times height times 100: 0.1 * 0.1 * 100 is 1 here, and -1 *
    // -1 * 100 is 100 for the odd record below.
    EXPECT_NEAR(o.weight, 1.0, 1e-6);

    struct Case
    {
        const char* text;
        int64_t classCode;
        double x;
    };
    // The class is hexadecimal in either case (0f is 15, 1A is 26), and "zz" gives 0. An x field
    // may hold a decimal point, as "1.0" does, while "5A5" is no number and gives -1. In the last
    // text, class 9 matches the two digits just before the bracket.
    const Case cases[] = {
        {"0f[1.0500100100]0.87", 15, 1.0},
        {"1A[-01500100100]0.87", 26, 0.0},
        {"zz[5A5500100100]0.87", 0, -1.0},
        {"00A109[250500100100]0.8", 9, double(0.25f)}, // an 'o' record's track id is skipped
    };
    for (const Case& k : cases) {
        ObjectData d;
        d = record(k.text);
        EXPECT_EQ(d.classCode, k.classCode) << k.text;
        EXPECT_DOUBLE_EQ(d.x, k.x) << k.text;
    }
    // A width and height of -1 give weight 100.
    ObjectData odd;
    odd = record("00[500500x0xx0x]0.87");
    EXPECT_DOUBLE_EQ(odd.weight, 100.0);
}

TEST(SceneClusters, OneObjectIsAClusterOfFourTimesItsWeight)
{
    AI::SimpleScene scene;
    const auto r = record("00[500500100100]0.87");
    scene.create(&r, 1);
    EXPECT_NEAR(scene.clusters.clusters[0].weight, 4.0, 1e-6);
    for (int i = 1; i < 5; ++i)
        EXPECT_EQ(scene.clusters.clusters[i].weight, 0.0);
    // An empty frame is a null pointer with a count of 0. It must clear the cluster that the frame
    // before left behind.
    scene.create(nullptr, 0);
    EXPECT_EQ(scene.clusters.clusters[0].weight, 0.0);
}

TEST(SceneClusters, TheClosestPairsMergeFirstAndClustersComeOutSortedByX)
{
    AI::SimpleScene scene;
    // The frame before can take part in the clustering, as the nine objects further down show, so
    // an empty one goes first.
    scene.create(nullptr, 0);
    std::vector<AI::Object::StringEncoding> seven;
    for (int x : {900, 100, 500, 900, 200, 100, 800})
        seven.push_back(personAt(x));
    scene.create(seven.data(), 7);
    const double expected[5] = {0.1, 0.2, 0.5, 0.8, 0.9};
    const double weights[5] = {4.0, 2.0, 2.0, 2.0, 4.0}; // merged pairs weigh 2, times 2.0
    // Seven points need two merges to become five. The two at 100 and the two at 900 are at
    // distance 0 and go first, so no position moves. The input is unordered, so the rising x comes
    // from the scene.
    for (int i = 0; i < 5; ++i) {
        EXPECT_NEAR(scene.clusters.clusters[i].x, expected[i], 1e-6) << i;
        EXPECT_NEAR(scene.clusters.clusters[i].weight, weights[i], 1e-6) << i;
    }

    // Six objects after a frame of three: all nine cluster, with factor 2.
    std::vector<AI::Object::StringEncoding> three = {personAt(100), personAt(500), personAt(900)};
    scene.create(three.data(), 3);
    std::vector<AI::Object::StringEncoding> six;
    for (int x : {100, 150, 500, 550, 900, 950})
        six.push_back(personAt(x));
    scene.create(six.data(), 6);
    // Merging adds weights, so the sum does not depend on which pairs merge. Without the three
    // objects of the earlier frame it would be 12, not 18.
    double total = 0;
    for (const ObjectData& c : scene.clusters.clusters)
        total += c.weight;
    EXPECT_NEAR(total, 9 * 2.0, 1e-6);

    // Weights that cancel never divide by zero.
    Scene::Cluster<5> clusters;
    // Six objects for five clusters force one merge, and every weight is 0, so a plain weighted
    // mean would be 0 / 0, which is NaN.
    Scene::List list(6, ObjectData{0, 0.5, 0.5, 0, 0});
    list[1].x = 0.6;
    clusters.fromObjects(list, 6, 5);
    for (const ObjectData& c : clusters.clusters)
        EXPECT_FALSE(std::isnan(c.x));
}

// Clustering by a scan of every ordered pair, the closest strictly taking over.
std::vector<ObjectData> clusterByScan(std::vector<ObjectData> work)
{
    // Each pass removes one element, so n objects take n - 5 passes; five or fewer are only
    // sorted.
    while (work.size() > 5) {
        size_t bi = 0, bj = 1;
        // A distance of 2.0 or more never beats this start value. If all pairs are that far apart,
        // bi and bj keep 0 and 1 and the first two elements merge.
        double best = 2.0;
        for (size_t i = 0; i < work.size(); ++i)
            for (size_t j = 0; j < work.size(); ++j)
                if (i != j && ObjectData::distanceX(work[i], work[j]) < best) {
                    best = ObjectData::distanceX(work[i], work[j]);
                    bi = i;
                    bj = j;
                }
        ObjectData& a = work[bi];
        const ObjectData& b = work[bj];
        const double sum = a.weight + b.weight;
        // With a sum of 0 there is no mean to take, and a keeps its own position.
        if (sum != 0) {
            // The mean is weighted: weight 1 at 0.1 and weight 3 at 0.5 give (0.1 + 1.5) / 4 =
            // 0.4. The class code of a is left alone and so survives the merge.
            a.x = (a.weight * a.x + b.weight * b.x) / sum;
            a.y = (a.weight * a.y + b.weight * b.y) / sum;
        }
        // The merged element must be complete before the next line, because a may itself be the
        // last element and is then moved into b's place.
        a.weight = sum;
        // Filling the gap from the back changes the order of the elements, and with it which pair
        // is found first in a later tie. Erasing in place could give other clusters.
        work[bj] = work.back();
        work.pop_back();
    }
    std::sort(work.begin(), work.end(), [](const ObjectData& a, const ObjectData& b) {
        return a.x < b.x || (a.x == b.x && a.y < b.y);
    });
    return work;
}

TEST(SceneClusters, MatchAScanOfEveryPairIncludingTies)
{
    // The fixed seed repeats the same trials on every run; the unsigned arithmetic is meant to
    // wrap.
    uint32_t seed = 99;
    auto next = [&] { return seed = seed * 1664525u + 1013904223u; };
    for (int trial = 0; trial < 300; ++trial) {
        // Between 6 and 85 objects, so at least one merge is needed in each trial.
        const size_t n = 6 + next() % 80;
        // Few distinct positions make many equal distances; some lie far apart.
        const int spread = trial % 3 == 0 ? 7 : 1000;
        std::vector<ObjectData> objects(n);
        for (size_t i = 0; i < n; ++i) {
            // Every fifth trial stretches x towards 3, which allows distances of 2 and more and so
            // the scan's fallback pair. Every seventh shifts x by -1 to get negative positions.
            const double x =
                double(next() % uint32_t(spread)) / spread * (trial % 5 == 0 ? 3.0 : 1.0) - (trial % 7 == 0);
            // The index serves as class code and so tells which object survived a merge. Weights
            // run from 0 to 3, so a pair can also sum to 0.
            objects[i] = ObjectData{int64_t(i), x, double(next() % 64) / 64, 0, double(next() % 4)};
        }
        Scene::Cluster<5> clusters;
        clusters.fromObjects(objects, int(n), 5);
        const std::vector<ObjectData> expected = clusterByScan(objects);
        for (size_t k = 0; k < expected.size(); ++k) {
            EXPECT_EQ(clusters.clusters[k].classCode, expected[k].classCode) << trial << " " << k;
            // Compared without tolerance: both sides must do the same merges in the same order, or
            // rounding alone could make them differ.
            EXPECT_EQ(clusters.clusters[k].x, expected[k].x) << trial << " " << k;
            EXPECT_EQ(clusters.clusters[k].weight, expected[k].weight) << trial << " " << k;
        }
    }
}

TEST(SceneKinds, EachKindFilesTheClassesItKnows)
{
    // The codes are hexadecimal: 1C is 28, 24 is 36 and 0F is 15. No class occurs twice, so a
    // list's size tells how many of these classes it takes.
    const std::vector<AI::Object::StringEncoding> frame = {
        personAt(100),       personAt(200, "09"), personAt(300, "01"), personAt(400, "06"),
        personAt(500, "1C"), personAt(600, "24"), personAt(700, "0F")};
    AI::KespScene kesp;
    kesp.create(frame.data(), int(frame.size()));
    EXPECT_EQ(kesp.current().size(), 1u);
    EXPECT_EQ(kesp.further.size(), 1u);

    AI::SimpleScene simple;
    simple.create(frame.data(), int(frame.size()));
    EXPECT_EQ(simple.current().size(), 1u);

    AI::VelkScene velk;
    velk.create(frame.data(), int(frame.size()));
    EXPECT_EQ(velk.bicycles.size(), 1u);
    EXPECT_EQ(velk.trains.size(), 1u);
    EXPECT_EQ(velk.luggage.size(), 2u);
}

TEST(SceneClasses, EightyNamesAndColoursWithWhiteBeyond)
{
    EXPECT_STREQ(AI::Classes[0].name, "Person");
    EXPECT_STREQ(AI::Classes[79].name, "Toothbrush");
    EXPECT_EQ(AI::classColour(0).value, 0xFF00FFFFu);
    EXPECT_EQ(AI::classColour(28).value, 0xFF0000FFu);
    EXPECT_EQ(AI::classColour(72).value, 0x00FFFFFFu);
    // 80 is the first code past the table, 255 the largest that two hexadecimal digits can give,
    // and -1 lies below it. None of them may be used as an index.
    for (int64_t code : {80, 255, -1})
        EXPECT_EQ(AI::classColour(code).value, 0xFFFFFFFFu);
}

// The annotation spans rows 10 to 16 of channel 3. The count goes into row 10 and the clusters or
// objects follow from row 11, one to a row.
class SceneWriters : public ::testing::Test
{
protected:
    SceneWriters() : pattern(std::make_unique<Qx::PelornPattern>())
    {
        annotation.start.channel = 3;
        annotation.start.row = 10;
        annotation.end.row = 16;
    }
    Qx::PelornSubrowData& row(int r) { return pattern->tracks[3].cells[r]; }
    std::unique_ptr<Qx::PelornPattern> pattern;
    Qx::Annotation annotation;
};

TEST_F(SceneWriters, ClustersGoBelowTheAnnotation)
{
    AI::SimpleScene scene;
    const auto r = record("00[500500100100]0.87");
    scene.create(&r, 1);
    // An old note in a row that the single cluster does not reach; the update must remove it.
    row(12).pitch = 40;
    Qx::updateClusters(&scene, *pattern, &annotation);
    EXPECT_STREQ(std::string(row(10).parameter, 2).c_str(), "01");
    // The values fit x = 0.5 used twice, as pitch (0.5 * 119, rounded to 60) and as parameter (0.5
    // * 255, rounded to 128, hexadecimal 80). y = 0.5 becomes panning 32 of 64, and the volume is
    // the cluster's weight of 4.
    EXPECT_EQ(row(11).pitch, 60);
    EXPECT_EQ(std::string(row(11).parameter, 2), "80");
    EXPECT_EQ(row(11).panning, 32);
    EXPECT_EQ(row(11).volume, 4);
    // Clusters of weight 0 leave cleared cells: pitch -1, volume 65535 and parameter "00".
    for (int k = 12; k <= 15; ++k) {
        EXPECT_EQ(row(k).pitch, -1) << k;
        EXPECT_EQ(row(k).volume, 65535) << k;
        EXPECT_EQ(std::string(row(k).parameter, 2), "00") << k;
    }
    // A null from get() shows that no cell exists, which the reference returned by row() could not
    // show.
    EXPECT_EQ(pattern->tracks[3].cells.get(16), nullptr); // five clusters at most
    EXPECT_EQ(annotation.colour.value, 0xFF00FFFFu);

    scene.create(nullptr, 0);
    Qx::updateClusters(&scene, *pattern, &annotation);
    EXPECT_EQ(annotation.colour.value, 0x404040FFu);
    EXPECT_EQ(row(11).pitch, -1);

    // A one-row annotation receives only the count.
    annotation.end.row = 10;
    scene.create(&r, 1);
    Qx::updateClusters(&scene, *pattern, &annotation);
    // The empty scene has just cleared row 11, so a pitch of 60 here would mean a write past the
    // end row.
    EXPECT_EQ(row(11).pitch, -1);
}

TEST_F(SceneWriters, ObjectsFillEveryRowUpToTheEnd)
{
    // The second object lies out of range: x = 1.5 is held to pitch 119 and parameter FF, and y =
    // -1 to panning 0.
    std::vector<ObjectData> objects = {{14, 0.5, 0.25, 0, 1.0}, {0, 1.5, -1.0, 0, 10.0}};
    Qx::updateObjects(objects, *pattern, &annotation);
    EXPECT_EQ(std::string(row(10).parameter, 2), "02");
    EXPECT_EQ(annotation.colour.value, 0xFF0000FFu);
    EXPECT_EQ(row(11).pitch, 60);
    EXPECT_EQ(row(11).panning, 16);
    // Weights are scaled here, unlike those of clusters: 1.0 gives 16, and 10.0 stops at the limit
    // of 64.
    EXPECT_EQ(row(11).volume, 16);
    EXPECT_EQ(row(12).pitch, 119);
    EXPECT_EQ(std::string(row(12).parameter, 2), "FF");
    EXPECT_EQ(row(12).panning, 0);
    EXPECT_EQ(row(12).volume, 64);
    for (int k = 13; k <= 16; ++k)
        EXPECT_EQ(row(k).volume, 65535);

    Qx::updateObjects({}, *pattern, &annotation);
    EXPECT_EQ(annotation.colour.value, 0x404040FFu);
    for (int k = 11; k <= 16; ++k)
        EXPECT_EQ(row(k).pitch, -1) << k;
    // Annotations outside the pattern write nothing.
    annotation.start.row = 300;
    // Nothing is asserted after these two calls; they only have to return, the second without any
    // annotation.
    Qx::updateObjects(objects, *pattern, &annotation);
    Qx::updateObjects(objects, *pattern, nullptr);
}

std::string stream(const std::vector<int>& xs)
{
    // The records follow the header without separators, 21 characters each for an x of three
    // digits.
    std::string s = "Ov00010000";
    for (int x : xs) {
        char r[32];
        std::snprintf(r, sizeof r, "c00[%03d500100100]0.90", x);
        s += r;
    }
    return s;
}

TEST(SceneVision, OnlyWholeStreamsReachTheScene)
{
    auto vision = std::make_unique<AI::Vision<AI::KespScene>>();
    std::string good = stream({100, 500});
    Qx::CMemoryFile file(good.data(), uint32_t(good.size()));
    vision->update(&file);
    EXPECT_TRUE(vision->hasData());
    vision->read([](const AI::KespScene& s) { EXPECT_EQ(s.current().size(), 2u); });

    // The extra character leaves an incomplete record at the end. Three objects are sent so that a
    // scene wrongly taken over would show 3 instead of 2.
    std::string broken = stream({100, 200, 300}) + "x";
    Qx::CMemoryFile bad(broken.data(), uint32_t(broken.size()));
    vision->update(&bad);
    vision->read([](const AI::KespScene& s) { EXPECT_EQ(s.current().size(), 2u); });
    vision->update(nullptr);
}

TEST(SceneVision, AReaderAlwaysSeesOneWholeScene)
{
    auto vision = std::make_unique<AI::Vision<AI::KespScene>>();
    // The two streams differ in their number of objects, so a scene mixed from both can be
    // recognised.
    const std::string streams[2] = {stream({100, 300}), stream({200, 400, 600, 800})};
    std::atomic<bool> done{false};
    std::atomic<int> torn{0};
    std::atomic<int> seen{0};
    std::thread reader([&] {
        while (!done.load()) {
            // The editor asks whether there is a scene without taking the lock.
            if (vision->hasData()) ++seen;
            vision->read([&](const AI::KespScene& s) {
                const size_t n = s.current().size();
                int clusters = 0;
                for (int i = 0; i < 5; ++i)
                    clusters += s.clusters.clusters[i].weight > 0;
                for (int i = 1; i < clusters; ++i)
                    if (s.clusters.clusters[i].x < s.clusters.clusters[i - 1].x) ++torn;
                // No objects is valid until the first update arrives. Four objects with two
                // clusters, for example, would be a half-written scene.
                if (!(n == 0 || (n == 2 && clusters == 2) || (n == 4 && clusters == 4))) ++torn;
            });
        }
    });
    for (int i = 0; i < 10000; ++i) {
        const std::string& s = streams[i & 1];
        Qx::CMemoryFile file(s.data(), uint32_t(s.size()));
        vision->update(&file);
    }
    // Must come before the join, since the reader loops until it sees this flag.
    done = true;
    reader.join();
    EXPECT_EQ(torn.load(), 0);
    EXPECT_TRUE(vision->hasData());
}

// cell() counts channels from 0 and formulas count them from 1, so cell(1, r) is [2:r].
class ClusterFunction : public QxTest::RealTimeFormulaTest
{
protected:
    // Source cells of channel 1 from row 0: the count, then points with the given parameters.
    void source(const char* count, const std::vector<const char*>& parameters, int volume = 64)
    {
        setParameter(0, 0, count);
        for (size_t i = 0; i < parameters.size(); ++i) {
            setParameter(0, int(i) + 1, parameters[i]);
            cell(0, int(i) + 1).volume = uint16_t(volume);
        }
    }
    void setParameter(int channel, int row, const char* text)
    {
        cell(channel, row).parameter[0] = text[0];
        cell(channel, row).parameter[1] = text[1];
    }
};

TEST_F(ClusterFunction, PointsBecomeAtMostFiveNotes)
{
    source("03", {"00", "80", "FF"});
    for (int r = 0; r < 5; ++r)
        cell(1, r).pitch = 50;
    eval("cluster([1:0] to [1:10], [2:0] to [2:4])");
    // The parameters are positions from 0 to 255: 80 is 128, and 128 / 255 * 119 rounds to 60. The
    // last two rows held 50 and must be cleared.
    const int pitches[5] = {0, 60, 119, -1, -1};
    for (int r = 0; r < 5; ++r) {
        EXPECT_EQ(cell(1, r).pitch, pitches[r]) << r;
        EXPECT_EQ(cell(1, r).volume, r < 3 ? 64 : 65535) << r;
    }

    // No count, or a count that is no hexadecimal digit: the destination stays.
    for (const char* count : {"00", "0x"}) {
        setParameter(0, 0, count);
        cell(1, 0).pitch = 33;
        eval("cluster([1:0] to [1:10], [2:0] to [2:4])");
        EXPECT_EQ(cell(1, 0).pitch, 33) << count;
    }

    // A count past the source's rows uses the rows there are.
    source("FF", {"FF"});
    eval("cluster([1:0] to [1:1], [2:0] to [2:4])");
    EXPECT_EQ(cell(1, 0).pitch, 119);
    EXPECT_EQ(cell(1, 1).pitch, -1);
}

TEST_F(ClusterFunction, ArgumentErrors)
{
    // Each case has one thing wrong and the arguments before it valid, so each message belongs to
    // its own check.
    const std::pair<const char*, const char*> cases[] = {
        {"cluster([1:0])", "Insufficient arguments for cluster (requires source and destination range)."},
        {"cluster(5, [2:0] to [2:4])", "Invalid source range."},
        {"cluster([1:0] to [1:4], \"x\")", "Invalid destination range."},
    };
    for (auto [text, message] : cases)
        EXPECT_EQ(errorOf(text), message) << text;
}

TEST_F(ClusterFunction, ClusteringOnTheRenderThreadAllocatesNothing)
{
    std::vector<const char*> many;
    const char* hex[] = {"10", "20", "30", "40", "50", "60", "70", "80", "90", "A0"};
    for (int i = 0; i < 30; ++i)
        many.push_back(hex[i % 10]);
    // 1E is 30, the number of points built above. They take ten different values, more than five
    // clusters can hold, so merging has to take place.
    source("1E", many);
    runCounted("cluster([1:0] to [1:40], [3:0] to [3:6])", 1000, [] {});
    EXPECT_GE(cell(2, 0).pitch, 0);
}

} // namespace
