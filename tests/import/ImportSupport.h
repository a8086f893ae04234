#pragma once
// What the import tests share: a song to read into, reading bytes through a reader, and a watch
// on the log of the program's shared object, which receives the readers' messages.
#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "base/MemoryFile.h"
#include "engine/Global.h"
#include "model/PelornModule.h"
#include "tests/import/ModuleBytes.h"
#include "tests/support/SharedObjectHold.h"

namespace QxTest {

// The newest log message, after a marker line so that a repeated message still shows. The
// watch holds the program's shared object, whose log the readers write, while it lasts.
struct LogWatch
{
    LogWatch()
    {
        shared->log.log("-- watch --");
        total = shared->log.getTotal();
    }
    // The message logged since the watch began, or "" when none was.
    std::string message() const
    {
        Qx::Log& log = shared->log;
        return log.getNewest(0) == "-- watch --" ? std::string() : log.getNewest(0);
    }
    // Every line logged since the watch began, oldest first (the newest the ring keeps of a
    // flood, which still shows as too many).
    std::vector<std::string> lines() const
    {
        Qx::Log& log = shared->log;
        const int logged = std::min(log.getTotal() - total, Qx::Log::kMessages);
        std::vector<std::string> out;
        for (int k = logged - 1; k >= 0; k--)
            out.push_back(log.getNewest(k));
        return out;
    }
    SharedObjectHold shared;
    int total = 0;
};

inline std::unique_ptr<Qx::PelornModule> newSong()
{
    return std::make_unique<Qx::PelornModule>();
}

// A track's cell, or the empty row when the pattern has none there.
inline const Qx::PelornRow& cellAt(const Qx::PelornModule& song, int pattern, int channel, int row)
{
    const Qx::PelornTrack* t = song.patterns[pattern].tracks.get(channel);
    const Qx::PelornRow* r = t ? t->cell(row) : nullptr;
    return r ? *r : Qx::kEmptyRow;
}

} // namespace QxTest
