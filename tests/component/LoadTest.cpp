// The built component bundle driven as a host drives it: through its "Info.xml", its library's
// factory and the selector table of the host library.
#include "component/PelornPlugin.h"
#include "engine/Pelorn.h"
#include "platform/audiounit/Registry.h"
#include "tests/component/UserFolders.h"
#include "tests/support/TempDir.h"
#include "tools/qxhost/HostLibrary.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <dirent.h>
#include <filesystem>
#include <memory>
#include <optional>
#include <vector>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

using QxHost::Component;
using QxHost::Instance;

namespace {

const std::string kBundle = QX_COMPONENT_BUNDLE;

// Counts this process's threads through /proc/self/task, where Linux keeps one directory per
// thread. Names starting with a dot are skipped, which leaves out "." and "..". The result is 0 if
// the directory cannot be opened.
int threadCount()
{
    int n = 0;
    if (DIR* d = ::opendir("/proc/self/task")) {
        while (dirent* e = ::readdir(d))
            if (e->d_name[0] != '.') ++n;
        ::closedir(d);
    }
    return n;
}

// Every user folder of the component points at the test's folder.
class LoadTest : public ::testing::Test
{
protected:
    // A bundle of our own whose library is the built one.
    std::string makeBundle(const std::string& name, const std::string& info, bool withLibrary = true)
    {
        const std::string bundle = dir.file(name);
        std::filesystem::create_directories(bundle + "/Contents/Linux");
        // An empty text means a bundle with no Info.xml at all, which is not the same case as a
        // file with bad content.
        if (!info.empty()) {
            EXPECT_TRUE(QxTest::writeFile(bundle + "/Contents/Info.xml", info));
        }
        // A link is enough to give the real library a second bundle around it, so only the
        // description differs from the built one.
        if (withLibrary)
            std::filesystem::create_symlink(kBundle + "/Contents/Linux/Quorvalen.so",
                                            bundle + "/Contents/Linux/Quorvalen.so");
        return bundle;
    }

    // The defaults describe a bundle that loads, so a test names just the part it wants to change.
    // Arguments go by position: changing the library means giving the version and factory too.
    static std::string info(const std::string& version = "0x0001070A",
                            const std::string& factory = "QuorvalenFactory",
                            const std::string& library = "Linux/Quorvalen.so")
    {
        return "<component type=\"aumu\" subtype=\"qrvl\" manufacturer=\"Vosk\" version=\"" + version +
               "\" identifier=\"org.vosk.Quorvalen\" library=\"" + library + "\" factory=\"" + factory +
               "\"/>";
    }

    // Reaches the C++ object behind an opened instance by asking for its address as a property, so
    // tests can compare what the selectors answer with the object's own state.
    static Qx::PelornPlugin* pluginOf(Instance& instance)
    {
        void* address = nullptr;
        UInt32 size = sizeof address;
        EXPECT_EQ(instance.getProperty(Qx::PelornPlugin::kPropertyPlugin, kAudioUnitScope_Global, 0, &address,
                                       &size),
                  noErr);
        // The address is that of the IPlugin base, so the void pointer must become an IPlugin
        // first. Casting it straight to PelornPlugin would go wrong if that base did not lie at
        // the start of the object.
        return static_cast<Qx::PelornPlugin*>(static_cast<Qx::IPlugin*>(address));
    }

