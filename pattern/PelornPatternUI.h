#pragma once
// The pattern grid: the base that the vertical and the horizontal layout share, the two
// layouts, and the pair of them over one editing state that the pattern editor page owns. A
// grid is not a widget: the page hands it keys, mouse, drawing and its rectangle. The base
// keeps the dirty bits of every cell, the character grids, the row background colours, the
// header records and the drawing caches; it binds to a pattern, moves and normalises the
// cursor, switches the layout and animates scrolling, headers and zoom. Main thread only.
#include "base/Anim.h"
#include "formula/CodeContext.h"
#include "formula/FormulaContext.h"
#include "model/ISubrowCount.h"
#include "model/PelornPattern.h"
#include "model/Position.h"
#include "pattern/CommandPolicy.h"
#include "pattern/PelornEditInfo.h"
#include "pattern/PelornPolyrow.h"
#include "pattern/Text.h"
#include "ui/IDrawContext.h"
#include "ui/PelornToolbarUI.h"
#include "ui/PelornUI.h"
#include "ui/Slider.h"

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

namespace Qx {

class IDrawContext;
class PelornEditor;
class PelornModule;
class PelornPatternEditorUI;
class PelornPlaybacks;
class PelornPlaylist;
class Undo;

// The help page of an effect command with its parameter.
const char* GetFXTopic(char command, int parameter);

class PelornPatternUI
{
public:
    static constexpr int kChannels = PelornEditInfo::kChannels;
    static constexpr int kRows = PelornEditInfo::kRows;
    // Dirty bits of a cell: 1 note, 2 instrument, 4 volume or panning, 8 effect letter,
    // 16 effect value, 32 the rest of its appearance.
    static constexpr int kAllBits = 63;
    static constexpr int kAppearance = 32;

    // A panel of the page that slides over the grid (the information bar); the page registers
    // it so that the grid knows the part of its rectangle that stays visible.
    class CoveringPanel
    {
    public:
        virtual ~CoveringPanel() = default;
        virtual bool isVisible() const = 0;
        virtual float animation() const = 0;
        virtual Rect rectangle() const = 0;
    };

    // The colour of every cell by its row's step highlight and the annotations over it.
    class Background
    {
    public:
        // Palette entries of plain, minor-step and major-step rows.
        static constexpr int kPlain = 12;
        static constexpr int kMinor = 2;
        static constexpr int kMajor = 1;

        Background();
        // Rebuilds the row colours when the steps, anacrusis, length or mutes changed, the
        // annotations changed or force is set (true then); the annotations tint every time.
        bool update(const PelornPattern& pattern, bool force);

        ColourRGB colours[kChannels][kRows];
        std::int32_t kind[kRows];
        std::int32_t length = -1;
        std::int32_t majorStep = -1;
        std::int32_t minorStep = -1;
        std::int32_t anacrusis = -1;
        std::uint64_t muted = 0;

    private:
        void highlight(int step, int kind);
    };

    // The miniature of the current pattern (class type 47) beside the host toolbar's counters:
    // row colours, a mark per filled field, muted channels darkened, playing rows, the grid's
    // window and selection. It redraws only when something it shows changed.
    class Thumb : public PatternOverview
    {
    public:
        explicit Thumb(PelornEditor* editor);
        ~Thumb() override = default;

        // Refreshes the caches; true when any changed (the control is then dirty).
        bool check() override;
        int rowCount() const override;
        // Not handled.
        Value keyboard(PelornKeyCode&) override { return Value::integer(0); }
        // Without buttons or a pattern Value::None; else kind 3 holding row << 24 | channel << 8
        // of the cell under p, the 64 channels across and the rows down the thumb.
        Value mouse(Point p, int buttons) override;
        void draw(IDrawContext* ctx, Value v, bool focused) override;
        using Control::draw;
        // Renders the picture for the changed flags, then clears them.
        void update(IDrawContext* ctx);

