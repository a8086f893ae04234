#pragma once
// The host's side of the plug-in's view: asks an open instance for its view (bundle and class),
// finds the view-factory class by name in the process's class registry, makes the view and
// drives it: ticks on the view's test clock, keys, pictures. Main thread only.
#include "tools/qxhost/HostLibrary.h"

#include <cstdint>
#include <memory>
#include <string>

namespace Platform::Cocoa {
class View;
struct ViewFactoryClass;
} // namespace Platform::Cocoa

namespace QxHost {

struct Song;

class PluginView
{
public:
    ~PluginView();
    PluginView(const PluginView&) = delete;
    PluginView& operator=(const PluginView&) = delete;

    // The view bundle's file name ("Lumivex.bundle") and the class name the instance gave.
    const std::string& bundleName() const { return bundle; }
    const std::string& className() const { return name; }
    unsigned interfaceVersion() const;
    std::string description() const;
    Platform::Cocoa::View* view() const { return platformView; }

    // Moves the view's test clock forward, firing its timers; how many fired.
    int tick(uint64_t ms);
    // Runs the view's queued events and blocks; how many ran.
    int drain();
    // Posts a key to the view; the next drain delivers it.
    void key(bool down, const std::string& characters, uint16_t keyCode, uint32_t modifiers);
    // Shows a help page in the editor's help pop-up; false when the view has no editor.
    bool showHelp(const std::string& page);
    // A PNG of the view as it shows now.
    bool snapshot(const std::string& path) const;

    // On a desktop: the view's run loop back on the real clock, the view in a top-level window
    // of the X display (null: DISPLAY), and one turn of its run loop at a time (the window's
    // state after it, as Platform::Cocoa::ViewWindowState). wakeWindow is safe in a signal
    // handler.
    bool openWindow(const char* display, const std::string& title, std::string& error);
    int runWindow(int timeoutMs, std::string& error);
    void wakeWindow();
    void closeWindow();
    uint32_t windowId() const;
    // Repaints the whole window: the back buffer only, or through to the server.
    void redrawWindow(bool toServer);
    // What the window's last repaint drew anew and copied to the server, in pixels.
    long drawnPixels() const;
    long copiedPixels() const;

private:
    friend std::unique_ptr<PluginView> openView(Instance&, std::string&);
    PluginView() = default;

    const Platform::Cocoa::ViewFactoryClass* cls = nullptr;
    Platform::Cocoa::View* platformView = nullptr;
    std::string bundle;
    std::string name;
};

// The instance's view, its run loop switched to the test clock first. Null with a sentence in
// error when the instance has no view property, the class is unknown or the factory gives no
// view.
std::unique_ptr<PluginView> openView(Instance& instance, std::string& error);

// Loads the bundle, opens an instance (given the song when there is one) and its view, shows the
// help page when one is given, ticks it for ms and writes its PNG; false with a sentence in
// error when any step fails.
bool renderView(const std::string& bundle, uint64_t ms, const std::string& png, std::string& error,
                const Song* song = nullptr, const std::string& helpPage = "");

} // namespace QxHost
