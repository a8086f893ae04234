#pragma once
// The developers' overlays of the engine's inner state: which playback contexts play which
// channels, the host's time and time map, the audio thread's load, the note pool and the
// synthesiser's voices. Each draws into a context within a rectangle or from a point; the pattern
// editor page composes three of them (PelornPatternEditorUI::drawDebug). Main thread: they take
// no lock and show what they read, which may come from different blocks.
#include "base/Profiler.h"
#include "base/Types.h"

namespace Qx {

class IDrawContext;
class Pelorn;
class PelornPlaybacks;

void drawDebugLayers(IDrawContext* ctx, Rect r, const PelornPlaybacks& playbacks);
// One line per sample of the current block; a block of no frames draws the title only.
void drawDebugTime(IDrawContext* ctx, Rect r, const Pelorn& engine);
void drawDebugTimeMap(IDrawContext* ctx, Rect r, const Pelorn& engine);
void drawDebugStatistics(IDrawContext* ctx, const IProfiler::Statistics& statistics, Point p,
                         const char* title);
// A bar per history value over 3840 pixels from p, its base line at p.y; values that are not
// positive numbers draw no bar. With print the title and load go to standard output as well.
void drawDebugProfile(IDrawContext* ctx, Point p, const Profile::Data& data, double scale, ColourRGB colour,
                      const char* title, bool print);
void drawDebugProfiles(IDrawContext* ctx, Rect r, const Pelorn& engine);
void drawDebugPools(IDrawContext* ctx, Rect r);
// Without a synthesiser only the background.
void drawDebugSynth(IDrawContext* ctx, Rect r);

} // namespace Qx
