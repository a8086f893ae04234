/*
 * Turns the selected block of a pattern into Guido notation and that notation into a picture on
 * the screen. draw converts the selection to text and puts it in the back buffer; the picture is
 * then rendered on the spot, or on a thread of its own while the song plays. The buffer's state
 * goes from Idle through Rendering to Finished, and a draw that finds it Finished copies the
 * picture to the surface it paints from. Rendering holds the buffer's lock, and inside it the
 * engine lock that all views share.
 */
#include "score/View.h"

#include "base/Palette.h"
#include "platform/guido/Guido.h"
#include "ui/VSTDrawContext.h"

#include <cstdio>
#include <exception>

namespace Qx::Score {

namespace {

// The selection fields whose change makes the notation again.
bool sameBlock(const PelornSelection& a, const PelornSelection& b)
{
    // What the pattern contains is not compared; for that, draw converts again only when dirty is
    // set.
    const auto same = [](const Position& p, const Position& q) {
        return p.channel == q.channel && p.column == q.column && p.digit == q.digit && p.row == q.row &&
               p.subrow == q.subrow;
    };
    return a.active == b.active && a.pattern == b.pattern && same(a.start, b.start) && same(a.end, b.end);
}

void report(const char* message)
{
    std::printf("GUIDO ERROR: %s\n", message);
    std::fflush(stdout);
}

// An off-screen context of a size the engine draws into, filled with c; null for any other
// size or when the surface cannot be made.
std::unique_ptr<IDrawContext> offscreen(IDrawContext* like, Size size, ColourRGB c)
{
    if (size.width <= 0 || size.height <= 0 || size.width > kGuidoMaxDrawSize ||
        size.height > kGuidoMaxDrawSize)
        return nullptr;
    auto ctx = std::make_unique<VSTDrawContext>(like, size.width, size.height, c);
    // A context that comes out empty or with another width is created once more before null is
    // returned.
    if (ctx->isEmpty() || ctx->width() != size.width) ctx->create(size.width, size.height, c);
    if (ctx->isEmpty() || ctx->width() != size.width) return nullptr;
    return ctx;
}

} // namespace

std::mutex& engineLock()
{
    // One lock for all views, because the Guido engine keeps a single graphic device for the
    // process. Being a function static, it is made safely on first use from whichever thread.
    static std::mutex lock;
    return lock;
}

View::View(Format* f) : PelornLockable("Score::View"), format(f) {}

View::~View()
{
    // The render thread holds the view's lock for its whole pass: joined, it has let go.
    if (renderThread.joinable()) renderThread.join();
    lock(kLockForever);
    format.reset();
    {
        // The shutdown concerns the whole engine, so it must not fall into another view's render.
        // drawGuido checks for an initialised engine each time and starts it again when needed.
        std::lock_guard<std::mutex> engine(engineLock());
        GuidoShutdown();
    }
    backbuffer.lock(kLockForever);
    backbuffer.text.clear();
    backbuffer.context.reset();
    backbuffer.unlock();
    surface.reset();
    background = IBitmapPtr();
    unlock();
}

void View::draw(IDrawContext* target, const Rect& rect, const PelornSelection& selection)
{
    // Static and so shared by all views: a draw with another selection or size than the last one,
    // from whichever view, counts as a change.
    static PelornSelection displaySelection;
    static std::string displayNotation;
    static Size displaySize;
    static Mutex lock("Score::View::draw");

    // A non-zero result means the lock was not obtained, the reverse of backbuffer.lock, which is
    // true on success.
    if (lock.wait(0)) return; // another thread draws a score now
    const Size size{rect.right - rect.left, rect.bottom - rect.top};
    const bool changed = size != displaySize || !sameBlock(selection, displaySelection);
    bool convert = false;
    if (changed) {
        displaySize = size;
        displaySelection = selection;
        dirty = true;
        convert = selection.active != 0;
    } else {
        convert = dirty && selection.active;
    }

    if (convert && displaySelection.pattern && format) {
        // Cleared before the conversion, so that a change reported while it runs stays noted for
        // the next draw.
        dirty = false;
        Stream out;
        format->convert(displaySelection, displaySize, out);
        std::string text = out.str();
        if (changed || text != displayNotation) {
            // While playing, a render in progress keeps the buffer: the text waits for a later draw.
            if (backbuffer.lock(format->playing ? 0 : 1000)) {
                backbuffer.size = displaySize;
                backbuffer.selection = displaySelection;
                backbuffer.text = text;
                backbuffer.unlock();
                displayNotation = std::move(text);
                if (format->playing) {
                    // Only an idle buffer gets a thread, so one render runs at a time. A finished
                    // thread stays joinable, and assigning over it would end the process, hence
                    // the join. The state is set before the thread starts, so that the next draw
                    // does not start a second one.
                    if (backbuffer.state == Backbuffer::Idle) {
                        if (renderThread.joinable()) renderThread.join();
                        backbuffer.state = Backbuffer::Rendering;
                        renderThread = std::thread(drawThread, this);
                    }
                } else {
                    try {
                        drawGuido(backbuffer);
                    } catch (const std::exception& e) {
                        report(e.what());
                    }
                }
            } else {
                dirty = true;
            }
        }
    }

    // Does not wait: if the buffer is busy, the old surface is painted and a later draw fetches
    // the picture. copyFrom copies from the context it is called on into the one given first.
    if (backbuffer.state == Backbuffer::Finished && backbuffer.lock(0)) {
        if (backbuffer.context) {
            const Size& s = backbuffer.size;
            if (!surface || surface->width() != s.width || surface->height() != s.height)
                surface = offscreen(target, s, COLOUR_TRANSPARENT);
            if (surface)
                backbuffer.context->copyFrom(surface.get(), Rect{0, 0, s.width, s.height}, Point{0, 0});
        }
        backbuffer.state = Backbuffer::Idle;
        backbuffer.unlock();
    }

    // Without a surface this call paints nothing; it makes a black one that the next draw shows.
    if (surface)
        surface->copyFrom(
            target, Rect{rect.left, rect.top, rect.left + surface->width(), rect.top + surface->height()},
            Point{0, 0});
    else
        surface = offscreen(target, backbuffer.size, COLOUR_BLACK);
    lock.unlock();
}

void* View::drawThread(void* p)
{
    View* view = static_cast<View*>(p);
    // Back to Idle on failure, otherwise no later draw could start a render.
    if (!view->lock(1000)) {
        view->backbuffer.state = Backbuffer::Idle;
        return nullptr;
    }
    try {
        // An exception that left the thread's function would end the process, so it is reported
        // here, and Finished lets draw return the buffer to Idle.
        view->drawGuido(view->backbuffer);
    } catch (const std::exception& e) {
        report(e.what());
        view->backbuffer.state = Backbuffer::Finished;
    }
    view->unlock();
    return nullptr;
}

void View::drawGuido(Backbuffer& buffer)
{
    buffer.state = Backbuffer::Rendering;
    if (!buffer.lock(1000)) {
        // the previous picture is copied again
        buffer.state = Backbuffer::Finished;
        return;
    }
    IDrawContext* ctx = buffer.context.get();
    // The context is reused until the size changes. If none can be made, the state goes to Idle,
    // as there is no picture to copy.
    if (!ctx || ctx->width() != buffer.size.width || ctx->height() != buffer.size.height) {
        buffer.context = offscreen(nullptr, buffer.size, backgroundImage ? COLOUR_BLACK : COLOUR_WHITE);
        ctx = buffer.context.get();
    }
    if (!ctx) {
        buffer.unlock();
        buffer.state = Backbuffer::Idle;
        return;
    }
    drawGuido(ctx, buffer.selection, buffer.text.c_str());
    // Unlocked before Finished is announced, so that a draw seeing that state can take the lock
    // without waiting.
    buffer.unlock();
    buffer.state = Backbuffer::Finished;
}

void View::drawGuido(IDrawContext* target, const PelornSelection&, const char* text)
{
    const int width = target->width(), height = target->height();
    // The whole bitmap is stretched over the target. Both branches cover the previous picture,
    // since the context is reused.
    if (backgroundImage) {
        if (IBitmap* b = background.get())
            b->draw(target, Rect{0, 0, width, height}, Rect{0, 0, b->width(), b->height()});
    } else {
        target->clear(COLOUR_WHITE);
    }
    cairo_t* cr = static_cast<cairo_t*>(target->getSystemContext());
    if (!cr) return;
    static GuidoInitDesc gd{nullptr, nullptr, "guido2", "Times"};

    // Taken before the device is made, so the device is destroyed before the lock is released.
    std::lock_guard<std::mutex> engine(engineLock());
    VGDevice device(cr);
    GuidoErrCode code = guidoNoErr;
    if (!GuidoIsInitialized()) {
        gd.graphicDevice = &device;
        code = GuidoInit(&gd);
        // The descriptor is static but the device lives only for this call, so the pointer must
        // not stay behind.
        gd.graphicDevice = nullptr;
    } else {
        code = GuidoSetGraphicDevice(&device);
    }
    if (code != guidoNoErr) {
        report(GuidoGetErrorString(code));
        return;
    }
    ARHandler ar = nullptr;
    const GuidoErrCode parsed = GuidoParseString(text, &ar);
    GRHandler gr = nullptr;
    code = GuidoAR2GR(ar, &format->layout, &gr);
    if (code == guidoNoErr) {
        // Fits the page to the music, so that the notation rather than empty paper fills the
        // picture. Page 1 is then drawn unscrolled at the full size of the target.
        GuidoResizePageToMusic(gr);
        GuidoOnDrawDesc desc{gr, &device, 1, {true, 0, 0, width, height}, 0, 0, 0.0f, width, height, 0};
        code = GuidoOnDraw(&desc);
    }
    // When parsing and layout both fail, the parse error is reported, as it is the cause.
    if (code != guidoNoErr) report(GuidoGetErrorString(parsed != guidoNoErr ? parsed : code));
    GuidoFreeGR(gr);
    GuidoFreeAR(ar);
    // The engine outlives this call and the device does not, so the engine must let go of it while
    // the lock is still held.
    GuidoSetGraphicDevice(nullptr);
}

} // namespace Qx::Score
