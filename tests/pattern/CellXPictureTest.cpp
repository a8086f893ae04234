// A real pattern (a FastTracker module from Debian's game data, read by our importer) written
// into the horizontal layout's character grid by the horizontal cell writer, checked against the
// pattern's own fields, and drawn as text into a picture for a person to look at.
#include "base/Palette.h"
#include "base/Theme.h"
#include "editor/PelornEditor.h"
#include "engine/Pelorn.h"
#include "engine/Tuning.h"
#include "import/XMImport.h"
#include "model/PelornPattern.h"
#include "pattern/Cell.h"
#include "pattern/PelornPatternUI.h"

#include "tests/pattern/PatternTestSupport.h"
#include "tests/support/Drawing.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>

using Qx::ColourRGB;
using Qx::Text;

namespace {

const char* const kModule = "/usr/share/games/heroes/mod/heroes01.xm";

// The pattern with the most notes.
Qx::PelornPattern* busiestPattern(Qx::PelornModule& song)
{
    Qx::PelornPattern* best = nullptr;
    int most = 0;
    for (Qx::PelornPattern& p : song.patterns) {
        int notes = 0;
        for (int c = 0; c < Qx::PelornModule::kChannels; ++c)
            if (const Qx::PelornTrack* t = p.tracks.get(c))
                for (int r = 0; r < p.length(); ++r)
                    if (const Qx::PelornRow* row = t->cell(r)) notes += row->pitch >= 0;
        if (notes > most) {
            most = notes;
            best = &p;
        }
    }
    return best;
}

const Qx::PelornRow& rowOf(const Qx::PelornPattern& p, int channel, int row)
{
    const Qx::PelornTrack* t = p.tracks.get(channel);
    const Qx::PelornRow* r = t ? t->cell(row) : nullptr;
    return r ? *r : Qx::kEmptyRow;
}

class CellXPictureTest : public ::testing::Test
{
protected:
    CellXPictureTest()
    {
        Qx::Theme::setPaper(false);
        editor.engine = engine.get();
    }

    // The bands of the first `shown` channels, one below the other, every row's slot four
    // characters right of the one before, as the horizontal layout lays them out; answers the
    // lines used.
    int fill(Text& text, Qx::PelornPattern& pattern, int shown)
    {
        Qx::PelornPatternUI& grid = *grids.horizontal;
        Qx::Channel* channels = engine->song.channels;
        Qx::Cell_X writer(&grids.editInfo, &engine->song, &pattern);
        int line = 0;
        for (int c = 0; c < shown; ++c) {
            const Qx::CColumnSet& set = grids.editInfo.columns[c];
            const int master = channels[c].master;
            for (int r = 0; r < pattern.length(); ++r) {
                const Qx::PelornRow& row = rowOf(pattern, c, r);
                writer.groupFields = master == c ? nullptr : &rowOf(pattern, master, r);
                Text::RowIterator it(text, 4 * r, line);
                Qx::Characters at = it;
                writer.setBackground(it, grid.background.colours[c][r], channels[master], set);
                writer.build(at, it, row, channels[c], set, Qx::PelornPatternUI::kAllBits, nullptr);
            }
            line += set.cellLines;
        }
        return line;
    }

