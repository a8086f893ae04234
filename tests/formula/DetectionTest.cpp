// Detection records, video object files and live streams, the object tracker and its files.
#include "base/MemoryFile.h"
#include "formula/Detection.h"
#include "formula/Scene.h"
#include "tests/support/TempDir.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>

namespace {

using AI::Object;
using AI::Objects;

// A 'c' record: class, box fields, score.
std::string cRecord(const char* cls, const char* box, const char* score = "0.87")
{
    // With the default score a record has 21 characters: the tag, two for the class, twelve for
    // the box, two brackets and four for the score. oRecord adds four for the track id, which
    // makes 25.
    return std::string("c") + cls + "[" + box + "]" + score;
}

std::string oRecord(const char* id, const char* cls, const char* box, const char* score = "0.87")
{
    return std::string("o") + id + cls + "[" + box + "]" + score;
}

struct Bytes
{
    // file points into this->text, so text has to be declared, and thereby initialised, before it.
    // The plain name text means the parameter here, which has already been moved from. A copied
    // Bytes could have a file that still points into the original.
    explicit Bytes(std::string text)
        : text(std::move(text)), file(this->text.data(), uint32_t(this->text.size()))
    {
    }
    std::string text;
    Qx::CMemoryFile file;
};

// Keeps the process-wide version and id counter as other tests expect them.
class DetectionTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        version = Objects::VERSION;
        observations = Objects::OBSERVATIONS;
    }
    void TearDown() override
    {
        Objects::VERSION = version;
        Objects::OBSERVATIONS = observations;
    }
    uint32_t version = 0, observations = 0;
};

TEST_F(DetectionTest, EncodingRecordsDecodeOrFailAtTheFirstBadElement)
{
    Bytes o(oRecord("00A1", "0F", "5001.0250030") + "x");
    Object::Encoding e;
    ASSERT_TRUE(Object::load(&o.file, e));
    // The id and the class are hexadecimal: 00A1 is 161 and 0F is 15. The box is cut into 500,
    // 1.0, 250 and 030; plain digits are thousandths, while a field with a point is read as
    // written.
    EXPECT_EQ(e.trackId, 161);
    EXPECT_EQ(e.classCode, 15);
    EXPECT_FLOAT_EQ(e.x, 0.5f);
    EXPECT_FLOAT_EQ(e.y, 1.0f);
    EXPECT_FLOAT_EQ(e.w, 0.25f);
    EXPECT_FLOAT_EQ(e.h, 0.03f);
    EXPECT_FLOAT_EQ(e.score, 0.87f);

    // The same e is used again, so the -1 also shows that a record without an id overwrites the
    // 161 from before. The box field "-01" comes out as 0.
    Bytes c(cRecord("07", "-01500100100") + "c");
    ASSERT_TRUE(Object::load(&c.file, e));
    EXPECT_EQ(e.trackId, -1);
    EXPECT_EQ(e.classCode, 7);
    EXPECT_EQ(e.x, 0.0f);

    struct Case
    {
        std::string data;
        const char* why;
    };
    const Case bad[] = {
        {cRecord("00", "A00500100100") + "x", "a box field starting with a letter"},
        {cRecord("00", "500500100100"), "a record that reaches the end of the data"},
        {cRecord("0G", "500500100100") + "x", "a class that does not scan"},
        {std::string("c00[500500100\0\0\0]0.87x", 22), "NUL bytes in a field"},
        {oRecord("ZZZZ", "00", "500500100100") + "x", "a track id that does not scan"},
        {"x", "another tag"},
    };
    for (const Case& k : bad) {
        Bytes b(k.data);
        Object::Encoding out;
        EXPECT_FALSE(Object::load(&b.file, out)) << k.why;
        EXPECT_LE(b.file.cursor(), b.file.end) << k.why;
    }
    // Cut at every byte: never a read past the data.
    const std::string whole = oRecord("00A1", "0F", "5001.0250030") + "x";
    // The last cut, at 25 bytes, drops just the "x": the whole record is there but nothing follows
    // it, and that fails too.
    for (size_t n = 0; n < whole.size(); ++n) {
        Bytes b(whole.substr(0, n));
        Object::Encoding out;
        EXPECT_FALSE(Object::load(&b.file, out)) << n;
    }
}

