#include "platform/graphics/PNG.h"
#include "tests/support/TempDir.h"
#include "tools/qxhost/SongArchive.h"
#include "tools/qxhost/ViewHost.h"

#include <cairo.h>
#include <gtest/gtest.h>

#include <string>

namespace {

// Bright pixels (text) in the first channel's column of the editor's picture.
int brightInFirstChannel(const std::string& png)
{
    std::string error;
    cairo_surface_t* s = Platform::Graphics::loadPNG(png, error);
    if (!s) return -1;
    cairo_surface_flush(s);
    const int w = cairo_image_surface_get_width(s), h = cairo_image_surface_get_height(s);
    const int stride = cairo_image_surface_get_stride(s);
    const unsigned char* data = cairo_image_surface_get_data(s);
    int n = 0;
    for (int y = h / 10; y < h - h / 10; ++y)
        for (int x = w / 20; x < w / 5; ++x) {
            const unsigned char* p = data + y * stride + 4 * x;
            n += p[0] > 200 && p[1] > 200 && p[2] > 200;
        }
    cairo_surface_destroy(s);
    return n;
}

// The view of a component given a song shows that song's notes in the editor's grid.
TEST(QxhostView, TheViewShowsTheSongItWasGiven)
{
    QxTest::TempDir dir;
    std::string error;
    QxHost::Song song;
    ASSERT_EQ(QxHost::readSong(QX_DEMO_SONG, song, error), QxHost::SongError::None) << error;
    const std::string empty = dir.file("empty.png"), demo = dir.file("demo.png");
    ASSERT_TRUE(QxHost::renderView(QX_COMPONENT_BUNDLE, 300, empty, error)) << error;
    ASSERT_TRUE(QxHost::renderView(QX_COMPONENT_BUNDLE, 300, demo, error, &song)) << error;
    const int without = brightInFirstChannel(empty), with = brightInFirstChannel(demo);
    ASSERT_GE(without, 0);
    EXPECT_GT(with, without + 500) << "the demo's notes in the first channel";

    // A song the component refuses says so and writes no picture.
    QxHost::Song broken;
    broken.bytes = "not a song";
    broken.kind = ".it";
    const std::string refused = dir.file("refused.png");
    EXPECT_FALSE(QxHost::renderView(QX_COMPONENT_BUNDLE, 300, refused, error, &broken));
    EXPECT_FALSE(error.empty());
}

} // namespace
