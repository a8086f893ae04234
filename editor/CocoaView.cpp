/*
 * Puts the editor into a view that audio unit hosts obtain through a class registered when the
 * library loads. The factory loads the nib, which builds the view and its editor view, and setAU
 * then asks the audio unit for its plug-in and opens an editor on it. From there a repeating timer
 * drives updates and redraws, and key events are passed to the editor. drawContents paints the
 * layers for both the window and snapshots. The view deletes the editor on its way out unless the
 * plug-in did so first.
 */
#include "editor/CocoaView.h"

#include "base/IPlugin.h"
#include "base/System.h"
#include "component/PelornPlugin.h"
#include "editor/PelornEditor.h"
#include "platform/cocoa/ClassRegistry.h"
#include "platform/cocoa/Event.h"
#include "platform/cocoa/HostWindow.h"
#include "platform/cocoa/Nib.h"
#include "platform/foundation/Assertion.h"
#include "platform/foundation/CoreFoundation.h"
#include "platform/graphics/Fonts.h"
#include "platform/graphics/PNG.h"
#include "platform/vstgui/BundleRef.h"
#include "platform/vstgui/CDrawContext.h"
#include "platform/vstgui/CFrame.h"
#include "platform/vstgui/KeyCodes.h"
#include "ui/EditorView.h"
#include "ui/IFrame.h"
#include "ui/KeyTranslation.h"
#include "ui/Overlay.h"
#include "ui/VSTDrawContext.h"
#include "ui/VSTMainFrame.h"

#include <cairo.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <system_error>

namespace {

constexpr const char* kFile = "CocoaView.m";
constexpr uint32_t kTimerMs = 30;
constexpr Float32 kListenerInterval = 0.1f;

// The values index kFailureDescriptions, so both must keep the same order and the same length.
enum ListenerFailure
{
    kAddCreate,
    kAddParameter,
    kRemoveParameter,
    kRemoveDispose,
    kSyncRead,
    kSyncSet,
    kSyncNotify,
};

// The caller passes its own __LINE__, since taking it here would report this function for every
// failure.
void check(OSStatus status, const char* method, ListenerFailure which, int line)
{
    if (status != noErr)
        Platform::Foundation::handleFailure(method, kFile, line, CocoaView::kFailureDescriptions[which]);
}

void ParameterListenerDispatcher(void* refCon, void* object, const AudioUnitParameter* parameter,
                                 AudioUnitParameterValue value)
{
    // refCon is the view that addListeners passed in, so the listener must be disposed of before
    // the view goes.
    static_cast<CocoaView*>(refCon)->parameterListener(object, parameter, value);
}

// The copy of a font in the preferences folder; empty when there is no such folder.
std::string fontCopyPath(const char* name)
{
    std::string path;
    // Activating and deactivating both build the path here, so they agree on which file is the
    // copy.
    if (!name || !Qx::System::GetPreferencesPath(path, (std::string(name) + ".ttf").c_str())) return {};
    return path;
}

// Other editors, in this process or others, may have the copy mapped: a copy rewritten in place
// would pull the bytes from under them (a bus error in the font renderer). A copy that is already
// the bundle's is left alone, and a new one is written beside it and renamed over it, so that
// those mappings keep the old file.
bool refreshFontCopy(const std::string& source, const std::string& target, std::error_code& ec)
{
    namespace fs = std::filesystem;
    const auto size = fs::file_size(source, ec);
    if (ec) return false;
    const auto time = fs::last_write_time(source, ec);
    if (ec) return false;
    // A target that does not exist yet is normal, so its error goes to a separate code and does
    // not reach the caller.
    std::error_code probe;
    if (fs::file_size(target, probe) == size && !probe && fs::last_write_time(target, probe) == time &&
        !probe)
        return true;
    // The name starts with the target's own path, so the temporary file lies in the same folder
    // and the rename stays within one file system, where it replaces the target in one step.
    std::string temporary;
    if (!Qx::System::ReserveUniqueFile(temporary, target + ".", nullptr)) {
        // errno has to be read before another call can change it.
        ec = std::error_code(errno, std::generic_category());
        return false;
    }
    fs::copy_file(source, temporary, fs::copy_options::overwrite_existing, ec);
    if (!ec) fs::permissions(temporary, fs::status(source, ec).permissions(), ec);
    // The comparison above relies on this time: without it the copy would look out of date and be
    // rewritten at every activation. It is set after the copying, which would otherwise change it.
    if (!ec) fs::last_write_time(temporary, time, ec);
    if (!ec) fs::rename(temporary, target, ec);
    // Removal reports into probe, so that ec still holds the error that stopped the copy.
    if (ec) fs::remove(temporary, probe);
    return !ec;
}

std::string urlPath(CFURLRef url)
{
    char buffer[4096];
    // A path that does not fit the buffer gives an empty string, which ActivateFont reports as
    // having no place for the font.
    return CFURLGetFileSystemRepresentation(url, true, reinterpret_cast<uint8_t*>(buffer), sizeof buffer)
               ? std::string(buffer)
               : std::string();
}

// The component's bundle, found by its identifier.
CFBundleRef componentBundle()
{
    // The bundle comes from a Get function, so the caller does not own it and must not release it.
    return CFBundleGetBundleWithIdentifier(CFStringMakeConstant(Qx::System::kBundleIdentifier));
}

} // namespace

