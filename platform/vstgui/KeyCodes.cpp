#include "platform/vstgui/KeyCodes.h"

#include "platform/cocoa/Input.h"

#include <string>

namespace VSTGUI {
namespace {

using Platform::Cocoa::Event;

// Hardware key codes of the keys the kit knows by their code and their virtual keys.
struct SpecialKey
{
    uint16_t keyCode;
    unsigned char virt;
};
constexpr SpecialKey kSpecialKeys[] = {
    {36, 4},   {48, 2},   {51, 1},  {53, 6},   {76, 19},  {117, 22}, {123, 11}, {124, 13}, {125, 14},
    {126, 12}, {115, 10}, {119, 9}, {116, 15}, {121, 16}, {114, 23}, {122, 40}, {120, 41}, {99, 42},
    {118, 43}, {96, 44},  {97, 45}, {98, 46},  {100, 47}, {101, 48}, {109, 49}, {103, 50}, {111, 51},
    {82, 24},  {83, 25},  {84, 26}, {85, 27},  {86, 28},  {87, 29},  {88, 30},  {89, 31},  {91, 32},
    {92, 33},  {67, 34},  {69, 35}, {78, 37},  {65, 38},  {75, 39},  {110, 59},
};
// The keypad's digits and signs (NumPad 0 to NumPad /) keep their character beside their virtual
// key, as Space does.
bool keepsCharacter(unsigned char virt)
{
    return virt == 0 || (virt >= 24 && virt <= 39);
}

// The first code point of a UTF-8 text; 0 for an empty or broken one.
int32_t firstCodePoint(const std::string& s)
{
    if (s.empty()) return 0;
    const auto* p = reinterpret_cast<const unsigned char*>(s.data());
    const size_t n = s.size();
    if (p[0] < 0x80) return p[0];
    int length = p[0] >= 0xF0 ? 4 : p[0] >= 0xE0 ? 3 : p[0] >= 0xC0 ? 2 : 0;
    if (length == 0 || size_t(length) > n) return 0;
    int32_t c = p[0] & (0x7F >> length);
    for (int i = 1; i < length; ++i) {
        if ((p[i] & 0xC0) != 0x80) return 0;
        c = c << 6 | (p[i] & 0x3F);
    }
    return c;
}

} // namespace

VstKeyCode CreateVstKeyCodeFromNSEvent(const Event& e)
{
    VstKeyCode k;
    for (const SpecialKey& s : kSpecialKeys)
        if (s.keyCode == e.keyCode) k.virt = s.virt;
    if (keepsCharacter(k.virt)) {
        k.character = firstCodePoint(e.charactersIgnoringModifiers);
        if (k.character >= 'A' && k.character <= 'Z') k.character += 'a' - 'A';
        if (k.character == ' ') k.virt = 7;
        k.typed = firstCodePoint(e.characters);
        k.unmodified = firstCodePoint(e.baseCharacters);
    }
    using namespace Platform::Cocoa;
    if (e.modifiers & kModifierShift) k.modifier |= MODIFIER_SHIFT;
    if (e.modifiers & kModifierOption) k.modifier |= MODIFIER_ALTERNATE;
    if (e.modifiers & kModifierCommand) k.modifier |= MODIFIER_COMMAND;
    if (e.modifiers & kModifierControl) k.modifier |= MODIFIER_CONTROL;
    return k;
}

} // namespace VSTGUI
