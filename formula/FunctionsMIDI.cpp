// MIDI from formulas: "midi" queues channel messages or one system-exclusive message, "mtc" a
// time code full frame, "midiin" and "midicc" read the last input, "hex" writes a byte's two
// digits. Messages go to the formula MIDI output; system-exclusive strings wait in the hub's
// list. Render thread: no allocation, no waiting.
#include <algorithm>
#include <atomic>
#include <cmath>

#include "base/MIDIMessage.h"
#include "base/Palette.h"
#include "base/Theme.h"
#include "engine/Global.h"
#include "engine/PelornContext.h"
#include "engine/PelornMIDI.h"
#include "formula/FunctionSupport.h"
#include "formula/PelornParser.h"
#include "model/Channel.h"
#include "model/PelornRow.h"

namespace Qx::Formula {

using namespace NaN;
using namespace Support;

namespace {

constexpr const char* kByteRange = "MIDI data bytes must be 0 to 255 (8-bit).";
constexpr const char* kSysExFull = "SysEx buffer full.";
constexpr uint64_t kChannelWord = 144; // the keyword "channel" as a bare object path

// The process-wide time code rate: 0 for 24, 1 for 25, 2 for 29.97, 3 for 30 frames a second.
std::atomic<int> frameRateCode{1};
constexpr int kHighestFrame[4] = {23, 24, 29, 29};

// A colour times a brightness factor, each component clamped to 0..255, alpha kept.
ColourRGB scaled(ColourRGB colour, double factor)
{
    auto part = [&](uint8_t c) { return uint32_t(std::clamp(double(c) * factor, 0.0, 255.0)); };
    return ColourRGB{part(colour.red()) << 24 | part(colour.green()) << 16 | part(colour.blue()) << 8 |
                     colour.alpha()};
}

// The pad colour of a mixing channel: its record's colour (the theme's when it is white), dimmed
// by mute, and during playback by the channel's meter.
uint8_t channelColour(int channel)
{
    const Context& c = context();
    const Channel* own = Context::channel(channel);
    const int master = own->master;
    const int index = master >= 0 && master < 65 ? master : channel;
    const Channel* record = Context::channel(index);
    ColourRGB colour{record->colour};
    if (colour == COLOUR_WHITE) colour = Theme::palette[7];
    if (!c.contexts) return scaled(colour, record->muted() ? 0.43 : 1.0).toMIDI();
    if (record->muted()) return COLOUR_BLACK.toMIDI();
    const Level& level = c.contexts->buffers.levels[index];
    const double peak = std::max(level.left, level.right);
    const double factor = peak > 0 ? 0.5 * std::max(0.0, std::log(peak) * 0.20833334 + 1) : 0.0;
    return scaled(colour, factor).toMIDI();
}

// One argument of a message as a byte.
uint8_t midiByte(double a, bool sysex)
{
    const double v = resolveVariable(a);
    switch (tag(v)) {
    case kColour:
        return ColourRGB{uint32_t(payload(v))}.toMIDI();
    case kObjectParam: {
        const int channel = int((payload(v) >> 8) & 0xFF);
        if (channel <= 64) return channelColour(channel);
        break;
    }
    case kObject: {
        // A channel object ("chn_old(5)", "[5:0].channel"; element 0 is the current cell's
        // channel) gives its pad colour; a property of one ("chn_old(5).colour") its value.
        const uint64_t p = payload(v);
        const int element = int((p >> 32) & 0xFF);
        if ((p & 0xFFFFFFFFu) == kChannelWord) {
            const int channel = element == 0 ? context().cell.channel : element - 1;
            if (channel >= 0 && channel <= 64) return channelColour(channel);
            break;
        }
        const double value = PelornParser::GetObjectValue(p, nullptr);
        if (tag(value) != kObject && !isNone(value)) return midiByte(value, sysex);
        break;
    }
    case kKeyword:
        if (payload(v) <= 255) return uint8_t(payload(v));
        break;
    default: {
        const double x = Variant{v};
        if (isBoxed(x) && tag(x) != kNumber) break;
        const double b = std::trunc(x + 0.0001);
        if (!(b >= 0 && b <= 255)) return failAs<uint8_t>(kByteRange);
        return uint8_t(b);
    }
    }
    return failAs<uint8_t>(sysex ? "Unrecognised type in SysEx message."
                                 : "Unrecognised type in MIDI message.");
}

void queue(uint8_t status, uint8_t data1, uint8_t data2)
{
    PelornParser::midi.output(MIDIMessage{MIDIMessage::pack(status, data1, data2), 0, nullptr, -1});
}

void sysexMessage(const double* args, int n)
{
    MIDI::IO* hub = _global ? _global->midi : nullptr;
    if (!hub || n > MIDI::SysExBuffer::kBytes) return failAs<void>(kSysExFull);
    uint8_t bytes[MIDI::SysExBuffer::kBytes];
    for (int i = 0; i < n; ++i)
        bytes[i] = midiByte(args[i], true);
    if (mu::Failing()) return;
    const int index = hub->sysex.append(bytes, n);
    if (index < 0) return failAs<void>(kSysExFull);
    queue(0xF0, uint8_t(index), 0xF7);
}

// A whole number of a time code field: the value plus 0.0001, truncated; -1 when it is not a
// number or is beyond any field.
int timecodeField(double a)
{
    const double x = std::trunc(double(Variant{a}) + 0.0001);
    return x >= 0 && x < 256 ? int(x) : -1;
}

// The index of a table of 128 entries that a pitch or controller value names; the value none
// gives -1.
int inputIndex(double a, const char* error)
{
    const double v = resolveVariable(a);
    if (isNone(v)) return -1;
    const double x = Variant{v};
    // 127.999 would round to 128, one past the tables.
    if (!(x >= 0 && x + 0.001 < 128)) return failAs<int>(error);
    return int(x + 0.001);
}

} // namespace

double PelornParser::fun_midi(const double* args, int n)
{
    if (n <= 0) return fail("No arguments for MIDI; nothing to send.");
    const double first = Variant{resolveVariable(args[0])};
    if (isBoxed(first) || std::trunc(first + 0.0001) == 240) {
        sysexMessage(args, n);
        return none;
    }
    for (int i = 0; i < n; i += 3) {
        uint8_t bytes[3] = {};
        for (int k = 0; k < 3 && i + k < n; ++k)
            bytes[k] = midiByte(args[i + k], false);
        QX_PASS_FAILURE();
        queue(bytes[0], bytes[1], bytes[2]);
    }
    return none;
}

double PelornParser::fun_mtc(const double* args, int n)
{
    if (n < 3 || n > 5) return fail("MIDI Timecode supports 3 to 5 arguments (hh,mm,ss[,ff][,framerate]).");
    if (n == 5) {
        const double rate = Variant{args[4]};
        constexpr double kRates[4] = {24, 25, 29.97, 30};
        const double* found = std::find(kRates, kRates + 4, rate);
        if (found == kRates + 4) return fail("Unsupported timecode framerate.");
        frameRateCode.store(int(found - kRates), std::memory_order_relaxed);
    }
    const int hours = timecodeField(args[0]);
    if (hours < 0 || hours > 23) return fail("Timecode hours out of range (0-23).");
    const int minutes = timecodeField(args[1]);
    if (minutes < 0 || minutes > 59) return fail("Timecode minutes out of range (0-59).");
    const int seconds = timecodeField(args[2]);
    if (seconds < 0 || seconds > 59) return fail("Timecode seconds out of range (0-59).");
    const int frames = n >= 4 ? timecodeField(args[3]) : 0;
    if (frames < 0 || frames > kHighestFrame[frameRateCode.load(std::memory_order_relaxed)])
        return fail("Invalid timecode frame index.");
    const double message[10] = {
        240, 127, 127, 1, 1, double(hours), double(minutes), double(seconds), double(frames), 247};
    return fun_midi(message, 10);
}

double PelornParser::fun_midiin(double v)
{
    const int pitch = inputIndex(v, "Invalid MIDI pitch (0-127).");
    return pitch < 0 ? 0 : midi.noteVelocities[pitch];
}

double PelornParser::fun_midicc(double v)
{
    const int controller = inputIndex(v, "Invalid MIDI Control Change (0-127).");
    return controller < 0 ? 0 : midi.controllerValues[controller];
}

double PelornParser::fun_hex(double v)
{
    const double x = Variant{v};
    if (isBoxed(x) || !(x + 0.5 >= 0 && x + 0.5 < 256))
        return fail("Cannot covert to hex string: not a number.");
    return MakeString(HexString[int(x + 0.5)], "");
}

} // namespace Qx::Formula