// Fonts -----------------------------------------------------------------------------------------

bool ActivateFont(const char* name)
{
    if (!name) return false;
    // A Copy function hands over ownership, so the URL is released as soon as its path has been
    // taken.
    CFURLRef url = CFBundleCopyResourceURL(componentBundle(), CFStringMakeConstant(name),
                                           CFStringMakeConstant("ttf"), CFStringMakeConstant("Fonts"));
    if (!url) {
        std::fprintf(stderr, "ActivateFont: no font file %s.ttf in the bundle's Fonts\n", name);
        return false;
    }
    const std::string source = urlPath(url);
    CFRelease(url);
    const std::string target = fontCopyPath(name);
    if (source.empty() || target.empty()) {
        std::fprintf(stderr, "ActivateFont: no place for %s.ttf\n", name);
        return false;
    }
    std::error_code ec;
    if (!refreshFontCopy(source, target, ec)) {
        std::fprintf(stderr, "ActivateFont: cannot copy %s to %s: %s\n", source.c_str(), target.c_str(),
                     ec.message().c_str());
        return false;
    }
    std::string error;
    // The copy in the preferences folder is registered, not the bundle's file, so DeactivateFont
    // has to unregister that same path.
    if (!Platform::Graphics::registerFontFile(target, error)) {
        std::fprintf(stderr, "ActivateFont: %s\n", error.c_str());
        return false;
    }
    return true;
}

// Unregisters before deleting. A failure to unregister is only logged and the copy is still
// removed; the result tells whether a file was deleted.
bool DeactivateFont(const char* name)
{
    const std::string path = fontCopyPath(name);
    std::error_code ec;
    if (path.empty() || !std::filesystem::exists(path, ec)) return false;
    std::string error;
    if (!Platform::Graphics::unregisterFontFile(path, error))
        std::fprintf(stderr, "DeactivateFont: %s\n", error.c_str());
    return std::filesystem::remove(path, ec);
}

// CocoaView -------------------------------------------------------------------------------------

const char* const CocoaView::kFailureDescriptions[7] = {
    "[CocoaView _addListeners] AUListenerCreate()",
    "[CocoaView _addListeners] AUListenerAddParameter()",
    "[CocoaView _removeListeners] AUListenerRemoveParameter()",
    "[CocoaView _removeListeners] AUListenerDispose()",
    "[CocoaView synchronizeUIWithParameterValues] (x.1)",
    "[CocoaView synchronizeUIWithParameterValues] (x.2)",
    "[CocoaView synchronizeUIWithParameterValues] (x.3)",
};

CocoaView::CocoaView(const Platform::Cocoa::NSRect& frame) : View(frame) {}

CocoaView::~CocoaView()
{
    // The timer callback and the listener both hold this view's address, so they stop before
    // anything is torn down.
    stopTimer();
    removeListeners();
    // An editor the plug-in deleted first has cleared this pointer.
    if (Qx::PelornEditor* e = editor) {
        // Cleared first, so that nothing reached while the editor is being deleted finds it
        // through this view.
        editor = nullptr;
        delete e;
    }
}

