/*
 * Finds the view that an open instance offers and drives it through the functions of its factory
 * class. `openView` asks the instance for the class name, looks the class up in the registry and
 * has it make the view; the PluginView it returns passes calls on and releases the view at its
 * end. `renderView` runs the whole path for one picture: load, open, initialise, restore the song,
 * make the view, advance its clock, drain its queue and write the PNG.
 */
#include "tools/qxhost/ViewHost.h"

#include "platform/cocoa/ClassRegistry.h"
#include "platform/foundation/CoreFoundation.h"
#include "tools/qxhost/Host.h"
#include "tools/qxhost/SongArchive.h"

#include <cstring>

namespace QxHost {

namespace {
// Null, and text that does not fit the buffer with its terminator, both give an empty string.
std::string text(CFStringRef s)
{
    char buffer[1024];
    return s && CFStringGetCString(s, buffer, sizeof buffer, kCFStringEncodingUTF8) ? std::string(buffer)
                                                                                    : std::string();
}

// Keeps what follows the last slash, so a path ending in "/Lumivex.bundle" gives "Lumivex.bundle".
// A null URL or a path too long for the buffer gives an empty name.
std::string fileName(CFURLRef url)
{
    char buffer[4096];
    if (!url ||
        !CFURLGetFileSystemRepresentation(url, true, reinterpret_cast<uint8_t*>(buffer), sizeof buffer))
        return {};
    const char* slash = std::strrchr(buffer, '/');
    return slash ? slash + 1 : buffer;
}
} // namespace

PluginView::~PluginView()
{
    // Both are tested because `openView` also destroys half-made objects: one without a class when
    // the lookup fails, or one with a class but no view when the factory makes none.
    if (cls && platformView) cls->release(platformView);
}

unsigned PluginView::interfaceVersion() const
{
    return cls->interfaceVersion();
}

std::string PluginView::description() const
{
    const char* d = cls->description();
    return d ? d : "";
}

int PluginView::tick(uint64_t ms)
{
    return cls->advance(ms);
}

int PluginView::drain()
{
    return cls->drain();
}

bool PluginView::showHelp(const std::string& page)
{
    // The class may leave this entry null, which counts as having no help to show.
    return cls->showHelp && cls->showHelp(platformView, page.c_str());
}

void PluginView::key(bool down, const std::string& characters, uint16_t keyCode, uint32_t modifiers)
{
    cls->postKey(platformView, down, characters.c_str(), keyCode, modifiers);
}

bool PluginView::snapshot(const std::string& path) const
{
    return cls->snapshot(platformView, path.c_str());
}

bool PluginView::openWindow(const char* display, const std::string& title, std::string& error)
{
    char why[512] = {};
    // `openView` put the run loop on the test clock, where time moves only by `tick`; a window on
    // a desktop needs real time. The switch comes before the window opens and is not undone when
    // opening fails.
    cls->useTestClock(false);
    if (cls->openWindow(platformView, display, title.c_str(), why, sizeof why)) return true;
    error = why;
    return false;
}

int PluginView::runWindow(int timeoutMs, std::string& error)
{
    char why[512] = {};
    const int state = cls->runWindow(timeoutMs, why, sizeof why);
    // The state is returned in either case and `error` is touched only when there is a message, so
    // a caller should clear it beforehand to tell the two apart.
    if (why[0]) error = why;
    return state;
}

void PluginView::wakeWindow()
{
    cls->wakeWindow();
}

void PluginView::closeWindow()
{
    cls->closeWindow();
}

void PluginView::redrawWindow(bool toServer)
{
    cls->redrawWindow(toServer);
}

long PluginView::drawnPixels() const
{
    long drawn = 0;
    // One call reports both counts through its pointers; null stands for the count that is not
    // wanted here.
    cls->windowPixels(&drawn, nullptr);
    return drawn;
}

long PluginView::copiedPixels() const
{
    long copied = 0;
    cls->windowPixels(nullptr, &copied);
    return copied;
}

uint32_t PluginView::windowId() const
{
    return cls->windowId();
}

std::unique_ptr<PluginView> openView(Instance& instance, std::string& error)
{
    UInt32 size = 0;
    bool writable = false;
    AudioUnitCocoaViewInfo info{};
    if (instance.getPropertyInfo(kAudioUnitProperty_CocoaUI, kAudioUnitScope_Global, 0, &size, &writable) !=
            noErr ||
        size != sizeof info ||
        instance.getProperty(kAudioUnitProperty_CocoaUI, kAudioUnitScope_Global, 0, &info, &size) != noErr) {
        error = "the instance offers no view";
        return nullptr;
    }
    std::unique_ptr<PluginView> view(new PluginView);
    // Both names are copied into strings before the releases below: the property hands its URL and
    // class name to the caller, who has to release them.
    view->bundle = fileName(info.cocoaAUViewBundleLocation);
    view->name = text(info.cocoaAUViewClass[0]);
    if (info.cocoaAUViewBundleLocation) CFRelease(info.cocoaAUViewBundleLocation);
    if (info.cocoaAUViewClass[0]) CFRelease(info.cocoaAUViewClass[0]);
    view->cls = static_cast<const Platform::Cocoa::ViewFactoryClass*>(QxClassNamed(view->name.c_str()));
    if (!view->cls) {
        error = "no view class named \"" + view->name + "\"";
        return nullptr;
    }
    // The clock is switched before the factory runs, so that timers started while the view is
    // being made do not land on the real clock.
    view->cls->useTestClock(true);
    view->platformView = view->cls->uiViewForAudioUnit(instance.record(), 0, 0);
    if (!view->platformView) {
        error = "the view factory \"" + view->name + "\" made no view";
        return nullptr;
    }
    return view;
}

bool renderView(const std::string& bundle, uint64_t ms, const std::string& png, std::string& error,
                const Song* song, const std::string& helpPage)
{
    // Component, instance and view are locals in this order, so they are destroyed in reverse: the
    // view goes while its instance is still open, and the instance while its component is still
    // loaded.
    auto component = Component::load(bundle, error);
    if (!component) return false;
    auto instance = Instance::open(*component, error);
    if (!instance || instance->initialize() != noErr) {
        // Without an instance `open` has already given the reason, which must not be overwritten.
        if (instance) error = "the instance does not initialise";
        return false;
    }
    // The song goes in before the view is made, so the view starts from the restored state.
    if (song && !restoreSong(*instance, song->bytes, error, song->kind)) return false;
    auto view = openView(*instance, error);
    if (!view) return false;
    if (!helpPage.empty() && !view->showHelp(helpPage)) {
        error = "the view has no editor to show help in";
        return false;
    }
    view->tick(ms);
    // Work still queued after the clock has moved is run before the picture is taken.
    view->drain();
    if (!view->snapshot(png)) {
        error = "cannot write " + png;
        return false;
    }
    return true;
}

} // namespace QxHost
