#include "platform/graphics/PNG.h"
#include "tests/support/Drawing.h"
#include "tests/support/TempDir.h"
#include "tools/qxhost/SongArchive.h"
#include "tools/qxhost/ViewHost.h"

#include <cairo.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <functional>
#include <string>

namespace {

// Pixels of a PNG inside a rectangle (clipped to the picture) for which test(r, g, b) holds; -1
// when the picture cannot be read.
int countPixels(const std::string& png, int left, int top, int right, int bottom,
                const std::function<bool(int, int, int)>& test)
{
    std::string error;
    cairo_surface_t* s = Platform::Graphics::loadPNG(png, error);
    if (!s) return -1;
    cairo_surface_flush(s);
    const int w = cairo_image_surface_get_width(s), h = cairo_image_surface_get_height(s);
    const int stride = cairo_image_surface_get_stride(s);
    const unsigned char* data = cairo_image_surface_get_data(s);
    int n = 0;
    for (int y = std::max(top, 0); y < std::min(bottom, h); ++y)
        for (int x = std::max(left, 0); x < std::min(right, w); ++x) {
            const unsigned char* p = data + y * stride + 4 * x;
            n += test(p[2], p[1], p[0]);
        }
    cairo_surface_destroy(s);
    return n;
}

// Bright pixels (text) in the first channel's column of the editor's picture.
int brightInFirstChannel(const std::string& png)
{
    return countPixels(png, 1024 / 20, 700 / 10, 1024 / 5, 700 - 700 / 10,
                       [](int r, int g, int b) { return r > 200 && g > 200 && b > 200; });
}

// Pixels within 24 of an RGB colour in each channel.
int pixelsNear(const std::string& png, uint32_t rgb, int left, int top, int right, int bottom)
{
    const int R = int(rgb >> 16 & 0xFF), G = int(rgb >> 8 & 0xFF), B = int(rgb & 0xFF);
    return countPixels(png, left, top, right, bottom, [&](int r, int g, int b) {
        return std::abs(r - R) <= 24 && std::abs(g - G) <= 24 && std::abs(b - B) <= 24;
    });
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

// With a help page asked for at open, the editor's help pop-up shows it inside the view, docked
// at the right beside the page: the page's paper fills the pop-up and its text is drawn on it,
// while the grid keeps the rest.
TEST(QxhostView, AHelpPageAskedForAtOpenShowsInThePopup)
{
    const std::string png = QxTest::outputFolder() + "/QxhostView.welcome-help.png";
    std::string error;
    ASSERT_TRUE(QxHost::renderView(QX_COMPONENT_BUNDLE, 300, png, error, nullptr, "res://Welcome.htm"))
        << error;
    // The pop-up is 400 wide at the right of the 1024 x 700 view, below the toolbar and above
    // the status bar.
    constexpr uint32_t paper = 0xF8F8F4, text = 0x202020, heading = 0x3A3A60;
    EXPECT_GT(pixelsNear(png, paper, 624, 40, 1024, 670), 400 * 630 * 3 / 4) << "the page's paper";
    EXPECT_GT(pixelsNear(png, heading, 624, 70, 1024, 100), 300) << "the heading";
    EXPECT_GT(pixelsNear(png, text, 624, 120, 1024, 260), 1000) << "the first paragraph";
    EXPECT_LT(pixelsNear(png, paper, 0, 0, 620, 700), 620 * 700 / 100) << "the grid keeps its side";
    EXPECT_LT(pixelsNear(png, paper, 0, 0, 1024, 30), 1024 * 30 / 100) << "the toolbar stays";

    // Without it the editor shows no page.
    QxTest::TempDir dir;
    const std::string plain = dir.file("plain.png");
    ASSERT_TRUE(QxHost::renderView(QX_COMPONENT_BUNDLE, 300, plain, error)) << error;
    EXPECT_LT(pixelsNear(plain, paper, 0, 0, 1024, 700), 1024 * 700 / 10);
}

} // namespace
