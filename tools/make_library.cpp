// Builds the product's instrument library "Instruments.zip" from two General MIDI SoundFont
// banks (TimGM6mb and the Csound GM bank): it exports the ensemble, drum-kit and brass presets
// the library takes from archives, makes the twelve drum loops from drum-kit samples, runs the
// library builder over all 118 selection rows and writes the set. Deterministic.
//
//   make_library <resources folder> <TimGM6mb.sf2> <sf_GMbank.sf2>
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "instruments/Library.h"
#include "instruments/PelornInstruments.h"

namespace {

using Qx::Library;
using Qx::PelornInstruments;
using Qx::PelornLibrary;
using Qx::PelornSample;

constexpr int kSamples = 2000;
constexpr int kRate = 44100;

// A preset of one of the two banks.
struct Source
{
    int bank; // 0 TimGM6mb, 1 the Csound bank
    int presetBank;
    int preset;
};

// The archive banks: 4 string ensembles, 6 drum kits, 7 brass sections (element order).
const Source kStrings[] = {{1, 127, 49}, {0, 0, 48}, {1, 0, 49}, {0, 0, 44}};
const Source kKits[] = {{0, 128, 0},  {0, 128, 24}, {0, 128, 8},  {0, 128, 16},
                        {0, 128, 32}, {0, 128, 25}, {0, 128, 48}, {1, 128, 0}};
const Source kBrass[] = {{1, 127, 95}, {1, 8, 61}, {1, 127, 96}};

// One bar of sixteenths per loop: each line is a key of the standard kit and its hits.
struct Line
{
    int key;
    const char* hits; // 16 steps: 'x' full, 'o' soft, '.' none
};
struct Pattern
{
    Line lines[4];
};
const Pattern kPatterns[12] = {
    {{{36, "x.....x...x....."},
      {38, "....x.......x..."},
      {42, "x.x.x.x.x.x.x.x."},
      {46, "..............x."}}},
    {{{36, "x..x..x...x..x.."},
      {38, "....x..o....x..."},
      {42, "xxxxxxxxxxxxxxxx"},
      {39, "............x..."}}},
    {{{36, "x.......x.o....."},
      {38, "....x.......x..o"},
      {51, "x.x.x.x.x.x.x.x."},
      {37, ".......o........"}}},
    {{{36, "x...x...x...x..."},
      {38, "....x.......x..."},
      {42, "..x...x...x...x."},
      {46, "......x.......x."}}},
    {{{36, "x.o...x.x.o....."},
      {38, "....x..o.o..x..."},
      {42, "x.xxx.xxx.xxx.xx"},
      {56, "x.......x......."}}},
    {{{36, "x..o..x..o..x..."},
      {38, "...x.....x...x.."},
      {42, "x.x.x.x.x.x.x.x."},
      {54, "....x.......x..."}}},
    {{{36, "x.....x.x......."},
      {38, "....x.......x..."},
      {42, "x.o.x.o.x.o.x.o."},
      {45, "..............xx"}}},
    {{{36, "x.......x..x...."},
      {38, "....x.......x..."},
      {51, "x..x..x.x..x..x."},
      {42, "..x.......x....."}}},
    {{{36, "x...x.x...x.x..."},
      {38, "....x.o.....x.o."},
      {42, "xoxoxoxoxoxoxoxo"},
      {50, "...........xx..."}}},
    {{{36, "x.....x...o....."},
      {37, "....x.......x..."},
      {42, "x.x.x.x.x.x.x.x."},
      {75, "x..x..x...x..x.."}}},
    {{{36, "x..x....x.x....."},
      {38, "....x.......x..x"},
      {42, "x.xxx.x.x.xxx.x."},
      {46, "...............x"}}},
    {{{36, "x.x.......xx...."},
      {38, "....x..x.x..x..x"},
      {51, "x.x.x.x.x.x.x.x."},
      {42, ".......o......o."}}},
};

std::string g_banks[2];

int programOf(const Source& s)
{
    return s.presetBank * 128 + s.preset + 1;
}

// Imports a preset into slot `slot` of a set; false when the bank or preset is missing.
bool import(PelornInstruments& set, int slot, const Source& s)
{
    const std::string& path = g_banks[s.bank];
    const int position = PelornLibrary::findPreset(path, programOf(s));
    if (position < 0) return false;
    set[slot].clear();
    const bool loaded =
        set[slot].loadSF2((path + "::" + std::to_string(position)).c_str(), set.samples(), -1) == 2;
    // The library's instruments sound as the songs made with them do: one set of envelopes each.
    set[slot].layers.clear();
    set[slot].extraRegions.clear();
    return loaded;
}

bool exportPresets(const std::string& path, const Source* sources, int count)
{
    auto set = std::make_unique<PelornInstruments>(count, kSamples);
    for (int i = 0; i < count; i++)
        if (!import(*set, i, sources[i])) {
            std::fprintf(stderr, "make_library: preset %d:%d missing\n", sources[i].presetBank,
                         sources[i].preset);
            return false;
        }
    return set->save(path.c_str(), count);
}

// The tempo a loop row's name gives ("... @ 126bpm)").
double tempoOf(const char* name)
{
    const char* at = std::strstr(name, "@ ");
    return at ? std::atof(at + 2) : 120.0;
}

// Sample frame i of a key's sample at full scale 1, resampled to the output rate.
struct Hit
{
    std::vector<float> frames;
};

Hit hitOf(const PelornInstruments& kit, int key)
{
    Hit hit;
    const int number = kit[0].keyMap.sample(key, Qx::PelornKeyMap::kFullVelocity, 0);
    if (number < 1 || number > kit.sampleCount()) return hit;
    const Qx::PelornSampleFile& f = kit.samples()[number - 1].data;
    if (!f.data.data[0] || f.length == 0) return hit;
    const double full = f.fullScale() > 0 ? f.fullScale() : 1.0;
    const double step = double(f.speed ? f.speed : kRate) / kRate;
    const size_t out = size_t(double(f.length) / step);
    hit.frames.resize(out);
    for (size_t i = 0; i < out; i++) {
        const double p = double(i) * step;
        const size_t k = std::min(size_t(p), size_t(f.length - 1));
        const double t = p - double(k);
        double v = 0;
        int channels = 0;
        for (int c = 0; c < 2; c++) {
            const float* d = f.data.data[c];
            if (!d) continue;
            const double next = k + 1 < f.length ? d[k + 1] : d[k];
            v += d[k] + (next - d[k]) * t;
            channels++;
        }
        hit.frames[i] = float(v / channels / full);
    }
    return hit;
}

// Twelve one-bar loops mixed from the standard kit, each one looped sample.
bool exportLoops(const std::string& path)
{
    auto kit = std::make_unique<PelornInstruments>(1, kSamples);
    if (!import(*kit, 0, kKits[0])) return false;
    auto set = std::make_unique<PelornInstruments>(12, kSamples);
    for (int n = 0; n < 12; n++) {
        const Library::Selection& row = Library::synth_selections[Library::kSynthRows + n];
        const size_t stepFrames = size_t(std::lround(60.0 / tempoOf(row.name) / 4.0 * kRate));
        std::vector<float> mix(stepFrames * 16);
        for (const Line& line : kPatterns[n].lines) {
            const Hit hit = hitOf(*kit, line.key);
            for (int s = 0; s < 16; s++) {
                if (line.hits[s] == '.') continue;
                const float gain = line.hits[s] == 'x' ? 0.45f : 0.2f;
                // A hit rings on into the bar's start, as the loop repeats.
                for (size_t i = 0; i < hit.frames.size(); i++)
                    mix[(s * stepFrames + i) % mix.size()] += gain * hit.frames[i];
            }
        }
        PelornSample& sample = set->samples()[n];
        sample.setName(Library::selections[Library::kSelections - 12 + n].name);
        if (!sample.data.create(1, 16, kRate, int(mix.size()))) return false;
        for (size_t i = 0; i < mix.size(); i++)
            sample.data.data.data[0][i] = std::clamp(std::round(mix[i] * 32767.0f), -32767.0f, 32767.0f);
        sample.data.rebuildPreview();
        sample.loop.type = 1;
        sample.loop.begin = 0;
        sample.loop.end = uint32_t(mix.size());
        sample.loop.prepare();
        Qx::PelornInstrument& in = (*set)[n];
        in.clear();
        in.keyMap.reset(n + 1);
        in.setName(sample.name);
    }
    return set->save(path.c_str(), 12);
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 4) {
        std::fprintf(stderr, "usage: make_library <resources folder> <TimGM6mb.sf2> <sf_GMbank.sf2>\n");
        return 2;
    }
    const std::string folder = argv[1];
    g_banks[0] = argv[2];
    g_banks[1] = argv[3];
    const std::string sources = folder + "/library-sources";
    std::error_code error;
    std::filesystem::create_directories(sources, error);

