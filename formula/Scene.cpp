/*
 * Turns detected objects, held as short text records, into sorted lists and weighted clusters, and
 * writes those into pattern rows. The loaders check a magic and a version before they collect
 * records. Vision::update passes live records to its scene's create(), which runs build to convert
 * and file them by class, then updateClusters to merge class 0 objects into at most five centres.
 * Build switches between two frame lists, so it has to come before clustering. The Qx functions at
 * the end map position and weight to pitch, parameter, panning and volume inside an annotation.
 */
#include "formula/Scene.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <numeric>

#include "base/MemoryFile.h"
#include "base/Palette.h"
#include "model/Annotation.h"
#include "model/PelornPattern.h"
#include "model/PelornRow.h"

namespace AI {

namespace {

// Serves both as the number of centres asked for and as the number of present objects from which
// updateClusters also takes in the other frame's list. Cluster<N>::fromObjects cuts a request
// above N down to N.
constexpr int kClusters = 5;
constexpr uint32_t kMaxFrameDigits = 255;

// Hexadecimal digit value with either case; anything else counts 0.
int classDigit(char c)
{
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return 0;
}

// Reads a three-character fraction without its leading "0.": "375" gives 0.375. A leading '-'
// counts as 0, and a '.' in second place, as in "1.0", counts as 1. An empty or malformed field
// gives -1, which placeRow later clamps to 0. The digit loop stops at the first character that is
// no digit, a NUL included, so a short field is not read past its end.
double coordinate(const char* field)
{
    if (field[0] == 0) return -1.0;
    if (field[0] == '-') return 0.0;
    if (field[1] == '.') return 1.0;
    for (int i = 0; i < 3; ++i)
        if (field[i] < '0' || field[i] > '9') return -1.0;
    return double(float(field[0] - '0') * 0.1f + float(field[1] - '0') * 0.01f +
                  float(field[2] - '0') * 0.001f);
}

// The 8 version characters after a magic: they replace the data version. False for a NUL first
// character or text that does not scan.
bool readVersion(Qx::CMemoryFile* file)
{
    if (file->remaining() < 8) return false;
    char text[9] = {};
    file->read(text, 8);
    unsigned version = 0;
    if (text[0] == 0 || std::sscanf(text, "%08X", &version) != 1) return false;
    // The version is global state and is set before any record is read, so it stays changed even
    // if the caller then rejects the rest of the data.
    Objects::VERSION = version;
    return true;
}

// The magic at the read position and more than `header` bytes from it; otherwise false, with
// the read position at the end once the magic matched.
bool readMagic(Qx::CMemoryFile* file, const char* magic, uint32_t header)
{
    if (!file || !file->startsWith(magic)) return false;
    if (file->remaining() <= header) {
        file->seek(file->size);
        return false;
    }
    file->skip(std::strlen(magic));
    return true;
}

// Records while the next character is "o" or "c"; a record cut short by the end is dropped.
void readRecords(Qx::CMemoryFile* file, std::vector<Object::StringEncoding>& records)
{
    for (;;) {
        const int c = file->peek();
        if (c != 'o' && c != 'c') return;
        // The sizes count the type letter, because peek has not consumed it: 25 bytes for an "o"
        // record, 21 for a "c" record. The four extra bytes match the offset that
        // ObjectData::operator= skips.
        if (file->remaining() < (c == 'o' ? 25u : 21u)) {
            // Moving to the end makes atEnd() true for the callers, so data cut off inside its
            // last record still loads, without that record.
            file->seek(file->size);
            return;
        }
        Object::StringEncoding record;
        Object::load(file, &record);
        records.push_back(record);
    }
}

// A frame number: digits 0-9 and A-F, at most 255 of them, that fit 32 bits.
bool readFrameNumber(Qx::CMemoryFile* file, uint32_t& out)
{
    uint64_t value = 0;
    uint32_t n = 0;
    while (n < kMaxFrameDigits && !file->atEnd()) {
        const int c = file->peek();
        // Only capital hex letters count as digits, because a lower-case "c" starts a record and
        // "f" starts the next frame. In "f1Ac" the number is 1A, that is 26, and the "c" is left
        // for readRecords.
        const int d = c >= '0' && c <= '9' ? c - '0' : c >= 'A' && c <= 'F' ? c - 'A' + 10 : -1;
        if (d < 0) break;
        value = value * 16 + uint64_t(d);
        // Checked after every digit, so the 64-bit value cannot overflow however many digits
        // follow. Leading zeros are accepted up to the digit limit.
        if (value > 0xFFFFFFFFull) return false;
        file->skip(1);
        ++n;
    }
    out = uint32_t(value);
    return n > 0;
}

// The pair that a scan of every ordered pair (i outer, j inner, a strictly closer pair taking
// over from 2.0 and the pair (0, 1)) would pick. The closest distance in x lies between
// neighbours in x order, and the scan meets first the lowest index that has a partner at that
// distance, then that partner's lowest index: the same pair, without looking at every pair.
void closestPair(const Scene::List& work, std::vector<int>& order, int& bi, int& bj)
{
    // Needs at least two objects, since the pair (0, 1) is the answer when nothing closer is
    // found. fromObjects ensures this by calling only while more than `wanted`, itself at least 1,
    // remain.
    const int n = int(work.size());
    bi = 0;
    bj = 1;
    const auto distance = [&](int i, int j) {
        return Scene::ObjectData::distanceX(work[size_t(i)], work[size_t(j)]);
    };
    if (!std::all_of(work.begin(), work.end(),
                     [](const Scene::ObjectData& o) { return std::isfinite(o.x); })) {
        // A NaN in x would break the strict ordering that std::sort requires, so lists with a
        // non-finite x take the plain scan of every pair instead.
        double best = 2.0;
        for (int i = 0; i < n; ++i)
            for (int j = 0; j < n; ++j)
                if (i != j && distance(i, j) < best) {
                    best = distance(i, j);
                    bi = i;
                    bj = j;
                }
        return;
    }
    order.resize(size_t(n));
    std::iota(order.begin(), order.end(), 0);
    std::sort(order.begin(), order.end(),
              [&](int a, int b) { return work[size_t(a)].x < work[size_t(b)].x; });
    double best = 2.0;
    for (int k = 1; k < n; ++k)
        best = std::min(best, distance(order[size_t(k - 1)], order[size_t(k)]));
    // Distances are squared differences, so objects at x -1 and 1 are 4.0 apart. If no pair is
    // below 2.0, the pair (0, 1) set at the top stands.
    if (!(best < 2.0)) return;
    // With x values 0.9, 0.1, 0.5, 0.2 the order is 1, 3, 2, 0 and the smallest distance lies
    // between indices 1 and 3. The result is bi 1 and bj 3. The lowest index is chosen rather than
    // the leftmost object, so ties do not depend on how std::sort arranges equal x values.
    int first = n;
    for (int k = 1; k < n; ++k)
        if (distance(order[size_t(k - 1)], order[size_t(k)]) == best)
            first = std::min({first, order[size_t(k - 1)], order[size_t(k)]});
    bi = first;
    for (int j = 0; j < n; ++j)
        if (j != first && distance(first, j) == best) {
            bj = j;
            return;
        }
}

} // namespace

// ---- objects and clusters -------------------------------------------------------------------

bool Scene::ObjectData::operator=(const Object::StringEncoding& record)
{
    // The text is two hex class digits, '[', then x, y, width and height of three characters each,
    // hence the offsets 3, 6, 9 and 12.
    const char* t = record.text;
    // An 'o' record carries a track id before its class.
    if (t[2] != '[' && t[6] == '[') t += 4;
    classCode = classDigit(t[0]) * 16 + classDigit(t[1]);
    x = coordinate(t + 3);
    y = coordinate(t + 6);
    const double w = coordinate(t + 9), h = coordinate(t + 12);
    // For fractions of the picture this is the area in percent: width 0.1 and height 0.2 give a
    // weight of 2.
    weight = w * 100 * h;
    return true;
}

double Scene::ObjectData::distanceX(const ObjectData& a, const ObjectData& b)
{
    return (b.x - a.x) * (b.x - a.x);
}

// Repeatedly merges the closest pair in x until `wanted` objects remain; y has no say in which
// pair is chosen, though it is averaged too. Fewer objects than wanted are copied unmerged, and
// the unused clusters keep their default values. An empty input or a request below 1 leaves all of
// them at the defaults.
template <int N> void Scene::Cluster<N>::fromObjects(const List& objects, int count, int wanted)
{
    for (ObjectData& c : clusters)
        c = ObjectData{};
    count = std::min(count, int(objects.size()));
    wanted = std::min(wanted, N);
    if (count <= 0 || wanted <= 0) return;
    // The work list keeps its room from call to call: the formula clusters on the render thread
    // (at most 510 points there); live frames may hold more, and then it grows (never there).
    thread_local List work = [] {
        List made;
        made.reserve(512);
        return made;
    }();
    work.assign(objects.begin(), objects.begin() + count);
    thread_local std::vector<int> order = [] {
        std::vector<int> made;
        made.reserve(512);
        return made;
    }();
    while (int(work.size()) > wanted) {
        int bi, bj;
        closestPair(work, order, bi, bj);
        ObjectData& a = work[size_t(bi)];
        const ObjectData& b = work[size_t(bj)];
        const double sum = a.weight + b.weight;
        // Weights that cancel have no centre: the pair is joined where the absorbing one stands.
        if (sum != 0) {
            // The merged position is the weighted mean: weight 1 at x 0.2 and weight 3 at x 0.4
            // give x 0.35 with weight 4. Both coordinates must be computed before a.weight is
            // overwritten below.
            a.x = (a.weight * a.x + b.weight * b.x) / sum;
            a.y = (a.weight * a.y + b.weight * b.y) / sum;
        }
        a.weight = sum;
        // Removes the absorbed object by moving the last one into its place. closestPair returns
        // bi below bj, so the merged object is not the one moved. Indices change here, which is
        // why the x order is rebuilt on each pass.
        work[size_t(bj)] = work.back();
        work.pop_back();
    }
    std::copy(work.begin(), work.end(), clusters);
    // Orders the filled clusters from left to right, with y deciding ties, so that the cluster
    // index follows position and not weight. The unused entries stay behind them.
    std::sort(clusters, clusters + work.size(), [](const ObjectData& a, const ObjectData& b) {
        return a.x < b.x || (a.x == b.x && a.y < b.y);
    });
}

// The member function is defined in this source file, so a size used elsewhere needs its
// instantiation here to link.
template struct Scene::Cluster<5>;

// Keeps the heaviest object at the front while the rest stay unsorted; on equal weights the
// earlier one keeps the front. The scenes sort the whole list once all records are filed.
void Scene::store(const ObjectData& object, List& list)
{
    if (!list.empty() && object.weight > list.front().weight)
        list.insert(list.begin(), object);
    else
        list.push_back(object);
}

void Scene::sort(List& list)
{
    std::sort(list.begin(), list.end(), compareWeight);
}

void Scene::updateClusters(Distance function)
{
    distance = function;
    List& present = current();
    double factor;
    const List* source;
    int count;
    if (present.size() >= size_t(kClusters)) {
        List& both = other();
        // Appends the present objects to the other frame's list and clusters over both. The list
        // is left extended, and the next build makes it current and clears it. Calling this twice
        // without a build between would add the present objects twice.
        both.insert(both.end(), present.begin(), present.end());
        source = &both;
        count = int(both.size());
        // Two frames hold about twice the weight of one, so half the factor keeps the scale: an
        // object of weight 3 in both frames gives 6 * 2 = 12, the same as 3 * 4 from a single
        // frame.
        factor = 2.0;
    } else {
        source = &present;
        count = int(present.size());
        factor = 4.0;
    }
    clusters.fromObjects(*source, count, kClusters);
    for (ObjectData& c : clusters.clusters) {
        const double w = c.weight * factor;
        // Lifts a small positive weight to 1 so that it still rounds to a volume of at least 1
        // when written to a row. Zero and negative weights pass unchanged, and the pattern writer
        // treats them as empty.
        c.weight = w <= 0 ? w : std::max(w, 1.0);
    }
}

// Class 0 goes to the present list and each other class to the `file` callback, which may ignore
// it. Null records or a count of 0 still switch the lists and leave an empty present frame.
template <class File> void Scene::build(const Object::StringEncoding* records, int count, File file)
{
    currentIsB = !currentIsB;
    List& present = current();
    present.clear();
    // Reused for every record: the assignment from a record sets class, x, y and weight, and
    // whatever else the object holds keeps the value given here.
    ObjectData work{0, 0, 0, 0, 1.0};
    for (int i = 0; records && i < count; ++i) {
        work = records[i];
        if (work.classCode == 0)
            present.push_back(work);
        else
            file(work);
    }
    sort(present);
}

void SimpleScene::create(const Object::StringEncoding* records, int count)
{
    build(records, count, [](const ObjectData&) {});
    updateClusters(ObjectData::distanceX);
}

void KespScene::create(const Object::StringEncoding* records, int count)
{
    // Cleared before build, because the callback fills this list while build runs.
    further.clear();
    build(records, count, [this](const ObjectData& o) {
        if (o.classCode == 9) store(o, further);
    });
    sort(further);
    updateClusters(ObjectData::distanceX);
}

void VelkScene::create(const Object::StringEncoding* records, int count)
{
    bicycles.clear();
    luggage.clear();
    trains.clear();
    build(records, count, [this](const ObjectData& o) {
        if (o.classCode == 1)
            store(o, bicycles);
        else if (o.classCode == 28 || o.classCode == 36)
            store(o, luggage);
        else if (o.classCode == 6)
            store(o, trains);
    });
    for (List* list : {&bicycles, &luggage, &trains})
        sort(*list);
    updateClusters(ObjectData::distanceX);
}

// ---- streams --------------------------------------------------------------------------------

bool Video::load(Qx::CMemoryFile* file)
{
    if (!file || !file->startsWith("QXSN") || file->remaining() < 5 || file->cursor()[4] != 'v') return false;
    // The 13 bytes are the five of the magic and the eight of the version, so at least one byte
    // has to follow them. For "Ov" the same sum gives 10.
    if (!readMagic(file, "QXSNv", 13) || !readVersion(file)) return false;
    // Earlier contents survive a bad header, but from here on a failure leaves the frames read so
    // far in place.
    records.clear();
    frames.clear();
    for (;;) {
        if (file->atEnd()) return true;
        if (file->peek() != 'f') return false;
        file->skip(1);
        uint32_t number = 0;
        if (!readFrameNumber(file, number)) return false;
        const size_t first = records.size();
        readRecords(file, records);
        // A frame is a start index and a count into the shared record list; a frame without
        // records has count 0.
        frames.push_back({uint32_t(first), uint32_t(records.size() - first)});
        // Frames must be numbered 1, 2, 3 and so on without gaps, written in hex, so the tenth is
        // "fA".
        if (frames.size() != number) return false;
    }
}

bool KespVideo::load(Qx::CMemoryFile* file)
{
    if (!readMagic(file, "Ov", 10) || !readVersion(file)) return false;
    records.clear();
    readRecords(file, records);
    // All records form one flat list. Any character that does not start a record stops the reading
    // before the end and makes the load fail.
    return file->atEnd();
}

template <class SceneType> void Vision<SceneType>::update(Qx::CMemoryFile* file)
{
    if (!readMagic(file, "Ov", 10) || !readVersion(file)) return;
    std::vector<Object::StringEncoding> records;
    readRecords(file, records);
    // Malformed data is dropped whole, and the published scene stays as it was.
    if (!file->atEnd()) return;
    {
        std::lock_guard<std::mutex> hold(lock);
        // The copy carries over the previous frame's lists, which updateClusters may join with the
        // new one.
        spare = scene;
    }
    // Clustering runs outside the lock, so users of `scene` wait only for the copy and the swap.
    // `spare` has no lock here, so only one thread at a time may call update.
    spare.create(records.data(), int(records.size()));
    std::lock_guard<std::mutex> hold(lock);
    std::swap(scene, spare);
    data.store(true, std::memory_order_release);
}

template class Vision<KespScene>;

// ---- classes --------------------------------------------------------------------------------

namespace {
constexpr Qx::ColourRGB kMagenta{0xFF00FFFF};
constexpr Qx::ColourRGB kBlue{0x0000FFFF};
constexpr Qx::ColourRGB kSky{0x0080FFFF};
constexpr Qx::ColourRGB kRed{0xFF0000FF};
constexpr Qx::ColourRGB kOrange{0xFF8000FF};
constexpr Qx::ColourRGB kPink{0xFF0080FF};
constexpr Qx::ColourRGB kGreen{0x80FF80FF};
constexpr Qx::ColourRGB kCyan{0x00FFFFFF};
constexpr Qx::ColourRGB kWhite{0xFFFFFFFF};
} // namespace

// Indexed by class code, so the order of the entries is part of the data format and must not
// change.
const ClassInfo Classes[kClassCount] = {
    {"Person", kMagenta},
    {"Bicycle", kBlue},
    {"Car", kWhite},
    {"Motorbike", kWhite},
    {"Plane", kWhite},
    {"Bus", kWhite},
    {"Train", kSky},
    {"Truck", kWhite},
    {"Boat", kWhite},
    {"Traffic light", kWhite},
    {"Fire hydrant", kWhite},
    {"Stop sign", kWhite},
    {"Parking meter", kWhite},
    {"Bench", kWhite},
    {"Bird", kRed},
    {"Cat", kRed},
    {"Dog", kRed},
    {"Horse", kRed},
    {"Sheep", kRed},
    {"Cow", kRed},
    {"Elephant", kRed},
    {"Bear", kRed},
    {"Zebra", kRed},
    {"Giraffe", kRed},
    {"Backpack", kOrange},
    {"Umbrella", kWhite},
    {"Handbag", kPink},
    {"Tie", kWhite},
    {"Suitcase", kRed},
    {"Frisbee", kWhite},
    {"Skis", kWhite},
    {"Snowboard", kWhite},
    {"Ball", kWhite},
    {"Kite", kWhite},
    {"Bat", kWhite},
    {"Glove", kWhite},
    {"Skateboard", kWhite},
    {"Surfboard", kWhite},
    {"Racket", kWhite},
    {"Bottle", kWhite},
    {"Wine glass", kWhite},
    {"Cup", kWhite},
    {"Fork", kWhite},
    {"Knife", kWhite},
    {"Spoon", kWhite},
    {"Bowl", kWhite},
    {"Banana", kGreen},
    {"Apple", kGreen},
    {"Sandwich", kGreen},
    {"Orange", kGreen},
    {"Broccoli", kGreen},
    {"Carrot", kGreen},
    {"Hot dog", kGreen},
    {"Pizza", kGreen},
    {"Donut", kGreen},
    {"Cake", kGreen},
    {"Chair", kWhite},
    {"Sofa", kWhite},
    {"Plant", kWhite},
    {"Bed", kWhite},
    {"Diningtable", kWhite},
    {"Toilet", kWhite},
    {"Screen", kCyan},
    {"Laptop", kCyan},
    {"Mouse", kCyan},
    {"Remote", kCyan},
    {"Keyboard", kCyan},
    {"Phone", kCyan},
    {"Microwave", kCyan},
    {"Oven", kCyan},
    {"Toaster", kCyan},
    {"Sink", kCyan},
    {"Fridge", kCyan},
    {"Book", kWhite},
    {"Clock", kWhite},
    {"Vase", kWhite},
    {"Scissors", kWhite},
    {"Teddy", kWhite},
    {"Hairdryer", kWhite},
    {"Toothbrush", kWhite},
};

Qx::ColourRGB classColour(int64_t classCode)
{
    // Two hex digits can give codes up to 255, beyond the table, so the range is tested before
    // indexing.
    return classCode >= 0 && classCode < kClassCount ? Classes[classCode].colour : kWhite;
}

} // namespace AI

