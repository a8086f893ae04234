/*
 * Holds the process-wide backing scale and decides whether a pixel store is within the limits.
 */
#include "platform/graphics/Surface.h"

#include <atomic>

namespace Platform::Graphics {
namespace {
std::atomic<int> gScale{1};
}

int mainScreenBackingScale()
{
    return gScale.load(std::memory_order_relaxed);
}

void setMainScreenBackingScale(int scale)
{
    gScale.store(scale == 2 ? 2 : 1, std::memory_order_relaxed);
}

bool storeSizeAllowed(long long width, long long height)
{
    // Sides are limited first: 32767 × 32767 × 4 still fits 32 bits.
    return width > 0 && height > 0 && width <= kMaxSide && height <= kMaxSide &&
           size_t(width) * size_t(height) * 4 <= kMaxStoreBytes;
}

} // namespace Platform::Graphics
