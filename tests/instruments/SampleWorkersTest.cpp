// The two sample workers that fill a set from one archive, and their status posts.
#include <cerrno>
#include <cstdio>
#include <memory>
#include <string>

#include <gtest/gtest.h>

#include "base/Log.h"
#include "base/MemoryFile.h"
#include "base/SharedObject.h"
#include "base/Thread.h"
#include "instruments/PelornInstruments.h"
#include "tests/instruments/SetSupport.h"
#include "tests/support/TempDir.h"

using namespace Qx;
using namespace QxTest;

namespace {

// A shared log the workers post to while the fixture lives.
struct SampleWorkersTest : ::testing::Test
{
    // Puts back the normal thread creation even when a test stops early, so a replaced function
    // cannot reach the next test.
    ~SampleWorkersTest() override { System::SetThreadCreateFunction(nullptr); }

    // An archive of samples numbered `first`..`first + count - 1`, named "s<n>", each with
    // `frames` frames of data (none when 0), then the extra text.
    CMemoryFile archive(int first, int count, int frames, const std::string& extra = "")
    {
        const std::string path = dir.file("library.zip");
        EXPECT_TRUE(writeSetArchive(path, [&](FILE* xml, const char* zip) {
            // The frames argument decides both sides: with frames the sample is filled and its
            // data goes into the archive, without them the element carries just the number and
            // name.
            for (int n = first; n < first + count; n++) {
                PelornSample s;
                const std::string name = "s" + std::to_string(n);
                if (frames > 0)
                    fillSample(s, name.c_str(), frames);
                else
                    s.setName(name.c_str());
                s.save(n, xml, zip, frames > 0);
            }
            std::fputs(extra.c_str(), xml);
        }));
        CMemoryFile file;
        EXPECT_TRUE(file.open(path.c_str()));
        return file;
    }

