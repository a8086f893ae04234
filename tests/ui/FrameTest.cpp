/*
 * Sends made-up mouse, wheel, key and drop events into a host view and checks what the frame
 * inside it hands on to its page, foreground panel, editor or drag target. Recording panels and a
 * watched editor keep what reaches them, so a test sends first and then reads their lists. Other
 * tests call the frame directly to check sizes, redraw marks, visibility, overlays and painting.
 * Input state, the focused control and the drag pasteboard are shared by the whole process, so the
 * fixture resets them around its tests. The last test has no fixture and saves and restores the
 * shared control metrics itself.
 */
#include "editor/PelornEditor.h"
#include "platform/cocoa/Event.h"
#include "platform/cocoa/Input.h"
#include "platform/cocoa/Pasteboard.h"
#include "platform/cocoa/View.h"
#include "platform/cocoa/RunLoop.h"
#include "platform/vstgui/CDragContainer.h"
#include "tests/support/DrawMarks.h"
#include "tests/support/Drawing.h"
#include "tests/support/Panels.h"
#include "tests/support/TestRunLoop.h"
#include "tests/support/Wait.h"
#include "ui/VSTFrame.h"
#include "ui/Overlay.h"
#include "ui/IOverlay.h"
#include "tests/support/WatchedEditor.h"

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

using namespace Platform::Cocoa;
using Qx::Point;
using Qx::Rect;
using QxTest::RecordingPanel;

namespace {

class FrameTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        resetInputState();
        resetEventState();
        Qx::Control::focus = nullptr;
        frame.setView(&page);
        // Sizes recorded while the page was being set are dropped, so that a test sees just the
        // resizes it causes.
        page.sizes.clear();
    }
    void TearDown() override
    {
        // Test bodies point focus at controls on their own stack, which are gone by the time this
        // runs.
        Qx::Control::focus = nullptr;
        resetInputState();
        resetEventState();
        Pasteboard::drag().clearContents();
    }

    bool send(const Event& e) { return sendEvent(&host, e); }

    View host{{0, 0, 400, 300}};
    QxTest::WatchedEditor editor{nullptr};
    // Declared after host and editor because it takes their addresses: they are built before it
    // and destroyed after it. The rect is 400 by 300 at 20, 10, but inside a host the frame moves
    // to the origin, so host and page coordinates agree.
    Qx::VSTFrame frame{"test", Rect{20, 10, 420, 310}, &host, &editor};
    RecordingPanel page;
};

struct MouseStep
{
    EventType type;
    double x, y;
    // A bit mask: 1, 2 for the right button, 4 for the middle one. The page's flags swap the last
    // two, so 2 arrives as 4 and 4 arrives as 2.
    uint32_t buttons; // pressed after the event
    uint32_t modifiers;
    int clicks;
    // Besides the buttons, the cases use 8 for Shift, 16 for Control, 96 for Command with Option
    // and 128 for a double click. 0x100 marks a press that starts from no buttons, so a second
    // button pressed during a hold lacks it; 0x200 marks a release, even with another button still
    // down.
    int expected; // flags the page sees
};

struct MouseCase
{
    const char* name;
    std::vector<MouseStep> steps;
};

