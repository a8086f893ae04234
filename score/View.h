#pragma once
// A pattern selection drawn as printed music. On each draw of its owner the view decides
// whether the notation must be made again, lets its format write the GMN text, has the notation
// engine lay it out and draw it into an off-screen back buffer, and copies the finished picture
// into the owner's drawing context. While the format follows playback the engine runs on a
// render thread of the view's own (one at a time, joined before the next and by the
// destructor), so the editor never waits for notation; otherwise inside the draw.
// Threads: draw and the destructor on the main thread; the render thread only through the
// back buffer (its lock and atomic state) and the engine lock.
#include "base/Lockable.h"
#include "model/PelornSelection.h"
#include "score/Format.h"
#include "ui/IBitmap.h"
#include "ui/IDrawContext.h"
#include "ui/View.h"

#include <atomic>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

namespace Qx {

class Pelorn;
class PelornPage;

namespace Score {

// The lock around every pass of the notation engine, its shutdown and the shades it reads: the
// engine holds process-wide state and lays out one score at a time.
std::mutex& engineLock();

class View : public PelornLockable
{
public:
    // What the engine renders into.
    struct Backbuffer : PelornLockable
    {
        Backbuffer() : PelornLockable("Score::View::Backbuffer") {}

        enum State
        {
            Idle = 0,
            Rendering = 1,
            Finished = 2
        };

        std::unique_ptr<IDrawContext> context;
        Size size;
        PelornSelection selection;
        std::string text;
        std::atomic<int> state{Idle};
    };

    // Takes ownership of the format.
    explicit View(Format* format);
    virtual ~View();
    View(const View&) = delete;
    View& operator=(const View&) = delete;

    // Draws the notation of the selection into rect of target. Main thread.
    void draw(IDrawContext* target, const Rect& rect, const PelornSelection& selection);
    // The body of the render thread.
    static void* drawThread(void* view);
    // Renders the back buffer's text into the back buffer.
    void drawGuido(Backbuffer& buffer);
    // One engine pass over the text into the target.
    void drawGuido(IDrawContext* target, const PelornSelection& selection, const char* text);

    bool backgroundImage = false; // draw background under the score, on a black back buffer
    IBitmapPtr background;
    std::unique_ptr<Format> format;
    bool dirty = true;
    std::unique_ptr<IDrawContext> surface; // the last finished picture
    Backbuffer backbuffer;

    // What the owner bound the view to.
    PelornPage* page = nullptr;
    Pelorn* engine = nullptr;

private:
    std::thread renderThread;
};

} // namespace Score
} // namespace Qx