    std::unique_ptr<Qx::Pelorn> engine = std::make_unique<Qx::Pelorn>();
    Qx::PelornEditor editor{nullptr};
    Qx::PelornPatternUI_XY grids;
};

// Draws the grid's characters as the horizontal layout shows them: group lines and separator
// marks as shapes, every other byte as a glyph of the grid font.
void drawGrid(Qx::VSTDrawContext& ctx, const Text& text, const Qx::PelornEditInfo& info, int lines,
              int columns)
{
    const int W = info.charWidth, H = info.rowHeight, M = info.charQuarter;
    ctx.setFont(info.fontInfo.name, info.fontInfo.size, info.fontInfo.style);
    for (int L = 0; L < lines; ++L) {
        const Text::Line& line = text.lines[L];
        for (int x = 0; x < columns; ++x) {
            const int px = x * W, py = L * H;
            const std::uint8_t c = line.chars[x];
            const ColourRGB fg = line.colours[x], bg = line.backgrounds[x];
            ctx.setFillColour(bg);
            ctx.fillRect(Qx::Rect{px, py, px + W, py + H});
            if (c < 32 && (c & 0x1F)) {
                if (c & 8) {
                    ctx.setFillColour(Qx::COLOUR_BLACK);
                    ctx.fillRect(Qx::Rect{px, py, px + W, py + H});
                    ctx.setFillColour(fg);
                    ctx.fillRect(Qx::Rect{px, py + M, px + W, py + H - M});
                    if (c & 1) {
                        ctx.setFillColour(Qx::Theme::palette[11]);
                        ctx.fillRect(Qx::Rect{px, py + 2 * M, px + W, py + H - 2 * M});
                    }
                } else if (c & 4) {
                    ctx.setFillColour(fg);
                    ctx.fillRect(Qx::Rect{px, py, px + W - M, py + H});
                } else if (c & 16) {
                    ctx.setFontColour(Qx::Theme::palette[11]);
                    const char glyph[2] = {char(151), 0};
                    ctx.drawString(glyph, Qx::Rect{px, py, px + W, py + H}, false, 1);
                }
                continue;
            }
            ctx.setFontColour(fg);
            const char glyph[2] = {char(c), 0};
            ctx.drawString(glyph, Qx::Rect{px, py, px + W, py + H}, false, 1);
        }
    }
}

TEST_F(CellXPictureTest, ARealPatternInTheHorizontalGrid)
{
    if (!std::filesystem::exists(kModule)) GTEST_SKIP() << "heroes-sound-tracks is not installed";
    ASSERT_EQ(Qx::Import::loadXM(*engine, kModule, nullptr), 2);
    Qx::PelornPattern* pattern = busiestPattern(engine->song);
    ASSERT_NE(pattern, nullptr);
    ASSERT_TRUE(QxTest::useProjectFonts());
    grids.editInfo.setFont(QxTest::gridFont(12));

    // Two channels play as one group and one is muted, so the picture shows both.
    Qx::Channel* channels = engine->song.channels;
    channels[2].polyphony = 2;
    channels[6].state &= ~1;
    channels[0].colour = 0xE07030FFu;
    channels[2].colour = 0x40A0E0FFu;
    pattern->majorStep = 16;
    pattern->minorStep = 4;
    grids.setLayout(1);
    Qx::PelornPatternUI& grid = *grids.horizontal;
    grid(pattern, &editor, nullptr, Qx::Rect{0, 0, 1200, 600});
    grid.updateChannels();

    Text text(Text::kColumns_X, Text::kRows_X);
    const int shown = 8;
    const int lines = fill(text, *pattern, shown);
    ASSERT_LE(lines, Text::kRows_X);

    // Every field of the pattern is where its channel's band and its row's slot say.
    int line = 0, notes = 0;
    for (int c = 0; c < shown; ++c) {
        const Qx::CColumnSet& set = grids.editInfo.columns[c];
        const int noteLine = line + (set.columns[0] == Qx::COLUMN_MARKER ? 1 : 0);
        int held = -1;
        for (int r = 0; r < pattern->length(); ++r) {
            SCOPED_TRACE("channel " + std::to_string(c) + " row " + std::to_string(r));
            const Qx::PelornRow& row = rowOf(*pattern, c, r);
            const std::uint8_t* at = text.lines[noteLine].chars + 4 * r;
            const std::uint8_t* data = text.lines[noteLine].attributes + 4 * r;
            const int note = row.pitch & 127;
            if (row.pitch >= 0 && note < 120) {
                char name[3];
                Qx::Pitch{row.pitch}.getString(name, row.instrument.number);
                EXPECT_EQ(std::string(reinterpret_cast<const char*>(at) + 1, 3), std::string(name, 3));
                EXPECT_EQ(data[2], note);
                held = note;
                ++notes;
            } else if (row.pitch >= 0) {
                held = -1; // a cut or a note off ends the note
            } else if (held >= 0 && !channels[c].muted()) {
                EXPECT_EQ(at[1], 151) << "the note goes on";
                EXPECT_EQ(at[0] & 16, 16);
                EXPECT_EQ(data[2], held);
            }
            if (set.cellLines < 4) continue; // a channel of a group before its last
            const Qx::PelornRow& lead = rowOf(*pattern, channels[c].master, r);
            const std::uint8_t* volume = text.lines[line + set.cellLines - 2].chars + 4 * r;
            if (lead.volume <= 64) {
                char v[8];
                std::snprintf(v, sizeof v, " %.2d", lead.volume);
                EXPECT_EQ(std::string(reinterpret_cast<const char*>(volume) + 1, 3), v);
            }
            const std::uint8_t* effect = text.lines[line + set.cellLines - 1].chars + 4 * r;
            const char letter = static_cast<const Qx::PelornSubrowData&>(lead).type;
            EXPECT_EQ(effect[1], letter == '.' ? 0xB7 : std::uint8_t(letter));
        }
        line += set.cellLines;
    }
    EXPECT_GT(notes, 20);

    const Qx::PelornEditInfo& info = grids.editInfo;
    const int slots = 32;
    QxTest::drawToPng(slots * 4 * info.charWidth, lines * info.rowHeight, Qx::Theme::palette[0].value,
                      [&](Qx::VSTDrawContext& ctx) { drawGrid(ctx, text, info, lines, slots * 4); });
}

} // namespace
