#pragma once
// The mixer laid over the pattern grid: the 64 channel strips of the grid's layout, shown one
// (the cursor's channel group) or all at a time, with the master strip beside them; and the
// oscilloscope box of the page. Main thread only; the meters read what the render thread
// publishes once per block without a lock.
#include "base/Tree.h"
#include "model/Position.h"
#include "pattern/ChannelUI.h"
#include "ui/PelornUI.h"
#include "ui/Slider.h"

#include <memory>

namespace Qx {

class PelornEditor;
class PelornPatternUI;
class PelornPatternUI_XY;

class ChannelsUI : public PelornUI
{
public:
    static constexpr int kStrips = 64;

    // The master strip: the output meter with its fade, the master gain marker, the compressor's
    // reduction, and the master gain set by the mouse and the wheel (class type 52).
    class Master : public PelornUI
    {
    public:
        explicit Master(ChannelsUI* panel);
        ~Master() override;

        using PelornUI::draw;
        void draw(IDrawContext* ctx) override;
        bool isAnimated() const override { return level != 0.0f; }
        // Both answer Value::None.
        Value mouse(Point p, int buttons) override;
        using PelornUI::wheel;
        Value wheel(Point p, float delta) override;
        bool isModal() const override { return slider.isModal(); }
        // The cached surfaces go; the next paint builds them again.
        void flush() override;

        // Where the meter is copied into the frame; empty before the first paint.
        const Rect& meterRect() const { return meter; }
        float getLevel() const { return level; }

        // Gain of a meter fraction, and the wheel's step from a gain.
        static float gainAt(double fraction);
        static float stepGain(float gain, float delta);

    private:
        bool horizontal() const { return rectangle.height() < rectangle.width(); }

        Slider slider;
        std::unique_ptr<IDrawContext> surface;
        float level = 0.0f;
        // The bar's brightness, one per orientation.
        float brightness[2] = {0.0f, 0.0f};
        Rect meter{0, 0, 0, 0};
    };

    ChannelsUI(IEditor* editor, PelornPatternUI_XY& grids);
    ~ChannelsUI() override;

    using PelornUI::draw;
    void draw(IDrawContext* ctx) override;
    bool isDirty() const override;
    void setDirty(bool dirty) override;
    bool isVisible() const override;
    bool isAnimated() const override;
    // Answers payload 1.
    Value keyboard(PelornKeyCode& key) override;
    Value mouse(Point p, int buttons) override;
    bool isModal() const override { return isVisible(); }
    using PelornUI::wheel;
    Value wheel(Point p, float dy, float dx) override;
    void setFocus(char id) override;

    // One strip (the cursor's group) or hidden; the all-strips flag stays.
    void show(bool visible);
    // Sets the all-strips flag; with true the panel shows.
    void showAll(bool all);
    // The channel whose strip is under the point, or -1; modalFirst: a modal strip wins.
    int find(Point point, bool modalFirst) const;
    // Rebuilds the strips after a layout flip, lays them out and places the master strip.
    void updateSize();
    // The page's layout step: the area is not used, the strips follow the grid.
    void updateSize(const Rect&) { updateSize(); }
    // The page's marks: the panel, every strip and the master strip to redraw.
    void setAllDirty();
    bool isMasterDirty() const { return master.isDirty(); }

    ChannelUI* strip(int channel) const
    {
        return channel >= 0 && channel < kStrips ? strips[channel].get() : nullptr;
    }
    Master& getMaster() { return master; }
    TreeType<TreeNode>& getInstrumentTree() { return instrumentTree; }
    PelornPatternUI_XY& getGrids() const { return grids; }
    // The grid of the current layout; null when the pair has none.
    PelornPatternUI* activeGrid() const;
    PelornPatternUI* gridFor(bool horizontal) const;
    PelornEditor* shellEditor() const;
    // Rebuilds the shared instrument tree through a strip's list; every list shows it afresh.
    void rebuildInstrumentMenu(ChannelUI& through);
    bool showsAll() const { return all; }
    int getLayout() const { return layout; }
    const Position& getLastCursor() const { return lastCursor; }

    // Set by the page while the pattern images hold the mixer's place.
    bool overlay = false;

private:
    void makeStrips(bool horizontal);
    // The cursor moves to its channel's group master.
    void cursorToMaster();
    int masterOf(int channel) const;
    bool isMaster(int channel) const;
    void placeMaster();
    // A strip's answer marks the panel; the panel's own answer.
    Value takeStrip(Value v);

    TreeType<TreeNode> instrumentTree{TreeNode{}, nullptr};
    PelornPatternUI_XY& grids;
    std::unique_ptr<ChannelUI> strips[kStrips];
    Master master;
    Position lastCursor{};
    bool all = false;
    int layout = 0;
};

// The oscilloscope: the last block of the first output channel as a white trace in a black box
// near the frame's bottom right corner (class type 40). Nothing shows it in this version.
class ScopeUI : public PelornUI
{
public:
    explicit ScopeUI(IEditor* editor);
    ~ScopeUI() override = default;

    using PelornUI::draw;
    void draw(IDrawContext* ctx) override;
    // The page's foreground pass: the box is given inset already.
    void draw(IDrawContext* ctx, const Rect& inset);
    bool isAnimated() const override { return visible; }
    bool isModal() const override { return false; }
    void drawWaveform(IDrawContext* ctx, Rect r);
};

} // namespace Qx
