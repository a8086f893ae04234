// The host view: the factory, fonts, binding to a running component, the 30 ms timer, keys on
// the "gb" layout, the listener's failures, the gradient and the editor's lifetime in both
// closing orders. The component is linked directly and opened through its factory record.
#include "base/KeyboardMap.h"
#include "base/System.h"
#include "component/PelornPlugin.h"
#include "editor/CocoaView.h"
#include "editor/PelornEditor.h"
#include "editor/PelornSplashUI.h"
#include "pattern/PelornPatternEditorUI.h"
#include "platform/audiounit/MusicDeviceFactory.h"
#include "platform/audiounit/Registry.h"
#include "platform/cocoa/BackingStore.h"
#include "platform/cocoa/Event.h"
#include "platform/cocoa/Input.h"
#include "platform/cocoa/Nib.h"
#include "platform/foundation/Bundle.h"
#include "platform/graphics/Fonts.h"
#include "platform/graphics/PNG.h"
#include "platform/metal/Metal.h"
#include "platform/vstgui/KeyCodes.h"
#include "platform/webkit/WebView.h"
#include "tests/support/Drawing.h"
#include "tests/support/Panels.h"
#include "tests/support/TempDir.h"
#include "ui/EditorView.h"
#include "ui/IDrawContext.h"
#include "ui/IOverlay.h"
#include "ui/KeyTranslation.h"
#include "ui/Overlay.h"
#include "ui/VSTMainFrame.h"

#include <cairo.h>
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;
using Platform::AudioUnit::Call;
using Platform::Cocoa::RunLoop;

// A unit whose plug-in property cannot be read (status) or has the wrong size; its parameter
// calls work.
struct BrokenUnit
{
    static inline bool wrongSize = false;
    static OSStatus info(void*, AudioUnitPropertyID, AudioUnitScope, AudioUnitElement, UInt32* size, bool*)
    {
        if (!wrongSize) return kAudioUnitErr_InvalidProperty;
        *size = 4;
        return noErr;
    }
    static OSStatus get(void*, AudioUnitPropertyID, AudioUnitScope, AudioUnitElement, void*, UInt32*)
    {
        return kAudioUnitErr_InvalidProperty;
    }
    static OSStatus getParameter(void*, AudioUnitParameterID, AudioUnitScope, AudioUnitElement,
                                 AudioUnitParameterValue* v)
    {
        *v = 0;
        return noErr;
    }
    static OSStatus setParameter(void*, AudioUnitParameterID, AudioUnitScope, AudioUnitElement,
                                 AudioUnitParameterValue, UInt32)
    {
        return noErr;
    }
    static AudioComponentMethod lookup(SInt16 s)
    {
        switch (s) {
        case kAudioUnitGetPropertyInfoSelect:
            return reinterpret_cast<AudioComponentMethod>(&info);
        case kAudioUnitGetPropertySelect:
            return reinterpret_cast<AudioComponentMethod>(&get);
        case kAudioUnitGetParameterSelect:
            return reinterpret_cast<AudioComponentMethod>(&getParameter);
        case kAudioUnitSetParameterSelect:
            return reinterpret_cast<AudioComponentMethod>(&setParameter);
        default:
            return nullptr;
        }
    }
};

class CocoaViewTest : public ::testing::Test
{
protected:
    CocoaViewTest()
    {
        RunLoop::main().reset();
        RunLoop::main().useTestClock(true);
        Platform::Cocoa::resetInputState();
        // A component bundle of the test's own with the two fonts.
        const std::string fonts = bundle + "/Contents/Resources/Fonts";
        fs::create_directories(fonts);
        for (const char* font : {"Quorvalen.ttf", "guido2.ttf"})
            fs::copy_file(Platform::Foundation::bundleResourceFolder() + "/Fonts/" + font,
                          fonts + "/" + font);
        QxBundleRegister(Qx::System::kBundleIdentifier, bundle.c_str());
        instance.component = component;
        record = ausdk::MusicDeviceFactory<Qx::PelornPlugin>::Factory(&Qx::PelornPlugin::kDescription);
        EXPECT_EQ(record->Open(record, &instance), noErr);
    }

    ~CocoaViewTest() override
    {
        view.reset();
        closeInstance();
        // The font copies live in this test's folder, which goes with it: a registration left
        // behind would have later tests draw with a font file that no longer exists.
        DeactivateFont("Quorvalen");
        DeactivateFont("guido2");
        Platform::AudioUnit::clearFailures();
        Platform::Cocoa::setNibFails("CocoaView", false);
        QxBundleUnregister(Qx::System::kBundleIdentifier);
        AudioComponentUnregister(component);
        RunLoop::main().reset();
        RunLoop::main().useTestClock(false);
        Platform::Cocoa::resetEventState();
        Platform::Cocoa::resetInputState();
    }

