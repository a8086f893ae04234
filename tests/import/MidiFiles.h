#pragma once
// Standard MIDI Files for the import and export tests: built byte by byte where a test is about
// the bytes, encoded by csvmidi from midicsv's text where it is about the music, and read back by
// midicsv, the outside reference (Debian's midicsv package).
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "engine/Pelorn.h"
#include "import/Import.h"
#include "platform/coremidi/MIDIBackend.h"
#include "tests/import/ImportSupport.h"
#include "tests/import/ModuleBytes.h"
#include "tests/support/SharedObjectHold.h"
#include "tests/support/TempDir.h"

namespace QxTest {

inline Bytes vlq(uint32_t v)
{
    Bytes out{uint8_t(v & 0x7F)};
    while (v >>= 7)
        out.insert(out.begin(), uint8_t(0x80 | (v & 0x7F)));
    return out;
}

inline void putBE(Bytes& b, uint32_t v, int bytes)
{
    for (int i = bytes - 1; i >= 0; i--)
        b.push_back(uint8_t(v >> (8 * i)));
}

// "MThd", length 6, format, track count and division.
inline Bytes smfHeader(int format, int tracks, int division)
{
    Bytes b{'M', 'T', 'h', 'd'};
    putBE(b, 6, 4);
    putBE(b, uint32_t(format), 2);
    putBE(b, uint32_t(tracks), 2);
    putBE(b, uint32_t(division), 2);
    return b;
}

// A chunk of any id around its data, with its length.
inline Bytes chunk(const char* id, const Bytes& data)
{
    Bytes b(id, id + 4);
    putBE(b, uint32_t(data.size()), 4);
    append(b, data);
    return b;
}

inline Bytes smf(int format, int division, const std::vector<Bytes>& tracks)
{
    Bytes b = smfHeader(format, int(tracks.size()), division);
    for (const Bytes& t : tracks)
        append(b, chunk("MTrk", t));
    return b;
}

inline Bytes readBytes(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), {});
}

// The file csvmidi encodes from the text (midicsv's records); fails the test on any complaint.
inline Bytes csvmidi(const std::string& csv)
{
    TempDir dir;
    const std::string in = dir.file("in.csv"), out = dir.file("out.mid");
    EXPECT_TRUE(writeFile(in, csv));
    const std::string command = "csvmidi -z '" + in + "' '" + out + "'";
    EXPECT_EQ(std::system(command.c_str()), 0) << csv;
    return readBytes(out);
}

// midicsv's records of a file, one per line; empty when midicsv refuses it.
inline std::vector<std::string> midicsv(const std::string& path)
{
    std::vector<std::string> lines;
    const std::string command = "midicsv '" + path + "' 2>/dev/null";
    FILE* pipe = popen(command.c_str(), "r");
    if (!pipe) return lines;
    char line[1024];
    while (std::fgets(line, sizeof line, pipe)) {
        std::string text(line);
        while (!text.empty() && (text.back() == '\n' || text.back() == '\r'))
            text.pop_back();
        lines.push_back(text);
    }
    if (pclose(pipe) != 0) lines.clear();
    return lines;
}

// The comma-separated fields of a midicsv record, blanks around them removed.
inline std::vector<std::string> fields(const std::string& record)
{
    std::vector<std::string> out;
    size_t from = 0;
    while (from < record.size()) {
        const size_t comma = std::min(record.find(',', from), record.size());
        size_t a = from, z = comma;
        while (a < z && record[a] == ' ')
            a++;
        while (z > a && record[z - 1] == ' ')
            z--;
        out.emplace_back(record, a, z - a);
        from = comma + 1;
    }
    return out;
}

// A suite whose tests share one engine (an engine takes long to make), with the readers
// installed and MIDI going to a recording backend.
class MidiEngineTest : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        shared = new SharedObjectHold;
        Qx::Import::install();
        Platform::MIDI::setBackend(&backend());
        engine = new Qx::Pelorn;
    }
    static void TearDownTestSuite()
    {
        delete engine;
        engine = nullptr;
        delete shared;
        shared = nullptr;
        Platform::MIDI::setBackend(nullptr);
    }
    static Platform::MIDI::RecordingBackend& backend()
    {
        static Platform::MIDI::RecordingBackend b;
        return b;
    }

    static inline SharedObjectHold* shared = nullptr;
    static inline Qx::Pelorn* engine = nullptr;
};

} // namespace QxTest