void CocoaView::awakeFromNib()
{
    layerBacked = true;
    concurrentDrawing = false;
    windowDepthLimit = 520; // 24-bit RGB, not dynamic
    Platform::Cocoa::makeFirstResponder(this);
}

void CocoaView::setAU(AudioUnit unit)
{
    // The old listener must go while mParameter still names the old unit, because removal uses it.
    if (mAU) removeListeners();
    mAU = unit;
    mParameter = AudioUnitParameter{unit, 0, kAudioUnitScope_Global, 0};

    Qx::IPlugin* plugin = nullptr;
    UInt32 size = 0;
    bool writable = false;
    // The pointer is used only if both calls succeed with exactly a pointer's size. A unit that
    // does not offer this property leaves the view without an editor, showing its background. An
    // editor that already exists is kept.
    if (AudioUnitGetPropertyInfo(unit, Qx::PelornPlugin::kPropertyPlugin, kAudioUnitScope_Global, 0, &size,
                                 &writable) == noErr &&
        size == sizeof plugin &&
        AudioUnitGetProperty(unit, Qx::PelornPlugin::kPropertyPlugin, kAudioUnitScope_Global, 0, &plugin,
                             &size) == noErr &&
        size == sizeof plugin && plugin && !editor) {
        editor = new Qx::PelornEditor(plugin);
        // The plug-in deletes the editor if it goes first; the editor then clears this pointer.
        plugin->setEditor(editor);
        editor->addHolder(&editor);
        editor->open(this);
        if (editorView) {
            editorView->setEditor(editor);
            editor->initEditor(editorView);
        }
    }

    // A second setAU keeps the running timer, so updates do not double up.
    if (!timer) {
        timerUserInfo = "Refresh";
        timer = Platform::Cocoa::RunLoop::main().addTimer(kTimerMs, true, [this] { onTimer(); });
    }
    // The listener must exist before the synchronising call, which passes it on as the sender.
    addListeners();
    synchronizeUIWithParameterValues();
}

void CocoaView::onTimer()
{
    // The editor view goes full screen, never this view.
    if (isInFullScreenMode()) exitFullScreenMode();
    if (editor && !bUpdateLock) {
        // If update() runs the event loop itself, the timer can fire again inside it; the flag
        // makes that nested tick skip the update.
        bUpdateLock = true;
        editor->update();
        bUpdateLock = false;
    }
    const bool extras = showsExtras();
    const Platform::Cocoa::NSRect at = extras ? extrasPlace() : Platform::Cocoa::NSRect{};
    // A visible overlay is redrawn at each tick, and only its own rectangle is marked.
    if (extras) setNeedsDisplayInRect(at);
    // Where it showed before, when it went or moved.
    if (extrasShown && !(at == extrasShownAt)) setNeedsDisplayInRect(extrasShownAt);
    extrasShown = extras;
    extrasShownAt = at;
}

// Call only when showsExtras() is true, as neither pointer is checked here. The overlay's frame is
// relative to the editor view: a view at 10, 20 and an overlay at 100, 50 give 110, 70.
Platform::Cocoa::NSRect CocoaView::extrasPlace() const
{
    const Platform::Cocoa::NSRect ev = editorView->frame();
    const Platform::Cocoa::NSRect o = editorView->getOverlay()->frame();
    return {ev.x + o.x, ev.y + o.y, o.width, o.height};
}

bool CocoaView::showsExtras() const
{
    if (!editorView || editorView->isHidden()) return false;
    const Overlay* overlay = editorView->getOverlay();
    return overlay && editorView->isOverlayVisible() && !overlay->isHidden();
}

void CocoaView::stopTimer()
{
    if (timer) Platform::Cocoa::RunLoop::main().removeTimer(timer);
    // Zero means no timer, so a second call does nothing and setAU can start a new one.
    timer = 0;
}