    void closeInstance()
    {
        if (record) record->Close(record);
        record = nullptr;
    }

    Qx::IPlugin* plugin() const
    {
        Qx::IPlugin* p = nullptr;
        UInt32 size = sizeof p;
        EXPECT_EQ(AudioUnitGetProperty(record, Qx::PelornPlugin::kPropertyPlugin, kAudioUnitScope_Global, 0,
                                       &p, &size),
                  noErr);
        return p;
    }

    void open()
    {
        view = Lumivex().uiViewForAudioUnit(record, 0, 0);
        ASSERT_TRUE(view);
    }

    // The editor's clock reads the run loop's time while this lives, as it reads the real time
    // in a window: the tick's redraw limit and animations move on with `advance`.
    struct RunLoopClock
    {
        RunLoopClock()
        {
            Qx::PelornEditor::clock.steady = [this] { return now; };
        }
        ~RunLoopClock() { Qx::PelornEditor::clock = real; }
        void advance(int ms)
        {
            now += std::chrono::milliseconds(ms);
            RunLoop::main().advance(uint64_t(ms));
        }
        const Qx::PelornEditor::Clock real = Qx::PelornEditor::clock;
        std::chrono::steady_clock::time_point now{};
    };
    // Ticks of 30 ms, each drawn into the kept picture as a window draws; how many drew.
    int runTicks(RunLoopClock& time, Platform::Cocoa::BackingStore& kept, int ticks)
    {
        Platform::Cocoa::NSRect drawn;
        int drew = 0;
        for (int t = 0; t < ticks; ++t) {
            time.advance(30);
            drew += kept.update(view.get(), drawn) ? 1 : 0;
        }
        return drew;
    }
    // A key pressed and let go, and what it posted handled.
    void keyDown(uint16_t code)
    {
        for (const bool down : {true, false})
            Platform::Cocoa::postEvent(view.get(), Platform::Cocoa::keyEvent(down, "", code, 0));
        RunLoop::main().drain();
    }

    // The view opened without its splash (which would take the keys until the library has
    // loaded), drawn into a kept picture as a window draws it.
    std::unique_ptr<Platform::Cocoa::BackingStore> openKept()
    {
        open();
        if (!view || !view->editor || !view->editor->splash) return nullptr;
        view->editor->splash->setVisible(false);
        const Platform::Cocoa::NSRect size = view->frame();
        return std::make_unique<Platform::Cocoa::BackingStore>(painter(), int(size.width), int(size.height));
    }
    Platform::Cocoa::BackingStore::Painter painter()
    {
        return [this](cairo_t* cr, const Platform::Cocoa::NSRect&) { view->drawContents(cr); };
    }
    // Whether the kept picture is pixel for pixel a whole repaint of the same state; the kept
    // one is written as `name`.png for a person to look at, the whole one beside it when not.
    bool isTheWholeRepaint(Platform::Cocoa::BackingStore& kept, const std::string& name)
    {
        const Platform::Cocoa::NSRect size = view->frame();
        Platform::Cocoa::BackingStore whole(painter(), int(size.width), int(size.height));
        Platform::Cocoa::NSRect drawn;
        whole.update(nullptr, drawn);
        cairo_surface_t* a = kept.surface();
        cairo_surface_t* b = whole.surface();
        const size_t bytes =
            size_t(cairo_image_surface_get_stride(a)) * size_t(cairo_image_surface_get_height(a));
        const bool same =
            std::memcmp(cairo_image_surface_get_data(a), cairo_image_surface_get_data(b), bytes) == 0;
        const std::string file = QxTest::outputFolder() + "/" + name;
        std::string error;
        EXPECT_TRUE(Platform::Graphics::savePNG(a, file + ".png", error)) << error;
        if (!same) Platform::Graphics::savePNG(b, file + "-whole.png", error);
        return same;
    }

    // Delivers a key event to the view as the window system does.
    void key(bool down, const char* characters, uint32_t modifiers, const char* base = nullptr)
    {
        Platform::Cocoa::postEvent(view.get(),
                                   Platform::Cocoa::keyEvent(down, characters, 0, modifiers, base));
        RunLoop::main().drain();
    }

    QxTest::TempDir dir;
    std::string bundle = dir.file("Quorvalen.component");
    AudioComponent component =
        AudioComponentRegister(&Qx::PelornPlugin::kDescription, 0x0001070A, Qx::System::kBundleIdentifier);
    QxAudioComponentInstance instance;
    AudioComponentPlugInInterface* record = nullptr;
    std::unique_ptr<CocoaView> view;
};

