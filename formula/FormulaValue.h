#pragma once
// Boxed formula values: every value is a double; non-numbers are quiet NaNs whose low byte is a kind
// tag. Only the fixed "none" value is needed by the song model so far.
#include <bit>
#include <cstdint>

namespace Qx::Formula::NaN {

// The formula value none: 0x7FF8 followed by an empty payload and tag 1.
inline const double none = std::bit_cast<double>(std::uint64_t{0x7FF8000000000001ull});

} // namespace Qx::Formula::NaN
