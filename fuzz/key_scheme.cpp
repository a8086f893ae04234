// The key scheme and preferences readers: the bytes read as "Quorvalen.ini" tag by tag, the
// settings tag into a record and the scheme element into the live scheme, as the engine reads
// the file. The reader promises a tree with its shape intact, bindings on the commands they
// name, a bounded name, and lookups that answer for any path a formula might give.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "base/MemoryFile.h"
#include "base/PelornCommandScheme.h"
#include "engine/PelornPreferences.h"
#include "model/XMLTag.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > 1u << 20) return 0;
    Qx::_commands.init();
    Qx::PelornPreferences preferences;
    Qx::CMemoryFile file(data, uint32_t(size));
    Qx::XMLTag tag;
    while (Qx::getXMLTag(file, &tag)) {
        if (tag.kind == Qx::XMLTag::Close) continue;
        if (std::strcmp(tag.name, "preferences") == 0) preferences.load(&tag);
        if (std::strcmp(tag.name, "scheme") == 0) {
            Qx::_commands.load(file, &tag);
            Qx::_commands.removeDeprecated(preferences.version);
        }
    }
    if (std::strlen(Qx::_commands.name) >= Qx::PelornCommandScheme::kNameSize) std::abort();
    if (std::strlen(preferences.projectpath) >= sizeof preferences.projectpath) std::abort();

    std::vector<const char*> paths;
    Qx::_commands.getCommandList(paths);
    if (paths.size() != 151) std::abort();
    for (const char* path : paths)
        for (const Qx::PelornCommandKey& binding : Qx::_commands.getChild(path)->keys)
            if (binding.path != path) std::abort();
    Qx::PelornCommandScheme::checkConflicts();

    // The same bytes as a context path and as a key text.
    const std::string text(reinterpret_cast<const char*>(data), size);
    const Qx::PelornKeyCode key = Qx::PelornKeyCode::fromString(text.c_str(), 0);
    if (!Qx::PelornCommandScheme::match2_cmd(text.c_str(), key, true)) std::abort();
    if (!Qx::PelornCommandScheme::match2_cmd(text.c_str(), Qx::Copy)) std::abort();
    if (key.getText(false, false).size() > 31) std::abort();
    key.getPitch();
    return 0;
}
