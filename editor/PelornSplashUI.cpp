/*
 * Runs the start-up splash from its drawing: each dirty draw takes one animate step, paints
 * gradient, logo, bar and texts into an offscreen surface and blends it by the fade opacity.
 * animate moves the fade and the logo position, which from frame 50 on follows the library's
 * sample count. show only starts a fade and sets the state; animate turns a finished fade-out into
 * Hidden, so hiding completes only while draw or animate keeps being called.
 */
#include "editor/PelornSplashUI.h"

#include "base/IPlugin.h"
#include "base/Log.h"
#include "base/Palette.h"
#include "editor/PelornEditor.h"
#include "engine/Global.h"
#include "engine/Pelorn.h"
#include "ui/EditorView.h"
#include "ui/IFrame.h"
#include "ui/VSTDrawContext.h"
#include "ui/VSTMainFrame.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace Qx {

namespace {

constexpr int kWentDown = 0x100;
constexpr float kFadeSeconds = 1.0f;
constexpr int kHoldSteps = 30;
constexpr const char* kEdition = "Studio Edition";
constexpr const char* kCredit = "2026 \u00a9 The Quorvalen Developers";

ColourRGB withAlpha(ColourRGB c, float opacity)
{
    // The low byte is alpha: opacity 0.5 gives 127, and the clamp keeps values outside 0..1 from
    // spilling into the colour bytes.
    const int a = std::clamp(int(opacity * 255.0f), 0, 255);
    return ColourRGB((c.value & 0xFFFFFF00u) | uint32_t(a));
}

} // namespace

PelornSplashUI::PelornSplashUI(PelornEditor* editor)
    : PelornUI(Rect{0, 0, 0, 0}, 0, BitmapPtrType<VSTBitmap>(), editor, PELORN_CLASS_SPLASH, nullptr),
      owner(editor)
{
    char name[32];
    for (int i = 0; i < kLogoFrames; ++i) {
        std::snprintf(name, sizeof name, "logo%04d.png", i);
        auto* image = new VSTBitmap();
        if (image->load(name))
            logo[size_t(i)] = IBitmapPtr(image);
        else
            delete image;
    }
    // Prefers the engine's own shared object over _global. The log is looked up just once, here;
    // without one, status stays at -1.
    Global* shared = engine && engine->global ? *engine->global : _global;
    log = shared ? &shared->log : nullptr;
}

PelornSplashUI::~PelornSplashUI() = default;

float PelornSplashUI::status() const
{
    return log ? log->getValue() : -1.0f;
}

bool PelornSplashUI::isLoaded() const
{
    // A positive status means samples are still being counted, so the loaded flag alone is not
    // enough.
    return engine && engine->library.loaded.load(std::memory_order_acquire) && status() <= 0;
}

void PelornSplashUI::show(bool visible, bool hold)
{
    // After the splash has gone, showing and hiding only fade: state stays Hidden, so the logo and
    // the menu rebuild are not repeated until rewind.
    if (state == Hidden) {
        if (visible) {
            fade.fadeIn(kFadeSeconds, 0);
            setVisible(true);
        } else {
            fade.fadeOut(kFadeSeconds, 0);
        }
        return;
    }
    if (visible) {
        if (!isVisible()) state = Showing;
        fade.fadeIn(0, hold ? kHoldSteps : 0);
        setVisible(true);
        return;
    }
    // A repeated request while already fading out would rebuild the menu again.
    if (state == Hiding || !isLoaded()) return;
    if (isVisible()) state = Hiding;
    fade.fadeOut(kFadeSeconds, 0);
    if (owner) owner->updateInstrumentMenu();
    if (engine) engine->midi.reconnect(&engine->song.instruments);
}

Value PelornSplashUI::mouse(Point, int buttons)
{
    if (buttons & kWentDown) show(false, false);
    return Value::integer(0);
}

void PelornSplashUI::rewind()
{
    position = 0;
    progressBase = 0;
    state = New;
}

bool PelornSplashUI::animate()
{
    if (fade.hold != 0) {
        fade.hold = std::max(0.0f, fade.hold - 1.0f);
    } else if (fade.stage == Fade::FadingIn || fade.stage == Fade::FadingOut) {
        fade.tick();
        fade.settle();
    }
    if (state == Hidden) {
        if (fade.stage == Fade::FadedOut) setVisible(false);
        return isVisible();
    }
    if (fade.stage == Fade::FadedOut) {
        position = 100;
        state = Hidden;
        setVisible(false);
        // Default is 102 = 64 + 32 + 4 + 2, so it carries RunStart and calls onStart; a style such
        // as 0x89 lacks bit 64 and does not.
        if ((format & Splash::RunStart) && owner) owner->onStart();
        return false;
    }
    if (fade.stage == Fade::FadingOut && owner && owner->page) owner->page->setDirty(true, -1);
    if (fade.stage == Fade::Shown && state != LogoDone) state = Shown;

    const float L = status();
    const bool loaded = state == LogoDone || isLoaded();
    // The first 50 frames run one per step whatever the loading does. The rest keep that pace only
    // when loaded; otherwise the sample count below sets the position.
    if (position < 50 || (position < 100 && loaded)) {
        position += 1;
        return true;
    }
    if (position >= 100) {
        // Hiding lies above Shown, so a fade-out in progress is not turned back into LogoDone.
        if (state <= Shown) state = LogoDone;
        return true;
    }
    const float total = engine ? float(engine->library.sampleTotal.load(std::memory_order_acquire)) : 0.0f;
    if (progressBase == 0) progressBase = L;
    // Without a total above the base there is no progress to show (and nothing to divide by).
    if (L == -1 || !(total > progressBase)) {
        state = LogoDone;
        return true;
    }
    // Maps the samples since the base onto 50..100: base 200, total 1000 and L 600 give 400 * 50 /
    // 800 + 50 = 75.
    position = std::min(100.0f, (L - progressBase) * 50 / (total - progressBase) + 50);
    return true;
}

