// The synthesiser's preset bank and parameter tables.
#include "base/MemoryFile.h"
#include "dsp/V2.h"
#include "formula/PelornParser.h"

#include "tests/support/TempDir.h"

#include <gtest/gtest.h>

#include <cstring>
#include <set>
#include <string>
#include <vector>

namespace {

using Bytes = std::string;

// Lowest byte first, whatever the host's byte order: the patch data length 128 * 855 = 109440
// becomes 80 AB 01 00 in hex.
void putU32(Bytes& b, uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        b.push_back(char(v >> (8 * i)));
}

// Parameters a version-V file carries, in table order.
bool present(int row, int version)
{
    return V2::params[row].version <= version;
}

// A patch of today's layout in version V's layout: the rows V lacks are left out, and each
// destination counts only the rows V has.
Bytes storePatch(const V2::PatchBinary& p, int version)
{
    // The parameters come first, then one count byte, then all 255 three-byte entries whatever the
    // count says, so a version 6 patch takes 89 + 1 + 765 = 855 bytes. Entries beyond the count
    // are converted too, because the tests compare them after loading.
    Bytes b;
    for (int j = 0; j < V2::kStoredParams; ++j)
        if (present(j, version)) b.push_back(char(p.params[j]));
    b.push_back(char(p.count));
    for (int e = 0; e < V2::kStoredModulations; ++e) {
        V2::Modulation m = p.modulations[e];
        // Version 0 lacks 5 of the rows below 37, so destination 37 is stored as 32, and loading
        // has to undo this. Each row below the destination is looked up in the table, so a
        // destination must not exceed the number of rows.
        int lacking = 0;
        for (int j = 0; j < m.destination; ++j)
            lacking += !present(j, version);
        m.destination = uint8_t(m.destination - lacking);
        b.append(reinterpret_cast<const char*>(&m), 3);
    }
    return b;
}

struct Bank
{
    char names[128][32] = {};
    std::vector<V2::PatchBinary> patches = std::vector<V2::PatchBinary>(128, V2::defaultPatch);
    uint8_t globals[23] = {};
};

// A bank file: names, patch data, globals in version V's layout, then speech when given.
Bytes writeBank(const Bank& bank, int version, const Bytes* speech = nullptr)
{
    // No version number goes into a bank. A reader can tell the version only from the two lengths
    // written here, that of the patch data and that of the globals. Without speech its length
    // field is left out as well, and the file ends with the globals.
    Bytes b = "v2p0";
    b.append(&bank.names[0][0], sizeof bank.names);
    Bytes data;
    for (const V2::PatchBinary& p : bank.patches)
        data += storePatch(p, version);
    putU32(b, uint32_t(data.size()));
    b += data;
    Bytes g;
    for (int i = 0; i < V2::kGlobals; ++i)
        if (V2::globalParams[i].version <= version) g.push_back(char(bank.globals[i]));
    putU32(b, uint32_t(g.size()));
    b += g;
    if (speech) {
        putU32(b, uint32_t(speech->size()));
        b += *speech;
    }
    return b;
}

// Today's patch that holds only what version V carries, the rest the default patch's.
V2::PatchBinary patchFor(int seed, int version)
{
    V2::PatchBinary p = V2::defaultPatch;
    for (int j = 0; j < V2::kStoredParams; ++j)
        if (present(j, version)) p.params[j] = uint8_t((seed * 31 + j * 7) % 128);
    // This is only an upper limit. The loop walks down from row 87 and takes only rows the version
    // has, since a missing row could not be stored as a destination; count then drops to the
    // number found. Seed 11 in version 6 has a limit of 1 and first matches row 79, as (79 + 11) %
    // 9 = 0, which gives source 79 % 13 = 1 and amount 11.
    p.count = uint8_t(seed % 5);
    int e = 0;
    for (int j = 87; j >= 0 && e < p.count; --j)
        if (present(j, version) && (j + seed) % 9 == 0)
            p.modulations[e++] = {uint8_t(j % 13), uint8_t(seed % 128), uint8_t(j)};
    p.count = uint8_t(e);
    return p;
}

struct Loaded
{
    bool ok;
    bool released;
};

Loaded load(V2::Presets& presets, const Bytes& bytes)
{
    Qx::CMemoryFile file;
    file.allocate(uint32_t(bytes.size()));
    // The copy has exactly the size of the input, so reading past it leaves the allocation. An
    // empty input skips memcpy, which must not be given a null pointer even for 0 bytes.
    if (!bytes.empty()) std::memcpy(file.data, bytes.data(), bytes.size());
    const bool ok = presets.load(file);
    return {ok, file.data == nullptr};
}

Bank sampleBank(int version)
{
    Bank bank;
    for (int i = 0; i < 128; ++i) {
        std::snprintf(bank.names[i], 32, "Patch %d of v%d", i, version);
        bank.patches[i] = patchFor(i + version, version);
    }
    // What the version lacks is set to its default here, as patchFor does for the patches, so the
    // bank describes the expected result of loading and can be compared whole.
    for (int i = 0; i < 23; ++i)
        bank.globals[i] = uint8_t(V2::globalParams[i].version <= version ? 10 + i : V2::defaultGlobals[i]);
    return bank;
}

} // namespace