void CocoaView::drawRect(cairo_t* cr) const
{
    const Platform::Cocoa::NSRect b = bounds();
    // The gradient line runs from y = height to 0, so the darker first stop lies at y = height.
    cairo_pattern_t* gradient = cairo_pattern_create_linear(0, b.height, 0, 0);
    cairo_pattern_add_color_stop_rgb(gradient, 0, 60 / 255.0, 92 / 255.0, 110 / 255.0);
    cairo_pattern_add_color_stop_rgb(gradient, 1, 170 / 255.0, 187 / 255.0, 206 / 255.0);
    cairo_save(cr);
    cairo_rectangle(cr, b.x, b.y, b.width, b.height);
    cairo_set_source(cr, gradient);
    cairo_fill(cr);
    cairo_restore(cr);
    cairo_pattern_destroy(gradient);
}

void CocoaView::setFrameSize(double width, double height)
{
    View::setFrameSize(width, height);
    // Before the nib has attached an editor view, only this view's own size changes.
    if (!editorView) return;
    editorView->setFrameOrigin(0, 0);
    editorView->setFrameSize(width, height);
    setNeedsDisplay();
}

bool CocoaView::keyDown(const Platform::Cocoa::Event& event)
{
    VstKeyCode code = VSTGUI::CreateVstKeyCodeFromNSEvent(event);
    return Qx::keyDownToEditor(editor, code);
}

bool CocoaView::shouldCloseWindow()
{
    // Without an editor there is nothing to confirm, so the window may close.
    return !editor || editor->confirmClose();
}

bool CocoaView::keyUp(const Platform::Cocoa::Event& event)
{
    const VstKeyCode code = VSTGUI::CreateVstKeyCodeFromNSEvent(event);
    return Qx::keyUpToEditor(editor, code);
}

void CocoaView::toggleFullscreen()
{
    if (editorView) editorView->toggleFullscreen();
}

void CocoaView::iaClose()
{
    if (editorView) editorView->iaClose();
}

void CocoaView::addListeners()
{
    check(AUListenerCreate(&ParameterListenerDispatcher, this, &Platform::Cocoa::RunLoop::main(), "default",
                           kListenerInterval, &mParameterListener),
          "-[CocoaView _addListeners]", kAddCreate, __LINE__);
    // The null object and this parameter identify the registration; removeListeners has to pass
    // the same pair.
    check(AUListenerAddParameter(mParameterListener, nullptr, &mParameter), "-[CocoaView _addListeners]",
          kAddParameter, __LINE__);
}

void CocoaView::removeListeners()
{
    if (!mParameterListener) return;
    check(AUListenerRemoveParameter(mParameterListener, nullptr, &mParameter),
          "-[CocoaView _removeListeners]", kRemoveParameter, __LINE__);
    check(AUListenerDispose(mParameterListener), "-[CocoaView _removeListeners]", kRemoveDispose, __LINE__);
    // Null marks the listener as gone, so a later call, such as the destructor's, returns early.
    mParameterListener = nullptr;
}

void CocoaView::synchronizeUIWithParameterValues()
{
    const char* method = "-[CocoaView synchronizeUIWithParameterValues]";
    AudioUnitParameterValue value = 0;
    check(AudioUnitGetParameter(mAU, 0, kAudioUnitScope_Global, 0, &value), method, kSyncRead, __LINE__);
    // Naming this listener as the sender keeps its own callback from being triggered by the
    // change.
    check(AUParameterSet(mParameterListener, this, &mParameter, value, 0), method, kSyncSet, __LINE__);
    check(AUParameterListenerNotify(mParameterListener, this, &mParameter), method, kSyncNotify, __LINE__);
}

void CocoaView::parameterListener(void*, const AudioUnitParameter*, AudioUnitParameterValue) {}