// Sequences of posted events and the flag word each one gives the page.
TEST_F(FrameTest, MouseFlagsFollowTheButtonsModifiersAndClicks)
{
    const auto D = EventType::MouseDown, M = EventType::MouseDragged, U = EventType::MouseUp;
    const MouseCase cases[] = {
        {"press and release",
         {{D, 10, 10, 1, 0, 1, 1 | 0x100}, {U, 10, 10, 0, 0, 1, 0x200}, {M, 12, 12, 0, 0, 0, 0}}},
        {"drag", {{D, 10, 10, 1, 0, 1, 1 | 0x100}, {M, 20, 10, 1, 0, 0, 1}, {M, 30, 10, 1, 0, 0, 1}}},
        {"second button", {{D, 10, 10, 1, 0, 1, 1 | 0x100}, {D, 12, 10, 1 | 2, 0, 1, 1 | 4}}},
        {"double click", {{D, 10, 10, 1, 0, 2, 1 | 0x100 | 128}}},
        {"modifiers",
         {{M, 10, 10, 0, kModifierShift, 0, 8}, {M, 10, 10, 0, kModifierCommand | kModifierOption, 0, 96}}},
        // The release reads the state at the release: the right button is still down, Shift held.
        {"release state",
         {{D, 10, 10, 1 | 2, 0, 1, 1 | 4 | 0x100}, {U, 10, 10, 2, kModifierShift, 1, 4 | 8 | 0x200}}},
        {"middle button", {{D, 5, 5, 4, kModifierControl, 1, 2 | 16 | 0x100}}},
    };
    for (const MouseCase& c : cases) {
        SCOPED_TRACE(c.name);
        page.mice.clear();
        resetEventState();
        // A case such as "drag" ends with a button held. Without this release the next case's
        // first press would count as a second button and lack 0x100. The page records the release
        // too, hence the second clear.
        send(mouseEvent(EventType::MouseUp, 0, 0, 0)); // back to no buttons
        page.mice.clear();
        for (const MouseStep& s : c.steps)
            EXPECT_TRUE(send(mouseEvent(s.type, s.x, s.y, s.buttons, s.modifiers, s.clicks)));
        ASSERT_EQ(page.mice.size(), c.steps.size());
        for (size_t i = 0; i < c.steps.size(); ++i)
            EXPECT_EQ(page.mice[i].buttons, c.steps[i].expected) << "step " << i;
    }
}

TEST_F(FrameTest, PostedEventsArriveWhenTheRunLoopDrainsWithTruncatedCoordinates)
{
    QxTest::TestRunLoop loop;
    // Posting just queues the event; the page sees it once the loop drains. 10.7 becomes 10, where
    // rounding would give 11.
    postEvent(&host, mouseEvent(EventType::MouseDragged, 10.7, 5.2, 0));
    EXPECT_TRUE(page.mice.empty());
    loop.loop.drain();
    ASSERT_EQ(page.mice.size(), 1u);
    EXPECT_EQ(page.mice[0].p, (Point{10, 5}));
}

TEST_F(FrameTest, CaptureEndsOnReleaseOrIdleMoveButSurvivesHeldModifiers)
{
    QxTest::RecordingControl holder;
    // Sets the capture up afresh for each half of the test, because its end clears modal and
    // focus. Dirty starts false so that the end of the capture can be seen to set it.
    auto capture = [&] {
        holder.setModal(true);
        holder.setDirty(false);
        Qx::Control::focus = &holder;
    };
    capture();
    send(mouseEvent(EventType::MouseDragged, 10, 10, 0, kModifierShift));
    EXPECT_EQ(Qx::Control::focus, &holder) << "a Shift-only move keeps the capture";
    send(mouseEvent(EventType::MouseDown, 10, 10, 1));
    EXPECT_EQ(Qx::Control::focus, &holder);
    send(mouseEvent(EventType::MouseUp, 10, 10, 0));
    EXPECT_EQ(Qx::Control::focus, nullptr);
    EXPECT_FALSE(holder.isModal());
    EXPECT_TRUE(holder.isDirty());

    capture();
    // The same move as the first one, minus Shift. That one gave the flag word 8 and kept the
    // capture; this one gives 0, which ends it.
    send(mouseEvent(EventType::MouseDragged, 10, 10, 0));
    EXPECT_EQ(Qx::Control::focus, nullptr) << "a move without buttons ends it too";
}

