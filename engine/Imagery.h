#pragma once
// Records what the playback contexts play, once per rendered block. The engine holds none
// unless one is set. render thread: no allocation, no waiting.

namespace Qx {

class PelornPlayback;

class Imagery
{
public:
    virtual ~Imagery() = default;
    virtual void update(const PelornPlayback& playback) = 0;
};

} // namespace Qx
