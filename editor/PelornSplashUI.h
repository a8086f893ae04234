#pragma once
// The panel over the whole editor window while the editor starts and the instrument library
// loads: a gradient, an animated logo, a progress bar following the library's sample loading,
// and the version, edition and credit lines, faded in and out as one layer. Once faded out after
// loading it rebuilds the instrument menu, binds the instruments' MIDI devices and lets the
// editor run its first-show work. Main thread only; the loading values are read without a lock.
#include "base/Fade.h"
#include "ui/PelornUI.h"

#include <array>

namespace Qx {

class Log;
class PelornEditor;

namespace Splash {
enum Style : int32_t
{
    Default = 102,
    // Run the editor's first-show work once the splash has faded out.
    RunStart = 64,
};
} // namespace Splash

class PelornSplashUI : public PelornUI
{
public:
    enum State : int32_t
    {
        New = 0,
        Showing = 1,
        Shown = 2,
        LogoDone = 3,
        Hiding = 4,
        Hidden = 5,
    };
    static constexpr int kLogoFrames = 101;

    // Loads the logo frames "logo0000.png" .. "logo0100.png" from the resources.
    explicit PelornSplashUI(PelornEditor* editor);
    ~PelornSplashUI() override;

    // Visible: fades in (at once, held opaque for 30 steps when hold is set). Hidden: ignored
    // until the library has loaded; then fades out over 1 s, rebuilds the instrument menu and
    // binds the instruments' MIDI devices. Once hidden, both ways fade over 1 s.
    void show(bool visible, bool hold);

    using PelornUI::draw;
    void draw(IDrawContext* ctx) override;
    bool isDirty() const override { return dirty || isAnimated(); }
    bool isAnimated() const override { return state == Showing || state == Shown || state == Hiding; }
    bool isModal() const override { return isVisible(); }
    // A press asks the splash to hide.
    Value mouse(Point p, int buttons) override;
    virtual void rewind();
    virtual void setFormat(Splash::Style style) { format = style; }

    // The library has loaded: its loader has ended and no progress is posted.
    bool isLoaded() const;
    // Lays the splash out as a strip as wide as its background at the bottom of the main frame.
    void updateSize();

    // One animation step; false once the splash has gone. Run by draw.
    bool animate();

    float position = 0;     // logo frame 0..100, fractional
    float progressBase = 0; // the status value when the logo reached frame 50; 0 = not taken
    int32_t state = New;
    int32_t format = Splash::Default;
    Fade fade{Fade::Hidden};

protected:
    // The status value: samples loaded so far, -1 for no progress.
    float status() const;
    void drawTexts(float opacity);
    // The frame's width less the docked help's.
    int shownWidth() const;

    PelornEditor* owner;
    std::array<IBitmapPtr, kLogoFrames> logo;
    Log* log = nullptr;
};

class PelornSplashUI2 : public PelornSplashUI
{
public:
    using PelornSplashUI::PelornSplashUI;
};

} // namespace Qx
