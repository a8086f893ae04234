#pragma once
// The editing state that both pattern grids share: the grid font and its pixel metrics, the
// scroll origin and its animations, the cursor, the per-channel column layouts, the entry row,
// the block selection, the internal clipboard and the attached undo history. It also maps cell
// addresses to pixels and character positions and back, in either layout; the formula drawings
// reach that geometry through the formula layer's view of it.
#include "base/Anim.h"
#include "base/Types.h"
#include "engine/PelornPlaylist.h"
#include "formula/Graphics.h"
#include "model/PelornClipboard.h"
#include "model/PelornRow.h"
#include "model/PelornSelection.h"
#include "model/Position.h"
#include "ui/Control.h"
#include "ui/VSTFont.h"

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace Qx {

class Pelorn;
class PelornModule;
class PelornPattern;
class Undo;

// The kinds of column a cell shows.
enum COLUMN_TYPE : std::int32_t
{
    COLUMN_END = 0,
    COLUMN_NOTE = 1,
    COLUMN_INSTRUMENT = 2,      // the instrument number
    COLUMN_INSTRUMENT_CODE = 3, // the instrument code (or the start of its name)
    COLUMN_VOLUME = 4,          // volume or panning
    COLUMN_EFFECT = 5,
    COLUMN_MARKER = 6, // one character, no cursor stop of its own
};
inline constexpr int COLUMN_TYPES = 7;

struct ColumnInfoEntry
{
    int chars;
    int digits;
    int min;
    int max;
};

// Per column kind: width and digits of the field, and the range of its value.
extern const ColumnInfoEntry ColumnInfo[COLUMN_TYPES];
extern const ColumnInfoEntry ColumnInfo_X[COLUMN_TYPES];
// The dirty and field bits of a column kind.
extern const std::uint8_t COLUMN2MASK[COLUMN_TYPES];
// The text of an empty field and the cursor-stop mask of each kind; group 0 volume mode,
// group 1 panning mode. Mask characters: a digit d is a stop editing digit d, "#" shows the
// column and belongs to the stop before, "-" is filler of the stop before, "+" filler of the
// stop after.
extern const char* const ColumnStrings[2][COLUMN_TYPES];
extern const char* const ColumnMasks[2][COLUMN_TYPES];
// The horizontal layout's masks, one text line per column.
extern const char* const ColumnMasks_X[COLUMN_TYPES];
// A default cell: marker, note, instrument code, volume, effect.
inline constexpr std::uint8_t COLUMNS_DEFAULT[6] = {6, 1, 3, 4, 5, 0};

namespace Formula {
// The field a formula written at a cursor stop of a default cell computes.
inline constexpr std::uint8_t COLUMN2VARIABLE[9] = {2, 2, 4, 4, 8, 8, 64, 64, 64};
} // namespace Formula

// One channel's cell layout: its columns, cursor stops and which character belongs to which.
class CColumnSet
{
public:
    static constexpr int kColumns = 5;
    static constexpr int kStops = 10;
    static constexpr int kWidth = 14;
    static constexpr int kLines = 5;

    struct StopPosition
    {
        std::uint8_t x = 0;
        std::uint8_t line = 0;
    };

    CColumnSet() { clear(); }

    // Everything zero and both placeholders empty.
    void clear();
    // The vertical layout: the columns of a zero-terminated list side by side on one line.
    void init_Y(const std::uint8_t* list);
    // The horizontal layout: one text line of four characters per column.
    void init_X(const std::uint8_t* list);

    // The column kind of a cursor stop (0 for a stop past the last).
    int stopType(int stop) const;
    const StopPosition& position(int stop, bool panning) const;

    std::uint8_t columns[kColumns];
    std::uint8_t stopColumn[kStops];
    StopPosition stopPos[kStops];
    StopPosition stopPosPan[kStops];
    std::uint8_t charStop[kWidth][kLines];
    std::uint8_t charStopPan[kWidth][kLines];
    std::uint8_t stopDigit[kStops];
    std::uint8_t charType[kWidth][kLines];
    bool sameType[kStops][kWidth][kLines];
    std::uint8_t stopCount;
    std::uint8_t cellWidth;
    std::uint8_t cellLines;
    std::string placeholder;
    std::string placeholderPan;

private:
    void copyColumns(const std::uint8_t* list);
};

// One text line of the active layout's visible area: the row and subrow it shows and where.
struct PelornScreenPositionY
{
    std::int16_t row;
    std::int16_t subrow;
    std::int32_t position;
};

// The part of the editing state that is saved around playback and restored after it.
class EditInfoState
{
public:
    EditInfoState();
    EditInfoState(const EditInfoState&) = default;
    // A state copied onto itself keeps its animations as they are.
    EditInfoState& operator=(const EditInfoState& other);
    ~EditInfoState() = default;

    VSTFont font;
    Anim<float> fontSize;
    bool instrumentNames = true;
    // x is the first track along the horizontal axis, y along the vertical one; the offsets
    // hold the fractions of a smooth scroll.
    AnimPoint scroll;
    std::int32_t visibleX = 1;
    std::int32_t visibleY = 1;
    Position cursor;
    std::uint8_t centredCursor = 0;
    std::int32_t advanceMode = 1; // 0 next channel after an entry, else along time
    std::uint8_t subrowMode = 0;
    std::uint8_t showMask = 1;
    std::uint8_t layout = 0; // 1 horizontal
    std::uint8_t panningMode = 0;
};

class PelornEditInfo : public EditInfoState, public Graphics::EditInfo
{
public:
    static constexpr int kChannels = 64;
    static constexpr int kRows = 256;
    // Subrows a row can show and edit: its resolution is clamped to this.
    static constexpr int kSubrows = 65;

    // Without metrics the static defaults of the controls apply.
    explicit PelornEditInfo(Control::Metrics* metrics = nullptr);
    ~PelornEditInfo() override;
    PelornEditInfo(const PelornEditInfo&) = delete;
    // Restores a saved state.
    PelornEditInfo& operator=(const EditInfoState& state);

    // The saved part's names win over the formula view's copies of them.
    using EditInfoState::font;
    using EditInfoState::fontSize;
    using EditInfoState::layout;

    // Start state for a new song.
    void reset();
    // Binds the selection to the pattern and refreshes the undo history's reference copy.
    void setPattern(PelornPattern* pattern);
    // Applies a font and derives the metrics; an equal font changes nothing.
    void setFont(const FontInfo& info);
    // Fades the headers and margins in or out (one second, smoother curve) or sets them.
    void showUI(bool show, bool animated);
    void addUndo(PelornPattern* pattern, const char* label);
    static int getUIFontSize() { return 16; }
    bool isHorizontal() const { return layout == 1; }

    // ---- geometry (ref -1: the scroll origin) ----------------------------------------------
    int getCellX(const Position& p, int ref) const override;
    int getCellY(const Position& p, int ref) const override;
    // Fills out's channel with the channel under the pixel; answers the pixel's offset in it.
    int findTrack(PositionX& out, Point pixel, Point ref) const;
    // Character-grid coordinates of a cell (null: the cursor), at its stop or its start.
    Point getTextPosition(const Position* p, bool withStop) const;
    void getPatternOffset(Point& out, bool compact) const;
    // The same with the headers shown by the factor (0 hidden, 1 shown), not by the fade's value.
    void getPatternOffset(Point& out, bool compact, double shown) const;
    // (fractional track, remainder) of a character (x) or line (y) offset from a first track;
    // (-1, t) past the last track.
    std::pair<double, double> findTextOffsetX(double t, int first) const;
    std::pair<double, double> findTextOffsetY(double t, int first) const;
    // Tracks that fit into the pixels from a first track on; at least 1.
    int getCellCapacity(int pixels, int first, int limit) const;
    // The slot of a pattern timeline at the cursor row, or null.
    const PelornPlaylist::Slot* getCursorPlaylistEntry(int timeline) const;
    int getCursorResolution(int timeline) const;
    bool hasRow0Annotation() const;

    // Pixel width of a channel's vertical cell; pixel height of its horizontal band; the
    // pixel height of a row.
    int channelWidth(int channel) const;
    int channelHeight(int channel) const;
    int rowPixels() const { return rowHeight > 1 ? rowHeight : 1; }
    // The subrows of a row by a timeline (null: none): the speed of the row's slot, else of
    // the last slot, else of the song, as a whole number in 1..kSubrows.
    int resolution(const PelornPlaylist* timeline, int row) const;
    // The engine plays a pattern, or a song inside its timeline: the grid scrolls smoothly.
    bool isSmoothScrolling() const;
    // The song of the engine, else of the selection.
    PelornModule* song() const;
    // Copies the metrics, layout and zoom into the formula layer's view of this grid.
    void publish();

    AnimPoint spareAnim;
    Anim<float> header; // 0 headers hidden .. 1 shown
    CColumnSet columns[kChannels];
    std::uint8_t entryMask[COLUMN_TYPES] = {0, 1, 0, 1, 0, 0, 0};
    PelornRow entry;
    PelornPattern* optionsPattern = nullptr;
    AnimPoint offset; // the scroll glide in character-grid coordinates
    std::vector<PelornScreenPositionY> lineList;
    std::int32_t pageWidth = 0;
    std::int32_t lineHeight = 0;
    std::int32_t channelGap = 0;
    std::int32_t charWidth = 0;
    std::int32_t rowHeight = 0;
    std::int32_t charQuarter = 0;
    FontInfo fontInfo;
    PelornSelection selection;
    PelornClipboard clipboard;
    // Spelt as a class: the command list has an entry of the same name.
    class Undo* undo = nullptr;
    Control::Metrics* metrics;
    Pelorn* engine = nullptr;
};

} // namespace Qx
