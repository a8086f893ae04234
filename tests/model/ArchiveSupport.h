#pragma once
// Engines in a temporary user folder, and what the archive tests read back from archives.
#include "base/MemoryFile.h"
#include "engine/Pelorn.h"
#include "model/Zip.h"
#include "tests/model/OutsideTools.h"
#include "tests/support/TempDir.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace QxTest {

class ArchiveTest : public ::testing::Test
{
protected:
    ArchiveTest() : saved(Qx::_global) { Qx::_global = nullptr; }
    ~ArchiveTest() override
    {
        engines.clear();
        Qx::_global = saved;
    }

    Qx::Pelorn& newEngine()
    {
        engines.push_back(std::make_unique<Qx::Pelorn>());
        return *engines.back();
    }

    TempDir dir;
    std::vector<std::unique_ptr<Qx::Pelorn>> engines;

private:
    Qx::Global* saved;
};

// Entry names in directory order; empty when the archive cannot be listed.
inline std::vector<std::string> entryNames(const std::string& archive)
{
    std::vector<std::string> names;
    Qx::ZIP::List list;
    if (Qx::ZIP::listFiles(archive.c_str(), list))
        for (const auto& e : list)
            names.push_back(e.name);
    return names;
}

// The entry names of the archive's nested "Archive.zip".
inline std::vector<std::string> historyNames(const std::string& archive, const std::string& scratch)
{
    if (!Qx::ZIP::unzip(archive.c_str(), scratch.c_str(), "Archive.zip")) return {};
    return entryNames(scratch);
}

// The history name of the archive's "Module.xml" as the entry records its date.
inline std::string moduleStamp(const std::string& archive, int* seconds = nullptr)
{
    Qx::ZIP::List list;
    if (!Qx::ZIP::listFiles(archive.c_str(), list)) return {};
    for (const auto& e : list) {
        if (std::string(e.name) != "Module.xml" || !e.info) continue;
        const auto& i = *e.info;
        if (seconds) *seconds = i.second;
        char name[64];
        std::snprintf(name, sizeof name, "Module_%.4d-%.2d-%.2d_%.2dh%.2dm%.2d.xml", i.year, i.month + 1,
                      i.day, i.hour, i.minute, i.second);
        return name;
    }
    return {};
}

// The text of one entry; empty when it cannot be extracted.
inline std::string entryText(const std::string& archive, const char* entry)
{
    Qx::CMemoryFile out;
    if (!Qx::ZIP::unzip(archive.c_str(), &out, entry)) return {};
    return std::string(reinterpret_cast<const char*>(out.data), out.size);
}

// Every archive a save writes must satisfy the outside readers.
inline void expectCleanArchive(const std::string& archive, const std::string& scratch,
                               const char* document = "Module.xml")
{
    std::string out;
    EXPECT_EQ(runTool("unzip -t " + shellQuote(archive), &out), 0) << out;
    EXPECT_EQ(runTool("python3 -c 'import zipfile,sys; z=zipfile.ZipFile(sys.argv[1]); "
                      "sys.exit(1 if z.testzip() else 0)' " +
                          shellQuote(archive),
                      &out),
              0)
        << out;
    ASSERT_TRUE(Qx::ZIP::unzip(archive.c_str(), scratch.c_str(), document));
    EXPECT_EQ(runTool("xmllint --noout " + shellQuote(scratch), &out), 0) << out;
}

} // namespace QxTest
