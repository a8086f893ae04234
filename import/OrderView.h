#pragma once
// The preview's overview strip: the whole song one pixel per channel across (64 pixels) and one
// pixel per row down, in pattern-number order (mode 0), order-list order (mode 1) or along the
// playback timeline (mode 2). Notes show white, other filled cells grey over the row's step
// colour; a white outline marks what the pattern view shows. A click jumps there; keys and a
// context menu label the current entry's tonic and mode in the analysis record. Main thread.
#include "ui/Control.h"

#include <cstdint>
#include <vector>

namespace Qx {

class AnalysisView;
class PelornEditInfo;
class PelornModule;
class PelornPattern;
class PelornPlaylist;

class OrderView : public Control
{
public:
    static constexpr int kWidth = 64;
    static constexpr int kPatterns = 200;
    static constexpr int kOrders = 256;
    static constexpr int kTimelineRows = 100000;

    // The timeline is the place where the importer's playback context keeps its timeline.
    OrderView(AnalysisView* analysis, PelornModule* song, PelornEditInfo* info, PelornPlaylist** timeline);
    ~OrderView() override;

    // Page Up and Down step through the entries (answer 0); Backspace and Delete clear the
    // entry's tonic and mode, a tonic or mode key sets one (answer None); other keys answer 0.
    Value keyboard(PelornKeyCode& key) override;
    // Jumps to the entry under p and centres the grid there: the row to show first, or None
    // off the song. The right button opens the "Tonic" and "Mode" menu.
    Value mouse(Point p, int buttons) override;
    void draw(IDrawContext* ctx, Value value, bool focused) override;
    using Control::draw;

    // Draws the strip anew.
    void build();
    // Draws the image of an empty pattern of the default length.
    void buildBlank();
    // The strip's length and the current entry's band.
    void updateLength();

    // The strip's image; null before the first build.
    IDrawContext* image() { return offscreen.get(); }
    // The pattern an entry of the mode shows; -1 for none.
    int patternOf(int entry) const;

    AnalysisView* analysis;
    PelornModule* song;
    PelornEditInfo* editInfo;
    PelornPlaylist** timeline;
    // Marked dirty on a right click; the page sets it.
    View* page = nullptr;
    // The blank pattern's pixels, kWidth × its rows.
    std::vector<std::uint32_t> blank;
    int blankRows = 0;
    int mode = 0;
    int total = 0;
    int current = 0;
    int scroll = 0;
    int start = 0;
    int end;

private:
    // The order position of a timeline slot when it holds a pattern below 200; -1 otherwise.
    int slotOrder(int slot) const;
    // Writes a label into the record; entries without a slot there change nothing.
    void label(int tonic, int mode);
    // The current entry changed: scroll back to the top for entry 0, band and image marked.
    void moveTo(int entry);
    void drawPattern(std::uint32_t* pixels, int stripRow, const PelornPattern& pattern) const;
    std::int32_t lastSlot = -1;
};

} // namespace Qx