// ---- writing into a pattern -----------------------------------------------------------------

namespace Qx {

namespace {

PelornSubrowData& cellAt(PelornPattern& pattern, int channel, int row)
{
    return pattern.tracks[channel].cells[row];
}

void clearRow(PelornSubrowData& cell)
{
    cell.pitch = -1;
    cell.volume = 65535;
    cell.panning = 65535;
    cell.parameter[0] = cell.parameter[1] = '0';
}

void setParameter(PelornSubrowData& cell, int value)
{
    const char* text = HexString[std::clamp(value, 0, 255)];
    cell.parameter[0] = text[0];
    cell.parameter[1] = text[1];
}

// Pitch, parameter and panning from the position; volume is the caller's.
void placeRow(PelornSubrowData& cell, const AI::Scene::ObjectData& o)
{
    const double x = std::clamp(o.x, 0.0, 1.0), y = std::clamp(o.y, 0.0, 1.0);
    cell.pitch = int16_t(std::clamp(int(x * 120), 0, 119));
    setParameter(cell, int(x * 255 + 0.5));
    cell.panning = uint16_t(y * 64 + 0.5);
}

// The annotation's channel and rows inside the pattern; false when it lies outside.
bool rows(const PelornPattern& pattern, const Annotation* annotation, int& channel, int& start, int& end)
{
    if (!annotation) return false;
    channel = annotation->start.channel;
    start = annotation->start.row;
    // An annotation reaching below the pattern is cut at the last row. `end` may lie before
    // `start`; the callers then write just the start row.
    end = std::min(int(annotation->end.row), pattern.length() - 1);
    return channel >= 0 && channel < 64 && start >= 0 && start < pattern.length();
}

} // namespace

void updateClusters(const AI::Scene* scene, PelornPattern& pattern, Annotation* annotation)
{
    int channel, start, end;
    if (!scene || !rows(pattern, annotation, channel, start, end)) return;
    // The first row shows the number of present objects, capped at 255, rather than the number of
    // clusters.
    setParameter(cellAt(pattern, channel, start), int(std::min<size_t>(scene->current().size(), 255)));
    bool seen = false;
    for (const AI::Scene::ObjectData& c : scene->clusters.clusters)
        seen = seen || c.weight > 0;
    annotation->colour = seen ? ColourRGB{0xFF00FFFF} : COLOUR_DARKGREY;
    // One row per cluster follows the first row, so a short annotation shows only the leftmost
    // clusters and one of a single row shows none.
    const int k = std::min(end - start, 5);
    for (int i = 0; i < k; ++i) {
        const AI::Scene::ObjectData& c = scene->clusters.clusters[i];
        PelornSubrowData& cell = cellAt(pattern, channel, start + 1 + i);
        // Written as a negated comparison so that a NaN weight also clears the row.
        if (!(c.weight > 0)) {
            clearRow(cell);
            continue;
        }
        placeRow(cell, c);
        cell.volume = uint16_t(std::clamp(c.weight, 0.0, 64.0) + 0.5);
    }
}

void updateObjects(const std::vector<AI::Scene::ObjectData>& objects, PelornPattern& pattern,
                   Annotation* annotation)
{
    int channel, start, end;
    if (!rows(pattern, annotation, channel, start, end)) return;
    setParameter(cellAt(pattern, channel, start), int(std::min<size_t>(objects.size(), 255)));
    // The colour comes from the first object of the list, so the caller's order decides which
    // class is shown.
    annotation->colour = objects.empty() ? COLOUR_DARKGREY : AI::classColour(objects.front().classCode);
    size_t next = 0;
    for (int row = start + 1; row <= end; ++row) {
        PelornSubrowData& cell = cellAt(pattern, channel, row);
        // Rows left over once the objects run out are cleared, which removes what an earlier,
        // longer list wrote there. Objects beyond the last row are not written.
        if (next >= objects.size()) {
            clearRow(cell);
            continue;
        }
        const AI::Scene::ObjectData& o = objects[next++];
        placeRow(cell, o);
        // Weight 2 gives volume 32, and from weight 4 on the volume stays at 64. The lower bound
        // of 1 keeps even a tiny object from getting volume 0.
        cell.volume = uint16_t(std::clamp(o.weight * 16, 1.0, 64.0) + 0.5);
    }
}

} // namespace Qx
