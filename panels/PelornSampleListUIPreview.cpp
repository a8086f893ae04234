// The sample editor's waveform preview: the whole sample from its stored preview, or the frames
// leading up to a loop's two points at a zoom the text cursor chooses, with the loop bands.
#include "panels/PelornSampleListUI.h"

#include "model/PelornModule.h"
#include "ui/BitmapFonts.h"
#include "ui/Slider.h"
#include "ui/VSTDrawContext.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace Qx {

namespace {

// Heights of the centre lines of the two channels, 104 pixels apart.
constexpr int kLane[2] = {50, 154};
// Columns given to each loop point in the zoomed view. The second half starts at 214, which leaves
// two columns free for the dividing line at 212.
constexpr int kHalf = 212;
constexpr uint32_t kBandAlpha = 0x80;

// The alpha sits in the lowest byte of the colour value, so the other three bytes are kept as they
// are.
ColourRGB withAlpha(ColourRGB c, uint32_t alpha)
{
    return ColourRGB((c.value & 0xFFFFFF00u) | alpha);
}

// The records around the begin and end points, kept for the whole program.
PelornSampleFile::Preview& aroundPoint(int which)
{
    static PelornSampleFile::Preview* records[2] = {new PelornSampleFile::Preview,
                                                    new PelornSampleFile::Preview};
    return *records[which];
}

// Screen y grows downwards, so the maximum lies above the lane. At lane 50, a maximum of 20 and a
// minimum of -15 give a line from 30 to 66. The added 1 keeps a silent column one pixel high
// instead of empty.
void column(IDrawContext* dc, int x, int lane, const PelornSampleFile::Preview::Column& c)
{
    dc->moveTo(Point{x, lane - c.max});
    dc->lineTo(Point{x, lane + 1 - c.min});
}

} // namespace

// Takes the place value of the digit under the cursor as frames per step. With 8 digits, cursor 3
// gives 1000 and cursor 6 gives 1; cursor 7 would give 0.1, which is raised to 1. The small
// addition stops a power that comes out just below a whole number from being cut to the one
// beneath.
int PelornSampleListUI::zoomFor(int digits, int cursor)
{
    return std::max(1, int(std::pow(10.0, digits - cursor - 2) + 0.0001));
}

// Draws on a surface of its own and saves the result in preview, which drawPreviewArea() then
// paints. Zoom 0 shows the whole sample; any other zoom needs a loop, and without one only the
// centre lines appear.
void PelornSampleListUI::buildPreview(IDrawContext*, const Loop* loop, int zoom)
{
    static const PelornSample blank;
    // With no current sample the blank one stands in, so the lanes are still drawn.
    const PelornSample* held = current();
    const PelornSampleFile& data = held ? held->data : blank.data;

    VSTDrawContext dc;
    dc.createTransparent(kPreviewWidth, kPreviewHeight);
    dc.setFont("Quorvalen-Regular", 12, 0);
    dc.setFillColour(COLOUR_BLACK);
    dc.fillRect(Rect{0, 0, kPreviewWidth, kPreviewHeight});
    dc.setLineWidth(1);
    dc.setLineColour(COLOUR_DARKGREY);
    for (int lane : kLane) {
        dc.moveTo(Point{0, lane});
        dc.lineTo(Point{kPreviewWidth - 1, lane});
    }
    dc.setLineColour(COLOUR_LIGHTESTBLUE);

    if (zoom == 0) {
        const PelornSampleFile::Preview& stored = data.preview();
        for (int c = 0; c < 2; ++c)
            for (int i = 0; i < kPreviewWidth; ++i)
                column(&dc, i, kLane[c], stored.columns[c][i]);
    } else if (loop) {
        // Signed 64-bit values let the range start before frame 0. In the unsigned type of the
        // loop points, subtracting the span from a point near the start would wrap to a huge
        // number.
        const long long span = (long long)kZoomFrames * zoom;
        const long long points[2] = {loop->begin, loop->end};
        for (int side = 0; side < 2; ++side) {
            PelornSampleFile::Preview& record = aroundPoint(side);
            data.buildPreview(&record, points[side] - span, points[side] + span);
            const int left = side == 0 ? 0 : kHalf + 2;
            for (int c = 0; c < 2; ++c) {
                const PelornSampleFile::Preview::Column* cols = record.columns[c];
                const int lane = kLane[c];
                // At zoom 1 the columns are joined into one continuous line; at coarser zooms each
                // is a bar from its minimum to its maximum.
                if (zoom == 1) {
                    dc.moveTo(Point{left, lane - cols[0].max});
                    for (int i = 0; i < kHalf; ++i)
                        dc.lineTo(Point{left + i, lane + 1 - cols[i].min});
                } else {
                    for (int i = 0; i < kHalf; ++i)
                        column(&dc, left + i, lane, cols[i]);
                }
            }
        }
    }
    dc.save(preview);
}

