#pragma once
// The editor object: one per opened view. It binds to the running engine through the plug-in
// interface and adopts the component's shared object, owns the window machinery and the
// pattern editor page, ticks every 30 ms, turns keys into the global commands, opens, saves,
// recovers and exports songs and builds the File and instrument menus. Making one installs
// the calls through which the engine reaches the editor's page. Main thread only.
#include "editor/Playlist.h"
#include "editor/RecentFiles.h"
#include "formula/FormulaContext.h"
#include "formula/Scene.h"
#include "model/PelornRow.h"
#include "base/VstEvents.h"
#include "platform/vstgui/CResourceDescription.h"
#include "ui/IBitmap.h"
#include "ui/IEditor.h"
#include "ui/PelornToolbarUI.h"

#include <chrono>
#include <ctime>
#include <functional>
#include <memory>
#include <string>
#include <vector>

class EditorView;

namespace Qx {

class CMemoryFile;
class Global;
class IEditorPage;
class Log;
class PelornDropList;
class PelornSplashUI;
class Undo;

// The status line under the page: the log's current status text.
extern std::string statusBarText;
// The live editor; null while none is.
extern class PelornEditor* uiEditor;
// The version digits the splash shows.
extern IBitmapPtr hFontVersion;

// The version number as text ("1.7.9" for 1.709) into out (at least 24 bytes).
void VersionString(char* out, double version);

// The import window as the editor shows it. The importer's floor sits above the editor, so it
// registers its maker here; without one the editor has no importer.
class IImporter
{
public:
    virtual ~IImporter() = default;
    // Visible: shown above the editor's window with its 40 ms timer running.
    virtual void show(bool visible) = 0;
    virtual bool isOpen() const = 0;
};
using ImporterMaker = IImporter* (*)(class PelornEditor* editor);
ImporterMaker& importerMaker();

class PelornEditor : public IEditor
{
public:
    // The clocks the tick reads: a steady one for the redraw limit, the wall clock in whole
    // seconds for the autosave. Tests replace them.
    struct Clock
    {
        std::function<std::chrono::steady_clock::time_point()> steady;
        std::function<std::time_t()> wall;
    };
    static Clock clock;

    static constexpr size_t kFolderSize = 1024;
    static constexpr int kStatusTicks = 512;
    static constexpr int kAutosaveSeconds = 301;
    static constexpr int kInstrumentSlots = 262;
    static constexpr int kSamples = 2000;
    // The File menu's ids; recent files follow from kRecentFile on.
    enum FileMenuId : int
    {
        FileNew = 0,
        FileOpen = 1,
        FileSave = 2,
        FileSaveAs = 3,
        FileImport = 4,
        FileExportAudio = 5,
        FileExportRaw = 6,
        FileExportUnity = 7,
        FileAudioSettings = 8,
        FileInstallAU = 10,
        FileInstallVST = 11,
        FileQuit = 12,
        kRecentFile = 13,
    };

    // Binds to the plug-in's engine (none for a null plug-in) and adopts its shared object.
    explicit PelornEditor(IPlugin* plugin);
    // Unbinds from plug-in and engine, saves the preferences, removes the autosave and gives
    // the shared object back.
    ~PelornEditor() override;

    // ---- lifecycle ---------------------------------------------------------------------------
    // Builds the host toolbar once and hands it to the toolbar frame, unless the host is the
    // product's own application (its frame is then hidden).
    void open();
    // The host view's open: as above; true.
    bool open(void* view);
    // Builds the main frame, the pattern editor page, the help panel and the importer on the
    // editor view; the first call fades the splash in.
    void initEditor(void* view);
    // Marks the window shown; the toolbar's edit button shows pressed.
    void showEditor() override;
    // Forgets the help panel and deletes the main frame.
    void closeEditor();
    void hideEditor() {}
    void close();
    // The pattern editor page, whatever page is asked for.
    void setPage(int page, bool redraw);
    void redraw() override;
    // The previous mode.
    int setTimingMode(int mode);
    void setRowsPerQuarter(int rows);
    // The font record into the preferences, then the page refreshed.
    void setPatternFont(const FontInfo* font);
    void setPatternFontSize(int size);
    void setPatternFontWidth(int width);
    void setConcert(bool) {}
    void setGraphicsPriority(bool) {}
    void onWheel(Point, float) {}

    // ---- preferences -------------------------------------------------------------------------
    // Reads "Quorvalen.ini" into the engine's settings and the live key scheme (rebuilt from the
    // defaults first); false when there is no engine or no readable file.
    bool loadPreferences();
    // Fills the engine's settings from the song and the editor's folders and writes them with
    // the key scheme to "Quorvalen.ini". Without a preferences folder the user is told so and
    // nothing is written; a folder too long for the file keeps its previous setting.
    void savePreferences();