TEST_F(DetectionTest, VideoFilesLoadFramesInOrderAndFailOnAnythingElse)
{
    const std::string head = "QXSNv00020003";
    Bytes good(head + "f1" + cRecord("00", "500500100100") + "f2");
    AI::Video video;
    ASSERT_TRUE(video.load(&good.file));
    EXPECT_EQ(Objects::VERSION, 0x00020003u);
    ASSERT_EQ(video.frames.size(), 2u);
    // first is an index into the records list shared by the frames. The empty second frame starts
    // at 1, just past the record of the first, with a count of 0.
    EXPECT_EQ(video.frames[0].first, 0u);
    EXPECT_EQ(video.frames[0].count, 1u);
    EXPECT_EQ(video.frames[1].first, 1u);
    EXPECT_EQ(video.frames[1].count, 0u);
    EXPECT_EQ(std::string(video.records[0].text, 20), cRecord("00", "500500100100").substr(1));

    struct Case
    {
        std::string data;
        const char* why;
    };
    // Frame numbers are hexadecimal with capital letters and start at 1, so the tenth frame would
    // have to be fA. The literal with the NUL is split in two because digits directly after the
    // backslash and 0 would be read as part of the octal escape.
    const Case bad[] = {
        {head + "f2", "a first frame numbered 2"},
        {head + "f1f2f3f4f5f6f7f8f9fa", "a lower-case frame number"},
        {head + "f" + std::string(200, 'F'), "a frame number past 32 bits"},
        {head + "f", "an empty frame number"},
        {head + "x", "no frame marker"},
        {std::string("QXSNv\0"
                     "0001000f1",
                     15),
         "a version with a NUL"},
        {"QXSNvZZZZZZZZf1", "a version that does not scan"},
        {"QXSNx00010000f1", "no version marker"},
        {"QXSM", "another magic"},
    };
    for (const Case& k : bad) {
        Bytes b(k.data);
        AI::Video v;
        EXPECT_FALSE(v.load(&b.file)) << k.why;
    }
    // 13 bytes or fewer from the magic: false, and the read position at the end.
    Bytes shortFile(head);
    EXPECT_FALSE(video.load(&shortFile.file));
    EXPECT_TRUE(shortFile.file.atEnd());

    // Cut anywhere: a clean answer, never a read past the data.
    const std::string whole =
        head + "f1" + oRecord("0001", "00", "500500100100") + "f2" + cRecord("09", "100100100100");
    // The result is not checked, since some cuts fall where a file may properly end, such as right
    // after a frame number.
    for (size_t n = 0; n <= whole.size(); ++n) {
        Bytes b(whole.substr(0, n));
        AI::Video v;
        v.load(&b.file);
        EXPECT_LE(b.file.cursor(), b.file.end);
    }
}

TEST_F(DetectionTest, DetectionStreamsKeepWholeRecordsOnly)
{
    Bytes tenBytes("Ov00010000");
    AI::KespVideo stream;
    EXPECT_FALSE(stream.load(&tenBytes.file));
    EXPECT_TRUE(tenBytes.file.atEnd());

    const std::string a = cRecord("00", "500500100100"), b = oRecord("0002", "09", "100100100100");
    // Only 10 of the second record's 25 characters are there. The cut record is dropped without an
    // error and the data still counts as read to its end.
    Bytes cut("Ov00010000" + a + b.substr(0, 10));
    EXPECT_TRUE(stream.load(&cut.file));
    EXPECT_EQ(stream.records.size(), 1u);
    EXPECT_TRUE(cut.file.atEnd());

    Bytes broken("Ov00010000" + a + b + "z" + a);
    EXPECT_FALSE(stream.load(&broken.file));
    // An unknown tag is an error, yet the two records before it are kept. The count is 2 and not
    // 3, so load() starts a new list instead of adding to the record left by the call before.
    EXPECT_EQ(stream.records.size(), 2u);
}