        struct Music
        {
            // The fields each cell holds (fieldMarks).
            std::uint16_t marks[kChannels][kRows] = {};
            int update(const PelornPattern& pattern);
        };
        struct Playback
        {
            struct Entry
            {
                std::uint32_t state = 0;
                double position = 0;
                std::uint8_t channels[6] = {};
            };
            Entry entries[64];
            int update(const PelornPlaybacks& playbacks);
        };
        struct Editing
        {
            std::uint8_t page = 0;
            std::uint8_t window[4] = {}; // first channel, first row, last channel, last row
            std::uint8_t spare[2] = {};
            std::uint8_t selection[4] = {}; // start channel, start row, end channel, end row
            std::uint8_t active = 0;
            int update(const PelornEditor& editor);
        };

        // The pattern shown: the active grid's, else the song's first.
        PelornPattern* current() const;
        // The editor's engine, else the one the thumb was made with.
        Pelorn* liveEngine() const;

        Music music;
        Playback playback;
        Editing editing;
        Background background;
        std::uint32_t flags = 15; // 1 background, 2 music, 4 playback, 8 editing
        Pelorn* engine = nullptr;
        PelornEditor* editor;
        const PelornPattern* shown = nullptr;
        std::uint64_t backgroundHash = 0;
        IDrawContextPtr backgroundImage;
    };

    // A cache of cell text per channel and row with a surface per channel. Every grid carries
    // one; the live layouts draw through the character grids instead.
    class Cells
    {
    public:
        static constexpr int kCells = 323; // above row 0, rows 0..255, after the last, 65 subrows
        static constexpr int kFirstSubrow = 258;
        // What every operation on a channel's cells reads.
        struct Context
        {
            PelornPatternUI* grid = nullptr;
            const Channel* channel = nullptr;
            PelornEditInfo* editInfo = nullptr;
            PelornModule* song = nullptr;
            const CColumnSet* columns = nullptr;
            const Channel* master = nullptr;
        };
        struct Cell
        {
            Cell();
            // Compares the row (its note) and the group master's subrow (the other fields) with
            // the cell's copy and marks what changed; a changed note marks the next cell too.
            // Cells live in their track's array: the next and the previous one are neighbours.
            void check(const Context& ctx, const PelornRow& row, const PelornSubrow& other);
            // Writes the dirty fields of the subrow (null: the cell's copy) as the vertical
            // writer writes a cell line, reading the line above from the previous cell.
            void build(const Context& ctx, const PelornSubrow* subrow);
            // The fields that carry formula errors in red.
            void errors(const Context& ctx, std::uint32_t bits);
            // Draws the characters whose planes changed since the last draw into rect.
            void draw(const PelornEditInfo& info, IDrawContext& ctx, Rect rect);

            char text[17];
            std::uint8_t data[16];
            ColourRGB foreground[16];
            ColourRGB background[16];
            char drawnText[16];
            std::uint8_t drawnData[16];
            ColourRGB drawnForeground[16];
            ColourRGB drawnBackground[16];
            PelornRowData row;
            std::uint32_t dirty = kAllBits;
            std::uint32_t formulaMask = 0;
            std::uint32_t referencedMask = 0;
            std::int32_t channel = 0;
            std::int32_t rowIndex = 0;
        };
        struct Track
        {
            Track();
            ~Track();
            Track(const Track&) = delete;
            Track& operator=(const Track&) = delete;

            // Checks and builds the cells of the track's rows (and the cursor row's subrows in
            // subrow mode), with their errors and line-list entries for the first channel.
            void build(Context& ctx, const PelornTrack& track);
            // The visible rows' cells onto the track's surface.
            void draw(const Context& ctx);

            std::unique_ptr<Cell[]> cells;
            IDrawContext* surface = nullptr;
            std::int32_t rows = kRows;
        };

