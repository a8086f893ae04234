#pragma once
// What the instrument tab pages share when they build their controls: drop lists with entries
// numbered in order, the pages' sliders, and the metrics that their layouts derive from.
#include "ui/Button.h"
#include "ui/Slider.h"
#include "ui/Treeview.h"

#include <initializer_list>

namespace Qx::InstrumentTabs {

// A drop list on the frame with its own empty tree; entry i has id i, key and label its text.
DropList* dropList(IFrame* frame, std::initializer_list<const char*> entries);

struct SliderSpec
{
    const char* caption;
    int minimum;
    int maximum;
    int initial;
    int defaultValue;
    int digits;
    int step;
    const char* noValue;
};

// A slider in COLOUR_LIGHTRED with its caption left of it in white.
Slider* slider(const SliderSpec& s, int captionSize);

// The default metrics' fields: character width, line height, margin and radius.
inline int U()
{
    return Control::font.width;
}
inline int L()
{
    return Control::font.size;
}
inline int M()
{
    return Control::font.margin;
}
inline int R()
{
    return Control::font.lift;
}

} // namespace Qx::InstrumentTabs
