// The instrument column of the preview: its list, annotation edits and the variance plot.
#include "import/SampleView.h"

#include "import/PreviewMenu.h"
#include "instruments/PelornInstrument.h"
#include "model/PelornModule.h"
#include "platform/cocoa/Input.h"
#include "score/AnalysisView.h"
#include "score/Vamp.h"
#include "ui/BitmapFonts.h"
#include "ui/IBitmap.h"
#include "ui/Keys.h"
#include "ui/Slider.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace Qx {

namespace {

// Keeps the instrument list, the annotation beside it and the variance plot in step. update()
// writes each audible instrument as a row that begins with its 1-based number, and
// selectedInstrument() and draw() read that number back, so the row text is the link between a row
// and its instrument. Keys, wheel and menu write through the analysis view and mark this view
// dirty; draw() then reads the annotation from the analysis view's current record. Return fills
// timbres and sets prepared, which makes draw() add the plot under the rows.
const char kNoSampleName[] = "(no sample name)         ";
static_assert(sizeof kNoSampleName == 26);

constexpr int kPlotSize = IFeature::kSize;
// Where the annotation columns start, from the view's left edge, and the list's inset there:
// the list sits 6 pixels in and writes its names 10 pixels further.
constexpr int kTimbreX = 173, kPitchX = 245, kNameX = 6 + 10;

// Text ends at its first NUL or after n characters, so an empty field counts as blank too.
bool blank(const char* text, size_t n)
{
    for (size_t i = 0; i < n && text[i]; ++i)
        if (text[i] != ' ') return false;
    return true;
}

// The grey of a plotted value: 20 log10 v + 60 within 0..255; 255 for a level that is no
// number.
std::uint8_t grey(float v)
{
    // A value of 1 gives 60, 10 gives 80, and 0.001 or less gives 0; zero itself goes through
    // minus infinity to 0. The logarithm of a negative value is no number and has to be caught
    // before the clamp, which would let it through to the integer conversion.
    const float level = 20.0f * std::log10(v) + 60.0f;
    if (std::isnan(level)) return 255;
    return std::uint8_t(std::clamp(level, 0.0f, 255.0f));
}

} // namespace

SampleView::SampleView(Pelorn* engine, PelornModule* s, AnalysisView* a, const Rect& rect)
    : Control(PELORN_CLASS_SAMPLEVIEW), song(s), list(rect), analysis(a), analyser(engine, s),
      timbres(std::make_unique<Feature_Plot>())
{
    // These four serve the pitch table, which runs jobs side by side; the single analyser serves
    // Return and the timbre table.
    for (int i = 0; i < 4; ++i)
        analysers.add(engine, s);
    timbres->reset();
}

SampleView::~SampleView() = default;

// Null without a song or for a negative index. The upper end is not tested here: callers keep the
// index below kInstruments.
const PelornInstrument* SampleView::instrumentAt(int index) const
{
    if (!song || index < 0) return nullptr;
    return &song->instruments.at(index);
}

bool SampleView::isInstrument(int index) const
{
    const PelornInstrument* instrument = instrumentAt(index);
    return instrument && !instrument->isEmpty();
}

bool SampleView::isSample(int index) const
{
    // Both ends are tested because the sample array is indexed directly.
    return song && index >= 0 && index < song->instruments.sampleCount() &&
           !song->instruments.samples()[index].isEmpty();
}

// The result may point into one static buffer that the next call overwrites, so use or copy it
// before asking for another caption.
const char* SampleView::getCaption(int index) const
{
    static char caption[64];
    // A name as it reads: its blank padding dropped.
    const auto named = [](const char* text, size_t size) {
        // The length is bounded by the field's size, so a name that fills its field without a
        // terminator is not read past its end.
        size_t n = strnlen(text, size);
        while (n > 0 && text[n - 1] == ' ')
            --n;
        std::snprintf(caption, sizeof caption, "%.*s", int(n), text);
        return caption;
    };
    if (isInstrument(index)) {
        // An imported instrument's label is only its number: its name tells it apart.
        const PelornInstrument& instrument = *instrumentAt(index);
        if (!blank(instrument.name, sizeof instrument.name))
            return named(instrument.name, sizeof instrument.name);
        return named(instrument.label, sizeof instrument.label);
    }
    if (!isSample(index)) return kNoSampleName;
    const PelornSample& sample = song->instruments.samples()[index];
    if (!blank(sample.name, sizeof sample.name)) return named(sample.name, sizeof sample.name);
    if (!sample.data.filename.empty()) {
        std::snprintf(caption, sizeof caption, "%s", sample.data.filename.c_str());
        return caption;
    }
    return kNoSampleName;
}