        explicit Cells(PelornPatternUI* grid);
        // Every visible channel's surface at its size; a new one marks its cells dirty.
        void prepare(IDrawContext& ctx);
        // Copies the channels' surfaces into rect, scrolled to point (pattern pixels).
        void draw(IDrawContext& ctx, const Rect& rect, const Point& point);
        // The context of a channel of the grid's song.
        Context context(int channel) const;
        ~Cells();
        Cells(const Cells&) = delete;
        Cells& operator=(const Cells&) = delete;

        std::unique_ptr<Track[]> tracks;
        PelornPatternUI* grid;
    };

    struct Header
    {
        bool dirty = true;
        IDrawContext* surface = nullptr;
        IDrawContext* muted = nullptr;
    };

    explicit PelornPatternUI(PelornEditInfo& info);
    virtual ~PelornPatternUI();
    PelornPatternUI(const PelornPatternUI&) = delete;
    PelornPatternUI& operator=(const PelornPatternUI&) = delete;

    // ---- the layout's operations ---------------------------------------------------------
    virtual bool isHorizontal() const;
    // The text of one subrow of a cell in the layout's format.
    virtual void buildText(std::string& out, const PelornRow& row, int subrow,
                           const CColumnSet* set) const = 0;
    // A space, or byte 1 when the cell has extra subrows with content, then subrow 0's text.
    virtual void buildText(std::string& out, const PelornRow& row, const CColumnSet* set) const;
    // Brings the character grid up to date with the dirty cells.
    virtual void buildText() = 0;
    // Channel groups from the song's records, then every channel's column layout.
    virtual void updateChannels();
    virtual void copyWithBuffer(IDrawContext& first, IDrawContext& second, const Rect& rect,
                                const Point& point);
    // Draws into the gap that subrow mode opens under the cursor row: the rectangle of the gap
    // on the destination and the row.
    using GapCallback = void (*)(PelornPatternUI& grid, IDrawContext& dst, const Rect& gap, int row);
    // Copies the cell surface src onto dst at rect (its top-left from offset on src); in subrow
    // mode a gap opens under the cursor row for the callback, and rect.bottom becomes the end.
    virtual void copyWithGaps(IDrawContext& src, IDrawContext& dst, Rect& rect, const Point& offset,
                              GapCallback callback) = 0;
    virtual void draw(IDrawContext& ctx, Rect rect) = 0;
    virtual void drawText() = 0;
    virtual void drawAnnotations(IDrawContext& ctx, Rect rect) = 0;
    virtual void drawHeaders(IDrawContext* ctx, Point p, int channel) = 0;
    virtual void drawMask(IDrawContext* ctx, Point p) = 0;
    // Answers the pixel origin of the cursor's cell.
    virtual Point drawCursor(IDrawContext* ctx, const Position& p, ColourRGB colour) = 0;
    virtual void drawCursorMask(IDrawContext* ctx) = 0;
    virtual void wheel(Point p, float dy, float dx) = 0;
    virtual void moveCursor(int dx, int dy, bool subrow) = 0;
    // Normalises the cursor over rows, subrows, stops and channels.
    virtual void _checkCursor();
    virtual void checkCursor(bool follow) = 0;
    // The edit info's origin of the cell area, less the smooth-scroll fraction on the axes
    // given (bit 0 x, bit 1 y).
    virtual void getPatternOffset(Point& out, unsigned axes, bool compact) const;
    virtual void setSize(const Rect& rect, Point offset, bool reserve) = 0;
    virtual void setSize(const Rect& rect, bool reserve) = 0;
    virtual bool checkSize() const = 0;

