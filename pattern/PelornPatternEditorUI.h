#pragma once
// The pattern editor page (class type 7), the editor's only page: the screen around the two
// pattern grids. It owns the grids, the toolbar, the pattern images, the mixer, the undo and
// pattern options dialogs and the panels above this floor (through their registered makers);
// lays them out, routes every key, mouse and wheel event to them in a fixed order, runs the
// page's commands and pop-up menus, and paints itself into one cached image. Main thread only,
// except the image store, which the render thread records into through the engine's pointer.
#include "editor/EditorPage.h"
#include "editor/HelpMenu.h"
#include "editor/PelornCommand.h"
#include "editor/PelornEditor.h"
#include "engine/Imagery.h"
#include "engine/WaveformImages.h"
#include "instruments/PelornSampleFile.h"
#include "base/Lockable.h"
#include "base/PathType.h"
#include "ui/Timer.h"
#include "pattern/PageParts.h"
#include "pattern/PelornPatternUI.h"
#include "pattern/PelornUndoUI.h"
#include "score/Format.h"
#include "score/View.h"
#include "ui/Button.h"
#include "ui/PelornUI.h"
#include "ui/Treeview.h"
#include "ui/VSTDrawContext.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <vector>
#include <string>

namespace Qx {

class PelornPlayback;

class PelornPatternEditorUI : public PelornPage, public IEditorPage
{
public:
    // The per-channel images of what each channel plays: the store the render thread records
    // into, the drawing of waveforms and piano roll over the grid, and an offline renderer of
    // a channel's level history (its timer is made stopped and nothing starts it). Main thread
    // unless stated.
    struct PatternImage : WaveformImages, Timer, PelornLockable
    {
        PatternImage();
        ~PatternImage() override;

        // The mode change of the image commands: positions and images cleared on a change; the
        // grid draws its cell masks unless the piano roll shows.
        void setMode(int mode);
        // The cached piano-roll pictures go.
        void releaseBitmaps();
        void draw(IDrawContext* ctx, const PelornEditInfo& info, const Rect& area);
        // Closes and paints one outline mirrored about an axis point, then empties the path.
        void drawWaveform(IDrawContext* ctx, PathType<PointF>& path, const Point& axis);
        // The same about a centre per point (the piano roll's pitch), emptying both lists.
        void drawWaveform(IDrawContext* ctx, PathType<PointF>& path, std::vector<float>& centres,
                          int horizontal);
        // The area the images are drawn into, clipped to the largest surface.
        static Rect clipArea(const Rect& area, bool horizontal, int margin);
        // Where a channel's waveform axis lies across its band (horizontal) or column, from
        // the band's top or the column's left.
        int axisOffset(const PelornEditInfo& info, int channel) const;

        // The run-loop tick: starts the worker unless one runs.
        void timer() override;
        // The worker's entry: update(), then 0.
        static void* doUpdate(void* self);
        // The worker's scan of the visible channels for render requests.
        void update();
        // Renders each channel of the selection offline into its level history.
        void update(const PelornSelection& selection);

        Imagery imagery;
        PelornPatternUI_XY* grids = nullptr;
        Pelorn* engine = nullptr;
        PelornSampleFile render;
        uint8_t requests[Imagery::kChannels] = {};
        IBitmapPtr laneBitmap;
        IBitmapPtr keyboardBitmap;
        // Set by the worker for the editor's tick: the current page needs drawing.
        std::atomic<bool> pageDirty{false};

    private:
        void drawPianoRoll(IDrawContext* ctx, const PelornEditInfo& info, const Rect& clip, const Rect& area,
                           float lane);
        void drawLive(IDrawContext* ctx, const PelornEditInfo& info, const Rect& clip, const Rect& area,
                      float lane, int unit, int scale);
        PathType<PointF> outline;
        std::vector<float> centres;
        Size laneSize{0, 0};
        Size keyboardSize{0, 0};
    };

    // The 64 channel level columns with the two-bar output meter; they double as a channel
    // map. Main thread; the levels come from values the render thread leaves after each block
    // and are loaded without a lock.
    class Meters : public Control
    {
    public:
        Meters(PelornPatternEditorUI* page, Pelorn* engine);
        ~Meters() override = default;