TEST_F(CocoaViewTest, OpeningActivatesFontsBuildsTheEditorAndTicksItEvery30ms)
{
    EXPECT_EQ(Lumivex::interfaceVersion(), 0u);
    EXPECT_STREQ(Lumivex::description(), " Cocoa View");
    open();
    for (const char* font : {"Quorvalen.ttf", "guido2.ttf"}) {
        std::string copy;
        ASSERT_TRUE(Qx::System::GetPreferencesPath(copy, font));
        EXPECT_TRUE(fs::exists(copy)) << font;
        EXPECT_TRUE(Platform::Graphics::isFontFileRegistered(copy)) << font;
    }
    Qx::PelornEditor* editor = view->editor;
    ASSERT_NE(editor, nullptr);
    EXPECT_EQ(editor->plugin, plugin());
    EXPECT_EQ(editor->engine, plugin()->getEngine());
    ASSERT_NE(view->editorView, nullptr);
    EXPECT_EQ(view->editorView->getEditor(), editor);
    ASSERT_NE(editor->mainFrame, nullptr);
    EXPECT_EQ(editor->mainFrame->window(), view->editorView);
    EXPECT_TRUE(RunLoop::main().isScheduled(view->timer));
    EXPECT_EQ(view->timerUserInfo, "Refresh");
    EXPECT_EQ(Platform::AudioUnit::listenerCount(), 1);
    EXPECT_EQ(view->windowDepthLimit, 520);

    // Every tick of a stopped editor reads the wall clock once, for its autosave.
    const Qx::PelornEditor::Clock kept = Qx::PelornEditor::clock;
    int ticks = 0;
    std::function<void()> duringTick;
    Qx::PelornEditor::clock.wall = [&] {
        ++ticks;
        if (duringTick) duringTick();
        return kept.wall();
    };
    RunLoop::main().advance(300);
    EXPECT_EQ(ticks, 10);
    EXPECT_TRUE(view->snapshot(QxTest::outputFolder() + "/host_view.png")) << "written for review";

    // A tick that spins the run loop through three more ticks is not entered again.
    int nested = 0;
    duringTick = [&] {
        if (nested++ == 0) RunLoop::main().advance(90);
    };
    RunLoop::main().advance(30);
    EXPECT_EQ(nested, 1);
    EXPECT_EQ(ticks, 11);
    duringTick = nullptr;
    RunLoop::main().advance(30);
    EXPECT_EQ(ticks, 12);
    Qx::PelornEditor::clock = kept;

    // A second unit: the first listener goes, the editor stays the one built.
    view->setAU(record);
    EXPECT_EQ(Platform::AudioUnit::listenerCount(), 1);
    EXPECT_EQ(view->editor, editor);
}

TEST_F(CocoaViewTest, AFontMissingFromTheBundleIsReportedAndTheViewStillOpens)
{
    fs::remove(bundle + "/Contents/Resources/Fonts/guido2.ttf");
    testing::internal::CaptureStderr();
    open();
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("guido2.ttf"), std::string::npos) << err;
    std::string copy;
    ASSERT_TRUE(Qx::System::GetPreferencesPath(copy, "guido2.ttf"));
    EXPECT_FALSE(fs::exists(copy));
    EXPECT_NE(view->editor, nullptr);

    // Deactivating removes the copy and its registration.
    ASSERT_TRUE(Qx::System::GetPreferencesPath(copy, "Quorvalen.ttf"));
    EXPECT_TRUE(DeactivateFont("Quorvalen"));
    EXPECT_FALSE(fs::exists(copy));
    EXPECT_FALSE(Platform::Graphics::isFontFileRegistered(copy));
    EXPECT_FALSE(DeactivateFont("Quorvalen"));
}