TEST(V2Presets, TheEmptyBankHoldsDefaultPatchesGlobalsSizesAndTheFirstSpeechText)
{
    V2::Presets presets;
    EXPECT_EQ(V2::Presets::kMapSize, 111319u);
    for (int i = 0; i < 128; ++i) {
        // The map opens with 128 four-byte offsets, hence 512, and the 855-byte patches follow one
        // after the other: patch 127 starts at 512 + 127 * 855 = 109097.
        EXPECT_EQ(presets.map()->offsets[i], 512u + 855u * unsigned(i));
        char name[32];
        std::snprintf(name, sizeof name, "Init Patch #%03d", i);
        EXPECT_STREQ(presets.names[i], name);
        EXPECT_EQ(std::memcmp(&presets.patch(i), &V2::defaultPatch, 855), 0) << i;
    }
    EXPECT_EQ(std::memcmp(&presets.spare(), &V2::defaultPatch, 855), 0);

    // The default patch: the table column, three modulation entries, zeros elsewhere.
    const uint8_t column[89] = {64, 64,  1,  0,   64,  64, 0,  128, 0, 0,  64, 64, 0,  128, 0,   0,  64,  64,
                                0,  128, 1,  128, 0,   0,  64, 0,   0, 64, 0,  32, 0,  64,  0,   0,  128, 64,
                                1,  0,   0,  0,   128, 64, 0,  128, 1, 1,  0,  64, 0,  2,   128, 1,  1,   0,
                                64, 0,   2,  128, 0,   0,  0,  0,   0, 0,  0,  0,  0,  0,   0,   32, 100, 64,
                                64, 64,  32, 32,  0,   0,  64, 0,   0, 1,  2,  90, 32, 20,  64,  64, 1};
    const V2::PatchBinary& d = V2::defaultPatch;
    EXPECT_EQ(std::memcmp(d.params, column, 89), 0);
    EXPECT_EQ(d.count, 3);
    const uint8_t entries[9] = {0, 128, 37, 1, 128, 50, 7, 128, 59};
    EXPECT_EQ(std::memcmp(d.modulations, entries, 9), 0);
    for (int e = 3; e < 255; ++e)
        EXPECT_EQ(d.modulations[e].source | d.modulations[e].amount | d.modulations[e].destination, 0) << e;

    const uint8_t globals[23] = {64,  64, 32, 127, 100, 80, 64, 64, 0,  0,  64, 0,
                                 127, 0,  0,  1,   2,   90, 32, 20, 64, 64, 0};
    EXPECT_EQ(std::memcmp(presets.globals, globals, 23), 0);
    EXPECT_EQ(presets.highestVersion, 6);
    // Patch bytes and globals bytes for each version. A patch is 766 bytes of count and entries
    // plus the version's parameters, 68 in version 0 and 89 in version 6. Neither column is enough
    // alone: versions 3 and 4 share 849, versions 4 and 5 share 22, but each pair occurs only
    // once.
    const uint32_t sizes[7][2] = {{834, 12}, {844, 21}, {848, 21}, {849, 21},
                                  {849, 22}, {851, 22}, {855, 23}};
    for (int v = 0; v < 7; ++v) {
        EXPECT_EQ(presets.patchSizes[v], sizes[v][0]) << v;
        EXPECT_EQ(presets.globalSizes[v], sizes[v][1]) << v;
    }
    const int groups[17] = {0, 2, 8, 14, 20, 23, 26, 28, 32, 38, 44, 51, 58, 68, 72, 79, 88};
    const int globalGroups[5] = {0, 4, 11, 13, 22};
    EXPECT_EQ(std::memcmp(presets.groupParams, groups, sizeof groups), 0);
    EXPECT_EQ(std::memcmp(presets.groupGlobals, globalGroups, sizeof globalGroups), 0);
    EXPECT_STREQ(presets.texts[0],
                 "!DHAX_ !kwIH_k !br4AH_UHn !fAA_ks !jAH_mps !OW!vER_ !DHAX_ !lEY!zIY_ !dAA_g ");
    EXPECT_STREQ(presets.texts[1], "");

    presets.patch(7).params[0] = 3;
    std::strcpy(presets.names[7], "Changed");
    presets.current = 7;
    presets.initPatch();
    EXPECT_STREQ(presets.names[7], "Init Patch #007");
    EXPECT_EQ(std::memcmp(&presets.patch(7), &V2::defaultPatch, 855), 0);
}

