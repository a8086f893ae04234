#pragma once
// Display reads of what the render thread changes while the editor draws: the voices of a note
// list, the note pool and the synthesiser's voice map. They take no lock and show whatever values
// they find, each field loaded on its own; a pointer is followed only into the pool it must come
// from, and a walk of the pool never passes its capacity. Main thread.
#include "engine/Global.h"
#include "engine/PelornContext.h"

#include <algorithm>
#include <atomic>

namespace Qx {

// A field the render thread stores while it is read.
template <class T> T displayRead(const T& field)
{
    return std::atomic_ref<T>(const_cast<T&>(field)).load(std::memory_order_relaxed);
}

// The voice a channel of a playback shows: the first voice of the first group of its note
// list; null when there is none, or when a pointer leads out of the shared pools.
inline const Note* displayVoice(const PelornPlayback& playback, int channel)
{
    if (!_global || channel < 0 || channel >= PelornPlaybackInfo::kChannels) return nullptr;
    const NoteGroup* group = displayRead(playback.notes[channel].list.head);
    if (!group || !_global->groupPool.contains(group)) return nullptr;
    const Note* voice = displayRead(group->notes[0]);
    return voice && _global->notePool.contains(voice) ? voice : nullptr;
}

// The notes the pool has handed out, at most its capacity.
inline int displayUsed(const Pool<Note, Global::kVoices>& pool)
{
    return std::clamp(displayRead(pool.used), 0, Global::kVoices);
}

} // namespace Qx
