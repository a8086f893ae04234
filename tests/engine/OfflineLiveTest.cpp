// An offline render of a selection is what the song plays: the same rows played through the
// engine's blocks give the same samples, up to the output stage's fixed gain.
#include "engine/Global.h"
#include "engine/Pelorn.h"
#include "instruments/PelornInstrument.h"
#include "instruments/PelornSampleFile.h"
#include "model/PelornSelection.h"
#include "tests/engine/TransportFixture.h"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <string>
#include <vector>

namespace {

constexpr int kBlock = 512;
constexpr char kBank[] = "/usr/share/sounds/sf2/TimGM6mb.sf2";

class OfflineLive : public QxTest::TransportFixture
{
protected:
    void SetUp() override
    {
        TransportFixture::SetUp();
        Qx::Pelorn::peakLimit = 1.0f;
        song().rowsPerQuarter = 4;
        song().patterns[0].clear(16);
    }

    Qx::PelornRow& cellAt(int row) { return song().patterns[0].tracks[0].cells[row]; }

    void note(int row, int pitch)
    {
        cellAt(row).pitch = int16_t(pitch);
        cellAt(row).instrument.number = 1;
    }

    // Channel 0 of the pattern played from its first row, after the compressor's lookahead.
    std::vector<float> live(size_t frames)
    {
        const uint32_t latency = engine->compressor.latency();
        engine->compressor.compressor.flags |= V2::Compressor::Bypass;
        engine->playPattern(0, 0);
        std::vector<float> left;
        while (left.size() < frames + latency) {
            EXPECT_EQ(engine->prepare(kBlock), Qx::Pelorn::Rendered);
            left.insert(left.end(), engine->outputBus.bus[0], engine->outputBus.bus[0] + kBlock);
            engine->outputBus.ready = false;
        }
        engine->stopNow();
        return {left.begin() + latency, left.begin() + long(latency + frames)};
    }

    bool sine()
    {
        float* data = sample(1).data.data.data[0];
        for (int i = 0; i < kRate; ++i)
            data[i] = 0.25f * float(std::sin(2 * M_PI * 440.0 * i / kRate));
        return true;
    }

    // TimGM6mb's Acoustic Grand Piano as instrument 1, where the bank is installed.
    bool piano()
    {
        if (!std::filesystem::exists(kBank)) return false;
        Qx::PelornInstruments& set = song().instruments;
        return set[0].loadSF2((std::string(kBank) + "::0").c_str(), set.samples(), -1) == 2u;
    }

    std::vector<float> offline(int lastRow)
    {
        Qx::PelornSelection s;
        s.active = 1;
        s.pattern = &song().patterns[0];
        s.start.row = 0;
        s.end.row = int16_t(lastRow);
        engine->preparePatterns(false, nullptr);
        Qx::PelornSampleFile out;
        engine->renderSelection(s, out);
        return {out.data.data[0], out.data.data[0] + out.length};
    }
};

TEST_F(OfflineLive, ASelectionRendersAsTheSongPlaysIt)
{
    struct Case
    {
        const char* what;
        double tempo, speed;
        bool soundFont;
    };
    // Rows of 5512.5 frames and ticks of 918.75, and a tempo whose rows and ticks fall between
    // frames in no pattern at all.
    for (const Case& k :
         {Case{"sampler", 120.0, 6.0, false}, Case{"sampler at 137 BPM, speed 5", 137.0, 5.0, false},
          Case{"SoundFont piano", 120.0, 6.0, true}}) {
        SCOPED_TRACE(k.what);
        TearDown();
        SetUp();
        song().tempo = k.tempo;
        song().speed = k.speed;
        if (!(k.soundFont ? piano() : sine())) {
            std::printf("%s skipped: needs %s\n", k.what, kBank);
            continue;
        }
        note(0, 69);
        note(8, 57);
        // A subrow on its tick starts a note between rows.
        Qx::PelornSubrow late;
        late.pitch = 64;
        late.instrument.number = 1;
        cellAt(12).addSubrow(2, late);

        const std::vector<float> off = offline(15);
        const std::vector<float> on = live(off.size());
        ASSERT_GT(QxTest::peakOf(off.data(), off.size()), 0.05f);
        // The output stage's gain, from the first loud frame.
        size_t loud = 0;
        while (std::fabs(off[loud]) < 0.01f)
            ++loud;
        const double gain = double(on[loud]) / off[loud];
        size_t worst = 0;
        for (size_t i = 0; i < off.size(); ++i)
            if (std::fabs(on[i] - gain * off[i]) > std::fabs(on[worst] - gain * off[worst])) worst = i;
        EXPECT_LT(std::fabs(on[worst] - gain * off[worst]), 3e-5) << "at frame " << worst; // -90 dBFS
    }
}

} // namespace
