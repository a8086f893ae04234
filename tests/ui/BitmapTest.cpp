/*
 * Checks the bitmap class and its counted pointer: when a shared bitmap is deleted, which sizes
 * and image files leave a bitmap empty, and what a draw leaves in a context. The drawing checks
 * paint into small offscreen contexts and read single pixels back, mostly against white, where an
 * unwanted draw would show. Some state is shared by the whole process: the backing scale and the
 * resource folder are set and put back within a test, and the deletion counter is zeroed where a
 * new count begins.
 */
#include "base/Palette.h"
#include "engine/Global.h"
#include "platform/foundation/Bundle.h"
#include "platform/graphics/PNG.h"
#include "platform/graphics/Surface.h"
#include "platform/vstgui/CBitmap.h"
#include "tests/support/Drawing.h"
#include "tests/support/RecordingContext.h"
#include "tests/support/TempDir.h"
#include "ui/VSTBitmap.h"
#include "ui/VSTDrawContext.h"

#include <cairo.h>
#include <gtest/gtest.h>

#include <cstring>
#include <memory>

using Qx::ColourRGB;
using Qx::Point;
using Qx::Rect;
using Qx::VSTDrawContext;

namespace {
// Stands outside the counted class so that it can still be read once the object is gone.
int gDeleted = 0;

class CountingBitmap : public Qx::VSTBitmap
{
public:
    ~CountingBitmap() override { ++gDeleted; }
};

// Drops the top byte, so expected values read 0xRRGGBB, while ColourRGB takes 0xRRGGBBAA: opaque
// red is 0xFF0000 here and 0xFF0000FF there.
uint32_t rgb(VSTDrawContext& ctx, int x, int y)
{
    return ctx.getPixel(x, y).value & 0xFFFFFFu;
}

// A resource folder of its own for one test; the build's resources come back afterwards.
class Resources
{
public:
    // The member dir is built before this body runs and destroyed after the destructor's body, so
    // the folder's owner is alive for as long as the bundle points at it.
    Resources() { Platform::Foundation::setBundleResourceFolder(dir.path()); }
    ~Resources() { Platform::Foundation::setBundleResourceFolder(""); }
    std::string file(const std::string& name) const { return dir.file(name); }

    // A 2 × 1 PNG: an opaque blue pixel and a half-transparent red one.
    void writeTestPng(const std::string& name) const
    {
        cairo_surface_t* s = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 2, 1);
        // Cairo wants a flush before its pixels are written directly and a mark_dirty after. The 8
        // bytes copied are the image's single row, so the stride plays no part.
        cairo_surface_flush(s);
        uint32_t pixels[2] = {0xFF0000FFu, 0x80800000u}; // premultiplied: red 255 at alpha 128
        std::memcpy(cairo_image_surface_get_data(s), pixels, sizeof pixels);
        cairo_surface_mark_dirty(s);
        std::string error;
        ASSERT_TRUE(Platform::Graphics::savePNG(s, file(name), error)) << error;
        cairo_surface_destroy(s);
    }

private:
    QxTest::TempDir dir;
};
} // namespace

