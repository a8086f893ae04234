#pragma once
// The pitch spectrum of a block of cells: each note spread over a fixed template of partials.

namespace Qx::Formula {

struct Spectrum
{
    double weight[120];
    double total;
    double count;
};

} // namespace Qx::Formula