// Call this after the song's instruments change: rows hold text copied at this moment. Without a
// song the list is left empty.
void SampleView::update()
{
    list.items.clear();
    list.buildBackground();
    list.updateScrollbar();
    if (song) {
        static char text[256];
        for (int i = 0; i < kInstruments; ++i) {
            if ((!isInstrument(i) && !isSample(i)) || !song->instruments.isAudible(i)) continue;
            // Index 4 becomes "05: ...". Changing this leading number breaks selectedInstrument()
            // and draw(), which parse it.
            std::snprintf(text, sizeof text, "%02d: %s", i + 1, getCaption(i));
            list.addEntry(text, 0, COLOUR_WHITE, nullptr);
        }
    }
    list.buildBackground();
    setDirty(true);
}

// Inaudible instruments have no row, so the row number is not the instrument index. The leading
// digits are parsed instead: "05: Bass" gives 5 and so index 4. Text without a number gives 0,
// hence -1.
int SampleView::selectedInstrument() const
{
    if (list.selection < 0 || list.selection >= list.count()) return -1;
    const int index = std::atoi(list.items[size_t(list.selection)].text.c_str()) - 1;
    return index >= 0 && index < kInstruments ? index : -1;
}

bool SampleView::setSize(Rect r)
{
    if (r == rectangle) return false;
    const bool moved = r.width() == rectangle.width() && r.height() == rectangle.height();
    rectangle = r;
    if (moved) return false;
    Rect inner{r.left + 6, r.top + 12, r.right + 1, r.bottom};
    // A view no more than 13 pixels high leaves the list at most one pixel under the heading, so
    // its bottom is set from the font height instead.
    if (r.bottom - (r.top + 12) <= 1)
        inner.bottom = r.top + 12 + pattern_font_size.height + 2 * list.getMetrics().width;
    const Rect& was = list.getSize();
    if (inner == was) return true;
    // With its size unchanged the list needs a new position but no new layout.
    if (inner.width() == was.width() && inner.height() == was.height()) {
        list.getSize() = inner;
        return true;
    }
    list.setSize(inner);
    // Stored once more so that the comparison above finds exactly this rectangle on the next call.
    list.getSize() = inner;
    list.flush();
    list.updateScrollbar();
    return true;
}

Value SampleView::keyboard(PelornKeyCode& key)
{
    if (key.release) return Value::None;
    const int index = selectedInstrument();
    if (key.virt == Keys::Back || key.virt == Keys::Delete) {
        setDirty(true);
        if (index >= 0 && analysis) {
            // The reset pitch is class 0 of octave 5, semitone 60 as wheel() counts, without
            // detune.
            analysis->setPitch(index, Analysis::Pitch{0, 5, 0}, 0);
            if (analysis->current) {
                analysis->setTimbre(index, 0);
                analysis->setChord(index, 0);
            }
        }
        return Value::None;
    }
    if (Keys::isEnter(key)) {
        if (index < 0) return Value::None;
        // The instrument is prepared before it is measured. The result lands in timbres, which
        // drawPlot() reads, and a null prepared keeps the plot from being drawn.
        prepared = analyser.prepare(index, true);
        analyser.analyse(index, PluginSetups[kVarianceSetup], timbres.get());
        setDirty(true);
        return Value::integer(index);
    }
    setDirty(true);
    // A typed code comes first, then the character of a key without a virtual code. Other virtual
    // keys become 0, so that their character is not looked up as a timbre label.
    const int typed = key.typed != PelornKeyCode::kNoTyped ? key.typed
                      : key.virt == 0                      ? int(key.character)
                                                           : 0;
    const int timbre = labelForKey(Analysis::TIMBRES, 10, typed);
    // A label key ends here even with nothing selected, so it does not reach the list as well.
    if (timbre >= 0) {
        if (index >= 0 && analysis && analysis->current) analysis->setTimbre(index, timbre);
        return Value::None;
    }
    list.keyboard(key);
    const int now = selectedInstrument();
    if (now >= 0 && (key.virt == Keys::Up || key.virt == Keys::Down)) return Value::integer(now);
    return Value::None;
}