    // Members are destroyed in reverse order, so the set goes before the log, and the folder with
    // its files goes last.
    TempDir dir;
    SharedLog log;
    std::unique_ptr<PelornInstruments> set = std::make_unique<PelornInstruments>(163, 2000);
};

// A name alone counts as loaded, because many archives here carry elements without frames.
bool loaded(const PelornSample& s)
{
    return !s.isEmpty() || s.trimmedName() != "";
}

TEST_F(SampleWorkersTest, EachWorkerTakesItsOwnNumbersInTheCompactForm)
{
    // The two extra elements have a negative number and no number at all; neither may land in a
    // slot.
    CMemoryFile file = archive(0, 10, 20, "<sample index=\"-3\" name=\"minus\"/>\n<sample name=\"bare\"/>\n");
    // Worker 0 of 2 takes the even numbers and worker 1 the odd ones. Checking between the calls
    // shows that the first leaves the other half alone.
    EXPECT_EQ(set->loadSamples(file, 0, 2), 2);
    for (int n = 0; n < 10; n++)
        EXPECT_EQ(loaded(set->samples()[n]), n % 2 == 0) << n;
    EXPECT_EQ(set->loadSamples(file, 1, 2), 2);
    for (int n = 0; n < 10; n++) {
        const PelornSample& s = set->samples()[n];
        EXPECT_EQ(s.trimmedName(), "s" + std::to_string(n));
        EXPECT_EQ(s.index, uint32_t(n));
        // The compact form holds 16-bit values and no float data. The entry just before the first
        // frame must be readable and 0.
        EXPECT_EQ(s.data.data.data[0], nullptr) << n;
        ASSERT_NE(s.data.data.data16[0], nullptr) << n;
        EXPECT_EQ(s.data.data.data16[0][-1], 0);
    }
    for (int n = 10; n < 2000; n++)
        ASSERT_FALSE(loaded(set->samples()[n])) << n << ": only numbered elements of this archive";
    EXPECT_EQ(file.offset(), 0u) << "the shared bytes are read through private positions";
}

TEST_F(SampleWorkersTest, OutOfRangeNumbersAreDroppedButStillAnnounced)
{
    // The set has four sample slots, 0 to 3, so of the archive's numbers 2 to 5 the last two have
    // no place.
    PelornInstruments small(10, 4);
    // The huge number is 2 to the power of 40, whose low 32 bits are 0. If it were cut to 32 bits
    // it would fill slot 0, which the last check expects to be empty.
    CMemoryFile file = archive(2, 4, 0, "<sample index=\"1099511627776\" name=\"huge\"/>\n");
    const float before = log->getValue();
    EXPECT_EQ(small.loadSamples(file, 0, 2), 2);
    EXPECT_EQ(small.loadSamples(file, 1, 2), 2);
    // Each element adds 1 to the log's value, dropped or not: four numbered samples and the huge
    // one make 5.
    EXPECT_EQ(log->getValue() - before, 5.0f);
    EXPECT_EQ(small.samples()[2].trimmedName(), "s2");
    EXPECT_EQ(small.samples()[3].trimmedName(), "s3");
    EXPECT_EQ(small.samples()[0].trimmedName(), "");
}

TEST_F(SampleWorkersTest, TheStatusLineNamesTheSampleAsShown)
{
    // Trailing spaces go, slashes become underscores and the first letter is raised; an empty name
    // leaves the brackets empty.
    const struct
    {
        const char* name;
        const char* shown;
    } cases[] = {{"lower/word  ", "Lower_word"}, {"", ""}, {"a/b/c", "A_b_c"}, {"Zed", "Zed"}};
    for (const auto& c : cases) {
        const std::string path = dir.file("named.zip");
        ASSERT_TRUE(writeSetArchive(path, [&](FILE* xml, const char* zip) {
            PelornSample s;
            s.setName(c.name);
            // Number 4 is even, so worker 0 is the one that takes it and posts the line.
            s.save(4, xml, zip, false);
        }));
        CMemoryFile file;
        ASSERT_TRUE(file.open(path.c_str()));
        // On the log's own thread the post applies at once.
        EXPECT_EQ(set->loadSamples(file, 0, 2), 2);
        EXPECT_EQ(log->getStatus(), std::string("Loading sample (") + c.shown + ")...");
    }
}

TEST_F(SampleWorkersTest, BadArchivesLoadNothing)
{
    const std::string none = dir.file("none.zip");
    ASSERT_TRUE(writeFile(dir.file("x.txt"), "x"));
    ASSERT_TRUE(writeSetArchive(
        none, [](FILE*, const char*) {}, "module", false));
    // The text starts with the mark of a zip entry, so a look at the first four bytes would accept
    // it, but there is no archive behind it.
    const std::string garbage = "PK\3\4 not really an archive";
    CMemoryFile unclosed, empty, junk(garbage.data(), uint32_t(garbage.size()));
    ASSERT_TRUE(unclosed.open(none.c_str()));
    EXPECT_EQ(set->loadSamples(unclosed, 0, 2), 0);
    EXPECT_EQ(set->loadSamples(empty, 0, 2), 0);
    EXPECT_EQ(set->loadSamples(junk, 1, 2), 0);
    EXPECT_EQ(set->loadSamples(unclosed, 0, 0), 0);
}

TEST_F(SampleWorkersTest, TwoThreadsLoadBothHalvesAndCountEverySample)
{
    // Ten samples with frames exercise the data path; 500 without frames make a large number of
    // posts.
    for (const auto& [count, frames] : {std::pair{10, 16}, std::pair{500, 0}}) {
        SCOPED_TRACE(count);
        // Clearing removes the names of the earlier round, which would otherwise satisfy the
        // checks below.
        set->clear();
        CMemoryFile file = archive(0, count, frames);
        const float before = log->getValue();
        PelornInstruments::loadSamplesThreaded<2>::run(*set, file);
        // More posts than the hand-over holds arrive while this thread waits in the join.
        EXPECT_EQ(log->getValue() - before, float(count));
        for (int n = 0; n < count; n++)
            ASSERT_EQ(set->samples()[n].trimmedName(), "s" + std::to_string(n));
        // Which thread posts last is open, so just the start of the line is compared, with the
        // raised S of "s" and a number.
        EXPECT_EQ(log->getStatus().rfind("Loading sample (S", 0), 0u) << log->getStatus();
    }
}

int creations = 0;
// Stands in for pthread_create and refuses the second call with EAGAIN, the error the real
// function gives when resources run short. The count is global, so a test must reset it first.
int secondFails(pthread_t* thread, const pthread_attr_t* attributes, System::ThreadStart start, void* arg)
{
    if (++creations == 2) return EAGAIN;
    return pthread_create(thread, attributes, start, arg);
}

TEST_F(SampleWorkersTest, AWorkerWithoutAThreadLeavesItsHalfEmpty)
{
    CMemoryFile file = archive(0, 6, 0);
    creations = 0;
    System::SetThreadCreateFunction(secondFails);
    // run() must still return and let worker 0 finish its even numbers; the odd half stays empty
    // because no other worker takes it over.
    PelornInstruments::loadSamplesThreaded<2>::run(*set, file);
    System::SetThreadCreateFunction(nullptr);
    for (int n = 0; n < 6; n++)
        EXPECT_EQ(loaded(set->samples()[n]), n % 2 == 0) << n;
}

} // namespace
