// Status lines of playback: what each playing context plays, composed in fixed buffers since
// they are built on the render thread.
// render thread: no allocation, no waiting.
#include "engine/Pelorn.h"

#include <cstdio>
#include <cstring>

namespace Qx {

namespace {

// Appends a formatted text, cut at the buffer's end.
template <class... Args> void append(char* text, size_t size, const char* format, Args... args)
{
    const size_t used = std::strlen(text);
    if (used + 1 >= size) return;
    std::snprintf(text + used, size - used, format, args...);
}

} // namespace

void PelornPlayback::updateStatus(char* text) const
{
    if (!pattern || !text) return;
    const PelornModule* song = getModule();
    const int number = song ? int(pattern - song->patterns) : -1;
    if (!pattern->label.empty())
        append(text, kStatusText, " %s:%03d", pattern->label.c_str(), row);
    else
        append(text, kStatusText, " %03d:%03d", number, row);
}

void Pelorn::postStatus(const char* text)
{
    Global* shared = global ? *global : nullptr;
    if (shared) shared->notify(text, Listener::Status, 0.0f);
}

void Pelorn::postPatternStatus()
{
    statusText[0] = 0;
    for (const PelornPlayback* c : playbacks.contexts)
        if (c && c->state == PelornPlaybackInfo::Playing) c->updateStatus(statusText);
    if (!statusText[0]) return;
    char line[kStatusText + 64];
    std::snprintf(line, sizeof line, "%s Pattern (Row:%s)", exportMode ? "Recording" : "Playing", statusText);
    postStatus(line);
}

void Pelorn::postSongStatus(const Time* time)
{
    if (!statusText[0]) return;
    const bool host = time && (time->flags & 2);
    char line[kStatusText + 96];
    std::snprintf(line, sizeof line, "%s Song %s(Order: %d / Pattern: %s)",
                  exportMode ? "Recording" : "Playing", host ? "with Host" : "", int(currentOrder),
                  statusText);
    postStatus(line);
}

} // namespace Qx
