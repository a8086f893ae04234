// Presentation playlists (".kvy"): whatever the bytes, the reader ends, every entry it keeps has
// actions of a known kind, and the show then steps through its states without a crash.
#include <cstdint>
#include <string>

#include "base/MemoryFile.h"
#include "base/Video.h"
#include "editor/Playlist.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > 1u << 20) return 0;
    Qx::PelornModule::Playlist playlist;
    Qx::CMemoryFile file(data, uint32_t(size));
    const bool loaded = playlist.load(file, "/show");
    if (!loaded && !playlist.empty()) __builtin_trap();
    for (const auto& entry : playlist.entries)
        for (const auto& action : entry.actions)
            if (action.kind < 1 || action.kind > 3) __builtin_trap();
    // Frames, not wall time: the machine runs through every state in a bounded number of ticks.
    Qx::Video::FPS = 1;
    std::vector<Qx::PelornModule::Playlist::Action> due;
    for (int i = 0; i < 200 && !playlist.empty(); ++i) {
        const auto signal = playlist.tick(&due);
        if (signal == Qx::PelornModule::Playlist::Stop) {
            ++playlist.index;
            playlist.restartEntry();
        } else if (signal == Qx::PelornModule::Playlist::End || signal == Qx::PelornModule::Playlist::Wait) {
            break;
        }
    }
    Qx::Video::FPS = 0;
    return 0;
}
