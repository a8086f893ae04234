#pragma once
// The presentation playlist: a show of entries, each a song with a title card and timed
// actions, read from a ".kvy" XML file or built in code, and the small state machine, driven by
// the wall clock (or by frames while a video is exported), that tells the editor when to show
// the card, load the song, hide the card, play, and move on. Main thread only.
#include "model/PelornModule.h"

#include <cstdint>
#include <string>
#include <vector>

namespace Qx {

class CMemoryFile;

class PelornModule::Playlist
{
public:
    struct Action
    {
        enum Kind : int32_t
        {
            Command = 1,
            Code = 2,
            Position = 3,
        };
        double time = 0.0; // seconds after the entry's playback started
        int32_t kind = Command;
        std::string text; // command path or formula code
        int32_t x = 0;
        int32_t y = 0;
    };

    struct Entry
    {
        // Style bits: 0x80 the splash animation for 10 s first, 0x10 the built-in credit texts,
        // 0x08 playback starts with the card (and goes on during an empty entry's wait).
        static constexpr int32_t kIntro = 0x80;
        static constexpr int32_t kCredits = 0x10;
        static constexpr int32_t kPlayWithCard = 0x08;

        std::string path; // "*" keeps the current song; empty: a card without music
        std::string caption;
        std::string tagline;
        int32_t colour = 0; // 0..7 into the card colours; others leave the colour unchanged
        std::vector<Action> actions;
        int32_t style = 4; // 0 for every entry read from a file
    };

    // What tick answers: none (null), a file to load (its path), or one of these markers,
    // compared by identity.
    using Signal = const char*;
    static const Signal Show, Hide, Play, Stop, Wait, End;

    // The title card's colour for an entry's index (0xRRGGBBAA); false for an index outside 0..7.
    static bool cardColour(int32_t index, uint32_t& out);
    // Wall-clock seconds with microseconds; tests may replace it.
    static double (*clock)();

    // Appends the entries of the ".kvy" file; false when the file cannot be read or holds no
    // `playlist` element. A file named without a folder is found in the current folder.
    bool load(const char* path);
    // The same from the file's bytes; entry paths without a folder resolve in `folder`.
    bool load(CMemoryFile& file, const std::string& folder);
    // One step: a signal, and the actions now due appended to `due` (when given).
    Signal tick(std::vector<Action>* due);
    // Play Video's show: the current song behind an intro and title card, then the credits.
    void playVideo();

    // Every entry gone; index -1, next action 0, wait -1, elapsed and start 0, state 0.
    void clear();
    // The state machine back to the start of the current entry.
    void restartEntry();
    int size() const { return int(entries.size()); }
    bool empty() const { return entries.empty(); }
    // The current entry; null when the index is out of range.
    const Entry* current() const;

    std::vector<Entry> entries;
    int32_t index = -1;
    int32_t next = 0;
    // Seconds, or frames while a video is exported.
    double wait = -1.0;
    double elapsed = 0.0;
    double start = 0.0;
    int32_t state = 0;

private:
    // Seconds, or frames at the export rate.
    static double span(double seconds);
    std::string file;
    double lastCount = -1.0; // wall time of the previous counting tick; -1 before the first
};

} // namespace Qx
