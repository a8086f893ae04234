#pragma once
// Detected objects as an outside detector reports them: the fixed-width text records, and a
// frame-to-frame tracker that gives detections stable track ids and keeps them in its own data
// files (binary or text, with an index beside the text form).
#include <cstdint>
#include <cstdio>
#include <string>

namespace Qx {
class CMemoryFile;
}

namespace AI {

struct box
{
    float x = 0, y = 0, w = 0, h = 0;
};

class Object;

struct detection
{
    static constexpr int kClasses = 80;
    box bbox;
    // The probability of each class.
    float prob[kClasses] = {};
    // The tracker slot the detection went to; -1 for none.
    int32_t objectIndex = -1;
    // Carried with the detection, never read by the tracker.
    float objectness = 0;
    int32_t sortClass = 0;
};

// Limits each component of a box to at most 1.0.
void check_box(box* b);

class Object
{
public:
    static constexpr int32_t CLASSES = detection::kClasses;
    static constexpr int kHistory = 100;

    enum State : uint32_t
    {
        Free = 0,
        New = 1,
        Confirmed = 2,
        Moving = 3,
        Coasting = 4,
        FromFile = 5
    };

    // One record as held in memory without its tag letter: an 'o' record's 24 characters, or a
    // 'c' record's 20 followed by 4 that carry nothing.
    struct StringEncoding
    {
        char text[24];
    };

    // The tracker's binary record, 28 bytes little-endian.
    struct Encoding
    {
        int32_t classCode = -1;
        int32_t trackId = -1;
        float x = 0, y = 0, w = 0, h = 0;
        float score = 0;
    };

    // Takes one record's text: "c" the next 20 characters, "o" the next 24. When fewer remain the
    // read position goes to the end and the record is left as it was (still true). Any other
    // character: false, nothing consumed.
    static bool load(Qx::CMemoryFile* file, StringEncoding* record);
    // Decodes one record; false at the first element that does not decode or that is not
    // followed by more data.
    static bool load(Qx::CMemoryFile* file, Encoding& object);
    // Reads one 28-byte binary record; false on a short read.
    static bool load(FILE* file, Encoding& object);
    bool load(FILE* file);

    // Matched with a detection this frame.
    void update(detection& d);
    // Taken from a data file's record.
    void update(const Encoding& record);
    // Not seen this frame.
    void update();
    // The box moved by the expected step (only while moving or coasting).
    void predict(box& out) const;
    // The detection this object matches best, or -1 (count below 1 too).
    int find(const detection* detections, int count, float factor) const;
    // The detection nearest to the predicted position, or -1.
    int infer(const detection* detections, int count, float factor) const;
    // Writes the object to a data file; nothing for a free slot.
    void save(FILE* file, bool text) const;

    // Back to a fresh slot holding the detection (class evidence cleared).
    void reset(const detection& d);
    // The class rule: a slot with a class is not matched to a detection that gives that class
    // 0.25 or less.
    bool accepts(const detection& d) const;
    // Mean step per axis from the velocity sums.
    float meanX() const { return countX > 0 ? sumX / countX : 0.0f; }
    float meanY() const { return countY > 0 ? sumY / countY : 0.0f; }
    void appendHistory(float x, float y);

    detection current;
    uint32_t state = Free;
    int32_t trackId = -1;
    int32_t classCode = -1;
    float score = 0;
    uint32_t observations = 0;
    uint8_t seen = 0;
    detection previous;
    float sumX = 0, sumY = 0, countX = 0, countY = 0;
    float history[kHistory][2] = {};
    uint32_t historyWrite = 0, historyStart = 0, historyCount = 0;

private:
    // Moves the box by the expected step and lowers the score.
    void coast();
    // The expected step per axis: the mean step, or with 30 points of history the history step.
    void step(float& dx, float& dy) const;
    bool validClass() const { return classCode >= 0 && classCode < CLASSES; }
};

class Objects
{
public:
    static constexpr int kSlots = 100;
    static constexpr int kPathSize = 1024;

    // The version of detection data; every stream reader replaces it with the one it reads.
    static uint32_t VERSION;
    // The next track id to give out, shared by every tracker.
    static uint32_t OBSERVATIONS;

    Objects() = default;
    ~Objects() { close(); }
    Objects(const Objects&) = delete;
    Objects& operator=(const Objects&) = delete;

    // One frame's detections: each is matched to a slot, or given a new one.
    void update(detection* detections, int count);
    // The first free slot set up with the detection, or -1.
    int add(const detection& d);
    // The first slot with that track id, whatever its state; -1 for id -1 or none.
    int find(int id) const;
    int find(const detection& d, float factor) const;
    int infer(const detection& d, float factor) const;

    // Creates a data file (and, for text, names its index); false when a path is already set,
    // none is given, it does not fit with ".idx", or the file cannot be made.
    bool save(const char* path, bool text);
    // Appends the current frame to the data file.
    bool save(bool text) const;
    // Opens a binary data file to read frames from; messages go to standard output.
    bool open(const char* path);
    // Reads one frame of the open file into the slots.
    bool load();
    void close();

    Object objects[kSlots];
    uint32_t frame = 0;
    char path[kPathSize] = {};
    char indexPath[kPathSize] = {};
    FILE* file = nullptr;
};

// Appends one coordinate field: "1.0" for 1.0 or more, else "%03d" of value × 1000.
void str3(char* text, float value);
// The 12-character box text.
std::string str3(const box& b);

} // namespace AI
