/*
 * Turns X pointer and key events into Event values, with modifier and button bits translated from
 * X's core state. Pointer events go through buttonEvent and motionEvent, which keep nothing;
 * ClickCounter remembers the last press to count clicks. KeyTranslator reads a key through an xkb
 * keymap and feeds key presses to a compose sequence, so translate must see the presses in the
 * order they were typed.
 */
#include "platform/cocoa/X11Input.h"

#include "platform/cocoa/Input.h"

#include <xkbcommon/xkbcommon-compose.h>
#include <xkbcommon/xkbcommon-keysyms.h>
#include <xkbcommon/xkbcommon.h>

#include <cmath>
#include <cstdlib>

namespace Platform::Cocoa {

namespace {
// The X core state's bits.
enum : uint16_t
{
    kXShift = 1,
    kXLock = 2,
    kXControl = 4,
    kXMod1 = 8,
    kXMod2 = 16,
    kXMod4 = 64,
    kXMod5 = 128,
    kXButton1 = 256,
    kXButton2 = 512,
    kXButton3 = 1024,
};

struct SpecialKey
{
    xkb_keysym_t sym;
    uint16_t keyCode;
};
// The keys the key layer knows by their code and the codes it reads for them: those without a
// character, and the keypad's, whose characters the main block types too. The keypad without
// Num Lock gives its cursor keys, as the layout says.
constexpr SpecialKey kSpecialKeys[] = {
    {XKB_KEY_Return, 36},      {XKB_KEY_Tab, 48},         {XKB_KEY_ISO_Left_Tab, 48},
    {XKB_KEY_BackSpace, 51},   {XKB_KEY_Escape, 53},      {XKB_KEY_KP_Enter, 76},
    {XKB_KEY_Delete, 117},     {XKB_KEY_KP_Delete, 117},  {XKB_KEY_Left, 123},
    {XKB_KEY_Right, 124},      {XKB_KEY_Down, 125},       {XKB_KEY_Up, 126},
    {XKB_KEY_KP_Left, 123},    {XKB_KEY_KP_Right, 124},   {XKB_KEY_KP_Down, 125},
    {XKB_KEY_KP_Up, 126},      {XKB_KEY_Home, 115},       {XKB_KEY_End, 119},
    {XKB_KEY_Prior, 116},      {XKB_KEY_Next, 121},       {XKB_KEY_KP_Home, 115},
    {XKB_KEY_KP_End, 119},     {XKB_KEY_KP_Prior, 116},   {XKB_KEY_KP_Next, 121},
    {XKB_KEY_Help, 114},       {XKB_KEY_Insert, 114},     {XKB_KEY_KP_Insert, 114},
    {XKB_KEY_F1, 122},         {XKB_KEY_F2, 120},         {XKB_KEY_F3, 99},
    {XKB_KEY_F4, 118},         {XKB_KEY_F5, 96},          {XKB_KEY_F6, 97},
    {XKB_KEY_F7, 98},          {XKB_KEY_F8, 100},         {XKB_KEY_F9, 101},
    {XKB_KEY_F10, 109},        {XKB_KEY_F11, 103},        {XKB_KEY_F12, 111},
    {XKB_KEY_KP_0, 82},        {XKB_KEY_KP_1, 83},        {XKB_KEY_KP_2, 84},
    {XKB_KEY_KP_3, 85},        {XKB_KEY_KP_4, 86},        {XKB_KEY_KP_5, 87},
    {XKB_KEY_KP_6, 88},        {XKB_KEY_KP_7, 89},        {XKB_KEY_KP_8, 91},
    {XKB_KEY_KP_9, 92},        {XKB_KEY_KP_Multiply, 67}, {XKB_KEY_KP_Add, 69},
    {XKB_KEY_KP_Subtract, 78}, {XKB_KEY_KP_Decimal, 65},  {XKB_KEY_KP_Divide, 75},
    {XKB_KEY_Menu, 110},
};

bool isSpecialCode(uint16_t code)
{
    for (const SpecialKey& k : kSpecialKeys)
        if (k.keyCode == code) return true;
    return false;
}
} // namespace

// Num Lock (Mod2) leaves no bit in the result; Mod1 and Mod5 both become Option, Mod4 Command.
uint32_t modifiersFromX(uint16_t state)
{
    uint32_t m = 0;
    if (state & kXShift) m |= kModifierShift;
    if (state & kXLock) m |= kModifierCapsLock;
    if (state & kXControl) m |= kModifierControl;
    if (state & (kXMod1 | kXMod5)) m |= kModifierOption;
    if (state & kXMod4) m |= kModifierCommand;
    return m;
}

// Collects the modifier signs it meets and writes them as words before the next other character,
// in the fixed order Ctrl, Alt, Shift. Shift sign, Command sign, S: held becomes 4, then 5, and S
// comes out as "Ctrl+Shift+S".
std::string keyGlyphsAsText(const std::string& label)
{
    struct Glyph
    {
        const char* utf8;
        int bit; // 1 Ctrl (Command or Control), 2 Alt, 4 Shift
    };
    static constexpr Glyph kGlyphs[] = {
        {"\u2318", 1},
        {"\u2303", 1},
        {"\u2325", 2},
        {"\u21e7", 4},
    };
    std::string out;
    int held = 0;
    for (size_t i = 0; i < label.size();) {
        bool glyph = false;
        for (const Glyph& g : kGlyphs) {
            const size_t n = std::char_traits<char>::length(g.utf8);
            if (label.compare(i, n, g.utf8) == 0) {
                held |= g.bit;
                i += n;
                glyph = true;
                break;
            }
        }
        if (glyph) continue;
        if (held) {
            if (held & 1) out += "Ctrl+";
            if (held & 2) out += "Alt+";
            if (held & 4) out += "Shift+";
            held = 0;
        }
        out += label[i] == '\t' ? std::string("   ") : std::string(1, label[i]);
        ++i;
    }
    return out;
}

uint32_t buttonsFromX(uint16_t state)
{
    uint32_t b = 0;
    if (state & kXButton1) b |= kButtonLeft;
    if (state & kXButton2) b |= kButtonMiddle;
    if (state & kXButton3) b |= kButtonRight;
    return b;
}

// X counts the middle button as 2 and the right one as 3. Zero means no such button, which
// buttonEvent refuses.
uint32_t buttonFromX(uint8_t detail)
{
    switch (detail) {
    case 1:
        return kButtonLeft;
    case 2:
        return kButtonMiddle;
    case 3:
        return kButtonRight;
    default:
        return 0;
    }
}

// Counts presses of one button that follow closely in time and place; anything else starts again
// at 1. Each press is compared with the one before it, not with the first of the series.
int ClickCounter::press(uint8_t button, uint32_t timeMs, double x, double y)
{
    // The unsigned difference survives the wrap of X's millisecond clock: from 0xFFFFFFF0 to 0x10
    // is 32.
    const bool again = count > 0 && button == lastButton && uint32_t(timeMs - lastTime) <= kIntervalMs &&
                       std::fabs(x - lastX) <= kDistance && std::fabs(y - lastY) <= kDistance;
    count = again ? count + 1 : 1;
    lastButton = button;
    lastTime = timeMs;
    lastX = x;
    lastY = y;
    return count;
}

// False means no event to deliver, with out left untouched.
bool buttonEvent(bool press, uint8_t detail, uint16_t state, double x, double y, int clickCount, Event& out)
{
    // X reports wheel steps as buttons: 4 and 5 go to axis 0, 6 and 7 to axis 1, the lower of each
    // pair as +1. The release that follows a step is dropped, or the step would count twice.
    if (detail >= 4 && detail <= 7) {
        if (!press) return false;
        out = Event();
        out.type = EventType::ScrollWheel;
        out.axis = detail <= 5 ? 0 : 1;
        out.delta = detail == 4 || detail == 6 ? 1.0f : -1.0f;
        out.x = x;
        out.y = y;
        out.modifiers = modifiersFromX(state);
        return true;
    }
    const uint32_t button = buttonFromX(detail);
    if (!button) return false;
    out = Event();
    out.type = press ? EventType::MouseDown : EventType::MouseUp;
    out.x = x;
    out.y = y;
    out.modifiers = modifiersFromX(state);
    // X reports the state before the event.
    out.buttons = press ? buttonsFromX(state) | button : buttonsFromX(state) & ~button;
    out.clickCount = clickCount;
    return true;
}

Event motionEvent(uint16_t state, double x, double y)
{
    Event e;
    e.type = EventType::MouseDragged;
    e.x = x;
    e.y = y;
    e.modifiers = modifiersFromX(state);
    e.buttons = buttonsFromX(state);
    return e;
}

namespace {
// The locale whose compose table marks keys, as the C library would choose it.
const char* userLocale()
{
    for (const char* name : {"LC_ALL", "LC_CTYPE", "LANG"})
        if (const char* value = std::getenv(name); value && *value) return value;
    return "C";
}
} // namespace

// Takes its own reference to the keymap. Compose support is optional: when one of its steps fails,
// translate still reads keys, without dead key sequences.
KeyTranslator::KeyTranslator(xkb_keymap* map) : keymap(map ? xkb_keymap_ref(map) : nullptr)
{
    if (!keymap) return;
    state = xkb_state_new(keymap);
    composeContext = xkb_context_new(XKB_CONTEXT_NO_FLAGS);
    if (!composeContext) return;
    // Set before the table is loaded, so that a locale without one makes no noise ahead of the
    // fallback to "C".
    xkb_context_set_log_level(composeContext, XKB_LOG_LEVEL_CRITICAL);
    composeTable =
        xkb_compose_table_new_from_locale(composeContext, userLocale(), XKB_COMPOSE_COMPILE_NO_FLAGS);
    if (!composeTable)
        composeTable = xkb_compose_table_new_from_locale(composeContext, "C", XKB_COMPOSE_COMPILE_NO_FLAGS);
    if (composeTable) compose = xkb_compose_state_new(composeTable, XKB_COMPOSE_STATE_NO_FLAGS);
}

KeyTranslator::~KeyTranslator()
{
    if (compose) xkb_compose_state_unref(compose);
    if (composeTable) xkb_compose_table_unref(composeTable);
    if (composeContext) xkb_context_unref(composeContext);
    if (state) xkb_state_unref(state);
    if (keymap) xkb_keymap_unref(keymap);
}

// Overwrites the shared xkb state though the method is const, so each reader sets the full mask
// before it asks. Needs a state, which translate checks first.
std::string KeyTranslator::text(uint8_t keyCode, uint16_t mods, uint16_t group) const
{
    // The core state's low byte holds the real modifiers in XKB's own order.
    xkb_state_update_mask(state, mods & 0xFF, 0, 0, 0, 0, group);
    char buffer[64];
    const int n = xkb_state_key_get_utf8(state, keyCode, buffer, sizeof buffer);
    // n is the length needed, which may exceed the buffer; a text that does not fit is dropped
    // rather than cut.
    return n > 0 && size_t(n) < sizeof buffer ? std::string(buffer, size_t(n)) : std::string();
}

// Builds the event from the raw code, the keysym and three texts, then lets the compose state
// change the texts. Without a state, or for a code X does not allow, the event keeps the raw code
// and has no text.
Event KeyTranslator::translate(bool down, uint8_t keyCode, uint16_t xstate)
{
    Event e;
    e.type = down ? EventType::KeyDown : EventType::KeyUp;
    e.modifiers = modifiersFromX(xstate);
    e.keyCode = keyCode;
    if (!state || !xkb_keycode_is_legal_x11(keyCode)) return e;
    // Bits 13 and 14 of the state carry the layout group: 0x2000 is group 1.
    const uint16_t group = (xstate >> 13) & 3;
    xkb_state_update_mask(state, xstate & 0xFF, 0, 0, 0, 0, group);
    const xkb_keysym_t sym = xkb_state_key_get_one_sym(state, keyCode);
    bool special = false;
    for (const SpecialKey& k : kSpecialKeys)
        if (k.sym == sym) {
            e.keyCode = k.keyCode;
            special = true;
            break;
        }
    // A letter key whose X code is 53 would otherwise pass for Escape.
    if (!special && isSpecialCode(keyCode)) e.keyCode = 0;
    // Num Lock (Mod2 on X servers) says which key the keypad is, so every reading keeps it.
    const uint16_t numLock = xstate & kXMod2;
    e.characters = text(keyCode, xstate, group);
    // For Ctrl+Shift+U characters is the control character 0x15, this one "U", and the base text,
    // read without Shift, "u".
    e.charactersIgnoringModifiers = text(keyCode, xstate & (kXShift | kXLock | kXMod2), group);
    e.baseCharacters = text(keyCode, numLock, group);
    // Releases are not fed, or each key would count twice; the feed ignores modifier keysyms, so
    // Shift may be pressed within a sequence.
    if (!down || !compose || xkb_compose_state_feed(compose, sym) != XKB_COMPOSE_FEED_ACCEPTED) return e;
    switch (xkb_compose_state_get_status(compose)) {
    case XKB_COMPOSE_COMPOSING:
        e.characters.clear();
        e.charactersIgnoringModifiers.clear();
        e.baseCharacters.clear();
        break;
    case XKB_COMPOSE_COMPOSED: {
        char buffer[64];
        const int n = xkb_compose_state_get_utf8(compose, buffer, sizeof buffer);
        // A dead acute and then e give "é" here, in place of what the second key types alone.
        e.characters = n > 0 && size_t(n) < sizeof buffer ? std::string(buffer, size_t(n)) : std::string();
        e.charactersIgnoringModifiers = e.characters;
        e.baseCharacters.clear();
        xkb_compose_state_reset(compose);
        break;
    }
    case XKB_COMPOSE_CANCELLED:
        // A stray dead key costs the next key nothing: it types what it types.
        xkb_compose_state_reset(compose);
        break;
    case XKB_COMPOSE_NOTHING:
        break;
    }
    return e;
}

bool KeyTranslator::isModifier(uint8_t keyCode) const
{
    if (!state) return false;
    // With no modifiers set, the key's own symbol is read, whatever is held. The zero mask left
    // behind does not matter, as translate and text set theirs.
    xkb_state_update_mask(state, 0, 0, 0, 0, 0, 0);
    const xkb_keysym_t sym = xkb_state_key_get_one_sym(state, keyCode);
    // The range covers Shift, Control, Caps Lock, Meta, Alt, Super and Hyper, whose keysyms are
    // consecutive.
    return (sym >= XKB_KEY_Shift_L && sym <= XKB_KEY_Hyper_R) || sym == XKB_KEY_ISO_Level3_Shift ||
           sym == XKB_KEY_Mode_switch || sym == XKB_KEY_Num_Lock;
}

} // namespace Platform::Cocoa
