// The pattern images as a person sees them: a song played through the engine as the editor
// plays it, its images drawn in the waveform and piano-roll modes, and the drawn marks counted
// per note against the levels the store holds.
#include "base/RenderThread.h"
#include "base/Theme.h"
#include "editor/PelornEditor.h"
#include "engine/Global.h"
#include "engine/Pelorn.h"
#include "instruments/PelornInstrument.h"
#include "pattern/PelornPatternEditorUI.h"
#include "tests/support/Drawing.h"
#include "tests/support/KeptControlMetrics.h"
#include "tests/support/WidgetKeys.h"
#include "tests/support/WatchedEditor.h"
#include "ui/EditorView.h"
#include "ui/VSTMainFrame.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <vector>

using Qx::PelornPatternEditorUI;
using Qx::Rect;

namespace {

constexpr int kRate = 44100;
constexpr int kRows = 32;

class WaveformPictureTest : public ::testing::Test
{
protected:
    WaveformPictureTest()
    {
        QxTest::useProjectFonts();
        Qx::Theme::setPaper(false);
        Qx::_commands.init();
        engine->gridFontSize = 12;
        engine->setSampleRate(kRate);
        editor.engine = engine.get();
        editor.mainFrame = &main;
        main.create(&host, &editor);
        for (int c = 0; c < 2; ++c)
            Qx::_global->channels[c].clear(c);
        // A fifth of a second of tone: each note ends before the next one starts.
        Qx::PelornSample& sample = engine->song.instruments.samples()[0];
        EXPECT_TRUE(sample.data.create(1, 16, kRate, kRate / 5));
        for (int i = 0; i < kRate / 5; ++i)
            sample.data.data.data[0][i] = 0.5f * float(std::sin(2.0 * M_PI * 440.0 * i / kRate));
        // 125 quarters a minute at speed 6: 0.12 s a row.
        engine->song.tempo = 125.0;
        engine->song.speed = 6.0;
        engine->song.rowsPerQuarter = 4;
        engine->song.patterns[0].setLength(kRows);
        page = std::make_unique<PelornPatternEditorUI>(Rect{0, 0, 1280, 800}, 0, &editor);
        editor.page = page.get();
        page->setCurrentPattern(0, true);
        page->updateSize(true);
    }
    ~WaveformPictureTest() override
    {
        engine->stopNow();
        page.reset();
        editor.page = nullptr;
        editor.mainFrame = nullptr;
    }

    // Eight notes on a channel, every four rows from `first`, at a volume (-1: the default).
    void notes(int channel, int first, int volume)
    {
        for (int k = 0; k < 8; ++k) {
            Qx::PelornRow& c = engine->song.patterns[0].tracks[channel].cells[first + 4 * k];
            c.pitch = 60;
            c.instrument.number = 1;
            if (volume >= 0) c.volume = uint16_t(volume);
        }
    }
    // Plays the pattern from its start in blocks of `block` frames up to its last row.
    void playOnePass(int block)
    {
        editor.playPattern(0, 0);
        Qx::RenderThread::Scope rendering;
        const Qx::PelornPlayback& pb = *engine->playbacks.contexts[0];
        for (int i = 0; i < 100000; ++i) {
            engine->prepare(block);
            engine->outputBus.ready = false;
            if (pb.state == Qx::PelornPlaybackInfo::Playing && pb.row == kRows - 1 &&
                pb.position - pb.row > 0.5)
                break;
        }
    }
    // The images drawn alone on black over the grid's cell area.
    std::unique_ptr<Qx::VSTDrawContext> picture(const std::string& name)
    {
        const Qx::PelornPatternUI& g = page->grids.active();
        Qx::Point off;
        g.getPatternOffset(off, 3, false);
        area = Rect{g.rect.left + off.x, g.rect.top + off.y, g.rect.right, g.rect.bottom};
        const Rect r = page->getSize();
        return QxTest::drawToPng(
            r.width(), r.height(), 0x000000FF,
            [&](Qx::VSTDrawContext& c) { page->patternImage.draw(&c, page->grids.editInfo, area); }, name);
    }
    // Per note of a channel (notes every four rows from `first`, two rows each): whether the
    // store holds a level in its rows, and how many pixels of the channel's waveform colour the
    // picture has there (in its column in the waveform mode, anywhere across in the piano roll).
    struct Note
    {
        bool stored = false;
        int drawn = 0;
    };
    Note mark(Qx::VSTDrawContext& ctx, int channel, int firstRow, int endRow, int mode)
    {
        const Qx::PelornEditInfo& info = page->grids.editInfo;
        const Qx::Imagery& images = page->patternImage.imagery;
        const int res = images.resolution;
        int left = area.left;
        for (int c = 0; c < channel; ++c)
            left += info.channelWidth(c);
        const int right = mode == 1 ? left + info.channelWidth(channel) : area.right;
        if (mode == 2) left = area.left;
        Note n;
        for (int r = firstRow; r < endRow; ++r) {
            for (int t = 0; t < res; ++t)
                n.stored |= images.channels[channel]->level[r * res + t] > 0.0f;
            const Qx::Position at{int16_t(channel), 0, 0, int16_t(r), 0};
            const int y0 = area.top + info.getCellY(at, -1);
            for (int y = y0; y < y0 + info.rowHeight; ++y)
                for (int x = left; x < right; ++x)
                    n.drawn += QxTest::rgb(ctx, x, y) == waveColour(channel);
        }
        return n;
    }
    std::vector<Note> marks(Qx::VSTDrawContext& ctx, int channel, int first, int mode)
    {
        std::vector<Note> out;
        for (int k = 0; k < 8; ++k)
            out.push_back(mark(ctx, channel, first + 4 * k, first + 4 * k + 2, mode));
        return out;
    }
    // The fill of a channel's waveform: its colour at one and a half times.
    static uint32_t waveColour(int channel) { return channel == 0 ? 0xC06030 : 0x30C060; }

