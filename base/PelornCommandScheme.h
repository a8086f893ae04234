#pragma once
// Command numbers and the key scheme: a tree of named commands, each with its key bindings.
// The widgets and the editor both resolve keys through it. Main thread only.
#include "base/PelornKeyCode.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace Qx {

// 0 is no command, -1 an ignored command (a separator in menus), 1 the root.
enum PELORN_COMMAND : int32_t
{
    PlaySong = 6,
    Stop = 10,
    Copy = 19,
    Cut = 20,
    Paste = 21,
    Undo = 44,
    SelectChannel = 67,
    // Note entry: C-0 .. E-2, one per semitone.
    C_0 = 95,
    Cs0,
    D_0,
    Ds0,
    E_0,
    F_0,
    Fs0,
    G_0,
    Gs0,
    A_0,
    As0,
    B_0,
    C_1,
    Cs1,
    D_1,
    Ds1,
    E_1,
    F_1,
    Fs1,
    G_1,
    Gs1,
    A_1,
    As1,
    B_1,
    C_2,
    Cs2,
    D_2,
    Ds2,
    E_2,
};
static_assert(E_2 == 123, "the note-entry commands end at 123");

class PelornCommand
{
public:
    PelornCommand() = default;
    PelornCommand(int32_t id, std::string name, std::string title = {})
        : id(id), name(std::move(name)), title(std::move(title))
    {
    }
    virtual ~PelornCommand() = default;

    // Adds a child node and returns it.
    PelornCommand& add(int32_t childId, const std::string& childName, const std::string& childTitle = {});
    void bind(const PelornKeyCode& key) { keys.push_back(key); }

    // The node at a dotted path below this one ("PatternEditor.Pattern"); null when missing.
    PelornCommand* getChild(const std::string& path);
    // The command of this subtree bound to the key (same virtual key, character and modifiers),
    // this node first; a record with id 0 when none. Key-up keys match only with allowKeyUp.
    virtual PelornCommand match_cmd(const PelornKeyCode& key, bool allowKeyUp) const;

    int32_t id = 0;
    std::string name;
    std::string title;
    std::vector<std::shared_ptr<PelornCommand>> children;
    std::vector<PelornKeyCode> keys;
};

class PelornCommandScheme
{
public:
    // The node at path, else each shorter path, else the root; the first that contains the
    // command id answers with that node, else null.
    PelornCommand* match2_cmd(const std::string& path, int32_t id);
    // The key resolved at path (key-up keys with allowKeyUp), falling back to the whole scheme
    // when the path is missing or finds nothing; 0 when nothing matches.
    int32_t resolve(const std::string& path, const PelornKeyCode& key, bool allowKeyUp);

    PelornCommand root{1, ""};
};

// The editor's key scheme.
extern PelornCommandScheme _commands;

} // namespace Qx
