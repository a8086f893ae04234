#pragma once
// The notation engine's interface, as far as the editor uses it: the layout settings handed to
// the layout step with their defaults, and the two process-wide shades its drawing follows.
// The engine itself (parser, layout, drawing) comes with the score view.

// Settings of the layout step that turns a parsed score into pages, in the engine's field order.
struct GuidoLayoutSettings
{
    float systemsDistance;          // between two systems
    int systemsDistribution;        // 1 automatic, 2 always, 3 never
    float systemsDistributionLimit; // fill ratio below which automatic distribution is left out
    float force;                    // of the spacing springs
    float spring;                   // stretch of the spacing springs
    int neighbourhoodSpacing;       // 1: space neighbouring notes by their neighbours
    int optimalPageFill;            // 1: break systems to fill the page best
    int resizePageToMusic;          // 1: pages shrink to the music they hold
    float proportionalForceFactor;  // 0: no proportional rendering
};

enum GuidoSystemsDistribution
{
    kAutoDistrib = 1,
    kAlwaysDistrib = 2,
    kNeverDistrib = 3
};

// Fills the settings with the engine's defaults.
void GuidoGetDefaultLayoutSettings(GuidoLayoutSettings* settings);

namespace Guido {

// The page shade (255 = white page) and the ink shade of symbols without a colour of their own.
// Main thread only: the render pass reads them under the engine's lock.
extern unsigned char Background;
extern unsigned char Foreground;

} // namespace Guido