    // ---- formula overlays -------------------------------------------------------------------
    // Dots on the cells that formulas read and arcs from the formulas to them, fading while the
    // song plays; ORs the read fields into the global referenced-field mask.
    void drawFormulaDependencies(IDrawContext* ctx, const Rect& rect);
    // Markers of the kind of each formula on the row just reached, in a short burst.
    void drawFormulaContext(IDrawContext* ctx);
    // The pixel rectangle of the fields a code pair names (codes[0] start, codes[1] end); true
    // when the pair is a range. pos receives the start cell.
    bool DependencyToRect(Rect& out, Position& pos, const unsigned* codes, const CColumnSet& columns) const;
    // ---- editing that the page forwards to the grid ------------------------------------------
    // A grid command on the cell; false when the grid does not take it.
    virtual bool dispatcher(PELORN_COMMAND command, PelornSubrow& subrow);
    // While the amplify dialog is open it takes the keys and the mouse; Enter scales the
    // selection's volumes by its value.
    virtual Value keyboard(PelornKeyCode& key);
    virtual Value mouse(Point p, int buttons);
    // Scales the selection's volumes by a percentage as one undo step.
    void amplifyVolume(int percent);
    // The command of the last call of any grid's dispatcher, and how many calls in a row just
    // before this one carried the same command: a key pressed again does more.
    static PELORN_COMMAND lastcmd;
    static int repeat;
    // Fills the one shared polyrow with the cells of pos's channel group at pos's row and
    // subrow (at most 8), creating missing tracks and cells.
    PelornPolyrow& getPolyrow(const Position& pos);
    // Volume column <-> panning column, with its status; the dispatcher draws the page again.
    void cycleEditMode();
    // The drag's pointer and status text from the live buttons and modifiers.
    void updateDragStatus();
    // The dragged block at its drop place, inside the cell area rect.
    void drawMouseRect(IDrawContext& dc, Rect rect);
    // Tracks along the vertical axis that really show (the information bar may cover some).
    int getVisibleRows() const;
    // Annotation typing on or off; the page reads it as flag bit 0.
    void setAnnotationEdit(bool on);
    // The cell under the cursor and the one holding its group's instrument, volume and effect
    // (the master channel's at the same row and subrow); both created when missing.
    PelornSubrow& cursorCell();
    PelornSubrow& sourceCell();
    // The selection field code of the cursor's column (0 none).
    int cursorField() const;

    // ---- binding, cursor, zoom -----------------------------------------------------------
    void operator()(PelornPattern* pattern, PelornEditor* editor, class Undo* undo, Rect rect);
    void setFont(const FontInfo* info);
    // A channel or row of 65535 leaves that part of the cursor as it is.
    void setCursor(const Position& p);
    // After an entry: the next channel, or along time.
    void incrementCursor();
    void updateZoom();
    void buildHeaders();
    void setPage(PelornPatternEditorUI* p) { page = p; }
    // The page's panel that may cover part of the grid; null for none.
    void setPanel(CoveringPanel* p) { panel = p; }

    // ---- dirty bits ------------------------------------------------------------------------
    // Row -1: every row of the pattern; channel -1 (with row -1): every channel, another
    // channel with row -1 also its group's slaves. The flag is not read.
    void setDirty(bool flag, int channel, int row, int bits);
    // Every cell of the rectangle a..b.
    void setDirty(const Position& a, const Position& b, int bits);
    // A visible cell is dirty.
    bool isDirty() const;
    // Every row of the pattern in every channel.
    void markAll(int bits) { setDirty(true, -1, -1, bits); }
    std::uint32_t dirtyBits(int channel, int row) const;

    // ---- cell text -------------------------------------------------------------------------
    // Subrow 0: the cell's characters in the character grid; another subrow: its text, or the
    // cursor channel's placeholder when the row does not hold it. A subrow's text lives in
    // one string shared by all grids until the next such call.
    const char* getCellText(const Position& p) const;
    bool useChannelPairs() const;
    // The field bits of what a subrow's formulas compute.
    static std::uint32_t formulaFields(const PelornSubrow& s);
    std::int64_t getEntropy(bool withMasks) const;
    void initPreviews() {}
    void drawPreviews(PelornPlaylist&, int) {}
    static int getUIFontSize() { return PelornEditInfo::getUIFontSize(); }