TEST_F(FrameTest, ForegroundTakesMouseAndWheelRelativeToItself)
{
    RecordingPanel dialog;
    frame.setForeground(&dialog);
    dialog.place({100, 50, 300, 200});
    // The dialog's corner at 100, 50 is taken off: 110, 60 arrives as 10, 10, and the wheel at
    // 120, 70 below as 20, 20.
    send(mouseEvent(EventType::MouseDown, 110, 60, 1));
    ASSERT_EQ(dialog.mice.size(), 1u);
    EXPECT_EQ(dialog.mice[0].p, (Point{10, 10}));
    EXPECT_TRUE(page.mice.empty());

    send(wheelEvent(120, 70, 0, 2.5f));
    ASSERT_EQ(dialog.wheels.size(), 1u);
    EXPECT_EQ(dialog.wheels[0], (RecordingPanel::WheelEvent{{20, 20}, 2.5f, 0}));
}

TEST_F(FrameTest, WheelAxesAndEventsFarOutside)
{
    EXPECT_TRUE(send(wheelEvent(5, 6, 0, 1.5f)));
    EXPECT_TRUE(send(wheelEvent(5, 6, 1, -2.f)));
    // Axis 0 fills the first delta and axis 1 the second. Axis 2 has no place in the record, so
    // the page must still hold two entries after this.
    send(wheelEvent(5, 6, 2, 3.f));
    ASSERT_EQ(page.wheels.size(), 2u);
    EXPECT_EQ(page.wheels[0], (RecordingPanel::WheelEvent{{5, 6}, 1.5f, 0}));
    EXPECT_EQ(page.wheels[1], (RecordingPanel::WheelEvent{{5, 6}, 0, -2.f}));

    // Nothing of the window lies there: dropped, nothing reaches the page.
    EXPECT_FALSE(send(mouseEvent(EventType::MouseDown, -5000, 1e9, 1)));
    EXPECT_FALSE(send(wheelEvent(1e6, 5, 0, 1)));
    EXPECT_EQ(page.mice.size(), 0u);
}

TEST_F(FrameTest, FrameWithoutPagesOrEditorSurvivesEveryEvent)
{
    View bare{{0, 0, 50, 50}};
    Qx::VSTFrame empty("empty", Rect{0, 0, 50, 50}, &bare, nullptr);
    // Mouse and wheel events count as taken even when the frame has nobody to give them to,
    // whereas keys are refused and stay free for others.
    EXPECT_TRUE(sendEvent(&bare, mouseEvent(EventType::MouseDown, 5, 5, 1)));
    EXPECT_TRUE(sendEvent(&bare, mouseEvent(EventType::MouseUp, 5, 5, 0)));
    EXPECT_TRUE(sendEvent(&bare, wheelEvent(5, 5, 0, 1)));
    EXPECT_FALSE(sendEvent(&bare, keyEvent(true, "a", 0, 0)));
    EXPECT_FALSE(sendEvent(&bare, keyEvent(false, "a", 0, 0)));
    Qx::PelornKeyCode key;
    EXPECT_FALSE(empty.keyboard(key));
    EXPECT_EQ(empty.getEditor(), nullptr);
}

// A frame of a window of its own (no editor behind it) gives the keys typed there to its page.
TEST_F(FrameTest, AFrameWithoutAnEditorGivesItsKeysToItsPage)
{
    struct KeyedPanel : RecordingPanel
    {
        // Returns None on purpose: the sends below still report the key as taken, so the result
        // does not hang on the page's answer.
        Qx::Value keyboard(Qx::PelornKeyCode& key) override
        {
            keys.push_back(key);
            return Qx::Value::None;
        }
        std::vector<Qx::PelornKeyCode> keys;
    } keyed;
    View bare{{0, 0, 50, 50}};
    Qx::VSTFrame own("own", Rect{0, 0, 50, 50}, &bare, nullptr);
    own.setView(&keyed);
    EXPECT_TRUE(sendEvent(&bare, keyEvent(true, "a", 0, 0)));
    EXPECT_TRUE(sendEvent(&bare, keyEvent(false, "a", 0, 0)));
    ASSERT_EQ(keyed.keys.size(), 2u);
    EXPECT_EQ(keyed.keys[0].character, 'a');
    EXPECT_FALSE(keyed.keys[0].release);
    EXPECT_TRUE(keyed.keys[1].release);
    own.setView(nullptr);
}

