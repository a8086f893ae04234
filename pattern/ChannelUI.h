#pragma once
// A mixer channel strip: the nineteen controls that edit one channel's settings record (name,
// colour, polyphony, instrument, mode, volume, panning, effect source, EQ, dynamics, reverb and
// "Set as Default"), writing one field per action into the song's record or the live record;
// the live level meter over its volume slider; the automation lane over it; and the two layouts
// that place and paint the strip over the vertical or the horizontal grid. Main thread only.
#include "base/Tree.h"
#include "model/Annotation.h"
#include "model/Channel.h"
#include "ui/Button.h"
#include "ui/Palette.h"
#include "ui/PelornUI.h"
#include "ui/Slider.h"
#include "ui/TextEdit.h"

namespace Qx {

class ChannelsUI;
class PelornPattern;
class PelornPatternUI;
class PelornTrack;

class ChannelUI : public PelornUI
{
public:
    // The control ids, which are also the focus stops in order.
    enum Id : int
    {
        NameId = 0,
        ColourId,
        PolyphonyId,
        InstrumentId,
        ModeId,
        VolumeId,
        PanningId,
        EffectSourceId,
        EqHighId,
        EqMidId,
        EqLowId,
        AttackId,
        ReleaseId,
        KneeId,
        ThresholdId,
        RatioId,
        GainId,
        ReverbId,
        DefaultId,
        kControls
    };

    // The record values a strip last painted; starts as channel 0's defaults so that the first
    // paint always finds a difference.
    class Cache : public Channel
    {
    public:
        Cache() { clear(0); }
        ~Cache() override = default;
    };

    // The automation lane of one channel's envelope in the current pattern (class type 49).
    class Automation : public Control
    {
    public:
        // The value slider at the cursor row (class type 3).
        class Entry : public Slider
        {
        public:
            Entry();
            ~Entry() override = default;
            using Slider::draw;
            void draw(IDrawContext* ctx, Value v, bool focused) override;
            // Where a value lies, relative to the entry's top-left corner.
            void toOffset(int value, Point& out) const;
            // The value at an x relative to the entry.
            int toValue(int x) const;
            // Width kept for the value text at the right end.
            static int textWidth();
        };

        explicit Automation(ChannelUI* owner);
        ~Automation() override = default;

        using Control::draw;
        void draw(IDrawContext* ctx) override;
        void draw(IDrawContext*, Value, bool) override {}
        Value keyboard(PelornKeyCode& key) override;
        Value mouse(Point p, int buttons) override;
        bool isModal() const override;

        // The grid's current pattern; null without a grid.
        PelornPattern* getPattern() const;
        // The pattern's track of the strip's channel, made when missing (under the song lock);
        // null without a grid or when the lock is not had.
        PelornTrack* getTrack();
        int getCursor() const;
        void setCursor(int row);
        // The envelope point under a mouse point; false outside the lane or the pattern.
        bool toPoint(Point p, Envelope::Point& out) const;
        // Where an envelope point is drawn.
        void toOffset(const Envelope::Point& point, Point& out) const;

        Entry entry;
        bool dragging = false;

    private:
        // The lane's and the entry's rectangles from the strip and the cursor.
        void place();
        // Runs an edit of the envelope under the song lock; false when it was not had.
        template <class F> bool edit(F&& f);
        // The first visible row.
        int topRow() const;

        ChannelUI* owner;
    };

    // 0: the strips edit the song's records; 1: the live records.
    static int mode;

    ChannelUI(ChannelsUI* panel, int channel);
    ~ChannelUI() override;

    // Showing re-evaluates the mode from the transport and rebuilds the instrument menu.
    void setVisible(bool visible) override;
    using PelornUI::draw;
    void draw(IDrawContext* ctx) override { draw(ctx, false); }
    virtual void draw(IDrawContext* ctx, bool current) = 0;
    // The live level meter over the volume slider, in live mode only.
    virtual void drawOverlay(IDrawContext* ctx);
    virtual void updateSize() = 0;
    // Answers 0 (the lane's answer while it is shown).
    Value keyboard(PelornKeyCode& key) override;
    // Payload 2 when other strips may show the change, 1 for this strip, 0 nothing handled.
    Value mouse(Point p, int buttons) override;
    using PelornUI::wheel;
    Value wheel(Point p, float delta) override;
    bool isModal() const override;
    void flush() override;
    // Writes the focused control into the records; only the instrument button's integer is read.
    void update(int, Value value);

