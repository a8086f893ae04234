#pragma once
// A bitmap that draws itself into a drawing context, the counted pointers that share bitmaps
// between panels and caches, and the pixel block of the pixel operations.
#include "base/SharedPtr.h"
#include "base/Types.h"

#include <cstdint>

namespace VSTGUI {
class CBitmap;
}

namespace Qx {

class IDrawContext;

class IBitmap
{
public:
    virtual void create(int width, int height) = 0;
    virtual void destroy() = 0;
    virtual ~IBitmap() = default;

    // The whole bitmap with its top-left corner at p.
    virtual void draw(IDrawContext* ctx, const Point& p)
    {
        draw(ctx, Rect{p.x, p.y, p.x + width(), p.y + height()}, Point{});
    }
    virtual void draw(IDrawContext* ctx, int x, int y) { draw(ctx, Point{x, y}); }
    // The part of the bitmap that starts at source, unscaled, into destination.
    virtual void draw(IDrawContext* ctx, const Rect& destination, const Point& source) = 0;
    virtual void draw(IDrawContext* ctx, int l, int t, int r, int b, int sx, int sy)
    {
        draw(ctx, Rect{l, t, r, b}, Point{sx, sy});
    }
    // As the unscaled draw, with an opacity (255 opaque; values are clamped to 0..255).
    virtual void draw(IDrawContext* ctx, const Rect& destination, const Point& source, int alpha) = 0;
    virtual void draw(IDrawContext* ctx, int l, int t, int r, int b, int sx, int sy, int alpha)
    {
        draw(ctx, Rect{l, t, r, b}, Point{sx, sy}, alpha);
    }
    virtual void draw(IDrawContext* ctx, const Rect& destination, int alpha)
    {
        draw(ctx, destination, Point{}, alpha);
    }
    virtual void draw(IDrawContext* ctx, int l, int t, int r, int b, int alpha)
    {
        draw(ctx, Rect{l, t, r, b}, alpha);
    }
    virtual void setInterpolation(int) {}
    // The part source of the bitmap, scaled into destination.
    virtual void draw(IDrawContext* ctx, const Rect& destination, const Rect& source) = 0;
    virtual void draw(IDrawContext* ctx, int l, int t, int r, int b, int sl, int st, int sr, int sb)
    {
        draw(ctx, Rect{l, t, r, b}, Rect{sl, st, sr, sb});
    }
    // The stretched draw; the opacity is not applied.
    virtual void draw(IDrawContext* ctx, const Rect& destination, const Rect& source, int alpha) = 0;
    virtual void draw(IDrawContext* ctx, int l, int t, int r, int b, int sl, int st, int sr, int sb,
                      int alpha)
    {
        draw(ctx, Rect{l, t, r, b}, Rect{sl, st, sr, sb}, alpha);
    }
    virtual int width() const = 0;
    virtual int height() const = 0;
    // The kit bitmap behind it; null when empty.
    virtual VSTGUI::CBitmap* ptr() = 0;
};

class IBitmapPtr : public shared_ptr<IBitmap>
{
public:
    IBitmapPtr() = default;
    explicit IBitmapPtr(IBitmap* bitmap) : shared_ptr<IBitmap>(bitmap) {}
    IBitmapPtr(const IBitmapPtr&) = default;
    IBitmapPtr& operator=(const IBitmapPtr& other)
    {
        assign(other);
        return *this;
    }
    ~IBitmapPtr() override = default;
};

// The typed form for background images.
template <class T> class BitmapPtrType : public IBitmapPtr
{
public:
    BitmapPtrType() = default;
    explicit BitmapPtrType(T* bitmap) : IBitmapPtr(bitmap) {}
    BitmapPtrType(const BitmapPtrType&) = default;
    BitmapPtrType& operator=(const IBitmapPtr& other)
    {
        assign(other);
        return *this;
    }
    ~BitmapPtrType() override = default;

    // Null when empty or when the bitmap is not a T.
    T* typed() const { return dynamic_cast<T*>(get()); }
};

// One 4-byte pixel word of a surface, in memory order.
struct Pixel
{
    uint8_t bytes[4] = {};

    // The little-endian word (byte 0 in the low byte).
    ColourRGB value() const
    {
        return ColourRGB(uint32_t(bytes[0]) | uint32_t(bytes[1]) << 8 | uint32_t(bytes[2]) << 16 |
                         uint32_t(bytes[3]) << 24);
    }
};

// A block of 4-byte pixels, rows of width × 4 bytes without gaps.
class Pixels
{
public:
    // Zeroed; a block with a width or height below 1, or larger than any surface, holds nothing.
    Pixels(int width, int height);
    virtual ~Pixels();
    Pixels(const Pixels&) = delete;
    Pixels& operator=(const Pixels&) = delete;

    uint8_t* data = nullptr;
    int32_t width = 0;
    int32_t height = 0;
};

} // namespace Qx
