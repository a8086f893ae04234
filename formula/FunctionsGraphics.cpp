// Drawing over the pattern view. Each function makes one drawing object from the pool and
// appends it to the pending list of the shared context; the editor moves it to the drawn list.
// Render thread: no allocation, no waiting.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "formula/FunctionSupport.h"
#include "formula/Graphics.h"
#include "formula/GraphicsArgs.h"
#include "formula/PelornParser.h"
#include "model/Annotation.h"
#include "model/PelornPattern.h"

namespace Qx::Formula {

using namespace NaN;
using namespace Support;

namespace {

constexpr const char* kColourNumeric =
    "Invalid arguments for gfx.colour() - arguments must be numeric - e.g. (R,G,B) or (R,G,B,A).";

// Expects a value already passed through resolveVariable. Both kinds accepted here decode with
// Address::decode, which is what lets cellOf treat them alike.
bool isCell(double v)
{
    return tag(v) == kAddress || tag(v) == kLabelRef;
}

// Makes no check of its own: each caller tests isCell first, because a value of another kind would
// be decoded as if it were an address.
Qx::Position cellOf(double v)
{
    const Address a = Address::decode(v);
    Qx::Position p;
    p.channel = int16_t(a.channel);
    p.column = uint8_t(a.column);
    p.row = int16_t(a.row);
    p.subrow = int16_t(a.subrow);
    return p;
}

// A finite number, objects read for their value.
bool numberOf(double arg, double& out)
{
    double v = resolveVariable(arg);
    if (tag(v) == kObject) v = Variant{v};
    // A value still boxed once an object has been read is refused, as are infinities. Since out is
    // written only on success, callers can try the argument as a number and fall back to an error.
    if (isBoxed(v) || !std::isfinite(v)) return false;
    out = v;
    return true;
}

// Truncates towards zero, so 2.9 gives 2 and -2.9 gives -2. The clamp comes before the cast
// because converting a double outside the int32_t range is undefined; NaN would pass through the
// clamp, so it is turned into 0 first.
int32_t toInt(double v)
{
    if (!(v == v)) return 0;
    return int32_t(std::clamp(std::trunc(v), -2147483648.0, 2147483647.0));
}

// A corner offset: the nearest whole number, halves up, so that -1 stays "not given".
int32_t rounded(double v)
{
    // Truncation after the floor changes nothing but brings the clamping of toInt: 2.5 gives 3, -1
    // gives floor(-0.5) = -1, and -1.5 also gives -1.
    return toInt(std::floor(v + 0.5));
}

// The two cells a range names; false when it names no cells.
bool rangeOf(double v, Qx::Position& start, Qx::Position& end)
{
    if (tag(v) != kRange) return false;
    const Range r = Range::decode(v);
    if (r.column >= 9 && r.column <= 31) return false;
    // Both corners start from a default position because the range supplies just channels and
    // rows. On the false returns above, the caller's positions stay untouched.
    start = end = Qx::Position{};
    start.channel = int16_t(r.firstChannel);
    start.row = int16_t(r.firstRow);
    end.channel = int16_t(r.lastChannel);
    end.row = int16_t(r.lastRow);
    return true;
}

// Null for a value that is not a string or whose slot is not in use. The result points into the
// context's slot rather than to a copy, so it is meant for use within the current call.
const char* slotText(double v)
{
    const Context& c = context();
    const uint64_t slot = payload(v);
    if (tag(v) != kString || std::signbit(v) || slot >= uint64_t(Context::kStrings) ||
        slot >= uint64_t(c.stringCount))
        return nullptr;
    return c.strings[slot];
}

// Accepts more keywords than can be carried out. GraphicsArgsAnim thereby recognises the others as
// an attempted animation and reports them by name, instead of leaving them to be misread as
// coordinates.
bool isAnimationKeyword(double v)
{
    if (tag(v) != kKeyword || std::signbit(v)) return false;
    switch (payload(v)) {
    case kLast:
    case kNext:
    case kWipe:
    case kOff:
    case kCut:
    case kDitto:
        return true;
    default:
        return false;
    }
}

bool isScalar(double v)
{
    return Variant{v}.isScalar();
}

// Queues a new object; fails when the pool or the queue is full.
void append(Graphics::Object* object)
{
    // Takes ownership of the object. A null means that the pool had none left; an object the queue
    // refuses is deleted here, or its place in the pool would be lost. Success is not returned, so
    // a caller that must know has to check for the recorded failure.
    if (!object || !context().graphics.push(object)) {
        delete object;
        (void)fail("Too many graphics objects.");
    }
}

// A box or fill between the corners the arguments give.
template <class Shape> void appendShape(const double* args, int n, const char* failure)
{
    Graphics::Position a, b;
    if (GraphicsArgsBox(a, b, args, n))
        append(Graphics::make<Shape>(a, b));
    else
        (void)fail(failure);
}

// Reads the effect of gfx_text and gfx_font into the context; the duration starts at 1 s.
void chooseAnimation(const double* args, int& count)
{
    Context& c = context();
    // The duration is reset on every call, while the effect in the context changes only when the
    // arguments name one or end it. An effect set through gfx_font therefore still applies to a
    // later gfx_text.
    c.textSeconds = 1.0;
    AnimText::Effect effect = nullptr;
    double seconds = 1.0;
    if (GraphicsArgsAnim(effect, seconds, args, count)) {
        c.textEffect = effect;
        c.textSeconds = seconds;
    }
}

} // namespace

bool GraphicsArgs(Graphics::Position& position, const double* args, int count)
{
    double x = 0, y = 0;
    const double first = count > 0 ? resolveVariable(args[0]) : none;
    if (count == 1 && isCell(first)) {
        position = Graphics::Position{cellOf(first), 0, 0};
        return true;
    }
    if (count == 2 && numberOf(args[0], x) && numberOf(args[1], y)) {
        position = Graphics::Position{Qx::Position{}, toInt(x), toInt(y)};
        return true;
    }
    if (count == 3 && isCell(first) && numberOf(args[1], x) && numberOf(args[2], y)) {
        position = Graphics::Position{cellOf(first), toInt(x), toInt(y)};
        return true;
    }
    return false;
}

bool GraphicsArgs(Graphics::Position& first, Graphics::Position& second, const double* args, int count)
{
    // Clears both corners first, so a form that gives only cells leaves the offsets at their
    // defaults, and one that gives only numbers leaves the cells at theirs.
    first = second = Graphics::Position{};
    const double a = count > 0 ? resolveVariable(args[0]) : none;
    if (count == 1) {
        if (isCell(a)) {
            first.cell = second.cell = cellOf(a);
            return true;
        }
        // Another kind of value returns plain false, leaving the message to the caller; a range
        // that names no cells gets its own message.
        if (tag(a) != kRange) return false;
        if (!rangeOf(a, first.cell, second.cell)) return fail("Invalid range for gfx.box().");
        return true;
    }
    if (count == 2) {
        const double b = resolveVariable(args[1]);
        if (!isCell(a) || !isCell(b)) return false;
        first.cell = cellOf(a);
        second.cell = cellOf(b);
        return true;
    }
    if (count == 3) {
        if (isCell(a))
            first.cell = second.cell = cellOf(a);
        else if (tag(a) != kRange)
            return fail("Invalid graphics address.");
        else if (!rangeOf(a, first.cell, second.cell))
            return fail("Invalid graphics range.");
        double x = 0, y = 0;
        if (!numberOf(args[1], x) || !numberOf(args[2], y)) return fail("Invalid graphics offsets.");
        first.x = second.x = rounded(x);
        first.y = second.y = rounded(y);
        return true;
    }
    if (count == 4) {
        // All four numbers are read before a corner is written, so a bad argument cannot leave the
        // offsets half filled.
        double v[4];
        for (int i = 0; i < 4; ++i)
            if (!numberOf(args[i], v[i])) return false;
        first.x = rounded(v[0]);
        first.y = rounded(v[1]);
        second.x = rounded(v[2]);
        second.y = rounded(v[3]);
        return true;
    }
    return false;
}

bool GraphicsArgsBox(Graphics::Position& first, Graphics::Position& second, const double* args, int count)
{
    if (!GraphicsArgs(first, second, args, count)) return false;
    // Only x is tested for "not given"; when it is -1, y is zeroed with it.
    if (first.x == -1) first.x = first.y = 0;
    if (second.x == -1) {
        second.x = second.y = 0;
        // The end cell belongs to the box, so the far corner moves to the start of the cell
        // diagonally after it. A range over channels 2 to 4 and rows 8 to 11 ends at channel 5,
        // row 12, offset 0.
        second.cell.channel = int16_t(second.cell.channel + 1);
        second.cell.row = int16_t(second.cell.row + 1);
    }
    return true;
}

// Looks for the effect at the end of the arguments, and count includes the leading text or font
// name. With text, cell, wipe keyword and 2, count falls from 4 to 2 and seconds becomes 2,
// leaving just the text and cell for the caller to read.
bool GraphicsArgsAnim(AnimText::Effect& effect, double& seconds, const double* args, int& count)
{
    if (count < 3) return false;
    const double last = resolveVariable(args[count - 1]);
    const double before = resolveVariable(args[count - 2]);
    double choice;
    if (isAnimationKeyword(last)) {
        choice = last;
        count -= 1;
    } else if (isAnimationKeyword(before) && isScalar(last)) {
        choice = before;
        seconds = std::max(0.0, double(Variant{last}));
        count -= 2;
    } else if (isNone(last)) {
        // none ends the current effect: later texts are plain again.
        effect = nullptr;
        return true;
    } else {
        return false;
    }
    if (payload(choice) != kWipe) return fail("Invalid arguments for gfx.text() - unrecognised animation.");
    effect = &AnimText::FadeIn;
    return true;
}

ColourRGB ColourArgs(const double* args, int count)
{
    for (int i = 0; i < count; ++i)
        if (!isScalar(args[i])) {
            (void)fail(kColourNumeric);
            return ColourRGB();
        }
    // Holds at most four values; a larger count is not copied in full and falls to the default
    // case below, as does a count of zero.
    double v[4];
    for (int i = 0; i < count && i < 4; ++i)
        v[i] = Variant{args[i]};
    // Components wrap to eight bits rather than saturate: 256 gives 0, 300 gives 44 and -1 gives
    // 255.
    auto byte = [](double x) { return uint32_t(uint8_t(rounded(x))); };
    switch (count) {
    case 1: {
        // The clamp keeps the value inside int64_t, where the conversion is defined; the low 32
        // bits are then the colour. They use the layout of the cases below, so 0xFF8000FF equals
        // (255,128,0,255).
        const double whole = std::clamp(std::trunc(v[0]), -9.2e18, 9.2e18);
        return ColourRGB(uint32_t(int64_t(whole)));
    }
    case 3:
        return ColourRGB(byte(v[0]) << 24 | byte(v[1]) << 16 | byte(v[2]) << 8 | 0xFFu);
    case 4:
        return ColourRGB(byte(v[0]) << 24 | byte(v[1]) << 16 | byte(v[2]) << 8 | byte(v[3]));
    default:
        (void)fail("Invalid arguments for colour - expected 1 (e.g. hex value), 3 (R,G,B), or 4 (R,G,B,A).");
        return ColourRGB();
    }
}

double PelornParser::gfx_clear()
{
    // Clearing is queued like any drawing, so nothing is erased at the moment of the call.
    append(Graphics::make<Graphics::Command>(Graphics::Command::Clear, 0.0));
    return none;
}

double PelornParser::gfx_move(const double* args, int n)
{
    Graphics::Position p;
    if (!GraphicsArgs(p, args, n))
        return fail("Invalid arguments for gfx.move() - must be cell and/or coordinates.");
    // Queues nothing: the position is shared state that the next gfx_draw starts from.
    Graphics::Position::last = p;
    return none;
}

double PelornParser::gfx_draw(const double* args, int n)
{
    Graphics::Position p;
    if (!GraphicsArgs(p, args, n))
        return fail("Invalid arguments for gfx.draw() - must be cell and/or coordinates.");
    // The line must be made before the shared position advances, or it would start at its own end.
    // A move to (0,0), then draws to (10,0) and (10,5), give two joined lines.
    append(Graphics::make<Graphics::Line>(Graphics::Position::last, p));
    Graphics::Position::last = p;
    return none;
}

double PelornParser::gfx_box(const double* args, int n)
{
    appendShape<Graphics::Box>(args, n,
                               "Invalid arguments for gfx.box() - must be cells and/or coordinates.");
    return none;
}

double PelornParser::gfx_fill(const double* args, int n)
{
    appendShape<Graphics::Fill>(args, n,
                                "Invalid arguments for gfx.fill() - must be cells and/or coordinates.");
    return none;
}

double PelornParser::gfx_text(const double* args, int n)
{
    if (n < 2) return fail("Insufficient arguments for gfx.text() - requires text plus cells/coordinates.");
    Context& c = context();
    const double first = resolveVariable(args[0]);
    const char* text = nullptr;
    if (isCell(first)) {
        const Qx::Position at = cellOf(first);
        // The annotation is looked up in the current pattern, which may be null outside one.
        const Annotation* note = c.pattern ? c.pattern->annotations.at(at) : nullptr;
        if (!note) return fail("Invalid arguments for gfx.text() - no text at specified address.");
        text = note->text.c_str();
    } else {
        text = slotText(first);
    }
    if (!text) return fail("Invalid arguments for gfx.text() - first argument should be text.");

    int count = n;
    chooseAnimation(args, count);
    // chooseAnimation returns nothing, so an unrecognised animation shows only as a recorded
    // failure and must be caught before the coordinates are read.
    QX_PASS_FAILURE();
    Graphics::Position a, b;
    if (!GraphicsArgsBox(a, b, args + 1, count - 1))
        return fail("Invalid arguments for gfx.text() - must include cells and/or coordinates.");
    // The effect may come from this call or from an earlier one that left it in the context.
    if (c.textEffect)
        append(Graphics::make<Graphics::TextAnim>(text, a, b, Graphics::Font::font, c.textEffect,
                                                  c.textSeconds));
    else
        append(Graphics::make<Graphics::Text>(text, a, b, Graphics::Font::font));
    return none;
}

double PelornParser::gfx_font(const double* args, int n)
{
    const char* name = n > 0 ? slotText(resolveVariable(args[0])) : nullptr;
    if (!name) return fail("Invalid arguments for gfx.font() - first argument should be font name.");
    // A style or size that is absent or not a scalar counts as 0, so an effect keyword may stand
    // in its place.
    const int style = n >= 2 && isScalar(args[1]) ? toInt(Variant{args[1]}) : 0;
    const int size = n >= 3 && isScalar(args[2]) ? toInt(Variant{args[2]}) : 0;
    int count = n;
    chooseAnimation(args, count);
    QX_PASS_FAILURE();

    // Made before the shared font is touched, so an exhausted pool fails with the previous font
    // still in force for later texts.
    Graphics::Font* marker = Graphics::make<Graphics::Font>();
    if (!marker) return fail("Too many graphics objects.");
    FontInfo& font = Graphics::Font::font;
    std::strncpy(font.name, name, sizeof font.name - 1);
    // strncpy adds no terminator when the name fills the space it is given; longer names are cut.
    font.name[sizeof font.name - 1] = 0;
    font.size = size;
    font.style = style;
    append(marker);
    return none;
}

double PelornParser::gfx_colour(const double* args, int n)
{
    for (int i = 0; i < n; ++i)
        if (!isScalar(args[i])) return fail(kColourNumeric);
    // With no arguments the loop above passes, and ColourArgs is what rejects the count; the check
    // after it stops a default colour from being queued.
    const ColourRGB colour = ColourArgs(args, n);
    QX_PASS_FAILURE();
    append(Graphics::make<Graphics::Colour>(colour));
    return none;
}

double PelornParser::gfx_fade(const double* args, int n)
{
    for (int i = 0; i < n; ++i)
        if (!isScalar(args[i]))
            return fail(
                "Invalid arguments for gfx.fade() - arguments must be numeric - e.g. (R,G,B) or (R,G,B,A).");
    int count = n;
    double seconds = 0;
    // An odd count means a trailing duration, which is taken off so that the rest splits into two
    // equal colours. Seven arguments leave 6, two R,G,B triples; five match no form and are
    // rejected below.
    if (n == 1 || n == 3 || n == 7 || n == 9) seconds = Variant{args[--count]};
    if (count == 0) {
        append(Graphics::make<Graphics::Command>(Graphics::Command::FadeAll, seconds));
        return none;
    }
    if (count != 2 && count != 6 && count != 8)
        return fail(
            "Invalid arguments for gfx.fade() - expected 1 (duration of global fade), or 2 (colour, in "
            "hex), 6 "
            "(R,G,B), or 4 (R,G,B,A) plus optional duration (s).");
    // Half is 1, 3 or 4 here, exactly the counts ColourArgs accepts.
    const int half = count / 2;
    const ColourRGB from = ColourArgs(args, half);
    const ColourRGB to = ColourArgs(args + half, half);
    QX_PASS_FAILURE();
    append(Graphics::make<Graphics::Colour>(from, to, std::max(0.0, seconds)));
    return none;
}

} // namespace Qx::Formula