    int getChannel() const { return channel; }
    // The grid of the strip's layout; null when the pair has none.
    PelornPatternUI* grid() const;
    ChannelsUI* getPanel() const { return panel; }
    Automation& getAutomation() { return automation; }
    ButtonMenu& getInstrumentButton() { return *instrumentButton; }
    const Cache& getCache() const { return cache; }
    // The menu tree was rebuilt: the list shows it afresh and keeps its chosen entry by id.
    void reattachMenu();
    // The song's record of the channel; null without an engine.
    Channel* songRecord() const;
    // The channel leads its group (members are edited through their master's strip).
    bool leadsGroup() const;
    // The channel's instrument plays one of the guitar models.
    bool isGuitar() const;
    // The channel's live record (the song's for a guitar channel), the own record and the
    // effect record of the current mode.
    struct Records
    {
        Channel* song = nullptr;
        Channel* active = nullptr;
        Channel* own = nullptr;
        Channel* fx = nullptr;
        bool guitar = false;
    };
    Records records() const;
    // The channel's colour as the strip paints it: white stands for the theme's entry 7.
    ColourRGB channelColour() const;
    // Channel colour, at 0.43 when muted.
    ColourRGB litColour() const;

protected:
    // Compares the cache with what would be shown, refreshes it and paints the strip surface
    // when something changed; then copies it into ctx clipped to the grid's pattern area.
    void paint(IDrawContext* ctx, bool current, bool horizontal);
    // The control takes r when it differs; flushWhenResized flushes one whose size changed.
    void place(Control& c, const Rect& r, bool flushWhenResized);
    // The grid's pattern offset and the group's channels; false without a grid, editor or engine.
    bool layoutStart(Point& offset, int& first, int& end) const;
    // The buttons' caption font: "ArialMT" bold at a size relative to the line height.
    static FontInfo buttonFont(int size);
    // The group's channels from this one: first and past-the-end, within 0..63.
    void groupRange(int& first, int& end) const;
    // The rectangle of the grid's pattern area in page coordinates.
    Rect patternArea() const;
    // The frame's rectangle.
    Rect frameRect() const;

    Automation automation;
    int channel;
    Button modeButton;
    Button defaultButton;
    TextBox nameBox;
    PelornPalette palette;
    Slider polyphony, effectSource, eqHigh, eqMid, eqLow, attack, release, knee, threshold, ratio, gain,
        reverb, volume, panning;
    ButtonMenu* instrumentButton = nullptr;
    TreeType<TreeNode>* instrumentTree = nullptr;
    Cache cache;
    ChannelsUI* panel;
    // The menu entry chosen last, by id: the shared tree may have been rebuilt since.
    TreeNode::ID chosen{0, -1};
    // The mode state (0 song, 1 live, 2 guitar) the surface shows; -1 before the first paint.
    int paintedState = -1;

private:
    // Moves the focus, dropping digits typed into the control left.
    void moveFocus(int id);
    // Marks the channel's group (all: every channel) in the grid for a redraw.
    void markGroup(bool all);
    void redrawChannel();
    void setColour(ColourRGB c) override;
    void writeInstrument(Value value);
    void copyDefaults(const Records& r);
    Control* control(int id) const { return controls.get(id); }
};

// The strip over the vertical grid: a column over its channel group's columns.
class ChannelUI_Y : public ChannelUI
{
public:
    using ChannelUI::ChannelUI;
    ~ChannelUI_Y() override = default;

    using ChannelUI::draw;
    void draw(IDrawContext* ctx, bool current) override;
    void updateSize() override;
};

// The strip over the horizontal grid: a band over its channel group's lines.
class ChannelUI_X : public ChannelUI
{
public:
    using ChannelUI::ChannelUI;
    ~ChannelUI_X() override = default;

    using ChannelUI::draw;
    void draw(IDrawContext* ctx, bool current) override;
    void updateSize() override;
};

} // namespace Qx
