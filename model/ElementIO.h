#pragma once
// Helpers of the element readers of the song model on top of the tag reader.
#include <cstddef>
#include <string>

namespace Qx {

class CMemoryFile;
struct XMLTag;

namespace Element {

// The tag is an open or empty-element tag (of that name).
bool opens(const XMLTag& tag);
bool opens(const XMLTag& tag, const char* name);
// The tag is the close tag of that name.
bool closes(const XMLTag& tag, const char* name);
// The next tag, passing over malformed ones, so that one damaged tag costs only itself; false only
// at the end of the data.
bool next(CMemoryFile& file, XMLTag& tag);
// Reads tags up to the close tag of that name; false when the data ends first.
bool skipTo(CMemoryFile& file, const char* name);
// The element text from the read position up to the next '<' (where the position stops),
// unescaped and cut to `limit` characters; empty, with the position at the end, when no '<' follows.
std::string readText(CMemoryFile& file, std::size_t limit);

} // namespace Element
} // namespace Qx