    // ---- the tick ----------------------------------------------------------------------------
    // One 30 ms tick: library loader, open request, playlist, playback following, formula
    // requests, status line, redraw and autosave.
    void update();
    void idle() { update(); }
    // The work of the first show, run once the splash has faded out.
    void onStart();
    // What formulas asked of the editor since the last tick: the score record, cursor,
    // selection, queued keys and command paths, scroll (Pattern Follow off), zoom and the
    // drawing objects; each request is reset once applied.
    void processParser();
    // The host's MIDI since the last tick: 0xF6 answers with the channel colours as one SysEx;
    // with MIDI note entry on, notes go into the cell at the cursor.
    void processMIDI();
    // The live detection scene into the annotations "Persons", "Person" and "Bag" of pattern 0.
    void updateScene();
    // The tutorial video's scene into the annotations of pattern 0 that name its classes; then
    // the overlay is redrawn.
    void updateVideo();
    // Runs the command at a context path: the global dispatcher, else the page's, else the
    // grid's for a path under the grid's context. False when no node is there or none ran it.
    bool runCommandPath(const char* path);
    // One step of the presentation playlist: title cards through the splash, song loads,
    // playback, and the entry's due commands.
    void processPlaylist();
    // One handed-over event: a video scene to the help panel, object data to the vision
    // object, the keyboard focus to the root frame.
    void handOver(const Live::Event& event);
    // ---- help menu, tutorials and their video -------------------------------------------------
    // Runs the help menu's entry with the id; key names the package of tutorial, example and
    // etude entries.
    void helpMenu(int id, const char* key);
    // Opens a tutorial, exercise, example or etude package of the bundle's resources: asks
    // whether to load it into the editor or only show its text, then shows its page and loads its
    // detection video. Re-opening the current package while its page exists only shows the page.
    void loadTutorial(const VSTGUI::CResourceDescription& package);
    // The package's detection video for the help panel, or none (null package or no data).
    void loadVideo(CMemoryFile* package);
    // The package whose text was last shown (process-wide; no name at first).
    static VSTGUI::CResourceDescription currentTutorial;
    // The update check's HTTP GET: the reply's text; false when nothing arrived. Without one
    // (the default) the check fetches nothing.
    static bool (*fetch)(const char* url, std::string& reply);
    EditorView* view() const { return editorView; }

    // A pointer to this editor that is set to null when the editor is deleted.
    void addHolder(PelornEditor** holder) { holders.push_back(holder); }

    // ---- keys and global commands --------------------------------------------------------------
    bool onKeyDown(PelornKeyCode key) override;
    bool onKeyUp(PelornKeyCode key) override;
    // The global commands (2..15, 17 and 31); false for any other.
    bool dispatcher(PELORN_COMMAND command) override;
    // "PatternEditor" runs the page's command, "PatternEditor.Pattern" the active grid's; any
    // other context the global dispatcher.
    bool dispatcher(PELORN_COMMAND command, const char* path);
    // Plays the pattern (-1: the page's) from the row (-1: the cursor's). Where the host takes
    // transport requests its transport is started at the row as well, and the pattern follows
    // the host's time.
    void playPattern(int pattern, int row);
    // Plays the song from an order position; the row is not used. Where the host takes
    // transport requests, its transport starts there and the engine follows it.
    void playSong(int order, int row);

    // ---- song files ----------------------------------------------------------------------------
    // True when the user confirmed and the song was cleared.
    bool newModule();
    // The open dialog.
    void loadModule();
    // True only when the song loaded completely.
    bool loadModule(const char* path, bool fromPlaylist);
    // True when the song was written.
    bool saveModule(bool saveAs);
    void saveUnity();
    // Shows the importer; false without one.
    bool import();
    // The page's undo history holds two snapshots or more and the newest is no save.
    bool isUnsaved() const;
    // Before opening over an unsaved song: asks whether to save first. False to stop.
    bool confirmOpen(bool saveAs);
    // Before the window closes over an unsaved song: asks whether to save first. False to
    // keep the window open.
    bool confirmClose();

    // ---- audio export --------------------------------------------------------------------------
    void setExporting(int mode);
    // Writes the capture as a normalised 16-bit stereo WAV that the user chooses.
    void saveAudio();

    // ---- menus and current instrument ----------------------------------------------------------
    void buildFileMenu(PelornDropList& list);
    // Runs the File menu entry with the id.
    void fileMenu(int id);
    // Opens the n-th recent file (0 = newest).
    void loadRecent(int n);
    void updateInstrumentMenu(PelornDropList* list, int current);
    // The page toolbar's instrument menu.
    void updateInstrumentMenu();
    bool setCurrentInstrument(int n, bool = false);
    bool setCurrentInstrument(const char* code);
    void setCurrentSample(int n, bool = false);