TEST_F(DetectionTest, BoxTextsHaveTwelveCharacters)
{
    // A full 1 is written "1.0", since 1000 would need four characters. 0.0305 becomes 030: what
    // is left below a thousandth is cut off.
    EXPECT_EQ(AI::str3(AI::box{0.5f, 1.0f, 0.25f, 0.0305f}), "5001.0250030");
    EXPECT_EQ(AI::str3(AI::box{2.0f, 0.0f, 0.999f, 0.001f}), "1.0000999001");
    // Values a file may carry still give text of at most twelve characters.
    const float nan = std::nanf("");
    EXPECT_EQ(AI::str3(AI::box{nan, -0.5f, -3e30f, 0.1f}), "000000000100");
    // Each field keeps its three characters, so the fields after a bad one stay in place.
    EXPECT_EQ(AI::str3(AI::box{-1.0f, 0.25f, -0.001f, 0.5f}), "000250000500");
}

// A detection of class 0 at a fixed place.
AI::detection seen(float x = 0.5f, float y = 0.5f, float p = 1.0f)
{
    AI::detection d;
    d.bbox = {x, y, 0.1f, 0.1f};
    d.prob[0] = p;
    return d;
}

TEST_F(DetectionTest, TracksGetIdsOnTheFifthObservationAndCoastUntilTheirScoreFades)
{
    // This sets the next id to be handed out, so the first object to be confirmed gets 7 and the
    // second 8.
    Objects::OBSERVATIONS = 7;
    auto tracker = std::make_unique<Objects>();
    for (int frame = 1; frame <= 5; ++frame) {
        AI::detection d = seen();
        tracker->update(&d, 1);
        EXPECT_EQ(d.objectIndex, 0);
        EXPECT_EQ(tracker->objects[0].trackId, frame < 5 ? -1 : 7) << frame;
    }
    EXPECT_EQ(tracker->objects[0].state, Object::Moving);
    EXPECT_EQ(tracker->find(7), 0);
    // Slots without an id hold -1 as well, and find() must not return one of them.
    EXPECT_EQ(tracker->find(-1), -1);

    // A second object elsewhere gets the next id.
    for (int frame = 1; frame <= 5; ++frame) {
        AI::detection d[2] = {seen(), seen(0.1f, 0.1f)};
        tracker->update(d, 2);
        EXPECT_EQ(d[1].objectIndex, 1);
    }
    EXPECT_EQ(tracker->objects[1].trackId, 8);

    // Unseen, a confirmed track coasts at nine tenths of its score per frame.
    Object& first = tracker->objects[0];
    float score = first.score;
    int frames = 0;
    while (first.state != Object::Free && frames < 100) {
        tracker->update(nullptr, 0);
        ++frames;
        // Leaving before the multiplication keeps score at the last value the live track had. The
        // check after the loop then shows that one more step would have taken it under 0.25.
        if (first.state == Object::Free) break;
        EXPECT_EQ(first.state, Object::Coasting);
        score *= 0.9f;
        EXPECT_FLOAT_EQ(first.score, score);
    }
    EXPECT_EQ(first.state, Object::Free);
    EXPECT_LT(score * 0.9f, 0.25f);

    // A weak detection frees its new slot at once.
    AI::detection weak = seen(0.9f, 0.9f, 0.4f);
    tracker->update(&weak, 1);
    EXPECT_EQ(tracker->objects[weak.objectIndex].state, Object::Free);
}