// Rebuilds the preview on every call, so a moved cursor or an edited point shows at once. A
// focused loop-point box selects the zoomed view of its loop, and any other focus shows the whole
// sample with both bands.
void PelornSampleListUI::drawPreviewArea(IDrawContext* ctx, const PelornSample& s)
{
    const bool loopBox = focus == 4 || focus == 5;
    const bool sustainBox = focus == 7 || focus == 8;
    const Loop* loop = nullptr;
    if (loopBox || sustainBox) {
        loop = loopBox ? static_cast<const Loop*>(&s.loop) : &s.sustain;
        // The cast holds only while controls 4, 5, 7 and 8 are text boxes, so renumbering the
        // controls means changing these tests too.
        const TextBox* box = static_cast<TextBox*>(controls[focus]);
        buildPreview(ctx, loop, zoomFor(box->getDigits(), box->getCursor()));
    } else {
        buildPreview(ctx, nullptr, 0);
    }
    const Rect& area = kPreviewArea;
    if (preview.get()) preview->draw(ctx, area, Point{0, 0});

    if (loop) {
        const IBitmapPtr& handle = loopBox ? loopHandle : sustainHandle;
        if (!handle.get() || handle->width() <= 0) return;
        const int centre = area.left + kHalf;
        ctx->setLineWidth(1);
        ctx->setLineColour(COLOUR_WHITE);
        ctx->moveTo(Point{centre, area.top});
        ctx->lineTo(Point{centre, area.bottom});
        ctx->setFillColour(withAlpha(loopBox ? COLOUR_LIGHTGREEN : COLOUR_LIGHTBLUE, kBandAlpha));
        ctx->fillRect(Rect{115, 29, 330, 235});
        const int channels = std::min<int>(int(s.data.channels), 2);
        for (int c = 0; c < channels; ++c) {
            const float* x = s.data.data.data[c];
            // A channel without floating-point data has no value to print.
            if (!x) continue;
            char text[32];
            const uint32_t frames = s.data.data.frames;
            // A point may equal the frame count, one past the last value, so the index is tested
            // first and such a point reads "+0".
            std::snprintf(text, sizeof text, "%+.0f", loop->begin < frames ? x[loop->begin] : 0.0f);
            drawBitmapText(ctx, text, 119, 124 + 102 * c, widgetFonts().fontSmallGrey(), COLOUR_TRANSPARENT,
                           0);
            std::snprintf(text, sizeof text, "%+.0f", loop->end < frames ? x[loop->end] : 0.0f);
            drawBitmapText(ctx, text, 332, 124 + 102 * c, widgetFonts().fontSmallGrey(), COLOUR_TRANSPARENT,
                           0);
        }
        return;
    }
    // Frame p of the sample at x(p), in single precision as the bands have always been placed.
    const uint32_t frames = s.data.length;
    // A sample shorter than the preview takes one pixel per frame and leaves the rest bare, while
    // a longer one is squeezed into the full width.
    const float m = float(std::min<uint32_t>(frames, kPreviewWidth));
    const float scale = 1.0f / float(frames);
    auto at = [&](uint32_t p) { return area.left + int(float(p) * m * scale); };
    const Loop* bands[2] = {&s.loop, &s.sustain};
    const ColourRGB colours[2] = {COLOUR_LIGHTGREEN, COLOUR_LIGHTBLUE};
    // The sustain band is painted second, and as both are half transparent an overlap shows both
    // colours. The left edge is moved out by one pixel so that a loop whose points coincide still
    // leaves a visible line.
    for (int k = 0; k < 2; ++k) {
        ctx->setFillColour(withAlpha(colours[k], kBandAlpha));
        ctx->fillRect(Rect{at(bands[k]->begin) - 1, 29, at(bands[k]->end), 235});
    }
}

} // namespace Qx