TEST(BitmapPtr, SharesOneCount)
{
    gDeleted = 0;
    {
        Qx::IBitmapPtr a(new CountingBitmap);
        a.acquire();
        // acquire() adds nothing to the share the pointer already holds from its construction.
        EXPECT_EQ(a.useCount(), 1u);
        {
            Qx::IBitmapPtr b;
            b = a;
            EXPECT_EQ(a.useCount(), 2u);
            EXPECT_EQ(b.get(), a.get());
        }
        EXPECT_EQ(a.useCount(), 1u);
        EXPECT_EQ(gDeleted, 0);
    }
    EXPECT_EQ(gDeleted, 1);

    // An empty pointer assigned over the last share deletes the bitmap; both end empty.
    gDeleted = 0;
    Qx::IBitmapPtr last(new CountingBitmap), empty;
    last = empty;
    EXPECT_EQ(gDeleted, 1);
    EXPECT_FALSE(last);
    EXPECT_FALSE(empty);
    EXPECT_EQ(last.useCount(), 0u);

    // Self-assignment keeps the object.
    Qx::IBitmapPtr self(new CountingBitmap);
    // Going through a reference keeps the compiler from warning about a plain self = self.
    const Qx::IBitmapPtr& alias = self;
    self = alias;
    EXPECT_TRUE(self);
    EXPECT_EQ(self.useCount(), 1u);
    EXPECT_EQ(gDeleted, 1);

    // Copies of a pointer made from an object all share its one count: one delete at the end.
    {
        Qx::IBitmapPtr made(new CountingBitmap);
        Qx::IBitmapPtr first, second;
        first = made;
        second = made;
        Qx::BitmapPtrType<Qx::VSTBitmap> typed;
        typed = made;
        // The four shares are made, first, second and typed, which is of another pointer type.
        EXPECT_EQ(made.useCount(), 4u);
        EXPECT_NE(typed.typed(), nullptr);
    }
    // One deletion came from the emptied pointer above and one from this block; the bitmap in self
    // is still held.
    EXPECT_EQ(gDeleted, 2);
}

TEST(Bitmap, CreateAtBackingScaleTwo)
{
    Platform::Graphics::setMainScreenBackingScale(2);
    Qx::VSTBitmap bitmap;
    bitmap.create(100, 50);
    // The scale is global, so it goes back before the first check that could leave the test early.
    Platform::Graphics::setMainScreenBackingScale(1);
    ASSERT_NE(bitmap.ptr(), nullptr);
    // At scale 2, 100 × 50 points are 200 × 100 pixels of 4 bytes, 80000 in all, while width and
    // height stay in points.
    EXPECT_EQ(bitmap.ptr()->getStoreSize(), 80000u);
    EXPECT_EQ(bitmap.width(), 100);
    EXPECT_EQ(bitmap.height(), 50);

    const int bad[][2] = {{0, 0}, {-5, 10}, {100000, 100000}, {23170, 23170}}; // the last: 2^31 bytes
    // A refused size leaves an empty bitmap that can still be drawn: the white context must come
    // out unchanged.
    for (const auto& b : bad) {
        Qx::VSTBitmap none;
        none.create(b[0], b[1]);
        EXPECT_EQ(none.width(), 0);
        VSTDrawContext ctx(nullptr, 4, 4, Qx::COLOUR_WHITE);
        none.draw(&ctx, Point{0, 0});
        EXPECT_EQ(rgb(ctx, 0, 0), 0xFFFFFFu);
    }
}

TEST(Bitmap, LoadsResourcesByFullName)
{
    Qx::VSTBitmap font;
    EXPECT_TRUE(font.load("font.png"));
    EXPECT_EQ(font.width(), 128);
    EXPECT_EQ(font.height(), 128);
    // The extension is part of the name. A failed load also drops the image the bitmap held
    // before.
    EXPECT_FALSE(font.load("font"));
    EXPECT_EQ(font.width(), 0);
    EXPECT_EQ(font.height(), 0);
    EXPECT_EQ(font.ptr(), nullptr);
}