    // ---- geometry --------------------------------------------------------------------------
    int getPatternOffsetTick() const;
    // Subrows of a row by the timeline of the grid's pattern.
    int getResolution(int row) const;
    Rect getVisibleRect() const;
    const Rect& getSize() const { return rect; }
    // Free characters on a row from a channel on (for an annotation's text).
    int calcRowSpace(int channel, int last, int row, bool* out) const;
    // Characters of the channels from a channel on.
    int calcRowSpace(int channel, int last, bool* out) const;
    // Width taken by a cell's value.
    int calcRowSpace(int channel, const PelornRowData& data, bool* out) const;

    // ---- animation -------------------------------------------------------------------------
    // Advances the running animations by one step; true when anything moved.
    bool animate();
    // Glides the scroll so that the target becomes the first channel and row (-1: current).
    void setOffset(Position target, float duration, Anim<float>::Curve curve);
    void setFontSize(int size, float duration, Anim<float>::Curve curve);

    // The cached surfaces of the layout's drawing; released on a layout switch or resize.
    void releaseSurfaces();
    // The grid's own group and instrument test for a channel of the song.
    bool hasOwnInstrument(int channel) const;
    bool isGroupEnd(int channel) const;

    std::uint8_t flag = 0;
    // Set by the annotate command while an annotation's text is typed at the cursor.
    bool annotationEdit = false;
    // Entries are not auditioned.
    bool muteAudition = false;
    // The cell under the pointer at the previous button event; channel -1 none.
    Position lastMouse{-1, 0, 0, 0, 0};
    Cells cells;
    IDrawContext* surfaces[3] = {};
    // What the character passes drew anew on the cell surface (in its own coordinates), kept
    // until the page takes it; too many areas to keep leave drewMuch set instead.
    std::vector<Rect> drawnAreas;
    bool drewMuch = false;
    void noteDrawn(const Rect& r);
    Header headers[kChannels];
    Channel* channels = nullptr;
    PelornEditInfo* cellsInfo;
    Text* text = nullptr;
    Text* drawnText = nullptr;
    std::uint32_t dirty[kChannels][kRows + 1] = {};
    PelornDialog amplify;
    PelornSlider amplifySlider;
    std::int32_t channelCount = kChannels;
    Background background;
    CoveringPanel* panel = nullptr;
    PelornPattern* pattern = nullptr;
    Rect rect{0, 0, 0, 0};
    PelornEditor* editor = nullptr;
    PelornEditInfo* editInfo;
    PelornPattern drawnCells[3];
    PelornModule* module = nullptr;
    // Formula-context text per cell: keys row << 8 | channel.
    struct ContextText
    {
        std::int32_t key = -1;
        std::string text;
    };
    std::map<std::int32_t, ContextText*> contextIndex;
    std::unique_ptr<ContextText[]> contextTexts;
    PelornPatternEditorUI* page = nullptr;