Value SampleView::mouse(Point p, int buttons)
{
    if (buttons == 0) return Value::None;
    const bool right = (buttons & 4) != 0;
    // A right click is passed to the list as button 1, which lets it select the row under the
    // pointer before the menu opens for that row.
    list.mouse(p, right ? 1 : buttons);
    list.setDirty(true);
    setDirty(true);
    const int index = selectedInstrument();
    if (index < 0) return Value::None;
    if (!right) return Value::integer(index);

    if (page) page->setDirty(true);
    int choice = -1;
    if (analysis && analysis->current && analysis->frame) {
        const Analysis::Song::Instrument& held = analysis->current->instruments[index];
        const Point at{p.x - rectangle.left, p.y - rectangle.top};
        choice = showBranchMenu(analysis->frame, this, at,
                                {{"Timbre", labelItems(Analysis::TIMBRES, 10, held.timbre,
                                                       LabelStyle::AbbreviationAndName, true)},
                                 {"Chord", labelItems(Analysis::CHORDS, 13, held.chord,
                                                      LabelStyle::AbbreviationAndName, false)}});
        // Choices count on through both submenus: 0 to 9 are timbres, 10 to 22 chords. Choice 14
        // sets chord 4 and also turns the timbre to Chord; choice 10 sets chord 0 and leaves the
        // timbre alone.
        if (choice >= 0 && choice < 10) {
            analysis->setTimbre(index, choice);
        } else if (choice >= 10 && choice < 23) {
            analysis->setChord(index, choice - 10);
            if (choice != 10) analysis->setTimbre(index, Analysis::kTimbreChord);
        }
    }
    std::printf("Menu = %d\n", choice);
    return Value::integer(-index);
}

// Each event moves one step in the direction of delta, however large delta is.
Value SampleView::wheel(Point, float delta, float)
{
    if (delta == 0) return Value::None;
    const int index = selectedInstrument();
    setDirty(true);
    if (index < 0) return Value::integer(-1);
    int p = -1, d = -1;
    if (analysis && analysis->current) {
        const Analysis::Pitch& pitch = analysis->current->instruments[index].pitch;
        // Octave and class are joined into one semitone count so that a step carries over the
        // octave: 59 is class 11 of octave 4, and one step up gives 60, class 0 of octave 5.
        p = pitch.octave * 12 + pitch.pitchclass;
        d = pitch.detune;
    }
    const bool shift = (Platform::Cocoa::inputState().modifiers & Platform::Cocoa::kModifierShift) != 0;
    if (!shift) {
        if (p > 0 && delta < 0) --p;
        if (p < kMaxPitch && delta > 0) ++p;
    } else {
        // The lower test lets -98 step to -99 and stops there; the upper one stops at 99.
        if (d >= -kMaxDetune + 1 && delta < 0) --d;
        if (d < kMaxDetune && delta > 0) ++d;
    }
    if (analysis && p >= 0)
        analysis->setPitch(index, Analysis::Pitch{std::uint8_t(p % 12), std::uint8_t(p / 12), 0}, d);
    return Value::integer(index);
}

