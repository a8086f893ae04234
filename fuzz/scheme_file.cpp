// The key-scheme file that the shortcut editor loads: every scheme element of the bytes read into
// a copy of the live scheme, which takes the copy's bindings only when the last element was read
// whole. The reader promises that a failed file leaves every binding as it was and that the tree
// keeps its shape either way.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "base/MemoryFile.h"
#include "base/PelornCommandScheme.h"
#include "engine/FileCommandScheme.h"

namespace {

void dump(const Qx::PelornCommand& node, std::string& out)
{
    for (const Qx::PelornCommandKey& k : node.keys)
        out += node.path + "=" + k.key.getText(false, false) + "\n";
    for (const Qx::PelornCommand& child : node.children)
        dump(child, out);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > 1u << 20) return 0;
    Qx::_commands.init();
    // A binding of the user's own, which a failed file must keep.
    Qx::_commands.getChild("PatternEditor.Undo")->addKey(Qx::PelornKeyCode::fromString("Ctrl-Alt-u"));
    std::string before;
    dump(Qx::_commands, before);
    std::vector<const char*> paths;
    Qx::_commands.getCommandList(paths);
    const size_t commands = paths.size();

    Qx::CMemoryFile file(data, uint32_t(size));
    const bool loaded = Qx::loadSchemeFile(file, Qx::_commands);
    std::string after;
    dump(Qx::_commands, after);
    if (!loaded && after != before) std::abort();
    paths.clear();
    Qx::_commands.getCommandList(paths);
    if (paths.size() != commands) std::abort();
    for (const char* path : paths)
        for (const Qx::PelornCommandKey& binding : Qx::_commands.getChild(path)->keys)
            if (binding.path != path) std::abort();
    Qx::PelornCommandScheme::checkConflicts();
    return 0;
}
