/*
 * Paints one row per channel with the voice that sounds there, in either a detail view or a key
 * strip view, and handles the page's keys and commands. Rows are drawn into a surface that
 * survives between passes, and the shown arrays remember by channel what is already on it, so that
 * a row repaints mostly what has changed. Whatever invalidates that memory has to go through
 * reset, which also asks for a full redraw. Commands move the cursor, mute channels, or steer the
 * player and the editor's pattern page.
 */
#include "panels/PelornInfoPageUI.h"

#include "base/Desktop.h"
#include "editor/EditorPage.h"
#include "editor/PelornEditor.h"
#include "engine/Pelorn.h"
#include "model/PelornModule.h"
#include "panels/PanelSurface.h"
#include "pattern/DisplayReads.h"
#include "pattern/PelornPatternEditorUI.h"
#include "ui/BitmapFonts.h"
#include "ui/Keys.h"
#include "ui/Slider.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>

namespace Qx {

namespace {

// Values of the engine's playMode: goToPattern accepts both, playOrder needs the first.
constexpr int kSongPlay = 4, kPatternPlay = 5;
// Where each note of an octave's key strip starts, and its mark's width less one.
constexpr int kKeyOffset[12] = {0, 5, 9, 14, 18, 23, 28, 32, 37, 41, 46, 50};
constexpr int kKeyWidth[12] = {4, 3, 4, 3, 4, 4, 3, 4, 3, 4, 3, 4};
constexpr uint8_t kActivityBits = 5; // on and released

void glyphs(IDrawContext* dc, const char* s, int x, int y, BitmapFont& font)
{
    drawBitmapText(dc, s, x, y, font, COLOUR_BLACK, 0);
}

// An instrument's name (UTF-8, from outside) in a column of `cells` on black, so a shorter name
// leaves nothing of the one before it.
void nameGlyphs(IDrawContext* dc, const char* name, int x, int y, BitmapFont& font, int cells)
{
    // The name may fill its array with no terminator, so the length is bounded by the array.
    const std::string shown(name, strnlen(name, sizeof PelornInstrument::name));
    dc->setFillColour(COLOUR_BLACK);
    dc->fillRect(Rect{x - 1, y - 1, x + cells * font.glyphWidth, y + 8});
    drawCellText(dc, shown.c_str(), x, y, font, COLOUR_WHITE, cells, COLOUR_BLACK);
}

// The instrument that a 1-based number names in the song; the empty one for any other number.
const PelornInstrument& instrumentOf(const PelornModule* song, int number)
{
    if (!song || number < 1 || number > song->instruments.count()) return NO_INSTRUMENT;
    return song->instruments[number - 1];
}

// A pitch that is negative as a signed 16-bit number means no note and gives -1. Otherwise the low
// seven bits are the semitone: 0x013C gives 60.
int semitoneOf(const Note& v)
{
    const int16_t pitch = int16_t(displayRead(v.pitch));
    return pitch < 0 ? -1 : pitch & 127;
}

} // namespace

PelornInfoPageUI::PelornInfoPageUI(const Rect& rect, int page, PelornEditor* editor)
    : PelornUI(rect, page, panelImage("infopage.png"), editor, PELORN_CLASS_TYPE(10), nullptr)
{
    pageImage = background;
    // Sliders are indexed by screen row, while the shown arrays are indexed by channel. Once the
    // page has scrolled, the two differ by firstVisible.
    for (int i = 0; i < kChannels; ++i) {
        volumeSliders[i] = pageSlider(Rect{408, 30 + 8 * i, 503, 41 + 8 * i}, 0, 64, COLOUR_GREY);
        panningSliders[i] = pageSlider(Rect{503, 30 + 8 * i, 598, 41 + 8 * i}, 32, 32, COLOUR_GREY);
        // Nothing is drawn yet: a note at a slider's starting value must still show it.
        volumeSliders[i]->setValue(-1);
        panningSliders[i]->setValue(-1);
    }
    keyboardImage = panelImage("infopage_pitch.png");
    meterImage = panelImage("vumeter.png");
    // No valid instrument number equals -1, so the first voice in a channel gets its name painted.
    std::fill(std::begin(shownInstrument), std::end(shownInstrument), -1);
    std::fill(std::begin(shownPitch), std::end(shownPitch), -1);
    std::fill(std::begin(shownVolume), std::end(shownVolume), -1);
}

PelornInfoPageUI::~PelornInfoPageUI()
{
    meterImage = IBitmapPtr();
    keyboardImage = IBitmapPtr();
    // The page owns the sliders through plain pointers, so they must be deleted here.
    for (int i = 0; i < kChannels; ++i) {
        delete volumeSliders[i];
        delete panningSliders[i];
    }
}

// Scales the level to 100 pixels and rounds up from a fraction of a quarter: a level of 0.5 gives
// 50.75, so 50, and 0.253 gives 26.05, so 26. The lower clamp keeps a one-pixel bar at silence.
int PelornInfoPageUI::meterWidth(float peak)
{
    const double v = PelornPatternEditorUI::Meters::level(peak);
    return std::clamp(int(100.0 * v + 0.75), 1, 100);
}

IBitmap* PelornInfoPageUI::viewImage() const
{
    return view == 1 ? keyboardImage.get() : pageImage.get();
}

// ---- what was drawn -----------------------------------------------------------------------------

void PelornInfoPageUI::forget(int c)
{
    shownInstrument[c] = shownPitch[c] = shownVolume[c] = -1;
}

// Forgets one channel, or all of them for -1, which also drops the surface so that the next draw
// starts from the view's image. A channel scrolled out of sight has no slider to clear; with
// firstVisible 4, channel 6 clears the sliders of row 2. Any other number only asks for a full
// redraw.
void PelornInfoPageUI::reset(int channel)
{
    if (channel == -1) {
        offscreen.reset();
        for (int c = 0; c < kChannels; ++c) {
            forget(c);
            volumeSliders[c]->setValue(-1);
            panningSliders[c]->setValue(-1);
        }
    } else if (channel >= 0 && channel < kChannels) {
        forget(channel);
        const int row = channel - firstVisible;
        if (row >= 0 && row < rowsPerPage) {
            volumeSliders[row]->setValue(-1);
            panningSliders[row]->setValue(-1);
        }
    }
    fullRedraw = true;
    setDirty(true);
}

// ---- drawing ------------------------------------------------------------------------------------

void PelornInfoPageUI::drawKeyboardRow(IDrawContext* dc, int c, int y, const Note& v)
{
    const int p = semitoneOf(v);
    const int instrument = displayRead(v.instrumentNumber);
    const int volume = displayRead(v.volume);
    if (p == shownPitch[c] && instrument == shownInstrument[c] && volume == shownVolume[c]) return;
    shownPitch[c] = p;
    shownVolume[c] = volume;
    // A voice without an instrument number keeps the last one, so the name stays.
    if (instrument > 0) shownInstrument[c] = instrument;
    const PelornInstrument& in = instrumentOf(song, shownInstrument[c]);
    nameGlyphs(dc, in.name, 28, y, widgetFonts().fontSmall(), (129 - 28) / 6);
    // Restoring the strip from the image wipes the previous mark before the new one is drawn.
    if (IBitmap* image = viewImage())
        image->draw(dc, Rect{129, y, rectangle.width(), y + rowHeight}, Point{129, y});
    if (p < 0) return;
    // Halved, then lifted by the volume, each channel in 8 bits.
    const ColourRGB colour(in.colour);
    // At volume 64 the lift is 128, so a component of 255 becomes 127 + 128 = 255 and one of 0
    // becomes 128. A larger sum wraps.
    const uint8_t lift = uint8_t(2 * (volume & 0xFF));
    auto part = [lift](uint8_t x) { return uint32_t(uint8_t(x / 2 + lift)); };
    dc->setFillColour(
        ColourRGB(part(colour.red()) << 24 | part(colour.green()) << 16 | part(colour.blue()) << 8 | 0xFF));
    // An octave is 55 pixels wide. Semitone 61 is octave 5, note 1, so x = 136 + 275 + 5 = 416,
    // and the mark ends at 420.
    const int o = p / 12, n = p % 12, x = 136 + 55 * o + kKeyOffset[n];
    dc->fillRect(Rect{x, y - 1, x + 1 + kKeyWidth[n], y + 8});
}

void PelornInfoPageUI::drawChannelRow(IDrawContext* dc, int c, int row, const Note& v)
{
    BitmapFonts& fonts = widgetFonts();
    const int y = kFirstRowY + row * rowHeight;
    char buffer[16];
    const int instrument = displayRead(v.instrumentNumber);
    // These cells are repainted only for a new instrument number; 0 leaves the old text standing.
    if (instrument > 0 && instrument != shownInstrument[c]) {
        shownInstrument[c] = instrument;
        std::snprintf(buffer, sizeof buffer, "%.2d", instrument);
        glyphs(dc, buffer, 134, y, fonts.font());
        const PelornInstrument& in = instrumentOf(song, instrument);
        const uint8_t key = displayRead(v.key);
        // The key is checked before the lookup because one past the map has no entry. Sample 0
        // shows as dashes, and the remainder keeps larger numbers to two digits: 123 shows as 23.
        const int sample = key >= PelornKeyMap::kKeys ? 0 : in.keyMap.sample(key, displayRead(v.velocity), 0);
        if (sample == 0)
            std::snprintf(buffer, sizeof buffer, "--");
        else
            std::snprintf(buffer, sizeof buffer, "%.2d", sample % 100);
        glyphs(dc, buffer, 155, y, fonts.font());
        nameGlyphs(dc, in.name, 178, y, fonts.font(), (381 - 178) / 8);
    }
    const int p = semitoneOf(v);
    if (p != shownPitch[c]) {
        shownPitch[c] = p;
        // The extra zeroed byte ends the string even when pitchText is full.
        char note[sizeof v.pitchText + 1] = {};
        for (size_t i = 0; i < sizeof v.pitchText; ++i)
            note[i] = displayRead(v.pitchText[i]);
        glyphs(dc, note, 381, y, fonts.font());
    }
    const int volume = displayRead(v.volume), panning = displayRead(v.panning);
    if (volumeSliders[row]->getValue() != volume) volumeSliders[row]->draw(dc, Value::integer(volume), false);
    if (panningSliders[row]->getValue() != panning)
        panningSliders[row]->draw(dc, Value::integer(panning), false);

    // The louder side counts in stereo. Without an engine or any level channels the peak stays 0
    // and the bar is one pixel wide.
    float peak = 0.0f;
    if (engine) {
        const Level& level = engine->playbacks.buffers.levels[c];
        const int count = displayRead(level.channels);
        if (count >= 1) peak = displayRead(level.left);
        if (count >= 2) peak = std::max(peak, displayRead(level.right));
    }
    if (meterImage.get())
        meterImage->draw(dc, Rect{28, y, 28 + meterWidth(peak), y + rowHeight}, Point{0, 0});
}

// Needs a song and a channel below kChannels, which the loop in draw checks. A muted row returns
// before the voice is looked at.
void PelornInfoPageUI::drawRow(IDrawContext* dc, int row)
{
    BitmapFonts& fonts = widgetFonts();
    const int c = firstVisible + row;
    const int y = kFirstRowY + row * rowHeight;
    char number[16];
    std::snprintf(number, sizeof number, "%.2d", c + 1);
    const bool muted = song->channels[c].muted();
    if (muted) {
        if (fullRedraw || shownMute[c] != 1) {
            glyphs(dc, c == cursor ? number : "  ", 9, y, fonts.fontDarkGrey());
            // With its memory cleared, the row is painted afresh once the channel is unmuted. This
            // also raises fullRedraw for the rows still to come in this pass.
            reset(c);
        }
        shownMute[c] = 1;
        return;
    }
    if (fullRedraw || shownMute[c] != 0)
        glyphs(dc, number, 9, y, c == cursor ? fonts.font() : fonts.fontLightGrey());
    shownMute[c] = 0;

    // Voices come from the first playback context alone; without one the row counts as idle.
    const PelornPlayback* main = engine ? engine->playbacks.contexts[0] : nullptr;
    const Note* voice = main ? displayVoice(*main, c) : nullptr;
    const uint8_t activity = voice ? uint8_t(displayRead(voice->frame.flags) & kActivityBits) : 0;
    if (activity == 0) {
        // A row is wiped once, when its voice stops. The reset makes the same note show again if
        // it returns.
        if (shownActivity[c] != 0) {
            reset(c);
            if (IBitmap* image = viewImage())
                image->draw(dc, Rect{25, y, rectangle.width(), y + rowHeight}, Point{25, y});
        }
        shownActivity[c] = 0;
        return;
    }
    if (view == 1)
        drawKeyboardRow(dc, c, y, *voice);
    else
        drawChannelRow(dc, c, row, *voice);
    shownActivity[c] = activity;
}

void PelornInfoPageUI::draw(IDrawContext* ctx)
{
    if (!ctx) return;
    // Cleared before the rows are drawn, because a reset inside drawRow may set it again to ask
    // for another pass.
    setDirty(false);
    if (panelSurface(offscreen, rectangle.width(), rectangle.height()))
        if (IBitmap* image = viewImage()) image->draw(offscreen.get(), Point{0, 0});
    IDrawContext* dc = offscreen.get();
    dc->setFillColour(COLOUR_BLACK);
    dc->setFontColour(COLOUR_WHITE);
    // Meter bars are drawn only as wide as their level, so the column is blacked first or a
    // falling level would leave its old end behind. In the other view this space holds names.
    if (view == 0) dc->fillRect(Rect{28, 31, 128, 407});
    for (int row = 0; song && row < rowsPerPage && firstVisible + row < kChannels; ++row)
        drawRow(dc, row);
    // Must follow the loop, since the rows read the flag.
    fullRedraw = false;
    offscreen->copyFrom(ctx, rectangle, Point{0, 0});
}

// ---- keys and commands --------------------------------------------------------------------------

void PelornInfoPageUI::cursorDown()
{
    // Scrolls just far enough to keep the cursor on the last row: with 10 rows, moving from 9 to
    // 10 makes firstVisible 1. A move without scrolling resets nothing and relies on keyboard's
    // full redraw to recolour the numbers.
    if (cursor < kChannels - 1) ++cursor;
    if (cursor >= firstVisible + rowsPerPage) {
        const int first = cursor - rowsPerPage + 1;
        if (first != firstVisible) {
            firstVisible = first;
            reset(-1);
        }
    }
}

void PelornInfoPageUI::cursorUp()
{
    if (cursor > 0) --cursor;
    if (cursor < firstVisible) {
        firstVisible = cursor;
        reset(-1);
    }
}

Value PelornInfoPageUI::keyboard(PelornKeyCode& key)
{
    if (!key.release) {
        const PELORN_COMMAND command = PelornCommandScheme::resolve("InfoPage", key, false);
        // A bound command wins over the arrow keys, which move the cursor only when dispatcher
        // declines.
        if (!dispatcher(command)) {
            if (key.virt == Keys::Down) cursorDown();
            if (key.virt == Keys::Up) cursorUp();
        }
    }
    fullRedraw = true;
    setDirty(true);
    return Value::integer(0);
}

// True means the command belongs to this page, even if its action found nothing to do.
bool PelornInfoPageUI::dispatcher(PELORN_COMMAND id)
{
    switch (id) {
    case HelpContext:
        help("IP.htm", 0);
        return true;
    case InfoPageView:
        view = (view + 1) % 2;
        // The two views lie on different images and share the shown arrays, so everything must be
        // forgotten.
        reset(-1);
        return true;
    case Mute:
        mute();
        if (System::GetKeyState() & PelornKeyCode::Shift)
            cursorUp();
        else
            cursorDown();
        return true;
    case GoToPattern:
        goToPattern();
        return true;
    case PlayPreviousOrder:
        playOrder(-1);
        return true;
    case PlayNextOrder:
        playOrder(1);
        return true;
    default:
        return false;
    }
}

void PelornInfoPageUI::mute()
{
    if (!song || !_global) return;
    Channel& own = song->channels[cursor];
    // The global state decides the direction, and the song's own state is written only where it
    // disagrees.
    if (!_global->channels[cursor].muted()) {
        if (!own.muted()) own.state = 2;
    } else if (own.muted()) {
        own.state = 3;
    }
    // All global channels are then copied from the song, each through its master: a channel with
    // master 2 takes the state of channel 2, and one with a master out of range takes its own.
    // Toggling a master therefore reaches its followers too.
    for (int k = 0; k < kChannels; ++k) {
        const int mapped = song->channels[k].master;
        const Channel& from = song->channels[mapped >= 0 && mapped < kChannels ? mapped : k];
        _global->channels[k].state = from.state;
    }
}

void PelornInfoPageUI::goToPattern()
{
    auto* shell = static_cast<PelornEditor*>(editor);
    if (!engine || !shell || !song) return;
    const int mode = engine->playMode.load(std::memory_order_relaxed);
    if (mode != kSongPlay && mode != kPatternPlay) return;
    const PelornPlayback* playing = engine->playbacks.contexts[0];
    // The first context in the playing state wins; if there is none, the first context is used.
    for (const PelornPlayback* p : engine->playbacks.contexts)
        if (p && displayRead(p->state) == PelornPlaybackInfo::Playing) {
            playing = p;
            break;
        }
    const PelornPattern* pattern = playing ? displayRead(playing->pattern) : nullptr;
    // A context that plays a song of its own names none of the editor's patterns.
    if (!pattern || pattern < song->patterns || pattern >= song->patterns + PelornModule::kPatterns) return;
    shell->order = displayRead(engine->orderPosition);
    // The range check above makes this subtraction a valid pattern index.
    if (shell->patternEditor) shell->patternEditor->setCurrentPattern(int(pattern - song->patterns), false);
    shell->setPage(1, true);
}

void PelornInfoPageUI::playOrder(int step)
{
    auto* shell = static_cast<PelornEditor*>(editor);
    if (!engine || !shell || !song || engine->playMode.load(std::memory_order_relaxed) != kSongPlay) return;
    const int o = displayRead(engine->orderPosition);
    // At or past the end there is nothing further on to play.
    if (step > 0 && o >= PelornOrder::kEntries) return;
    // Searching back starts at the end of the list for a position past it.
    const int from = step < 0 ? std::min(o, PelornOrder::kEntries) : o;
    // Entries whose first layer names no valid pattern are skipped: from position 3 going forward,
    // 4 is tried, then 5. If none is found, the song plays on untouched, since the stop comes only
    // after a match.
    for (int n = from + step; n >= 0 && n < PelornOrder::kEntries; n += step) {
        const int pattern = song->order.entries[n].layer[0];
        if (pattern >= 0 && pattern < PelornModule::kPatterns) {
            // The editor starts nothing while the song sounds: it is stopped first, so that
            // the command restarts it.
            if (engine->isSongPlaying()) engine->stopNow();
            shell->playSong(n, 0);
            return;
        }
    }
}

} // namespace Qx
