#pragma once
// The key-map editor of the instrument editor: an instrument's 120 key rows (note, sample,
// volume, effect) in a one-track vertical grid with key labels, a header and a scroll bar, its
// own audition, new-sample, go-to-sample and undo keys, and a velocity map in which each key
// holds up to four velocity regions with a sample each.
//
// The panel never holds the instrument: every editing path loads the instrument's key map into
// the panel's view (`setInstrument`), edits the view and writes it back (`apply`). The new key
// map is built aside and swapped in under the song lock, so a block rendered meanwhile never
// reads a key map half written; when the lock is not had the edit is dropped. Main thread only.
#include "instruments/PelornKeyMap.h"
#include "model/PelornPattern.h"
#include "pattern/PelornEditInfo.h"
#include "pattern/PelornPatternUI.h"
#include "ui/PelornUI.h"
#include "ui/Slider.h"
#include "ui/TextBox.h"

#include <cstdint>
#include <deque>
#include <map>
#include <memory>

namespace Qx {

class PelornEditor;
class PelornInstrument;

// The vertical grid over one track, with an edit info of its own: the cells start a quarter
// character from the grid's left edge, without row numbers or a header row.
class PelornTrackUI : public PelornPatternUI_Y
{
public:
    PelornTrackUI();
    ~PelornTrackUI() override = default;

    // The horizontal offset is dropped: there is one track.
    void copyWithBuffer(IDrawContext& first, IDrawContext& second, const Rect& rect,
                        const Point& point) override;
    void getPatternOffset(Point& out, unsigned axes, bool compact) const override;

    PelornEditInfo ownInfo;
};

// The velocity map's entry of sample numbers, '+' between layered ones.
class PelornRegionEntry : public PelornTextEntry
{
public:
    bool filter(char c) const override { return (c >= '0' && c <= '9') || c == '+'; }
};

class PelornKeyMapUI : public PelornUI
{
public:
    static constexpr int kKeys = PelornKeyMap::kKeys;
    static constexpr int kHistory = 32;
    static constexpr int kSamples = 2000;
    // Pixels between the grid and the scroll bar while the velocity map is shown.
    static constexpr int kMapWidth = 275;
    // The cursor stop a key leaves the map to (the middle stop of the effect column).
    static constexpr int kEffectStop = 8;
    static constexpr int kSampleStop = 2;
    static constexpr uint32_t kLockTimeout = 1000;

    PelornKeyMapUI();
    ~PelornKeyMapUI() override;

    // Binds the grid to the editor and its engine over the view's 120 rows at gridRect.
    void operator()(PelornEditor* editor, Rect gridRect);

    // ---- the base's operations --------------------------------------------------------------
    using PelornUI::draw;
    // Draws nothing: the owner calls draw(context, focused).
    void draw(IDrawContext*) override {}
    // Rectangle in the parent's coordinates; false when its size is unchanged.
    bool setSize(Rect rect) override;
    Value keyboard(PelornKeyCode&) override { return Value::None; }
    Value mouse(Point, int) override { return Value::None; }
    using PelornUI::wheel;
    Value wheel(Point, float) override { return Value::None; }
    // While the grid has a modal input of its own open or the entry holds text.
    bool isModal() const override;
    virtual void checkCursor();

    // ---- the owner's operations ---------------------------------------------------------------
    // Loads the instrument's key map into the view; another instrument than the last one loaded
    // starts a new history.
    void setInstrument(const PelornInstrument& instrument);
    // Writes the view back into the instrument and records an undo snapshot when the key map
    // changed; false when the song lock was not had (nothing changed then).
    bool apply(PelornInstrument& instrument);
    // The newest snapshot that differs from the instrument's key map back into it.
    void undo(PelornInstrument& instrument);
    Value keyboard(PelornKeyCode& key, PelornInstrument& instrument);
    // True when the scroll bar or the grid took the event; the mouse changes the view only.
    bool mouse(Point point, int buttons, PelornInstrument& instrument);
    // Inside the panel the grid scrolls; outside it the wheel steps the region at the velocity
    // cursor. Value::None.
    Value wheel(Point point, float delta, PelornInstrument& instrument);
    void draw(IDrawContext& context, bool focused);
    void drawHeader(IDrawContext& context, bool focused);
    // Edges included.
    bool hitTest(Point p) const;
    void showVelocityMap(bool show);

    // ---- the view's rows --------------------------------------------------------------------
    // The origin tag of a view row: key + 1 of the key it was loaded from, 0 when the grid or the
    // new-sample key wrote it.
    static uint16_t origin(const PelornSubrow& row);
    static void setOrigin(PelornSubrow& row, uint16_t value);
    // The view's row of a key, created when missing.
    PelornRow& keyRow(int key);

    PelornTrackUI grid;
    PelornEditInfo* editInfo;
    PelornPattern keys;
    PelornKeyMap::RegionMap regions;
    PelornScrollbar scrollbar;
    PelornRow auditionRow;
    PelornRegionEntry entry;
    std::deque<std::unique_ptr<PelornKeyMap>> history;
    int16_t velocity = 0;
    int16_t anchorVelocity = 0;
    int16_t anchorKey = 0;
    uint8_t velocityMapShown = 0;
    IBitmapPtr velocityMapImage;
    IBitmapPtr velocityMapIcon;
    IBitmapPtr velocityMapArrows;

private:
    struct Range
    {
        int vlo, vhi, klo, khi;
        bool hasExtent() const { return vlo != vhi || klo != khi; }
    };

    // The velocity-map selection, corners ordered.
    Range selection() const;
    // Takes the region's rectangle at (cursor row, velocity) as the selection; false when there
    // is no region there.
    bool takeRegion();
    // Keys first..last left without regions lose their row's sample too.
    void silenceEmptyKeys(int first, int last);
    // Writes a prepared key map into the instrument under the song lock; false when the lock is
    // not had.
    bool commit(PelornInstrument& instrument, PelornKeyMap& prepared);
    void record(const PelornKeyMap& map);
    static void report(const char* message);

    // Keyboard steps (PelornKeyMapUIKeys.cpp).
    bool goToSample(PelornKeyCode& key, const PelornInstrument& instrument);
    bool audition(PelornKeyCode& key, const PelornInstrument& instrument);
    void newSample(PelornInstrument& instrument);
    void velocityKey(PelornKeyCode& key, PelornInstrument& instrument);
    void entryKey(PelornKeyCode& key, PelornInstrument& instrument);
    bool deleteRegions(PelornInstrument& instrument, bool ctrl);
    void stepRegion(float delta, PelornInstrument& instrument);
    void enterMap(int16_t atVelocity);

    // Drawing (PelornKeyMapUIDrawing.cpp).
    void drawLabels(IDrawContext& ctx);
    void drawBlockCursor(IDrawContext& ctx);
    void drawVelocityMap(IDrawContext& ctx, bool focused);
    // Pixels of one velocity across the map.
    static int velocityColumnWidth();

    // A region's label on its colour, drawn once per sample number and font size.
    const IBitmapPtr& label(int sample);
    std::map<int, IBitmapPtr> labels;
    int labelFontSize = 0;

    PelornEditor* shell = nullptr;
    int loadedIndex = -1;
    // The scroll bar's left edge in the panel while the map is hidden.
    int scrollbarLeft = 0;
};

} // namespace Qx
