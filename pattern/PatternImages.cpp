// The pattern images as the page draws them: the recorded level of each channel as a mirrored
// waveform along its band or column, or the piano roll with the pattern's notes and a keyboard
// and the recorded levels following the sounding pitch; and the offline renderer that can
// fill a channel's level history from an offline rendering of its pattern.
#include "base/Theme.h"
#include "engine/Pelorn.h"
#include "engine/PelornPlaylist.h"
#include "instruments/PelornInstrument.h"
#include "model/PelornSelection.h"
#include "pattern/GridGeometry_Y.h"
#include "pattern/PelornPatternEditorUI.h"
#include "ui/VSTDrawContext.h"

#include <pthread.h>

#include <algorithm>
#include <cmath>

namespace Qx {

namespace {

using GridY::masterOf;
using GridY::scale;

// Ten octaves of twelve. The pitch extent is divided by this, so 1200 pixels give lanes of 10.
constexpr int kPitches = 120;
constexpr int kMaxWidth = 16384;
constexpr int kMaxHeight = 2160;

// Bits 1, 3, 6, 8 and 10 of the mask are set, the black keys of an octave counted from C. Pitch 61
// leaves 1 and is black, pitch 60 leaves 0 and is white. The pitch must not be negative, or the
// shift count would be.
bool blackKey(int pitch)
{
    return (0x54A >> (pitch % 12)) & 1;
}

// A white key whose upper neighbour is white too: E below F, B below C.
bool whitePairBelow(int pitch)
{
    const int k = pitch % 12;
    return k == 4 || k == 11;
}

ColourRGB channelColour(const Qx::Channel& record)
{
    const ColourRGB c(record.colour);
    // A channel whose colour is plain white takes a palette colour instead, so it follows the
    // theme.
    return c == COLOUR_WHITE ? Theme::palette[7] : c;
}

// The instrument a channel's record names sends to an outside MIDI device.
bool sendsMIDI(const PelornModule& song, const Qx::Channel& record)
{
    // The record counts instruments from 1, with 0 or less for none, so instrument 1 is found at
    // index 0.
    if (record.instrument <= 0) return false;
    const PelornInstrument& in = song.instruments.at(record.instrument - 1);
    return in.midiOut && !in.isSynth();
}

// The lane of a pitch across the pitch extent, as whole pixels from the pitch origin.
int laneStart(int pitch, float lane)
{
    // Rounds the edge and not the lane width, so neighbouring lanes share an edge and no error
    // adds up. With lanes of 5.4 pixels the edges fall at 0, 5, 11 and 16, giving widths of 5, 6
    // and 5.
    return int(pitch * lane + 0.5f);
}

// The half width a level keeps where the shape gives it none: a level of a faded or quiet row
// still draws, narrower the further it lies below the peak (`relative` 1 at the peak), one
// pixel at 80 dB under it, so that every row the store holds shows while the recent loud rows
// keep their shape.
int floorHalfWidth(float relative, int unit)
{
    // Written as a negation so that NaN ends here too, and the logarithm below gets a positive
    // number.
    if (!(relative > 0.0f)) return 0;
    const int top = std::max(1, unit / 6);
    // The share of the 80 dB range lost: with a unit of 48 the top is 8, and a relative level of
    // 0.01 lies 40 dB down, so below is 0.5 and the result 4. Beyond 80 dB the clamp holds it at
    // 1.
    const float below = 20.0f * std::log10(std::min(relative, 1.0f)) / -80.0f;
    return std::clamp(int(top * (1.0f - below) + 0.5f), 1, top);
}

} // namespace

PelornPatternEditorUI::PatternImage::PatternImage() : PelornLockable("PatternImage") {}

PelornPatternEditorUI::PatternImage::~PatternImage()
{
    stop();
    // No worker may still be running while the image goes.
    lock(0xFFFFFFFFu);
    unlock();
}

// Zeroed sizes match no real surface, so the next drawPianoRoll builds the lanes and the keyboard
// again.
void PelornPatternEditorUI::PatternImage::releaseBitmaps()
{
    laneBitmap = IBitmapPtr();
    keyboardBitmap = IBitmapPtr();
    laneSize = keyboardSize = Size{0, 0};
}

// The vertical layout reaches one margin further at the top and the bottom; the horizontal one
// keeps the area. Right and bottom are capped, and a result with no width or height makes draw
// return.
Rect PelornPatternEditorUI::PatternImage::clipArea(const Rect& area, bool horizontal, int g)
{
    const int lift = horizontal ? 0 : g;
    return Rect{area.left, area.top - lift, std::min(area.right, kMaxWidth),
                std::min(area.bottom + lift, kMaxHeight)};
}

// Distance from a channel's start to the line its waveform is mirrored about. With a row height of
// 16 the horizontal cases give 24 for two or more voices, 56 or 40 for a channel that is its own
// master, without or with an instrument, and 8 for the others. Multiplying before halving keeps
// the half row of odd heights.
int PelornPatternEditorUI::PatternImage::axisOffset(const PelornEditInfo& info, int c) const
{
    const PelornModule* song = info.song();
    if (!song || c < 0 || c >= kChannels) return 0;
    const Qx::Channel& record = song->channels[c];
    const bool own = masterOf(song->channels, c) == c;
    const int rh = info.rowHeight, cw = info.charWidth;
    if (info.isHorizontal()) {
        if (record.polyphony >= 2) return rh * 3 / 2;
        if (own) return record.instrument == 0 ? rh * 7 / 2 : rh * 5 / 2;
        return rh / 2;
    }
    if (record.polyphony < 2 && own) return 6 * cw;
    return 5 * cw / 2;
}

void PelornPatternEditorUI::PatternImage::draw(IDrawContext* ctx, const PelornEditInfo& info,
                                               const Rect& area)
{
    const int mode = Imagery::load(imagery.mode);
    if (!ctx || mode == 0) return;
    const bool horizontal = info.isHorizontal();
    const int g = Control::font.margin, H = Control::font.size;
    const int cw = info.charWidth, rh = info.rowHeight, q = cw / 4;
    const Rect clip = clipArea(area, horizontal, g);
    if (clip.right <= clip.left || clip.bottom <= clip.top) return;
    const int extent = (horizontal ? clip.height() : clip.width()) - 2 * g;
    const float lane = extent / float(kPitches);
    const float peak = Imagery::load(imagery.peak);
    // Factor that brings recorded levels up to the drawing range: a peak of 0.5 gives 2. No peak
    // gives 0, which drawLive raises to 1.
    const int loudness = peak > 0.0f ? int(std::lround(1.0f / peak)) : 0;

    ctx->setLineWidth(H / 4);
    ctx->setLineColour(COLOUR_BLACK);
    ctx->setFillColour(ColourRGB(0x000000C0));
    // The waveforms get a ground across the full width, reaching above the clip; the piano roll
    // gets just the strip to the left, because it lays its own lanes over the area.
    if (mode == 1)
        ctx->fillRect(Rect{0, std::max(0, clip.top - rh - 2 * q), clip.right, clip.bottom});
    else
        ctx->fillRect(Rect{0, clip.top, area.left, clip.bottom});
    // The half width of a full level: two characters for the waveforms, one rounded lane for the
    // piano roll, three in the horizontal layout. A lane of 6.4 pixels gives 18 horizontally and 6
    // vertically.
    const int unit = mode == 1 ? int(2 * cw + 0.5) : int(lane + 0.5f) * (horizontal ? 3 : 1);

    // The roll is painted first because its lanes would cover the waveforms. An extent of 0 or
    // less would give no usable lane or bitmap size.
    if (mode == 2 && extent > 0) drawPianoRoll(ctx, info, clip, area, lane);
    if (engine && engine->playMode.load(std::memory_order_relaxed) >= 2)
        drawLive(ctx, info, clip, area, lane, unit, loudness);

    // The keyboard along the row-number strip of the horizontal piano roll.
    if (mode == 2 && horizontal && keyboardBitmap.get()) {
        // Painted after the waveforms, so they disappear under the strip instead of running across
        // the keys.
        ctx->setFillColour(COLOUR_BLACK);
        ctx->fillRect(Rect{0, area.top, keyboardBitmap->width(), area.bottom});
        const float shown = info.header.get();
        if (shown > 0.0f) {
            const int y = 6 * g + H + rh + 2 * q - g;
            const Rect at{0, y, keyboardBitmap->width(), y + keyboardBitmap->height()};
            if (shown >= 1.0f)
                keyboardBitmap->draw(ctx, at, Point{0, 0});
            else
                keyboardBitmap->draw(ctx, at, Point{0, 0}, int(shown * 255));
        }
    }
}

// Renders the lanes of one bar into a bitmap, repeats that along the time axis and puts the notes
// on top. It also builds the keyboard bitmap, which draw shows itself in the horizontal layout.
void PelornPatternEditorUI::PatternImage::drawPianoRoll(IDrawContext* ctx, const PelornEditInfo& info,
                                                        const Rect& clip, const Rect& area, float lane)
{
    if (!grids) return;
    const PelornPatternUI& grid = grids->active();
    const PelornPattern* pattern = grid.pattern;
    const PelornModule* song = info.song();
    if (!pattern || !song) return;
    const bool horizontal = info.isHorizontal();
    const int g = Control::font.margin;
    const int cw = info.charWidth, rh = info.rowHeight, q = cw / 4;
    const int rowExtent = std::max(horizontal ? 4 * cw : rh, 1);
    const int extent = (horizontal ? clip.height() : clip.width()) - 2 * g;
    const int major = pattern->majorStep;
    const int anacrusis = std::max(pattern->anacrusis, 0);
    // The bitmap holds the anacrusis followed by one bar. With a major step of 16 and an anacrusis
    // of 4 it has 20 rows: the first copy shows them all, and later copies take 16 rows starting
    // from row 4.
    const int barRows = std::max(major, 0) + anacrusis;
    const int span = std::clamp(rowExtent * std::max(barRows, 1), 1, kMaxWidth);
    const bool paper = Theme::palette[11] == COLOUR_BLACK;
    const ColourRGB separator =
        paper ? ColourRGB((Theme::palette[0].value & 0xFFFFFF00u) | 0x40) : COLOUR_BLACK;
    // Where a pitch lane starts across the time axis, in a surface whose pitch extent is `e`.
    auto across = [&](int pitch, int e) {
        // Horizontally, high pitches lie at the top, so lanes count back from the far edge: with
        // an extent of 1200 and lanes of 10, pitch 0 covers 1190 to 1200. Vertically pitch 0
        // starts at 0.
        return horizontal ? e - laneStart(pitch + 1, lane) : laneStart(pitch, lane);
    };
    // t0 and t1 run along the time axis and offset shifts along the pitch axis, so callers need
    // not care which of them is x.
    auto laneRect = [&](int pitch, int t0, int t1, int e, int offset) {
        const int a = across(pitch, e) + offset,
                  b = (horizontal ? e - laneStart(pitch, lane) : laneStart(pitch + 1, lane)) + offset;
        return horizontal ? Rect{t0, a, t1, b} : Rect{a, t0, b, t1};
    };

    // The lanes of one bar (and the anacrusis), made again when their size changes.
    const Size needed = horizontal ? Size{span, extent} : Size{extent, span};
    // Row backgrounds and theme colours are baked into the bitmap, and the size alone is compared
    // here. A change of colours therefore needs releaseBitmaps before it shows.
    if (!laneBitmap.get() || needed.width != laneSize.width || needed.height != laneSize.height) {
        VSTDrawContext lanes(ctx, needed.width, needed.height, separator);
        for (int r = 0; r < std::max(barRows, 1); ++r) {
            // Both indices are held in range: rows past 255 reuse the last background kind, and
            // the kind must name one of the palette entries 0 to 21.
            const ColourRGB row = Theme::palette[std::clamp(grid.background.kind[std::min(r, 255)], 0, 21)];
            for (int p = kPitches - 1; p >= 0; --p) {
                const double shade = blackKey(p) ? (paper ? 0.75 : 0.25) : (paper ? 0.875 : 0.5);
                lanes.setFillColour(scale(row, shade));
                lanes.fillRect(laneRect(p, r * rowExtent, (r + 1) * rowExtent, extent, 0));
            }
        }
        lanes.setFillColour(separator);
        // Stops one short of the top pitch: 119 is a B and would pass the test, but has no lane
        // above it to be parted from.
        for (int p = 0; p < kPitches - 1; ++p)
            if (whitePairBelow(p)) {
                const int edge = horizontal ? extent - laneStart(p + 1, lane) : laneStart(p + 1, lane);
                lanes.fillRect(horizontal ? Rect{0, edge, span, edge + 1} : Rect{edge, 0, edge + 1, span});
            }
        lanes.save(laneBitmap);
        laneSize = needed;

        // The keyboard: white keys with a line between neighbouring white keys, black keys left black.
        Point offset;
        grid.getPatternOffset(offset, 0, false);
        // The horizontal keyboard is as wide as the space before the first row, and the vertical
        // one as wide as the area. The lower bound of 1 keeps the surface from being empty.
        const Size keys = horizontal ? Size{std::max(offset.x, 1), std::max(area.height(), 1)}
                                     : Size{std::max(area.width(), 1), std::max(rh + 2 * q, 1)};
        VSTDrawContext board(ctx, keys.width, keys.height, COLOUR_BLACK);
        // Horizontally the keys span the area's full height less the margins, which the clip's
        // height limit does not shorten.
        const int keyExtent = horizontal ? keys.height - 2 * g : extent;
        const int shift = horizontal ? 0 : g;
        for (int p = 0; p < kPitches; ++p) {
            if (blackKey(p)) continue;
            board.setFillColour(COLOUR_WHITE);
            board.fillRect(laneRect(p, 0, horizontal ? keys.width : keys.height, keyExtent, shift));
            if (whitePairBelow(p) && p + 1 < kPitches) {
                const int edge =
                    (horizontal ? keyExtent - laneStart(p + 1, lane) : laneStart(p + 1, lane)) + shift;
                board.setFillColour(COLOUR_BLACK);
                board.fillRect(horizontal ? Rect{0, edge, keys.width, edge + 1}
                                          : Rect{edge, 0, edge + 1, keys.height});
            }
        }
        board.save(keyboardBitmap);
        keyboardSize = keys;
    }

    // The lanes along the time axis: the whole picture at row 0, then one bar after another.
    const int length = pattern->length();
    // Surface coordinate at which a row starts, scrolling included, so it may lie before the area
    // or beyond it.
    auto timeOf = [&](int row) {
        const Position at{0, 0, 0, int16_t(row), 0};
        return horizontal ? area.left + info.getCellX(at, -1) : area.top + info.getCellY(at, -1);
    };
    const int areaStart = horizontal ? clip.left : clip.top;
    const int areaEnd = horizontal ? clip.right : clip.bottom;
    const int acrossStart = horizontal ? clip.bottom - extent : area.left + g;
    auto copy = [&](int t0, int sourceT, int rows) {
        int a = t0, b = t0 + rows * rowExtent, src = sourceT;
        // Cutting the start off must move the source by the same amount, or the lanes would slip
        // against the rows: a bar starting 30 pixels before the area is read from 30 pixels
        // further in.
        if (a < areaStart) {
            src += areaStart - a;
            a = areaStart;
        }
        // The pattern's end limits the copy too, so a last bar that is cut short does not run past
        // the final row.
        b = std::min({b, areaEnd, timeOf(length)});
        if (b <= a) return;
        const Rect dst = horizontal ? Rect{a, acrossStart, b, acrossStart + extent}
                                    : Rect{acrossStart, a, acrossStart + extent, b};
        laneBitmap->draw(ctx, dst, horizontal ? Point{src, 0} : Point{0, src});
    };
    copy(timeOf(0), 0, std::max(barRows, 1));
    // A bar of no rows would never advance.
    if (major > 0)
        for (int row = barRows; row < length && timeOf(row) < areaEnd; row += major)
            copy(timeOf(row), anacrusis * rowExtent, major);
    // Whatever lies past the last row is filled plainly. The lower bound covers a pattern scrolled
    // out completely, where the fill must begin at the area's start.
    const int end = std::max(timeOf(length), areaStart);
    if (end < areaEnd) {
        ctx->setFillColour(paper ? Theme::palette[0] : COLOUR_BLACK);
        ctx->fillRect(horizontal ? Rect{end, clip.top, areaEnd, clip.bottom}
                                 : Rect{clip.left, end, clip.right, areaEnd});
    }
    // The vertical keyboard sits just above the first row and is drawn here, before the waveforms;
    // draw handles the horizontal one.
    if (!horizontal) {
        Point offset;
        grid.getPatternOffset(offset, 0, false);
        keyboardBitmap->draw(ctx, Rect{area.left, offset.y - (rh + g + 2 * q), area.right, offset.y},
                             Point{0, 0});
    }

    // The notes: a bar from each note to the next one of its track.
    const double brightness = paper ? 0.25 : 0.0625, plain = paper ? 0.65 : 0.4625;
    const int first = std::max(horizontal ? info.scroll.x : info.scroll.y, 0);
    const int visible = horizontal ? info.visibleX : info.visibleY;
    for (int c = 0; c < kChannels; ++c) {
        // Muting is asked of the master, so a muted group loses its notes together.
        if (song->channels[masterOf(song->channels, c)].muted()) continue;
        const PelornTrack* track = pattern->tracks.get(c);
        if (!track || !track->hasCells()) continue;
        const ColourRGB colour = channelColour(song->channels[c]);
        for (int r = first; r < std::min(first + visible + 1, length); ++r) {
            const PelornSubrow* cell = pattern->getRow(c, r, 0);
            // Pitches 0 to 120 count as notes; other values neither start a bar nor end one. Pitch
            // 120 has no lane of its own and is drawn in lane 119 below.
            if (!cell || cell->pitch < 0 || cell->pitch > kPitches) continue;
            // A note lasts until the next row of its track whose first subrow holds a note, or to
            // the pattern's end. Notes on rows 4 and 9 give a bar over rows 4 to 8.
            int next = r + 1;
            while (next < length) {
                const PelornSubrow* later = pattern->getRow(c, next, 0);
                if (later && later->pitch >= 0 && later->pitch <= kPitches) break;
                ++next;
            }
            const int p = std::min<int>(cell->pitch, kPitches - 1);
            const Rect bar = laneRect(p, timeOf(r), timeOf(next), extent, acrossStart);
            ctx->setFillColour(COLOUR_BLACK);
            ctx->fillRect(bar);
            // 65535 stands for no volume and gets the brightness of volume 64: 64 times 0.00625 is
            // 0.4, plus 0.0625 makes 0.4625, or 0.65 on the light theme.
            const double f = cell->volume == 65535 ? plain : cell->volume * 0.00625 + brightness;
            // A lane thinner than two margins keeps a line of colour.
            const int inset =
                horizontal ? std::min(g, (bar.height() - 1) / 2) : std::min(g, (bar.width() - 1) / 2);
            const Rect inner = horizontal
                                   ? Rect{bar.left + g, bar.top + inset, bar.right - g, bar.bottom - inset}
                                   : Rect{bar.left + inset, bar.top + g, bar.right - inset, bar.bottom - g};
            // Along the time axis the margins are not reduced, so a very short bar may have no
            // inside and stays black.
            if (inner.right > inner.left && inner.bottom > inner.top) {
                ctx->setFillColour(scale(colour, f));
                ctx->fillRect(inner);
            }
        }
    }
}

// Walks the stored levels channel by channel and collects unbroken runs in outline, with their
// pitch centres in centres for the piano roll. A gap or the channel's end hands the run to
// drawWaveform, which empties it again.
void PelornPatternEditorUI::PatternImage::drawLive(IDrawContext* ctx, const PelornEditInfo& info,
                                                   const Rect& clip, const Rect& area, float lane, int unit,
                                                   int loudness)
{
    const PelornModule* song = info.song();
    if (!song || !engine) return;
    const int mode = Imagery::load(imagery.mode);
    const bool horizontal = info.isHorizontal();
    const int g = Control::font.margin;
    const int res = std::clamp<int>(Imagery::load(imagery.resolution), 1, Imagery::kTicks);
    // The first context serves as a fallback when none is playing. Its position matters just for
    // the fading of MIDI channels.
    const PelornPlayback* playing = engine->playbacks.contexts[0];
    for (const PelornPlayback* c : engine->playbacks.contexts)
        if (c && c->state == PelornPlaybackInfo::Playing) {
            playing = c;
            break;
        }
    const double position = playing ? playing->position : 0.0;
    const int firstRow = horizontal ? info.scroll.x : info.scroll.y;
    const int rows = horizontal ? info.visibleX : info.visibleY;
    // Waveforms start at the first channel scrolled into view. The piano roll starts at channel 0,
    // because its channels share one pitch axis.
    const int firstChannel = mode == 1 ? std::max(horizontal ? info.scroll.y : info.scroll.x, 0) : 0;
    const int visibleChannels = horizontal ? info.visibleY : info.visibleX;
    // One channel more than fits, for the one cut off at the edge. In the vertical layout the test
    // against the area's right side ends the loop instead.
    const int limit = horizontal ? (mode == 1 ? visibleChannels + 1 : kChannels) : kChannels;
    int running = horizontal ? area.top : area.left;

    for (int c = firstChannel, drawn = 0; c < kChannels && drawn < limit; ++c) {
        if (!horizontal && running >= area.right) break;
        const int size = horizontal ? info.channelHeight(c) : info.channelWidth(c);
        const Qx::Channel& record = song->channels[c];
        if (horizontal && mode == 2 && song->channels[masterOf(song->channels, c)].muted()) {
            // A skipped channel still takes up its space, so running has to move on before the
            // next one.
            running += size;
            continue;
        }
        ++drawn;
        ctx->setFillColour(scale(channelColour(record), 1.5));
        const int axis = running + (mode == 1 ? axisOffset(info, c) : 0);
        const bool midi = sendsMIDI(*song, record);
        const bool halve = horizontal && mode == 1 && record.polyphony >= 2;
        const Imagery::ChannelImage& image = *imagery.channels[c];
        const Point axisPoint = horizontal ? Point{0, axis} : Point{axis, 0};
        // Lies more than one semitone from pitch 0 and above, so in the piano roll the first tick
        // of a channel with such a pitch counts as a jump.
        float previous = -2.0f;
        for (int r = std::max(firstRow, 0); r < firstRow + rows + 1 && r < Imagery::kRows; ++r) {
            const Position at{int16_t(c), 0, 0, int16_t(r), 0};
            const int start =
                horizontal ? area.left + g + info.getCellX(at, -1) : area.top + info.getCellY(at, -1);
            const int end = horizontal ? area.right : area.bottom;
            // One tick takes one pixel from the row's start, whatever the row's size.
            for (int t = 0; t < res && start + t < end; ++t) {
                // Ticks are stored row after row: at a resolution of 8, tick 2 of row 3 is value
                // 26. The offline renderer fills the store in the same order.
                const int index = r * res + t;
                const float level = Imagery::load(image.level[index]);
                const float pitch = Imagery::load(image.pitch[index]);
                float reach;
                if (midi) {
                    // For a MIDI channel the level just tells whether there was something; the
                    // width comes from its age in rows. The current tick has age 1 and reaches
                    // 255, one row earlier 127.5. Rows ahead of the position count as played 64
                    // rows ago: at position 10, row 20 gives -9, then 55, and reaches about 4.6.
                    double a = position - (r + double(t) / res) + 1.0;
                    if (a <= 0.0) a += 64.0;
                    reach = level == 0.0f ? 0.0f : float(255.0 / a);
                } else {
                    // Levels recorded with no peak (the offline renderer's) are drawn as stored.
                    reach = level * float(std::max(loudness, 1));
                }
                // Limits the index into the shape table, which bends the level into a half width
                // before it is scaled to the unit.
                const int width = std::clamp(int(reach + 0.5f), 0, 255);
                int half = imagery.shape[width] * unit / 255;
                if (halve) half >>= 1;
                half = std::max(half, floorHalfWidth(reach / 255.0f, unit));
                // A pitch step of a semitone or more splits the run, otherwise the outline would
                // be dragged slantwise across the lanes.
                const bool jump = mode == 2 && std::fabs(pitch - previous) >= 1.0f;
                const bool gap = half == 0 || (horizontal && mode == 2 && !(pitch > 0.0f)) || jump;
                previous = pitch;
                if (gap) {
                    if (mode == 2)
                        drawWaveform(ctx, outline, centres, horizontal);
                    else
                        drawWaveform(ctx, outline, axisPoint);
                    // The tick that made the gap is not added itself; after a jump the new run
                    // begins with the tick that follows.
                    continue;
                }
                const float time = float(start + t);
                if (horizontal)
                    outline.add(PointF{time, float(half)});
                else
                    outline.add(PointF{float(half), time});
                if (mode == 2) {
                    // The middle of the lane, with fractions kept so that a gliding pitch moves
                    // smoothly: pitch 60 with lanes of 10 lies 605 pixels from the low end. One
                    // centre goes in for each outline point, which keeps both lists in step.
                    const int centre = int((pitch + 0.5f) * lane + 0.5f);
                    centres.push_back(float(horizontal ? clip.bottom - centre : area.left + g + centre));
                }
            }
        }
        // Draws what is left of the last run; otherwise it would join the next channel's outline.
        if (mode == 2)
            drawWaveform(ctx, outline, centres, horizontal);
        else
            drawWaveform(ctx, outline, axisPoint);
        running += size;
    }
}

// Turns the half widths of a run into a closed shape: forward along one side of the axis, back
// along the other. The points are emptied afterwards for the next run.
void PelornPatternEditorUI::PatternImage::drawWaveform(IDrawContext* ctx, PathType<PointF>& path,
                                                       const Point& axis)
{
    const int n = path.size();
    if (n == 0) return;
    // The direction is read from the axis point: drawLive passes x as 0 for horizontal waveforms,
    // so a vertical axis has to lie at 1 or more.
    const bool horizontal = axis.x < 1;
    PathType<PointF> closed;
    for (int i = 0; i < n; ++i)
        closed.add(PointF{path[i].x + axis.x, path[i].y + axis.y});
    for (int i = n - 1; i >= 0; --i) {
        const PointF p = path[i];
        closed.add(horizontal ? PointF{p.x + axis.x, -p.y + axis.y} : PointF{-p.x + axis.x, p.y + axis.y});
    }
    // Repeating the first point closes the outline, so a run of 2 ticks becomes 5 points.
    closed.add(closed[0]);
    ctx->setPath(&closed, true);
    ctx->drawPath();
    ctx->fillPath();
    path.clear();
}

// Works like the version with a fixed axis, but mirrors each point about its own centre, so the
// band follows the pitch.
void PelornPatternEditorUI::PatternImage::drawWaveform(IDrawContext* ctx, PathType<PointF>& path,
                                                       std::vector<float>& centreList, int horizontal)
{
    const int n = path.size();
    // Both lists are emptied even when there is nothing to draw, or leftovers of one would pair
    // with the next run's points.
    if (n == 0 || centreList.empty()) {
        path.clear();
        centreList.clear();
        return;
    }
    PathType<PointF> closed;
    // Should there be fewer centres than points, the last centre serves for the rest.
    auto centreAt = [&](int i) { return centreList[size_t(std::min(i, int(centreList.size()) - 1))]; };
    for (int i = 0; i < n; ++i)
        closed.add(horizontal ? PointF{path[i].x, path[i].y + centreAt(i)}
                              : PointF{path[i].x + centreAt(i), path[i].y});
    for (int i = n - 1; i >= 0; --i)
        closed.add(horizontal ? PointF{path[i].x, -path[i].y + centreAt(i)}
                              : PointF{-path[i].x + centreAt(i), path[i].y});
    closed.add(closed[0]);
    ctx->setPath(&closed, true);
    ctx->drawPath();
    ctx->fillPath();
    path.clear();
    centreList.clear();
}

// ---- offline renderer ------------------------------------------------------------------------

void PelornPatternEditorUI::PatternImage::timer()
{
    // Just tests whether a worker is busy, in which case this tick is skipped. The lock is given
    // back at once because the worker thread takes it for itself in update.
    if (!tryLock()) return;
    unlock();
    pthread_t thread;
    // The thread is detached because its handle is not kept for a join; the destructor waits on
    // the lock instead.
    if (pthread_create(&thread, nullptr, &PatternImage::doUpdate, this) == 0) pthread_detach(thread);
}

void* PelornPatternEditorUI::PatternImage::doUpdate(void* self)
{
    static_cast<PatternImage*>(self)->update();
    return nullptr;
}

void PelornPatternEditorUI::PatternImage::update()
{
    // A worker that does not get the lock gives up, which settles the case of two threads started
    // close together.
    if (!lock(0)) return;
    // Gives the lock back on each of the returns below.
    struct Release
    {
        PelornLockable& lockable;
        ~Release() { lockable.unlock(); }
    } release{*this};
    // From playMode 2 up drawLive shows the store, so no offline rendering is begun then.
    if (!engine || !grids || engine->playMode.load() >= 2) return;
    PelornPatternUI& grid = grids->active();
    if (!grid.editor || !grid.pattern) return;
    const PelornEditInfo& info = grids->editInfo;
    const int first = std::max(info.isHorizontal() ? info.scroll.y : info.scroll.x, 0);
    const int count = info.isHorizontal() ? info.visibleY : info.visibleX;
    // The play mode is read again before each channel, so playback that starts meanwhile ends the
    // pass. Requests not yet reached, and those of channels out of view, stay pending.
    for (int c = first; c < first + count && c < kChannels && engine->playMode.load() < 2; ++c) {
        if (!requests[c]) continue;
        // Cleared before the rendering, so that a request arriving meanwhile is kept for a later
        // pass.
        requests[c] = 0;
        PelornSelection s;
        s.active = 1;
        s.start = Position{int16_t(c), 0, 0, 0, 0};
        s.end = Position{int16_t(c), 0, 0, int16_t(grid.pattern->length() - 1), 0};
        s.pattern = grid.pattern;
        s.song = &engine->song;
        s.check();
        update(s);
        // The worker does no drawing of its own and just leaves a flag.
        pageDirty = true;
    }
}

// Renders the selected channels one at a time and reduces the frames to one level per tick.
// Pitches in the store are left as they are.
void PelornPatternEditorUI::PatternImage::update(const PelornSelection& selection)
{
    if (!engine || !selection.active || !selection.pattern || selection.start.channel > selection.end.channel)
        return;
    const int res = std::clamp<int>(Imagery::load(imagery.resolution), 1, Imagery::kTicks);
    const PelornPattern& pattern = *selection.pattern;
    const int index = std::clamp(pattern.index, 0, PelornModule::kPatterns - 1);
    for (int c = std::max<int>(selection.start.channel, 0); c <= selection.end.channel && c < kChannels;
         ++c) {
        PelornSelection one = selection;
        one.start.channel = one.end.channel = int16_t(c);
        engine->renderSelection(one, render);
        Imagery::ChannelImage& image = *imagery.channels[c];
        const uint32_t frames = render.data.frames;
        const float* left = render.data.data[0];
        // A rendering with one channel is read twice, so the louder side below is simply that
        // channel.
        const float* right = render.data.data[1] ? render.data.data[1] : left;
        // Runs on across the rows, so consecutive ticks read consecutive frames of the rendering.
        uint32_t p = 0;
        const PelornPlaylist* timeline = engine->patternTimelines[index].get();
        // First value of the start row, in the order drawLive reads them.
        int at = std::clamp<int>(selection.start.row, 0, Imagery::kRows - 1) * res;
        for (int r = selection.start.row; r <= selection.end.row && r < Imagery::kRows; ++r) {
            int slot = -1;
            for (int i = 0; timeline && i < timeline->length; ++i)
                if (timeline->slots[i].row == r) {
                    slot = i;
                    break;
                }
            // The timeline does not play this row, so the rest of the channel's levels are cleared
            // and the later rows are not looked at.
            if (slot < 0) {
                for (; at < Imagery::kRows * res; ++at)
                    Imagery::store(image.level[at], 0.0f);
                break;
            }
            const double tempo = timeline->getTempoAt(unsigned(slot)).tempo;
            const double divisor = tempo * res * engine->song.rowsPerQuarter;
            // A tempo or rows per quarter of 0 would divide by zero: no frames for the row.
            const int n = divisor > 0.0 ? int(engine->sampleRate * 60.0 / divisor) : 0;
            for (int t = 0; t < res && at < Imagery::kValues; ++t, ++at) {
                if (n <= 0 || !left) {
                    Imagery::store(image.level[at], 0.0f);
                    continue;
                }
                double sum = 0.0;
                // When the rendering ends inside a tick the sum stops early but is still divided
                // by the full count, so the missing frames count as silence.
                for (int k = 0; k < n && p < frames; ++k, ++p)
                    sum += std::max(std::fabs(left[p]), std::fabs(right[p]));
                // The mean of the louder side, times 512 and cut to a whole number: a mean of 0.25
                // is stored as 128, and from 0.5 up the level stays at 255.
                Imagery::store(image.level[at], float(std::clamp(int(sum / n * 512.0), 0, 255)));
            }
        }
    }
}

} // namespace Qx
