#pragma once
// The pattern editor page (class type 7), the editor's only page. This form stores what the
// frames and panels hand it, owns the grid pair and answers the host toolbar from it.
#include "editor/PelornEditor.h"
#include "engine/WaveformImages.h"
#include "pattern/PelornPatternUI.h"
#include "ui/PelornUI.h"

namespace Qx {

class PelornPatternEditorUI : public PelornPage
{
public:
    // The background renderer of the per-channel waveform images; the engine holds it while the
    // screen exists.
    struct PatternImage : WaveformImages
    {
    };

    explicit PelornPatternEditorUI(IEditor* editor)
        : PelornPage(Rect{0, 0, 1, 1}, 0, BitmapPtrType<VSTBitmap>(), editor, PELORN_CLASS_PATTERNEDITOR,
                     nullptr),
          grids(dynamic_cast<PelornEditor*>(editor))
    {
        grids.horizontal->setPage(this);
        grids.vertical->setPage(this);
    }

    bool isModal() const override { return false; }
    // Stores the rectangle (the frames' size setter for the page).
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Woverloaded-virtual"
    bool setSize(const Rect& r) override
    {
        rectangle = r;
        ++sizes;
        return true;
    }
#pragma GCC diagnostic pop
    void setCurrentOctave(int n) override
    {
        octave = n;
    }
    bool setCurrentInstrument(int n) override
    {
        instrument = n;
        return true;
    }
    int getCurrentPattern() const override
    {
        return pattern;
    }
    int getCurrentOrder() const override
    {
        return order;
    }
    int getCurrentRow() const override
    {
        return row;
    }
    using PelornPage::setDirty;
    void setDirty(bool d, int channel) override
    {
        PelornPage::setDirty(d);
        dirtyChannel = channel;
        ++dirtyCalls;
    }

    PatternOverview* makeOverview() override
    {
        return new PelornPatternUI::Thumb(dynamic_cast<PelornEditor*>(editor));
    }
    // The counts of the grid in use: channels run down the horizontal grid.
    void getVisibleCounts(int& channels, int& rows) const override
    {
        const PelornEditInfo& info = grids.editInfo;
        channels = info.isHorizontal() ? info.visibleY : info.visibleX;
        rows = info.isHorizontal() ? info.visibleX : info.visibleY;
    }
    void scrollTo(int channel, int row) override
    {
        grids.active().setOffset(Position{int16_t(channel), 0, 0, int16_t(row), 0}, 0.0f,
                                 &Anim<float>::smoother);
    }
    // A full refresh: the grid font from the engine's size, backgrounds, column layouts and
    // every cell again. This form does no more.
    void updateAll(bool force);
    // The panel that may slide over the grids; null for none.
    void setCoveringPanel(PelornPatternUI::CoveringPanel* panel)
    {
        grids.horizontal->setPanel(panel);
        grids.vertical->setPanel(panel);
    }

    // The two grid layouts over their shared editing state.
    PelornPatternUI_XY grids;
    int pattern = 0;
    int order = 0;
    int row = 0;
    int octave = -1;
    int instrument = -1;
    int dirtyChannel = 0;
    int dirtyCalls = 0;
    int sizes = 0;
    int refreshes = 0;
};

} // namespace Qx
