#pragma once
// Fixtures of the block tests: the log messages the operations send, a fixed number of subrows per
// row, and a selection made over a pattern.
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "base/Log.h"
#include "base/SharedObject.h"
#include "model/ISubrowCount.h"
#include "model/PelornPattern.h"
#include "model/PelornSelection.h"

namespace QxTest {

// Collects the shared log's messages while it lives.
class CapturedLog : public Qx::Listener
{
public:
    CapturedLog()
    {
        current = this;
        Qx::SharedObject::install(
            {nullptr, nullptr, nullptr, nullptr, [] { return (Qx::Listener*)current; }});
    }
    ~CapturedLog() override
    {
        Qx::SharedObject::install({});
        current = nullptr;
    }
    using Qx::Listener::notify;
    void notify(std::string text, Type type, float value) override
    {
        if (type == Message) messages.emplace_back(std::move(text), value);
    }
    int count(const std::string& text) const
    {
        int n = 0;
        for (const auto& m : messages)
            n += m.first == text;
        return n;
    }

    std::vector<std::pair<std::string, float>> messages;

private:
    static inline CapturedLog* current = nullptr;
};

// Every row has the same number of subrows while it lives.
class FixedSubrows : public Qx::ISubrowCount
{
public:
    explicit FixedSubrows(int n) : n(n) { Qx::setSubrowCounts(this); }
    ~FixedSubrows() override { Qx::setSubrowCounts(nullptr); }
    int subrowsAt(int) const override { return n; }

private:
    int n;
};

// An active, checked block of a pattern.
inline Qx::PelornSelection block(Qx::PelornPattern& pattern, int channel0, int row0, int channel1, int row1,
                                 Qx::PelornModule* song = nullptr)
{
    Qx::PelornSelection s;
    s.pattern = &pattern;
    s.song = song;
    s.active = 1;
    s.start.channel = int16_t(channel0);
    s.start.row = int16_t(row0);
    s.end.channel = int16_t(channel1);
    s.end.row = int16_t(row1);
    s.check();
    return s;
}

inline Qx::Position at(int channel, int row, int subrow = 0)
{
    Qx::Position p;
    p.channel = int16_t(channel);
    p.row = int16_t(row);
    p.subrow = int16_t(subrow);
    return p;
}

} // namespace QxTest
