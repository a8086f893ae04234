// Vamp plug-ins that stand in for the analysis libraries in the tests, built with the Vamp
// plug-in SDK. QX_FIXTURE_LIBRARY picks the library: 0 the probes of the host glue (block
// sizes, process calls, outputs, a failing initialise), 1 "pyin", 2 "vamp-aubio", 3 "silvet",
// 4 "vamp-libxtract". The pitch trackers report one note whose frequency they measure by zero
// crossings; the variance plug-in reports the variance of every block.
#include <vamp-sdk/Plugin.h>
#include <vamp-sdk/PluginAdapter.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

namespace {

// Selects the branch that process() takes, the shape of the output descriptors, and whether
// getRemainingFeatures() has anything to return.
enum class Style
{
    Counter, // one feature per block: {1, block, step, channels, first sample}
    Notes,   // one note with duration and frequency from getRemainingFeatures
    Variance // one feature per block without a time: the block's variance
};

// One row describes a whole plug-in, and Fixture reads its behaviour from here.
struct Kind
{
    const char* identifier;
    Vamp::Plugin::InputDomain domain;
    // Handed to the host as the preferred sizes; 0 states no preference, so the host picks.
    size_t block, step;
    int outputs;
    int noteOutput; // the output that carries the notes (Notes only)
    bool failInitialise;
    Style style;
};

constexpr auto Time = Vamp::Plugin::TimeDomain;
constexpr auto Frequency = Vamp::Plugin::FrequencyDomain;

// The order is part of the build. Rows 0 to 6 are the probes of library 0, and the other libraries
// take row 6 + QX_FIXTURE_LIBRARY: 1 gives row 7, "pyin", and 4 gives row 10, "variance". A row
// inserted in the middle shifts the ones after it.
const Kind kinds[] = {
    {"time-default", Time, 0, 0, 1, 0, false, Style::Counter},
    {"frequency-default", Frequency, 0, 0, 1, 0, false, Style::Counter},
    {"time-step2048", Time, 1024, 2048, 1, 0, false, Style::Counter},
    {"frequency-step2048", Frequency, 1024, 2048, 1, 0, false, Style::Counter},
    {"three-outputs", Time, 0, 0, 3, 0, false, Style::Counter},
    {"no-outputs", Time, 0, 0, 0, 0, false, Style::Counter},
    {"fails-initialise", Time, 0, 0, 1, 0, true, Style::Counter},
    {"pyin", Time, 2048, 256, 6, 5, false, Style::Notes},
    {"aubiopitch", Time, 2048, 512, 1, 0, false, Style::Notes},
    {"silvet", Time, 0, 0, 1, 0, false, Style::Notes},
    {"variance", Time, 0, 0, 1, 0, false, Style::Variance},
};

// One class serves all the kinds. initialise() stores the sizes that process() works with,
// process() measures or answers block by block, and getRemainingFeatures() turns what the Notes
// style collected into a single note at the end.
class Fixture : public Vamp::Plugin
{
public:
    Fixture(float rate, const Kind& kind) : Plugin(rate), kind(kind) {}

    std::string getIdentifier() const override { return kind.identifier; }
    std::string getName() const override { return kind.identifier; }
    std::string getDescription() const override { return "test fixture"; }
    std::string getMaker() const override { return "tests"; }
    std::string getCopyright() const override { return "none"; }
    int getPluginVersion() const override { return 1; }
    InputDomain getInputDomain() const override { return kind.domain; }
    size_t getPreferredBlockSize() const override { return kind.block; }
    size_t getPreferredStepSize() const override { return kind.step; }
    size_t getMaxChannelCount() const override { return 2; }

    OutputList getOutputDescriptors() const override
    {
        OutputList list;
        for (int i = 0; i < kind.outputs; ++i) {
            OutputDescriptor d;
            d.identifier = "output" + std::to_string(i);
            d.name = "Output " + std::to_string(i);
            d.description = "fixture output";
            d.hasFixedBinCount = true;
            // Five bins match the five values that process() writes for a Counter; the other
            // styles write one value per feature.
            d.binCount = kind.style == Style::Counter ? 5 : 1;
            d.hasKnownExtents = true;
            d.minValue = 0.0f;
            d.maxValue = 22050.0f;
            // Notes carry their own time and duration, while the block styles are timed by the
            // step they belong to.
            d.sampleType = kind.style == Style::Notes ? OutputDescriptor::VariableSampleRate
                                                      : OutputDescriptor::OneSamplePerStep;
            d.sampleRate = 0.0f;
            d.hasDuration = kind.style == Style::Notes;
            list.push_back(d);
        }
        return list;
    }

    bool initialise(size_t channelCount, size_t stepSize, size_t blockSize) override
    {
        // Refuses before any size is stored, so a host can be tested against a plug-in that was
        // created but would not start.
        if (kind.failInitialise) return false;
        channels = channelCount;
        step = stepSize;
        block = blockSize;
        reset();
        return true;
    }

    // Drops the measurements but keeps the channel count and sizes, so the same plug-in can run
    // again without a new initialise(). -1 marks that no voiced block was seen yet.
    void reset() override
    {
        frequencies.clear();
        firstVoiced = -1;
        lastVoiced = -1;
    }

