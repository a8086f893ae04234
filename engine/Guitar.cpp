/*
 * Plays notes on modelled strings and mixes them into an output bus. prepareNote() turns the state
 * of a note into pluck, release and retune actions, queued on the string its channel maps to.
 * output() renders the strings into one mono buffer and sends it through wah, distortion, delay,
 * DC blocker and gain, then through the channel's effects and the reverb. A pluck sets `sounding`,
 * without which output() returns at once. The body impulses are loaded once and shared by all
 * guitars unless padImpulses() replaces them.
 */
#include "engine/Guitar.h"

#include "base/MemoryFile.h"
#include "base/System.h"
#include "engine/PelornNotes.h"
#include "engine/PelornOutput.h"
#include "platform/accelerate/Accelerate.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>

namespace Qx {

namespace {

using Action = Guitar::StringT<float>::Action;
using Kind = Guitar::StringT<float>::Kind;

// The value -1 of a note's 16-bit synthVoice, seen as unsigned.
constexpr uint16_t kNoVoice = 65535;
constexpr uint8_t kCut = 4;

int clampInt(int v, int lo, int hi)
{
    return v < lo ? lo : v > hi ? hi : v;
}

// The retune pitch code of a semitone value: cents in the high byte below 120, the note-off
// and cut codes as they stand, no note otherwise.
uint32_t retuneCode(double q)
{
    if (q >= 0.0 && q < 120.0) {
        // 60.25 gives n = 6025, so the code is 25 in the high byte and 60 in the low one. The
        // small addend keeps a product just under a whole cent from losing that cent.
        const int n = int(q * 100.0 + 0.00001);
        return uint32_t((n % 100) << 8 | (n / 100));
    }
    if (q >= 125.0 && q <= 127.0) return uint32_t(int(q + 0.00001) & 127);
    return 65535u;
}

// Body impulse `f` from a WAV image, normalised to a peak of 0.5; false when it is no WAV.
bool readImpulseInto(PelornSampleFile& f, CMemoryFile& image)
{
    if (!f.loadWAV(image, nullptr)) return false;
    const PelornWave& w = f.data;
    float peak = 0.0f;
    for (uint32_t c = 0; c < w.channels && c < 2; ++c)
        if (w.data[c]) peak = std::max(peak, Platform::Vector::maxMagnitude(w.data[c], int(w.frames)));
    // A silent or non-finite impulse is left unscaled, since dividing by its peak would spoil the
    // samples. Both channels take the same factor, which keeps their balance: a peak of 0.8 gives
    // 0.625.
    if (peak > 0.0f && std::isfinite(peak))
        for (uint32_t c = 0; c < w.channels && c < 2; ++c)
            if (w.data[c]) Platform::Vector::multiply(w.data[c], 0.5f / peak, w.data[c], int(w.frames));
    return true;
}

// Every impulse padded to the longest, and the bodies pointed at them.
void padImpulsesOf(PelornSampleFile (&impulses)[Guitar::kImpulses],
                   GuitarDsp::Body (&bodies)[Guitar::kImpulses])
{
    uint32_t longest = 0;
    for (const PelornSampleFile& f : impulses)
        longest = std::max(longest, f.data.frames);
    for (int i = 0; i < Guitar::kImpulses; ++i) {
        PelornWave& w = impulses[i].data;
        if (w.data[0] && w.frames != longest) {
            PelornWave padded;
            if (padded.create(int(w.channels), longest))
                for (uint32_t c = 0; c < w.channels && c < 2; ++c)
                    std::memcpy(padded.data[c], w.data[c], sizeof(float) * std::min(w.frames, longest));
            w = padded;
        }
        // Set for missing impulses too; the body below still gets 0 frames, because its count
        // depends on the data pointer.
        w.frames = longest;
        impulses[i].length = longest;
        const float rate = float(impulses[i].speed ? impulses[i].speed : impulses[i].rate);
        bodies[i] = {w.data[0], w.data[0] ? int(longest) : 0, rate > 0.0f ? rate : 44100.0f};
    }
}

// The body impulses of the resources, read once for the process and played by every guitar;
// freed with the library that holds them. Each is padded to the longest on zero pages of its own,
// so that the padding, which only ever reads as silence, costs no memory.
struct SharedBodies
{
    SharedBodies()
    {
        PelornSampleFile read[Guitar::kImpulses];
        uint32_t longest = 0;
        for (int i = 0; i < Guitar::kImpulses; ++i) {
            char path[1024];
            CMemoryFile image;
            if (System::GetResourcePath(path, Guitar::impulseFiles[i], nullptr) && image.open(path))
                readImpulseInto(read[i], image);
            // The longest length must be known before any padding, hence two passes over the
            // impulses.
            longest = std::max(longest, read[i].data.frames);
        }
        for (int i = 0; i < Guitar::kImpulses; ++i) {
            const PelornWave& w = read[i].data;
            const float rate = float(read[i].speed ? read[i].speed : read[i].rate);
            // The entry starts out empty but valid, so a missing resource or a failed allocation
            // costs this one body and the others still load.
            bodies[i] = {nullptr, 0, rate > 0.0f ? rate : 44100.0f};
            if (!w.data[0] || longest == 0) continue;
            try {
                padded[i] = ZeroPages::makeArray<float>(longest);
            } catch (const std::bad_alloc&) {
                continue;
            }
            std::memcpy(padded[i].get(), w.data[0], sizeof(float) * std::min(w.frames, longest));
            bodies[i].samples = padded[i].get();
            bodies[i].frames = int(longest);
        }
    }
    ZeroPages::UniqueArray<float> padded[Guitar::kImpulses];
    GuitarDsp::Body bodies[Guitar::kImpulses];
};

const SharedBodies& sharedBodies()
{
    // The first guitar made pays for reading the files; later ones get the finished object.
    static const SharedBodies shared;
    return shared;
}

} // namespace

Guitar::Guitar()
    : ChannelX(record), strings(new StringT<float>[kStrings]), rateBlock(ZeroPages::make<V2::Instance>())
{
    ZeroPages::expectZero(lines, sizeof lines);
    ZeroPages::expectZero(&work, sizeof work);
    record.clear(0);
    record.colour = 0xFFD700FFu; // golden yellow
    // The class has its own `record`, which hides the base's pointer of that name, so the base
    // must be named.
    ChannelX::record = &record;
    // This copies pointers and lengths, not samples: the audio stays in the shared object.
    std::copy(std::begin(sharedBodies().bodies), std::end(sharedBodies().bodies), bodies);
    sounding = false;
    preset = presets[0];
    delay.attach(lines[0], lines[1], 2048);
    init(sampleRate);
}

Guitar::~Guitar() = default;

bool Guitar::readImpulse(int i, CMemoryFile& image)
{
    // The samples are only stored here. Nothing plays them until padImpulses() has pointed the
    // bodies at them.
    return readImpulseInto(impulses[i], image);
}

void Guitar::padImpulses()
{
    // All bodies are repointed, so read every impulse first: one without data ends up as an empty
    // body, even where the shared one was present.
    padImpulsesOf(impulses, bodies);
}

void Guitar::init(float rate)
{
    // Written as a negation so that NaN is refused along with zero and negative rates.
    if (!(rate > 0.0f)) return;
    sampleRate = rate;
    rateBlock->sampleRate = rate;
    rateBlock->rateRatio = 44100.0f / rate;
    distortion.setInstance(rateBlock.get());
    delay.attach(lines[0], lines[1], 2048);
    for (int s = 0; s < kStrings; ++s)
        strings[s].init(rate);
    reset();
}

void Guitar::reset()
{
    distortion.decCounter = 0;
    distortion.heldLeft = distortion.heldRight = 0.0f;
    distortion.filter1.reset();
    distortion.filter2.reset();
    delay.clear();
    dc = GuitarDsp::DCBlocker();
    // The fresh object above has lost its link to the rate, so it must be set again after each
    // reset, as for the wah below.
    dc.rate = &sampleRate;
    wah = GuitarDsp::Wah();
    wah.init(&sampleRate);
    reverb.reset();
    restart();
    // The buffer is cleared only if output() has used it, which leaves untouched zero pages
    // unwritten.
    if (workUsed) work.clear();
    workUsed = false;
    sounding = false;
    for (int s = 0; s < kStrings; ++s) {
        for (int k = 0; k < 8; ++k)
            strings[s].preset[k] = block(s)[k];
        strings[s].reset();
    }
}

void Guitar::follow(const Guitar& other)
{
    preset = other.preset;
    record = other.record;
    // Comes after the copies, because reset() hands the preset's values to the strings.
    reset();
}

void Guitar::load(int row)
{
    // Sounding strings are not touched here; the new values reach them with the next action, as
    // prepareNote() copies them into each one. A row out of range changes nothing.
    if (row >= 0 && row < kPresetCount) preset = presets[row];
}

bool Guitar::prepareNote(int frame, Note& note)
{
    if (!note.channelRecord) return false;
    // Channels beyond the number of strings wrap around and share them.
    const int s = int(unsigned(note.channelRecord->index) % kStrings);
    StringT<float>& string = strings[s];
    const Channel* bound = note.effects ? note.effects->record : nullptr;
    const bool enabled = bound && (bound->state & 1) != 0;
    Action a;
    a.time = int16_t(frame);
    for (int k = 0; k < 8; ++k)
        a.preset[k] = block(s)[k];
    // State 0 is a note not handled before. It moves to 2 whether or not it is plucked, so a note
    // is plucked at most once.
    if (note.synthState == 0) {
        note.synthState = 2;
        if (enabled) {
            a.kind = Kind::Pluck;
            a.pitch = note.pitch;
            // Velocity 30 gives 60, while 64 gives 128 and is held to 127. Bytes from 128 up are
            // negative as signed values and give 0.
            a.velocity = clampInt(2 * int(int8_t(note.velocity)), 0, 127);
            // The small addend lets 1.9995 count as 2, and a non-finite value selects impulse 0.
            const int impulse = clampInt(
                int(std::isfinite(a.preset[3]) ? std::floor(a.preset[3] + 0.001f) : 0), 0, kImpulses - 1);
            a.impulse = &bodies[impulse];
            string.queue(a);
            note.synthVoice = int16_t(s);
            sounding = true;
            Level& level = note.effects->level;
            level.channels = 2;
            const float v = float(int8_t(note.velocity)) / 64.0f;
            level.left = followPeak(level.left, v);
            level.right = followPeak(level.right, v);
        } else {
            note.frame.flags = 0;
        }
    } else if (note.synthState == 2) {
        // Detaching ends the note's hold on its string, while release also queues an action for
        // the string. A cut that is no note-off only detaches.
        bool release = false, detach = false;
        int r = 64;
        if (!enabled) {
            release = detach = true;
        } else if (note.frame.flags & kCut) {
            // 65535 stands for a row without a volume and gives 64; a row volume of 20 gives 40.
            r = note.rowVolume == 65535 ? 64 : clampInt(2 * int(note.rowVolume), 0, 127);
            const bool noteOff = (note.rowPitch & 0x80) == 0 && (note.rowPitch & 127) == 127;
            release = noteOff;
            detach = true;
        }
        if (release && uint16_t(note.synthVoice) != kNoVoice) {
            a.kind = Kind::Release;
            a.pitch = note.pitch;
            a.velocity = r;
            string.queue(a);
        }
        if (detach) {
            // With the flags and the voice cleared, later calls for this note stop at the voice
            // test below.
            note.frame.flags = 0;
            note.synthVoice = -1;
            return false;
        }
    }
    if (uint16_t(note.synthVoice) == kNoVoice) return false;
    // A pitch with its top bit set counts as -1, which becomes the "no note" code unless the
    // offset lifts it to 0 or more.
    const double q = ((note.pitch & 0x80) ? -1.0 : double(note.pitch & 127)) + double(note.pitchOffset);
    // Volume 64 gives exactly 1.0 and volume 0 still gives 0.78125, so volume only shades these
    // two values.
    const float v = 0.78125f + 0.00341796875f * float(note.volume);
    a.kind = Kind::Retune;
    a.pitch = retuneCode(q);
    a.preset[1] *= v;
    a.preset[2] *= v;
    a.velocity = 0;
    a.impulse = nullptr;
    // A new note gets here as well, so its pluck is followed by a retune for the same frame; the
    // order of the two calls matters.
    string.queue(a);
    return true;
}

void Guitar::send(Buffers& buffers, int offset)
{
    for (uint32_t c = 0; c < buffers.channels && buffers.buffers; ++c)
        buffers.buffers[c].clear(int(buffers.frames), offset);
}

void Guitar::output(PelornOutput* out)
{
    if (!sounding || !out) return;
    // The work buffer holds kSamples frames, so a longer request is cut to that.
    const int n = std::min<int>(int(out->frames), Buffer::kSamples);
    float* x = work.data;
    workUsed = true;
    Platform::Vector::clear(x, n);
    sounding = false;
    // The compound assignment calls process() for every string; a short-circuiting "or" would skip
    // the rest after the first one that sounds.
    for (int s = 0; s < kStrings; ++s)
        sounding |= strings[s].process(x, n);

    wah.process(x, n, preset.values + WahAmount);

    distortion.set(preset.values + Distortion);
    distortion.renderDist(x, x, n);
    if (distortion.filtering()) distortion.filter1.render(x, x, n, 1);

    delay.set(preset.values + DelayAmount, rateBlock->rateRatio);
    if (delay.wet != 0.0f && n > 0) delay.renderMono(x, n);

    dc.process(x, n);

    const float gainValue = GuitarDsp::limit(preset.values[Gain], 0, 127);
    // A gain value of 64 makes the exponent 0, so the signal passes unchanged. At volume 63, a
    // gain value of 0 gives 2 to the power -2, or 0.25.
    const float gain = std::exp2(float(record.volume) * (2.0f * gainValue - 128.0f) / 4032.0f);
    Platform::Vector::multiply(x, gain, x, n);

    level.channels = 1;
    // The meter reads the signal after the gain but before the channel effects and the reverb.
    level.left = followPeak(level.left, Platform::Vector::maxMagnitude(x, n));

    if (sounding) {
        // The view wraps the same memory as x, so the effects work in place and the mix below
        // picks up their result.
        Buffers view{uint32_t(n), 1, &work};
        processAudio(view, nullptr, nullptr);
        reverb.process(view, 0);
    }
    // The mono signal is added to at most two buses, on top of what they already hold.
    for (int c = 0; c < out->channels && c < 2; ++c)
        Platform::Vector::add(out->bus[c], x, out->bus[c], n);
}

void Guitar::stop()
{
    for (int s = 0; s < kStrings; ++s) {
        StringT<float>::Preset p;
        for (int k = 0; k < 8; ++k)
            p[k] = block(s)[k];
        // Only a copy is changed. The guitar's preset keeps its values, and the next action from
        // prepareNote() brings them back to the string.
        p[1] *= 0.5f;
        p[2] = 0.0f;
        strings[s].set(p);
    }
}

} // namespace Qx
