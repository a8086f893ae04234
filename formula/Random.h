#pragma once
// The one random source of the formula functions. Every random choice of the formula library
// (and the probabilistic truth test) draws from it, so one seed makes a whole song repeatable.
// The standard library's generator takes a process-wide lock; this one is a counter-based
// generator advanced with one atomic add.
// Render thread: no allocation, no waiting.
#include <cstdint>
#include <initializer_list>

namespace Qx::Formula {

class Random
{
public:
    static constexpr uint32_t kMax = 2147483647;

    // A whole number from 0 to kMax.
    static uint32_t draw();
    // draw() / kMax: from 0 to 1, both ends included.
    static double unit() { return double(draw()) * (1.0 / double(kMax)); }
    // Restarts the sequence at a point given by n, and drops draws set with next().
    static void seed(uint64_t n);
    // The next draws return these values (at most kQueued, each taken modulo kMax + 1), then
    // the sequence resumes where it was.
    static constexpr int kQueued = 512;
    static void next(std::initializer_list<uint32_t> values) { next(values.begin(), int(values.size())); }
    static void next(const uint32_t* values, int count);
};

} // namespace Qx::Formula
