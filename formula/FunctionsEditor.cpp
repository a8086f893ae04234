// Editor requests and text messages from formulas. Each function only leaves a request in the
// shared context (actions, cursor, selection, window, zoom, score) or a text in the message ring;
// the editor's update and the end of the render block carry them out. Render thread: no
// allocation, no waiting.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "base/PelornKeyCode.h"
#include "formula/FunctionSupport.h"
#include "formula/PelornParser.h"
#include "model/PelornPattern.h"

namespace Qx::Formula {

using namespace NaN;
using namespace Support;

namespace {

// The text of a string value, or null when the value names no slot (such as the value that a
// string function gives when every slot is in use).
const char* slotText(double v)
{
    const Context& c = context();
    const uint64_t slot = payload(v);
    if (std::signbit(v) || slot >= uint64_t(Context::kStrings) || slot >= uint64_t(c.stringCount))
        return nullptr;
    return c.strings[slot];
}

// A range, address or label as a block; the pattern starts as the current one.
bool block(double v, Position& start, Position& end, PelornPattern*& pattern)
{
    pattern = context().pattern;
    return PelornParser::GetRange(v, start, end, pattern);
}

// Shows (on) or hides the channels of a score view that channel numbers name.
void scoreChannels(Context& c, const double* args, int n)
{
    for (int i = 0; i < n; ++i) {
        const double v = Variant{resolveVariable(args[i])};
        if (v == 0 || tag(v) != kNumber || std::isnan(v)) {
            // The current cell's channel, or every channel outside a cell.
            if (c.cell.channel < 0)
                std::memset(c.score.channelFlags, 0, sizeof c.score.channelFlags);
            else if (c.cell.channel < 64)
                c.score.channelFlags[c.cell.channel] = 0;
            continue;
        }
        const double k = std::trunc(std::fabs(v) + 0.5);
        if (!(k <= 64)) continue;
        if (k == 0)
            std::memset(c.score.channelFlags, v > 0, sizeof c.score.channelFlags);
        else
            c.score.channelFlags[int(k) - 1] = v > 0;
    }
}

} // namespace

double PelornParser::fun_cmd(double v)
{
    const double s = resolveVariable(v);
    if (tag(s) != kString) return fail("Invalid command - must be string.");
    if (const char* text = slotText(s)) context().pushAction(Action(text));
    return null;
}

double PelornParser::fun_keyboard(const double* args, int n)
{
    Context& c = context();
    for (int i = 0; i < n; ++i) {
        const double s = resolveVariable(args[i]);
        if (tag(s) != kString) return fail("Keyboard arguments must be strings.");
        if (const char* text = slotText(s)) c.pushAction(Action(PelornKeyCode::fromString(text)));
    }
    return null;
}

double PelornParser::fun_cursor(const double* args, int n)
{
    if (n <= 0) return fail("Cursor requires address argument.");
    Position start, end;
    PelornPattern* pattern;
    if (!block(resolveVariable(args[0]), start, end, pattern) || start.channel < 0 || start.channel > 63)
        return fail("Invalid address for cursor.");
    Context& c = context();
    c.cursor = start;
    const double selector = resolveVariable(n == 2 ? args[1] : 0.0);
    if (n == 2 && tag(selector) == kProperty && !std::signbit(selector)) {
        c.cursor.column = uint8_t(payload(selector));
        c.cursor.digit = uint8_t(payload(selector) >> 8);
    }
    return null;
}

double PelornParser::fun_select(double v)
{
    Context& c = context();
    const double x = resolveVariable(v);
    if (isNone(x)) {
        c.selection.flag = 255;
        return v;
    }
    Position start, end;
    PelornPattern* pattern;
    if (!block(x, start, end, pattern)) return fail("Invalid range for selection.");
    c.selection = Context::Selection{{uint8_t(start.channel), uint8_t(start.row), uint8_t(end.channel),
                                      uint8_t(end.row), uint8_t(patternIndex(x, pattern)), 0, 0},
                                     1};
    return v;
}

double PelornParser::fun_window(const double* args, int n)
{
    Context& c = context();
    if (n == 2) {
        const double track = Variant{resolveVariable(args[0])};
        const double row = Variant{resolveVariable(args[1])};
        const double channel = std::trunc(std::max(0.0, track - 1));
        const double first = std::trunc(row);
        // Both go into 16-bit fields.
        if (isBoxed(track) || isBoxed(row) || !(channel <= 32767) || !(first >= -32768 && first <= 32767))
            return fail("Invalid track/row.");
        c.window.channel = int16_t(channel);
        c.window.row = int16_t(first);
        return null;
    }
    const double a = n == 1 ? resolveVariable(args[0]) : none;
    if (n != 1 || (tag(a) != kAddress && tag(a) != kLabelRef)) return fail("Invalid cell address.");
    const Address address = Address::decode(a);
    c.window.channel = int16_t(address.channel);
    c.window.column = uint8_t(address.column);
    c.window.row = int16_t(address.row);
    c.window.subrow = int16_t(address.subrow);
    return null;
}

double PelornParser::fun_zoom(double v)
{
    const double z = Variant{resolveVariable(v)};
    if (!(z >= 0.125 && z <= 2.0)) return fail("Invalid zoom factor (must be 0.125 to 2.0).");
    context().zoom = float(z);
    return null;
}

double PelornParser::fun_score(const double* args, int n)
{
    if (n <= 0) return fail("Insufficient arguments for score().");
    Context& c = context();
    const double a0 = resolveVariable(args[0]);
    if (isNone(a0)) {
        c.score.reset();
        return null;
    }
    Position start, end;
    PelornPattern* pattern;
    const bool named = block(a0, start, end, pattern);
    QX_PASS_FAILURE();
    if (!named) {
        scoreChannels(c, args, n);
        return none;
    }
    uint8_t* place = c.score.place;
    place[0] = uint8_t(start.channel & 63);
    place[1] = uint8_t(start.row);
    place[2] = uint8_t(end.channel & 63);
    place[3] = uint8_t(end.row);
    place[4] = place[5] = 0;
    if (n == 1) return none;
    const double a1 = resolveVariable(args[1]);
    if (isNone(a1)) {
        c.score.range.active = 0;
        return none;
    }
    const bool second = block(a1, start, end, pattern);
    QX_PASS_FAILURE();
    if (second) {
        PelornSelection& range = c.score.range;
        range = PelornSelection{};
        range.active = 1;
        range.start = start;
        range.end = end;
        range.pattern = pattern;
        range.song = c.song;
        range.check();
        return none;
    }
    scoreChannels(c, args + 1, n - 1);
    return none;
}

double PelornParser::fun_send(const double* args, int n)
{
    if (n <= 0) return fail("No arguments for send(): nothing to send.");
    char* out = messages.next();
    if (!out) return null;
    int length = 0;
    auto add = [&](const char* text) {
        const int room = Messages::kSize - 1 - length;
        const int k = std::min(int(std::strlen(text)), room);
        std::memcpy(out + length, text, size_t(std::max(k, 0)));
        length += std::max(k, 0);
        out[length] = 0;
    };
    for (int i = 0; i < n; ++i) {
        if (i) add(" ");
        const double v = resolveVariable(args[i]);
        if (tag(v) == kString) {
            if (const char* text = slotText(v)) add(text);
            continue;
        }
        const double x = Variant{v};
        if (tag(x) != kNumber) continue;
        // As a stream writes a double by default: six significant digits.
        char number[32];
        std::snprintf(number, sizeof number, "%g", x);
        add(number);
    }
    return null;
}

} // namespace Qx::Formula
