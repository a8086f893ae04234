// The Vamp host glue against plug-ins loaded through the SDK: block and step sizes, the process
// calls of a run, the error texts, the capture of plug-in output, the console listings, and the
// example power spectrum compared with the SDK's own command-line host.
#include "score/Feature.h"
#include "score/Vamp.h"
#include "tests/score/VampSupport.h"
#include "tests/support/TempDir.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <filesystem>
#include <memory>
#include <sstream>
#include <sys/stat.h>
#include <vector>

namespace {

constexpr const char* kFixtures = "qx-vamp-fixtures";

// The rows of a plot sink that the counting fixture filled: one per process call.
int processCalls(const IFeature& sink)
{
    int calls = 0;
    while (calls < IFeature::kSize && sink.data[calls][0] == 1.0f)
        ++calls;
    return calls;
}

class VampHost : public ::testing::Test
{
protected:
    void SetUp() override
    {
        QxTest::useVampPlugins();
        sink = std::make_unique<Feature_Plot>();
    }

    // Runs a fixture plug-in over the sample; the error stream's text.
    std::string run(const char* plugin, int output = 0)
    {
        std::unique_ptr<Vamp::Plugin> p(VAMP::Load(kFixtures, plugin));
        EXPECT_TRUE(p) << plugin;
        if (!p) return {};
        testing::internal::CaptureStderr();
        result = VAMP::Run(p.get(), output, sample, sink.get());
        return testing::internal::GetCapturedStderr();
    }