TEST(V2Tables, RowsCarryTheirColumnsAndValueNames)
{
    struct Row
    {
        int index;
        const char* name;
        int version, kind, def, min, max, mod;
        // Null means that the row has no value names at all, an empty string that it has an empty
        // list; the loop over the patch rows tells the two apart.
        const char* names;
    };
    const Row rows[] = {
        {0, "pan", 0, 1, 64, 0, 127, 1, nullptr},
        {3, "osc1.ring", 2, 0, 0, 0, 1, 0, ""},
        {8, "osc2.mode", 0, 2, 0, 0, 7, 0, "Off|Saw/Tri|Pulse|Sin|Noise|XX|AuxA|AuxB"},
        // Every mode a keyword stores lies in the range: the Moog band-pass and notch, the cubic.
        {23, "filter2.mode", 0, 2, 0, 0, 9, 0, "Off|Low|Band|High|Notch|All|MoogL|MoogH|MoogB|MoogN"},
        {26, "filter.routing", 0, 2, 0, 0, 2, 0, "!single|serial|parallel"},
        {28, "distortion.mode", 0, 2, 0, 0, 12, 0, "Off|OD|Clip|Crush|Dec|LPF|BPF|HPF|NoF|APF|MoL|MoH|Cubic"},
        {51, "lfo2.mode", 0, 2, 0, 0, 4, 0, "Saw|Tri|Pulse|Sin|S+H"},
        {53, "lfo2.oneshot", 0, 2, 0, 0, 2, 0, "!Off|On"},
        {56, "lfo2.polarity", 5, 2, 0, 0, 2, 0, "!+|-|\u00b1"},
        {58, "sync", 0, 2, 0, 0, 2, 0, "!None|Osc|Full"},
        {60, "mixer.auxarcv", 6, 1, 0, 0, 127, 1, nullptr},
        {66, "mixer.routing", 0, 2, 0, 0, 1, 0, "!Dis -> Cho|Cho -> Dis"},
        {74, "delay.time0", 0, 1, 0, 1, 127, 1, nullptr},
        {79, "compressor.mode", 1, 2, 0, 0, 2, 0, "!Off|Peak|RMS"},
        {80, "compressor.stereo", 1, 2, 0, 0, 1, 0, "!Mono|Stereo"},
        {82, "compressor.lookahead", 1, 1, 0, 0, 10, 1, nullptr},
        {87, "compressor.gain", 1, 1, 64, 0, 127, 1, nullptr},
        {88, "polyphony", 0, 1, 0, 1, 16, 0, nullptr},
    };
    for (const Row& r : rows) {
        const V2::PARAM& p = V2::params[r.index];
        SCOPED_TRACE(r.name);
        EXPECT_STREQ(p.name, r.name);
        EXPECT_EQ(p.version, r.version);
        EXPECT_EQ(p.kind, r.kind);
        EXPECT_EQ(p.defaultValue, r.def);
        EXPECT_EQ(p.min, r.min);
        EXPECT_EQ(p.max, r.max);
        EXPECT_EQ(p.modTarget, r.mod);
        EXPECT_EQ(p.reserved, 0);
        if (r.names) {
            EXPECT_STREQ(p.valueNames, r.names);
        } else
            EXPECT_EQ(p.valueNames, nullptr);
    }
    const Row globals[] = {
        {2, "reverb.lowcut", 4, 1, 0, 0, 127, 0, nullptr},
        {14, "compressor.couple", 1, 2, 0, 0, 1, 0, "!Mono|Stereo"},
        {15, "compressor.autogain", 1, 2, 0, 0, 1, 0, "!Off|On"},
        {21, "compressor.gain", 1, 1, 64, 0, 127, 0, nullptr},
        {22, "DUMMY", 6, 0, 0, 0, 3, 0, ""},
    };
    for (const Row& r : globals) {
        const V2::PARAM& p = V2::globalParams[r.index];
        SCOPED_TRACE(r.name);
        EXPECT_STREQ(p.name, r.name);
        EXPECT_EQ(p.version, r.version);
        EXPECT_EQ(p.kind, r.kind);
        EXPECT_EQ(p.defaultValue, r.def);
        EXPECT_EQ(p.max, r.max);
        if (r.names) {
            EXPECT_STREQ(p.valueNames, r.names);
        }
    }
}

