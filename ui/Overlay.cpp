/*
 * Draws on demand into a cairo picture: the attached overlay object or, with none, a triangle
 * through the Metal pipeline. Attaching an object shows the view, which queues a drawRect on the
 * main run loop; the pointer is not owned, so the object must live until it is detached. Each
 * drawing of a non-empty frame replaces the picture, so a pointer from drawable() lasts only until
 * the next one.
 */
#include "ui/Overlay.h"

#include "base/Palette.h"
#include "platform/cocoa/RunLoop.h"
#include "ui/IOverlay.h"
#include "ui/VSTDrawContext.h"

#include <cairo.h>

#include <cmath>
#include <cstdio>

namespace {

using Platform::Metal::Vertex;

const Vertex triangle[3] = {
    {{250, -250}, {0, 0}, {1, 0, 0, 1}},
    {{-250, -250}, {0, 0}, {0, 1, 0, 1}},
    {{0, 250}, {0, 0}, {0, 0, 1, 1}},
};

} // namespace

Overlay::Overlay(const Platform::Cocoa::NSRect& frame) : View(frame)
{
    createBuffers();
    createPipelineState();
}

Overlay::~Overlay()
{
    *alive = false;
}

void Overlay::createBuffers()
{
    // The uniform starts as the identity, so that the first drawing is not transformed.
    uniform = Platform::Metal::Matrix();
}

void Overlay::createPipelineState()
{
    std::string error;
    pipeline = Platform::Metal::PipelineState::make("vertexShader", "fragmentShader", error);
    if (!pipeline) std::fprintf(stderr, "Failed to create pipeline state, error: %s\n", error.c_str());
}

void Overlay::attach(Qx::IOverlay* object)
{
    overlay = object;
    show(object != nullptr);
}

void Overlay::show(bool on)
{
    visible = on;
    if (on) redraw();
}

void Overlay::redraw()
{
    redrawPending = true;
    // The lambda holds its own share of the flag and can read it after the view is gone; the
    // destructor sets it to false, and the call then returns before touching a member.
    Platform::Cocoa::RunLoop::main().post([this, alive = alive] {
        if (!*alive) return;
        drawRect();
    });
}

void Overlay::drawRect()
{
    redrawPending = false;
    const int w = int(frame().width), h = int(frame().height);
    if (w <= 0 || h <= 0) return;
    // A fresh drawable each time, with alpha and cleared to transparent: composited over the
    // editor, only what the overlay draws shows.
    picture = std::make_unique<Qx::VSTDrawContext>();
    picture->createTransparent(w, h);
    if (overlay) {
        overlay->drawOverlay(picture.get(), Qx::Rect{0, 0, w, h});
    } else if (pipeline) {
        auto* cr = static_cast<cairo_t*>(picture->getSystemContext());
        if (cr) {
            // Cairo must finish its pending drawing before other code draws on its surface.
            cairo_surface_flush(cairo_get_target(cr));
            pipeline->drawTriangles(cairo_get_target(cr), triangle, 3, uniform);
        }
    }
    // The matrix made here serves the next drawing; at 0.01 radians a step, a full turn takes
    // about 628.
    rotationAngle += 0.01f;
    const float c = std::cos(rotationAngle), s = std::sin(rotationAngle);
    uniform = Platform::Metal::Matrix{{c, s, 0, 0, -s, c, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1}};
}
