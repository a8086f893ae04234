/*
 * Reads key bindings from "scheme" elements onto a command tree that already exists. load() clears
 * the bindings, then decodes the "key" tags up to the closing tag and adds each shortcut to the
 * command it names. loadSchemeFile() runs this on a scratch copy and carries the result over only
 * on success.
 */
#include "engine/FileCommandScheme.h"

#include "base/MemoryFile.h"
#include "model/XMLTag.h"

#include <cctype>
#include <climits>
#include <cstdlib>
#include <cstring>

namespace Qx {

namespace {
FileCommandScheme liveScheme;

bool opening(const XMLTag& tag, const char* name)
{
    return (tag.kind == XMLTag::Open || tag.kind == XMLTag::Empty) && std::strcmp(tag.name, name) == 0;
}

// A decimal count as a key's repeat: anything that is no number gives 0, and the value is held
// to the field's range rather than wrapped.
int16_t repeatOf(const char* text)
{
    if (!text) return 0;
    char* end = nullptr;
    long value = std::strtol(text, &end, 10);
    if (end == text) return 0;
    // "40000" becomes 32767 here, where a plain cast to 16 bits would give a negative count.
    if (value > SHRT_MAX) value = SHRT_MAX;
    if (value < SHRT_MIN) value = SHRT_MIN;
    return int16_t(value);
}
} // namespace

PelornCommandScheme& _commands = liveScheme;

std::string decodeByteReferences(const char* text)
{
    std::string out;
    if (!text) return out;
    for (const char* p = text; *p;) {
        if (p[0] == '&' && p[1] == '#') {
            const bool hex = p[2] == 'x' || p[2] == 'X';
            const char* digits = p + (hex ? 3 : 2);
            unsigned value = 0;
            const char* q = digits;
            // At most four digits are taken, which keeps value small: "&#0167;" decodes, while
            // "&#00167;" finds a digit where the semicolon should be and stays text.
            while (q - digits < 4 && (hex ? std::isxdigit(uint8_t(*q)) : std::isdigit(uint8_t(*q)))) {
                value = value * (hex ? 16 : 10) +
                        unsigned(std::isdigit(uint8_t(*q)) ? *q - '0' : (*q | 0x20) - 'a' + 10);
                ++q;
            }
            // Zero is refused because a zero byte would end the string early for readers of
            // c_str(), as load() is for shortcuts.
            if (q > digits && *q == ';' && value > 0 && value <= 255) {
                out += char(value);
                p = q + 1;
                continue;
            }
        }
        // A failed reference loses only its '&' to this step; the characters after it are then
        // copied one by one.
        out += *p++;
    }
    return out;
}

namespace {
// The bindings of one tree into another of the same shape, node by node.
void copyBindings(PelornCommand& to, const PelornCommand& from)
{
    to.keys = from.keys;
    // Nodes pair up by position, not by name, so both trees must list their commands in the same
    // order.
    for (size_t i = 0; i < to.children.size() && i < from.children.size(); ++i)
        copyBindings(to.children[i], from.children[i]);
}
} // namespace

bool loadSchemeFile(CMemoryFile& file, PelornCommandScheme& scheme)
{
    FileCommandScheme scratch;
    // Only the base part is assigned, which gives the scratch object the command tree that
    // getChild() searches.
    static_cast<PelornCommandScheme&>(scratch) = scheme;
    bool loaded = false;
    XMLTag tag;
    while (getXMLTag(file, &tag))
        if ((tag.kind == XMLTag::Open || tag.kind == XMLTag::Empty) && std::strcmp(tag.name, "scheme") == 0)
            loaded = scratch.load(file, &tag);
    if (!loaded) return false;
    // Only keys are assigned, so the nodes of the caller's tree stay where they are.
    copyBindings(scheme, scratch);
    scheme.setName(scratch.name);
    return true;
}

bool FileCommandScheme::load(CMemoryFile& file, XMLTag* schemeTag)
{
    clearKeys();
    if (schemeTag)
        if (const char* text = schemeTag->find("name")) setName(text);
    bool closed = false;
    XMLTag tag;
    while (getXMLTag(file, &tag)) {
        if (tag.kind == XMLTag::Close && std::strcmp(tag.name, "scheme") == 0) {
            closed = true;
            break;
        }
        if (!opening(tag, "key")) continue;
        const char* command = tag.find("command");
        const char* shortcut = tag.find("shortcut");
        if (!command || !shortcut) continue;
        PelornCommand* node = getChild(decodeByteReferences(command));
        if (!node) continue;
        node->addKey(
            PelornKeyCode::fromString(decodeByteReferences(shortcut).c_str(), repeatOf(tag.find("repeat"))));
    }
    addMissingDefaults();
    return closed;
}

} // namespace Qx
