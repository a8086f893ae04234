#pragma once
// An engine at 44.1 kHz with the importers installed, for the tests that import modules and play
// them, and libopenmpt's render of the same bytes to compare with.
#include <gtest/gtest.h>

#include <libopenmpt/libopenmpt.h>

#include <memory>
#include <vector>

#include "engine/Pelorn.h"
#include "import/Import.h"
#include "platform/coremidi/MIDIBackend.h"
#include "tests/import/TrackerBytes.h"
#include "tests/support/SharedObjectHold.h"
#include "tests/support/TempDir.h"

namespace QxTest {

constexpr int kModuleRate = 44100;

class ModuleEngine : public ::testing::Test
{
protected:
    void SetUp() override
    {
        Qx::Import::install();
        Platform::MIDI::setBackend(&midi);
        engine = std::make_unique<Qx::Pelorn>();
        engine->setSampleRate(kModuleRate);
    }
    void TearDown() override
    {
        engine->stopNow();
        engine.reset();
        Platform::MIDI::setBackend(nullptr);
    }

    TempDir dir;
    SharedObjectHold shared;
    Platform::MIDI::RecordingBackend midi;
    std::unique_ptr<Qx::Pelorn> engine;
};

// libopenmpt's default render of the bytes for `seconds`: the left side, and the right one where
// asked.
inline std::vector<float> openmptLeft(const Bytes& bytes, double seconds,
                                      std::vector<float>* rightSide = nullptr)
{
    openmpt_module* mod = openmpt_module_create_from_memory2(bytes.data(), bytes.size(), nullptr, nullptr,
                                                             nullptr, nullptr, nullptr, nullptr, nullptr);
    std::vector<float> left(size_t(seconds * kModuleRate)), right(left.size());
    size_t done = 0;
    while (mod && done < left.size()) {
        const size_t n =
            openmpt_module_read_float_stereo(mod, kModuleRate, left.size() - done, &left[done], &right[done]);
        if (n == 0) break;
        done += n;
    }
    openmpt_module_destroy(mod);
    if (rightSide) *rightSide = right;
    return left;
}

} // namespace QxTest
