#pragma once
// The bitmap of the drawing backend over the kit's bitmap: blank images that contexts snapshot
// into, and PNG images loaded by full file name from the bundle's resources.
#include "ui/IBitmap.h"

namespace Qx {

class VSTBitmap : public IBitmap
{
public:
    VSTBitmap() = default;
    ~VSTBitmap() override;
    VSTBitmap(const VSTBitmap&) = delete;
    VSTBitmap& operator=(const VSTBitmap&) = delete;

    // A blank opaque image; its store holds scale² × 4 × width × height bytes at the main
    // screen's backing scale, while width() and height() stay width and height.
    void create(int width, int height) override;
    void destroy() override;
    // The bundle resource of that name, extension included ("font.png"). False, and the image
    // empty, when it is missing or not a readable PNG; an unreadable one is reported to the
    // status log as "cannot read PNG <name>: <reason>".
    bool load(const char* name);
    // Pixels of c's red, green and blue draw transparent.
    void setTransparency(ColourRGB c);

    using IBitmap::draw;
    // Into a VSTDrawContext only; other or null contexts draw nothing. Loaded images keep their
    // per-pixel alpha; created ones draw opaque.
    void draw(IDrawContext* ctx, const Rect& destination, const Point& source) override;
    void draw(IDrawContext* ctx, const Rect& destination, const Point& source, int alpha) override;
    void draw(IDrawContext* ctx, const Rect& destination, const Rect& source) override;
    void draw(IDrawContext* ctx, const Rect& destination, const Rect& source, int alpha) override;

    int width() const override;
    int height() const override;
    VSTGUI::CBitmap* ptr() override { return bitmap; }

protected:
    VSTGUI::CBitmap* bitmap = nullptr;
};

} // namespace Qx
