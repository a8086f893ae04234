#pragma once
// The real modules the tests read: every Impulse Tracker and Scream Tracker 3 file of Debian's
// pingus-data, and the Scream Tracker 3 file of njam-data. Not part of this tree.
#include <gtest/gtest.h>

#include <string>
#include <sys/stat.h>
#include <vector>

#include "tests/import/ImportSupport.h"

namespace QxTest {

struct RealModule
{
    std::string package;
    std::string path;
    bool present() const
    {
        struct stat st;
        return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
    }
};

inline std::vector<RealModule> realModules()
{
    const std::string pingus = "/usr/share/games/pingus/data/music/";
    std::vector<RealModule> list;
    for (const char* name : {"gd-cancn.it",
                             "gd-ite.it",
                             "gd-matth.it",
                             "gd-myla.it",
                             "goin_march.it",
                             "pingus-1.it",
                             "pingus-2.it",
                             "pingus-3.it",
                             "pingus-4.it",
                             "pingus-5.it",
                             "pingus-6.it",
                             "pingus-7.it",
                             "pingus-8.it",
                             "pingus-9.it",
                             "rough_journey.it",
                             "sorcerer.it",
                             "success_1.it",
                             "success_2.it",
                             "the_big_march_in_space.it",
                             "gd-giirm.s3m"})
        list.push_back({"pingus-data", pingus + name});
    list.push_back({"njam-data", "/usr/share/games/njam/data/ritam.s3m"});
    return list;
}

// The ProTracker and FastTracker modules: Debian's tecnoballz-data (15 MOD files, one of them
// with a tag of binary bytes), heroes-sound-tracks (13 XM files) and njam-data (2 XM files).
inline std::vector<RealModule> trackerModules()
{
    std::vector<RealModule> list;
    const std::string tecnoballz = "/usr/share/games/tecnoballz/musics/";
    for (const char* name :
         {"area1-game.mod", "area1-game2.mod", "area2-game.mod", "area3-game.mod", "area4-game.mod",
          "area5-game.mod", "fridge-in-space_from_reg-zbb.mod", "gardien-go.mod", "high-score.mod",
          "in-game-music-1_reg.mod", "mon-lapin_reg-zbb.mod", "over-theme.mod", "tecno-winn.mod",
          "tecnoballz.mod", "termigator_reg-zbb.mod"})
        list.push_back({"tecnoballz-data", tecnoballz + name});
    const std::string heroes = "/usr/share/games/heroes/mod/";
    for (const char* name :
         {"endscroll.xm", "heroes01.xm", "heroes02.xm", "heroes03.xm", "heroes04.xm", "heroes05.xm",
          "heroes06.xm", "heroes07.xm", "heroes08.xm", "heroes09.xm", "heroes10.xm", "intro.xm", "menu.xm"})
        list.push_back({"heroes-sound-tracks", heroes + name});
    for (const char* name : {"dali.xm", "satisfy.xm"})
        list.push_back({"njam-data", std::string("/usr/share/games/njam/data/") + name});
    return list;
}

// Calls `visit` with each module of the list; a missing one fails the test with its package's name.
template <typename Visit> void forEachRealModule(const std::vector<RealModule>& modules, Visit&& visit)
{
    for (const RealModule& m : modules) {
        SCOPED_TRACE(m.path);
        if (!m.present()) {
            ADD_FAILURE() << "missing " << m.path << ": install the Debian package " << m.package;
            continue;
        }
        visit(m);
    }
}

// The same over the Impulse Tracker and Scream Tracker 3 modules.
template <typename Visit> void forEachRealModule(Visit&& visit)
{
    forEachRealModule(realModules(), visit);
}

// An outside player's cell on one channel as the song holds it after the obsolete-effect pass:
// a lone instrument becomes "same instrument" (125) or note off (127).
struct LoneInstruments
{
    int last = 0;
    void apply(int& pitch, int& instrument)
    {
        if (instrument != 0 && pitch < 0) {
            pitch = instrument == last ? 125 : 127;
            instrument = 0;
            last = 0;
        } else if (instrument != 0) {
            last = instrument;
        }
    }
};

// What a sample header says of its data.
struct SampleKind
{
    uint32_t length = 0;
    bool sixteen = false, compressed = false, isSigned = false;
};

// The sample headers of an IT or S3M file, read here apart from the readers under test.
inline std::vector<SampleKind> sampleKinds(const Bytes& b, bool s3m)
{
    auto u16 = [&](size_t at) { return at + 1 < b.size() ? uint32_t(b[at] | b[at + 1] << 8) : 0u; };
    auto u32 = [&](size_t at) { return u16(at) | u16(at + 2) << 16; };
    std::vector<SampleKind> kinds;
    if (s3m) {
        const uint32_t orders = u16(32), count = u16(34);
        for (uint32_t i = 0; i < count; i++) {
            const size_t at = size_t(u16(96 + orders + 2 * i)) * 16;
            SampleKind k;
            if (at < b.size() && b[at] == 1) {
                k.length = u32(at + 16) & 0xFFFF;
                k.sixteen = b[at + 31] & 4;
                k.isSigned = u16(42) == 1;
            }
            kinds.push_back(k);
        }
        return kinds;
    }
    const uint32_t orders = u16(32), instruments = u16(34), count = u16(36);
    for (uint32_t i = 0; i < count; i++) {
        const size_t at = u32(192 + orders + 4 * instruments + 4 * i);
        SampleKind k;
        if (at + 80 <= b.size()) {
            k.length = u32(at + 48);
            k.sixteen = b[at + 18] & 2;
            k.compressed = b[at + 18] & 8;
            k.isSigned = b[at + 46] & 1;
        }
        kinds.push_back(k);
    }
    return kinds;
}

} // namespace QxTest
