#pragma once
// The GPU view above a frame's page that shows its overlay list: drawn on demand only, into a
// transparent drawable of its own size. With an overlay attached it draws that; with none it
// draws a rotating test triangle. Main thread, except redraw, which defers to the main queue.
#include "base/Types.h"
#include "platform/cocoa/View.h"
#include "platform/metal/Metal.h"

#include <memory>

namespace Qx {
class IOverlay;
class VSTDrawContext;
} // namespace Qx

class Overlay : public Platform::Cocoa::View
{
public:
    explicit Overlay(const Platform::Cocoa::NSRect& frame);
    ~Overlay() override;

    // Shows the view for an overlay, hides it for null.
    void attach(Qx::IOverlay* object);
    void detach() { attach(nullptr); }
    Qx::IOverlay* getOverlay() const { return overlay; }
    void setAspect(float a) { aspect = a; }
    // On asks for a redraw.
    void show(bool on);
    bool isVisible() const { return visible; }
    // Marks the view for drawing now; the display request runs on the main queue.
    void redraw();
    bool needsRedraw() const { return redrawPending; }
    // Draws the frame now: the attached overlay on a transparent context, else the triangle.
    void drawRect();
    // The last drawn picture; null before the first drawing.
    Qx::VSTDrawContext* drawable() const { return picture.get(); }

    bool isFlipped() const { return true; }
    bool acceptsFirstMouse() const { return false; }
    bool acceptsTouchEvents() const { return false; }

    float rotationAngle = 0;
    Platform::Metal::Matrix uniform;

private:
    void createBuffers();
    void createPipelineState();

    Qx::IOverlay* overlay = nullptr;
    float aspect = 0;
    bool visible = false;
    bool redrawPending = false;
    std::unique_ptr<Platform::Metal::PipelineState> pipeline;
    std::unique_ptr<Qx::VSTDrawContext> picture;
    // Set while the view lives; a queued display request checks it.
    std::shared_ptr<bool> alive = std::make_shared<bool>(true);
};