    // A reference of the dependency display: the end of the read range and how strongly it
    // still shows (128 when seen, fading while the song plays).
    struct Dependency
    {
        std::uint32_t end = 0;
        std::uint32_t intensity = 0;
    };
    // Keyed by (formula cell, first read cell).
    std::map<std::pair<std::uint32_t, std::uint32_t>, Dependency> dependencyMap;
    // The markers of the context display, per channel and row.
    std::unique_ptr<Formula::CodeContext::Context[]> contexts;

protected:
    // What a command needs of the song: the lock for its whole run, or a copy of the shown
    // pattern that it edits (and that then takes the pattern's place) or only reads.
    enum class SongUse : uint8_t
    {
        Held,
        Edit,
        Read,
    };
    // What a command needs of the selection.
    enum class Block : uint8_t
    {
        Any,
        // Without an active selection it does nothing: no lock, no label.
        Needed,
        // Without one it edits the cell it is handed, under the lock and without a label.
        OrCell,
        // An active selection over the pattern's whole length, else nothing.
        WholeLength,
    };
    // Which of a command's two labels it leaves.
    enum class LabelBy : uint8_t
    {
        Always,
        // The second while the volume column edits panning.
        PanningMode,
        // The second from the second press in a row on.
        Press,
    };
    // One row of the dispatcher's table.
    struct CommandPolicy
    {
        PELORN_COMMAND command;
        SongUse use;
        Block block;
        UndoStep undo;
        // The undo label (null: none), and the other one that `by` may pick.
        const char* label;
        const char* other;
        LabelBy by;
        Redraw redraw;
        // A press right after the same command does more: the case is told the press count.
        bool repeats;
    };
    // The overwrites that lengthen the pattern to the clipboard first, as commands of their own.
    static constexpr PELORN_COMMAND kOverwriteExtend = PELORN_COMMAND(-100);
    static constexpr PELORN_COMMAND kOverwriteHighlightsExtend = PELORN_COMMAND(-101);
    // The row of a command, null when the grid has no case for it.
    static const CommandPolicy* policyOf(PELORN_COMMAND command);
    // The command as this press runs it: a second overwrite whose clipboard does not fit at the
    // cursor lengthens the pattern.
    PELORN_COMMAND variantOf(PELORN_COMMAND command) const;
    bool onTheShownPattern(const PelornModule* song) const;
    Ran onACopy(PELORN_COMMAND command, PelornSubrow& subrow, int press, PelornModule* song, SongUse use);
    Ran runCommand(PELORN_COMMAND command, PelornSubrow& subrow, int press);
    // The undo step and the redraw of a command that ran; `before` is the selection it found.
    void afterCommand(const CommandPolicy& policy, bool onCell, int press, const PelornSelection& before);
    // The dispatcher's cases by family; Declined when the command is not of the family. `press`
    // counts the presses before this one, for the commands that repeat.
    Ran clipboardCommand(PELORN_COMMAND command, int press);
    Ran blockCommand(PELORN_COMMAND command, PelornSubrow& subrow, int press);
    Ran structureCommand(PELORN_COMMAND command, PelornSubrow& subrow, int press);
    // Set by the keyboard while it dispatches: its own step after the key takes the snapshot.
    bool snapshotAfterKey = false;
    // The MIDI file that copies and drags go through ("Quorvalen.mid" in the preferences folder).
    std::string midiFile() const;
    // p lies inside the selection; columns are compared at its first and last channel, subrows
    // at its first and last row.
    static bool holds(const PelornSelection& s, const Position& p);
    // Writes the pending undo label when an undo history is attached.
    void pendingLabel(const char* label);
    // The internal clipboard pasted at the cursor (insert, mix mode).
    void pasteClipboard(bool insert, int mode);
    // Grows the pattern to hold the clipboard at the cursor, under a second hold of the lock.
    void extendToClipboard();
    // Note and value entry of a key (after the movement keys) into the cursor's column.
    void columnEntry(PelornKeyCode& key);
    // The note column's entry; false when the key goes on to the grid commands.
    bool noteEntry(PelornKeyCode& key);
    void audition();
    void moveOrDelete(PelornKeyCode& key, bool& forceUndo);
    void annotationKey(PelornKeyCode& key);
    bool blockKey(PelornKeyCode& key);
    void drop(int flags);
    void autoScroll(int flags);

    // Answers subrow-mode track edits from the timeline of the pattern this grid shows.
    class TimelineSubrows : public ISubrowCount
    {
    public:
        explicit TimelineSubrows(const PelornPatternUI& g) : grid(g) {}
        int subrowsAt(int row) const override { return grid.getResolution(row); }

    private:
        const PelornPatternUI& grid;
    };

    // The character grids at the layout's size, made on first use.
    void makeText(int columns, int rows);
    // Page refresh after a zoom: the page derives the grid font from the engine's size.
    void refreshPage();
    void setFontSizeNow(int size);
    // Keeps the cursor's channel among the visible ones by moving the channel origin; checks
    // the size again when the origin moved since the last check.
    void followCursorChannel(int& origin, int visible, int& lastOrigin);
    // A new rectangle: the surfaces and the drawn grid go, every cell is drawn again.
    void resize(const Rect& r);

