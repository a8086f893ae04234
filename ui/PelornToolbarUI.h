#pragma once
// The host toolbar panel (class type 17), shown in the host's plug-in view by a frame of its
// own: the logo, play, stop, row and "Edit Pattern" buttons, a strip of level meters and the
// pattern overview, which scrolls the editor's pattern grid when clicked. Main thread only; the
// engine state it shows is loaded with relaxed atomics while the render thread stores it.
#include "ui/Button.h"
#include "ui/PelornUI.h"

namespace Qx {

// The miniature of the current pattern below the toolbar's meters; the pattern editor makes it.
class PatternOverview : public Control
{
public:
    using Control::Control;
    // True when what it shows changed since the last call.
    virtual bool check() = 0;
    // The rows of the pattern shown.
    virtual int rowCount() const = 0;
};

class PelornToolbarUI : public PelornUI
{
public:
    // The level meter strip: a column per channel and a bar per output channel.
    class Meters : public Control
    {
    public:
        Meters(Control::Metrics* metrics, const IEditor* editor);
        ~Meters() override = default;

        Value keyboard(PelornKeyCode&) override { return Value::None; }
        // The meters take no input.
        Value mouse(Point, int) override { return Value::integer(-1); }
        bool isAnimated() const override;
        using Control::draw;
        void draw(IDrawContext* ctx, Value, bool) override
        {
            if (ctx) draw(*ctx);
        }
        virtual void draw(IDrawContext& ctx);

        // The loudest output peaks of the last draw, {left, right}.
        float masterPeaks[2] = {0.0f, 0.0f};

    private:
        const IEditor* editor;
    };

    static int Width() { return 365; }
    static int Height() { return 334; }

    explicit PelornToolbarUI(IEditor* editor);
    ~PelornToolbarUI() override;

    // The row and order texts; the toolbar is marked dirty when they or the overview changed.
    void update();
    void draw(IDrawContext* ctx) override;
    using PelornUI::draw;
    // True while the engine plays (row, song or pattern mode).
    bool isAnimated() const override;
    bool isModal() const override { return true; }
    Value keyboard(PelornKeyCode&) override { return Value::None; }
    // 1 when the event was used, else 0.
    Value mouse(Point p, int buttons) override;
    using PelornUI::wheel;
    // Lays the children out when the width or height changed.
    bool setSize(Rect r) override;

    Button* getEditButton() const { return editButton; }
    Button* getPlayButton() const { return playButton; }
    Button* getStopButton() const { return stopButton; }
    Button* getRowButton() const { return rowButton; }
    Meters& getMeters() { return meters; }
    PatternOverview* getOverview() const { return overview; }
    const Rect& getOverviewRect() const { return overviewRect; }
    const char* getRowText() const { return rowText; }
    const char* getOrderText() const { return orderText; }

private:
    // The page's overview, made once there is a page.
    void makeOverview();

    Control::Metrics toolbarMetrics;
    Button* editButton = nullptr;
    Button* playButton = nullptr;
    Button* stopButton = nullptr;
    Button* rowButton = nullptr;
    Meters meters;
    PatternOverview* overview = nullptr;
    Rect overviewRect{0, 0, 1, 1};
    char rowText[4] = {};
    char orderText[8] = {};
    // The texts last seen by update, per toolbar so that two views never mark each other clean.
    char lastRow[4] = "---";
    char lastOrder[8] = "--- ---";
};

} // namespace Qx
