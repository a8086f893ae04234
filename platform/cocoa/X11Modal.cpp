#include "platform/cocoa/X11Modal.h"

#include "platform/cocoa/Event.h"
#include "platform/cocoa/HostWindow.h"
#include "platform/cocoa/Window.h"
#include "platform/cocoa/X11Window.h"

#include <cairo.h>

#include <chrono>
#include <thread>

namespace Platform::Cocoa {

void useModalFont(cairo_t* cr, bool bold)
{
    cairo_select_font_face(cr, "sans-serif", CAIRO_FONT_SLANT_NORMAL,
                           bold ? CAIRO_FONT_WEIGHT_BOLD : CAIRO_FONT_WEIGHT_NORMAL);
    cairo_set_font_size(cr, 13);
}

double modalTextWidth(cairo_t* cr, const std::string& text)
{
    cairo_text_extents_t e;
    cairo_text_extents(cr, text.c_str(), &e);
    return e.x_advance;
}

bool runModalView(ModalView& view, const std::string& title, const char* display, std::string& error)
{
    const NSRect frame = view.frame();
    Window window(frame, kWindowTitled | kWindowClosable);
    window.setTitle(title);
    view.setFrameOrigin(0, 0);
    window.contentView()->addSubview(&view);
    auto desktop = DesktopWindow::open(
        window, title, [&view](cairo_t* cr, const NSRect&) { view.paint(cr); }, display, error);
    if (!desktop) {
        view.removeFromSuperview();
        return false;
    }
    // The keys of this window go to the view; the editor's key monitors see none of them, and
    // the window behind keeps its own first responder.
    ModalSession modal;
    makeFirstResponder(&view);
    desktop->display();
    while (!view.finished) {
        if (desktop->pump() != DesktopWindow::State::Open) {
            view.cancel();
            break;
        }
        if (view.changed) {
            view.changed = false;
            desktop->setNeedsDisplay();
            desktop->display();
        }
        // The window below keeps its picture where this one, or one before it, uncovered it.
        showViewWindowExposed();
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    desktop.reset();
    view.removeFromSuperview();
    return true;
}

} // namespace Platform::Cocoa
