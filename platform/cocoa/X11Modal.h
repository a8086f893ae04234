#pragma once
// A modal window of its own on the X display: the alerts, file panels and menus that a plug-in
// asks for while a person works in its window. The view paints itself and says when it has its
// answer; the window turns until then, its keys kept from the editor's monitors meanwhile.
// Main thread.
#include "platform/cocoa/View.h"

#include <string>

typedef struct _cairo cairo_t;

namespace Platform::Cocoa {

class ModalView : public View
{
public:
    using View::View;
    virtual void paint(cairo_t* cr) const = 0;
    // The window was closed or lost before an answer.
    virtual void cancel() = 0;
    // Set by the view when it has its answer, and when it needs painting again.
    bool finished = false;
    bool changed = false;
};

// Shows the view at its frame (the origin on the screen) titled title and turns until it has
// its answer or the window goes (then cancel). False with the reason when the window could not
// open.
bool runModalView(ModalView& view, const std::string& title, const char* display, std::string& error);

// The text face of these windows, and the width of a text in it.
void useModalFont(cairo_t* cr, bool bold);
double modalTextWidth(cairo_t* cr, const std::string& text);

} // namespace Platform::Cocoa
