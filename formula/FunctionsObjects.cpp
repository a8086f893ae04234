// The sound engines as formula objects: paths of keywords (synth.osc1.gain, synths.reverb.time,
// guitar.string.filter, channel.eq.low) resolved to synthesiser, guitar and mixer-channel
// settings, read and assigned; the object functions; modulation routing; the "with" object and
// the time values of "!". Everything but the phoneme conversion of "say" runs on the render
// thread without allocating.
#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstring>
#include <utility>

#include "dsp/E2P.h"
#include "dsp/V2Tables.h"
#include "engine/ChannelX.h"
#include "engine/Global.h"
#include "engine/Guitar.h"
#include "engine/Pelorn.h"
#include "engine/PelornContext.h"
#include "engine/PelornV2.h"
#include "formula/FormulaError.h"
#include "formula/FunctionSupport.h"
#include "formula/ObjectForms.h"
#include "formula/PelornParser.h"
#include "model/PelornModule.h"
#include "model/PelornPattern.h"

namespace Qx::Formula {

using namespace NaN;

namespace {

// Keyword codes of the paths.
enum Code
{
    // Each code fits in one byte, since a path packs up to four keywords into 32 bits with the
    // first keyword highest: 64 followed by 1 is 0x4001. Zero cannot be a keyword, because it
    // marks an empty byte.
    kOsc1 = 1,
    kFilter1 = 4,
    kFilter2 = 5,
    kFilterPair = 6,
    kDistortion = 7,
    kEnv1 = 8,
    kLfo1 = 10,
    kLfo2 = 11,
    kMixer = 12,
    kModeWord = 18,
    kWidthWord = 21,
    kSynths = 63,
    // 64 is the current cell's synthesiser, while 65 to 127 name channels 0 to 62 as 65 + k. The
    // last channel would need 128, which is already kInit, so it goes by the index byte instead.
    kSynth = 64,
    kLastSynth = 127,
    // fun_object scans a member for bytes from 128 to 143, so a plain keyword in this range would
    // be run as a function.
    kFirstFunction = 128,
    kInit = 128,
    kLoad = 129,
    kStore = 130,
    kSay = 131,
    kLastFunction = 143,
    kChannel = 144,
    // Codes from here upwards are settings with stored helper values. In setObject a right-hand
    // object whose last keyword is lower is read as a path to another parameter.
    kOff = 160,
    kFirstFilter = 171,
    kLastFilter = 179,
    kFirstDistortion = 183,
    kLastDistortion = 187,
    kFirstEnvelope = 188,
    kLastEnvelope = 190,
    kFirstLfo = 191,
    kLastLfo = 195,
    // GetModSource subtracts this code to get the source number, so kNote becomes 12 and kNoSource
    // 13. The order of the codes is therefore part of the modulation format.
    kFirstSource = 224,
    kNote = 236,
    kNoSource = 237,
    kGuitar = 240,
    kGuitar2 = 241,
    // This group and kPluck hold settings common to the strings, and setObject copies a change in
    // them to the strings' own blocks. Adding a string number to either code gives that string's
    // keyword.
    kStringGroup = 16,
    kPluck = 24,
};

// A property code is this base plus the row in V2::channel_params, so row 2 is code 34, the
// volume. The case labels of fun_get_chn and Assign depend on the order of that table.
constexpr int kChannelCode = 32; // property code of the bare channel
constexpr int kTooManyModulations = V2::kModulations;

using Support::context;
using Support::failAt;

uint32_t pathOf(uint64_t payload)
{
    return uint32_t(payload & 0xFFFFFFFFu);
}

// The index byte sits just above the path. For channel objects it is 1-based with 0 for the
// current cell; for "synth" the value 64 selects the last channel.
int indexOf(uint64_t payload)
{
    return int((payload >> 32) & 0xFF);
}

// Cutting the path to 32 bits keeps a path grown by appending keywords from spilling into the
// index byte.
double makeObject(uint64_t path, int index)
{
    return object((path & 0xFFFFFFFFu) | uint64_t(index & 0xFF) << 32);
}

// Occupied bytes of a path.
int lengthOf(uint64_t path)
{
    // Counts up to the highest byte in use, so 0x4001 has length 2 and an empty path has length 0.
    int n = 0;
    for (path &= 0xFFFFFFFFu; path; path >>= 8)
        ++n;
    return n;
}

// The path with its first keyword in the top byte.
uint32_t normalised(uint32_t path)
{
    // An empty path has to leave here, because the loop below would never find a top byte to stop
    // at. Otherwise 0x4001 becomes 0x40010000.
    if (!path) return 0;
    while (!(path & 0xFF000000u))
        path <<= 8;
    return path;
}

int familyOf(uint32_t path)
{
    // For 0x4001 this is 0x40, the synthesiser family. An empty path gives 0, which matches no
    // family.
    return int(normalised(path) >> 24);
}

// The keywords after the family keyword, as the three bytes of a table row's path.
uint32_t restOf(uint32_t path)
{
    // Left-aligned so that it compares directly with keyOf: 0x4001 gives 0x010000, and a bare
    // family keyword gives 0.
    return normalised(path) & 0xFFFFFFu;
}

uint32_t keyOf(const V2::PARAM& row)
{
    return uint32_t(row.path[0]) << 16 | uint32_t(row.path[1]) << 8 | row.path[2];
}

// A linear search whose first match wins; the returned row number is also the index of the value
// in the matching array, so table order and storage order must agree.
int findRow(const V2::PARAM* rows, int count, uint32_t key)
{
    for (int i = 0; i < count; ++i)
        if (keyOf(rows[i]) == key) return i;
    return -1;
}

int findGuitarRow(uint32_t key)
{
    for (int i = 0; i < Guitar::kValues; ++i)
        if (Guitar::params[i].keyword == key) return i;
    return -1;
}

bool isSynthFamily(int family)
{
    return family >= kSynth && family <= kLastSynth;
}

// The channel a synthesiser path names: the current cell's for "synth" (or the last channel
// when its index byte says 64, the element that has no keyword of its own), else 65 + k.
int synthChannel(uint32_t path, int index)
{
    // Family 65 gives channel 0 and 127 gives channel 62. The result is not checked here and the
    // cell's channel is passed on as it is, so callers test the range before indexing.
    const int family = familyOf(path);
    if (family == kSynth) return index == 64 ? 63 : context().cell.channel;
    return family - (kSynth + 1);
}

double channelValue(int channel, int code)
{
    // The property code takes the low byte and the channel the next one. The channel is 0-based
    // here, unlike the index byte of a channel object.
    return box(kObjectParam, uint64_t(code & 0xFF) | uint64_t(channel & 0xFF) << 8);
}

int channelOfValue(double v)
{
    return int((payload(v) >> 8) & 0xFF);
}

int codeOfValue(double v)
{
    return int(payload(v) & 0xFF);
}

// The 0-based channel of a channel object; index 0 is the current cell's channel.
int channelOfObject(uint64_t payload)
{
    // After a failure the result is 0, which is also a real channel, so callers must pass the
    // failure on before using it.
    const int index = indexOf(payload);
    if (index > 64) return (void)failAt("Channel out of range ($POS$).", index), 0;
    const int channel = index ? index - 1 : context().cell.channel;
    // An explicit index of 1 to 64 lands in 0 to 63 by itself; this test matters for the cell's
    // own channel.
    if (channel < 0 || channel >= 64) return (void)failAt("Channel out of range ($POS$).", channel + 1), 0;
    return channel;
}

// The row of a channel property path, or -1.
int channelRow(uint32_t path)
{
    return findRow(V2::channel_params, V2::kChannelProperties, restOf(path));
}

V2::Synth& synthOf(Context& c)
{
    return c.synth->synth;
}

// The patch of a channel, or null without a program.
V2::Patch* patchOf(Context& c, int channel)
{
    // The patch belongs to the program and not to the channel: two channels on the same program
    // get the same pointer, and an edit through one is heard on both.
    if (channel < 0 || channel >= 64) return nullptr;
    const V2::ChannelState& state = synthOf(c).chanState[channel];
    return state.hasProgram() ? &synthOf(c).patches[state.program] : nullptr;
}

// A setting keyword: an object's last keyword, with 0, 127 and none standing for "off".
int settingOf(double b)
{
    // An object is judged by its last keyword alone; whether that keyword suits the target is left
    // to the caller. Plain numbers other than 0 and 127 fail, and the result means nothing until
    // the failure has been checked.
    if (tag(b) == kObject) return int(pathOf(payload(b)) & 0xFF);
    if (isNone(b) || (!isBoxed(b) && (b == 0 || b == 127))) return kOff;
    if (tag(b) == kKeyword && payload(b) == uint64_t(NaN::kOff)) return kOff; // the constant "off"
    return failAs<int>("Invalid value for object.");
}

void copyHelper(float* values, const V2::Helper& h, int room)
{
    // A helper with fewer values than the group leaves the remaining parameters as they were, and
    // the room limit keeps a longer one from running into the next group.
    for (int k = 0; k < std::min(h.count, room); ++k)
        values[k] = h.values[k];
}

// The phrase "say" hands to the voices: converted once per call into storage kept for the
// process, so that the render thread allocates nothing.
char phrase[E2P::kOutputSize];

const char* convert(int slot)
{
    // A null result, whether from a slot outside the table or from a failed conversion, means
    // there is nothing to say and is not reported as an error. A good result points into the
    // shared phrase buffer, which the next call overwrites.
    if (slot < 0 || slot >= Context::kStrings) return nullptr;
    const char* text = PelornParser::StringText(string(slot));
    if (!E2P::process(text, phrase, sizeof phrase)) return nullptr;
    return phrase;
}

// Both speech voices of a channel's runtime in the playing context; nothing without one.
void speakInRuntime(Context& c, int channel, const char* text)
{
    // The channel is tested before it indexes the notes. A channel that has no runtime at this
    // moment drops the phrase; it is not kept for later.
    if (!c.playback || channel < 0 || channel >= 64) return;
    ChannelX* runtime = c.playback->notes[channel].runtime;
    if (!runtime) return;
    for (Larynth::Voice& voice : runtime->speechVoices)
        voice.setPhrase(text);
    // The channel stage renders its voices only while speech is on.
    runtime->speech = true;
}

double applyGuitarFunction(Context& c, int family, int function, int argument)
{
    if (!c.guitars) return fail("Synth not initialised.");
    // "init" is the same as loading preset 0. The argument byte counts for "load" alone.
    Guitar& guitar = c.guitars[family == kGuitar2 ? 1 : 0];
    if (function == kInit)
        guitar.load(0);
    else if (function == kLoad)
        guitar.load(argument);
    else
        return fail("Error: Function not supported.");
    return null;
}

double applySynthFunction(Context& c, uint64_t a, int function, int argument)
{
    const int channel = synthChannel(pathOf(a), indexOf(a));
    V2::Patch* patch = patchOf(c, channel);
    // Speech is handled before the patch test because it also works without a program: a channel
    // with a patch speaks through the synthesiser's voice, and one without through its mixer
    // runtime.
    if (function == kSay) {
        const char* text = convert(argument);
        if (!text) return null;
        if (patch) {
            c.synth->speech[channel].voice.setPhrase(text);
        } else if (channel < 0) {
            // A negative channel, which comes from the cell when it has none, addresses the speech
            // voices of the whole synthesiser.
            for (V2::SpeechVoice& voice : c.synth->speech)
                voice.voice.setPhrase(text);
        } else {
            speakInRuntime(c, channel, text);
        }
        return null;
    }
    // The remaining functions write into the patch, so from here on a program is required.
    if (!patch) return fail("Channel has no active synthesiser.");
    switch (function) {
    // The whole patch is replaced, its modulation list included, and this affects each channel
    // that plays the same program.
    case kInit:
        *patch = V2::defaultPatch;
        break;
    case kLoad:
        *patch = c.synth->presets.patch(argument);
        // The changes go into the channel's copy, so the preset itself keeps its stored values and
        // loading it again starts from them.
        if (argument == 14) {
            // This program's stored filter and LFO settings are replaced by playable ones.
            patch->params[V2::VoiceParams::Filter1 + 1] = 98;
            patch->params[V2::VoiceParams::Filter1 + 2] = 90;
            patch->params[V2::VoiceParams::Lfo1 + 3] = 14;
            patch->params[V2::VoiceParams::Lfo1 + 6] = 70;
        }
        break;
    case kStore:
        return fail("Error: synth.store() not yet supported.");
    default:
        return fail("Error: Function not supported.");
    }
    return null;
}

// Assignment to a synthesiser object that names a group or the synthesiser itself.
double setSynthGroup(Context& c, uint64_t a, uint32_t rest, double b)
{
    // The synthesiser side of an assignment that matches no single parameter. The top byte of rest
    // is the group, and a rest of 0 means the whole synthesiser.
    const int channel = synthChannel(pathOf(a), indexOf(a));
    if (channel < 0 || channel >= 64) return fail("Object is not synth.");
    V2::Patch* patch = patchOf(c, channel);
    if (!patch) return fail("Channel has no active synthesiser.");
    // The mixer mode lives in the synthesiser instance and not in the patch. It has to be taken
    // before settingOf, which would refuse a plain 1; zero stores 0 and other numbers store 1.
    if (rest == (uint32_t(kMixer) << 16 | uint32_t(kModeWord) << 8)) {
        synthOf(c).instance().mode = double(Variant{b}) != 0 ? 1 : 0;
        return b;
    }
    const int group = int(rest >> 16);
    // "random" stands for the LFO mode number 4, sample and hold; modes 1 to 4 as numbers.
    const bool lfoMode =
        (group == kLfo1 || group == kLfo2) && !isBoxed(b) && b >= 1 && b <= 4 && b == std::trunc(b);
    // Mode 1 becomes 192 and mode 4 becomes 195, which is kLastLfo. These numbers must bypass
    // settingOf, since it accepts no numbers but 0 and 127.
    int keyword = lfoMode ? kFirstLfo + int(b) : settingOf(b);
    QX_PASS_FAILURE();
    // Single parameters were already resolved by GetObjectRef, so a path that still has keywords
    // below its group matches no row of the table.
    if (rest & 0xFFFFu) return fail("Operation not supported for this object.");
    float* values = patch->params;
    using VP = V2::VoiceParams;
    // After failing, a helper of no values: the copies below then copy nothing.
    static constexpr V2::Helper kNoValues{};
    // Captures the keyword by reference and so looks up its value at the time of the call, which
    // the LFO case relies on. The range test runs first, and a keyword without a helper fails with
    // the same message.
    auto need = [&](bool ok, const char* message) -> const V2::Helper& {
        const V2::Helper* h = ok ? V2::helper(keyword) : nullptr;
        if (!h) return failAs<void>(message), kNoValues;
        return *h;
    };
    switch (group) {
    case 0: {
        const V2::Helper& h = need(keyword < kFirstFilter, "Cannot convert to synth.");
        // The failure must be passed on before the reset below; otherwise an unsuitable setting
        // would wipe the patch to its defaults.
        QX_PASS_FAILURE();
        *patch = V2::defaultPatch;
        if (keyword == 167 || keyword == 168) { // am, fm: a sine drives the second oscillator
            // The sine goes to the first oscillator and the chosen mode to the second, after the
            // reset, so nothing of the former sound remains.
            copyHelper(values + VP::Osc1, *V2::helper(161), 6);
            copyHelper(values + VP::Osc2, h, 6);
        } else {
            copyHelper(values + VP::Osc1, h, 6);
        }
        break;
    }
    case kOsc1:
    case kOsc1 + 1:
    case kOsc1 + 2:
        // Each oscillator has six consecutive values, so group 2 starts at Osc1 + 6 and group 3 at
        // Osc1 + 12.
        copyHelper(values + VP::Osc1 + 6 * (group - kOsc1),
                   need(keyword < kFirstFilter, "Cannot convert to oscillator."), 6);
        break;
    case kFilter1:
    case kFilter2:
    case kFilterPair: {
        const V2::Helper& h = need(keyword == kOff || (keyword >= kFirstFilter && keyword <= kLastFilter),
                                   "Cannot convert to filter.");
        // Group 4 writes the first filter, group 5 the second, and group 6 passes both tests and
        // writes the two alike.
        if (group != kFilter2) copyHelper(values + VP::Filter1, h, 3);
        if (group != kFilter1) copyHelper(values + VP::Filter2, h, 3);
        break;
    }
    case kDistortion:
        copyHelper(values + VP::Distortion,
                   need(keyword == kOff || (keyword >= kFirstDistortion && keyword <= kLastDistortion),
                        "Cannot convert to distortion."),
                   4);
        break;
    case kEnv1:
    case kEnv1 + 1:
        // Envelopes also lie six values apart. "off" is not accepted here, because 160 is outside
        // the envelope codes.
        copyHelper(values + VP::Env1 + 6 * (group - kEnv1),
                   need(keyword >= kFirstEnvelope && keyword <= kLastEnvelope, "Cannot convert to envelope."),
                   6);
        break;
    case kLfo1:
    case kLfo2: {
        // An LFO has seven values, so the second one starts at Lfo1 + 7.
        const int first = VP::Lfo1 + 7 * (group - kLfo1);
        // The keyword goes through the check of the LFO's first parameter before the range test,
        // so what counts is the code that check returns.
        keyword = V2::params[first].check(keyword);
        copyHelper(values + first,
                   need(keyword >= kFirstLfo && keyword <= kLastLfo, "Cannot convert to LFO."), 7);
        break;
    }
    default:
        return fail("Operation not supported for this object.");
    }
    return b;
}

double setGuitarGroup(Context& c, int family, uint32_t rest, double b)
{
    const int keyword = settingOf(b);
    QX_PASS_FAILURE();
    // The guitars need no null test here: setObject calls GetObjectRef first, which fails without
    // them, and that failure is passed on before this point.
    Guitar& guitar = c.guitars[family == kGuitar2 ? 1 : 0];
    if (rest == 0) {
        if (keyword > 18) return fail("Preset not recognised.");
        guitar.load(keyword);
        return b;
    }
    if (rest == uint32_t(kDistortion) << 16) {
        const V2::Helper* h = keyword == kOff || (keyword >= kFirstDistortion && keyword <= kLastDistortion)
                                  ? V2::helper(keyword)
                                  : nullptr;
        if (!h) return fail("Cannot convert to distortion.");
        // Only the helper's first value is taken, so the guitar's other distortion settings stay
        // as they are.
        guitar.preset.values[Guitar::Distortion] = h->values[0];
        return b;
    }
    return fail("Operation not supported for this object.");
}

// The range a parameter row stores: its table's minimum and maximum.
std::pair<double, double> rangeOf(const PelornParser::ObjectRow& row)
{
    using Row = PelornParser::ObjectRow;
    switch (row.family) {
    case Row::Patch:
        return {V2::params[row.index].min, V2::params[row.index].max};
    case Row::Globals:
        return {V2::globalParams[row.index].min, V2::globalParams[row.index].max};
    case Row::Guitar:
        return {Guitar::params[row.index].min, Guitar::params[row.index].max};
    default:
        // The widest finite float range, so that a clamped value still converts to float without
        // becoming infinite.
        return {-FLT_MAX, FLT_MAX};
    }
}

// Assignment to an object (the left side of "set").
double setObject(double a, double b)
{
    Context& c = context();
    const uint64_t pa = payload(a);
    PelornParser::ObjectRow row;
    // A pointer means a single stored value and is handled in this block. Null means either a
    // failure or a path to a group or mixer channel, which are told apart further down.
    if (float* target = PelornParser::GetObjectRef(pa, row)) {
        double v;
        if (tag(b) == kObject) {
            // Below 160 the right side is a path and its present number is copied once, with no
            // lasting link. From 160 up it is a setting word, and the first value of its helper is
            // stored.
            const int last = int(pathOf(payload(b)) & 0xFF);
            if (last < kOff) {
                PelornParser::ObjectRow from;
                const float* source = PelornParser::GetObjectRef(payload(b), from);
                if (!source) return fail("Incompatible types.");
                v = *source;
            } else {
                int keyword = last;
                // Patch rows may translate the word to suit their own parameter; globals and
                // guitar rows take it unchanged.
                if (row.family == PelornParser::ObjectRow::Patch)
                    keyword = V2::params[row.index].check(keyword);
                const V2::Helper* h = V2::helper(keyword);
                if (!h) return fail("Invalid value for object.");
                v = h->values[0];
            }
        } else {
            v = isNone(b) ? 0.0 : double(Variant{b});
            // NaN has to be refused before the clamp, since std::clamp would let it through.
            if (!std::isfinite(v)) return fail("Invalid value for object.");
            // 127 means "off" as in settingOf, so assigning it as a number stores 0 wherever the
            // parameter's range includes 0.
            if (v == 127) v = 0;
            // A number beyond the parameter's range is held to it, never stored as infinity.
            v = std::clamp(v, rangeOf(row).first, rangeOf(row).second);
        }
        *target = float(v);
        if (row.family == PelornParser::ObjectRow::Guitar) {
            const uint32_t group = Guitar::params[row.index].keyword >> 16;
            // A common string setting is spread over the strings' own blocks, which are eight
            // values apart: a row index of 2 is copied to 10, 18, 26 and so on. Rows from
            // FirstString up already belong to one string and change that one alone.
            if ((group == kStringGroup || group == kPluck) && row.index < Guitar::FirstString) {
                float* values = c.guitars[row.target].preset.values;
                for (int s = 0; s < Guitar::kStrings; ++s)
                    values[row.index + 8 * (s + 1)] = float(v);
            }
        }
        // Returns what is now stored, after clamping and rounding to float, which can differ from
        // b.
        return double(*target);
    }
    // GetObjectRef also returns null when it has failed, so this must come before the group
    // assignments.
    QX_PASS_FAILURE();
    const uint32_t path = pathOf(pa);
    const int family = familyOf(path);
    if (family == kGuitar || family == kGuitar2) return setGuitarGroup(c, family, restOf(path), b);
    if (family == kChannel) {
        const int channel = channelOfObject(pa);
        QX_PASS_FAILURE();
        // Mixer settings take the same route as channel property values, so their limits are kept
        // in one place, Assign.
        const double value = channelValue(channel, kChannelCode + std::max(0, row.index));
        PelornParser::fun_set_chn(value, b);
        return value;
    }
    if (isSynthFamily(family)) return setSynthGroup(c, pa, restOf(path), b);
    // An object of no sound engine takes no assignment; the value just passes through.
    return b;
}

// Channels of the annotation at a cell (the "width" of a block).
double widthAt(double address)
{
    const Address at = Address::decode(address);
    Position p;
    p.channel = int16_t(at.channel);
    p.row = int16_t(at.row);
    p.subrow = int16_t(at.subrow);
    const PelornPattern* pattern = PelornParser::AddressPattern(at.pattern);
    return PelornParser::fun_get(pattern, p, kWidth);
}

// Quarter notes of the playing context: its row position over the song's rows per quarter.
double playbackQuarters(const Context& c)
{
    const PelornModule* song = c.playback->getModule();
    // Without a song, or with no positive setting, four rows make a quarter: row position 8 then
    // lies at 2 quarters. The playback must not be null, which fun_now tests before it asks for a
    // time value.
    const int perQuarter = song && song->rowsPerQuarter > 0 ? song->rowsPerQuarter : 4;
    return Time::grid(c.playback->position / perQuarter);
}

const Pelorn* engineOf(const Context& c)
{
    // The context's own engine comes first and the playback's is the fallback. The result may be
    // null, and callers check for it.
    if (c.engine) return c.engine;
    return c.playback ? c.playback->engine : nullptr;
}

double timeValue(Context& c, int code)
{
    const Pelorn* engine = engineOf(c);
    if (!engine) return none;
    // Seconds come straight from the sample position and need neither time map nor signature. The
    // negated comparison below also turns away a rate that is NaN.
    if (code == kSeconds) {
        if (!(engine->sampleRate > 0)) return none;
        return engine->time.samplePosition / engine->sampleRate;
    }
    Time found;
    if (_global && _global->timeMap.get(playbackQuarters(c), found)) {
        if (code == kBar) return found.bar;
        if (code == kBeat) return found.beat;
        if (found.denominator <= 0) return none;
        // Turns quarters into beats of the signature: 3 quarters in eighths are 3 * 0.25 * 8 = 6
        // beats. The small addition keeps a position that rounding left just under a beat from
        // being counted as the one before.
        return std::floor(found.derivedPosition * 0.25 * found.denominator + 0.000001);
    }
    // No host segment: count from the engine's own time record. A host that reports no
    // signature leaves nothing to count by.
    const Time& t = engine->time;
    if (t.numerator <= 0 || t.denominator <= 0) return none;
    const double q = t.position * 0.25 * t.denominator;
    const double beats = std::floor(q + 0.000001);
    if (code == kBeats) return beats;
    // Bars and beats count from 1. With q = 6 and four beats to the bar, this gives floor(1.5) + 1
    // = bar 2, and the line below gives 6 mod 4 + 1 = beat 3.
    if (code == kBar) return std::floor(q / t.numerator + 0.000001) + 1;
    return std::fmod(beats, double(t.numerator)) + 1;
}

} // namespace

// Resolution.

float* PelornParser::GetObjectRef(uint64_t payload, ObjectRow& row)
{
    Context& c = context();
    // The row is cleared first because callers read it even when the result is null: an index of
    // -1 then says that no single parameter was found.
    row = ObjectRow{};
    const uint32_t path = pathOf(payload);
    const int family = familyOf(path);
    const uint32_t rest = restOf(path);
    // Keywords of no sound engine (a bare "osc1", a modulation source) name nothing, engine or not.
    if (family != kSynths && family != kGuitar && family != kGuitar2 && family != kChannel &&
        !isSynthFamily(family))
        return nullptr;
    if (!c.synth) return fail("Synth not initialised.");
    if (family == kSynths) {
        const int i = findRow(V2::globalParams, V2::kGlobals, rest);
        if (i < 0) return nullptr;
        row = {ObjectRow::Globals, i, 0};
        return &synthOf(c).globals[i];
    }
    if (family == kGuitar || family == kGuitar2) {
        if (!c.guitars) return fail("Synth not initialised.");
        const int model = family == kGuitar2 ? 1 : 0;
        // Family and model are filled in before the search, so a group path still reports which
        // guitar it names, with index -1.
        row = {ObjectRow::Guitar, -1, model};
        const int i = findGuitarRow(rest);
        if (i < 0) return nullptr;
        row.index = i;
        return &c.guitars[model].preset.values[i];
    }
    if (isSynthFamily(family)) {
        const int channel = synthChannel(path, indexOf(payload));
        row = {ObjectRow::Patch, -1, channel};
        if (channel < 0 || channel >= 64) return nullptr;
        V2::Patch* patch = patchOf(c, channel);
        if (!patch) return fail("Channel has no active synthesiser.");
        const int i = findRow(V2::params, V2::kPatchParams, rest);
        if (i < 0) return nullptr;
        row.index = i;
        return &patch->params[i];
    }
    if (family == kChannel) {
        // The index is still 1-based here, with 0 for the current cell, and it is stored in the
        // row in that form.
        if (indexOf(payload) > 64) return fail("Channel out of range.");
        const int i = channelRow(path);
        if (i < 0) return failAt("Channel property not supported ($POS$).", rest);
        row = {ObjectRow::Mixer, i, indexOf(payload)};
        // Null on purpose, although the row is complete: mixer settings are not all floats, so
        // they are read and written through fun_get_chn and fun_set_chn.
        return nullptr;
    }
    return nullptr;
}

double PelornParser::GetObjectValue(uint64_t payload, double* parameter)
{
    const uint32_t path = pathOf(payload);
    // Channels are taken first because GetObjectRef gives no pointer for them.
    if (familyOf(path) == kChannel) {
        const int i = channelRow(path);
        if (i < 0) return failAt("Channel property not recongised ($POS$).", restOf(path));
        if (parameter) *parameter = i;
        const int channel = channelOfObject(payload);
        QX_PASS_FAILURE();
        return fun_get_chn(channelValue(channel, kChannelCode + i));
    }
    ObjectRow row;
    const float* value = GetObjectRef(payload, row);
    // Receives -1 when the path names a group or nothing known; the value is then none, unless
    // resolving it failed.
    if (parameter) *parameter = row.index;
    return value ? double(*value) : none;
}

int PelornParser::GetModSource(double v)
{
    if (isNone(v)) return 13;
    if (tag(v) == kProperty && payload(v) == kPitch) return 12;
    if (tag(v) != kObject) return -1;
    const uint32_t path = pathOf(payload(v));
    // Comparing the whole path admits bare keywords alone, since a path of two or more is at least
    // 0x100.
    if (path >= kFirstSource && path <= kNoSource) return int(path) - kFirstSource;
    // Envelope and LFO codes 8 to 11 serve directly as source numbers, without subtraction.
    if (path >= kEnv1 && path <= kLfo2) return int(path);
    return -1;
}

int PelornParser::GetModValue(double v)
{
    if (isNone(v)) return 0;
    if (tag(v) != kObject) return 128;
    // The amount travels in the object's index byte. An index of 0 counts as not given and becomes
    // 128, except for the two LFOs, where 0 is taken as the amount.
    const int source = GetModSource(v), index = indexOf(payload(v));
    return source == kLfo1 || source == kLfo2 || index != 0 ? index : 128;
}

// Member operation and object functions.

double PelornParser::fun_object(double a, double b)
{
    Context& c = context();
    if (!c.synth) return fail("Synth not initialised.");
    uint64_t member;
    // The pitch property and none are not objects, so they are first turned into keywords that can
    // be appended to a path like the others.
    if (tag(b) == kProperty && payload(b) == kPitch)
        member = kNote;
    else if (isNone(b))
        member = kNoSource;
    else if (tag(b) == kObject)
        member = pathOf(payload(b));
    else
        return fail("Invalid object attribute.");

    if (tag(a) != kObject) {
        // Without an address the width is the full 64 channels. Addresses do not get this far, as
        // objectReference answers them through widthAt.
        if (member == kWidthWord && (a == 0 || isBoxed(a))) return 64;
        return fail("Object not recognised.");
    }
    int function = -1, argument = 0;
    // Scans from the top so that the function is met before its argument: in 0x8382 the function
    // is 0x83, although 0x82 is in the function range too. The byte below the function is its
    // argument.
    for (int shift = 24; shift >= 0; shift -= 8) {
        const int byte = int((member >> shift) & 0xFF);
        if (byte >= kFirstFunction && byte <= kLastFunction) {
            function = byte;
            argument = shift ? int((member >> (shift - 8)) & 0xFF) : 0;
            break;
        }
    }
    const uint64_t pa = payload(a);
    // Appending shifts the old path up by the member's length: 0x40 and 0x01 give 0x4001. The
    // index of the left object is kept, so the chosen channel survives.
    if (function < 0) return makeObject(uint64_t(pathOf(pa)) << (8 * lengthOf(member)) | member, indexOf(pa));

    const int family = familyOf(pathOf(pa));
    if (family == kGuitar || family == kGuitar2) return applyGuitarFunction(c, family, function, argument);
    if (isSynthFamily(family)) return applySynthFunction(c, pa, function, argument);
    if (family == kChannel) {
        if (function != kSay) return fail("Error: Function not supported.");
        const char* text = convert(argument);
        const int channel = channelOfObject(pa);
        QX_PASS_FAILURE();
        if (text) speakInRuntime(c, channel, text);
        return null;
    }
    return fail("Object does not support functions.");
}

double PelornParser::fun_with(double v)
{
    Context& c = context();
    // Zero or none ends the "with" object. A failing argument leaves the earlier one in force.
    if (tag(v) == kObject)
        c.withObject = v;
    else if (isNone(v) || v == 0)
        c.withObject = 0.0;
    else
        return fail("Object name not recognised.");
    return null;
}

double PelornParser::fun_init()
{
    // The low byte fills the argument's place so that the layout matches load and say; "init" does
    // not use it.
    return object(uint64_t(kInit) << 8 | 0xFF);
}

double PelornParser::fun_load(double v)
{
    const double n = Variant{v};
    // Written as a negation so that NaN is refused too. A fraction is cut off below, so 5.7 loads
    // preset 5, encoded as 0x8105.
    if (!(n >= 0 && n <= 127)) return fail("Invalid preset. Must be 0 to 127 (7Fh).");
    return object(uint64_t(kLoad) << 8 | uint64_t(n));
}

double PelornParser::fun_store(double v)
{
    if (!(v >= 0 && v <= 127)) return fail("Invalid preset. Must be 0 to 127 (7Fh).");
    return object(uint64_t(kStore) << 8 | uint64_t(v));
}

double PelornParser::fun_say(double v)
{
    if (tag(v) == kString) {
        // A slot that does not fit the string table becomes 0xFF. Left as it is, a larger number
        // would run into the function byte above it.
        const int slot =
            std::signbit(v) || payload(v) >= uint64_t(Context::kStrings) ? 0xFF : int(payload(v));
        return object(uint64_t(kSay) << 8 | uint64_t(slot));
    }
    if (tag(v) == kAddress || tag(v) == kLabelRef) {
        Context& c = context();
        const Address at = Address::decode(v);
        // The context's pattern is preferred to the song's entry of the same index, and the song's
        // list is indexed only after its bound has been tested.
        const PelornPattern* pattern = c.pattern && c.pattern->index == at.pattern ? c.pattern
                                       : c.song && at.pattern < PelornModule::kPatterns
                                           ? &c.song->patterns[at.pattern]
                                           : nullptr;
        if (pattern)
            for (const Annotation& note : pattern->annotations)
                if (note.start.channel == at.channel && note.start.row == at.row) {
                    const double text = MakeString(note.text.c_str(), "");
                    const int slot =
                        tag(text) == kString && !std::signbit(text) ? int(payload(text) & 0xFF) : 0xFF;
                    return object(uint64_t(kSay) << 8 | uint64_t(std::min(slot, 0xFF)));
                }
    }
    return fail("Cannot convert to text.");
}

// Modulation routing: d << s.
double PelornParser::fun_map(double d, double s)
{
    Context& c = context();
    const int source = GetModSource(s);
    if (source < 0) return fail("Invalid modulation source.");
    // The amount is read before the destination is looked at, because the source object carries
    // it.
    const int amount = GetModValue(s);
    if (tag(d) != kObject) return fail("Destination parameter not recognised.");
    if (!c.synth) return fail("Synth not initialised.");
    const uint64_t pd = payload(d);
    const uint32_t path = pathOf(pd);
    if (!isSynthFamily(familyOf(path))) return fail("Destination is not a synth.");
    V2::Patch* patch = patchOf(c, synthChannel(path, indexOf(pd)));
    if (!patch) return fail("Channel has no active synthesiser.");
    const uint32_t rest = restOf(path);
    int& count = patch->count;
    // The stored count bounds the loops over the list, so it is brought into range before use.
    count = std::clamp(count, 0, V2::kModulations);
    // "none" assigned to the bare synthesiser clears the whole list, while on a parameter, further
    // down, it removes just the routes to that parameter.
    if (rest == 0 && isNone(s)) {
        count = 0;
        return null;
    }
    const int destination = findRow(V2::params, V2::kPatchParams, rest);
    // Not each parameter can be modulated; the table marks those that can.
    if (destination < 0 || !V2::params[destination].modTarget) return fail("Invalid modulation destination.");
    V2::Modulation* list = patch->modulations;
    auto removeIf = [&](auto match) {
        // Compacts the list in place and keeps the order of the remaining routes. Kept entries
        // move down or stay, so nothing unread is overwritten.
        int kept = 0;
        for (int i = 0; i < count; ++i)
            if (!match(list[i])) list[kept++] = list[i];
        count = kept;
    };
    if (isNone(s)) {
        removeIf([&](const V2::Modulation& m) { return m.destination == destination; });
        return null;
    }
    auto same = [&](const V2::Modulation& m) { return m.source == source && m.destination == destination; };
    // 64 is taken as no modulation, so the route is deleted instead of being stored with that
    // amount.
    if (amount == 64) {
        removeIf(same);
        return null;
    }
    // A source and destination pair has one entry, so mapping it again replaces the amount. This
    // comes before the limit test, so a full list can still be adjusted.
    for (int i = 0; i < count; ++i)
        if (same(list[i])) {
            list[i].amount = uint8_t(amount);
            return null;
        }
    if (count >= kTooManyModulations) return fail("Too many modulations (16 maximum).");
    list[count++] = V2::Modulation{uint8_t(source), uint8_t(amount), uint8_t(destination)};
    return null;
}

// "!": logical not of a number, or a time value of the playback.
double PelornParser::fun_now(double v)
{
    Context& c = context();
    if (tag(v) != kProperty) {
        // The conversion may still leave a boxed value that is not a number, or NaN; neither has a
        // logical opposite, so both fail.
        const double x = Variant{v};
        if (isBoxed(x) && tag(x) != kNumber) return fail("Property name not recognised.");
        if (std::isnan(x)) return fail("Property name not recognised.");
        return x == 0 ? 1 : 0;
    }
    const int code = int(payload(v));
    switch (code) {
    case kRow:
        // The playing row is used when there is a playback, else the row of the cell being
        // evaluated.
        return c.playback ? c.playback->row : c.cell.row;
    case kTrack:
        return c.cell.channel + 1;
    case kPatternProperty:
        // A playing pattern with index 0 is passed over in favour of the context's own pattern.
        if (c.playback && c.playback->pattern && c.playback->pattern->index != 0)
            return c.playback->pattern->index;
        return c.pattern ? c.pattern->index : 0;
    case kBar:
    case kBeat:
    case kBeats:
    case kSeconds:
        // Without a playback these properties fall through to fun_get below, like the ones not
        // listed here.
        if (c.playback) return timeValue(c, code);
        break;
    default:
        break;
    }
    return fun_get(0, v);
}

// Object forms of '.', '·', "set" and "plus".

namespace {

// The '·' of a range and an object: a range of channel properties.
double channelRange(double a, double b)
{
    Range r = Range::decode(a);
    uint32_t member = normalised(pathOf(payload(b)));
    // The channel keyword is optional in front of the member; dropping it gives both spellings the
    // same key.
    if (member >> 24 == kChannel) member <<= 8;
    const bool group = r.column == 32 || r.column == 38 || r.column == 42 || r.column == 50;
    uint32_t key = member >> 8;
    // When the range already stands on a group column, a single keyword is read as a member of
    // that group and goes into the second byte: a group key of 0x200000 and member 0x05, say, give
    // 0x200500.
    if (group && r.column != 32 && member && !(member & 0x00FFFFFFu))
        key = keyOf(V2::channel_params[r.column - kChannelCode]) | (member >> 24) << 8;
    const int i = findRow(V2::channel_params, V2::kChannelProperties, key);
    if (i < 0) return fail("Object does not support ranges.");
    r.column = kChannelCode + i;
    return r.encode();
}

// The channel object a note-field selector stands for.
double selectorMember(double p)
{
    switch (payload(p)) {
    case kPitch:
        return object(kNote);
    case kVolume:
        return object(152);
    case kPan:
        return object(16);
    case kDepth:
        return object(150);
    default:
        return fail("Object attribute not recognised.");
    }
}

} // namespace

double PelornParser::fun_get_chn(double value)
{
    const int channel = channelOfValue(value), code = codeOfValue(value);
    if (channel >= 64) return failAt("Channel out of range ($POS$).", channel + 1);
    const Channel& r = *Context::channel(channel);
    switch (code) {
    // The bare channel is its own value, so it can be passed on or given a member later.
    case 32:
        return value;
    case 33:
        // Bit 0 of the state is the inverse of this property: 1 is returned when the bit is clear.
        // Assign stores it the same way round.
        return (r.state & 1) == 0 ? 1 : 0;
    case 34:
        return r.volume;
    case 35:
        return r.panning;
    case 36:
        return r.depth;
    case 37:
        return r.theta;
    case 39:
        return r.eqlow;
    case 40:
        return r.eqmid;
    case 41:
        return r.eqhigh;
    case 43:
        return r.attack;
    case 44:
        return r.release;
    case 45:
        return r.knee;
    case 46:
        return r.threshold;
    case 47:
        return r.ratio;
    case 48:
        return r.gain;
    case 49:
        return r.reverb;
    case 59:
        return box(kColour, r.colour);
    case 60: {
        const Pelorn* engine = engineOf(context());
        if (!engine) return 0;
        const Level& level = engine->playbacks.buffers.levels[channel];
        const double peak = std::max(level.left, level.right);
        // A logarithmic meter from 0 to 64 for peaks up to 1: a peak of 1 gives 64, 0.5 gives
        // about 54.8, and anything below roughly 0.008 gives 0. The test for a positive peak keeps
        // the logarithm from being taken of zero.
        return peak > 0 ? 64 * std::max(0.0, 1 + std::log(peak) * 0.20833334) : 0.0;
    }
    default:
        // Codes 51 to 58 are the eight speech values, voice[0] to voice[7].
        if (code >= 51 && code <= 58) return r.voice[code - 51];
        return fail("Property not supported for channel.");
    }
}

bool PelornParser::Assign(Channel& record, double value, int code)
{
    // False means that nothing was written. A null value leaves the setting alone, whereas none
    // counts as 0 and does overwrite it.
    if (isNull(value)) return false;
    // Codes 38, 42 and 50 are groups without a value of their own; they are ignored without an
    // error, as is the bare channel.
    if (code < 33 || code > 60 || code == 38 || code == 42 || code == 50) return false;
    if (code == 59 || code == 60) return fail("Channel colour is read-only.");
    const double x = isNone(value) ? 0.0 : double(Variant{value});
    if (!std::isfinite(x)) return fail("Formula does not equate to a value.");
    // Rounds half up by adding 0.5 and cutting off, which is right only while the lower limit is
    // not negative: 63.5 becomes 64, and 300 held to 255 stays 255.
    auto rounded = [x](double low, double high) { return int32_t(std::clamp(x, low, high) + 0.5); };
    auto clampedFloat = [x](double low, double high) { return float(std::clamp(x, low, high)); };
    switch (code) {
    case 33: {
        // Both values have bit 1 set, while bit 0 carries the inverted property: a nonzero value
        // stores 2 and reads back as 1.
        const uint8_t state = x != 0 ? 2 : 3;
        // When bit 0 already agrees, nothing is written, so the other state bits keep their
        // values.
        if ((record.state & 1) == (state & 1)) break;
        record.state = state;
        Context& c = context();
        if (c.song && record.index >= 0 && record.index < PelornModule::kChannels) {
            // The song's record of the same index follows, so the two do not drift apart when the
            // record passed in is a separate one.
            Channel& stored = c.song->channels[record.index];
            if ((stored.state & 1) != (state & 1)) stored.state = state;
        }
        break;
    }
    case 34:
        record.volume = rounded(0, 255);
        break;
    case 35:
        record.panning = rounded(0, 64);
        break;
    case 36:
        record.depth = rounded(0, 64);
        break;
    case 37:
        record.theta = rounded(0, 255);
        break;
    case 39:
        record.eqlow = clampedFloat(0, 128);
        break;
    case 40:
        record.eqmid = clampedFloat(0, 128);
        break;
    case 41:
        record.eqhigh = clampedFloat(0, 128);
        break;
    case 43:
        record.attack = clampedFloat(0, 128);
        break;
    case 44:
        record.release = clampedFloat(0, 128);
        break;
    case 45:
        record.knee = clampedFloat(0, 128);
        break;
    case 46:
        record.threshold = clampedFloat(0, 128);
        break;
    case 47:
        record.ratio = clampedFloat(0, 128);
        break;
    case 48:
        record.gain = clampedFloat(0, 128);
        break;
    case 49:
        // Here the lower limit is -1, so floor is needed: -1 + 0.5 is -0.5, which floor takes back
        // to -1 while a plain cast would give 0.
        record.reverb = int32_t(std::floor(std::clamp(x, -1.0, 255.0) + 0.5));
        break;
    default:
        // The gains and scales of speech stay in their range 0..16; the tone is a frequency in Hz.
        record.voice[code - 51] = code == 58 ? clampedFloat(0, 1e6) : clampedFloat(0, 16);
        break;
    }
    return true;
}

double PelornParser::fun_set_chn(double a, double b)
{
    const int channel = channelOfValue(a);
    if (channel >= 64) return fail("Track/channel out of range.");
    // A channel property on the right is read first, so one channel's setting can be assigned to
    // another. If that read fails, the target stays untouched.
    if (tag(b) == kObjectParam) b = fun_get_chn(b);
    QX_PASS_FAILURE();
    Assign(*Context::channel(channel), b, codeOfValue(a));
    // Returns the property and not the number, so a later read gives the value as limited by
    // Assign.
    return a;
}

// '·' (and '.') where either side is an object, and a range of channel properties with a
// note-field selector.
double objectReference(double a, double b)
{
    if (tag(a) == kObject && tag(b) == kObject) return PelornParser::fun_object(a, b);
    if ((tag(a) == kAddress || tag(a) == kLabelRef) && tag(b) == kObject) {
        const Address at = Address::decode(a);
        const uint32_t path = pathOf(payload(b));
        const int family = familyOf(path);
        // Channel objects count from 1, hence the addition; an index of 0 would mean the current
        // cell.
        if (family == kChannel) return makeObject(path, at.channel + 1);
        // A bare channel member ("[5:0].mute") names that member of the address's channel.
        if (lengthOf(path) < 4 && channelRow(uint32_t(kChannel) << 8 * lengthOf(path) | path) >= 0)
            return makeObject(uint32_t(kChannel) << 8 * lengthOf(path) | path, at.channel + 1);
        if (family == kSynth) {
            // The last channel keeps the plain keyword with element 64 (see synthChannel).
            if (at.channel >= 63) return makeObject(path, 64);
            // The first keyword is swapped for the one of the address's channel: 0x4001 at channel
            // 2 becomes 0x4301, since 65 + 2 is 0x43.
            const int shift = 8 * (lengthOf(path) - 1);
            const uint64_t top = uint64_t(kSynth + 1 + at.channel) << shift;
            return makeObject((path & ~(uint64_t(0xFF) << shift)) | top, indexOf(payload(b)));
        }
        if (path == kWidthWord) return widthAt(a);
        // Other objects, among them a synthesiser already named by its own channel keyword, do not
        // depend on the address and come back unchanged.
        return b;
    }
    if (tag(a) == kRange && tag(b) == kObject) return channelRange(a, b);
    if (tag(a) == kObject && tag(b) == kProperty) return PelornParser::fun_object(a, selectorMember(b));
    if (tag(a) == kObject) return PelornParser::fun_object(a, b);
    // Bit 0x20 is set in the property codes 32 to 60, so it tells a range of channel properties
    // from one of note fields.
    if (tag(a) == kRange && tag(b) == kProperty && (Range::decode(a).column & 0x20))
        return channelRange(a, selectorMember(b));
    return fail("Object not recognised.");
}

double objectAssignment(double a, double b)
{
    return setObject(a, b);
}

double objectElement(double a, double b)
{
    // The element number is carried in the row of an address value.
    const int k = Address::decode(b).row;
    const uint64_t pa = payload(a);
    const uint32_t path = pathOf(pa);
    const int last = int(path & 0xFF);
    if (last == kStringGroup || last == kPluck) {
        if (k < 1 || k > 64) return fail("String out of range - one per channel (1 to 64).");
        // The six strings repeat over the channels: element 1 and element 7 both give string 1.
        // Its number is added to the last keyword, so 16 becomes 17 to 22 and 24 becomes 25 to 30.
        return makeObject(path + uint32_t((k - 1) % 6 + 1), indexOf(pa));
    }
    // Only the bare keyword can be indexed. Element 5 becomes keyword 69, which synthChannel reads
    // as channel 4.
    if (path == kSynth) {
        if (k < 1 || k > 64) return fail("Synth out of range - one per channel (1 to 64).");
        // Keyword 128 would read as the function init: the last channel is element 64 instead.
        return k == 64 ? makeObject(kSynth, 64) : makeObject(uint32_t(kSynth + k), 0);
    }
    return fail("Object is not an array.");
}

} // namespace Qx::Formula
