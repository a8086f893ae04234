#pragma once
// The engine's bare states by name. They stay unscoped with their stored values, so the fields
// that hold them (plain integers, some atomic) compare and assign as before.
#include <cstdint>

namespace Qx {

// The engine's play mode. Stopped lets the voices release and becomes halted after a block in
// which none sounded; halted renders no voices; 2 and 6 are never set.
enum PlayMode : int32_t
{
    kPlayStopped = 0,
    kPlayHalted = 1,
    kPlayRow = 3,
    kPlaySong = 4,
    kPlayPattern = 5,
};

// The tick and row test of a context in one frame, and the engine's stage bits: the voices copy
// the low 16 bits into their row flags.
enum PrepareStage : uint32_t
{
    kStageRow = 2,
    kStageTick = 8,
    kStageRowStart = kStageTick | kStageRow,
    // Set during the per-tick formula pass.
    kStageTickFormulas = 0x100,
};

// The pattern loop of one channel of a playback context.
enum LoopState : int32_t
{
    kLoopNoStart = 0,
    kLoopStartKnown = 1,
    kLoopJumpedBack = 2,
    kLoopCounted = 3, // end and count known
    kLoopLastPass = 4,
    kLoopDone = 5, // the last pass finished
};

} // namespace Qx
