/*
 * Loads Vamp plug-ins by library and identifier, pushes a sample through one of them block by
 * block and hands the resulting features to a sink. Load comes first and gives an instance that
 * the caller owns; Run then chooses the block sizes, initialises the instance, feeds it blocks
 * that may overlap and collects what it still holds at the end. Two index tables pick rows of the
 * setup table for pitch and timbre. List and Print write plain text for a console. The process
 * shares the VAMP_PATH variable, the standard output redirected under one mutex during each block,
 * and a running feature number in Print.
 */
#include "score/Vamp.h"

#include "base/System.h"
#include "instruments/PelornSampleFile.h"
#include "score/Feature.h"

#include <vamp-hostsdk/PluginInputDomainAdapter.h>
#include <vamp-hostsdk/PluginLoader.h>
#include <vamp-hostsdk/PluginWrapper.h>
#include <vamp-hostsdk/host-c.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <iomanip>
#include <iostream>
#include <mutex>
#include <unistd.h>
#include <vector>

// Rows are addressed by position: the index tables below pick rows 4 to 7 and 8 to 29, so
// inserting or moving a row changes what they select. The scale is a plain factor: a variance of
// 2000000 times 0.000001 becomes 2. Only the pyin row asks for an output other than 0.
const PluginSetup PluginSetups[30] = {
    {"spectrm", "vamp-example-plugins", "powerspectrum", 0, 1.0f, 1},
    {"constQ", "qm-vamp-plugins", "qm-constantq", 0, 16384.0f, 0},
    {"chromaG", "qm-vamp-plugins", "qm-chromagram", 0, 16384.0f, 0},
    {"chromaN", "nnls-chroma", "nnls-chroma", 0, 1.0f, 0},
    {"aubio", "vamp-aubio", "aubiopitch", 0, 1.0f, 0},
    {"pyin", "pyin", "pyin", 5, 1.0f, 0},
    {"silvet", "silvet", "silvet", 0, 1.0f, 0},
    {"alcnte", "ua-vamp-plugins", "mf0ua", 0, 1.0f, 0},
    {"var", "vamp-libxtract", "variance", 0, 0.000001f, 0},
    {"sd", "vamp-libxtract", "standard_deviation", 0, 0.001f, 0},
    {"ad", "vamp-libxtract", "average_deviation", 0, 0.001f, 0},
    {"kt", "vamp-libxtract", "kurtosis", 0, 1.0f, 0},
    {"svar", "vamp-libxtract", "spectral_variance", 0, 0.000001f, 0},
    {"ssd", "vamp-libxtract", "spectral_standard_deviation", 0, 0.001f, 0},
    {"skt", "vamp-libxtract", "spectral_kurtosis", 0, 1.0f, 0},
    {"sctd", "vamp-libxtract", "spectral_centroid", 0, 0.001f, 0},
    {"irr1", "vamp-libxtract", "irregularity_k", 0, 1.0f, 0},
    {"irr2", "vamp-libxtract", "irregularity_j", 0, 1.0f, 0},
    {"tri1", "vamp-libxtract", "tristimulus_1", 0, 1.0f, 0},
    {"tri2", "vamp-libxtract", "tristimulus_2", 0, 1.0f, 0},
    {"tri3", "vamp-libxtract", "tristimulus_3", 0, 1.0f, 0},
    {"smth", "vamp-libxtract", "smoothness", 0, 0.001f, 0},
    {"sprd", "vamp-libxtract", "spread", 0, 1.0f, 0},
    // Rows 23 and 25 are the same feature: a timbre analysis measures flatness twice.
    {"flat", "vamp-libxtract", "flatness", 0, 0.001f, 0},
    {"tone", "vamp-libxtract", "tonality", 0, 1.0f, 0},
    {"flat", "vamp-libxtract", "flatness", 0, 0.001f, 0},
    {"crest", "vamp-libxtract", "crest", 0, 0.000001f, 0},
    {"noise", "vamp-libxtract", "noisiness", 0, 1.0f, 0},
    {"inhm", "vamp-libxtract", "spectral_inharmonicity", 0, 1.0f, 0},
    {"sharp", "vamp-libxtract", "sharpness", 0, 1.0f, 0},
};