// A font copy mapped by another editor (fontconfig maps font files) keeps its bytes when the
// copy is renewed: rewritten in place, the mapping would change under it or fault.
TEST_F(CocoaViewTest, RenewingAFontCopyLeavesMappingsOfTheOldCopyWhole)
{
    ASSERT_TRUE(ActivateFont("Quorvalen"));
    std::string copy;
    ASSERT_TRUE(Qx::System::GetPreferencesPath(copy, "Quorvalen.ttf"));
    const auto inode = [](const std::string& path) {
        struct stat st
        {
        };
        return ::stat(path.c_str(), &st) == 0 ? st.st_ino : ino_t(0);
    };
    const ino_t first = inode(copy);
    ASSERT_NE(first, ino_t(0));

    // The same font again: the copy is left as it is.
    ASSERT_TRUE(ActivateFont("Quorvalen"));
    EXPECT_EQ(inode(copy), first);

    const int fd = ::open(copy.c_str(), O_RDONLY);
    ASSERT_GE(fd, 0);
    const size_t size = size_t(fs::file_size(copy));
    void* map = ::mmap(nullptr, size, PROT_READ, MAP_SHARED, fd, 0);
    ::close(fd);
    ASSERT_NE(map, MAP_FAILED);
    const std::string before(static_cast<const char*>(map), size);

    // A bundle with a newer font: the copy is renewed, the mapping still reads the old bytes.
    const std::string source = bundle + "/Contents/Resources/Fonts/Quorvalen.ttf";
    fs::last_write_time(source, fs::last_write_time(source) + std::chrono::seconds(5));
    ASSERT_TRUE(ActivateFont("Quorvalen"));
    EXPECT_NE(inode(copy), first);
    EXPECT_EQ(fs::last_write_time(copy), fs::last_write_time(source));
    EXPECT_EQ(std::string(static_cast<const char*>(map), size), before);
    ::munmap(map, size);
    for (const auto& entry : fs::directory_iterator(fs::path(copy).parent_path()))
        EXPECT_EQ(entry.path().filename().string().find("Quorvalen.ttf."), std::string::npos)
            << "no temporary copy is left: " << entry.path();
}

TEST_F(CocoaViewTest, AMissingNibGivesTheHostNoView)
{
    Platform::Cocoa::setNibFails("CocoaView", true);
    testing::internal::CaptureStdout();
    auto none = Lumivex().uiViewForAudioUnit(record, 0, 0);
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_FALSE(none);
    EXPECT_NE(out.find("Unable to load nib for view.\n"), std::string::npos) << out;
    EXPECT_EQ(RunLoop::main().timerCount(), 0);
    EXPECT_EQ(Platform::AudioUnit::listenerCount(), 0);
}

// The snapshot's pixel (x, y) as RGB.
std::array<int, 3> pixel(cairo_surface_t* s, int x, int y)
{
    const auto* row = cairo_image_surface_get_data(s) + y * cairo_image_surface_get_stride(s);
    const uint32_t p = reinterpret_cast<const uint32_t*>(row)[x];
    return {int(p >> 16 & 255), int(p >> 8 & 255), int(p & 255)};
}

void expectNear(std::array<int, 3> got, std::array<int, 3> want, const char* where)
{
    for (int i = 0; i < 3; ++i)
        EXPECT_NEAR(got[i], want[i], 1) << where << " channel " << i;
}

TEST_F(CocoaViewTest, WithoutAPluginPropertyTheViewShowsOnlyItsGradient)
{
    AudioComponentPlugInInterface broken{nullptr, nullptr, &BrokenUnit::lookup, nullptr, nullptr, nullptr};
    for (bool wrongSize : {false, true}) {
        BrokenUnit::wrongSize = wrongSize;
        view = Lumivex().uiViewForAudioUnit(&broken, 0, 0);
        ASSERT_TRUE(view);
        EXPECT_EQ(view->editor, nullptr) << wrongSize;
        EXPECT_EQ(RunLoop::main().advance(300), 10) << "the timer runs and finds no editor";

        const std::string png = dir.file("gradient.png");
        ASSERT_TRUE(view->snapshot(png));
        std::string error;
        cairo_surface_t* s = Platform::Graphics::loadPNG(png, error);
        ASSERT_TRUE(s) << error;
        const int w = cairo_image_surface_get_width(s), h = cairo_image_surface_get_height(s);
        for (int x : {0, w / 2, w - 1}) {
            expectNear(pixel(s, x, h - 1), {60, 92, 110}, "bottom");
            expectNear(pixel(s, x, 0), {170, 187, 206}, "top");
        }
        cairo_surface_destroy(s);
        view.reset();
    }
}

