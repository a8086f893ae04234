#pragma once
// The speech code's trace lines ("Voice::noteOn() [0 -> 2]" and the translator's complaints).
// They are written on the render thread, where stdio takes a lock and can block on a full pipe,
// so each line is formatted into a slot of a fixed lock-free ring and a writer thread prints the
// lines in order. A full ring drops the line and counts it.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>

namespace Larynth {

class Trace
{
public:
    enum Stream
    {
        Out = 1, // standard output
        Err = 2  // standard error
    };

    static constexpr int kSlots = 256;
    // Long enough for a setPhrase line with a 1023-character phrase.
    static constexpr std::size_t kSlotSize = 1152;

    struct Line
    {
        int stream = Out;
        std::size_t length = 0;
        char text[kSlotSize];
    };

    // Formats one line into the ring: %d (int), %s (text; null prints as "(null)"), %c and %%.
    // A line longer than a slot is cut. False when the ring was full and the line dropped.
    // render thread: no allocation, no waiting.
    static bool print(Stream stream, const char* format, ...);

    // Takes the oldest complete line; false when there is none.
    static bool pop(Line& line);
    // Writes every waiting line to its stream; returns the number written.
    static std::size_t drain(std::FILE* out, std::FILE* err);
    // Takes every waiting line into two texts (for callers that check them).
    static std::size_t drainTo(std::string& out, std::string& err);
    // Lines waiting in the ring.
    static std::size_t pending();
    // Lines dropped because the ring was full, since the process started.
    static std::uint64_t dropped();

    // The writer thread: the first acquire starts it, the last release prints what is left
    // and joins it. Main thread.
    static void acquireWriter();
    static void releaseWriter();
};

} // namespace Larynth