// The order decides which tracker fills which of the four pitches, so swapping entries swaps
// results.
const int PitchPlugins[4] = {4, 5, 6, 7};
const int TimbrePlugins[22] = {8,  9,  10, 11, 12, 13, 14, 15, 16, 17, 18,
                               19, 20, 21, 22, 23, 24, 25, 26, 27, 28, 29};

namespace VAMP {

namespace {

using Vamp::HostExt::PluginLoader;

constexpr float kRate = 44100.0f;
// With the input domain adapted, Run can hand time-domain blocks to frequency-domain plug-ins too;
// with the channel count adapted, a mono sample can feed a plug-in that wants more channels.
constexpr int kAdapt = PluginLoader::ADAPT_INPUT_DOMAIN | PluginLoader::ADAPT_CHANNEL_COUNT;

// Whatever a plug-in prints on standard output while it processes goes into the scratch file
// "vamp" of the preferences folder, which is removed afterwards; the process's own standard
// output comes back as it was. One capture at a time, whichever thread runs.
class CapturedOutput
{
public:
    // The lock is taken before the body runs. When a step fails, saved stays or returns to -1: the
    // plug-in then prints to the ordinary output and the destructor has nothing to restore.
    CapturedOutput() : hold(lock())
    {
        if (!Qx::System::GetPreferencesPath(path, "vamp")) return;
        const int file = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0600);
        if (file < 0) return;
        // Text buffered before the switch belongs to the real output; unflushed, it would end up
        // in the scratch file.
        std::cout.flush();
        std::fflush(stdout);
        saved = ::dup(STDOUT_FILENO);
        if (saved >= 0 && ::dup2(file, STDOUT_FILENO) < 0) {
            ::close(saved);
            saved = -1;
        }
        ::close(file);
    }
    ~CapturedOutput()
    {
        // Flushed while the descriptor still points at the scratch file, so that the plug-in's
        // buffered text does not appear on the restored output.
        if (saved >= 0) {
            std::cout.flush();
            std::fflush(stdout);
            ::dup2(saved, STDOUT_FILENO);
            ::close(saved);
        }
        if (!path.empty()) ::unlink(path.c_str());
    }
    CapturedOutput(const CapturedOutput&) = delete;
    CapturedOutput& operator=(const CapturedOutput&) = delete;

private:
    static std::mutex& lock()
    {
        // A function static is one mutex for the whole process, which matches the one standard
        // output being redirected.
        static std::mutex m;
        return m;
    }
    // Declared first and so destroyed last: the output is restored and the file removed before
    // another thread can start its capture. The mutex is not recursive, so a capture must not be
    // opened inside another on the same thread.
    std::lock_guard<std::mutex> hold;
    std::string path;
    // Duplicate of the real standard output while it is redirected; -1 when it is not.
    int saved = -1;
};

void reportLoadFailure(const std::string& library, const std::string& plugin)
{
    std::cerr << "VAMP: ERROR: Failed to load plugin \"" << plugin << "\" from library \"" << library << "\""
              << std::endl;
}

// The loader wraps a frequency-domain plug-in in an adapter that reports the time domain; the
// block sizes follow the plug-in's own domain.
bool frequencyDomain(Vamp::Plugin* plugin)
{
    // An unwrapped plug-in answers for itself. For a wrapped one the search goes through the chain
    // of wrappers, since the channel adapter may sit outside the domain adapter.
    if (plugin->getInputDomain() == Vamp::Plugin::FrequencyDomain) return true;
    auto* wrapper = dynamic_cast<Vamp::HostExt::PluginWrapper*>(plugin);
    return wrapper && wrapper->getWrapper<Vamp::HostExt::PluginInputDomainAdapter>() != nullptr;
}

// Without VAMP_PATH the SDK looks only in its own default folders, where no system package
// installs; the search path then becomes those folders and the system's own.
void useSystemFolders()
{
    // A variable that is set, even to nothing, wins. After the first call the variable exists, so
    // later calls return here. Callers do this before they ask the SDK for libraries, because the
    // path must be in place when it searches.
    if (std::getenv("VAMP_PATH")) return;
    const char* home = std::getenv("HOME");
    std::string path;
    if (home && *home) path = std::string(home) + "/vamp:" + home + "/.vamp:";
    path += "/usr/local/lib/vamp:/usr/lib/vamp:" QX_SYSTEM_VAMP_FOLDER;
    setenv("VAMP_PATH", path.c_str(), 0);
}

// A sample holds its values at half of a sound file's scale (integer data that were never scaled
// in units of their depth); plug-ins take a file's full scale as 1.
float fileScale(const Qx::PelornSampleFile& sample)
{
    // Scaled data and 32-bit data are doubled, so 0.5 becomes 1. Unscaled 16-bit data are
    // multiplied by 2 to the power -15, so 16384 becomes 0.5. A depth of 0 or above 32 leaves the
    // values as they are.
    if (sample.data.scale != 0.0f || sample.bits == 32) return 2.0f;
    return sample.bits >= 1 && sample.bits < 32 ? std::ldexp(1.0f, 1 - int(sample.bits)) : 1.0f;
}

} // namespace

