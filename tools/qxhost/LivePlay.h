#pragma once
// Playing through a sound device: the host's session rendered one device period at a time on
// the output's render thread, and the `play` and `edit` commands built on it.
#include "platform/audio/PcmOutput.h"
#include "tools/qxhost/Host.h"

#include <atomic>
#include <cstdint>
#include <iosfwd>
#include <string>
#include <vector>

namespace QxHost {

// Feeds a device from a host session. A song of songFrames plays with the transport running,
// then (unless it loops back to the start) the transport stops and tailFrames more let notes
// ring out. songFrames 0 plays until stopped, following the transport as it is (the editor
// drives it).
class LivePlayer
{
public:
    // A looping player goes back to `loopQuarters` (the host's position) at the song's end.
    LivePlayer(Host& host, uint64_t songFrames, uint64_t tailFrames, bool loop, double loopQuarters = 0.0);

    // Render thread: no allocation, no waiting. One period into the device's channels (the
    // host's last channel repeats into any more); false after the last period.
    bool renderPeriod(float* const* channels, unsigned deviceChannels, unsigned frames);

    // Frames played from the start (from any thread).
    uint64_t position() const { return played.load(); }
    bool failed() const { return renderFailed.load(); }

private:
    bool renderPart(float* const* channels, unsigned deviceChannels, unsigned offset, unsigned frames);

    Host& host;
    uint64_t songFrames;
    uint64_t tailFrames;
    bool loop;
    double loopQuarters;
    uint64_t inSong = 0;
    uint64_t inTail = 0;
    std::atomic<uint64_t> played{0};
    std::atomic<bool> renderFailed{false};
};

// Whether the program's standard error is a terminal: play then keeps a status line there.
void setStatusTerminal(bool terminal);

// `qxhost play SONG [--device NAME] [--from ORDER] [--loop] [--rate HZ] [--period FRAMES] [--paced]
// [--component PATH]`: 0 at the song's end, 130 after Ctrl-C, 1 for a usage fault, 2 when the
// component or the device cannot be had, 3 for a bad song.
int playCommand(const std::vector<std::string>& arguments, std::ostream& out, std::ostream& err);

// `qxhost edit [SONG] [--device NAME] [--rate HZ] [--period FRAMES] [--paced] [--component PATH]`: the
// plug-in's view in a window of the X display, the song heard while the editor plays it.
int editCommand(const std::vector<std::string>& arguments, std::ostream& out, std::ostream& err);

} // namespace QxHost
