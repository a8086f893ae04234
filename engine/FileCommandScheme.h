#pragma once
// The live key scheme with its file form: the command tree of the base floor, read from a
// "scheme" element through the tag reader. Main thread only.
#include "base/PelornCommandScheme.h"

namespace Qx {

class FileCommandScheme final : public PelornCommandScheme
{
public:
    // Bindings whose command is missing, or whose tag lacks "command" or "shortcut", are dropped;
    // a "repeat" that is no number reads as 0. Character references (&#167; or &#xA7;) in the
    // values read as the byte they name, as do raw bytes. The data ending before the closing
    // tag keeps what was read and answers false; the defaults step runs either way.
    bool load(CMemoryFile& file, XMLTag* schemeTag) override;
};

// Reads a key-scheme file: every open or empty "scheme" tag in it is read into a copy of
// `scheme`, the last one's answer counting; only when that is true do the copy's bindings and
// name replace those of `scheme`, so that a bad file leaves every binding as it was.
bool loadSchemeFile(CMemoryFile& file, PelornCommandScheme& scheme);

// Turns the character references of bytes (up to 255) in text into those bytes; anything else
// stays as it is.
std::string decodeByteReferences(const char* text);

} // namespace Qx