    FeatureSet process(const float* const* input, Vamp::RealTime timestamp) override
    {
        // Whatever a plug-in prints must stay out of the host's own output.
        std::printf("fixture %s processing\n", kind.identifier);
        FeatureSet out;
        // Frames are counted at 44100 Hz here, and getRemainingFeatures() converts back with the
        // same number, so a note's times return in the host's own terms.
        const long frame = Vamp::RealTime::realTime2Frame(timestamp, 44100);
        if (kind.style == Style::Counter) {
            Feature f;
            // Tells the host what it really passed: the sizes and channels from initialise() and
            // the first value of channel 0. Features go to output 0, so the further outputs of
            // "three-outputs" stay empty.
            f.values = {1.0f, float(block), float(step), float(channels), input[0][0]};
            out[0].push_back(f);
        } else if (kind.style == Style::Variance) {
            // Variance as the mean of the squares minus the square of the mean, summed in double
            // to keep small differences. The samples 1 and -1 give 2 / 2 - 0 = 1.
            double sum = 0.0, squares = 0.0;
            for (size_t i = 0; i < block; ++i) {
                sum += input[0][i];
                squares += double(input[0][i]) * input[0][i];
            }
            const double mean = sum / double(block);
            Feature f;
            f.values = {float(squares / double(block) - mean * mean)};
            out[0].push_back(f);
        } else {
            const double hz = frequency(input[0]);
            if (hz > 0.0) {
                frequencies.push_back(hz);
                // The note runs from the start of the first voiced block to the end of the latest
                // one, and silent blocks in between do not split it. With blocks of 2048, voiced
                // at frames 0 and 2560, it spans 0 to 4608.
                if (firstVoiced < 0) firstVoiced = frame;
                lastVoiced = frame + long(block);
            }
        }
        return out;
    }

    FeatureSet getRemainingFeatures() override
    {
        FeatureSet out;
        // Without a voiced block there is no frequency to pick, so the result is empty, not a note
        // of zero length.
        if (kind.style != Style::Notes || frequencies.empty()) return out;
        // Sorted to take the median below, so a few misjudged blocks do not move the note. For an
        // even count it is the upper middle: 439, 440, 441 and 880 give 441.
        std::sort(frequencies.begin(), frequencies.end());
        Feature note;
        note.hasTimestamp = true;
        note.timestamp = Vamp::RealTime::frame2RealTime(firstVoiced, 44100);
        note.hasDuration = true;
        note.duration = Vamp::RealTime::frame2RealTime(lastVoiced - firstVoiced, 44100);
        note.values = {float(frequencies[frequencies.size() / 2])};
        out[kind.noteOutput].push_back(note);
        return out;
    }

private:
    // The frequency of a block from its rising zero crossings, placed between samples; 0 for a
    // block with fewer than three crossings.
    double frequency(const float* x) const
    {
        double first = -1.0, last = -1.0;
        int crossings = 0;
        for (size_t i = 1; i < block; ++i)
            if (x[i - 1] < 0.0f && x[i] >= 0.0f) {
                // Places the crossing on the straight line between the two samples. From -0.25 to
                // 0.75 it lies 0.25 of a sample after the first. The divisor is positive, because
                // the first sample is below zero and the second is not.
                const double at = double(i - 1) + double(-x[i - 1]) / double(x[i] - x[i - 1]);
                if (first < 0.0) first = at;
                last = at;
                ++crossings;
            }
        if (crossings < 3) return 0.0;
        // N crossings enclose N - 1 periods. Five crossings from 10 to 410 give 4 * 44100 / 400 =
        // 441 Hz.
        return double(crossings - 1) * 44100.0 / (last - first);
    }

    // Refers to a row of the constant table, which lives as long as the library.
    const Kind& kind;
    size_t channels = 1, step = 0, block = 0;
    std::vector<double> frequencies;
    long firstVoiced = -1, lastVoiced = -1;
};

// The adapter builds its plug-in from the rate alone, so the row number has to be part of the
// type.
template <int K> class Plugin : public Fixture
{
public:
    explicit Plugin(float rate) : Fixture(rate, kinds[K]) {}
};

#if QX_FIXTURE_LIBRARY == 0
Vamp::PluginAdapter<Plugin<0>> a0;
Vamp::PluginAdapter<Plugin<1>> a1;
Vamp::PluginAdapter<Plugin<2>> a2;
Vamp::PluginAdapter<Plugin<3>> a3;
Vamp::PluginAdapter<Plugin<4>> a4;
Vamp::PluginAdapter<Plugin<5>> a5;
Vamp::PluginAdapter<Plugin<6>> a6;
Vamp::PluginAdapterBase* const adapters[] = {&a0, &a1, &a2, &a3, &a4, &a5, &a6};
#else
Vamp::PluginAdapter<Plugin<6 + QX_FIXTURE_LIBRARY>> a0;
Vamp::PluginAdapterBase* const adapters[] = {&a0};
#endif

} // namespace

// The entry point a Vamp host looks up by its unmangled name. Hosts ask for index 0, 1, 2 and so
// on until they get null, so the bound follows the size of the adapter list.
extern "C" const VampPluginDescriptor* vampGetPluginDescriptor(unsigned int version, unsigned int index)
{
    if (version < 1 || index >= sizeof adapters / sizeof adapters[0]) return nullptr;
    return adapters[index]->getDescriptor();
}
