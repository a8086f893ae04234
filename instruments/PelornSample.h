#pragma once
// One sample slot of an instrument set: its sound data, a 25-character name, default volume and
// panning, global volume, a loop and a sustain loop, and vibrato settings. A slot is also a
// synthesis kind of its own. Reads and writes the `sample` element and the sample archive ".kvs",
// and loads sample files by their kind.
#include <cstdint>
#include <cstdio>
#include <string>

#include "base/ZeroPages.h"
#include "dsp/PelornSynth.h"
#include "instruments/Loop.h"
#include "instruments/PelornSampleFile.h"

namespace Qx {

class CMemoryFile;
struct XMLTag;

// Scratch positions of one sampler call: one {whole, fraction} per output frame, and room for the
// four zero entries written after the last used one. Made with new, it lies on zero pages: the
// entries that a short block never reaches cost no memory.
struct State : ZeroPages::Placed
{
    static constexpr int kEntries = 16384;
    static constexpr int kPadding = 4;
    struct Entry
    {
        int32_t whole;
        float fraction;
    };
    Entry entries[kEntries + kPadding];

    Entry& operator[](int k) { return entries[k]; }
    const Entry& operator[](int k) const { return entries[k]; }
};

class PelornSample : public PelornSynth
{
public:
    // The sample part of a voice's frame data.
    struct Frame
    {
        int32_t position = -1;
        float fraction = 0.0f; // 0 <= fraction < 1
        int32_t incrementWhole = 1;
        float incrementFraction = 0.0f;
        uint32_t vibratoSweep = 0;
        uint8_t vibratoPhase = 0;
        uint8_t loopPhase = 1; // 1 sustain loop, 3 loop, other values none
        uint8_t direction = 0; // 1 backwards
    };

    // A loop over the sample's frames, with the step that voices take at every advance.
    struct Loop : Qx::Loop
    {
        using Qx::Loop::operator=;
        // Applies the loop to a voice's position. Render thread: no allocation, no waiting.
        void process(Frame& frame) const;
    };

    struct Vibrato
    {
        int speed = 0, waveform = 0, depth = 0, rate = -1;
        bool operator==(const Vibrato& o) const
        {
            return speed == o.speed && waveform == o.waveform && depth == o.depth && rate == o.rate;
        }
    };

    // Results of the loaders.
    enum Result : int
    {
        Unreadable = 0, // not readable as that kind (the sample is reset)
        NotHandled = 1, // not a kind handled here (nothing changed)
        Loaded = 2,
        ArchiveFailed = 3,
    };

    PelornSample();
    ~PelornSample() override = default;
    PelornSample(const PelornSample& other) : PelornSynth() { *this = other; }
    // Copies everything but the index.
    PelornSample& operator=(const PelornSample& other);
    // Takes the other's sound data without copying it (index kept); the other is left reset.
    PelornSample& operator=(PelornSample&& other) noexcept;

    // Back to the cleared state (index kept).
    void reset();
    bool isEmpty() const;
    // The name without its trailing blanks.
    std::string trimmedName() const;
    void setName(const char* text); // cut or blank-padded to 25 characters

    // The `sample` element whose start tag is `tag`; false when the data end before its end tag.
    bool load(CMemoryFile& xml, CMemoryFile& archive, XMLTag* tag, bool skipData);
    // A sample file by its kind (see Result); `n` picks the element of a sample archive.
    int load(CMemoryFile& file);
    int load(const char* path, int n = 0);
    int loadWAV(CMemoryFile& file);
    int loadWAV(const char* path);
    // The n-th `sample` element of a sample archive's "Sample.xml".
    int loadRV(CMemoryFile& archive, int n);
    int loadRV(const char* path, int n);
    int loadQx(CMemoryFile& archive, int n) { return loadRV(archive, n); }

    // The `sample` element and, with data, its entry in the archive.
    bool save(int index, FILE* file, const char* archivePath, bool withData) const;
    // Exports by the path's ending: WAV, FLAC, or else a sample archive.
    bool save(const char* path, int index) const;
    bool saveRV(const char* path, int index, bool withData = true) const;

    // Applying: cross-fades the regions around the loop's begin and end, keeping them in the
    // backup's first two waves. Undoing: restores them from the backup and frees it.
    bool crossfade(bool apply, const Qx::Loop& region, PelornWave* backup);

    int detectPitch() const;
    // A loop or sustain end of 0 becomes the frame count (after a load).
    void fillLoopEnds();

    // Synthesis. Render thread: no allocation, no waiting.
    void prepare() override;
    bool prepareNote(int, Note&) override { return false; }
    int getChannels() const override { return int(data.channels); }
    // Renders the voice's current sample frame (defined with the voice).
    short processNote(Note& voice, Buffers::Iterator out, int frames) override;
    bool check(const Note&) const override { return false; }
    // Steps a sample frame through the data for up to `frames` output frames (at most
    // State::kEntries), records the positions in `state` and renders them with `render` into the
    // iterator's channels; the frames rendered.
    short play(Frame& frame, State& state, Buffers::Iterator out, int frames) const;

    // Renderers over the positions of `state`: out[c] receives channel c of the data (a null
    // pointer skips that channel).
    using Renderer = void (*)(float** out, const PelornSampleFile& data, const State& state, int frames);
    static void render_hermite(float** out, const PelornSampleFile& data, const State& state, int frames);
    static void render_hermite_sse(float** out, const PelornSampleFile& data, const State& state, int frames);
    static void render_hermite_rom(float** out, const PelornSampleFile& data, const State& state, int frames);
    static void render_linear(float** out, const PelornSampleFile& data, const State& state, int frames);
    static void render_linear_sse(float** out, const PelornSampleFile& data, const State& state, int frames);
    // The active renderer, process-wide; Hermite unless the preference asks for linear.
    static Renderer render;
    // 1 Hermite, 0 linear; other values change nothing. Between blocks only.
    static void setInterpolation(int mode);

    PelornSampleFile data;
    char name[26];
    int defaultVolume = 64;
    int globalVolume = 64;
    int defaultPanning = -1;
    int defaultDepth = -1;
    int defaultRotation = -1;
    uint32_t index = 0;
    Loop loop;
    Loop sustain;
    Vibrato vibrato;

private:
    // Cuts the data to `frames` (1 to the length) as they were saved, the guard frames after them
    // holding the last frame when `held`, else silent.
    void keepFrames(uint32_t frames, bool held);
    // Everything but the index and the sound data.
    void copySettings(const PelornSample& other);
};

} // namespace Qx