TEST_F(CocoaViewTest, KeysReachTheEditorWithWhatTheirKeyTyped)
{
    open();
    Qx::PelornEditor* editor = view->editor;
    ASSERT_NE(editor, nullptr);
    using namespace Platform::Cocoa;
    const char eAcute[] = "\xC3\xA9";
    struct Case
    {
        bool down;
        const char* characters;
        uint32_t modifiers;
        const char* base; // what the key types without modifiers, when that differs
        uint32_t character;
        uint8_t modifier;
        uint8_t typed;
    } cases[] = {
        {true, "A", kModifierShift, nullptr, 'a', 1, 'A'},
        {true, "a", 0, nullptr, 'a', 0, 'a'},
        {true, "!", kModifierShift, "1", '1', 1, '!'},
        {false, "a", kModifierCapsLock, nullptr, 'a', 0, 'A'},
        {false, "a", kModifierCapsLock | kModifierShift, nullptr, 'a', 1, 'a'},
        {false, "a", kModifierShift, nullptr, 'a', 1, 'A'},
        {false, "1", kModifierShift, nullptr, '1', 1, uint8_t(Qx::UK_KEYBOARD_MAP.getShifted('1'))},
        {false, "3", kModifierShift, nullptr, '3', 1, 0xA3},
        {true, eAcute, 0, nullptr, 0, 0, 0xE9}, // no key types it: itself as typed, no character
    };
    // Presses that no global command takes reach the editor's page; a release reaches only the
    // editor, which keeps nothing of it, so it is read where the view translates it.
    QxTest::RecordingPage page(editor);
    // The splash would take the first key.
    if (editor->splash) editor->splash->setVisible(false);
    Qx::PelornPage* const built = editor->page;
    editor->page = &page;
    for (const Case& c : cases) {
        Qx::PelornKeyCode got;
        if (c.down) {
            const size_t before = page.keys.size();
            key(true, c.characters, c.modifiers, c.base);
            ASSERT_EQ(page.keys.size(), before + 1) << c.characters;
            got = page.keys.back();
        } else {
            key(false, c.characters, c.modifiers);
            got = Qx::keyUpCode(VSTGUI::CreateVstKeyCodeFromNSEvent(
                Platform::Cocoa::keyEvent(false, c.characters, 0, c.modifiers)));
        }
        EXPECT_EQ(got.character, c.character) << c.characters << " down " << c.down;
        EXPECT_EQ(got.modifier, c.modifier) << c.characters;
        EXPECT_EQ(got.typed, c.typed) << c.characters << " down " << c.down;
        EXPECT_EQ(got.release, c.down ? 0 : 1);
        EXPECT_EQ(got.repeat, 0);
    }
    EXPECT_EQ(page.keys.size(), 4u);
    editor->page = built;

    testing::internal::CaptureStdout();
    key(true, "A", kModifierShift);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "ToAscii a 1 (512)\n");
}

TEST_F(CocoaViewTest, ATimerTickLeavesTheViewsOwnFullScreen)
{
    open();
    view->enterFullScreenMode();
    view->editorView->enterFullScreenMode();
    RunLoop::main().advance(30);
    EXPECT_FALSE(view->isInFullScreenMode());
    EXPECT_TRUE(view->editorView->isInFullScreenMode()) << "the editor view keeps its own";
    view->toggleFullscreen();
    EXPECT_FALSE(view->editorView->isFullscreen());
    view->iaFullscreen();
    EXPECT_TRUE(view->editorView->isFullscreen());
    EXPECT_FALSE(view->editorView->restoreButton()->isHidden());
    view->iaClose();
    EXPECT_FALSE(view->editorView->isFullscreen());
    EXPECT_TRUE(view->editorView->restoreButton()->isHidden());
}

// An overlay that fills what it is given with one colour.
class SolidOverlay : public Qx::IOverlay
{
public:
    void drawOverlay(Qx::IDrawContext* ctx, Qx::Rect r) override
    {
        auto* cr = static_cast<cairo_t*>(ctx->getSystemContext());
        cairo_set_source_rgba(cr, 1, 0, 1, 1);
        cairo_rectangle(cr, r.left, r.top, r.width(), r.height());
        cairo_fill(cr);
    }
};

TEST_F(CocoaViewTest, TheSnapshotShowsTheAttachedOverlayOverTheEditor)
{
    open();
    EditorView* ev = view->editorView;
    ev->setHelpWidth(400);
    ev->setFrameSize(ev->frame().width, ev->frame().height);
    SolidOverlay overlay;
    ev->setOverlay(&overlay);
    ev->showOverlay(true);
    const std::string png = dir.file("overlay.png");
    ASSERT_TRUE(view->snapshot(png));
    std::string error;
    cairo_surface_t* s = Platform::Graphics::loadPNG(png, error);
    ASSERT_TRUE(s) << error;
    const Platform::Cocoa::NSRect o = ev->getOverlay()->frame();
    EXPECT_EQ(o.width, 400);
    EXPECT_EQ(o.height, 225);
    expectNear(pixel(s, int(ev->frame().x + o.x) + 10, int(ev->frame().y + o.y) + 10), {255, 0, 255},
               "overlay");
    cairo_surface_destroy(s);

    // While it shows, a tick asks for its place alone to be drawn again; once it has gone, for
    // the place it left, once. (The editor's own tick is held back: it marks what it changes.)
    view->bUpdateLock = true;
    const Platform::Cocoa::NSRect place{ev->frame().x + o.x, ev->frame().y + o.y, o.width, o.height};
    auto marksOfATick = [this] {
        std::vector<Platform::Cocoa::NSRect> marks;
        view->takeNeedsDisplay(marks);
        RunLoop::main().advance(30);
        view->takeNeedsDisplay(marks);
        return marks;
    };
    auto within = [&place](const std::vector<Platform::Cocoa::NSRect>& marks) {
        for (const Platform::Cocoa::NSRect& r : marks)
            if (r.x < place.x || r.y < place.y || r.x + r.width > place.x + place.width ||
                r.y + r.height > place.y + place.height)
                return false;
        return true;
    };
    for (int tick = 0; tick < 3; ++tick) {
        const auto marks = marksOfATick();
        EXPECT_FALSE(marks.empty()) << tick;
        EXPECT_TRUE(within(marks)) << tick;
    }
    ev->showOverlay(false);
    const auto left = marksOfATick();
    EXPECT_FALSE(left.empty());
    EXPECT_TRUE(within(left));
    EXPECT_TRUE(marksOfATick().empty()) << "nothing more once it has gone";
    view->bUpdateLock = false;
    ev->setOverlay(nullptr);
}