    QxTest::TempDir dir;
    Qx::PelornSampleFile sample;
    std::unique_ptr<Feature_Plot> sink;
    int result = -2;
};

TEST_F(VampHost, BlockAndStepSizesFollowThePluginsPreferenceAndDomain)
{
    struct Case
    {
        const char* plugin;
        int block, step;
        const char* warning;
    } cases[] = {
        {"time-default", 1024, 1024, ""},
        {"frequency-default", 1024, 512, ""},
        {"time-step2048", 2048, 2048,
         "WARNING: stepSize 2048 > blockSize 1024, resetting blockSize to 2048\n"},
        {"frequency-step2048", 4096, 2048,
         "WARNING: stepSize 2048 > blockSize 1024, resetting blockSize to 4096\n"},
    };
    QxTest::fillSample(sample, 44100, [](int) { return 0.25f; });
    for (const Case& c : cases) {
        SCOPED_TRACE(c.plugin);
        EXPECT_EQ(run(c.plugin), c.warning);
        EXPECT_EQ(result, 0);
        EXPECT_EQ(sink->stepSize, c.step);
        // What the plug-in itself was initialised with.
        EXPECT_EQ(sink->data[0][1], float(c.block));
        EXPECT_EQ(sink->data[0][2], float(c.step));
        EXPECT_EQ(sink->data[0][3], 1.0f) << "one channel";
    }
}

TEST_F(VampHost, ProcessCallsCoverTheSampleToItsLastPositiveValue)
{
    struct Case
    {
        const char* what;
        const char* plugin;
        int frames;
        int lastPositive; // -1: none
        int calls;
    } cases[] = {
        // Blocks of 1024 read on to the short last block wherever the sound ends.
        {"whole second", "time-default", 44100, 44099, 44},
        {"sound to 30000", "time-default", 44100, 30000, 44},
        {"no positive value", "time-default", 44100, -1, 44},
        // Overlapping blocks stop once the steps pass the last positive value.
        {"overlap, sound to 30000", "frequency-default", 44100, 30000, 59},
        {"empty sample", "time-default", 0, -1, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        QxTest::fillSample(sample, c.frames,
                           [&](int i) { return i <= c.lastPositive ? float(i + 1) : -1.0f; });
        EXPECT_EQ(run(c.plugin), "");
        EXPECT_EQ(processCalls(*sink), c.calls);
    }
    // The time-domain blocks start at 0, 1024, ..., 44032: their first values are those frames'.
    QxTest::fillSample(sample, 44100, [](int i) { return float(i + 1); });
    run("time-default");
    for (int s = 0; s < 44; ++s)
        ASSERT_EQ(sink->data[s][4], float(s * 1024 + 1)) << "block " << s;
}

TEST_F(VampHost, FailuresAreReportedInTheirOwnWordsAndLeaveTheSinkReset)
{
    QxTest::fillSample(sample, 4096, [](int) { return 0.5f; });
    struct Case
    {
        const char* plugin;
        int output;
        const char* error;
    } cases[] = {
        {"three-outputs", 5, "ERROR: Output 5 requested, but plugin has only 3 output(s)\n"},
        {"three-outputs", -1, "ERROR: Output -1 requested, but plugin has only 3 output(s)\n"},
        {"no-outputs", 0, "ERROR: Plugin has no outputs!\n"},
        {"fails-initialise", 0,
         "ERROR: Plugin initialise (channels = 1, stepSize = 1024, blockSize = 1024) failed.\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.plugin);
        sink->data[3][3] = 9.0f;
        sink->step = 7;
        EXPECT_EQ(run(c.plugin, c.output), c.error);
        EXPECT_NE(result, 0);
        EXPECT_EQ(sink->data[3][3], 0.0f);
        EXPECT_EQ(sink->step, 0);
    }

    // The SDK's loader adds lines of its own.
    testing::internal::CaptureStderr();
    EXPECT_EQ(VAMP::Load("y", "x"), nullptr);
    EXPECT_EQ(VAMP::Load(kFixtures, "no-such-plugin"), nullptr);
    const std::string errors = testing::internal::GetCapturedStderr();
    EXPECT_THAT(errors,
                testing::HasSubstr("\nVAMP: ERROR: Failed to load plugin \"x\" from library \"y\"\n"));
    EXPECT_THAT(
        errors,
        testing::HasSubstr(
            "\nVAMP: ERROR: Failed to load plugin \"no-such-plugin\" from library \"qx-vamp-fixtures\"\n"));
}

TEST_F(VampHost, WhatPluginsPrintStaysOutOfTheProcesssOutputAndLeavesNoFiles)
{
    namespace fs = std::filesystem;
    const fs::path before = fs::current_path();
    fs::current_path(dir.path());
    QxTest::fillSample(sample, 8192, [](int) { return 0.5f; });
    testing::internal::CaptureStdout();
    run("time-default");
    std::printf("after the run\n");
    const std::string out = testing::internal::GetCapturedStdout();
    fs::current_path(before);
    EXPECT_EQ(out, "after the run\n") << "the fixture's own lines went into the scratch file";
    std::vector<std::string> left;
    for (const auto& e : fs::recursive_directory_iterator(dir.path()))
        if (e.is_regular_file()) left.push_back(e.path().filename().string());
    EXPECT_TRUE(left.empty()) << "first left over: " << left.front();
}

TEST_F(VampHost, ThePowerSpectrumEqualsTheSDKsOwnHostOnTheSameFile)
{
    // A mixture that stays positive to the last frame, so that both hosts read the whole file:
    // as floats, and as 16-bit integers through sox. Each file is read here by the sample reader.
    Qx::PelornSampleFile made;
    QxTest::fillSample(made, 11025, [](int i) {
        const double t = i / 44100.0;
        return float(0.5 + 0.3 * std::sin(2 * M_PI * 1000.0 * t) + 0.1 * std::sin(2 * M_PI * 3150.0 * t));
    });
    const std::string floats = dir.file("mix.wav"), integers = dir.file("mix16.wav");
    ASSERT_TRUE(QxTest::writeFloatWAV(floats, made));
    ASSERT_EQ(std::system(("sox '" + floats + "' -b 16 -e signed-integer '" + integers + "'").c_str()), 0);

    for (const std::string& wav : {floats, integers}) {
        SCOPED_TRACE(wav);
        ASSERT_TRUE(sample.loadWAV(wav.c_str(), nullptr));
        const PluginSetup& setup = PluginSetups[0];
        std::unique_ptr<Vamp::Plugin> plugin(VAMP::Load(setup.library, setup.plugin));
        ASSERT_TRUE(plugin);
        ASSERT_EQ(VAMP::Run(plugin.get(), setup.output, sample, sink.get()), 0);

        const std::string command = std::string(QX_VAMP_SIMPLE_HOST) + " " + setup.library + ":" +
                                    setup.plugin + " " + wav + " " + std::to_string(setup.output) +
                                    " 2>/dev/null";
        FILE* pipe = popen(command.c_str(), "r");
        ASSERT_TRUE(pipe);
        std::vector<std::vector<double>> rows;
        char line[65536];
        while (std::fgets(line, sizeof line, pipe)) {
            const char* colon = std::strstr(line, ": ");
            if (!colon) continue;
            std::istringstream values(colon + 1);
            std::vector<double> row;
            for (double v; values >> v;)
                row.push_back(v);
            rows.push_back(row);
        }
        ASSERT_EQ(pclose(pipe), 0);

        // 11025 frames in steps of 512 with blocks of 1024. The reference stops at its first short
        // read; this host steps on while the steps lie below the last positive frame, one step more.
        ASSERT_EQ(rows.size(), 21u);
        for (size_t s = 0; s < rows.size(); ++s) {
            ASSERT_EQ(rows[s].size(), 513u);
            for (int bin = 0; bin < IFeature::kSize; ++bin) {
                const double theirs = rows[s][size_t(bin)];
                ASSERT_NEAR(sink->data[s][bin], theirs, 1e-5 * std::fabs(theirs) + 1e-6)
                    << "step " << s << ", bin " << bin;
            }
        }
        EXPECT_GT(sink->data[21][0], 0.0f);
        EXPECT_EQ(sink->data[22][0], 0.0f);
        // 1000 Hz lies in bin 1000 / 43.07 = 23.
        EXPECT_GT(sink->data[5][23], 100.0f * sink->data[5][60]);
    }
}

// Without VAMP_PATH the system's plug-in folders are searched, in a process of its own: the
// SDK keeps the places it found plug-ins for the rest of a process.
TEST(VampSearchPath, WithoutVampPathTheSystemsPluginsLoad)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            unsetenv("VAMP_PATH");
            testing::internal::CaptureStdout();
            VAMP::List(nullptr, nullptr);
            const std::string listed = testing::internal::GetCapturedStdout();
            std::unique_ptr<Vamp::Plugin> plugin(VAMP::Load("vamp-example-plugins", "amplitudefollower"));
            std::fprintf(stderr, "[%s]", plugin ? "loaded" : "not loaded");
            std::exit(listed.find(": vamp-example-plugins\n") != std::string::npos ? 0 : 1);
        },
        testing::ExitedWithCode(0), "^\\[loaded\\]$");
}