TEST(V2Tables, CheckMapsLFOValuesOnly)
{
    // Off, then sine, saw, triangle, pulse, square (a pulse) and noise (sample and hold).
    const int mapped[7] = {160, 194, 191, 192, 193, 193, 195};
    // The results 191 to 195 follow the LFO mode list Saw, Tri, Pulse, Sin, S+H, so sine, 161,
    // becomes 191 + 3 = 194 and noise, 166, becomes 195. Off stays 160. The mapping holds for rows
    // 49 and 57 too, not only for a mode row such as 51.
    for (int row : {44, 49, 51, 57})
        for (int v = 160; v <= 166; ++v)
            EXPECT_EQ(V2::params[row].check(v), mapped[v - 160]) << row << " " << v;
    for (int row : {0, 2, 20, 58, 87})
        for (int v : {0, 159, 160, 163, 166, 167})
            EXPECT_EQ(V2::params[row].check(v), v) << row;
    EXPECT_EQ(V2::params[44].check(167), 167);
}

TEST(V2Tables, NamePathsAreDistinctAndSpellTheirNamesInFormulaKeywords)
{
    std::set<uint32_t> seen;
    auto checkRow = [&](const V2::PARAM& p, bool patch) {
        SCOPED_TRACE(p.name);
        EXPECT_EQ(p.path[3], 0);
        if (std::strcmp(p.name, "DUMMY") == 0) return;
        std::string name = p.name;
        // The name is split at its dots, and each word must be the keyword that the path entry at
        // the same position indexes; 0 marks an unused position. After the last word dot equals
        // the length, so at moves one past it and the loop ends. A failing ASSERT leaves only the
        // lambda, and the remaining rows are still checked.
        size_t part = 0, at = 0;
        for (; at <= name.size(); ++part) {
            size_t dot = name.find('.', at);
            if (dot == std::string::npos) dot = name.size();
            std::string word = name.substr(at, dot - at);
            if (word == "pan") word = "panning";
            ASSERT_LT(part, 3u);
            ASSERT_NE(p.path[part], 0);
            EXPECT_STREQ(Qx::Formula::keywords[p.path[part]].name, word.c_str());
            at = dot + 1;
        }
        for (; part < 3; ++part)
            EXPECT_EQ(p.path[part], 0);
        if (patch) {
            // The indices are packed into one number: {1, 18, 0} gives 1 + 18 * 256 = 4609.
            // Globals are left out, since names such as compressor.gain stand in both tables and
            // lead to the same path.
            EXPECT_TRUE(seen.insert(uint32_t(p.path[0]) | p.path[1] << 8 | p.path[2] << 16).second);
        }
    };
    for (const V2::PARAM& p : V2::params)
        checkRow(p, true);
    for (const V2::PARAM& p : V2::globalParams)
        checkRow(p, false);
    const uint8_t osc1Mode[3] = {1, 18, 0}, mixerDist[3] = {12, 7, 18};
    EXPECT_EQ(std::memcmp(V2::params[2].path, osc1Mode, 3), 0);
    EXPECT_EQ(std::memcmp(V2::params[68].path, mixerDist, 3), 0);
}