// The view drawn into a kept picture as a window draws it, only where the views marked
// themselves, step after step of a person's work (cursor moves, a typed note, the mixer, the
// pattern browser, the log, playing and stopping, the help pop-up): after every step the picture
// equals a whole repaint of the same state, pixel for pixel.
TEST_F(CocoaViewTest, DrawingWhatWasMarkedGivesTheWholePicture)
{
    const auto keptPicture = openKept();
    ASSERT_TRUE(keptPicture);
    Platform::Cocoa::BackingStore& kept = *keptPicture;
    Platform::Cocoa::NSRect drawn;
    // An animation moves on at every tick, until it has run out.
    RunLoopClock time;
    auto advance = [&time](int ms) { time.advance(ms); };
    advance(300);
    kept.update(view.get(), drawn);

    struct Step
    {
        const char* name;
        const char* characters;
        uint16_t keyCode;
        uint32_t modifiers;
    };
    using Platform::Cocoa::kModifierCommand;
    const Step steps[] = {
        {"idle", nullptr, 0, 0},
        {"down", "", 125, 0},
        {"down", "", 125, 0},
        {"right", "", 124, 0},
        {"note", "q", 0, 0},
        {"mixer", "", 99, 0},
        {"mixer off", "", 99, 0},
        {"browser", "", 53, 0},
        {"browser off", "", 53, 0},
        {"log", "l", 0, kModifierCommand},
        {"log off", "l", 0, kModifierCommand},
        {"play", "", 97, 0},
        {"stop", "", 100, 0},
        {"help", "h", 0, kModifierCommand},
        {"help off", "", 53, 0},
        {"idle", nullptr, 0, 0},
    };
    int index = 0;
    for (const Step& step : steps) {
        ++index;
        if (step.characters) {
            for (const bool down : {true, false})
                Platform::Cocoa::postEvent(
                    view.get(),
                    Platform::Cocoa::keyEvent(down, step.characters, step.keyCode, step.modifiers));
            RunLoop::main().drain();
        }
        // Drawing moves the editor's animations on (a panel growing, a fade): the steps are
        // compared once their animations have run out, as a window shows them tick by tick.
        // Then every page settles (nothing marks itself at every tick), unless a song plays.
        int quiet = 0;
        for (int tick = 0; tick < 200 && quiet < 3; ++tick) {
            advance(30);
            quiet = kept.update(view.get(), drawn) ? 0 : quiet + 1;
        }
        if (std::strcmp(step.name, "play") != 0) {
            EXPECT_EQ(quiet, 3) << index << " " << step.name << " draws at every tick";
        }
        EXPECT_TRUE(isTheWholeRepaint(kept, "marked_" + std::to_string(index) + "_" + step.name))
            << index << " " << step.name;
    }
}