    // ---- state ---------------------------------------------------------------------------------
    RecentFiles recentFiles;
    int16_t rect[4] = {0, 0, 768, 1024};
    char projectFolder[kFolderSize] = "/";
    char instrumentFolder[kFolderSize] = "/";
    char sampleFolder[kFolderSize] = "/";
    // The folder of the last file saved or loaded; empty at first.
    char lastFolder[kFolderSize] = {};

    // The object-detection vision object that "O" lines feed.
    AI::Vision<AI::KespScene> vision;
    // The splash panel over the main frame; null when there is none.
    PelornSplashUI* splash = nullptr;
    // The pattern editor page; null before initEditor.
    IEditorPage* patternEditor = nullptr;
    IImporter* importer = nullptr;

    int32_t statusCountdown = 0;
    int32_t lastPlayOrder = 0;
    int16_t lastPlayPosition[2] = {0, -1};
    // The order-list position the page works in; -1 none.
    int32_t order = -1;
    double tempo = 0.0;
    // The note that keyboard jamming plays.
    PelornRow jammingRow;
    int32_t displayCounters[3] = {-1, -1, -1};
    char midiDragFile[4096] = {};
    bool updateAllowed = false;
    PelornModule::Playlist playlist;
    PelornModule* song = nullptr;
    Log* log = nullptr;

    // The previous key of onKeyDown with its repeat count.
    PelornKeyCode lastKeyDown;

    static bool bUpdate;
    // The channel each held MIDI note was entered on; -1 none.
    int8_t midiNoteChannels[128];
    // The row a MIDI keyboard plays while Caps Lock is on.
    PelornRow midiRow;

private:
    // The library loader: started by the first tick while the library set is empty, stopped and
    // joined before the editor goes (and by the first show).
    void startLoader();
    void joinLoader();
    void autosave();
    void takeOpenRequest();
    void followPlayback();
    void tickStatus();
    bool isStandAlone() const;
    Global* shared() const;
    void notify(const char* text, int type, float value) const;
    int prompt(const char* text, const char* title, int buttons) const;
    // Asks question over an unsaved song; Yes saves (false when that fails), Cancel is false.
    bool askToSave(const char* question, const char* title, bool saveAs);
    void rememberFolder(const char* path);
    void addRecent(const std::string& path);
    // The window's title names the song (its project's file name, else the name of the module it
    // was read from, "Untitled" without either), marked with "*" while it holds unsaved work.
    void updateTitle();
    void afterLoad(int result, const char* path);
    // Stops playback; where the host takes transport requests, by stopping its transport.
    void stopCommand();
    // The presentation playlist cleared and its card faded out.
    void endShow();
    void resetCommand();
    // Asks the host to start its transport at a position in quarter notes (with `pattern`, the
    // host's start keeps the pattern the engine plays); false when it does not.
    bool startHostTransport(double quarters, bool pattern);
    bool jam(PelornKeyCode& key);
    bool liveMute(const PelornKeyCode& key);
    void afterKey();
    int noteOf(PelornKeyCode key) const;
    int jamChannel() const;
    int jamInstrument(int channel) const;
    void clearPlayback();
    void markPageDirty();
    class Undo* undoHistory() const;
    void releaseFonts();
    void sendColours(Global* g);
    void midiNoteOn(int note, int velocity);
    void midiNoteOff(int note);
    // One annotation of pattern 0 found by its text takes the scene's clusters, or the
    // objects; false when the pattern has no such annotation.
    bool writeTarget(const char* name, const AI::Scene* clusters, const AI::Scene::List* objects);

    std::unique_ptr<PelornToolbarUI> ownToolbar;
    std::unique_ptr<VSTMainFrame> ownMainFrame;
    std::unique_ptr<IEditorPage> ownPage;
    std::unique_ptr<PelornSplashUI> ownSplash;
    std::unique_ptr<IImporter> ownImporter;
    std::unique_ptr<IHelp> ownHelp;
    EditorView* editorView = nullptr;
    std::vector<PelornEditor**> holders;
    pthread_t loader = 0;
    bool loaderStarted = false;
    // The last key down went to the splash, which used it up.
    bool splashTookKey = false;
    bool curlReady = false;
    Global* adopted = nullptr;

    // Tick state.
    float lastSampleRate = 0.0f;
    double hostPosition = 0.0;
    std::string oldStatus;
    bool helpVisible = false;
    std::chrono::steady_clock::time_point lastRedraw{};
    std::time_t lastSave = 0;
    bool saved = false;
    std::vector<VstMidiEvent> midiScratch;
};

} // namespace Qx