        bool isDirty() const override { return dirty || isAnimated(); }
        // Silent while halted; while playing always; while stopped as long as the output
        // meter shows.
        bool isAnimated() const override;
        Value keyboard(PelornKeyCode&) override { return Value::None; }
        // The channel whose column lies under the point while the left button holds the
        // meters, else -1; -1 too for the channel that is already first in the grid.
        Value mouse(Point p, int buttons) override;
        using Control::draw;
        void draw(IDrawContext*, Value, bool) override {}
        virtual void draw(IDrawContext& ctx);
        virtual void draw(IDrawContext& ctx, const Rect& r);
        // The channel count the columns map: 64, or the pattern's while the horizontal grid
        // is stopped; -1 without a page.
        int channelCount() const;
        bool isPressed() const { return pressed; }
        // The meter scale of a peak: 1 at full scale, 0 about 41.7 dB below and never less;
        // silence, negative and not-a-number peaks give 0.
        static double level(float peak);
        void setPressed(bool on) { pressed = on; }
        // The columns, and while it shows the output meter the meters draw over the File
        // button's place.
        Rect drawnArea() const override;

        int32_t edges[256] = {};
        PelornPatternEditorUI* page;
        Pelorn* engine;
        float outputPeaks[2] = {0.0f, 0.0f};
        int32_t outputCount = 0;
        uint8_t falloff = 0;

    private:
        bool pressed = false;
        // Where the output meter was last drawn; empty while it does not show.
        Rect outputShown;
    };

    // The strip above the grid: menus, buttons and the level meters; its mouse handler also
    // serves the band of channel headers and the corner box left of it. Main thread only.
    class Toolbar : public PelornUI
    {
    public:
        // Which elements show: one bit per control, 0x400 the meters, 0x2000 the background
        // strip even while the headers show.
        enum Style : uint32_t
        {
            FileMenu = 0x1,
            PlayButton = 0x2,
            StopButton = 0x4,
            RowDisplay = 0x8,
            InstrumentMenu = 0x10,
            OctaveMenu = 0x20,
            OptionsButton = 0x40,
            MixerButton = 0x80,
            HelpButton = 0x100,
            FullScreenButton = 0x200,
            MetersShown = 0x400,
            EditModeButton = 0x800,
            LayoutButton = 0x1000,
            Background = 0x2000,
            All = 0x3FFF,
            Playing = 0x3FCE,
            Concert = 0x3707,
            HelpOnly = 0x300,
        };
        // Control ids in order of creation.
        enum Id : int
        {
            FileId,
            PlayId,
            StopId,
            EditModeId,
            LayoutId,
            FullScreenId,
            HelpId,
            MixerId,
            OptionsId,
            RowId,
            InstrumentId,
            OctaveId,
            kControls
        };

        explicit Toolbar(PelornPatternEditorUI& page);
        ~Toolbar() override;

        bool isModal() const override { return pressed; }
        bool isAnimated() const override;
        void draw(IDrawContext* ctx) override { draw(ctx, All); }
        using PelornUI::draw;
        // Refreshes the controls from the editor and paints what the style shows.
        void draw(IDrawContext* ctx, uint32_t style);
        // Shows the controls whose bit is set and hides the others; a control that comes or goes
        // is marked dirty, so that its place is drawn anew.
        void setStyle(uint32_t mask);
        // The style the transport calls for: concert, a pattern playing, or everything.
        uint32_t transportStyle() const;
        // Once a tick, outside drawing: the controls follow the transport, and dirty meters are
        // marked for the next frame.
        void followTransport();
        // Lays the controls out; false when nothing but the position changed.
        bool setSize(Rect r) override;
        // The layout and edit-mode buttons in the corner above the row numbers, placed for the
        // headers as their fade leaves them.
        void placeCornerButtons();
        using PelornUI::setColour;
        void setColour(ColourRGB c) override;
        Value keyboard(PelornKeyCode&) override { return Value::None; }
        // Payload 1 when the event was used.
        Value mouse(Point p, int buttons) override;
        // Opens the instrument list (byKey: under its button, else at the pointer); true when an
        // instrument was chosen.
        bool showInstrumentMenu(bool byKey = false);
        // Where a menu opened by key comes up: under its button's left edge.
        Point below(const Control& button) const;
        bool isDoubleClick() const { return false; }
        // The strip's height at the current metrics.
        static int height();

