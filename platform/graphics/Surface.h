#pragma once
// Sizes of image surfaces: the main screen's backing scale (1 on ordinary screens, 2 on
// high-density ones; off-screen surfaces and bitmaps made afterwards hold scale × scale store
// pixels per pixel) and the largest store the drawing layer makes.
#include <cstddef>

namespace Platform::Graphics {

int mainScreenBackingScale();
// Tests choose the scale; values other than 2 mean 1.
void setMainScreenBackingScale(int scale);

// Largest pixel store a surface or image may have, in bytes; larger ones are refused.
constexpr size_t kMaxStoreBytes = size_t(1) << 28;
// Largest width or height of an image surface.
constexpr int kMaxSide = 32767;

// True when a store of width × height 4-byte pixels can be made.
bool storeSizeAllowed(long long width, long long height);

} // namespace Platform::Graphics
