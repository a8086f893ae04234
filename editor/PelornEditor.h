#pragma once
// The editor object: it binds to the running engine through the plug-in interface, owns the
// window machinery and routes keys to its pages. This form keeps the state the widget layer
// reads and writes and records the keys handed to it, answering what it is told to. Making one
// installs the calls through which the engine reaches the editor's page.
#include "ui/IEditor.h"
#include "ui/PelornToolbarUI.h"

#include <memory>
#include <vector>

namespace Qx {

class PelornSplashUI;

// The version number with two decimals ("1.25") into out (at least 16 bytes).
void VersionString(char* out, double version);

class PelornEditor : public IEditor
{
public:
    // plugin must not be null.
    explicit PelornEditor(IPlugin* plugin);
    // Unbinds itself from its plug-in and engine, whoever deletes it.
    ~PelornEditor() override;

    // The editor's periodic update of the formula requests. Drawing: the pending drawing objects
    // move into the drawn list of the shared object in order, clear and fade commands acting on
    // it. Main thread.
    void processParser();

    bool onKeyDown(PelornKeyCode key) override;
    bool onKeyUp(PelornKeyCode key) override;
    // Records the command.
    void dispatcher(PELORN_COMMAND command) override;
    // Marks the window shown; the toolbar's edit button shows pressed.
    void showEditor() override;
    void redraw() override { ++redraws; }
    // Builds the host toolbar once and hands it to the toolbar frame, unless the host is the
    // product's own application (its frame is then hidden).
    void open();
    // The toolbar's texts; its frame redraws it while it plays or when it changed.
    void update();

    // Rebuilds the pattern page's instrument drop list; this form counts the calls.
    void updateInstrumentMenu() { ++instrumentMenuUpdates; }
    // The work of the first show, run once the splash has faded out; this form counts the calls.
    void onStart() { ++starts; }

    // The splash panel over the main frame; null when there is none.
    PelornSplashUI* splash = nullptr;
    int instrumentMenuUpdates = 0;
    int starts = 0;

    // The last key handed to each handler, and what the handlers answer.
    PelornKeyCode lastKeyDown;
    PelornKeyCode lastKeyUp;
    int keyDowns = 0;
    int keyUps = 0;
    bool keyAnswer = false;
    std::vector<PELORN_COMMAND> commands;
    int redraws = 0;

private:
    std::unique_ptr<PelornToolbarUI> ownToolbar;
};

} // namespace Qx