        PelornDropList& octaveList() { return octaveMenu->getDropList(); }
        PelornDropList& instrumentList() { return instrumentMenu->getDropList(); }

        uint32_t style = 0;
        ButtonMenu* fileMenu = nullptr;
        ButtonMenu* instrumentMenu = nullptr;
        ButtonMenu* octaveMenu = nullptr;
        HelpMenu* helpMenu = nullptr;
        Button* playButton = nullptr;
        Button* stopButton = nullptr;
        Button* rowDisplay = nullptr;
        Button* editModeButton = nullptr;
        Button* layoutButton = nullptr;
        Button* fullScreenButton = nullptr;
        Button* mixerButton = nullptr;
        Button* optionsButton = nullptr;
        Meters meters;
        PelornPatternEditorUI& page;

    private:
        bool headerClick(Point p, int buttons);
        void fileAction(int id);
        void helpAction();
        void openMenu(ButtonMenu& menu, bool byKey = false);
        Rect meterRect() const;
        bool pressed = false;
    };

    PelornPatternEditorUI(const Rect& rect, int, PelornEditor* editor);
    ~PelornPatternEditorUI() override;

    // ---- state and layout ------------------------------------------------------------------
    void reset() override;
    void resetView() override;
    void updateAll(bool full) override;
    void clearUndo() override;
    void setCurrentPattern(int pattern, bool force) override;
    void setCurrentOrder(int order, bool force);
    void setCurrentLayer(int layer, bool force);
    int getCurrentPattern() const override;
    int getCurrentOrder() const override { return currentOrder; }
    int getCurrentRow() const override;
    void updateSize(bool force) override;
    bool setSize(Rect r) override;
    void showUI(bool show, bool animate) override;
    void saveUIState() override;
    void restoreUIState() override;
    void flush() override { flush(false); }
    void flush(bool all);
    bool isDirty() const override;
    bool isAnimated() const override;
    bool isModal() const override;
    void setFocus(char code) override;
    bool hasFocus() const { return IEditor::currentPage == 1; }
    void setCurrentOctave(int octave) override;
    bool setCurrentInstrument(int instrument) override;
    using PelornPage::setDirty;
    void setDirty(bool dirty, int channel) override;
    void setDirty(bool dirty, const Position& from, const Position& to);
    Rect getVisibleRect(bool withoutInfoBar) const;
    // The window less the docked help: every strip, bar and panel of the page lies inside it.
    Rect pageArea() const;
    void updateInstrumentMenu(int value);

    // ---- the editor shell's hooks (pattern/PatternEditorShell.cpp) -------------------------
    PelornPage* panel() override { return this; }
    class Undo* undoHistory() override;
    bool pageCommand(PELORN_COMMAND command) override { return dispatcher(command); }
    bool gridCommand(PELORN_COMMAND command) override;
    void clearImages() override;
    void resetListingColours() override;
    float headerFactor() const override;
    void showHeaders() override;
    bool hideChannelSettings() override;
    void markChannelGroup(int channel) override;
    Position cursor() const override;
    void followRow(int row, bool followChannel) override;
    // The toolbar follows the transport; a new play mode draws anew the rows whose playing
    // marks come or go with it: the whole page when playback starts or ends, the first
    // playback's row between stopped and halted.
    void followTransport() override;
    // A row's band across the page (row number, cells, cursor and the playing row's line), a
    // pixel more each way for the cursor's frame; the whole page in the horizontal grid.
    void markRow(int row);
    void keyReleased(bool shift) override;
    void slideInfoBarIn() override;
    bool hasGrids() const override { return true; }
    bool takeScore(const Formula::Context::Score& record) override;
    void requestCursor(const Position& p, bool withRow, bool follow) override;
    void requestSelection(bool active, int startChannel, int startRow, int endChannel, int endRow) override;
    PelornSelection currentSelection() const override { return grids.editInfo.selection; }
    int imageMode() const override;
    void glideTo(const Position& target, float seconds) override;
    void zoomTo(int fontSize, float seconds) override;
    PelornSubrow* enterNote(int pitch, int volume, int instrument, int delayTick) override;
    void stepCursor() override;
    void markCells(const Position& a, const Position& b) override;
    void presentationLayout() override;
    PelornDropList* instrumentMenu() override { return &toolbar.instrumentList(); }