    QxTest::KeptControlMetrics keptMetrics;
    EditorView host{{0, 0, 1280, 800}};
    std::unique_ptr<Qx::Pelorn> engine = std::make_unique<Qx::Pelorn>();
    QxTest::WatchedEditor editor{nullptr};
    Qx::VSTMainFrame main;
    std::unique_ptr<PelornPatternEditorUI> page;
    Rect area{0, 0, 0, 0};
};

TEST_F(WaveformPictureTest, EveryNoteWithAStoredLevelIsDrawnAndTheNewestLargest)
{
    // A second channel 12 dB quieter, its notes between the first one's.
    engine->song.channels[0].colour = 0x804020FF;
    engine->song.channels[1].colour = 0x208040FF;
    notes(0, 0, -1);
    notes(1, 2, 16);
    for (int c = 0; c < 8; ++c)
        engine->song.patterns[0].tracks[1].cells[2 + 4 * c].pitch = 72;
    struct Case
    {
        Qx::PELORN_COMMAND command;
        int mode;
    };
    for (const Case& c : {Case{Qx::ShowWaveforms, 1}, Case{Qx::ShowPianoRoll, 2}}) {
        SCOPED_TRACE(c.mode);
        ASSERT_TRUE(page->dispatcher(c.command));
        playOnePass(256);
        auto ctx = picture(c.mode == 1 ? "waveforms" : "piano-roll");
        for (int channel : {0, 1}) {
            SCOPED_TRACE(channel);
            const std::vector<Note> seen = marks(*ctx, channel, channel == 0 ? 0 : 2, c.mode);
            for (int k = 0; k < 8; ++k) {
                ASSERT_TRUE(seen[k].stored) << "note " << k;
                EXPECT_GT(seen[k].drawn, 0) << "note " << k;
            }
            // The trail still fades: on the loud channel what was played last is drawn larger
            // than what came first.
            if (channel == 0) {
                EXPECT_GT(seen[7].drawn, 2 * seen[0].drawn);
            }
        }
        // Rows that hold nothing draw nothing: the quiet channel before its first note (on the
        // first pass only; a later one starts with the meter the pass before left falling).
        if (c.mode == 1) {
            const Note before = mark(*ctx, 1, 0, 1, c.mode);
            EXPECT_FALSE(before.stored);
            EXPECT_EQ(before.drawn, 0);
        }
    }
}

// The trail lasts as long at any block size: the first note's level, a pass later, against
// the last note's.
TEST_F(WaveformPictureTest, TheTrailFadesByTimeWhateverTheBlockSize)
{
    notes(0, 0, -1);
    ASSERT_TRUE(page->dispatcher(Qx::ShowWaveforms));
    const Qx::Imagery& images = page->patternImage.imagery;
    auto loudest = [&](int row) {
        float m = 0.0f;
        for (int r = row; r < row + 2; ++r)
            for (int t = 0; t < images.resolution; ++t)
                m = std::max(m, images.channels[0]->level[r * images.resolution + t]);
        return m;
    };
    std::vector<double> ratios;
    for (int block : {64, 256, 512, 2048}) {
        playOnePass(block);
        ratios.push_back(loudest(0) / loudest(28));
    }
    // The first note is 28 rows (3.36 s) older, faded by 0.99 per 512 frames at 44.1 kHz.
    const double expected = std::pow(0.99, 3.36 * 44100 / 512);
    for (double r : ratios)
        EXPECT_NEAR(r, expected, expected * 0.3);
}

} // namespace