// A key that changes a few cells draws little of the window: the cursor moved, a note typed
// into an empty channel (the bars under it reaching down the channel), Cmd+Z taking it back.
// Whatever it draws, the kept picture is pixel for pixel a whole repaint of the same state, on
// an empty song and on the demo song.
TEST_F(CocoaViewTest, AKeyDrawsWhatItChangedAndThePictureIsTheWholeOne)
{
    const auto keptPicture = openKept();
    ASSERT_TRUE(keptPicture);
    Platform::Cocoa::BackingStore& kept = *keptPicture;
    const Platform::Cocoa::NSRect size = view->frame();
    const int w = int(size.width), h = int(size.height);
    RunLoopClock time;
    Platform::Cocoa::NSRect drawn;
    // Ticks until three in a row draw nothing; the pixels the first tick drew.
    auto settle = [&] {
        double pixels = -1;
        for (int tick = 0, quiet = 0; tick < 300 && quiet < 3; ++tick) {
            time.advance(30);
            const bool drew = kept.update(view.get(), drawn);
            quiet = drew ? 0 : quiet + 1;
            if (pixels >= 0) continue;
            pixels = 0;
            if (drew)
                for (const Platform::Cocoa::NSRect& r : kept.lastDrawn())
                    pixels += r.width * r.height;
        }
        return pixels;
    };
    using Platform::Cocoa::kModifierCommand;
    // Each step draws at most a share of the window: the cursor's two places and the status
    // line; a note its cell and the bar under it down the channel; the undo of a channel's only
    // note every row of the channel, whose cells take their empty look again.
    struct Step
    {
        const char* name;
        const char* characters;
        uint16_t keyCode;
        uint32_t modifiers;
        int share; // at most 1/share of the window
    };
    const Step steps[] = {
        {"tab", "\t", 48, 0, 20},
        {"tab", "\t", 48, 0, 20},
        {"down", "", 125, 0, 20},
        {"note", "q", 12, 0, 8},
        {"up", "", 126, 0, 20},
        {"note", "e", 14, 0, 8},
        {"right", "", 124, 0, 20},
        {"undo", "z", 6, kModifierCommand, 8},
        {"undo", "z", 6, kModifierCommand, 5},
    };
    for (const bool demo : {false, true}) {
        if (demo) {
#ifdef QX_DEMO_SONG
            if (!fs::exists(QX_DEMO_SONG)) continue;
            ASSERT_TRUE(view->editor->loadModule(QX_DEMO_SONG, false));
#else
            continue;
#endif
        }
        settle();
        int index = 0;
        for (const Step& step : steps) {
            const std::string name =
                std::string(demo ? "demo" : "empty") + " " + std::to_string(++index) + " " + step.name;
            for (const bool down : {true, false})
                Platform::Cocoa::postEvent(
                    view.get(),
                    Platform::Cocoa::keyEvent(down, step.characters, step.keyCode, step.modifiers));
            RunLoop::main().drain();
            const double pixels = settle();
            EXPECT_GT(pixels, 0) << name << ": nothing drawn";
            EXPECT_LT(pixels, double(w) * h / step.share) << name;
            // The whole repaint builds every cell's characters again.
            auto* patternPage = dynamic_cast<Qx::PelornPatternEditorUI*>(view->editor->page);
            ASSERT_TRUE(patternPage);
            patternPage->flush(true);
            patternPage->setDirty(true, -1);
            EXPECT_TRUE(isTheWholeRepaint(kept, "key_" + std::string(demo ? "demo" : "empty") + "_" +
                                                    std::to_string(index) + "_" + step.name))
                << name;
            settle();
        }
    }
}

// A help page over the whole editor: the cursor moving and a song playing under it draw
// nothing, as nothing of it would show; once the help hides, the kept picture shows the moved
// cursor and the rows, pixel for pixel as a whole repaint of the same state.
TEST_F(CocoaViewTest, APageUnderTheHelpIsNotDrawnUntilItShows)
{
    const auto keptPicture = openKept();
    ASSERT_TRUE(keptPicture && view->editorView);
    Platform::Cocoa::BackingStore& kept = *keptPicture;
    RunLoopClock time;
    auto run = [&](int ticks) { return runTicks(time, kept, ticks); };
    run(10);
    // The help's pop-up is a web view in the editor view, here over all of it.
    Platform::WebKit::WebView help;
    help.loadHTMLString("<h1>Help</h1><p>A page over the editor.</p>",
                        *Platform::Foundation::URL::URLWithString("file:///"));
    Platform::WebKit::WebView* web = &help;
    view->editorView->addSubview(web);
    web->setFrame(view->editorView->bounds());
    run(100);

    // The page keeps its mark for drawing as long as it is not drawn.
    Qx::PelornPage* page = view->editor->page;
    ASSERT_TRUE(page);
    keyDown(125);
    keyDown(125);
    run(20);
    EXPECT_TRUE(page->isDirty()) << "the cursor moved under the help";
    keyDown(97); // play
    run(20);
    EXPECT_TRUE(page->isDirty()) << "the song played under the help";
    keyDown(100); // stop
    run(5);

    web->setHidden(true);
    run(100);
    EXPECT_FALSE(page->isDirty());
    EXPECT_TRUE(isTheWholeRepaint(kept, "uncovered"));
    web->removeFromSuperview();
}