    // ---- host toolbar hooks ----------------------------------------------------------------
    PatternOverview* makeOverview() override;
    void getVisibleCounts(int& channels, int& rows) const override;
    void scrollTo(int channel, int row) override;
    Position getCursor() const override { return grids.editInfo.cursor; }
    // The panel that may slide over the grids; null for none.
    void setCoveringPanel(PelornPatternUI::CoveringPanel* panel);

    // ---- input and commands ----------------------------------------------------------------
    // The page's panels that take every key, click and wheel step while open, front first.
    enum class ModalLayer
    {
        None,
        Listing,
        UndoDialog,
        PatternOptions,
        FormulaPanel,
        MacroPanel,
        EventPanel,
    };
    // The front one of the open modal layers: keys, mouse and wheel all go to it.
    ModalLayer modalLayer() const;
    Value keyboard(PelornKeyCode& key) override;
    Value mouse(Point p, int buttons) override;
    using PelornPage::wheel;
    Value wheel(Point p, float dx, float dy) override;
    // Runs a page command; false for numbers outside the page's table.
    virtual bool dispatcher(PELORN_COMMAND command);
    Value mouseStatusbar(Point p, int buttons);

    // ---- menus -----------------------------------------------------------------------------
    // The context menu of the cursor's cell; byKey: with its corner at p, else at the pointer.
    void showMenu(Point p, bool byKey = false);
    void showChannelMenu(Point p);
    void showRowMenu(Point p);

    // ---- drawing ---------------------------------------------------------------------------
    using PelornPage::draw;
    void draw(IDrawContext* ctx) override;
    // A part of the page was marked (in the page's coordinates): the next draw draws that part
    // of the page's picture anew, and the frame copies out only what was marked.
    void partMarked(const Rect& area) override;
    bool partsMarked = false;
    // Drawing only what changed: a key that leaves the picture's state (shownState) as it was
    // marks the cursor's old and new places, and every tick the cells the character grid
    // drew anew, the information bar when it changed and the status bar when its line did.
    void beginKey() override;
    bool followKey() override;
    void markChanges() override;
    bool markStatusBar() override;
    // The state and cursor of the picture as the last draw left it (before the parts: their
    // construction marks areas already).
    std::vector<intptr_t> shown;
    Rect shownCursor;
    // Areas marked since the picture was last drawn.
    std::vector<Rect> marked;
    bool keyBegun = false;
    bool dirtyBeforeKey = false;
    bool keyFollowed = false;
    // The information bar's change is marked as an area.
    bool infoBarMarked = false;
    bool markingArea = false;

    int lastPlayMode = 1;
    void drawBackground(IDrawContext* ctx);
    void drawForeground(IDrawContext* ctx);
    using PelornPage::drawBackground;
    void drawOverlay(IDrawContext* ctx, Rect);
    void drawRowNumbers(IDrawContext& ctx, Rect r);
    void drawRowNumbers_X(IDrawContext& ctx, Rect r);
    void drawRowNumbersGap(PelornPatternUI* grid, IDrawContext& ctx, Rect& r, int row);
    void drawRowNumbersGap_X(PelornPatternUI* grid, IDrawContext& ctx, Rect& r, int row);
    void drawRowNumbersCursor(IDrawContext& ctx, Point offset, const PelornPlayback& playback,
                              Imagery::Offset* at);
    void drawPlaybackCursor(IDrawContext& ctx, Point offset, const PelornPlayback& playback,
                            Imagery::Offset* at);
    // The layers, time-map and synthesiser overlays on one surface kept for the program's life,
    // copied 1000 pixels from r's right edge and 100 pixels down.
    void drawDebug(IDrawContext* ctx, Rect r);
    // The page image's size: 2560 × 1440 until a frame was larger, then 3840 × 2160.
    static Size maxResolution;

