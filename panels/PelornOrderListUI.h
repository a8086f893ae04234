#pragma once
// The order-list page: the song's order list (or its 120 pitch entries while the song's order
// list runs in pitch mode) beside its 64 channels with name, colour, volume and panning. Cells
// are typed by pattern label or number; entries, layers and markers are inserted and removed;
// whole channels are marked, pasted, overwritten, inserted and deleted with their tracks.
//
// Main thread only. Edits that move or free song data the render thread reads (entry shifts,
// channel insert, delete and copy, pattern reordering and copying) run under the song lock and
// are dropped without a word when the lock is not had within a second.
#include "ui/Palette.h"
#include "ui/PelornUI.h"
#include "ui/Slider.h"

#include <string>

namespace Qx {

class PelornEditor;
class PelornOrderEntry;
class PelornPatternEditorUI;

// The pitch of each white key of an octave.
extern const int white_to_pitch[7];

class PelornOrderListUI : public PelornUI
{
public:
    static constexpr int kRows = 46;
    static constexpr int kRowHeight = 8;
    static constexpr int kFirstRowY = 47;
    static constexpr uint32_t kLockTimeout = 1000;

    PelornOrderListUI(const Rect& rect, int page, PelornEditor* editor);
    ~PelornOrderListUI() override;

    using PelornUI::draw;
    void draw(IDrawContext* ctx) override;
    Value keyboard(PelornKeyCode& key) override;
    Value mouse(Point p, int buttons) override;
    bool isModal() const override { return isVisible(); }
    // The pattern in the cursor cell; -1 for an empty cell or a marker.
    int getCurrentPattern() const override;
    int getCurrentOrder() const override { return currentOrder; }
    int getCurrentRow() const override { return 0; }

    // ---- the shared rules ----------------------------------------------------------------------
    void normaliseOrderCursor();
    void showOrderCursor();
    void normaliseChannelCursor();
    // The song's order length from its entries, then the pattern editor reloads its pattern.
    void updateOrderLength();
    // The channel (and the channels it leads) redrawn in the pattern editor's grid; with
    // `page` the page is told too.
    void refreshChannel(int channel, bool page);
    void refreshAllChannels();

    // The entry under edit in row n: the pitch entry while the order list is in pitch mode.
    PelornOrderEntry& entry(int n) const;
    // 256 entries, or 120 in pitch mode.
    int entryCount() const;
    bool pitchMode() const;
    // The three characters a cell shows: a label's first three, the number, or a marker.
    std::string cellText(int value) const;

    int cursorDigit = 0;
    int currentOrder = 0;
    int orderScroll = 0;
    int currentLayer = 0;
    int textCursor = 0;
    int currentChannel = 0;
    int channelScroll = 0;
    int markedChannel = -1;
    PelornScrollbar orderScrollbar;
    PelornScrollbar channelScrollbar;
    PelornPalette palette;
    PelornSlider* volumeSliders[kRows] = {};
    PelornSlider* panningSliders[kRows] = {};

private:
    // Keyboard parts, by focus.
    void orderKey(PelornKeyCode& key);
    void channelKey(PelornKeyCode& key);
    void nameKey(PelornKeyCode& key);
    void channelCommand(const PelornKeyCode& key);
    // Entry shifts and edits of the order list, each under the song lock; false when dropped.
    bool insertEntry(int n);
    bool deleteEntry(int n);
    bool removeLayer();
    bool setCell(int value);
    // The previous cell's pattern copied into the first empty pattern, entered after it.
    void duplicate();
    void dataEntry(char typed);
    // OrderRepeat (step 0) and OrderPlus1 (step 1).
    void repeatEntry(int step);
    void pickColour();
    PelornPatternEditorUI* page() const;
    void redrawPanel(IDrawContext* ctx);
    // The slider of the channel's visible row; null when the row is not shown.
    PelornSlider* sliderOf(PelornSlider* const* sliders) const;

    // The background image; the base lets its own go whenever the page is resized.
    IBitmapPtr pageImage;
};

} // namespace Qx
