#pragma once
// The names of the MIDI effects an instrument's effect slots send: channel and key aftertouch,
// the 128 control changes of MIDI 1.0 and the articulation key switch.
namespace Qx::MIDI {

inline constexpr int kMIDIEffects = 131;
// Index = effect number: 0 channel aftertouch, 1 key aftertouch, 2 + n controller n, 130 the
// articulation key switch.
extern const char* const MIDIEffects[kMIDIEffects];

} // namespace Qx::MIDI