    // ---- parts, in construction order ------------------------------------------------------
    PatternImage patternImage;
    Toolbar toolbar;
    std::unique_ptr<EditInfoState> savedState;
    PelornPatternUI_XY grids;
    std::unique_ptr<IPageCodePanel> formulaPanel;
    std::unique_ptr<IPageCodePanel> macroPanel;
    std::unique_ptr<IPageCodePanel> eventPanel;
    std::unique_ptr<IPageCodePanel> listing;
    std::unique_ptr<IPageInfoBar> infoBar;
    std::unique_ptr<PelornPatternOptionsUI> patternOptions;
    ChannelsUI mixer;
    std::unique_ptr<PelornUndoUI> undoDialog;
    // The channels and instruments formulas last asked to show as a score, and the piano score
    // of the score selection drawn behind the grid.
    Score::Part scorePart;
    Score::View scoreView;
    ScopeUI scope;
    int32_t currentOrder = -1;
    int32_t currentLayer = 0;
    std::unique_ptr<VSTDrawContext> rowNumbers;
    std::unique_ptr<VSTDrawContext> rowNumbersLit;

    // The page image and the overlay surface; the block whose notation is shown.
    std::unique_ptr<VSTDrawContext> image;
    std::unique_ptr<VSTDrawContext> overlaySurface;
    PelornSelection scoreSelection;
    // Where formulas last placed the score view (first channel, first row, last channel, last
    // row, then spare bytes).
    uint8_t scorePlace[8] = {};

    PelornEditor* pageEditor;

private:
    PelornPatternUI& grid() { return grids.active(); }
    const PelornPatternUI& grid() const { return grids.active(); }
    PelornEditInfo& info() { return grids.editInfo; }
    Rect frameRect() const;
    // Where the active grid's cells go: below the headers, right of the row numbers.
    Rect cellArea() const;
    // The part of the frame the active grid lays itself out in: left of the docked help and of
    // the concert information bar.
    Rect gridArea() const;
    void prepareActive();
    void markAllCells(int bits = PelornPatternUI::kAllBits);
    // Cells of a channel and its group's slaves on every row.
    void markChannel(int channel, int bits);
    void rebuildBackground(PelornPatternUI& g, bool force);
    // The cell at the cursor, made when missing; a subrow of it when the cursor is on one.
    PelornSubrow& cursorCell();
    void notifyStatus(const char* text);
    void notifyError(const char* text);
    void copyLiveFlags();
    void toggleActivity(int channel);
    void solo();
    void infoBarCommand(int how);
    // The page command's own work, and what is drawn again after it (`before`: the selection as
    // the command found it).
    Ran runCommand(PELORN_COMMAND command);
    void redrawAfter(Redraw redraw, const PelornSelection& before);
    // False when there are no applied options to take.
    bool applyPatternOptions();
    void pickUpInstrument();
    void baseOctaveMenu();
    bool setImageMode(int mode, bool refresh);
    void switchLayout(int layout);
    void restoreUndo();
    void formulaEnter();
    // The listing's shown flag and the drawing's choice of focus.
    bool listingShown() const;
    // A cell of the score selection waits to be redrawn.
    bool scoreBlockDirty() const;
    // What the picture shows besides the cells, the cursor, the information bar and the status
    // line.
    std::vector<intptr_t> shownState() const;
    // The cursor's cell with a margin for its frame, in the page's coordinates.
    Rect cursorArea() const;
    // Brings the character grid and its surface up to date and marks what they drew anew;
    // false when that was too much to mark (the whole page is then marked).
    // `always` also when no cell is marked (the grid's own state may have moved on).
    bool markDrawnCells(std::vector<Rect>& out, bool always);
    void markArea(const Rect& r);
    // The areas that changed since the picture was drawn and were not marked yet: the cells
    // drawn anew, the cursor's old and new places after a key, the information bar; false
    // when the change is the whole page's.
    bool takeChanges(std::vector<Rect>& out, bool drawing);
    // Draws the page's picture anew inside areas only.
    void drawAreas(const std::vector<Rect>& areas);
    // The state and cursor of the picture as the last draw left it.
    void rememberShown();
    // The engine's load as the status bar shows it (empty while halted), and as it was drawn.
    std::string loadText() const;
    std::string shownLoad;
    // The row the score highlights: a playback's inside the block, else any playing one's
    // (playing set), else the cursor's.
    int scoreRow(bool& playing) const;
};

// Registers the page's maker with the editor shell.
void registerPatternPage();

} // namespace Qx