TEST(V2Presets, BanksOfEveryVersionLoadBackTheirNamesGlobalsAndPatches)
{
    for (int version = 0; version <= 6; ++version) {
        SCOPED_TRACE(version);
        const Bank bank = sampleBank(version);
        const Bytes speech = "hello";
        V2::Presets presets;
        const Loaded r = load(presets, writeBank(bank, version, &speech));
        ASSERT_TRUE(r.ok);
        EXPECT_TRUE(r.released);
        for (int i = 0; i < 128; ++i) {
            EXPECT_STREQ(presets.names[i], bank.names[i]);
            // All 855 bytes are compared, so the entries beyond count must come back right too,
            // with their destinations moved up to today's rows.
            EXPECT_EQ(std::memcmp(&presets.patch(i), &bank.patches[i], 855), 0) << i;
        }
        EXPECT_EQ(std::memcmp(presets.globals, bank.globals, 23), 0);
        EXPECT_STREQ(presets.texts[0], "hello");
    }
}

TEST(V2Presets, OlderBanksTakeTheDefaultsOfNewerParametersAndMoveTheirDestinations)
{
    struct Case
    {
        int version;
        uint8_t stored, today;
    };
    // Stored 32 in version 0 is today's row 37, because 5 newer rows now stand before it. 75 lies
    // beyond the 68 rows of version 0 and still moves by all 21 missing ones, to 96. In version 6
    // nothing moves.
    const Case cases[] = {{0, 1, 2},   {0, 32, 37}, {0, 44, 50}, {0, 52, 59},
                          {0, 75, 96}, {5, 60, 64}, {6, 60, 60}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "v" << c.version << " dest " << int(c.stored));
        Bytes b = "v2p0" + Bytes(4096, 'n');
        Bytes data;
        for (int i = 0; i < 128; ++i) {
            Bytes p(V2::Presets().patchSizes[c.version], '\x05');
            // The count byte sits 1 + 255 * 3 = 766 bytes before the end in each version, so
            // counting from the end works for all of them. The first entry's source, amount and
            // destination follow it.
            p[p.size() - 766] = 1; // count
            p[p.size() - 765] = 2;
            p[p.size() - 764] = 100;
            p[p.size() - 763] = char(c.stored);
            data += p;
        }
        putU32(b, uint32_t(data.size()));
        b += data;
        const int g = c.version == 0 ? 12 : c.version < 4 ? 21 : c.version < 6 ? 22 : 23;
        putU32(b, uint32_t(g));
        b += Bytes(size_t(g), '\x07');
        V2::Presets presets;
        ASSERT_TRUE(load(presets, b).ok);
        const V2::PatchBinary& p = presets.patch(9);
        EXPECT_EQ(p.count, 1);
        EXPECT_EQ(p.modulations[0].destination, c.today);
        for (int j = 0; j < 89; ++j)
            EXPECT_EQ(p.params[j], V2::params[j].version <= c.version ? 5 : V2::defaultPatch.params[j]) << j;
        EXPECT_EQ(presets.names[0][31], 0) << "names end inside their 32 bytes";
    }
}

