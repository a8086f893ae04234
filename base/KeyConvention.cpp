/*
 * Turns the stored modifiers of a key binding into those pressed on this desktop, and back again
 * for new bindings. Under the Mac convention they pass through unchanged; otherwise Cmd becomes
 * Ctrl, except for the default bindings in the moved table, which have modifiers of their own.
 * That table is built once from defaultKeys and defaultKeys2 and searched by command path and key.
 * Binding text and key matching both go through pressedModifiers, so they agree.
 */
#include "base/KeyConvention.h"

#include "base/PelornCommandScheme.h"

#include <vector>

namespace Qx {

namespace {

KeyConvention& current()
{
#ifdef __APPLE__
    static KeyConvention convention = KeyConvention::Mac;
#else
    static KeyConvention convention = KeyConvention::Linux;
#endif
    return convention;
}

using Key = PelornKeyCode;

uint8_t cmdAsCtrl(uint8_t m)
{
    // With Cmd as 4 and Ctrl as 8, Cmd-Shift (5) becomes 9, and Cmd-Ctrl (12) becomes 8, the same
    // as Ctrl alone.
    return m & Key::Cmd ? uint8_t((m & ~Key::Cmd) | Key::Ctrl) : m;
}

Key withModifiers(Key k, uint8_t m)
{
    k.modifier = m;
    k.repeat = 0;
    return k;
}

// One key under the same modifiers: the same physical key.
bool sameKey(const Key& a, const Key& b)
{
    // Asked both ways, so that the answer does not depend on which key comes first.
    return withModifiers(a, 0).matches(withModifiers(b, 0)) &&
           withModifiers(b, 0).matches(withModifiers(a, 0));
}

// The binding's own key, its repeat aside: what a scheme file reads back for a default binding.
bool sameBinding(const Key& a, const Key& b)
{
    if (a.modifier != b.modifier || a.virt != b.virt) return false;
    // A virtual key decides alone; characters count only when neither binding has one.
    return a.virt != 0 || a.character == b.character;
}

std::string_view contextOf(std::string_view path)
{
    // "edit.copy" gives "edit"; a path without a dot lies in the root, the empty context.
    const size_t dot = path.rfind('.');
    return dot == std::string_view::npos ? std::string_view() : path.substr(0, dot);
}

// Contexts that see each other's bindings: one holds the other (the root holds all), as a key
// resolves outwards from where it is pressed.
bool related(std::string_view a, std::string_view b)
{
    a = contextOf(a);
    b = contextOf(b);
    if (a.empty() || b.empty() || a == b) return true;
    const auto within = [](std::string_view inner, std::string_view outer) {
        // The dot check keeps "songs" from counting as inside "song".
        return inner.size() > outer.size() && inner.compare(0, outer.size(), outer) == 0 &&
               inner[outer.size()] == '.';
    };
    return within(a, b) || within(b, a);
}

struct Moved
{
    std::string path;
    Key key;
    uint8_t modifiers;
};

std::vector<Moved> buildMoved()
{
    std::vector<const PelornCommandKey*> all;
    for (const PelornCommandKey& d : defaultKeys)
        all.push_back(&d);
    for (const PelornCommandKey& d : defaultKeys2)
        all.push_back(&d);
    std::vector<uint8_t> form(all.size());
    for (size_t i = 0; i < all.size(); ++i)
        form[i] = cmdAsCtrl(all[i]->key.modifier);

    const auto meets = [&](size_t i, size_t j, uint8_t m) {
        return i != j && form[j] == m && related(all[i]->path, all[j]->path) &&
               sameKey(all[i]->key, all[j]->key);
    };
    // The binding that gives way is the one whose stored form has Ctrl; of two with Ctrl, the
    // one that also has Cmd.
    const auto givesWay = [&](size_t i, size_t j) {
        const uint8_t a = all[i]->key.modifier, b = all[j]->key.modifier;
        if (a == b || !(a & Key::Ctrl)) return false;
        return !(b & Key::Ctrl) || ((a & Key::Cmd) && !(b & Key::Cmd));
    };
    // Collected before anything moves, so that every clash is judged on the plain converted forms.
    std::vector<size_t> moving;
    for (size_t i = 0; i < all.size(); ++i)
        for (size_t j = 0; j < all.size(); ++j)
            if (meets(i, j, form[i]) && givesWay(i, j)) {
                moving.push_back(i);
                break;
            }

    std::vector<Moved> out;
    for (size_t i : moving) {
        // Stored Ctrl-c (8) meets Cmd-c (4, pressed as 8) and tries 10, then 9, then 11. The form
        // found is written back, so that bindings moved later see it as taken.
        for (uint8_t extra : {uint8_t(Key::Alt), uint8_t(Key::Shift), uint8_t(Key::Alt | Key::Shift)}) {
            const uint8_t m = uint8_t(form[i] | extra);
            // The binding already has these modifiers, so adding them would leave it where it
            // clashed.
            if (m == form[i]) continue;
            bool taken = false;
            for (size_t j = 0; j < all.size() && !taken; ++j)
                taken = meets(i, j, m);
            if (taken) continue;
            form[i] = m;
            break;
        }
        // With no free form found, the entry keeps its converted modifiers.
        out.push_back({all[i]->path, all[i]->key, form[i]});
    }
    return out;
}

const std::vector<Moved>& moved()
{
    static const std::vector<Moved> table = buildMoved();
    return table;
}

} // namespace

KeyConvention keyConvention()
{
    return current();
}

void prepareKeyConvention()
{
    moved();
}

void setKeyConvention(KeyConvention convention)
{
    current() = convention;
}

uint8_t pressedModifiers(std::string_view path, const PelornKeyCode& binding, KeyConvention convention)
{
    if (convention == KeyConvention::Mac) return binding.modifier;
    // Looked up by key as well as path: a command bound to a key other than its default gets the
    // plain conversion.
    for (const Moved& m : moved())
        if (m.path == path && sameBinding(m.key, binding)) return m.modifiers;
    return cmdAsCtrl(binding.modifier);
}

PelornKeyCode pressedKey(std::string_view path, const PelornKeyCode& binding, KeyConvention convention)
{
    PelornKeyCode k = binding;
    k.modifier = pressedModifiers(path, binding, convention);
    return k;
}

std::string pressedText(std::string_view path, const PelornKeyCode& binding, bool raw, bool noRepeat,
                        KeyConvention convention)
{
    return pressedKey(path, binding, convention).getText(raw, noRepeat);
}

bool pressedMatches(const PelornKeyCode& key, std::string_view path, const PelornKeyCode& binding,
                    KeyConvention convention)
{
    if (convention == KeyConvention::Mac || (key.modifier & Key::Cmd)) return key.matches(binding);
    return key.matches(pressedKey(path, binding, convention));
}

std::string keyHintAsPressed(std::string_view hint, KeyConvention convention)
{
    if (convention == KeyConvention::Mac) return std::string(hint);
    for (std::string_view mac : {std::string_view("Cmd-"), std::string_view("\u2318")})
        if (hint.substr(0, mac.size()) == mac) return "Ctrl-" + std::string(hint.substr(mac.size()));
    return std::string(hint);
}

PelornKeyCode storedKey(const PelornKeyCode& pressed, KeyConvention convention)
{
    PelornKeyCode k = pressed;
    // Ctrl-Shift (9) is stored as Cmd-Shift (5). A press with both Ctrl and Cmd stays as it is,
    // since replacing Ctrl would make it the same as Cmd alone.
    if (convention == KeyConvention::Linux && (k.modifier & Key::Ctrl) && !(k.modifier & Key::Cmd))
        k.modifier = uint8_t((k.modifier & ~Key::Ctrl) | Key::Cmd);
    return k;
}

} // namespace Qx