TEST_F(FrameTest, SizeIsClampedAndEveryPageFollows)
{
    // Three receivers must follow a resize: the editor's page, the frame's own page and the
    // foreground.
    QxTest::RecordingPage editorPage(&editor);
    editor.page = &editorPage;
    RecordingPanel dialog;
    frame.setForeground(&dialog);
    dialog.sizes.clear();
    // Reading the marks also clears them. This call throws away those left by the setup, so the
    // next result is due to setSize alone.
    QxTest::takeDrawMarks(&host);

    // Width and height are cut to 4096 by 2160. The return value compares the uncut request with
    // the size in force, so the same request gives true again, while asking for exactly 4096 by
    // 2160 gives false.
    EXPECT_TRUE(frame.setSize(Rect{0, 0, 5000, 3000}));
    EXPECT_EQ(frame.getSize(), (Rect{0, 0, 4096, 2160}));
    EXPECT_EQ(host.subviews().front()->frame(), (NSRect{0, 0, 4096, 2160}));
    const Rect full{0, 0, 4096, 2160};
    EXPECT_EQ(editorPage.getSize(), full);
    EXPECT_EQ(page.sizes, std::vector<Rect>{full});
    EXPECT_EQ(dialog.sizes, std::vector<Rect>{full});
    EXPECT_TRUE(QxTest::takeDrawMarks(&host));

    EXPECT_TRUE(frame.setSize(Rect{0, 0, 5000, 3000})) << "the request still differs from the clamped size";
    EXPECT_TRUE(QxTest::takeDrawMarks(&host));
    EXPECT_FALSE(frame.setSize(Rect{0, 0, 4096, 2160}));
    EXPECT_TRUE(QxTest::takeDrawMarks(&host)) << "every call draws anew, even one that changes nothing";

    // The editor's page shown as the frame's page is sized once.
    frame.setView(&editorPage);
    // Reset after setView, which may size the page itself. The page is now reachable both through
    // the editor and through the frame, and one setSize must still count once.
    editorPage.sizes = 0;
    frame.setSize(Rect{0, 0, 800, 600});
    EXPECT_EQ(editorPage.sizes, 1);
    // The editor belongs to the fixture and outlives this local page, so it must let go of the
    // pointer.
    editor.page = nullptr;
}

TEST_F(FrameTest, MovingKeepsTheSizeAndTwoFramesSizesDoNotAlias)
{
    EXPECT_EQ(frame.getSize(), (Rect{0, 0, 400, 300})) << "inside a host view the frame moves to the origin";
    // Still 400 by 300, since 430 - 30 and 340 - 40 give the old width and height; just the origin
    // changes, so the pages hear nothing.
    EXPECT_TRUE(frame.setSize(Rect{30, 40, 430, 340}));
    Rect position;
    EXPECT_TRUE(frame.getPosition(position));
    EXPECT_EQ(position, (Rect{30, 40, 430, 340}));
    EXPECT_TRUE(page.sizes.empty()) << "a move does not resize the pages";

    Qx::VSTFrame other("other", Rect{0, 0, 64, 32});
    const Rect a = frame.getSize();
    const Rect b = other.getSize();
    EXPECT_EQ(a, (Rect{30, 40, 430, 340}));
    EXPECT_EQ(b, (Rect{0, 0, 64, 32}));
}