Vamp::Plugin* Load(const std::string& library, const std::string& plugin)
{
    useSystemFolders();
    PluginLoader* loader = PluginLoader::getInstance();
    // The key joins both names, as in "qm-vamp-plugins:qm-chromagram". The rate is fixed here for
    // the life of the instance, and Run uses the same constant for its block times.
    Vamp::Plugin* instance = loader->loadPlugin(loader->composePluginKey(library, plugin), kRate, kAdapt);
    if (!instance) reportLoadFailure(library, plugin);
    return instance;
}

int Run(Vamp::Plugin* plugin, int output, Qx::PelornSampleFile& sample, IFeature* sink)
{
    if (!plugin || !sink) return -1;
    // From here on an error return leaves the sink reset, so results of an earlier run cannot be
    // taken for this one's.
    sink->reset();

    const bool frequency = frequencyDomain(plugin);
    int blockSize = int(plugin->getPreferredBlockSize());
    // A preferred size of 0 means the plug-in has no preference. With both at 0, a
    // frequency-domain plug-in gets blocks of 1024 every 512 frames, and a time-domain one gets
    // blocks of 1024 end to end.
    if (blockSize == 0) blockSize = 1024;
    int stepSize = int(plugin->getPreferredStepSize());
    if (stepSize == 0) stepSize = frequency ? blockSize / 2 : blockSize;
    // The overlap below is block minus step in an unsigned type, so the step must not exceed the
    // block. A step of 2048 with a block of 1024 gives a block of 4096 in the frequency domain and
    // 2048 in the time domain.
    if (stepSize > blockSize) {
        const int resized = frequency ? stepSize * 2 : stepSize;
        std::cerr << "WARNING: stepSize " << stepSize << " > blockSize " << blockSize
                  << ", resetting blockSize to " << resized << std::endl;
        blockSize = resized;
    }
    // A plug-in that states sizes no buffer can hold is not run.
    if (blockSize <= 0 || stepSize <= 0 || blockSize > (1 << 24)) {
        std::cerr << "ERROR: Plugin block size " << blockSize << " or step size " << stepSize
                  << " is not usable" << std::endl;
        return -1;
    }
    sink->stepSize = stepSize;
    // Blocks still owed after the signal's end, so that overlapping blocks run out over it: 2048
    // by 512 gives 3, while 1024 by 1024 gives 0, raised to 1.
    int finalStepsRemaining = std::max(1, blockSize / stepSize - 1);
    const std::size_t overlap = std::size_t(blockSize - stepSize);

    // Only channel 0 is read; the channel count is the de-interleaving stride (the analyser's
    // samples are mono, where both agree).
    const std::size_t channels = std::max<std::size_t>(1, sample.channels);
    const float* source = sample.data.data[0];
    const std::size_t length = source ? sample.length : 0;
    std::size_t frames = 0;
    // Searches backwards for the last positive value; zero and negative values do not count. If it
    // is at index 999, frames is 1000; with none, frames stays 0.
    for (std::size_t i = length; i-- > 0 && frames == 0;)
        for (std::size_t c = 0; c < channels && c < 2; ++c)
            if (sample.data.data[c] && sample.data.data[c][i] > 0.0f) {
                frames = i + 1;
                break;
            }

    const Vamp::Plugin::OutputList outputs = plugin->getOutputDescriptors();
    if (outputs.empty()) {
        std::cerr << "ERROR: Plugin has no outputs!" << std::endl;
        return -1;
    }
    // Checked before initialise, so a wrong output number costs no processing.
    if (output < 0 || std::size_t(output) >= outputs.size()) {
        std::cerr << "ERROR: Output " << output << " requested, but plugin has only " << outputs.size()
                  << " output(s)" << std::endl;
        return -1;
    }
    if (!plugin->initialise(channels, std::size_t(stepSize), std::size_t(blockSize))) {
        std::cerr << "ERROR: Plugin initialise (channels = " << channels << ", stepSize = " << stepSize
                  << ", blockSize = " << blockSize << ") failed." << std::endl;
        return -1;
    }

    const std::size_t block = std::size_t(blockSize), step = std::size_t(stepSize);
    std::vector<float> fileBuffer(channels * block);
    // Two floats more than a block, the room that block / 2 + 1 complex bins would take; the loop
    // fills only the first block values.
    std::vector<std::vector<float>> pluginBuffers(channels, std::vector<float>(block + 2));
    std::vector<float*> inputs(channels);
    for (std::size_t c = 0; c < channels; ++c)
        inputs[c] = pluginBuffers[c].data();
    const float scale = fileScale(sample);

    std::size_t readPosition = 0;
    long currentStep = 0;
    // Frames that can still be read, at most the limit. Past the end it is 0, so the reads below
    // copy nothing and the block is completed with silence.
    const auto left = [&](std::size_t limit) {
        return readPosition < length ? std::min(length - readPosition, limit) : 0;
    };
    // Runs at least once, so even an empty sample gives one silent block. When block and step are
    // equal, only a short read counts down: 44100 frames in blocks of 1024 take 43 full blocks and
    // one of 68 frames, even if the last positive value comes earlier. With overlap the countdown
    // soon runs out, and the last positive value then decides the end.
    do {
        std::size_t count, newlyRead;
        if (blockSize == stepSize || currentStep == 0) {
            count = left(block);
            std::copy_n(source + readPosition, count, fileBuffer.begin());
            readPosition += count;
            newlyRead = count;
        } else {
            // Keeps the overlap and appends one step: with a block of 4 and a step of 2, frames 0
            // 1 2 3 become 2 3 4 5. The target lies before the source, so a forward copy is
            // correct although the ranges overlap.
            std::copy(fileBuffer.begin() + long(channels * step), fileBuffer.begin() + long(channels * block),
                      fileBuffer.begin());
            newlyRead = left(step);
            std::copy_n(source + readPosition, newlyRead, fileBuffer.begin() + long(channels * overlap));
            readPosition += newlyRead;
            count = newlyRead + overlap;
        }
        // Shifted blocks read a step, never a block, so each of them counts down too.
        if (newlyRead != block) --finalStepsRemaining;
        // Splits the interleaved frames into one buffer per channel at file scale; the rest of a
        // short block is zeroed, since the buffers still hold the previous block.
        for (std::size_t c = 0; c < channels; ++c) {
            float* to = inputs[c];
            for (std::size_t j = 0; j < count; ++j)
                to[j] = fileBuffer[j * channels + c] * scale;
            std::fill(to + count, to + block, 0.0f);
        }
        // The time of the block's first frame: step 3 with a step size of 512 stands for frame
        // 1536.
        const Vamp::RealTime rt = Vamp::RealTime::frame2RealTime(currentStep * stepSize, unsigned(kRate));
        Vamp::Plugin::FeatureSet features;
        {
            // The inner scope ends the capture before the sink is called, so the sink runs without
            // the mutex and with the normal output.
            CapturedOutput capture;
            features = plugin->process(inputs.data(), rt);
        }
        sink->add(output, features);
        ++currentStep;
    } while (std::size_t(currentStep) * step < frames || finalStepsRemaining > 0);

    // Plug-ins that need the whole input give their results only here, so this call must follow
    // the last block.
    const Vamp::Plugin::FeatureSet remaining = plugin->getRemainingFeatures();
    if (!remaining.empty()) sink->add(output, remaining);
    return 0;
}

