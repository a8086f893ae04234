#pragma once
// Writing elements to text and reading them back from a memory file.
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>

#include <gtest/gtest.h>

#include "base/MemoryFile.h"
#include "model/XMLTag.h"

namespace QxTest {

// What a writer puts into a stream.
inline std::string written(const std::function<void(FILE*)>& write)
{
    char* data = nullptr;
    std::size_t size = 0;
    FILE* file = open_memstream(&data, &size);
    write(file);
    std::fclose(file);
    std::string text(data, size);
    std::free(data);
    return text;
}

// A document in a memory file; first() reads the start tag that an element reader continues from.
class Document
{
public:
    explicit Document(std::string t) : text(std::move(t)), file(text.data(), uint32_t(text.size())) {}
    Qx::XMLTag* first()
    {
        EXPECT_NE(Qx::getXMLTag(file, &tag), nullptr);
        return &tag;
    }

    std::string text;
    Qx::CMemoryFile file;
    Qx::XMLTag tag;
};

} // namespace QxTest
