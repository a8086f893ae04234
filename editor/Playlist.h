#pragma once
// The presentation playlist the editor plays through: songs and pages with their waits. This
// form holds the entries and the play state the editor resets; reading a ".kvy" list is not
// part of it yet, so `load` answers false. Main thread only.
#include "model/PelornModule.h"

#include <string>
#include <vector>

namespace Qx {

class PelornModule::Playlist
{
public:
    struct Entry
    {
        std::string path;
        double wait = 0.0;
    };

    // False: nothing is read.
    bool load(const char*) { return false; }
    // Every entry gone; index -1, wait -1, counters 0.
    void clear()
    {
        entries.clear();
        index = -1;
        wait = -1.0;
        position = 0;
        state = 0;
    }
    int size() const { return int(entries.size()); }
    bool empty() const { return entries.empty(); }

    std::vector<Entry> entries;
    int index = -1;
    double wait = -1.0;
    int position = 0;
    int state = 0;
};

} // namespace Qx