    // A character cell drawn once per character, text and background colour, and copied
    // wherever that cell is needed again.
    IDrawContext* glyphCell(IDrawContext& like, std::uint8_t c, ColourRGB fg, ColourRGB bg);
    struct GlyphKey
    {
        std::uint32_t fg, bg;
        std::uint8_t c;
        bool operator==(const GlyphKey&) const = default;
    };
    struct GlyphHash
    {
        std::size_t operator()(const GlyphKey& k) const
        {
            return std::hash<std::uint64_t>()(std::uint64_t(k.fg) << 32 | k.bg) ^
                   (std::size_t(k.c) * 0x9E3779B97F4A7C15ull);
        }
    };
    static constexpr std::size_t kGlyphCells = 4096;
    std::unordered_map<GlyphKey, std::unique_ptr<IDrawContext>, GlyphHash> glyphs;
    int glyphWidth = 0, glyphHeight = 0, glyphSize = 0;
    char glyphFont[32] = {};

    TimelineSubrows subrows{*this};
    // The engine's records as taken on the last draw.
    std::unique_ptr<Formula::Context::Dependency[]> takenDependencies;
};

// The vertical layout: time runs down, channels stand side by side.
class PelornPatternUI_Y : public PelornPatternUI
{
public:
    explicit PelornPatternUI_Y(PelornEditInfo& info) : PelornPatternUI(info) {}

    void buildText(std::string& out, const PelornRow& row, int subrow, const CColumnSet* set) const override;
    using PelornPatternUI::buildText;
    void buildText() override;
    void copyWithGaps(IDrawContext& src, IDrawContext& dst, Rect& rect, const Point& offset,
                      GapCallback callback) override;
    void draw(IDrawContext& ctx, Rect rect) override;
    void drawText() override;
    void drawAnnotations(IDrawContext& ctx, Rect rect) override;
    void drawHeaders(IDrawContext* ctx, Point p, int channel) override;
    void drawMask(IDrawContext* ctx, Point p) override;
    Point drawCursor(IDrawContext* ctx, const Position& p, ColourRGB colour) override;
    void drawCursorMask(IDrawContext* ctx) override;
    void wheel(Point p, float dy, float dx) override;
    void moveCursor(int dColumn, int dRow, bool subrow) override;
    void checkCursor(bool followChannel) override;
    void setSize(const Rect& r, Point offset, bool reserve) override;
    void setSize(const Rect& r, bool reserve) override;
    bool checkSize() const override;
    // "%.2d:%s", or "%.2d-%.2d:%s" for a polyphony group, at most 17 characters.
    virtual void getHeaderText(int channel, std::string& text);
    // The normal and muted header images of a group master.
    virtual void buildHeader(IDrawContext* ctx, int channel);

    // Free pixels for a label of the width in the cell at pos, the line above it or the cell
    // left of it; 0 when it does not fit.
    int annotationFits(const Annotation& a, const Position& pos, int width);
    int annotationFitsAbove(const Annotation& a, const Position& pos, int width);
    int annotationFitsLeft(const Annotation& a, const Position& pos, int width);

    // The fields of a cell as its text was last built, per channel and row.
    struct CachedCell
    {
        std::int16_t pitch = -1;
        std::int32_t instrument = 0;
        std::uint16_t volume = 65535;
        std::uint16_t panning = 65535;
        std::uint16_t depth = 65535;
        char type = '.';
        char parameter[2] = {'0', '0'};
        std::uint32_t mask = 0;
        // 1 the row has extra subrows with content, 2 its subrow lines were shown.
        std::uint8_t subrows = 0;