void PelornSplashUI::draw(IDrawContext* ctx)
{
    if (!ctx) return;
    const IFrame* root = owner && owner->mainFrame ? owner->mainFrame->root() : nullptr;
    const Rect frame = root ? root->getSize() : Rect{0, 0, 0, 0};
    const int W = frame.width(), H = frame.height();
    // Set before the call to shownWidth, which reads its width; drawTexts takes the height from it
    // too.
    rectangle = Rect{0, 0, W, H};
    // The logo, the bar and the texts centre in the page beside the docked help.
    const int A = shownWidth();

    // The gradient is rendered again only when the frame size changes; each dirty pass copies the
    // saved bitmap in first, over the previous logo, bar and texts.
    if (!offscreen.get() || offscreen->width() != W || offscreen->height() != H) {
        offscreen = new VSTDrawContext(ctx, W, H, COLOUR_TRANSPARENT);
        VSTDrawContext surface(ctx, W, H, COLOUR_TRANSPARENT);
        surface.fillRect(rectangle,
                         Gradient{ColourRGB(0xB3C4D4FF), COLOUR_BLACK, ColourRGB(0x384A55FF), -45});
        surface.save(background);
    }

    if (isDirty()) {
        setDirty(false);
        if (!animate()) return;
        IDrawContext* cache = offscreen.get();
        if (background.get()) background->draw(cache, Point{0, 0});
        ctx->blendFrom(cache, 16, rectangle, Point{0, 0});

        if (const IBitmap* first = logo[0].get()) {
            const int w = first->width(), h = first->height();
            const int left = (A - w) / 2, top = (H - h) / 2 - 7;
            // Truncated and clamped to 0..99: 62.8 shows frame 62, and 100 shows frame 99. Each
            // frame takes the first one's size and place.
            const int n = std::clamp(int(std::trunc(position)), 0, kLogoFrames - 2);
            if (IBitmap* image = logo[size_t(n)].get())
                image->draw(cache, Rect{left, top, left + w, top + h}, Point{0, 0});
        }

        const float L = status();
        const int F = metrics->size, m = metrics->margin;
        if (position >= 50 && position < 100 && L != -1) {
            // The track is 750 units scaled by s, and the fill is empty at position 50 and full at
            // 100. With s = 0.35, position 75 fills 131 of 262 pixels.
            const float s = F < 17 ? 0.35f : 0.7f;
            const int x0 = (A - A / 4) / 2;
            const int y = H / 4 + 2 * F + (H - H / 4) / 2;
            cache->setFillColour(COLOUR_GREY);
            cache->fillRect(Rect{x0, y, x0 + int(std::trunc(750 * s)), y + m});
            cache->setFillColour(COLOUR_WHITE);
            cache->fillRect(Rect{x0, y, x0 + int(std::trunc((15 * position - 750) * s)), y + m});
        }
        drawTexts(fade.opacity.get());
    }

    if (offscreen.get() && isVisible())
        offscreen->blendFrom(ctx, int(fade.opacity.get() * 255), rectangle, Point{0, 0});
}

void PelornSplashUI::drawTexts(float opacity)
{
    IDrawContext* cache = offscreen.get();
    const int W = shownWidth(), H = rectangle.height();
    const int F = metrics->size, line = F + metrics->margin;
    char version[32] = "Version ";
    VersionString(version + 8, owner && owner->plugin ? owner->plugin->version : 0.0);
    struct Line
    {
        const char* text;
        int style;
        ColourRGB colour;
        int lines;
    };
    const Line lines[] = {
        {version, 0, COLOUR_WHITE, 3}, {kEdition, 1, COLOUR_WHITE, 2}, {kCredit, 0, COLOUR_GREY, 1}};
    for (const Line& l : lines) {
        cache->setFont("Arial", F, l.style);
        cache->setFontColour(withAlpha(l.colour, opacity));
        // lines counts upwards from the bottom: with F 16 and margin 4 the tops lie at H - 92, H -
        // 72 and H - 52.
        cache->drawString(l.text, Rect{0, H - 2 * F - l.lines * line, W - 2 * F, H}, false, 2);
    }
}

int PelornSplashUI::shownWidth() const
{
    const int W = rectangle.width();
    auto* view = owner && owner->mainFrame ? dynamic_cast<EditorView*>(owner->mainFrame->window()) : nullptr;
    return view && view->isHelpVisible() ? std::max(0, W - view->getHelpWidth()) : W;
}

void PelornSplashUI::updateSize()
{
    const IFrame* root = owner && owner->mainFrame ? owner->mainFrame->root() : nullptr;
    if (!root) return;
    const int F = Control::font.size, m = Control::font.margin;
    const int H = root->getSize().height();
    const int w = background.get() ? background->width() : 0;
    const int h = background.get() ? background->height() : 0;
    // The strip is h high: H 800, F 16, m 4 and h 100 give 676 to 776.
    Rect r{0, H - (h + F) - 2 * m, w, H - F - 2 * m};
    // Control::setSize gives a strip at most 1 high the automatic height and flushes on a resize.
    setSize(r);
}

} // namespace Qx
