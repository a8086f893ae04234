#pragma once
// The host's view of the plug-in: the view factory "Lumivex" that a host finds through the
// component's view property, and the view it returns. The view binds to the running component
// through its plug-in property, builds the editor on it, ticks it every 30 ms, hands it the
// window's keys and offers the editor view's full-screen switch. Main thread only.
#include "platform/audiounit/ParameterListener.h"
#include "platform/cocoa/RunLoop.h"
#include "platform/cocoa/View.h"

#include <cstdint>
#include <memory>
#include <string>

typedef struct _cairo cairo_t;
class EditorView;

namespace Qx {
class PelornEditor;
}

// Copies "<name>.ttf" from the "Fonts" resources of the component's bundle into the preferences
// folder (replacing an older copy) and registers the copy for this process. A missing font or a
// failed copy or registration is printed; false then.
bool ActivateFont(const char* name);
// Unregisters and deletes that copy when it exists; errors are printed.
bool DeactivateFont(const char* name);

class CocoaView : public Platform::Cocoa::View
{
public:
    // The descriptions of the listener failures, in the order of ListenerFailure.
    static const char* const kFailureDescriptions[7];

    explicit CocoaView(const Platform::Cocoa::NSRect& frame = {});
    // Stops the timer, removes the listener and deletes the editor it still holds.
    ~CocoaView() override;

    // Layer-backed, 24-bit window depth, first responder.
    void awakeFromNib();
    // Binds to the unit: reads its plug-in, builds the editor on the editor view, starts the
    // timer and the listener. A unit set before loses its listener first.
    void setAU(AudioUnit unit);

    // The timer's tick: leaves this view's own full screen, then updates the editor unless an
    // update is running.
    void onTimer();
    void stopTimer();
    // The 90° gradient from (60, 92, 110) at the bottom to (170, 187, 206) at the top.
    void drawRect(cairo_t* cr) const;

    bool isOpaque() const { return true; }
    bool acceptsFirstResponder() const { return true; }
    bool canBecomeKeyWindow() const { return true; }
    void handleMouseDown() {}
    void handleMouseUp() {}
    // The editor view is pinned to this view's edges: a new size lays the whole editor out anew.
    void setFrameSize(double width, double height) override;
    bool keyDown(const Platform::Cocoa::Event& event) override;
    bool keyUp(const Platform::Cocoa::Event& event) override;
    // The host's window closes only after the editor has asked about an unsaved song.
    bool shouldCloseWindow() override;

    // The editor view in or out of full screen, with the restore button.
    void toggleFullscreen();
    void iaFullscreen() { toggleFullscreen(); }
    // Leaves full screen.
    void iaClose();

    void addListeners();
    void removeListeners();
    // Reads parameter 0 and sets it again through the listener, as this view, and notifies.
    void synchronizeUIWithParameterValues();
    void parameterListener(void* object, const AudioUnitParameter* parameter, AudioUnitParameterValue value);

    // Draws the view at its frame's size: the gradient, the editor's root frame and the shown
    // overlay. What cr is clipped to is all that is drawn: the frame leaves out the controls
    // outside it.
    void drawContents(cairo_t* cr) const;
    // Whether the overlay shows: it changes without marking anything, so a window draws its
    // place every tick while it shows (and once after, where it was). The help pop-up's web
    // views mark themselves.
    bool showsExtras() const;
    // The overlay's place in this view.
    Platform::Cocoa::NSRect extrasPlace() const;
    // Writes a PNG of what drawContents draws.
    bool snapshot(const std::string& path) const;

    bool bUpdateLock = false;
    bool extrasShown = false;
    Platform::Cocoa::NSRect extrasShownAt{};
    Qx::PelornEditor* editor = nullptr;
    Platform::Cocoa::RunLoop::TimerId timer = 0;
    std::string timerUserInfo;
    AudioUnit mAU = nullptr;
    AudioUnitParameter mParameter;
    EditorView* editorView = nullptr; // outlet, a subview
    AUParameterListenerRef mParameterListener = nullptr;
    // What awakeFromNib set up.
    bool layerBacked = false;
    bool concurrentDrawing = true;
    int windowDepthLimit = 0;

private:
    // Owns the editor view the nib made.
    std::unique_ptr<EditorView> ownEditorView;
    friend bool buildCocoaViewNib(void* owner);
};

// The view factory class; its outlet receives the view the nib loads.
class Lumivex
{
public:
    static unsigned interfaceVersion() { return 0; }
    static const char* description() { return " Cocoa View"; }
    // Points the kit at the component's bundle, activates the fonts, loads the nib "CocoaView"
    // and binds the view to the unit. Null, with "Unable to load nib for view.", without a nib.
    std::unique_ptr<CocoaView> uiViewForAudioUnit(AudioUnit unit, double width, double height);

    CocoaView* uiFreshlyLoadedView = nullptr;
};

// Builds the nib "CocoaView" for a Lumivex owner: the view and its editor view.
bool buildCocoaViewNib(void* owner);
