/*
 * Steps through a document held in memory, tag by tag, for readers that know which elements they
 * expect. The file's read position is the only state: skipTo pulls tags through next, and readText
 * takes the characters between two tags and leaves the position on the '<', where the next tag
 * read begins.
 */
#include "model/ElementIO.h"

#include <cstring>

#include "base/MemoryFile.h"
#include "model/XMLTag.h"

namespace Qx::Element {

bool opens(const XMLTag& tag)
{
    return tag.kind == XMLTag::Open || tag.kind == XMLTag::Empty;
}

bool opens(const XMLTag& tag, const char* name)
{
    return opens(tag) && std::strcmp(tag.name, name) == 0;
}

bool closes(const XMLTag& tag, const char* name)
{
    return tag.kind == XMLTag::Close && std::strcmp(tag.name, name) == 0;
}

bool next(CMemoryFile& file, XMLTag& tag)
{
    while (!file.atEnd()) {
        const unsigned char* before = file.cursor();
        if (getXMLTag(file, &tag)) return true;
        // A failed read that moved on has passed damaged markup and is worth another try; one that
        // did not move would repeat forever.
        if (file.cursor() == before) return false;
    }
    return false;
}

bool skipTo(CMemoryFile& file, const char* name)
{
    XMLTag tag;
    while (next(file, tag))
        if (closes(tag, name)) return true;
    return false;
}

std::string readText(CMemoryFile& file, std::size_t limit)
{
    const std::size_t left = file.remaining();
    const void* lt = left ? std::memchr(file.cursor(), '<', left) : nullptr;
    if (!lt) {
        file.skip(left);
        return {};
    }
    const auto* stop = static_cast<const unsigned char*>(lt);
    std::string text(reinterpret_cast<const char*>(file.cursor()),
                     std::min<std::size_t>(stop - file.cursor(), limit));
    // The position goes to the '<' even when `limit` cut the text, so the rest is not read as
    // markup.
    file.moveTo(stop);
    // The text may hold NUL bytes; the unescaped text ends at the first one.
    const std::size_t length = filterXMLText(text.c_str(), text.data(), kXMLElementText, text.size() + 1);
    text.resize(length);
    return text;
}

} // namespace Qx::Element