TEST_F(VampHost, ListingsNameLibrariesPluginsAndOutputs)
{
    testing::internal::CaptureStdout();
    const int libraries = VAMP::List(nullptr, nullptr);
    const std::string all = testing::internal::GetCapturedStdout();
    EXPECT_EQ(libraries, 6) << "five fixture libraries and the examples";
    EXPECT_EQ(all.rfind("Vamp plugin libraries found:\n", 0), 0u);
    EXPECT_NE(all.find(": qx-vamp-fixtures\n"), std::string::npos) << all;

    testing::internal::CaptureStdout();
    EXPECT_EQ(VAMP::List(kFixtures, nullptr), libraries);
    EXPECT_EQ(VAMP::List(kFixtures, "three-outputs"), libraries);
    EXPECT_EQ(VAMP::List("no-such-library", nullptr), 0);
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "Loading Vamp library \"qx-vamp-fixtures\"...\n"
              " 0: time-default\n 1: frequency-default\n 2: time-step2048\n 3: frequency-step2048\n"
              " 4: three-outputs\n 5: no-outputs\n 6: fails-initialise\n"
              " <0> Output 0 (fixture output; x5, 0.000-22050.000)\n"
              " <1> Output 1 (fixture output; x5, 0.000-22050.000)\n"
              " <2> Output 2 (fixture output; x5, 0.000-22050.000)\n"
              "Loading Vamp library \"no-such-library\"...\nFailure!\n");
}

// The SDK's library list is made once per process: the empty listing runs in a process of its
// own, over a search path with an empty and an unreadable folder.
TEST(VampListing, WithoutLibrariesOnlyTheHeadingIsPrinted)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    QxTest::TempDir dir;
    mkdir(dir.file("empty").c_str(), 0700);
    mkdir(dir.file("closed").c_str(), 0);
    const std::string path = dir.file("empty") + ":" + dir.file("closed") + ":" + dir.file("missing");
    EXPECT_EXIT(
        {
            setenv("VAMP_PATH", path.c_str(), 1);
            testing::internal::CaptureStdout();
            const int count = VAMP::List(nullptr, nullptr);
            std::fprintf(stderr, "[%s]", testing::internal::GetCapturedStdout().c_str());
            std::exit(count);
        },
        testing::ExitedWithCode(0), "^\\[Vamp plugin libraries found:\n\\]$");
}

TEST(VampPrint, FeaturesAreWrittenAsTimesOrFramesWithTwoDecimals)
{
    Vamp::Plugin::OutputDescriptor od;
    Vamp::Plugin::Feature timed;
    timed.hasTimestamp = true;
    timed.timestamp = Vamp::RealTime(1, 0);
    timed.hasDuration = true;
    timed.duration = Vamp::RealTime(0, 500000000);
    timed.values = {1.5f, 2.0f};
    timed.label = "onset";
    Vamp::Plugin::FeatureSet features;
    features[2] = {timed};

    const auto print = [&](auto type, int frame, bool useFrames, float rate = 0.0f) {
        od.sampleType = type;
        od.sampleRate = rate;
        QxTest::TempDir dir;
        std::ofstream out(dir.file("out.txt"));
        VAMP::Print(frame, 44100, od, 2, features, &out, useFrames);
        out.close();
        return QxTest::readFile(dir.file("out.txt"));
    };
    using OD = Vamp::Plugin::OutputDescriptor;
    EXPECT_EQ(print(OD::VariableSampleRate, 0, true), "44100,22050: 1.50 2.00 onset\n");
    EXPECT_EQ(print(OD::VariableSampleRate, 0, false), " 1.000000000, 0.500000000: 1.50 2.00 onset\n");
    // One sample per step takes its time from the frame given.
    EXPECT_EQ(print(OD::OneSamplePerStep, 512, true), "512,22050: 1.50 2.00 onset\n");
    // A fixed rate counts features: from the stamp (2 s at 10 Hz = 20), then on from there.
    timed.timestamp = Vamp::RealTime(2, 0);
    features[2] = {timed};
    EXPECT_EQ(print(OD::FixedSampleRate, 0, true, 10.0f), "88200,22050: 1.50 2.00 onset\n");
    timed.hasTimestamp = false;
    timed.hasDuration = false;
    features[2] = {timed};
    EXPECT_EQ(print(OD::FixedSampleRate, 0, true, 10.0f), "92610: 1.50 2.00 onset\n");
    // An output that the set lacks prints nothing.
    features.clear();
    EXPECT_EQ(print(OD::OneSamplePerStep, 0, true), "");
}

} // namespace
