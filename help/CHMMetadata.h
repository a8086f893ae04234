#pragma once
// The help file's own description, read from its "/#WINDOWS", "/#STRINGS" and "/#SYSTEM"
// entries: title, home page, contents and index files and the text encoding that its locale
// implies. The readers take the entries' bytes; every field they read is checked against them.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

// The IANA name of the Windows code page of a locale identifier; null for a locale not listed.
const char* CHMEncodingForLocale(uint32_t lcid);

// Bytes as UTF-8 text in the named encoding (UTF-8 when the name is empty). None when they
// are not text of that encoding. A name that iconv does not know decodes as UTF-8 when the
// bytes are UTF-8, else as ISO-8859-1.
std::optional<std::string> CHMDecodeText(std::string_view bytes, const std::string& encodingName);

// White space and line ends removed from both ends.
std::string CHMTrimmed(const std::string& text);

struct CHMMetadata
{
    // Empty texts are absent ones; an empty encoding name means UTF-8.
    std::string title, homePath, tocPath, indexPath, encodingName;

    // The window entries of "/#WINDOWS" with their strings in "/#STRINGS": fills what is still
    // empty. Either block missing gives nothing.
    void readWindows(const std::optional<std::string_view>& windows,
                     const std::optional<std::string_view>& strings);
    // The records of "/#SYSTEM"; exists tells whether the help file holds an entry (the
    // contents and index named after the compiled file). False when the block is missing.
    bool readSystem(const std::optional<std::string_view>& system,
                    const std::function<bool(const std::string&)>& exists);
};
