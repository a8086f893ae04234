#pragma once
// A vertical grid bound to a pattern of an engine's song, with the helpers the drawing tests
// share: cells and formulas written into the pattern, the page's drawing order, and a recording
// context that also records text runs, dots and arcs.
#include "base/Theme.h"
#include "base/Video.h"
#include "editor/PelornEditor.h"
#include "engine/Global.h"
#include "engine/Pelorn.h"
#include "model/PelornPattern.h"
#include "pattern/PelornPatternUI.h"
#include "platform/cocoa/Input.h"

#include "tests/pattern/PatternTestSupport.h"
#include "tests/support/KeptControlMetrics.h"
#include "tests/support/RecordingContext.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace QxTest {

// A pixel word of the kit (blue in the low byte) as 0xRRGGBBAA with full alpha.
inline Qx::ColourRGB pixelColour(Qx::ColourRGB pixel)
{
    const std::uint32_t v = pixel.value;
    return Qx::ColourRGB(((v >> 16 & 0xFF) << 24) | ((v >> 8 & 0xFF) << 16) | ((v & 0xFF) << 8) | 0xFF);
}

// Records the runs of the grid text, dots, arcs and lines besides what the base records.
class GridRecorder : public RecordingContext
{
public:
    using RecordingContext::drawString;
    void drawString(const char* s, int l, int t, int r, int b, int length, bool) override
    {
        calls.push_back("run " + std::string(s, size_t(length)) + " in " + text(Qx::Rect{l, t, r, b}));
    }
    void drawString(const char* s, int l, int t, int r, int b, int length) override
    {
        calls.push_back("char " + std::string(s, size_t(length)) + " in " + text(Qx::Rect{l, t, r, b}));
    }
    void fillEllipse(const Qx::Rect& r) override { calls.push_back("dot " + text(r)); }
    void drawArc(const Qx::Rect& r, float a, float b) override
    {
        calls.push_back("arc " + text(r) + " " + std::to_string(int(a)) + " " + std::to_string(int(b)));
    }
    void lineTo(const Qx::Point& p) override
    {
        calls.push_back("line to " + std::to_string(p.x) + "," + std::to_string(p.y));
    }
    void fillRect(const Qx::Rect& r, const Qx::Rounded&) override { calls.push_back("rounded " + text(r)); }

    int count(const std::string& prefix) const
    {
        int n = 0;
        for (const std::string& c : calls)
            n += c.rfind(prefix, 0) == 0;
        return n;
    }

    // The rectangles filled since the calls were last cleared, in order.
    std::vector<Qx::Rect> fills() const
    {
        std::vector<Qx::Rect> out;
        for (const std::string& c : calls) {
            Qx::Rect r;
            if (std::sscanf(c.c_str(), "fill %d,%d,%d,%d", &r.left, &r.top, &r.right, &r.bottom) == 4)
                out.push_back(r);
        }
        return out;
    }
    // Fills of exactly w by h pixels: one a character where every character starts with its
    // whole cell.
    int fillsOfSize(int w, int h) const
    {
        int n = 0;
        for (const Qx::Rect& r : fills())
            n += r.width() == w && r.height() == h;
        return n;
    }
    // Pixels of the surface that the fills covered, each counted once however often it was filled.
    long covered() const
    {
        const int w = width(), h = height();
        std::vector<bool> hit(size_t(w) * size_t(h));
        long n = 0;
        for (const Qx::Rect& r : fills())
            for (int y = std::max(r.top, 0); y < std::min(r.bottom, h); ++y)
                for (int x = std::max(r.left, 0); x < std::min(r.right, w); ++x)
                    if (!hit[size_t(y) * size_t(w) + size_t(x)])
                        hit[size_t(y) * size_t(w) + size_t(x)] = true, ++n;
        return n;
    }
};

class GridFixture : public ::testing::Test
{
protected:
    GridFixture()
    {
        Qx::Theme::setPaper(false);
        Platform::Cocoa::resetInputState();
        editor.engine = engine.get();
        engine->song.speed = 6;
        engine->gridFontSize = 12;
        if (engine->patternTimelines[0]) engine->patternTimelines[0]->length = 0;
        pattern.index = 0;
        pattern.setLength(64);
        grids.editInfo.setFont(gridFont(12));
        if (Qx::_global) {
            Qx::_global->errors.clear();
            std::memset(Qx::_global->referencedMask, 0, sizeof Qx::_global->referencedMask);
            Qx::_global->rowReached = 0;
        }
    }
    ~GridFixture() override
    {
        Qx::Video::FPS = 0;
        Qx::Theme::setPaper(false);
        Platform::Cocoa::resetInputState();
        if (Qx::_global) {
            Qx::_global->errors.clear();
            std::memset(Qx::_global->referencedMask, 0, sizeof Qx::_global->referencedMask);
        }
    }