    QxTest::TempDir dir;
    // Declared after dir because it uses its path, and so destroyed before the temporary folder.
    QxTest::UserFolders folders{dir.path()};
};

TEST_F(LoadTest, TheBundleGivesTheFactoryAndARecordWithTheObjectAfterIt)
{
    std::string error;
    auto component = Component::load(kBundle, error);
    ASSERT_TRUE(component) << error;
    EXPECT_EQ(component->info().subtype, Qx::PelornPlugin::kSubtype);
    EXPECT_EQ(component->info().version, 0x0001070Au);
    auto instance = Instance::open(*component, error);
    ASSERT_TRUE(instance) << error;

    AudioComponentPlugInInterface* record = instance->record();
    EXPECT_NE(record->Open, nullptr);
    EXPECT_NE(record->Close, nullptr);
    EXPECT_NE(record->Lookup, nullptr);
    EXPECT_EQ(record->reserved, nullptr);
    EXPECT_NE(record->Construct, nullptr);
    EXPECT_NE(record->Destruct, nullptr);
    Qx::PelornPlugin* plugin = pluginOf(*instance);
    // The object lies at a fixed distance behind the start of the record, so the address of one
    // gives the other.
    EXPECT_EQ(static_cast<void*>(plugin), reinterpret_cast<char*>(record) + kPlugInStorageOffset);

    // The release number is the plug-in version the engine's song carries.
    EXPECT_DOUBLE_EQ(plugin->version, 1.71);
    EXPECT_EQ(plugin->Version(), 0x0001070Au);
    ASSERT_NE(plugin->getEngine(), nullptr);
    EXPECT_DOUBLE_EQ(plugin->getEngine()->song.songVersion, 1.71);
    // 1.71 passes this bound, while the version word 0x00010709, read as 1.709, would fall below
    // it.
    EXPECT_GE(plugin->version, 1.70903) << "the document reader's colour rule switches there";

    // Selectors with no entry must give null, including zero, a negative one and the largest
    // 16-bit value.
    for (SInt16 selector : {SInt16(0), SInt16(8), SInt16(0x103), SInt16(-1), SInt16(0x7FFF)})
        EXPECT_EQ(instance->lookup(selector), nullptr) << selector;
}

// The library exports its factory, and the engine side that the editor bundle's library links
// against; it needs none of the editor's libraries, not even through the libraries it needs.
TEST_F(LoadTest, TheLibraryExportsTheFactoryAndNeedsNoEditorLibrary)
{
    // Runs a shell command and returns what it printed. A command that cannot be started gives an
    // empty text, and one that ends with an error fails the test through the status from pclose.
    const auto output = [](const std::string& command) {
        std::string out;
        if (FILE* pipe = ::popen(command.c_str(), "r")) {
            char buffer[4096];
            while (size_t n = std::fread(buffer, 1, sizeof buffer, pipe))
                out.append(buffer, n);
            EXPECT_EQ(::pclose(pipe), 0) << command;
        }
        return out;
    };
    // The tools are tried here first because output would report a missing one as a failure, where
    // the test should be skipped.
    if (std::system("nm --version > /dev/null 2>&1") != 0 ||
        std::system("ldd --version > /dev/null 2>&1") != 0)
        GTEST_SKIP() << "nm or ldd is not installed";
    const std::string library = kBundle + "/Contents/Linux/Quorvalen.so";
    const std::string editor = kBundle + "/Contents/Resources/Lumivex.bundle/Contents/Linux/Lumivex.so";
    // The -D option reads the dynamic symbol table, the one a lookup in a loaded library uses, and
    // T marks a defined global function. The ldd call after it also lists libraries that are only
    // reached through others.
    EXPECT_NE(output("nm -D -C --defined-only '" + library + "'").find(" T QuorvalenFactory"),
              std::string::npos);
    const std::string needed = output("ldd '" + library + "'");
    for (const char* name : {"Lumivex.so", "libcairo", "libpango", "libxcb", "libX11", "libglib",
                             "libfontconfig", "libespeak", "libvamp", "libchm", "libgumbo"})
        EXPECT_EQ(needed.find(name), std::string::npos) << name << " in\n" << needed;
    // The editor's library finds the component's beside it in the bundle.
    const std::string resolved = output("ldd '" + editor + "'");
    const size_t at = resolved.find("Quorvalen.so => ");
    ASSERT_NE(at, std::string::npos) << resolved;
    // "Quorvalen.so => " is 16 characters long, so the path starts here and runs up to the space
    // before the load address.
    const size_t from = at + 16;
    const std::string found = resolved.substr(from, resolved.find(' ', from) - from);
    // Equivalent compares the files themselves, since the loader may spell the same path
    // differently. Exists comes first because equivalent can throw for a missing file: for "not
    // found" the text cut out above is just "not".
    EXPECT_TRUE(std::filesystem::exists(found) && std::filesystem::equivalent(found, library)) << resolved;
}

TEST_F(LoadTest, ABrokenBundleLoadsNothing)
{
    // Each row spoils one thing that loading depends on. Type codes have four characters, so
    // "aumux" is one too long. The version is a single 32-bit number: "1.7.10" is not one, and
    // 0x100000000 needs 33 bits. The library path in "escaping" climbs out of the bundle, and
    // "no-factory" names a function the library does not export.
    const struct
    {
        const char* name;
        std::string info;
        bool library;
    } cases[] = {
        {"missing", "", true},
        {"not-xml", "<component type=\"aumu\"", true},
        {"other-root", "<bundle/>", true},
        {"no-subtype",
         "<component type=\"aumu\" manufacturer=\"Vosk\" version=\"1\" identifier=\"x\" "
         "library=\"Linux/Quorvalen.so\" factory=\"QuorvalenFactory\"/>",
         true},
        {"long-code",
         "<component type=\"aumux\" subtype=\"qrvl\" manufacturer=\"Vosk\" version=\"1\" identifier=\"x\" "
         "library=\"Linux/Quorvalen.so\" factory=\"QuorvalenFactory\"/>",
         true},
        {"bad-version", info("1.7.10"), true},
        {"huge-version", info("0x100000000"), true},
        {"escaping", info("0x1", "QuorvalenFactory", "../../Quorvalen.so"), true},
        {"no-factory", info("0x1", "NoSuchFactory"), true},
        {"no-library", info(), false},
    };
    for (const auto& c : cases) {
        const std::string bundle = makeBundle(c.name, c.info, c.library);
        std::string error;
        EXPECT_FALSE(Component::load(bundle, error)) << c.name;
        EXPECT_FALSE(error.empty()) << c.name;
        // Zero for subtype and manufacturer matches any value, so this search would find a music
        // device that the failed load had left registered.
        const AudioComponentDescription any{kAudioUnitType_MusicDevice, 0, 0, 0, 0};
        EXPECT_EQ(AudioComponentFindNext(nullptr, &any), nullptr) << c.name;
        char folder[16];
        EXPECT_FALSE(QxBundleFolder("org.vosk.Quorvalen", folder, sizeof folder)) << c.name;
    }
    // Here the bundle folder itself does not exist, while the rows above at least have the folder.
    std::string error;
    EXPECT_FALSE(Component::load(dir.file("nowhere"), error));
}

TEST_F(LoadTest, ARegisteredVersionWordGivesThePlugInVersion)
{
    std::string error;
    // The library is the same as in the built bundle and only the version word differs, so the
    // values below must come from the registration and not from a constant in the library.
    auto component = Component::load(makeBundle("Old.component", info("0x00010709")), error);
    ASSERT_TRUE(component) << error;
    auto instance = Instance::open(*component, error);
    ASSERT_TRUE(instance) << error;
    Qx::PelornPlugin* plugin = pluginOf(*instance);
    // The low three bytes of the word are 1, 7 and 9, read as 1 + 0.7 + 0.009. In the built bundle
    // the last byte is 0x0A, or 10, which gives 1 + 0.7 + 0.010 = 1.71.
    EXPECT_DOUBLE_EQ(plugin->version, 1.709);
    EXPECT_EQ(plugin->Version(), 0x00010709u);
    EXPECT_DOUBLE_EQ(plugin->getEngine()->song.songVersion, 1.709);
}

TEST_F(LoadTest, AHostDrivesAnInstanceThroughTheSelectors)
{
    std::string error;
    auto component = Component::load(kBundle, error);
    ASSERT_TRUE(component) << error;
    auto instance = Instance::open(*component, error);
    ASSERT_TRUE(instance) << error;
    Qx::PelornPlugin* plugin = pluginOf(*instance);

    EXPECT_EQ(instance->setHostIdentifier("Palundo Host", 3), noErr);
    EXPECT_FALSE(plugin->hasHostTime());
    EXPECT_EQ(instance->setMaximumFramesPerSlice(4096), noErr);
    // Setting four channels is accepted, and it is initialize that refuses them. The failed
    // attempt does no lasting harm: with one channel set, the later call succeeds.
    EXPECT_EQ(instance->setStreamFormat(48000.0, 4), noErr);
    EXPECT_EQ(instance->initialize(), kAudioUnitErr_FormatNotSupported);
    EXPECT_EQ(instance->setStreamFormat(48000.0, 1), noErr);
    // The engine takes over the sample rate as soon as the format is set, before initialisation.
    EXPECT_EQ(plugin->getEngine()->sampleRate, 48000.0f);

    // MIDI arrives before and after initialisation; the controller dump answers the state.
    uint8_t dump[40] = {0xF0, 0x7D};
    EXPECT_EQ(instance->midiEvent(0x90, 60, 100, 0), noErr);
    // A note is accepted before initialisation but a dump is not; the very same bytes go through
    // once initialize has succeeded.
    EXPECT_EQ(instance->sysEx(dump, sizeof dump), kAudioUnitErr_Uninitialized);
    ASSERT_EQ(instance->initialize(), noErr);
    EXPECT_EQ(instance->sysEx(dump, sizeof dump), noErr);
    EXPECT_EQ(instance->sysEx(nullptr, 40), noErr);
    EXPECT_EQ(instance->midiEvent(0xF0, 0, 0, 0), noErr);
    EXPECT_EQ(instance->midiEvent(0xF6, 0, 0, 0), noErr);
    // The format is locked while the instance is initialised, so the error speaks of the property
    // and not of the format.
    EXPECT_EQ(instance->setStreamFormat(44100.0, 2), kAudioUnitErr_PropertyNotWritable);

    AudioUnitParameterValue value = 0.0f;
    ASSERT_EQ(instance->getParameter(0, kAudioUnitScope_Global, 0, &value), noErr);
    EXPECT_EQ(value, 0.5f);
    EXPECT_EQ(instance->setParameter(0, kAudioUnitScope_Global, 0, 0.8f), noErr);
    EXPECT_EQ(instance->getParameter(0, kAudioUnitScope_Global, 0, &value), noErr);
    // Comparing floats exactly is fine here because the value read back should be the very one
    // that was set.
    EXPECT_EQ(value, 0.8f);
    EXPECT_EQ(instance->getParameter(0, kAudioUnitScope_Global, 0, nullptr), kAudio_ParamError);

    // Wrong sizes and null records are refused, not followed.
    UInt32 size = 0;
    EXPECT_EQ(instance->getPropertyInfo(kAudioUnitProperty_SupportedNumChannels, kAudioUnitScope_Global, 0,
                                        &size, nullptr),
              noErr);
    // The size covers two channel configurations, and a host can ask for it before it provides a
    // buffer.
    EXPECT_EQ(size, 2 * sizeof(AUChannelInfo));
    UInt32 frames = 1;
    // Two bytes are announced for a four-byte frame count, so the value must be refused whole and
    // not read in part.
    EXPECT_EQ(instance->setProperty(kAudioUnitProperty_MaximumFramesPerSlice, kAudioUnitScope_Global, 0,
                                    &frames, 2),
              kAudioUnitErr_InvalidPropertyValue);
    EXPECT_EQ(
        instance->setProperty(kAudioUnitProperty_AUHostIdentifier, kAudioUnitScope_Global, 0, nullptr, 16),
        kAudioUnitErr_InvalidPropertyValue);
    EXPECT_EQ(instance->setProperty(kAudioUnitProperty_HostCallbacks, kAudioUnitScope_Global, 0, nullptr, 8),
              kAudioUnitErr_InvalidPropertyValue);
    EXPECT_EQ(instance->uninitialize(), noErr);
}

TEST_F(LoadTest, InstancesOpenAndCloseInAnyOrderAndLeaveNoThread)
{
    // Counted before the component is loaded and again after the inner block has released it, so a
    // thread left behind by an instance or by the library shows as a difference.
    const int before = threadCount();
    {
        std::string error;
        auto component = Component::load(kBundle, error);
        ASSERT_TRUE(component) << error;
        for (int i = 0; i < 10; ++i) {
            auto instance = Instance::open(*component, error);
            ASSERT_TRUE(instance) << error;
            // The instance goes out of scope without a call to uninitialize, so closing has to
            // work from the initialised state too.
            EXPECT_EQ(instance->initialize(), noErr);
        }
        // Two at once, closed in the order they were opened.
        auto first = Instance::open(*component, error);
        auto second = Instance::open(*component, error);
        ASSERT_TRUE(first && second) << error;
        // Each instance has its own engine, so the second can still take a note after the first
        // has been closed.
        EXPECT_NE(pluginOf(*first)->getEngine(), pluginOf(*second)->getEngine());
        first.reset();
        EXPECT_EQ(second->midiEvent(0x90, 64, 1, 0), noErr);
        second.reset();

        // A record that was never opened is only freed; its entries refuse to work.
        const AudioComponentDescription d = component->description();
        // Calling the factory directly gives a bare record on which Open has not been called,
        // which an Instance would not show.
        AudioComponentPlugInInterface* unopened = component->factory()(&d);
        ASSERT_NE(unopened, nullptr);
        // Lookup returns an entry without its real signature, so the cast restores it: the record
        // itself comes first, and Initialize takes nothing more.
        auto initialize = reinterpret_cast<OSStatus (*)(void*)>(unopened->Lookup(kAudioUnitInitializeSelect));
        EXPECT_EQ(initialize(unopened), kAudioUnitErr_Uninitialized);
        // Close ends the life of the record, so the check on its entry has to come before it.
        EXPECT_EQ(unopened->Close(unopened), noErr);
    }
    EXPECT_EQ(threadCount(), before);
}

} // namespace
