/*
 * Draws the host toolbar and turns clicks on it into play, stop, show-editor and scroll actions.
 * update formats the transport's position into texts and marks the toolbar dirty when they or the
 * overview change. draw then repaints buttons and overview into a kept offscreen picture, adds the
 * meters and copies the result out. Both draw and mouse use the rectangles that setSize lays out,
 * so the constructor runs it first. The meters load the render thread's levels field by field, so
 * one record may mix two moments.
 */
#include "ui/PelornToolbarUI.h"

#include "base/Theme.h"
#include "dsp/Buffer.h"
#include "engine/PelornOutputStage.h"
#include "engine/PelornTransport.h"
#include "model/Channel.h"
#include "ui/VSTBitmap.h"
#include "ui/VSTDrawContext.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstring>

namespace Qx {

namespace {

// Marks a fresh press in a mouse call's buttons. The toolbar's buttons act only with this bit set;
// without it a held button would send its command again at each call.
constexpr int kWentDown = 256;
// One column per channel. The level array holds one more record, at index 64, which feeds the
// output bars.
constexpr int kChannels = 64;

// The render thread stores these fields while the toolbar reads them.
template <class T> T load(const T& field)
{
    // atomic_ref takes a non-const object, hence the cast; nothing is written through it. Relaxed
    // order keeps a single field whole but sets no order between fields.
    return std::atomic_ref<T>(const_cast<T&>(field)).load(std::memory_order_relaxed);
}

int playModeOf(const PelornTransport* transport)
{
    // A missing transport counts as halted, so the toolbar's isAnimated is false without one.
    return transport ? transport->playMode.load(std::memory_order_relaxed) : kPlayHalted;
}

int playModeOf(const IEditor* editor)
{
    return playModeOf(editor ? editor->transport() : nullptr);
}

// Red, green and blue × f, capped at 255 and truncated; alpha kept.
ColourRGB scaled(ColourRGB c, double f)
{
    // The cap must come before the shift: a green of 200 × 1.5 = 300 would otherwise carry into
    // red's bits.
    auto part = [&](uint8_t v) { return uint32_t(std::clamp(v * f, 0.0, 255.0)); };
    return ColourRGB(part(c.red()) << 24 | part(c.green()) << 16 | part(c.blue()) << 8 | c.alpha());
}

// c × (1 - t) + d × t per channel, truncated, with alpha a.
ColourRGB blend(ColourRGB c, ColourRGB d, double t, uint8_t a)
{
    // t may lie outside 0 to 1, since the result is clamped; the output bars rely on this when the
    // gains exceed 1.
    auto part = [&](uint8_t x, uint8_t y) { return uint32_t(std::clamp(x * (1 - t) + y * t, 0.0, 255.0)); };
    return ColourRGB(part(c.red(), d.red()) << 24 | part(c.green(), d.green()) << 16 |
                     part(c.blue(), d.blue()) << 8 | a);
}

// The meter level of a peak: 1 at full scale, 0 about 42 dB below; 0 for silence or a peak
// that is not a number.
double levelOf(float peak)
{
    // The negated comparison also catches NaN, which compares false with everything; isfinite then
    // catches infinity.
    if (!(peak > 0.0f) || !std::isfinite(peak)) return 0.0;
    // A peak of 0.5 gives 1 - 0.693 × 0.208 = 0.856. A peak of 2 gives 1.144, so callers must
    // expect levels above 1.
    return std::max(1.0 + std::log(double(peak)) * 0.20833334, 0.0);
}

void fill(IDrawContext& dc, ColourRGB c, const Rect& r)
{
    dc.setFillColour(c);
    dc.fillRect(r);
}

void fill(IDrawContext& dc, ColourRGB c, const Rect& r, const Rounded& rounded)
{
    dc.setFillColour(c);
    dc.fillRect(r, rounded);
}

bool within(const Rect& r, Point p)
{
    return p.x >= r.left && p.x <= r.right && p.y >= r.top && p.y <= r.bottom;
}

} // namespace

// ---- meters -------------------------------------------------------------------------------

PelornToolbarUI::Meters::Meters(Control::Metrics* m, const IEditor* e)
    : Control(PELORN_CLASS_METERS, m), editor(e)
{
}

bool PelornToolbarUI::Meters::isAnimated() const
{
    // Relies on the order of the mode values: those from kPlayRow up count as playing.
    return playModeOf(editor) >= kPlayRow;
}

void PelornToolbarUI::Meters::draw(IDrawContext& ctx)
{
    const Rect M = rectangle;
    if (M.right <= M.left) return;
    // Y equals M.top + H, so the channel columns and the output bars stand on the same base line.
    const int m = *margin, H = M.height() - 2 * m, Y = M.bottom - 2 * m;
    // Cleared before the output stage is checked, so the peaks read as silence when there is none.
    masterPeaks[0] = masterPeaks[1] = 0.0f;
    const PelornOutputStage* output = editor ? editor->outputStage() : nullptr;
    if (!output) return;
    const int mode = playModeOf(editor);
    const float gain = load(output->masterGain);
    const Level* levels = output->channelLevels();
    // Keeps the louder of the peak so far and this record after the master gain; a one-channel
    // record raises only the left. With a gain of 0.5, peaks of 0.8 and 0.6 leave 0.4: a maximum,
    // not a sum.
    auto raise = [&](const Level& record) {
        const int count = load(record.channels);
        const float left = load(record.left) * gain, right = load(record.right) * gain;
        // A peak that is not a finite number would hide every other one.
        if (count > 0 && std::isfinite(left) && left > masterPeaks[0]) masterPeaks[0] = left;
        if (count > 1 && std::isfinite(right) && right > masterPeaks[1]) masterPeaks[1] = right;
    };
    const Channel* channels = output->meterChannels();
    auto channelColour = [&](int c, bool dimmed) {
        // A linked channel shows its master's colour, one link deep. A link outside 0 to 63 falls
        // back to the channel itself, which keeps the index inside the array.
        const int link = channels[c].master;
        const Channel& k = channels[link >= 0 && link < kChannels ? link : c];
        ColourRGB colour(k.colour);
        if (colour == COLOUR_WHITE) colour = Theme::palette[7];
        return dimmed ? scaled(colour, (k.state & 1) ? 0.5 : 0.333) : colour;
    };
    for (int c = 0; c < kChannels; ++c) {
        const int x = M.left + 5 * c;
        // The dim full-height column wipes the last level bar. Steps of 5 pixels leave a gap of 1
        // and make 64 × 5 = 320, the strip width set in setSize.
        fill(ctx, channelColour(c, true), Rect{x, M.top, x + 4, Y});
    }
    // Below mode 2 no level bars are drawn. Mode 0 still lets the channels raise the output peaks;
    // mode 1 leaves them out.
    if (mode < 2) {
        if (mode == 0)
            for (int c = 0; c < kChannels; ++c)
                raise(levels[c]);
    } else {
        for (int c = 0; c < kChannels; ++c) {
            const Level& record = levels[c];
            raise(record);
            const int count = load(record.channels);
            // The column shows the louder side without the master gain, unlike the output bars.
            float peak = 0.0f;
            if (count >= 1) peak = load(record.left);
            if (count >= 2) peak = std::max(peak, load(record.right));
            const double level = count >= 1 ? levelOf(peak) : 0.0;
            ColourRGB colour = channelColour(c, false);
            const uint8_t alpha = colour.alpha();
            // Louder is brighter: level 0.856 scales by 1.43. Above full scale red is mixed in as
            // well, 14% of it at level 1.144.
            colour = scaled(colour, 0.5 * level + 1);
            if (level > 1) colour = blend(colour, COLOUR_RED, std::min(level - 1, 1.0), alpha);
            // Capped because a level above 1 would push the bar out of the strip. With H = 40, a
            // peak of 0.5 gives 34 pixels.
            const int h = std::min(int(std::lround(level * H)), H);
            const int x = M.left + 5 * c;
            if (h > 0) fill(ctx, colour, Rect{x, Y - h, x + 4, Y}, Rounded{2, 15, Theme::palette[9]});
        }
    }
    raise(levels[kChannels]);
    // Wiped before the test of N, so that old bars vanish when no output is active.
    fill(ctx, COLOUR_BLACK, Rect{m, M.top, M.left, M.top + H});
    const int N = load(output->activeOutputs);
    if (N == 0) return;
    // Shares the space left of the strip among N bars with a margin around each. With M.left = 36,
    // m = 2 and N = 2, b is 15 and the bars cover 2 to 17 and 19 to 34. A single bar gets half the
    // space, not all of it.
    const int b = (M.left - 2 * m + (1 - N) * m) / std::max(N, 2);
    if (b <= 0) return;
    const float g1 = load(output->masterGains[0]), g2 = load(output->masterGains[1]);
    // Gains of 1 give white bars and gains of 0 red ones; 0.5 on both is halfway. Gains above 1
    // make the tint negative, which blend clamps back to white.
    double tint = std::min(1.0 - (double(g1) + double(g2)) / 2, 1.0);
    if (!std::isfinite(tint)) tint = 1.0;
    const ColourRGB barColour = blend(COLOUR_WHITE, COLOUR_RED, tint, COLOUR_WHITE.alpha());
    int x0 = m;
    for (int i = 0; i < N && x0 + b < M.right; ++i, x0 += b + m) {
        const Rounded round{2, 15, COLOUR_BLACK};
        fill(ctx, Theme::palette[7], Rect{x0, M.top, x0 + b, M.top + H}, round);
        // Peaks are kept for two outputs, so further bars show an empty frame.
        const float peak = i == 0 ? masterPeaks[0] : i == 1 ? masterPeaks[1] : 0.0f;
        const int h = std::clamp(int(std::lround(levelOf(peak) * H)), 0, H);
        if (h > 0) fill(ctx, barColour, Rect{x0, M.top + H - h, x0 + b, M.top + H}, round);
    }
}

// ---- toolbar ------------------------------------------------------------------------------

PelornToolbarUI::PelornToolbarUI(IEditor* e)
    : PelornUI(Rect{0, 0, 1, 1}, 0, BitmapPtrType<VSTBitmap>(), e, PELORN_CLASS_TOOLBAR, nullptr),
      toolbarMetrics{12, 15, Control::font.width >> 2, Control::font.margin - 1}, meters(&toolbarMetrics, e)
{
    const ColourRGB face = Theme::palette[17];
    editButton = new Button(Rect{0, 0, 1, 1}, "Edit Pattern", face, face, false, &toolbarMetrics);
    playButton = new Button(Rect{0, 0, 1, 1}, Symbol::Play, face, face, false, &toolbarMetrics);
    stopButton = new Button(Rect{0, 0, 1, 1}, Symbol::Stop, face, face, false, &toolbarMetrics);
    rowButton = new Button(Rect{0, 0, 1, 1}, "Row: 000", face, face, false, &toolbarMetrics);
    // The buttons, the meters and the overview are drawn into the toolbar's own picture.
    controls.drawInto(this);
    meters.drawnInto(this);
    // The order matters: mouse tells the buttons apart by the ids 0 for edit, 1 for play and 2 for
    // stop.
    for (Button* button : {editButton, playButton, stopButton, rowButton})
        controls.add(button);
    makeOverview();
    // Differs from the 1 by 1 rectangle given to the base, so the layout does run; it also gives
    // an overview made just above its real place.
    setSize(Rect{0, 0, Width(), Height()});
    focus = 0;
    update();
}

PelornToolbarUI::~PelornToolbarUI()
{
    // The overview is not in controls, so the base destructor, which frees those, does not reach
    // it.
    delete overview;
}

void PelornToolbarUI::makeOverview()
{
    // update calls this again each time, so the overview appears once the editor has a page; an
    // existing one is kept.
    if (overview || !editor || !editor->page) return;
    overview = editor->page->makeOverview();
    if (!overview) return;
    overview->drawnInto(this);
    overview->setSize(overviewRect);
}

bool PelornToolbarUI::setSize(Rect r)
{
    // A height of 1 or less asks for the default of one pattern font line plus two margins.
    if (r.height() <= 1) r.bottom = r.top + pattern_font_size.height + 2 * *margin;
    if (r == rectangle) return false;
    // A pure move needs no layout, because the children are placed relative to the panel's own
    // origin.
    if (r.width() == rectangle.width() && r.height() == rectangle.height()) {
        rectangle = r;
        return false;
    }
    rectangle = r;
    flush();
    const int W = toolbarMetrics.width, F = toolbarMetrics.size, m = toolbarMetrics.margin;
    const int top = 0, bottom = 6 * m + F;
    // Neighbouring buttons overlap by one margin. With W = 12 and m = 2, play covers 34 to 70,
    // stop 68 to 104, row 102 to 198 and edit 196 to 364.
    Rect button{3 * W - m, top, 6 * W - m, bottom};
    playButton->setSize(button);
    const int p = button.width();
    button = Rect{button.right - m, top, button.right - m + 3 * W, bottom};
    stopButton->setSize(button);
    button = Rect{button.right - m, top, button.right - m + 8 * W, bottom};
    rowButton->setSize(button);
    editButton->setSize(Rect{button.right - m, top, 364, bottom});
    meters.Control::setSize(Rect{p, bottom, p + 320, bottom + playButton->getSize().height()});
    const int metersBottom = meters.getSize().bottom;
    overviewRect = Rect{p, metersBottom + m, p + 320, metersBottom + m + 256};
    if (overview) overview->setSize(overviewRect);
    return true;
}

void PelornToolbarUI::update()
{
    const PelornTransport* transport = editor ? editor->transport() : nullptr;
    if (!transport) return;
    makeOverview();
    const PelornTransport::PlayPosition at = transport->playPosition();
    const int row = at.row;
    // The clamp holds the text to three digits, which with the terminator fill the 4 bytes of
    // rowText.
    std::snprintf(rowText, sizeof rowText, "%.3d", row == -1 ? 0 : std::clamp(row, 0, 999));
    // Pattern 12 at order 3 reads "003 012", or "--- 012" in pattern mode. With order -1 in
    // another mode the previous text stays.
    if (at.pattern >= 0) {
        const int number = std::clamp(int(at.pattern), 0, 999);
        const int order = at.order;
        if (playModeOf(transport) == kPlayPattern)
            std::snprintf(orderText, sizeof orderText, "--- %.3d", number);
        else if (order != -1)
            std::snprintf(orderText, sizeof orderText, "%.3d %.3d", std::clamp(order, 0, 999), number);
    } else {
        std::snprintf(orderText, sizeof orderText, "000 000");
    }
    // Called before the texts are compared, so that a text change cannot short-circuit it and
    // leave its change pending for the next update.
    const bool changed = overview && overview->check();
    if (changed || std::strcmp(rowText, lastRow) != 0 || std::strcmp(orderText, lastOrder) != 0) {
        std::memcpy(lastRow, rowText, sizeof lastRow);
        std::memcpy(lastOrder, orderText, sizeof lastOrder);
        setDirty(true);
    }
}

bool PelornToolbarUI::isAnimated() const
{
    const int mode = playModeOf(editor);
    return mode != kPlayStopped && mode != kPlayHalted;
}

void PelornToolbarUI::draw(IDrawContext* ctx)
{
    if (!ctx) return;
    const Rect M = meters.getSize(), O = overviewRect;
    const int m = toolbarMetrics.margin, lift = toolbarMetrics.lift, p = playButton->getSize().width();
    // The fixed parts are painted once, when the picture is made. Later draws paint over it, so
    // the moving parts must cover their own old pixels.
    if (!offscreen.get()) {
        offscreen = new VSTDrawContext(ctx, Width(), Height(), COLOUR_BLACK);
        IDrawContext& dc = *offscreen;
        VSTBitmap logo;
        if (dynamic_cast<VSTDrawContext*>(&dc) && logo.load("logo.png") && logo.width() > 0) {
            const int w = logo.width(), h = logo.height(), a = p - m;
            // Fits the logo to the width a and keeps its proportions: 68 × 40 drawn 34 wide
            // becomes 20 high.
            const int s = int(float(a) * float(h) / float(w) + 0.5f);
            logo.draw(&dc, Rect{lift, lift, lift + a - 1, lift + 1 + s}, Rect{0, 0, w, h});
        }
        fill(dc, Theme::palette[7], Rect{m, M.top, M.left - m, M.bottom - 2 * m});
        fill(dc, scaled(Theme::palette[7], 0.5), Rect{M.right, M.top, 364 - m, M.bottom - 2 * m},
             Rounded{lift, 6, COLOUR_BLACK});
        fill(dc, COLOUR_BLACK, Rect{M.left - m, M.top, M.right, M.bottom});
        fill(dc, Theme::palette[7],
             Rect{O.left - p + m, O.top - 2 * m, O.right - 1 + 2 * m, O.bottom + 2 * m},
             Rounded{lift, 15, COLOUR_BLACK});
        dc.setFont("Arial", toolbarMetrics.size - 1, 1);
        dc.setFontColour(COLOUR_WHITE);
        dc.drawString("001", Rect{0, O.top - lift, O.left, O.bottom}, false, 1);
        fill(dc, COLOUR_BLACK, Rect{O.left - m, O.top - m, O.right - 1 + m, O.bottom + m},
             Rounded{lift, 15, COLOUR_BLACK});
    }
    if (isDirty()) {
        setDirty(false);
        const PelornTransport* transport = editor ? editor->transport() : nullptr;
        editButton->setValue(editor && editor->mainFrame && editor->editorShown ? 1 : 0);
        playButton->setValue(playModeOf(transport) >= kPlaySong ? 1 : 0);
        const int row = transport ? transport->playPosition().row : -1;
        char label[16];
        std::snprintf(label, sizeof label, "Row %03d", row == -1 ? 0 : std::clamp(row, 0, 999));
        rowButton->setText(label);
        controls.draw(offscreen.get());
        if (overview) overview->draw(offscreen.get(), Value::integer(0), false);
    }
    // Drawn even when the toolbar is clean, since the levels move without marking it dirty.
    meters.draw(*offscreen);
    offscreen->copyFrom(ctx, rectangle, Point{0, 0});
}

Value PelornToolbarUI::mouse(Point p, int buttons)
{
    if (buttons == 0) return Value::integer(0);
    // Tested before the buttons. A left press here counts as used even if there is no overview or
    // page to scroll.
    if (within(overviewRect, p) && (buttons & 1)) {
        const Value v = overview ? overview->mouse(p, buttons) : Value::None;
        PelornPage* page = editor ? editor->page : nullptr;
        if (v != Value::None && editor && editor->mainFrame && editor->editorShown && page) {
            // The row sits in bits 24 to 31 and the channel in bits 8 to 15; unsigned, so rows
            // from 128 up stay positive.
            const uint32_t cell = uint32_t(v.toInt());
            int visibleChannels = 0, visibleRows = 0;
            page->getVisibleCounts(visibleChannels, visibleRows);
            // Puts the clicked cell in the middle of the view. Channel 10 and row 40 with 8
            // channels and 32 rows visible scroll to channel 6, row 24; near the start both stop
            // at 0.
            const int channel = std::max(std::min(int(cell >> 8 & 0xFF) - (visibleChannels >> 1), 63), 0);
            const int row =
                std::max(std::min(int(cell >> 24) - (visibleRows >> 1), overview->rowCount() - 1), 0);
            page->scrollTo(channel, row);
            page->setDirty(true, -1);
        }
        return Value::integer(1);
    }
    Control* child = nullptr;
    int id = -1;
    for (const auto& [key, control] : controls.all()) {
        if (control && control->isVisible() && control->mouseTest(p, buttons)) {
            child = control;
            id = key;
            break;
        }
    }
    if (!child) return Value::integer(0);
    if (buttons & kWentDown) {
        child->mouse(p, buttons);
        if (editor) {
            // Edit acts only while the editor is hidden, so a second press does not show it again.
            if (id == 0 && editor->mainFrame && !editor->editorShown) {
                editor->showEditor();
                editButton->setValue(1);
                editButton->setDirty(true);
            } else if (id == 1)
                editor->dispatcher(PlaySong);
            else if (id == 2)
                editor->dispatcher(Stop);
        }
    }
    setDirty(true);
    return Value::integer(1);
}

} // namespace Qx