TEST_F(FrameTest, RedrawIsSkippedWhileAMarkIsPendingUntilTheNextRepaint)
{
    frame.redraw();
    EXPECT_TRUE(QxTest::takeDrawMarks(&host));
    // The page's address is borrowed as a non-null mark.
    Qx::VSTFrame::Event* mark = reinterpret_cast<Qx::VSTFrame::Event*>(&page);
    // Draws once and leaves the mark pending; until a paint clears it, plain redraw calls add no
    // invalidation of their own.
    frame.redraw(mark);
    EXPECT_TRUE(QxTest::takeDrawMarks(&host));
    frame.redraw();
    frame.redraw();
    EXPECT_FALSE(QxTest::takeDrawMarks(&host)) << "a mark is pending";

    Qx::VSTDrawContext ctx;
    ctx.create(400, 300, Qx::COLOUR_BLACK);
    // Painting clears the pending mark, so the next plain redraw invalidates again.
    frame.paint(ctx.ptr());
    frame.redraw();
    EXPECT_TRUE(QxTest::takeDrawMarks(&host));
    // A null mark is not the same as no mark: redraw() just above invalidated the view, and this
    // call must not.
    frame.redraw(nullptr);
    EXPECT_FALSE(QxTest::takeDrawMarks(&host)) << "a null mark invalidates nothing";
}

TEST_F(FrameTest, VisibilityTakesTheViewOutOfTheHostAndBack)
{
    // Hiding takes the view out of its parent without replacing it, so this pointer stays good and
    // the same view must come back.
    View* frameView = frame.getPlatformView();
    ASSERT_EQ(frameView->superview(), &host);
    frame.setVisible(false);
    EXPECT_EQ(frameView->superview(), nullptr);
    EXPECT_TRUE(host.subviews().empty());
    EXPECT_FALSE(frame.isVisible());
    frame.setVisible(true);
    EXPECT_EQ(frameView->superview(), &host);
    EXPECT_TRUE(frame.isVisible());
    EXPECT_FALSE(frame.isMaximised());
    // The frame itself is not touched between the two checks: it reads its maximised state from
    // the host view.
    host.enterFullScreenMode();
    EXPECT_TRUE(frame.isMaximised());
}

struct KeyCase
{
    const char* characters;
    uint16_t keyCode;
    uint32_t modifiers; // platform flags, Caps Lock included
    bool down;
    uint32_t character;
    uint8_t virt;
    // The editor's own bits, not the platform's: Shift is 1, and Command with Control gives 12.
    // Caps Lock has no bit here and shows up in typed alone.
    uint8_t modifier;
    // What the key types, in one byte; 0 for keys such as Return that have no character.
    uint8_t typed;
    const char* base = nullptr; // what the key types without modifiers, when that differs
};

TEST_F(FrameTest, KeysReachTheEditorWithTheirTypedCharacter)
{
    // character is the key without its modifiers: "A" with Shift gives 'a', and "\x18" gives 'x'
    // from its base. On key-up, typed is worked out from the plain key and the modifiers: Shift or
    // Caps Lock alone turns 'a' into 'A', both together cancel out, and Caps Lock leaves the digit
    // '1' as it is.
    const KeyCase cases[] = {
        // Key-down types what the key typed under the modifiers.
        {"A", 0, kModifierShift, true, 'a', 0, 1, 'A'},
        {"\x18", 0, kModifierCommand | kModifierControl, true, 'x', 0, 12, 0x18, "x"},
        {"", 36, 0, true, 0, 4, 0, 0}, // Return has no character
        {"a", 0, kModifierShift | kModifierCapsLock, false, 'a', 0, 1, 'a'},
        {"a", 0, kModifierCapsLock, false, 'a', 0, 0, 'A'},
        {"a", 0, kModifierShift, false, 'a', 0, 1, 'A'},
        {"1", 0, kModifierShift, false, '1', 0, 1, '!'},
        {"1", 0, kModifierCapsLock, false, '1', 0, 0, '1'},
        {"3", 0, kModifierShift, false, '3', 0, 1, 0xA3},
        {"", 126, 0, false, 0, 12, 0, 0},
    };
    for (const KeyCase& c : cases) {
        SCOPED_TRACE(std::string(c.characters) + (c.down ? " down" : " up"));
        EXPECT_TRUE(send(keyEvent(c.down, c.characters, c.keyCode, c.modifiers, c.base)));
        // Both lists grow over the whole table, so the key just sent is the last entry.
        const auto& taken = c.down ? editor.keysDown : editor.keysUp;
        ASSERT_FALSE(taken.empty());
        const Qx::PelornKeyCode& k = taken.back();
        EXPECT_EQ(k.character, c.character);
        EXPECT_EQ(k.virt, c.virt);
        EXPECT_EQ(k.modifier, c.modifier);
        EXPECT_EQ(k.typed, c.typed);
        EXPECT_EQ(k.release, c.down ? 0 : 1);
    }
}

