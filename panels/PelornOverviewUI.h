#pragma once
// The pattern overview page: one pattern of the song as a picture of one pixel per row and six
// per channel (pitch, instrument, volume or panning, effect, parameter, a gap) over the grid's
// row colours, with the play line and a frame round the part the pattern grid shows. Pressing
// and dragging on the picture scrolls the grid; any key but the navigation keys closes the page.
// Main thread only: the song, the grid and the timelines are read without a lock, for display.
#include "ui/PelornUI.h"
#include "ui/VSTBitmap.h"

namespace Qx {

class PelornEditInfo;
class PelornEditor;
class PelornPatternUI_XY;

class PelornOverviewUI : public PelornUI
{
public:
    static constexpr int kWidth = 384;
    static constexpr int kHeight = 256;
    // Where the picture sits on the page.
    static constexpr Rect kPicture{9, 20, 9 + kWidth, 20 + kHeight};

    PelornOverviewUI(const Rect& rect, int page, BitmapPtrType<VSTBitmap> background, PelornEditor* editor,
                     PelornPatternUI_XY& patterns);
    ~PelornOverviewUI() override;

    // Shows the page with the pattern (-1 keeps the one shown), rebuilt at the next draw.
    void open(int pattern);
    // The picture of the shown pattern.
    void build();

    using PelornUI::draw;
    void draw(IDrawContext* ctx) override;
    Value keyboard(PelornKeyCode& key) override;
    Value mouse(Point p, int buttons) override;
    bool isModal() const override { return isVisible(); }

    // The grid's scroll origin and visible counts as channel and row, in either layout.
    struct Window
    {
        int channel, row, channels, rows;
    };
    Window window() const;
    // The frame round the grid's visible area, in page coordinates.
    Rect frame() const;

    IBitmapPtr thumbnail;
    PelornPatternUI_XY* patternUI;
    PelornEditInfo* editInfo;
    Point dragAnchor{0, 0}; // picture column and row
    Point dragOrigin{0, 0}; // grid channel and row
    bool dragging = false;
    int shownPattern = 0;

private:
    void drawPlayLine(IDrawContext* dc);
    // The grid's scroll origin becomes (channel, row) at once.
    void scrollTo(int channel, int row);
    int gridLength() const;

    // The background image; the base lets its own go whenever the page is resized.
    IBitmapPtr pageImage;
};

} // namespace Qx
