#pragma once
// The controls' process-wide metrics and pattern font cell, put back as they were found. A page
// laid out outside any frame writes them for the whole process, so a later test would draw
// with the grid font that an earlier one zoomed to. Declared before the pages it outlives.
#include "ui/Control.h"

namespace QxTest {

class KeptControlMetrics
{
public:
    KeptControlMetrics() = default;
    KeptControlMetrics(const KeptControlMetrics&) = delete;
    KeptControlMetrics& operator=(const KeptControlMetrics&) = delete;
    ~KeptControlMetrics()
    {
        Qx::Control::font = metrics;
        Qx::Control::pattern_font_size = cell;
    }

private:
    const Qx::Control::Metrics metrics = Qx::Control::font;
    const Qx::Size cell = Qx::Control::pattern_font_size;
};

} // namespace QxTest
