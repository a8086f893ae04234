#pragma once
// Scenes: one frame of detected objects sorted into lists by class, ordered by weight and grouped
// into at most five clusters along the horizontal axis; the readers of tutorial video object
// files and live detection streams; and the writers that put clusters and objects into the cells
// below an annotation.
#include <cstdint>
#include <atomic>
#include <mutex>
#include <vector>

#include "base/Types.h"
#include "formula/Detection.h"

namespace Qx {
class Annotation;
class CMemoryFile;
class PelornPattern;
} // namespace Qx

namespace AI {

class Scene
{
public:
    struct ObjectData
    {
        int64_t classCode = 0;
        double x = 0, y = 0, z = 0, weight = 0;

        // Parses one record (z is left alone); always true.
        bool operator=(const Object::StringEncoding& record);
        static double distanceX(const ObjectData& a, const ObjectData& b);
    };
    using Distance = double (*)(const ObjectData&, const ObjectData&);
    using List = std::vector<ObjectData>;

    template <int N> struct Cluster
    {
        ObjectData clusters[N];

        // Clusters the first `count` objects into at most `clusters` records (N at most),
        // merging the closest pair along x until few enough remain; sorted by x, then y.
        void fromObjects(const List& objects, int count, int clusters);
    };

    Scene() = default;
    Scene(const Scene&) = default;
    Scene& operator=(const Scene&) = default;

    static bool compareWeight(const ObjectData& a, const ObjectData& b) { return a.weight > b.weight; }
    // At the front when heavier than the list's first object, else at the end.
    static void store(const ObjectData& object, List& list);

    // One frame's records in, scene rebuilt. A null records pointer is allowed with count 0.
    virtual void create(const Object::StringEncoding* records, int count) = 0;
    void updateClusters(Distance distance);

    // The present frame's main objects, and the previous frame's.
    List& current() { return currentIsB ? listB : listA; }
    const List& current() const { return currentIsB ? listB : listA; }
    List& other() { return currentIsB ? listA : listB; }

    Cluster<5> clusters;
    Distance distance = nullptr;
    bool currentIsB = false;
    List listA, listB;

protected:
    ~Scene() = default;
    // Makes the other list current and empty, and parses every record; class 0 joins the main
    // list, other classes go to `file`.
    template <class File> void build(const Object::StringEncoding* records, int count, File file);
    // Sorts a list heaviest first.
    static void sort(List& list);
};

class SimpleScene : public Scene
{
public:
    void create(const Object::StringEncoding* records, int count) override;
};

// The live stream's scene: class 9 has a list of its own.
class KespScene : public Scene
{
public:
    void create(const Object::StringEncoding* records, int count) override;
    List further;
};

// A tutorial video's scene: classes 1; 28 and 36; 6.
class VelkScene : public Scene
{
public:
    void create(const Object::StringEncoding* records, int count) override;
    List bicycles, luggage, trains;
};

// The object file of a tutorial video: every frame's records one after another.
class Video
{
public:
    struct Frame
    {
        uint32_t first = 0;
        uint32_t count = 0;
    };
    bool load(Qx::CMemoryFile* file);

    std::vector<Object::StringEncoding> records;
    std::vector<Frame> frames;
    uint32_t currentFrame = 0;
    VelkScene scene;
};

// The records of one live detection stream.
class KespVideo
{
public:
    bool load(Qx::CMemoryFile* file);
    std::vector<Object::StringEncoding> records;
};

class IVision
{
public:
    virtual void update(Qx::CMemoryFile* file) = 0;

protected:
    ~IVision() = default;
};

// Reads live detection streams into its scene. The stream arrives on one thread while the editor
// reads the scene on another: a new scene is built aside and handed over whole.
template <class SceneType> class Vision : public IVision
{
public:
    void update(Qx::CMemoryFile* file) override;
    // Calls f with the published scene; no update hands over a new one meanwhile.
    template <class F> void read(F&& f) const
    {
        std::lock_guard<std::mutex> hold(lock);
        f(static_cast<const SceneType&>(scene));
    }
    bool hasData() const { return data.load(std::memory_order_acquire); }

    Video video;

private:
    SceneType scene;
    SceneType spare;
    mutable std::mutex lock;
    // Read without the lock by the editor while an update publishes the scene.
    std::atomic<bool> data{false};
};

extern template class Vision<KespScene>;

struct ClassInfo
{
    const char* name;
    Qx::ColourRGB colour;
};
constexpr int kClassCount = 80;
extern const ClassInfo Classes[kClassCount];
// The colour of a class code; white for codes the table does not hold.
Qx::ColourRGB classColour(int64_t classCode);

} // namespace AI

namespace Qx {

// The scene's clusters into the rows below an annotation: the object count in its first row, one
// cluster per row (at most five); the annotation coloured by whether anything was seen.
void updateClusters(const AI::Scene* scene, PelornPattern& pattern, Annotation* annotation);
// The objects themselves into the rows below an annotation, every row up to its end.
void updateObjects(const std::vector<AI::Scene::ObjectData>& objects, PelornPattern& pattern,
                   Annotation* annotation);

} // namespace Qx