        // Takes the fields the column set shows where they differ or their bit is already
        // set: the note from the row, the others from the group master's row. Answers the
        // dirty word with the bits of the fields taken.
        std::uint32_t take(const CColumnSet& set, const PelornRow& row, const PelornRow& lead,
                           std::uint32_t word);
    };
    std::unique_ptr<CachedCell[]> cached[kChannels];
    std::uint8_t cachedMuted[kChannels] = {};
    // Text lines of the last build (rows and the cursor row's subrow lines).
    int builtLines = 0;

    // Fills the parts of r that no row or channel of a pattern of `length` rows covers with
    // the background colour; the rows' own rectangle, unclipped.
    Rect fillAroundRows(IDrawContext& ctx, const Rect& r, int length, int rowHeight) const;

private:
    int lastOrigin = -1; // the channel origin of the last resize check
    int builtSubrowRow = -1;
    int builtSubrowLines = 0;
    int drawnFirstColumn = 0;
    // The line height the cell surface was made for.
    int surfaceLineHeight = 0;
};

// The horizontal layout: time runs right, channels are bands of text lines.
class PelornPatternUI_X : public PelornPatternUI
{
public:
    explicit PelornPatternUI_X(PelornEditInfo& info) : PelornPatternUI(info) {}

    void buildText(std::string& out, const PelornRow& row, int subrow, const CColumnSet* set) const override;
    using PelornPatternUI::buildText;
    void buildText() override;
    void copyWithGaps(IDrawContext& src, IDrawContext& dst, Rect& rect, const Point& offset,
                      GapCallback callback) override;
    void draw(IDrawContext& ctx, Rect rect) override;
    void drawText() override;
    void drawAnnotations(IDrawContext& ctx, Rect rect) override;
    void drawHeaders(IDrawContext* ctx, Point p, int channel) override;
    void drawMask(IDrawContext* ctx, Point p) override;
    Point drawCursor(IDrawContext* ctx, const Position& p, ColourRGB colour) override;
    void drawCursorMask(IDrawContext*) override {}
    void wheel(Point p, float dy, float dx) override;
    void moveCursor(int dTime, int dField, bool subrow) override;
    void checkCursor(bool followChannel) override;
    void setSize(const Rect& r, Point offset, bool reserve) override;
    void setSize(const Rect& r, bool reserve) override;
    bool checkSize() const override;
    // The normal and muted header images of a group master, as tall as its group's bands.
    void buildHeader(IDrawContext* ctx, int channel);

    // The first text line of a channel's band.
    int bandLine(int channel) const;

    std::unique_ptr<PelornPatternUI_Y::CachedCell[]> cached[kChannels];
    std::uint8_t cachedMuted[kChannels] = {};

private:
    // Channels that fit into the height from the channel origin on.
    int countChannels(int height) const;
    int lastOrigin = -1;
    int builtSubrowRow = -1;
    int builtSubrowSlots = 0;
    // The text line drawn at the cell surface's top.
    int drawnFirstLine = 0;
};

// The two layouts over the editing state they share; the active one is the horizontal grid
// while the layout is 1.
class PelornPatternUI_XY
{
public:
    explicit PelornPatternUI_XY(PelornEditor* editor = nullptr);
    ~PelornPatternUI_XY() = default;
    PelornPatternUI_XY(const PelornPatternUI_XY&) = delete;
    PelornPatternUI_XY& operator=(const PelornPatternUI_XY&) = delete;

    // Switches the active grid; the scroll axes swap and the new grid rebuilds its caches.
    void setLayout(int layout);
    PelornPatternUI& active()
    {
        if (editInfo.layout == 1) return *horizontal;
        return *vertical;
    }
    const PelornPatternUI& active() const
    {
        if (editInfo.layout == 1) return *horizontal;
        return *vertical;
    }

    std::unique_ptr<PelornPatternUI_X> horizontal;
    std::unique_ptr<PelornPatternUI_Y> vertical;
    PelornEditInfo editInfo;
};

} // namespace Qx