TEST(V2Presets, TheVersionComesFromThePatchAndGlobalsSizes)
{
    struct Case
    {
        uint32_t patchBytes, globalBytes;
        int version; // -1: no version matches
    };
    // 849 bytes fit versions 3 and 4, so the globals decide. 855 and 22 both exist but not as a
    // pair, and 850 is no version's patch size, so both are refused.
    const Case cases[] = {{849, 21, 3}, {849, 22, 4},  {834, 12, 0},
                          {855, 23, 6}, {855, 22, -1}, {850, 22, -1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.patchBytes << "/" << c.globalBytes);
        Bytes b = "v2p0";
        Bytes names(4096, 0);
        std::memcpy(names.data(), "From the file", 13);
        b += names;
        Bytes data;
        for (int i = 0; i < 128; ++i) {
            Bytes p(c.patchBytes, '\x06');
            p[p.size() - 766] = 0;
            data += p;
        }
        putU32(b, uint32_t(data.size()));
        b += data;
        putU32(b, c.globalBytes);
        b += Bytes(c.globalBytes, '\x09');
        V2::Presets presets;
        const Loaded r = load(presets, b);
        EXPECT_EQ(r.ok, c.version >= 0);
        EXPECT_TRUE(r.released);
        // A bank of no version is refused by its probe, before anything of it is taken over: the
        // names stay those of the patches the bank keeps.
        EXPECT_STREQ(presets.names[0], c.version >= 0 ? "From the file" : "Init Patch #000");
        if (c.version < 0) continue;
        EXPECT_EQ(presets.patch(0).params[0], 6);
        // reverb.lowcut arrives with version 4.
        EXPECT_EQ(presets.globals[2], c.version >= 4 ? 9 : V2::defaultGlobals[2]);
        EXPECT_EQ(presets.patch(0).params[27], c.version >= 3 ? 6 : V2::defaultPatch.params[27]);
    }
}

TEST(V2Presets, GlobalsAndSpeechAtTheEndOfTheFile)
{
    Bank bank = sampleBank(6);
    const Bytes full = writeBank(bank, 6);
    // Ends after the patches: previous globals stay, speech is emptied.
    {
        V2::Presets presets;
        presets.globals[0] = 99;
        // The cut falls right after the 128 patches, before the length of the globals. The 99 is a
        // marker that loading must leave in place.
        ASSERT_TRUE(load(presets, full.substr(0, 4 + 4096 + 4 + 128 * 855)).ok);
        EXPECT_EQ(presets.patch(5).params[3], bank.patches[5].params[3]);
        EXPECT_EQ(presets.globals[0], 99);
        EXPECT_STREQ(presets.texts[0], "");
    }
    // A speech block above 16384 bytes is cut to the text block, each text ending in it.
    {
        // The block is 64 texts of 256 bytes, 16384 in all. The input has no zero byte, so the
        // loader itself has to end each text at its last byte, leaving 255 characters; otherwise a
        // text would run on into the next.
        Bytes speech(20000, 'a');
        V2::Presets presets;
        ASSERT_TRUE(load(presets, writeBank(bank, 6, &speech)).ok);
        for (int t = 0; t < 64; ++t)
            EXPECT_EQ(std::strlen(presets.texts[t]), 255u) << t;
    }
    // A modulation count of 255 skips nothing after the entries.
    {
        Bank many = bank;
        // The last patch is used because the length of the globals follows it directly: any extra
        // skip that depends on the count would spoil the globals.
        many.patches[127].count = 255;
        for (auto& m : many.patches[127].modulations)
            m = {1, 2, 3};
        V2::Presets presets;
        ASSERT_TRUE(load(presets, writeBank(many, 6)).ok);
        EXPECT_EQ(presets.patch(127).modulations[254].destination, 3);
        EXPECT_EQ(std::memcmp(presets.globals, bank.globals, 23), 0);
    }
}

TEST(V2Presets, RefusedFilesLeaveTheBankAlone)
{
    for (const Bytes& bytes :
         {Bytes(), Bytes("v2p"), Bytes("v2p2 and more"), Bytes("RIFF0000"), Bytes(5000, 'x')}) {
        V2::Presets presets;
        const Loaded r = load(presets, bytes);
        EXPECT_FALSE(r.ok);
        EXPECT_TRUE(r.released);
        EXPECT_STREQ(presets.names[0], "Init Patch #000");
        EXPECT_FALSE(presets.loaded);
    }
    V2::Presets presets;
    EXPECT_FALSE(presets.load("no/such/bank.v2b"));
    QxTest::TempDir dir;
    EXPECT_FALSE(presets.load(dir.path().c_str()));
}