    // Banks 1 and 3 are TimGM6mb, bank 2 the Csound bank.
    Library::libraries[0] = g_banks[0];
    Library::libraries[1] = g_banks[1];
    Library::libraries[2] = g_banks[0];
    Library::libraries[4] = sources + "/strings.zip";
    Library::libraries[5] = sources + "/loops.zip";
    Library::libraries[6] = sources + "/kits.zip";
    Library::libraries[7] = sources + "/brass.zip";
    if (!exportPresets(Library::libraries[4], kStrings, 4) || !exportLoops(Library::libraries[5]) ||
        !exportPresets(Library::libraries[6], kKits, 8) || !exportPresets(Library::libraries[7], kBrass, 3)) {
        std::fprintf(stderr, "make_library: cannot write the source archives\n");
        return 1;
    }

    auto library = std::make_unique<PelornLibrary>(163, kSamples);
    library->create(*library);
    for (int i = 0; i < Library::kSelections; i++) {
        bool sounds = false;
        library->forEachSample(i, [&](int, const PelornSample& s) { sounds = sounds || s.data.length > 0; });
        if (std::strncmp((*library)[i].label, Library::selections[i].code, 2) != 0 || !sounds) {
            std::fprintf(stderr, "make_library: row %d (%s) was not built\n", i, Library::selections[i].code);
            return 1;
        }
    }
    if (!library->save((folder + "/Instruments.zip").c_str(), Library::kSelections)) {
        std::fprintf(stderr, "make_library: cannot write Instruments.zip\n");
        return 1;
    }
    return 0;
}
