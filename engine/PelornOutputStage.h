#pragma once
// The engine's output stage: the shared sends and the master compressor over the block's bus,
// and what the meters and the host toolbar read of it. The engine (engine/Pelorn.h) implements
// it; the render side stores the readings and the editor loads them through relaxed atomics.
#include <cstdint>

namespace Qx {

class Channel;
class Pelorn;
struct Level;
struct PelornOutput;

class PelornOutputStage
{
public:
    // After every channel and the synthesisers' outputs: the shared reverb follows the engine's
    // rate and renders its bus into `out`, then the shared delay and distortion sends that are
    // on render theirs; each rendered bus is cleared for the next block. Song lock held.
    // render thread: no allocation, no waiting.
    virtual void outputSends(PelornOutput& out) = 0;
    // After the output level is measured: the master compressor over `out`, when the song
    // has it on.
    virtual void outputMaster(PelornOutput& out) = 0;
    // The meter records of the 64 channels and the master after them (65).
    virtual const Level* channelLevels() const = 0;
    // The 64 channel records whose colours and group links the meters show: the live ones of
    // the shared object, else the song's.
    virtual const Channel* meterChannels() const = 0;

    // The master gain smoothed towards the song's master volume, the output channels in use and
    // the master gain pair (1.0 each while the output is not reduced).
    float masterGain = 1.0f;
    uint8_t activeOutputs = 2;
    float masterGains[2] = {1.0f, 1.0f};
    // Peak-hold meters of the output.
    float meters[2] = {};

protected:
    PelornOutputStage() = default;
    PelornOutputStage(const PelornOutputStage&) = delete;
    PelornOutputStage& operator=(const PelornOutputStage&) = delete;
    ~PelornOutputStage() = default;
};

// The engine's output stage for code that holds an engine without including its class; null for
// a null engine.
PelornOutputStage* outputStageOf(Pelorn* engine);

} // namespace Qx