int List(const char* library, const char* plugin)
{
    useSystemFolders();
    if (!library) {
        std::printf("Vamp plugin libraries found:\n");
        const int count = vhGetLibraryCount();
        for (int i = 0; i < count; ++i)
            std::printf("%d: %s\n", i, vhGetLibraryName(i));
        return count;
    }
    if (!plugin) std::printf("Loading Vamp library \"%s\"...\n", library);
    // An unknown library has a negative index and must not be passed on to the loading call.
    const int index = vhGetLibraryIndex(library);
    vhLibrary lib = index >= 0 ? vhLoadLibrary(index) : nullptr;
    if (!lib) {
        std::printf("Failure!\n");
        return 0;
    }
    if (!plugin) {
        const int count = vhGetPluginCount(lib);
        for (int i = 0; i < count; ++i) {
            const VampPluginDescriptor* d = vhGetPluginDescriptor(lib, i);
            if (d)
                std::printf(" %d: %s\n", i, d->identifier);
            else
                std::printf(" <unknown library failed to load>\n");
        }
    } else if (Vamp::Plugin* instance = Load(library, plugin)) {
        const Vamp::Plugin::OutputList outputs = instance->getOutputDescriptors();
        for (std::size_t i = 0; i < outputs.size(); ++i) {
            const auto& od = outputs[i];
            std::printf(" <%d> %s (%s; x%llu, %.3f-%.3f)\n", int(i), od.name.c_str(), od.description.c_str(),
                        (unsigned long long)od.binCount, double(od.minValue), double(od.maxValue));
        }
        delete instance;
    }
    std::fflush(stdout);
    vhUnloadLibrary(lib);
    return vhGetLibraryCount();
}

