/*
 * Compiles a named key layout with libxkbcommon and answers lookups both ways between keys and
 * characters. create() builds the keymap, then runs translate() over its keys to fill the reverse
 * table that keyCodeForCharacter() reads. The current source is made lazily: setCurrentLayout()
 * only stores a name, and the next currentInputSource() call compiles it if it differs. A mutex
 * guards the stored name and source.
 */
#include "platform/keyboard/Keyboard.h"

#include <xkbcommon/xkbcommon.h>

#include <algorithm>
#include <mutex>
#include <unordered_map>

namespace Platform::Keyboard {

struct InputSource::Impl
{
    xkb_context* context = nullptr;
    xkb_keymap* keymap = nullptr;
    xkb_mod_index_t shift = XKB_MOD_INVALID;
    xkb_mod_index_t control = XKB_MOD_INVALID;
    xkb_mod_index_t level3 = XKB_MOD_INVALID;
    // Character -> key, plain levels first.
    std::unordered_map<uint32_t, uint16_t> keys;

    // Also runs when create() gives up halfway, so either pointer may still be null.
    ~Impl()
    {
        if (keymap) xkb_keymap_unref(keymap);
        if (context) xkb_context_unref(context);
    }
};

InputSource::InputSource(std::unique_ptr<Impl> i, std::string n) : impl(std::move(i)), name(std::move(n)) {}

// Defined here because deleting the unique_ptr needs the complete Impl.
InputSource::~InputSource() = default;

std::shared_ptr<InputSource> InputSource::create(const std::string& layout)
{
    auto impl = std::make_unique<Impl>();
    // The environment must not change the layout under the tests.
    impl->context = xkb_context_new(XKB_CONTEXT_NO_ENVIRONMENT_NAMES);
    if (!impl->context) return nullptr;
    xkb_context_set_log_level(impl->context, XKB_LOG_LEVEL_CRITICAL);
    const xkb_rule_names names{"evdev", "pc105", layout.c_str(), "", ""};
    impl->keymap = xkb_keymap_new_from_names(impl->context, &names, XKB_KEYMAP_COMPILE_NO_FLAGS);
    if (!impl->keymap) return nullptr;
    impl->shift = xkb_keymap_mod_get_index(impl->keymap, XKB_MOD_NAME_SHIFT);
    impl->control = xkb_keymap_mod_get_index(impl->keymap, XKB_MOD_NAME_CTRL);
    // Option gives the layout's third level, as AltGr does.
    impl->level3 = xkb_keymap_mod_get_index(impl->keymap, "Mod5");
    std::shared_ptr<InputSource> source(new InputSource(std::move(impl), layout));
    const xkb_keycode_t lo = xkb_keymap_min_keycode(source->impl->keymap);
    // Key codes are kept in 16 bits; the cap stops larger ones from wrapping onto other keys.
    const xkb_keycode_t hi = std::min<xkb_keycode_t>(xkb_keymap_max_keycode(source->impl->keymap), 0xFFFF);
    // The plain pass comes first and emplace keeps an existing entry, so a character reachable
    // both ways maps to its unshifted key, and among equals to the lowest code.
    for (uint32_t state : {0u, uint32_t(kShiftKey)})
        for (xkb_keycode_t k = lo; k <= hi; ++k)
            if (const uint32_t c = source->translate(uint16_t(k), state))
                source->impl->keys.emplace(c, uint16_t(k));
    return source;
}

namespace {
xkb_mod_mask_t bit(xkb_mod_index_t index)
{
    // A modifier the layout lacks adds no bit; shifting by the invalid index would be undefined.
    return index == XKB_MOD_INVALID ? 0 : xkb_mod_mask_t(1) << index;
}
} // namespace

uint32_t InputSource::translate(uint16_t keyCode, uint32_t modifierState) const
{
    // A 16-bit code always lies within xkb's own range; the key map's range decides.
    if (keyCode < xkb_keymap_min_keycode(impl->keymap) || keyCode > xkb_keymap_max_keycode(impl->keymap))
        return 0;
    // A fresh state for each call means no modifier carries over from an earlier one. kCommandKey
    // is not looked at.
    xkb_state* state = xkb_state_new(impl->keymap);
    if (!state) return 0;
    xkb_mod_mask_t mods = 0;
    if (modifierState & kShiftKey) mods |= bit(impl->shift);
    if (modifierState & kControlKey) mods |= bit(impl->control);
    if (modifierState & kOptionKey) mods |= bit(impl->level3);
    xkb_state_update_mask(state, mods, 0, 0, 0, 0, 0);
    const uint32_t c = xkb_state_key_get_utf32(state, keyCode);
    xkb_state_unref(state);
    return c;
}

uint16_t InputSource::keyCodeForCharacter(uint32_t c) const
{
    const auto it = impl->keys.find(c);
    return c && it != impl->keys.end() ? it->second : 0;
}

namespace {
std::mutex gMutex;
std::string gLayout = "gb";
std::shared_ptr<InputSource> gCurrent;
} // namespace

std::shared_ptr<InputSource> currentInputSource()
{
    std::lock_guard<std::mutex> g(gMutex);
    // After a failed compile gCurrent is null, so the next call tries again. Holders of an earlier
    // source keep it alive through their own pointer.
    if (!gCurrent || gCurrent->layout() != gLayout) gCurrent = InputSource::create(gLayout);
    return gCurrent;
}

void setCurrentLayout(const std::string& layout)
{
    std::lock_guard<std::mutex> g(gMutex);
    gLayout = layout;
}

} // namespace Platform::Keyboard
