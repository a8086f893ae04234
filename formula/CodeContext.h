#pragma once
// What kind of formula a cell holds, as the grid's context display shows it: flags for the
// characters found in its texts and the shuffled marker text drawn from them. Main thread.
#include <cstdint>
#include <random>
#include <string>

namespace Qx::Formula::CodeContext {

struct Context
{
    // Flag bits in the order of their markers: 1 "?", 2 "=", 4 "#", 8 "@", 16 "%", 32 "{",
    // 64 ">", 128 "f", 256 "~".
    static constexpr const char* kMarkers = "?=#@%{>f~";

    // The marker text of the set flags, shuffled; the counter starts again.
    void update(bool);
    void clear()
    {
        flags = 0;
        text.clear();
        counter = 0;
    }

    // The shuffles' source; tests seed it to get the same order every time.
    static std::mt19937& random();

    std::uint32_t flags = 0;
    std::string text;
    std::uint32_t counter = 0;
};

} // namespace Qx::Formula::CodeContext
