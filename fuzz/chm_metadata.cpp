// The help file's description readers on any bytes: "/#WINDOWS", "/#STRINGS" and "/#SYSTEM"
// without chmlib. The input is u16 length of the windows block, u16 length of the strings
// block, then the windows, strings and system blocks; a block the input does not reach is
// missing. Every text read must be UTF-8.
#include <cstdint>
#include <optional>
#include <string_view>

#include "help/CHMMetadata.h"
#include "platform/foundation/UTF8.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > 1u << 20) return 0;
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    auto block = [&](size_t& at, size_t length) -> std::optional<std::string_view> {
        if (at > input.size() || length > input.size() - at) return std::nullopt;
        const std::string_view b = input.substr(at, length);
        at += length;
        return b;
    };
    size_t at = 4;
    const size_t windowsLength = size >= 2 ? size_t(data[0] | data[1] << 8) : 0;
    const size_t stringsLength = size >= 4 ? size_t(data[2] | data[3] << 8) : 0;
    const auto windows = block(at, windowsLength);
    const auto strings = block(at, stringsLength);
    const auto system = at <= input.size() ? std::optional<std::string_view>(input.substr(at)) : std::nullopt;

    CHMMetadata m;
    m.readWindows(windows, strings);
    m.readSystem(system, [](const std::string& path) { return path.size() % 2 == 0; });
    for (const std::string* text : {&m.title, &m.homePath, &m.tocPath, &m.indexPath, &m.encodingName})
        if (!Platform::Foundation::isValidUTF8(*text)) __builtin_trap();
    if (!m.title.empty() && CHMTrimmed(m.title) != m.title) __builtin_trap();
    return 0;
}