class DropRecorder : public Qx::IDragTarget
{
public:
    void onDropFile(const char* path) override { paths.push_back(path); }
    std::vector<std::string> paths;
};

TEST_F(FrameTest, DropsPassTheFirstFileOnly)
{
    DropRecorder target;
    // Several files travel as one string of URLs with a newline between them. The type is declared
    // before its data is set.
    auto dragFiles = [](const std::string& urls) {
        Pasteboard::drag().declareTypes({Pasteboard::kTypeFileURL});
        Pasteboard::drag().setData(Pasteboard::kTypeFileURL, urls);
    };
    // The space in the first name must survive the trip through the URL; the second file is there
    // to show that it is left out.
    dragFiles(fileURL("/tmp/one song.kv") + "\n" + fileURL("/tmp/two.xm"));
    EXPECT_FALSE(sendDrop(&host, 10, 10)) << "no target: drops are off";

    frame.setDragTarget(&target);
    EXPECT_TRUE(sendDrop(&host, 10, 10));
    EXPECT_EQ(target.paths, std::vector<std::string>{"/tmp/one song.kv"});

    Pasteboard::drag().declareTypes({Pasteboard::kTypeString});
    Pasteboard::drag().setData(Pasteboard::kTypeString, "some text");
    // The drop is accepted because a target is set, yet the target's list stays at one path:
    // accepting a drop and passing a file on are separate matters.
    EXPECT_TRUE(sendDrop(&host, 10, 10));
    EXPECT_EQ(target.paths.size(), 1u) << "text reaches no target";

    Pasteboard::drag().clearContents();
    EXPECT_FALSE(sendDrop(&host, 10, 10)) << "an empty drag";

    // One item is present but its data is empty. The target is still set, so the refusal comes
    // from the size of the data.
    VSTGUI::CDragContainer empty({{"", VSTGUI::CDragContainer::kFile}});
    EXPECT_FALSE(frame.onDrop(&empty, VSTGUI::CPoint(1, 1))) << "data of size 0";
    frame.setDragTarget(nullptr);
    EXPECT_FALSE(frame.isDropActive());
}

// An overlay that draws nothing.
class CountingOverlay : public Qx::IOverlay
{
public:
    void drawOverlay(Qx::IDrawContext*, Rect) override {}
};

TEST_F(FrameTest, OverlayListIsMadeOnceAndRemovesTheFirstOccurrence)
{
    EXPECT_EQ(frame.getOverlays(), nullptr);
    frame.removeOverlay(nullptr); // nothing before the list exists
    frame.redrawOverlays();
    // Adding null makes the list and puts nothing in it, which gives the test an empty layer to
    // look at.
    frame.addOverlay(nullptr);
    auto* layer = dynamic_cast<Qx::Layer*>(frame.getOverlays());
    ASSERT_NE(layer, nullptr);
    EXPECT_TRUE(layer->isShown());
    EXPECT_TRUE(layer->list().empty());

    CountingOverlay a, b;
    frame.addOverlay(&a);
    frame.addOverlay(&b);
    // An overlay may be listed more than once. The list is now a, b, a; removing a takes the first
    // one and leaves b, a.
    frame.addOverlay(&a);
    EXPECT_EQ(frame.getOverlays(), layer) << "made once";
    EXPECT_EQ(a.getOwner(), layer);
    frame.removeOverlay(&a);
    EXPECT_EQ(layer->list(), (std::vector<Qx::IOverlay*>{&b, &a}));
    // Adding and removing overlays may have asked for a display. Draining the loop settles that,
    // so the mark checked next can come from redrawOverlays alone.
    Platform::Cocoa::RunLoop::main().drain();
    ASSERT_FALSE(layer->getView()->needsRedraw());
    frame.redrawOverlays();
    EXPECT_TRUE(layer->getView()->needsRedraw());
    Platform::Cocoa::RunLoop::main().drain();
    // An overlay can also leave from its own side: it drops out of the owner's list and forgets
    // the owner.
    b.detach();
    EXPECT_EQ(layer->list(), (std::vector<Qx::IOverlay*>{&a}));
    EXPECT_EQ(b.getOwner(), nullptr);
}

