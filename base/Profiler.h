#pragma once
// Timing of the render thread on the steady clock: ring profilers that keep the last N
// durations of a timed section and of the gaps between sections, and the profiler tree of
// named stages that collects laps (sum, count, minimum, maximum).
// Render thread: no allocation, no waiting (rings and histories are allocated up front).
#include "base/Lockable.h"
#include "base/ZeroPages.h"

#include <cstdint>
#include <memory>
#include <vector>

class IProfiler
{
public:
    struct Statistics
    {
        virtual ~Statistics() = default;
        virtual void reset();
        // Adds one lap of d seconds; the first lap sets minimum and maximum.
        void add(double d);

        double sum = 0;
        uint32_t count = 0;
        double minimum = 0;
        double maximum = 0;
    };

    virtual ~IProfiler() = default;
    virtual double getProcessingTime() const = 0;
    virtual double getNonProcessingTime() const = 0;
    virtual double getTotalTime() const = 0;
    // The share of the cycle spent in the timed section; 0 before there is any time.
    virtual double getPerformance() const = 0;
};

// The printing record of a profiler. Every report is made switched off (kind 2).
struct Report
{
    static constexpr uint32_t kOff = 2;

    uint32_t kind = kOff;
    const char* name = "unnamed";
    IProfiler* profiler = nullptr;
    int32_t period = 1;
    int32_t countdown = 1;

    static Mutex lock;
    static std::vector<Report*> reports;
    // End of every timed section; nothing to do for a report that is off.
    static void update(Report& report);
};

namespace ProfilerClock {
// Steady-clock nanoseconds (the platform clock, so tests can inject time).
int64_t now();
} // namespace ProfilerClock

// The last N durations in seconds, their sum and how many are held.
template <int N> struct ProfilerRing
{
    double values[N] = {};
    int32_t index = 0;
    double sum = 0;
    double count = 0;

    void add(double d)
    {
        if (count == N) sum -= values[index];
        values[index] = d;
        index = index + 1 == N ? 0 : index + 1;
        sum += d;
        if (count < N) count += 1;
    }
    double average() const { return count != 0 ? sum / count : 0.0; }
};

// K is the profiler's kind (1 in this system), N the length of its rings.
template <int K, int N> class ProfilerType : public IProfiler
{
public:
    // A timed section on the stack: construction samples the gap before it, destruction the
    // section itself. profiler may be null (then nothing is measured). The statistics record
    // is carried for the block scheduler and not touched here.
    class Scope
    {
    public:
        explicit Scope(ProfilerType* profiler, IProfiler::Statistics* statistics = nullptr)
            : profiler(profiler), statistics(statistics)
        {
            if (profiler) profiler->sampleGap();
        }
        virtual ~Scope()
        {
            if (profiler) profiler->sampleSection();
        }
        Scope(const Scope&) = delete;
        Scope& operator=(const Scope&) = delete;

        ProfilerType* profiler;
        IProfiler::Statistics* statistics;
    };

    explicit ProfilerType(const char* name = "unnamed")
    {
        start = last = ProfilerClock::now();
        running = true;
        report.name = name;
        report.profiler = this;
    }

    double getProcessingTime() const override { return processing.average(); }
    double getNonProcessingTime() const override { return nonProcessing.average(); }
    double getTotalTime() const override { return getProcessingTime() + getNonProcessingTime(); }
    double getPerformance() const override
    {
        double total = getTotalTime();
        return total != 0 ? getProcessingTime() / total : 0.0;
    }

    // The time since the last mark goes into the gap ring.
    void sampleGap() { nonProcessing.add(mark()); }
    // The time since the last mark goes into the section ring; the report is updated.
    void sampleSection()
    {
        processing.add(mark());
        Report::update(report);
    }

    int64_t start = 0;
    int64_t last = 0;
    bool running = false;
    ProfilerRing<N> processing;
    ProfilerRing<N> nonProcessing;
    Report report;

protected:
    // Seconds since the last mark; the mark becomes now.
    double mark()
    {
        int64_t now = ProfilerClock::now();
        double d = double(now - last) * 1e-9;
        last = now;
        return d;
    }
};

extern template class ProfilerType<1, 1>;
extern template class ProfilerType<1, 100>;

// The profiler tree of the shared global state.
class Profile
{
public:
    static constexpr int kHistory = 3840;

    class Data;

    // A node's timing part: begin() starts a measurement, lap() closes a stage into a record.
    class Profiler : public ProfilerType<1, 1>
    {
    public:
        void begin();
        void lap(Data& data);
    };

    // A stage record: lap statistics, a history of 3840 values and child records (not owned).
    class Data : public IProfiler::Statistics
    {
    public:
        Data();
        ~Data() override;
        Data(const Data&) = delete;
        Data& operator=(const Data&) = delete;

        // Total, count, minimum and maximum back to 0, then every child record, depth first.
        void restart();
        void add(Data& child);
        void add(Data& a, Data& b);
        // Moves the history index on by one, wrapping at 3840.
        void advance() { historyIndex = historyIndex + 1 == kHistory ? 0 : historyIndex + 1; }

        IProfiler::Statistics laps;
        // On zero pages: the values a short session never reaches cost no memory.
        Qx::ZeroPages::UniqueArray<double> history;
        int32_t historyIndex = 0;
        std::vector<Data*> children;
    };

    // A measuring node. Node classes link their own records as children of the node's data.
    class Scope : public Profiler, public Data
    {
    };

    class Parser : public Scope
    {
    public:
        Parser();
        Data compile;
        Data evaluate;
    };

    class Hotspots : public Scope
    {
    public:
        Hotspots();
        Data first;
        Data second;
    };

    class Playbacks : public Scope
    {
    public:
        class Channels : public Scope
        {
        public:
            Channels();
            Data mixing;
            Scope effects;
        };
        class NotesX : public Scope
        {
        public:
            class Notes : public Scope
            {
            public:
                class Frames : public Scope
                {
                public:
                    Frames();
                    Data render;
                    Data mix;
                };
                Notes();
                Data voices;
                Frames frames;
                Data release;
            };
            NotesX();
            Data starts;
            Data stops;
            Notes notes;
        };

        Playbacks();
        Data voices;
        Channels channels;
        NotesX notesX;
    };

    Profile() = default;

    Profiler timing; // the block timing
    Data block;      // the block as a whole
    Data blocks;     // its history index counts blocks, modulo 3840
    Data rows;       // row scheduling
    Parser parser;
    Playbacks playbacks;
    Data imagery;
    Data output;
    Hotspots hotspots;
};
