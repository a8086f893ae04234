#pragma once
// A plug-in linked into the test and registered as the bundle registers it, rendered through
// the SDK's render entry into host buffer lists as the selector does; its user folders point at
// a temporary folder. A tone sample lets its songs sound.
#include "component/PelornPlugin.h"
#include "engine/Global.h"
#include "engine/Pelorn.h"
#include "instruments/PelornInstrument.h"
#include "platform/audiounit/Registry.h"
#include "tests/component/UserFolders.h"
#include "tests/support/TempDir.h"
#include "tools/qxhost/Host.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

namespace QxTest {

constexpr UInt32 kBundleVersion = 0x0001070A; // what the bundle's Info.xml says
constexpr int kRate = 44100;

struct Registration
{
    explicit Registration(UInt32 version = kBundleVersion)
        : component(AudioComponentRegister(&Qx::PelornPlugin::kDescription, version, "org.vosk.Quorvalen"))
    {
        instance.component = component;
    }
    ~Registration() { AudioComponentUnregister(component); }
    AudioComponent component;
    QxAudioComponentInstance instance;
};

// A host session on the built bundle, initialised.
inline void openBundle(QxHost::Host& host)
{
    host.settings.component = QX_COMPONENT_BUNDLE;
    std::string error;
    ASSERT_TRUE(host.load(error)) << error;
    ASSERT_TRUE(host.initialise(error)) << error;
}

inline std::string fileBytes(const std::string& path)
{
    std::ifstream file(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
}

// Host buffers and the list that lends them: `count` buffers of `frames` floats each.
struct HostBuffers
{
    static constexpr UInt32 kMax = 4;
    HostBuffers(UInt32 count, UInt32 frames, float fill = 7.0f)
        : data(count, std::vector<float>(frames, fill))
    {
        list.numberBuffers = count;
        for (UInt32 b = 0; b < count; ++b)
            list.buffers[b] = AudioBuffer{1, UInt32(frames * sizeof(float)), data[b].data()};
    }
    AudioBufferList* get() { return reinterpret_cast<AudioBufferList*>(&list); }
    float peak(UInt32 b, size_t from = 0, size_t to = SIZE_MAX) const
    {
        float m = 0.0f;
        for (size_t i = from; i < std::min(to, data[b].size()); ++i)
            m = std::max(m, std::fabs(data[b][i]));
        return m;
    }
    std::vector<std::vector<float>> data;
    struct
    {
        UInt32 numberBuffers;
        AudioBuffer buffers[kMax];
    } list{};
};

class HostedPlugin : public ::testing::Test
{
protected:
    HostedPlugin() { plugin = newPlugin(); }

    std::unique_ptr<Qx::PelornPlugin> newPlugin()
    {
        auto p = std::make_unique<Qx::PelornPlugin>(&registration.instance);
        EXPECT_EQ(p->DoInitialize(), noErr);
        return p;
    }

    Qx::Pelorn& engine(Qx::PelornPlugin& p) { return *p.getEngine(); }

    // Sample 1 of a song: `seconds` of a constant level, or a sine at `frequency` Hz, as 16-bit
    // data at base note 60; instrument 1 plays it.
    static void toneSample(Qx::Pelorn& e, float level, double frequency = 0.0, double seconds = 1.0)
    {
        Qx::PelornSample& s = e.song.instruments.samples()[0];
        const int frames = int(seconds * kRate);
        ASSERT_TRUE(s.data.create(1, 16, kRate, frames));
        float* data = s.data.data.data[0];
        for (int i = 0; i < frames; ++i)
            data[i] = frequency > 0.0 ? float(level * std::sin(2.0 * M_PI * frequency * i / kRate)) : level;
    }

    // A note of instrument 1 at a row of pattern 0 on a channel.
    static void noteAt(Qx::Pelorn& e, int channel, int row, int pitch = 60)
    {
        Qx::PelornRow& c = e.song.patterns[0].tracks[channel].cells[row];
        c.pitch = int16_t(pitch);
        c.instrument.number = 1;
    }

    OSStatus render(Qx::PelornPlugin& p, HostBuffers& buffers, UInt32 frames, Float64 sampleTime = 0.0)
    {
        AudioTimeStamp stamp{};
        stamp.sampleTime = sampleTime;
        AudioUnitRenderActionFlags flags = 0;
        return p.DoRender(&flags, &stamp, 0, frames, buffers.get());
    }

    TempDir dir;
    UserFolders folders{dir.path()};
    Registration registration;
    std::unique_ptr<Qx::PelornPlugin> plugin;
};

} // namespace QxTest
