#pragma once
// The frame rate of the video being exported; 0 while none is. Animations read it each tick.

namespace Qx::Video {

inline double FPS = 0.0;

} // namespace Qx::Video
