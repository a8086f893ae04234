#pragma once
// The editor object: it binds to the running engine through the plug-in interface, owns the
// window machinery and routes keys to its pages. This form keeps the state the widget layer
// reads and writes and records the keys handed to it, answering what it is told to. Making one
// installs the calls through which the engine reaches the editor's page.
#include "formula/Scene.h"
#include "ui/IEditor.h"
#include "ui/PelornToolbarUI.h"

#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

class EditorView;

namespace Qx {

class PelornSplashUI;

// The status line under the page: the log's current status text.
extern std::string statusBarText;

// The version number with two decimals ("1.25") into out (at least 16 bytes).
void VersionString(char* out, double version);

class PelornEditor : public IEditor
{
public:
    // Takes the engine from the plug-in (none for a null plug-in).
    explicit PelornEditor(IPlugin* plugin);
    // Unbinds itself from its plug-in and engine, whoever deletes it, and clears the pointers
    // that its views hold to it.
    ~PelornEditor() override;

    // Reads "Quorvalen.ini" into the engine's settings and the live key scheme (rebuilt from the
    // defaults first); false when there is no engine or no readable file.
    bool loadPreferences();
    // Fills the engine's settings from the song and the editor's folders and writes them with
    // the key scheme to "Quorvalen.ini". Without a preferences folder the user is told so and
    // nothing is written; a folder too long for the file keeps its previous setting.
    void savePreferences();

    // The editor's periodic update of the formula requests. Drawing: the pending drawing objects
    // move into the drawn list of the shared object in order, clear and fade commands acting on
    // it. Main thread.
    void processParser();

    bool onKeyDown(PelornKeyCode key) override;
    bool onKeyUp(PelornKeyCode key) override;
    // Records the command; the editor's own commands (file, playback, octave, keyboard
    // reference, page switch) are taken.
    bool dispatcher(PELORN_COMMAND command) override;
    // Plays the pattern (-1: the page's) from the row (-1: the cursor's); this form records.
    void playPattern(int pattern, int row) { played.push_back({pattern, row}); }
    // Shows a page again; this form records the page number.
    void setPage(int page, bool) { pagesShown.push_back(page); }
    // Marks the window shown; the toolbar's edit button shows pressed.
    void showEditor() override;
    void redraw() override { ++redraws; }
    // Builds the host toolbar once and hands it to the toolbar frame, unless the host is the
    // product's own application (its frame is then hidden).
    void open();
    // The host view's open: records the view, then as above.
    bool open(void* view);
    // Builds the main frame on the editor view (no pages yet).
    void initEditor(void* view);
    // The run-loop tick: the text-command events the engine handed over for the editor's own
    // objects and its page-redraw request are carried out, then the toolbar's texts are
    // updated; its frame redraws it while it plays or when it changed. Counted, and the test
    // hook runs first.
    void update();
    // One handed-over event: a video scene to the help panel, object data to the vision
    // object, the keyboard focus to the root frame. Main thread.
    void handOver(const Live::Event& event);
    // A pointer to this editor that is set to null when the editor is deleted.
    void addHolder(PelornEditor** holder) { holders.push_back(holder); }

    // Rebuilds the pattern page's instrument drop list; this form counts the calls.
    void updateInstrumentMenu() { ++instrumentMenuUpdates; }
    // The work of the first show, run once the splash has faded out; this form counts the calls.
    void onStart() { ++starts; }

    // The folders the file dialogs start in, as the preferences hold them.
    static constexpr size_t kFolderSize = 1024;
    char projectFolder[kFolderSize] = "/";
    char instrumentFolder[kFolderSize] = "/";
    char sampleFolder[kFolderSize] = "/";

    // The object-detection vision object that "O" lines feed.
    AI::Vision<AI::KespScene> vision;

    // The splash panel over the main frame; null when there is none.
    PelornSplashUI* splash = nullptr;
    int instrumentMenuUpdates = 0;
    int starts = 0;
    // The view given to open, the calls of update so far, and what each update runs first.
    void* openedView = nullptr;
    int updates = 0;
    std::function<void()> onUpdate;

    // The last key handed to each handler, and what the handlers answer.
    PelornKeyCode lastKeyDown;
    PelornKeyCode lastKeyUp;
    int keyDowns = 0;
    int keyUps = 0;
    bool keyAnswer = false;
    std::vector<PELORN_COMMAND> commands;
    std::vector<std::pair<int, int>> played;
    std::vector<int> pagesShown;
    // The order-list position the editor shows; -1 none.
    int32_t order = -1;
    int redraws = 0;

private:
    std::unique_ptr<PelornToolbarUI> ownToolbar;
    std::unique_ptr<VSTMainFrame> ownMainFrame;
    EditorView* editorView = nullptr;
    std::vector<PelornEditor**> holders;
};

} // namespace Qx
