#pragma once
// The editor object as the widget layer reaches it: the editor's key handlers and the state the
// frames and panels read and write. The editor shell implements it; its help panel controller
// implements IHelp. Main thread only.
#include "base/PelornCommandScheme.h"
#include "base/PelornKeyCode.h"
#include "engine/Live.h"

#include <cstdint>

namespace Qx {

class IFrame;
class IOverlay;
class Pelorn;
class PelornOutputStage;
class PelornTransport;
class IPlugin;
class PelornPage;
class PelornToolbarUI;
class PelornUI;
class VSTMainFrame;

// The help panel controller, as the main frame drives it.
class IHelp
{
public:
    virtual ~IHelp() = default;
    // Writes the generated page into the file at path; false when it writes nothing.
    virtual bool generate(const char* path, const char* page) const = 0;
    // The part the host view shows as the help overlay.
    virtual IOverlay* overlayPart() = 0;

    // A help page's text command: parsed into the object's own event and passed on.
    void event(const char* text)
    {
        parsed = text;
        event(&parsed);
    }
    // What the help panel does with a page's event; nothing here.
    virtual void event(const Live::Event*) {}

    bool visible = false;
    bool overlay = false;

private:
    // Held here, not on the stack: an event is over 4 KB.
    Live::Event parsed;
};

class IEditor
{
public:
    // The number of the editor's current page: 1 while the pattern editor page is shown.
    static int32_t currentPage;

    IEditor() = default;
    IEditor(const IEditor&) = delete;
    IEditor& operator=(const IEditor&) = delete;
    virtual ~IEditor() = default;

    // True when the key was used.
    virtual bool onKeyDown(PelornKeyCode key) = 0;
    virtual bool onKeyUp(PelornKeyCode key) = 0;
    // Runs a command of the editor; true when the editor took it.
    virtual bool dispatcher(PELORN_COMMAND) { return false; }
    // Shows the editor window.
    virtual void showEditor() {}
    // Asks for the editor window to be drawn again.
    virtual void redraw() {}

    // The engine's transport and output stage as the widgets read them: the engine's, else the
    // stand-ins set below (an editor shown without an engine, a test); null when neither.
    PelornTransport* transport() const;
    PelornOutputStage* outputStage() const;

    Pelorn* engine = nullptr;
    PelornTransport* transportStandIn = nullptr;
    PelornOutputStage* outputStandIn = nullptr;
    IPlugin* plugin = nullptr;
    // Null before the editor window is built.
    VSTMainFrame* mainFrame = nullptr;
    // The pattern editor page: the only page a main frame shows.
    PelornPage* page = nullptr;
    // The panel holding the keyboard focus.
    PelornUI* focus = nullptr;
    IHelp* help = nullptr;
    // The host toolbar and the frame that shows it (none inside the stand-alone host).
    PelornToolbarUI* toolbar = nullptr;
    IFrame* toolbarFrame = nullptr;
    uint8_t octave = 0;     // 0..9
    int32_t instrument = 0; // 0..262
    int32_t sample = 1;     // 1..2000
    // Set while a pop-up menu shows, so that the editor ignores key presses meanwhile.
    bool menuOpen = false;
    // Set while the editor window is shown.
    bool editorShown = false;
};

} // namespace Qx
