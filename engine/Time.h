#pragma once
// The host's transport record and the map of the bar segments it reported.
#include "base/ZeroPages.h"

#include <cstdint>
#include <memory>
#include <utility>

namespace Qx {

struct Time
{
    // The bits of `flags`: which fields the host filled and what its transport does.
    enum Flag : int32_t
    {
        kTransportChanged = 1,
        kTransportPlaying = 2,
        kCycleActive = 4,
        kNanosValid = 0x100,
        kPositionValid = 0x200,
        kTempoValid = 0x400,
        kBarValid = 0x800,
        kCycleValid = 0x1000,
        kSignatureValid = 0x2000,
        kSMPTEValid = 0x4000,
        kClockValid = 0x8000,
    };

    // Position in quarter notes.
    using ppq = double;

    // One reported bar segment: tempo and signature in force from its start.
    struct Bar
    {
        int32_t bar = 0;
        double start = 0.0;
        double seconds = 0.0;
        int64_t samplePosition = 0;
        double tempo = 120.0;
        int32_t numerator = 4;
        int32_t denominator = 4;
    };

    // q on the grid of 1/8 quarter notes when it lies within 1e-6 of it, else q itself.
    static ppq grid(ppq q);

    // The bar segments the host reported, by their start position (ascending), numbered from
    // the start of the song. Storage is fixed at construction: a full map takes no new segments
    // until it is rebuilt. Render thread: no allocation, no waiting.
    class Map
    {
    public:
        static constexpr int kCapacity = 4096;
        using value_type = std::pair<ppq, Bar>;

        Map();
        Map(const Map&) = delete;
        Map& operator=(const Map&) = delete;

        // Records the host's current bar segment and renumbers when it is new or changed.
        // Non-finite fields are ignored; a record without a finite bar start of 0 or more changes
        // nothing.
        void update(const Time& time);
        // Numbers the bars and start seconds from the start; a segment off the bar grid of
        // the ones before it goes, with every later one, and the user is asked to play the host
        // from the start. Segments after one whose signature or tempo is not positive stay
        // unnumbered (bar 0).
        void update();
        // The segment in force at a position or a time; null for an empty map.
        const Bar* find(ppq position) const;
        const Bar* findS(double seconds) const;
        // Fill the derived fields, numerator and denominator of a record; false (the record
        // untouched) for an empty map or a position that is not finite.
        bool get(ppq position, Time& time) const;
        bool getS(double seconds, Time& time) const;
        // The position of a time in quarter notes; 0 for an empty map.
        double toPPQ(double seconds) const;

        void clear() { count = 0; }
        bool empty() const { return count == 0; }
        int size() const { return count; }
        const value_type* begin() const { return entries.get(); }
        const value_type* end() const { return entries.get() + count; }

    private:
        void fill(ppq position, const Bar& segment, Time& time) const;

        // On zero pages and not constructed: only the segments below `count` are read, so the room
        // that a host never fills costs no memory.
        ZeroPages::UniqueArray<value_type> entries;
        int count = 0;
    };

    double samplePosition = 0.0;
    double sampleRate = 0.0;
    double nanoseconds = 0.0;
    double position = 0.0;
    double tempo = 0.0;
    double barStart = 0.0;
    double cycleStart = 0.0;
    double cycleEnd = 0.0;
    int32_t numerator = 0;
    int32_t denominator = 0;
    int32_t smpteOffset = 0;
    int32_t smpteFrameRate = 0;
    int32_t samplesToNextClock = 0;
    int32_t flags = 0;
    double seconds = 0.0;
    double derivedPosition = 0.0;
    int32_t bar = 0;
    int32_t beat = 0;
    double barStartWeight = 0.0;
};

} // namespace Qx