// A help page docked at the right while a song plays and stops beside it: the rows and the status
// bar the page marks reach under the help, and the help is drawn over them wherever the window
// draws, so the kept picture stays a whole repaint of the same state, help and all.
TEST_F(CocoaViewTest, TheHelpBesideThePageStaysWholeWhileASongPlaysAndStops)
{
    const auto keptPicture = openKept();
    ASSERT_TRUE(keptPicture && view->editorView);
    Platform::Cocoa::BackingStore& kept = *keptPicture;
    Platform::Cocoa::NSRect drawn;
    RunLoopClock time;
    auto run = [&](int ticks) { runTicks(time, kept, ticks); };
#ifdef QX_DEMO_SONG
    if (fs::exists(QX_DEMO_SONG)) {
        ASSERT_TRUE(view->editor->loadModule(QX_DEMO_SONG, false));
    }
#endif
    run(10);
    Platform::WebKit::WebView help;
    help.loadHTMLString("<h1>Help</h1><p>A page beside the editor.</p>",
                        *Platform::Foundation::URL::URLWithString("file:///"));
    Platform::WebKit::WebView* web = &help;
    view->editorView->addSubview(web);
    const Platform::Cocoa::NSRect b = view->editorView->bounds();
    web->setFrame({b.width - 400, 33, 400, b.height - 60});
    run(50);
    ASSERT_TRUE(isTheWholeRepaint(kept, "help_docked"));

    keyDown(97); // play
    run(60);
    keyDown(100); // stop
    run(60);
    EXPECT_TRUE(isTheWholeRepaint(kept, "help_after_stop"));

    // Two marks apart that reach every edge of the window together, as a row marked under the
    // toolbar and the status bar do: the page draws inside them alone, and the help over it.
    view->editorView->setNeedsDisplayInRect({0, 0, b.width, 40});
    view->editorView->setNeedsDisplayInRect({0, b.height - 30, b.width, 30});
    ASSERT_TRUE(kept.update(view.get(), drawn));
    EXPECT_TRUE(isTheWholeRepaint(kept, "help_two_marks"));
    web->removeFromSuperview();
}

// The descriptions a failing listener call stops with, and how each is reached.
TEST_F(CocoaViewTest, AFailingListenerCallStopsWithItsDescription)
{
    const struct
    {
        Call call;
        bool whenClosing;
        const char* description;
    } cases[] = {
        {Call::ListenerCreate, false, "\\[CocoaView _addListeners\\] AUListenerCreate\\(\\)"},
        {Call::ListenerAddParameter, false, "\\[CocoaView _addListeners\\] AUListenerAddParameter\\(\\)"},
        {Call::ListenerRemoveParameter, true,
         "\\[CocoaView _removeListeners\\] AUListenerRemoveParameter\\(\\)"},
        {Call::ListenerDispose, true, "\\[CocoaView _removeListeners\\] AUListenerDispose\\(\\)"},
        {Call::GetParameter, false, "\\[CocoaView synchronizeUIWithParameterValues\\] \\(x\\.1\\)"},
        {Call::ParameterSet, false, "\\[CocoaView synchronizeUIWithParameterValues\\] \\(x\\.2\\)"},
        {Call::ListenerNotify, false, "\\[CocoaView synchronizeUIWithParameterValues\\] \\(x\\.3\\)"},
    };
    for (const auto& c : cases) {
        EXPECT_DEATH(
            {
                if (c.whenClosing) open();
                Platform::AudioUnit::failCall(c.call, -1);
                if (c.whenClosing)
                    view.reset();
                else
                    open();
            },
            std::string("Assertion failure in .*, CocoaView\\.m:[0-9]+\n") + c.description);
    }
}

TEST_F(CocoaViewTest, TheEditorIsDeletedOnceWhicheverClosesFirst)
{
    for (bool viewFirst : {true, false}) {
        if (!record) {
            record = ausdk::MusicDeviceFactory<Qx::PelornPlugin>::Factory(&Qx::PelornPlugin::kDescription);
            ASSERT_EQ(record->Open(record, &instance), noErr);
        }
        open();
        Qx::PelornEditor* watched = view->editor;
        ASSERT_NE(watched, nullptr);
        watched->addHolder(&watched);
        if (viewFirst) {
            view.reset();
            EXPECT_EQ(watched, nullptr);
            closeInstance();
        } else {
            closeInstance();
            EXPECT_EQ(watched, nullptr) << "the plug-in deleted it";
            EXPECT_EQ(view->editor, nullptr);
            EXPECT_EQ(view->editorView->getEditor(), nullptr);
            RunLoop::main().advance(300); // the timer finds nothing to update
            view.reset();
        }
        EXPECT_EQ(Platform::AudioUnit::listenerCount(), 0);
    }
}

} // namespace