// Paints from back to front: background, editor pages, help, overlay. A window and snapshot() both
// come through here, so they show the same layers.
void CocoaView::drawContents(cairo_t* cr) const
{
    drawRect(cr);
    if (editorView && !editorView->isHidden()) {
        const Platform::Cocoa::NSRect ev = editorView->frame();
        Qx::IFrame* root = editor && editor->mainFrame ? editor->mainFrame->root() : nullptr;
        // The editor's pages under a help page that covers all that is to be drawn wait.
        double x0 = 0, y0 = 0, x1 = 0, y1 = 0;
        // The clip is in this view's coordinates, while helpCovers takes the editor view's, hence
        // the subtraction of its origin.
        cairo_clip_extents(cr, &x0, &y0, &x1, &y1);
        const bool covered = editorView->helpCovers({x0 - ev.x, y0 - ev.y, x1 - x0, y1 - y0});
        if (root && root->ptr() && !covered) {
            cairo_save(cr);
            // Pages draw from 0, 0. The shift is undone before drawHelp, which is given the origin
            // itself and would otherwise be moved twice.
            cairo_translate(cr, ev.x, ev.y);
            VSTGUI::CDrawContext context(cr, VSTGUI::CRect(0, 0, ev.width, ev.height));
            root->ptr()->paint(&context);
            cairo_restore(cr);
        }
        editorView->drawHelp(cr, ev.x, ev.y);
        Overlay* overlay = editorView->getOverlay();
        if (overlay && editorView->isOverlayVisible() && !overlay->isHidden()) {
            // The overlay first draws into its own picture, which is then laid over the view at
            // the overlay's place.
            overlay->drawRect();
            auto* picture = overlay->drawable();
            auto* source = picture ? static_cast<cairo_t*>(picture->getSystemContext()) : nullptr;
            if (source) {
                // Pending drawing must reach the surface before it is read as a source.
                cairo_surface_flush(cairo_get_target(source));
                const Platform::Cocoa::NSRect o = overlay->frame();
                cairo_set_source_surface(cr, cairo_get_target(source), ev.x + o.x, ev.y + o.y);
                cairo_paint(cr);
            }
        }
    }
}

bool CocoaView::snapshot(const std::string& path) const
{
    const int w = int(frame().width), h = int(frame().height);
    if (w <= 0 || h <= 0) return false;
    cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_RGB24, w, h);
    cairo_t* cr = cairo_create(surface);
    drawContents(cr);
    // The context goes before saving, and the surface is kept alive by its own reference until the
    // file is written.
    cairo_destroy(cr);
    std::string error;
    const bool saved = Platform::Graphics::savePNG(surface, path, error);
    cairo_surface_destroy(surface);
    if (!saved) std::fprintf(stderr, "%s\n", error.c_str());
    return saved;
}

// The nib and the factory -----------------------------------------------------------------------

bool buildCocoaViewNib(void* owner)
{
    // owner arrives untyped, so this nib may be loaded only with a Lumivex as its owner.
    auto* factory = static_cast<Lumivex*>(owner);
    if (!factory) return false;
    constexpr double kWidth = 1024, kHeight = 700;
    auto* view = new CocoaView(Platform::Cocoa::NSRect{0, 0, kWidth, kHeight});
    // ownEditorView holds the ownership; editorView is the plain pointer that the drawing and
    // event code uses.
    view->ownEditorView = std::make_unique<EditorView>(Platform::Cocoa::NSRect{0, 0, kWidth, kHeight});
    view->editorView = view->ownEditorView.get();
    // The help panel's width constraint: docked at the right, it leaves the grid 60 % of the view.
    view->editorView->setHelpWidth(EditorView::kDefaultHelpWidth);
    view->addSubview(view->editorView);
    view->awakeFromNib();
    // The view is handed over as a raw pointer, and uiViewForAudioUnit takes ownership of it.
    factory->uiFreshlyLoadedView = view;
    return true;
}

// The requested size is ignored: the view starts at the nib's 1024 by 700. A font that fails to
// activate is only logged and does not stop the view from opening.
std::unique_ptr<CocoaView> Lumivex::uiViewForAudioUnit(AudioUnit unit, double, double)
{
    VSTGUI::gBundleRef = componentBundle();
    ActivateFont("Quorvalen");
    ActivateFont("guido2");
    // Cleared so that a view from an earlier load cannot pass for the result of this one.
    uiFreshlyLoadedView = nullptr;
    if (!Platform::Cocoa::loadNib("CocoaView", this) || !uiFreshlyLoadedView) {
        std::printf("Unable to load nib for view.\n");
        std::fflush(stdout);
        return nullptr;
    }
    std::unique_ptr<CocoaView> view(uiFreshlyLoadedView);
    // From here the unique_ptr is the sole owner, so the factory must not keep the address.
    uiFreshlyLoadedView = nullptr;
    view->setAU(unit);
    return view;
}