TEST(Bitmap, BadImagesLoadNothing)
{
    Resources resources;
    resources.writeTestPng("good.png");
    const std::string good = QxTest::readFile(resources.file("good.png"));
    // Keeps both the cut at half the length and the index 20 from the end inside the file.
    ASSERT_GT(good.size(), 40u);
    QxTest::writeFile(resources.file("truncated.png"), good.substr(0, good.size() / 2));
    std::string corrupt = good;
    // A PNG ends with an IEND chunk of 12 bytes, so this byte lies in the chunk before it. XOR
    // with a non-zero value is sure to change it, and the length stays the same, which makes this
    // a different failure from the truncated file.
    corrupt[good.size() - 20] ^= 0x5A;
    QxTest::writeFile(resources.file("corrupt.png"), corrupt);
    QxTest::writeFile(resources.file("text.png"), "this is not an image\n");
    QxTest::writeFile(resources.file("empty.png"), "");
    for (const char* name :
         {"truncated.png", "corrupt.png", "text.png", "empty.png", "missing.png", "../x.png"}) {
        Qx::VSTBitmap bitmap;
        EXPECT_FALSE(bitmap.load(name)) << name;
        EXPECT_EQ(bitmap.width(), 0);
        VSTDrawContext ctx(nullptr, 4, 4, Qx::COLOUR_WHITE);
        // This draw and the stretched one after it both cover pixel (1, 1), so a mark from either
        // would show there.
        bitmap.draw(&ctx, Rect{0, 0, 4, 4}, Point{0, 0}, 255);
        bitmap.draw(&ctx, Rect{0, 0, 4, 4}, Rect{0, 0, 2, 2});
        EXPECT_EQ(rgb(ctx, 1, 1), 0xFFFFFFu) << name;
    }
    // Loading has to work without the global object.
    Qx::_global = nullptr;
    Qx::VSTBitmap bitmap;
    EXPECT_TRUE(bitmap.load("good.png"));
}

TEST(Bitmap, DrawsWithItsAlphaRules)
{
    Resources resources;
    resources.writeTestPng("alpha.png");
    Qx::VSTBitmap loaded;
    ASSERT_TRUE(loaded.load("alpha.png"));

    // Per-pixel alpha of a loaded image: the half-transparent red mixes with white.
    VSTDrawContext ctx(nullptr, 8, 8, Qx::COLOUR_WHITE);
    loaded.draw(&ctx, Point{3, 4});
    EXPECT_EQ(rgb(ctx, 3, 4), 0x0000FFu);
    // Red at alpha 128 over white leaves 255 × (1 − 128/255) = 127 in green, while the red channel
    // adds up to 128 + 127 = 255.
    EXPECT_NEAR(double((rgb(ctx, 4, 4) >> 8) & 0xFF), 127.5, 1.5);
    EXPECT_EQ(rgb(ctx, 4, 4) >> 16, 0xFFu);
    EXPECT_EQ(rgb(ctx, 2, 4), 0xFFFFFFu); // the whole bitmap at p, nothing left of it
    EXPECT_EQ(rgb(ctx, 5, 4), 0xFFFFFFu);

    // A snapshot (a created bitmap) draws opaque; with opacity 128 it draws half transparent;
    // the stretched draw ignores its opacity.
    VSTDrawContext red(nullptr, 4, 4, ColourRGB(0xFF0000FF));
    Qx::IBitmapPtr snapshot;
    red.save(snapshot);
    // Holds three fields 4 pixels wide, one for each way of drawing, probed at x = 1, 5 and 9.
    VSTDrawContext target(nullptr, 12, 4, Qx::COLOUR_WHITE);
    snapshot->draw(&target, Point{0, 0});
    snapshot->draw(&target, Rect{4, 0, 8, 4}, 128);
    snapshot->draw(&target, Rect{8, 0, 12, 4}, Rect{0, 0, 2, 2}, 10);
    EXPECT_EQ(rgb(target, 1, 1), 0xFF0000u);
    EXPECT_NEAR(double(rgb(target, 5, 1) & 0xFF), 127, 1.5);
    EXPECT_EQ(rgb(target, 5, 1) >> 16, 0xFFu);
    EXPECT_EQ(rgb(target, 9, 1), 0xFF0000u);

    // Colour keying.
    loaded.setTransparency(ColourRGB(0x0000FFFF));
    VSTDrawContext keyed(nullptr, 4, 4, Qx::COLOUR_WHITE);
    loaded.draw(&keyed, Point{0, 0});
    // The image's left pixel is the blue that was made the key colour, so the white ground shows
    // through.
    EXPECT_EQ(rgb(keyed, 0, 0), 0xFFFFFFu);

    // Null and foreign contexts draw nothing.
    QxTest::RecordingContext recording;
    snapshot->draw(&recording, Point{0, 0});
    snapshot->draw(nullptr, Point{0, 0});
    EXPECT_TRUE(recording.calls.empty());
}