TEST_F(FrameTest, RepaintTakesTheFrameLockThenTheOverlayListLock)
{
    frame.addOverlay(nullptr);
    auto* layer = dynamic_cast<Qx::Layer*>(frame.getOverlays());
    ASSERT_NE(layer, nullptr);
    // Another thread holds the list's lock: the repaint draws the page under the frame lock,
    // then waits for the list's lock before it redraws the list.
    std::atomic<bool> pageDrawn{false}, frameHeldDuringPage{false}, released{false};
    // One overlay in the list, so that a redraw of the list asks its view for a display.
    CountingOverlay shown;
    frame.addOverlay(&shown);
    // Starts as true so that the test fails if the other thread does not get as far as reading the
    // view.
    std::atomic<bool> redrawnWhileHeld{true};
    // Must come after the overlay is added: a display request left over from that would look like
    // a redraw made by paint.
    Platform::Cocoa::RunLoop::main().drain();
    ASSERT_FALSE(layer->getView()->needsRedraw());
    Qx::IOverlays* list = frame.getOverlays();
    std::atomic<bool> listTaken{false};
    std::thread other([&] {
        // The list's lock is taken first and held while paint runs on the test's thread, which
        // forces paint to stop between the page and the overlays.
        list->lock(kLockForever);
        listTaken = true;
        QxTest::waitUntil([&] { return pageDrawn.load(); }, 5000);
        // Tries without waiting. A failure means the painting thread still holds the frame's lock
        // after the page has been drawn.
        if (frame.lock(0))
            frame.unlock();
        else
            frameHeldDuringPage = true;
        // Leaves paint time to reach the list. If it did not wait for the lock, the redraw would
        // show in the reading below, which has to be taken before the unlock.
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        redrawnWhileHeld = layer->getView()->needsRedraw();
        released = true;
        list->unlock();
    });
    // paint must not start before the other thread owns the list's lock, or it would run through
    // without having to wait.
    ASSERT_TRUE(QxTest::waitUntil([&] { return listTaken.load(); }, 5000));
    // Runs inside paint while the page draws, and lets the other thread go on.
    page.onDraw = [&] { pageDrawn = true; };
    Qx::VSTDrawContext ctx;
    ctx.create(400, 300, Qx::COLOUR_BLACK);
    frame.paint(ctx.ptr());
    other.join();
    EXPECT_TRUE(frameHeldDuringPage);
    EXPECT_FALSE(redrawnWhileHeld);
    EXPECT_TRUE(released);
    EXPECT_TRUE(layer->getView()->needsRedraw());
    Platform::Cocoa::RunLoop::main().drain();
    // The lambda refers to a local flag, while the page lives on in the fixture.
    page.onDraw = nullptr;
    frame.removeOverlay(&shown);
}