void SampleView::draw(IDrawContext* ctx, Value value, bool focused)
{
    if (!ctx) return;
    // Cleared before drawing starts, so a mark set during the drawing is kept for the next pass.
    setDirty(false);
    const Rect& r = rectangle;
    ctx->setFillColour(COLOUR_BLACK);
    ctx->fillRect(Rect{r.left - 1, r.top - 1, r.right + 1, r.bottom + 1});
    ctx->setFillColour(COLOUR_LIGHTERBLUE);
    // The blue starts two pixels right of the black, which leaves a black stripe down the left
    // edge.
    ctx->fillRect(Rect{r.left + 1, r.top - 1, r.right + 1, r.bottom + 1});
    // The glyph width taken from these fonts sets the name columns: at 6 pixels, 157 / 6 - 1 gives
    // 25.
    BitmapFonts& fonts = widgetFonts();
    // A name ends with "…" a cell before the Timbre column instead of running under it.
    list.nameColumns = (kTimbreX - kNameX) / std::max(1, fonts.font().glyphWidth) - 1;
    list.draw(ctx, value, focused);

    drawBitmapText(ctx, "INSTRUMENTS                Timbre      Pitch / Chord", r.left + 11, r.top + 2,
                   fonts.fontSmallBoldBlack(), COLOUR_TRANSPARENT, 0);
    const Analysis::Song* record = analysis ? analysis->current : nullptr;
    // Each annotation is written on its list row: a row the loop passes by keeps its place.
    const int first = std::max(list.top, 0);
    // A row is annotated when its 8 pixels of text fit above both the view's bottom and the
    // list's.
    const int listBottom = std::min(r.bottom, list.getSize().bottom);
    int y = rowTextTop(0);
    for (int row = first; row < list.count() && rowTextTop(row - first) + 8 <= listBottom; ++row) {
        y = rowTextTop(row - first);
        const int index = std::atoi(list.items[size_t(row)].text.c_str()) - 1;
        if (index < 0 || index >= kInstruments) continue;
        // The focused list shows its selection white: that row is written in black.
        BitmapFont& font =
            focused && row == list.selection ? fonts.fontSmallBoldBlack() : fonts.fontSmallBold();
        if (record) {
            const Analysis::Song::Instrument& entry = record->instruments[index];
            // Clamped because the value indexes a table of ten timbres.
            const int timbre = std::clamp(entry.timbre, 0, 9);
            drawBitmapText(ctx, Analysis::TIMBRES[timbre].name, r.left + kTimbreX, y, font,
                           COLOUR_TRANSPARENT, 0);
            if (timbre <= Analysis::kTimbreChord) {
                const std::string pitch = entry.pitch.text();
                drawBitmapText(ctx, pitch.c_str(), r.left + kPitchX, y, font, COLOUR_TRANSPARENT, 0);
                // The chord name starts one 6-pixel cell after the pitch: a pitch of three
                // characters puts it at 251 + 18 = 269.
                if (timbre == Analysis::kTimbreChord)
                    drawBitmapText(ctx, Analysis::CHORDS[std::clamp(entry.chord, 0, 12)].name,
                                   r.left + 251 + 6 * int(pitch.size()), y, font, COLOUR_TRANSPARENT, 0);
            }
        }
        // A row backed by a bare sample gets no swatch, as the colour belongs to the instrument.
        if (song && isInstrument(index)) {
            ctx->setFillColour(ColourRGB(instrumentAt(index)->colour));
            ctx->fillRect(Rect{r.left + 7, y - 1, r.left + 14, y + 7});
        }
        // Leaves y below the row just written, where the plot's position is taken from after the
        // loop.
        y += list.getRowHeight();
    }
    if (prepared) drawPlot(ctx, std::min(y, listBottom) + 16);
}

int SampleView::rowTextTop(int k) const
{
    return list.getSize().top + 1 + k * list.getRowHeight();
}

void SampleView::drawPlot(IDrawContext* ctx, int top)
{
    // The steps of the run go across the view's width right of the list's margin, the values of
    // a step up its column, value 0 at the bottom, at most two pixels per value; the plot never
    // reaches past the view's edges. A run of one value per step (a level over time) gives
    // each step's whole column the grey of its value.
    const Rect& r = rectangle;
    const int left = r.left + 11;
    const int width = r.right - left;
    const int height = std::min(2 * kPlotSize, r.bottom - top);
    // Emptied before the early returns, so plotArea() does not report a plot from an earlier draw.
    plot = Rect{0, 0, 0, 0};
    if (width <= 0 || height <= 0) return;
    const int steps = std::clamp(timbres->step, 1, kPlotSize);
    // One non-zero value beyond the first column makes the run a full plot; a run of zeros
    // throughout counts as a series.
    bool series = true;
    for (int row = 0; row < steps && series; ++row)
        for (int j = 1; j < kPlotSize && series; ++j)
            series = timbres->data[row][j] == 0.0f;
    Pixels block(width, height);
    if (!block.data) return;
    auto* pixels = reinterpret_cast<std::uint32_t*>(block.data);
    for (int y = 0; y < height; ++y) {
        // Rows are filled from the top, so y = 0 takes the highest value. At full height two
        // neighbouring rows share each value; a lower plot passes over some values.
        const int j = series ? 0 : kPlotSize - 1 - std::min(y * kPlotSize / height, kPlotSize - 1);
        for (int x = 0; x < width; ++x) {
            // With 4 steps on 200 pixels, x from 0 to 49 shows step 0 and x = 199 shows step 3.
            const int row = std::min(x * steps / width, steps - 1);
            const std::uint32_t g = grey(timbres->data[row][j]);
            // The top byte makes the pixel opaque and the grey fills the three colour bytes: 0x80
            // gives 0xFF808080.
            pixels[size_t(y) * size_t(width) + size_t(x)] = 0xFF000000u | g << 16 | g << 8 | g;
        }
    }
    ctx->setPixels(block, Point{left, top});
    plot = Rect{left, top, left + width, top + height};
}

} // namespace Qx