// The class as hosts find it --------------------------------------------------------------------

namespace {

Platform::Cocoa::View* makeView(AudioComponentPlugInInterface* unit, double width, double height)
{
    Lumivex factory;
    // The factory is only needed during the call. The caller owns the returned view and gives it
    // back through releaseView; null means the nib did not load.
    return factory.uiViewForAudioUnit(unit, width, height).release();
}

void releaseView(Platform::Cocoa::View* view)
{
    // The cast restores the type that makeView created; deleting null does nothing.
    delete static_cast<CocoaView*>(view);
}

void postKey(Platform::Cocoa::View* view, bool down, const char* characters, uint16_t keyCode,
             uint32_t modifiers)
{
    Platform::Cocoa::postEvent(
        view, Platform::Cocoa::keyEvent(down, characters ? characters : "", keyCode, modifiers));
}

bool snapshotView(Platform::Cocoa::View* view, const char* path)
{
    return view && path && static_cast<CocoaView*>(view)->snapshot(path);
}

void copyError(const std::string& text, char* error, unsigned size)
{
    // Text that is too long is cut to size - 1 characters and still terminated; a null or empty
    // buffer is left alone.
    if (error && size) std::snprintf(error, size, "%s", text.c_str());
}

bool openWindow(Platform::Cocoa::View* view, const char* display, const char* title, char* error,
                unsigned size)
{
    auto* cocoa = static_cast<CocoaView*>(view);
    std::string why;
    const bool opened = Platform::Cocoa::openViewWindow(
        view, display, title ? title : "",
        [cocoa](cairo_t* cr, const Platform::Cocoa::NSRect&) { cocoa->drawContents(cr); }, why);
    if (!opened) copyError(why, error, size);
    return opened;
}

bool showHelpPage(Platform::Cocoa::View* view, const char* page)
{
    auto* cocoa = static_cast<CocoaView*>(view);
    Qx::PelornEditor* editor = cocoa ? cocoa->editor : nullptr;
    // Help needs an open editor with a main frame; false means that no page was requested.
    if (!editor || !editor->mainFrame || !page) return false;
    editor->mainFrame->help(page, 0);
    return true;
}

int runWindow(int timeoutMs, char* error, unsigned size)
{
    std::string why;
    const int state = Platform::Cocoa::runViewWindow(timeoutMs, why);
    // The message is copied whenever there is one, whatever the state, so callers should judge by
    // the returned state.
    if (!why.empty()) copyError(why, error, size);
    return state;
}

// The entries are matched by position, so their order must follow the fields of ViewFactoryClass.
// The lambdas capture nothing, which lets them serve as plain function pointers.
const Platform::Cocoa::ViewFactoryClass kLumivexClass{
    &Lumivex::interfaceVersion,
    &Lumivex::description,
    &makeView,
    &releaseView,
    [](bool on) { Platform::Cocoa::RunLoop::main().useTestClock(on); },
    [](uint64_t ms) { return Platform::Cocoa::RunLoop::main().advance(ms); },
    [] { return Platform::Cocoa::RunLoop::main().drain(); },
    &postKey,
    &snapshotView,
    &openWindow,
    &runWindow,
    &Platform::Cocoa::wakeViewWindow,
    &Platform::Cocoa::closeViewWindow,
    &Platform::Cocoa::viewWindowId,
    &Platform::Cocoa::redrawViewWindow,
    &showHelpPage,
    &Platform::Cocoa::viewWindowPixels,
};

// Registered while the library that holds this code is loaded.
struct Registration
{
    Registration()
    {
        // The nib is registered before the class, so whoever finds the class can already load its
        // view.
        Platform::Cocoa::registerNib("CocoaView", &buildCocoaViewNib);
        QxClassRegister("Lumivex", &kLumivexClass);
    }
    // The class must no longer be found once the library unloads, as its table points into this
    // code.
    ~Registration() { QxClassUnregister("Lumivex", &kLumivexClass); }
} gRegistration;

} // namespace

// What a library that carries the host view links by name, so that the registration above
// comes along.
extern "C" const void* QxLumivexClass()
{
    return &kLumivexClass;
}