TEST(V2Presets, SinglePatchesLandInTheCurrentSlotInTheirVersion)
{
    struct Case
    {
        // Wider than the 32-bit field, so that -2 and 0xFFFFFFFF can stand in one list; putU32
        // stores -2 as 0xFFFFFFFE.
        int64_t version;
        bool ok;
    };
    const Case cases[] = {{0, true}, {4, true}, {6, true}, {-2, false}, {7, false}, {0xFFFFFFFF, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.version);
        // A refused version still gets a well-formed version 6 body, which leaves the version
        // field as the only ground for refusal. Unlike a bank, a single patch carries its version
        // in the file.
        const int v = c.version >= 0 && c.version <= 6 ? int(c.version) : 6;
        Bytes b = "v2p1";
        Bytes name(32, 'N'); // no terminator in the file
        b += name;
        putU32(b, uint32_t(c.version));
        b += storePatch(patchFor(11, v), v);
        V2::Presets presets;
        presets.current = 42;
        const Loaded r = load(presets, b);
        EXPECT_EQ(r.ok, c.ok);
        EXPECT_TRUE(r.released);
        if (c.ok) {
            // All 32 bytes of the name are N in the file, so the last one has to give way to the
            // terminator and 31 remain.
            EXPECT_EQ(std::string(presets.names[42]), std::string(31, 'N'));
            const V2::PatchBinary expected = patchFor(11, v);
            EXPECT_EQ(std::memcmp(&presets.patch(42), &expected, 855), 0);
        } else {
            EXPECT_STREQ(presets.names[42], "Init Patch #042");
            EXPECT_EQ(std::memcmp(&presets.patch(42), &V2::defaultPatch, 855), 0);
        }
        EXPECT_EQ(std::memcmp(&presets.patch(41), &V2::defaultPatch, 855), 0);
    }
}

TEST(V2Presets, FilesCutAnywhereGiveFalseOrABankAndNeverReadPastTheData)
{
    Bank bank = sampleBank(0);
    bank.patches[3].count = 255;
    for (auto& m : bank.patches[3].modulations)
        m = {255, 255, 80};
    const Bytes speech(300, 's');
    const Bytes full = writeBank(bank, 0, &speech);
    // Every cut inside names, D, the first patches, G, the globals, S and the speech.
    std::vector<size_t> cuts;
    for (size_t n = 0; n < 4 + 4096 + 8; ++n)
        if (n < 40 || n > 4090) cuts.push_back(n);
    // A step of 7 shares no factor with the 3-byte entries, so the cuts over the first three
    // patches fall on each position within an entry.
    for (size_t n = 4108; n < 4108 + 3 * 834; n += 7)
        cuts.push_back(n);
    for (size_t n = full.size() - 330; n <= full.size(); ++n)
        cuts.push_back(n);
    for (size_t n : cuts) {
        // Owned copies of exactly n bytes, so that the sanitizer sees any read past them.
        V2::Presets presets;
        const Loaded r = load(presets, full.substr(0, n));
        EXPECT_TRUE(r.released) << n;
        // The last 330 bytes are 10 bytes of patch data, the globals with their length (4 + 12)
        // and the speech with its length (4 + 300). A shorter cut leaves the patches incomplete
        // and must be refused; from there on only the release is checked.
        if (n < full.size() - 330) {
            EXPECT_FALSE(r.ok) << n;
        }
    }
    // D not a multiple of 128, G of 0 and 1,000,000.
    for (uint32_t D : {1u, 834u * 128 + 5, 0xFFFFFFF0u})
        for (uint32_t G : {0u, 1000000u, 12u}) {
            Bytes b = "v2p0" + Bytes(4096, 0);
            // No result is checked here, as loading only has to stay inside the data. 0xFFFFFFF0
            // announces far more than the 200000 bytes that follow, and added in 32 bits to the
            // data's offset of 4104 it wraps round to 4088, so a bounds check on that sum would
            // seem to pass.
            putU32(b, D);
            b += Bytes(std::min<uint32_t>(D, 200000), '\x01');
            putU32(b, G);
            b += Bytes(40, '\x02');
            V2::Presets presets;
            load(presets, b);
        }
}
