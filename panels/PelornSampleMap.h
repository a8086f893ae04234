#pragma once
// The sample maps: the samples that an instrument's key map plays (by a key's own sample or by
// its velocity regions), one row each in ascending number, "%.3X" and the sample's name. The
// first map draws over its background image with the small bitmap fonts; the second draws on
// black with the pattern font in rows of the pattern font's height. Main thread only.
#include "ui/ListBox.h"

namespace Qx {

class PelornInstrument;
class PelornSample;

class PelornSampleMap : public PelornListBox
{
public:
    static constexpr int kSamples = 2000;

    // The rectangle is not used: the owner places the map with setSize.
    explicit PelornSampleMap(Rect rect);
    ~PelornSampleMap() override = default;

    // Rebuilds the rows; samples is the song's array of 2000 (number n at n - 1).
    void update(const PelornInstrument& instrument, const PelornSample* samples);
    // The selected row's sample number; -1 when no row is selected.
    int getCurrentSample() const;
    // A surface of the map's size with the background image painted into it.
    void buildBackground();
    // Copies the cached surface alone while neither the rows, the selection nor the focus changed.
    void draw(IDrawContext* ctx, Value value, bool focused) override;

protected:
    // "samplemap.png": kept apart from the view's background, which a resize flushes.
    IBitmapPtr ground;
};

class PelornSampleMap2 : public PelornSampleMap
{
public:
    using PelornSampleMap::PelornSampleMap;
    ~PelornSampleMap2() override = default;

    // Rows count from the first drawn row, one margin below the top.
    Value mouse(Point p, int buttons) override;
    void draw(IDrawContext* ctx, Value value, bool focused) override;
    void updateScrollbar() override;
    int getRowHeight() const override { return pattern_font_size.height; }
};

} // namespace Qx