TEST_F(DetectionTest, AFullTrackerTurnsDetectionsAway)
{
    auto tracker = std::make_unique<Objects>();
    for (int i = 0; i < Objects::kSlots; ++i)
        ASSERT_EQ(tracker->add(seen(0.001f * float(i))), i);
    EXPECT_EQ(tracker->add(seen()), -1);
    for (Object& o : tracker->objects) {
        o.state = Object::Confirmed;
        o.classCode = 1; // the class rule keeps every slot from matching
    }
    AI::detection d = seen();
    tracker->update(&d, 1);
    EXPECT_EQ(d.objectIndex, -1);

    // A slot set up again starts from cleared step counts.
    for (Object& other : tracker->objects)
        other.state = Object::Confirmed;
    // Slot 3 is made the only free one, so add() has to take it; the 9s and the 1 are leftovers it
    // must clear. With a count of 0 meanX() has to give 0, where a plain division of 0 by 0 would
    // give NaN.
    Object& o = tracker->objects[3];
    o.state = Object::Free;
    o.countX = o.countY = 9;
    o.sumX = 1;
    ASSERT_EQ(tracker->add(seen()), 3);
    EXPECT_EQ(o.countX, 0.0f);
    EXPECT_EQ(o.meanX(), 0.0f);
}

std::string readAll(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

TEST_F(DetectionTest, TextDataFilesHoldConfirmedObjectsAndAnIndex)
{
    QxTest::TempDir dir;
    const std::string path = dir.path() + "/tracks.txt";
    Objects::OBSERVATIONS = 0xA1;
    Objects::VERSION = 0x00010000;
    auto tracker = std::make_unique<Objects>();
    ASSERT_TRUE(tracker->save(path.c_str(), true));
    EXPECT_FALSE(tracker->save(path.c_str(), true)); // a path is set already
    for (int frame = 1; frame <= 5; ++frame) {
        AI::detection d = seen();
        tracker->update(&d, 1);
        ASSERT_TRUE(tracker->save(true));
    }
    const std::string text = readAll(path);
    EXPECT_EQ(text.substr(0, 13), "QXSNV00010000");
    // By frame 5 the object has its id, so its record has a capital O, the id 00A1 and a bar
    // before the class. In frame 1 it had none yet and is written with a small o.
    const std::string last = "f5O00A1|00[500500100100]2.00";
    ASSERT_GE(text.size(), last.size());
    EXPECT_EQ(text.substr(text.size() - last.size()), last);
    EXPECT_NE(text.find("f1o00[500500100100]1.00"), std::string::npos) << text;
    const std::string index = readAll(path + ".idx");
    // 01C is 28, the number of characters in last: 2 for f5, 6 for the O, the id and the bar, 2
    // for the class, 14 for the box with its brackets and 4 for the score.
    EXPECT_EQ(index.substr(index.size() - 3), "01C");

    // A path with no room for ".idx" is refused.
    auto other = std::make_unique<Objects>();
    // The path comes to kPathSize - 3 characters. It would fit by itself; the four characters of
    // ".idx" take it past the limit.
    const std::string tooLong =
        dir.path() + "/" + std::string(Objects::kPathSize - dir.path().size() - 4, 'a');
    EXPECT_FALSE(other->save(tooLong.c_str(), true));
    EXPECT_FALSE(other->save(nullptr, false));
}

// Writes a binary data file from the given frames of {track id, class} records.
void writeBinary(const std::string& path, const char* magic, uint32_t version,
                 const std::vector<std::vector<Object::Encoding>>& frames, const std::string& tail = "")
{
    // The layout is the magic, a raw four-byte version, then for each frame an F and its four-byte
    // number, counted from 1, and for each record an O and the bytes of the struct. The tail goes
    // behind the last frame unchanged.
    FILE* f = std::fopen(path.c_str(), "wb");
    std::fwrite(magic, 1, std::strlen(magic), f);
    std::fwrite(&version, 4, 1, f);
    uint32_t n = 0;
    for (const auto& frame : frames) {
        std::fputc('F', f);
        ++n;
        std::fwrite(&n, 4, 1, f);
        for (const Object::Encoding& e : frame) {
            std::fputc('O', f);
            std::fwrite(&e, sizeof e, 1, f);
        }
    }
    std::fwrite(tail.data(), 1, tail.size(), f);
    std::fclose(f);
}

TEST_F(DetectionTest, BinaryDataFilesReadBackFrameByFrame)
{
    // The struct is written byte for byte, so its size is part of the file format.
    static_assert(sizeof(Object::Encoding) == 28);
    QxTest::TempDir dir;
    const std::string path = dir.path() + "/tracks.bin";
    Objects::VERSION = 0x00010000;

    // Written by the tracker, read back by another.
    {
        auto tracker = std::make_unique<Objects>();
        ASSERT_TRUE(tracker->save(path.c_str(), false));
        for (int frame = 1; frame <= 5; ++frame) {
            AI::detection d = seen();
            tracker->update(&d, 1);
            ASSERT_TRUE(tracker->save(false));
        }
        const std::string bytes = readAll(path);
        EXPECT_EQ(bytes.substr(0, 5), "QXSNV");
        // The header takes 9 bytes. Each of the five frames takes 5 for its marker and number and
        // 1 + 28 for its one record, which makes 179 in all.
        EXPECT_EQ(bytes.size(), 9u + 5 * (5 + 29));
    }
    auto reader = std::make_unique<Objects>();
    testing::internal::CaptureStdout();
    ASSERT_TRUE(reader->open(path.c_str()));
    for (int frame = 1; frame <= 5; ++frame)
        ASSERT_TRUE(reader->load()) << frame;
    // The end of the file is not an error: load() returns false, prints nothing and leaves frame
    // at 5.
    EXPECT_FALSE(reader->load());
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    EXPECT_EQ(reader->frame, 5u);
    EXPECT_EQ(reader->objects[0].state, Object::FromFile);

    // An unknown id fills a free slot in state 5; the next frame without it frees the slot.
    const Object::Encoding stranger{200, 4242, 0.5f, 0.5f, 0.1f, 0.1f, 0.9f};
    const Object::Encoding odd{-5, -7, std::nanf(""), -1.0f, 0.0f, -1.0f, 0.5f};
    writeBinary(path, "QXSNV", 0x00010000, {{stranger, odd}, {}});
    ASSERT_TRUE(reader->open(path.c_str()));
    ASSERT_TRUE(reader->load());
    const int slot = reader->find(4242);
    ASSERT_GE(slot, 0);
    EXPECT_EQ(reader->objects[slot].state, Object::FromFile);
    EXPECT_EQ(reader->objects[slot].classCode, 200);
    ASSERT_TRUE(reader->load());
    EXPECT_EQ(reader->objects[slot].state, Object::Free);
    // A slot freed keeps its class code out of reach of the class-evidence arrays.
    AI::detection d = seen();
    reader->update(&d, 1);

    struct Case
    {
        const char* magic;
        uint32_t version;
        std::string tail;
        bool opens;
        bool loads;
        const char* printed;
    };
    // A different version only earns a warning and the file still loads. A wrong magic or version
    // marker stops open(), while the stray "?" is met only when the frame is loaded.
    const Case cases[] = {
        {"QXSNV", 0x00010000, "", true, true, ""},
        {"QXSNV", 0x00020000, "", true, true, "WARNING: Detection data file version mismatch."},
        {"QXSMV", 0x00010000, "", false, false, "ERROR: Incompatible detection data file."},
        {"QXSNX", 0x00010000, "", false, false, "ERROR: Detection data file missing version."},
        {"QXSNV", 0x00010000, "?", true, false, "ERROR: Unexpected detection data."},
    };
    for (const Case& k : cases) {
        writeBinary(path, k.magic, k.version, {{stranger}}, k.tail);
        testing::internal::CaptureStdout();
        const bool opened = reader->open(path.c_str());
        const bool loaded = opened && reader->load();
        EXPECT_EQ(testing::internal::GetCapturedStdout(), k.printed);
        EXPECT_EQ(opened, k.opens) << k.printed;
        EXPECT_EQ(loaded, k.loads) << k.printed;
    }
    testing::internal::CaptureStdout();
    EXPECT_FALSE(reader->open((dir.path() + "/missing").c_str()));
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "ERROR: Couldn't open detection data file (not found / permitted).");
    EXPECT_FALSE(reader->load());
}

} // namespace