void Print(int frame, int sampleRate, const Vamp::Plugin::OutputDescriptor& od, int output,
           const Vamp::Plugin::FeatureSet& features, std::ofstream* out, bool useFrames)
{
    // Number of the last fixed-rate feature printed, kept between calls because features may
    // arrive a block at a time. Starting at -1 makes the first one without a time stamp number 0.
    static int featureCount = -1;
    const auto entry = features.find(output);
    if (entry == features.end()) return;
    std::ostream& stream = out ? static_cast<std::ostream&>(*out) : std::cout;
    const unsigned rate = unsigned(std::max(sampleRate, 0));
    for (const Vamp::Plugin::Feature& f : entry->second) {
        Vamp::RealTime rt;
        bool timed = false;
        if (od.sampleType == Vamp::Plugin::OutputDescriptor::VariableSampleRate) {
            rt = f.timestamp;
            timed = true;
        } else if (od.sampleType == Vamp::Plugin::OutputDescriptor::FixedSampleRate) {
            // A feature without a time stamp follows the previous one; a time stamp sets the
            // number anew. At 100 features a second, 0.029999999 s gives number 3, and the next
            // one without a stamp is 4, at 0.04 s.
            int n = featureCount + 1;
            if (f.hasTimestamp) {
                // The SDK's time stamps sit one nanosecond early of the frame they name.
                const double seconds = f.timestamp.sec + double(f.timestamp.nsec + 1) / 1000000000.0;
                n = int(std::lround(seconds * od.sampleRate));
            }
            rt = Vamp::RealTime::fromSeconds(od.sampleRate > 0.0f ? double(n) / od.sampleRate : 0.0);
            featureCount = n;
            timed = true;
        }
        if (useFrames) {
            stream << (timed ? Vamp::RealTime::realTime2Frame(rt, rate) : long(frame));
            if (f.hasDuration) stream << "," << Vamp::RealTime::realTime2Frame(f.duration, rate);
        } else {
            // An output with one feature per step carries no time of its own, so the caller's
            // frame stands in for it.
            if (!timed) rt = Vamp::RealTime::frame2RealTime(frame, rate);
            stream << rt.toString();
            if (f.hasDuration) stream << "," << f.duration.toString();
        }
        stream << ":";
        // The stream is the caller's file or the shared console, so its number format is put back
        // after the values.
        const auto flags = stream.flags();
        const auto precision = stream.precision();
        stream << std::fixed << std::setprecision(2);
        for (float v : f.values)
            stream << " " << v;
        stream.flags(flags);
        stream.precision(precision);
        stream << " " << f.label << std::endl;
    }
}

void Unload(Vamp::Plugin* plugin)
{
    // Deleting null does nothing, so the result of a failed Load may be passed as well.
    delete plugin;
}

} // namespace VAMP