TEST_F(FrameTest, RepaintShowsTheForegroundOverThePage)
{
    page.fill = Qx::ColourRGB(0x336699FF);
    RecordingPanel dialog(nullptr, Qx::ColourRGB(0xE0A040FF));
    frame.setForeground(&dialog);
    dialog.place({100, 50, 300, 200});
    auto ctx = QxTest::drawToPng(400, 300, 0x000000FF, [&](Qx::VSTDrawContext& c) { frame.paint(c.ptr()); });
    // Colours are given with alpha in the last byte, while a pixel holds red, green and blue in
    // its low 24 bits, so the mask drops the top byte. The first and last points lie outside the
    // dialog's rect of 100 to 300 by 50 to 200, the middle one inside it.
    EXPECT_EQ(ctx->getPixel(10, 10).value & 0xFFFFFF, 0x336699u);
    EXPECT_EQ(ctx->getPixel(150, 100).value & 0xFFFFFF, 0xE0A040u);
    EXPECT_EQ(ctx->getPixel(399, 299).value & 0xFFFFFF, 0x336699u);
}

// Two windows in one process: each keeps its own mouse capture, control metrics and pattern
// cell, whichever drew or took an event last; the frames of one editor share theirs.
TEST(FrameStates, TwoFramesKeepTheirOwnCaptureAndFont)
{
    // The metrics are static members of Control, so they are saved here and put back after the
    // inner block has destroyed the frames.
    const Qx::Control::Metrics savedFont = Qx::Control::font;
    const Qx::Size savedCell = Qx::Control::pattern_font_size;
    {
        RecordingPanel pageA, pageB, holderA, holderB;
        Qx::VSTFrame a{"a", Rect{0, 0, 200, 100}};
        Qx::VSTFrame b{"b", Rect{0, 0, 200, 100}};
        a.setView(&pageA);
        b.setView(&pageB);

        // An event makes its frame's state the current one, so the values written next belong to
        // frame a.
        a.mouse(Point{5, 5}, 1);
        Qx::Control::font.size = 21;
        Qx::Control::pattern_font_size = Qx::Size{9, 20};
        Qx::Control::focus = &holderA;

        // Switching to b puts a's values aside and brings in b's, which still equal those saved at
        // the start.
        b.mouse(Point{5, 5}, 1);
        EXPECT_EQ(Qx::Control::font.size, savedFont.size);
        EXPECT_EQ(Qx::Control::pattern_font_size.height, savedCell.height);
        EXPECT_EQ(Qx::Control::focus, nullptr) << "the other window's capture is not this one's";
        Qx::Control::focus = &holderB;
        b.mouse(Point{5, 5}, 0);
        EXPECT_EQ(Qx::Control::focus, nullptr) << "the release ends this window's capture";

        a.mouse(Point{6, 6}, 1);
        EXPECT_EQ(Qx::Control::font.size, 21);
        EXPECT_EQ(Qx::Control::pattern_font_size.height, 20);
        EXPECT_EQ(Qx::Control::focus, &holderA) << "and leaves the first window's";
        {
            RecordingPanel brief;
            b.mouse(Point{5, 5}, 1);
            Qx::Control::focus = &brief;
            // Makes a current again, so that the reference to brief sits in b's stored state when
            // brief is destroyed. It has to be cleared there too, not just in the live focus.
            a.mouse(Point{6, 6}, 1);
        }
        b.mouse(Point{5, 5}, 1);
        EXPECT_EQ(Qx::Control::focus, nullptr) << "a control that went away is no window's capture";
        a.mouse(Point{6, 6}, 1);
        EXPECT_EQ(Qx::Control::focus, &holderA);

        // The toolbar frame and the main frame of one editor share one state.
        Qx::PelornEditor editor{nullptr};
        Qx::VSTFrame main{"main", Rect{0, 0, 200, 100}, nullptr, &editor};
        Qx::VSTFrame toolbar{"toolbar", Rect{0, 0, 200, 100}, nullptr, &editor};
        main.setView(&pageA);
        Qx::Control::font.size = 17;
        // setView also switches to the frame's state. With separate states the 17 written while
        // main was current would be swapped out here; it stays because both frames have the same
        // editor.
        toolbar.setView(&pageB);
        EXPECT_EQ(Qx::Control::font.size, 17);
        Qx::Control::focus = nullptr;
    }
    Qx::Control::font = savedFont;
    Qx::Control::pattern_font_size = savedCell;
}

} // namespace
