#pragma once
// The event list that sequencers copy to the pasteboard as text: one note per line, tab
// separated, e.g. "1 1 1 1\tNote\t\t1\t\tC3\t\t 100\t0 0 1 0": position (bar, beat, division,
// tick), "Note", MIDI channel, pitch name with octave (C3 = 60), velocity and length.
#include <cstdint>
#include <string>
#include <vector>

namespace Qx {

class LogicClipboard
{
public:
    // A position or length in bars, beats, divisions and ticks (240 to a division).
    struct Position
    {
        std::int32_t bar = -1;
        std::int32_t beat = -1;
        std::int32_t division = -1;
        std::int32_t tick = -1;

        // Reads four numbers of up to four characters each, spaces before and after; false
        // unless all four were there.
        bool operator()(LogicClipboard& text);

        // Beats per bar and divisions per beat of the pattern being pasted into.
        struct Ranges
        {
            int beatsPerBar = 4;
            int divisionsPerBeat = 4;
        };
        static Ranges ranges;
    };

    struct Note
    {
        Position position;
        std::int32_t channel = -1;
        std::int32_t pitch = -1;
        std::int32_t velocity = -1;
        Position length;
    };

    explicit LogicClipboard(std::string text);

    // The notes of the text in order; lines that are not note events are passed over.
    std::vector<Note> notes();

    std::string text;
    std::size_t position = 0;

private:
    // Reads the line [position, end) into note; false when it is no complete note event.
    bool readLine(std::size_t end, Note& note);
    std::size_t lineEnd = 0;
};

} // namespace Qx
