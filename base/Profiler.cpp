/*
 * Collects timing statistics in a tree of stage records. The clock supplies nanoseconds; a
 * profiler turns the time since its last mark into seconds and adds that lap to a record.
 * Constructors link each node's own member records as children, so one restart at the top reaches
 * the whole subtree.
 */
#include "base/Profiler.h"

#include "platform/clock/Clock.h"

void IProfiler::Statistics::reset()
{
    sum = 0;
    count = 0;
    minimum = 0;
    maximum = 0;
}

void IProfiler::Statistics::add(double d)
{
    sum += d;
    // The first lap must set both bounds, or the 0 left by a reset would stay as the minimum of
    // positive laps.
    if (count == 0) {
        minimum = maximum = d;
    } else {
        if (d < minimum) minimum = d;
        if (d > maximum) maximum = d;
    }
    ++count;
}

Mutex Report::lock("Report");
std::vector<Report*> Report::reports;

void Report::update(Report& report)
{
    if (report.kind == kOff) return;
}

int64_t ProfilerClock::now()
{
    mach_timebase_info_data_t tb{1, 1};
    mach_timebase_info(&tb);
    // Ticks become nanoseconds through the timebase ratio: at 125/3, 24 ticks give 1000 ns.
    return int64_t(mach_absolute_time() * tb.numer / (tb.denom ? tb.denom : 1));
}

template class ProfilerType<1, 1>;
template class ProfilerType<1, 100>;

void Profile::Profiler::begin()
{
    start = last = ProfilerClock::now();
    running = true;
}

void Profile::Profiler::lap(Data& data)
{
    // Taking the mark also moves it, so consecutive laps cover adjoining stretches of time.
    data.laps.add(mark());
}

Profile::Data::Data() : history(Qx::ZeroPages::makeArray<double>(kHistory)) {}

Profile::Data::~Data() = default;

void Profile::Data::restart()
{
    // The history values and their index are kept.
    Statistics::reset();
    laps.reset();
    for (Data* child : children)
        child->restart();
}

void Profile::Data::add(Data& child)
{
    children.push_back(&child);
}

void Profile::Data::add(Data& a, Data& b)
{
    children.push_back(&a);
    children.push_back(&b);
}

Profile::Parser::Parser()
{
    Data::add(compile, evaluate);
}

Profile::Hotspots::Hotspots()
{
    Data::add(first, second);
}

Profile::Playbacks::Channels::Channels()
{
    Data::add(mixing, effects);
}

Profile::Playbacks::NotesX::Notes::Frames::Frames()
{
    Data::add(render, mix);
}

Profile::Playbacks::NotesX::Notes::Notes()
{
    Data::add(voices, frames);
    Data::add(release);
}

Profile::Playbacks::NotesX::NotesX()
{
    Data::add(starts, stops);
    Data::add(notes);
}

Profile::Playbacks::Playbacks()
{
    Data::add(voices, channels);
    Data::add(notesX);
}
