#pragma once
// The information page: what playback 0 sounds on each of the 64 channels at this moment, 48
// channels at a time. A row shows the channel's number (hidden while muted), a level meter, the
// instrument, the sample its key map picks, the instrument's name, the note and the note's
// volume and panning on two sliders; the keyboard view shows the instrument's name beside a key
// strip with the note marked in the instrument's colour. The page redraws only the fields whose
// value differs from what it drew, and takes the commands to mute the cursor channel, switch
// the view, show the playing pattern, restart the song at the previous or next order entry and
// open its help.
//
// Main thread only. The voices, meters and order position are display reads of what the render
// thread writes; Mute stores single state bytes of the song's and the live channel records.
#include "base/PelornCommandScheme.h"
#include "ui/PelornUI.h"

namespace Qx {

class Note;
class PelornEditor;
class PelornSlider;

class PelornInfoPageUI : public PelornUI
{
public:
    static constexpr int kChannels = 64;
    static constexpr int kFirstRowY = 32;

    PelornInfoPageUI(const Rect& rect, int page, PelornEditor* editor);
    ~PelornInfoPageUI() override;

    using PelornUI::draw;
    void draw(IDrawContext* ctx) override;
    Value keyboard(PelornKeyCode& key) override;
    Value mouse(Point, int) override { return Value::integer(0); }
    bool isModal() const override { return isVisible(); }

    // Runs one command; false for an id the page does not take.
    bool dispatcher(PELORN_COMMAND id);
    // Forgets what was drawn of a channel (-1: of every channel, and the surface goes), so that
    // the next draw paints it again.
    void reset(int channel);
    void cursorDown();
    void cursorUp();

    // The meter's width for a peak: 1 for silence up to 100 at full scale.
    static int meterWidth(float peak);

    PelornSlider* volumeSliders[kChannels] = {};
    PelornSlider* panningSliders[kChannels] = {};
    int shownInstrument[kChannels];
    int shownPitch[kChannels];
    int shownVolume[kChannels];
    int shownMute[kChannels] = {};
    uint8_t shownActivity[kChannels] = {};
    int cursor = 0;
    int firstVisible = 0;
    bool fullRedraw = true;
    IBitmapPtr meterImage;
    IBitmapPtr keyboardImage;
    int view = 0; // 0 channels, 1 keyboard
    int rowsPerPage = 48;
    int rowHeight = 8;

private:
    void drawRow(IDrawContext* dc, int row);
    void drawKeyboardRow(IDrawContext* dc, int channel, int y, const Note& voice);
    void drawChannelRow(IDrawContext* dc, int channel, int row, const Note& voice);
    void forget(int channel);
    void mute();
    void goToPattern();
    void playOrder(int step);
    // The image behind the current view.
    IBitmap* viewImage() const;

    // The background image; the base lets its own go whenever the page is resized.
    IBitmapPtr pageImage;
};

} // namespace Qx