    // Notes, a polyphony group of three channels, a muted channel, an annotation, a selection
    // and a formula that reads a cell two rows below.
    void fixturePattern()
    {
        pattern.majorStep = 16;
        pattern.minorStep = 4;
        channel(4).polyphony = 3;
        channel(2).state &= ~1;
        const int notes[][3] = {{0, 0, 48}, {0, 4, 50}, {1, 2, 55}, {2, 0, 60},  {3, 8, 62},
                                {4, 0, 48}, {5, 0, 52}, {6, 0, 55}, {4, 12, 50}, {7, 1, 70}};
        for (const auto& n : notes) {
            row(n[0], n[1]).pitch = std::int16_t(n[2]);
            row(n[0], n[1]).instrument.number = 1;
        }
        row(0, 0).volume = 64;
        static_cast<Qx::PelornSubrowData&>(row(0, 0)).type = 'A';
        row(0, 0).parameter[0] = '0';
        row(0, 0).parameter[1] = '6';
        row(3, 6).formula.insert(3, "[3,8].volume + 1");
        row(3, 6).formula.update();
        const std::uint32_t formula = 6u << 24 | 3u << 8 | 3u, read = 8u << 24 | 3u << 8 | 3u;
        engine->dependencies[0] = Qx::Formula::Context::Dependency{{read, read}, {formula, formula}};
        engine->dependencyCount = 1;
        engine->song.instruments[0].label[0] = 'P';
        engine->song.instruments[0].label[1] = 'n';
        Qx::Annotation a;
        a.start = at(1, 10);
        a.end = at(2, 14);
        a.text = "Bridge";
        a.colour = Qx::ColourRGB(0xE0A040FFu);
        a.value = NAN;
        pattern.annotations.push_back(a);
        info.selection.pattern = &pattern;
        info.selection.active = 1;
        info.selection.start = at(5, 16);
        info.selection.end = at(6, 19, 0, 8);
        info.cursor = at(1, 4, 0, 0);
    }
    // Binds the vertical grid to the pattern in a rectangle of the size.
    Qx::PelornPatternUI_Y& bind(int width = 900, int height = 420)
    {
        grid()(&pattern, &editor, nullptr, Qx::Rect{0, 0, width, height});
        grids.setLayout(0);
        grid().updateChannels();
        return grid();
    }
    Qx::PelornPatternUI_Y& grid() { return *grids.vertical; }
    Qx::Channel& channel(int c) { return engine->song.channels[c]; }
    Qx::PelornRow& row(int c, int r) { return pattern.tracks[c].cells[r]; }
    // The cell area's rectangle inside a page of the size, as the page lays it out.
    Qx::Rect cellArea(int width, int height)
    {
        Qx::Point offset;
        grid().getPatternOffset(offset, 3, false);
        return Qx::Rect{offset.x, offset.y, width, height};
    }
    // The page's drawing order: text, cells, headers, the cursor and the mask above it.
    void drawGrid(Qx::IDrawContext& ctx, int width, int height)
    {
        const Qx::Rect r = cellArea(width, height);
        grid().buildText();
        grid().draw(ctx, r);
        grid().drawHeaders(&ctx, Qx::Point{r.left, r.top}, -1);
        grid().drawCursor(&ctx, info.cursor, Qx::Theme::palette[8]);
        grid().drawMask(&ctx, Qx::Point{r.left, r.top});
    }
    // The first character of a cell in the character grid (its one-character column).
    Qx::Point cellStart(int channel, int row)
    {
        const Qx::Position cell = at(channel, row);
        Qx::Point p = info.getTextPosition(&cell, false);
        p.x -= info.columns[channel].position(0, info.panningMode != 0).x;
        return p;
    }
    // A cell's characters in the character grid.
    std::string textAt(int channel, int row, int length = 14)
    {
        const Qx::Point p = cellStart(channel, row);
        return std::string(reinterpret_cast<const char*>(grid().text->at(p.x, p.y).chars), size_t(length));
    }
    Qx::ColourRGB colourAt(int channel, int row, int offset)
    {
        const Qx::Point p = cellStart(channel, row);
        return grid().text->at(p.x + offset, p.y).colours[0];
    }
    static Qx::Position at(int channel, int row, int subrow = 0, int column = 0)
    {
        return cell(channel, row, subrow, column);
    }

    // A page laid out here, without a frame, writes the process's metrics.
    KeptControlMetrics keptMetrics;
    std::unique_ptr<Qx::Pelorn> engine = std::make_unique<Qx::Pelorn>();
    Qx::PelornEditor editor{nullptr};
    Qx::PelornPatternUI_XY grids;
    Qx::PelornPattern pattern;
    Qx::PelornEditInfo& info = grids.editInfo;
};

} // namespace QxTest
