// The plug-in object linked directly: construction, format, properties, parameter, host
// commands, editor lifetime, MIDI and SysEx, with the engine's internals in view.
#include "base/MIDIMessage.h"
#include "base/Pipe.h"
#include "base/System.h"
#include "component/PelornPlugin.h"
#include "dsp/Faust.h"
#include "editor/PelornEditor.h"
#include "engine/Global.h"
#include "engine/Pelorn.h"
#include "platform/audiounit/Registry.h"
#include "tests/support/AllocCounter.h"
#include "tests/support/TempDir.h"
#include "ui/EditorView.h"
#include "ui/VSTMainFrame.h"

#include <gtest/gtest.h>

#include <array>
#include <clocale>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <memory>
#include <sys/stat.h>
#include <string>
#include <sys/stat.h>
#include <utility>
#include <vector>

using Qx::PelornPlugin;

namespace {

// One byte each for major, minor and bug-fix: 0x01, 0x07, 0x09. The plug-in reports the same
// version as the double 1.709, that is 1 + 7 tenths + 9 thousandths.
constexpr UInt32 kVersionWord = 0x00010709; // 1.7.9

// Returns a copy, so a result stays usable after the parser's midi is reset. A null list reads as
// an empty one, so the tests need not tell the two apart.
std::vector<Qx::MIDIMessage> formulaInput()
{
    auto* list = Qx::Formula::PelornParser::midi.getInput();
    return list ? *list : std::vector<Qx::MIDIMessage>{};
}

// A registered component and the instance handle a host would pass.
struct Registration
{
    // The component is registered in the initialiser list, because the body then copies it into
    // the instance.
    explicit Registration(UInt32 version)
        : component(
              AudioComponentRegister(&PelornPlugin::kDescription, version, Qx::System::kBundleIdentifier))
    {
        instance.component = component;
    }
    // Unregisters whatever component holds at the end. A test that unregisters by hand must
    // therefore clear the member first, or the same component would be given back twice.
    ~Registration() { AudioComponentUnregister(component); }
    AudioComponent component;
    QxAudioComponentInstance instance;
};

// Each test gets its own registration and a plug-in built from it. The formula parser's midi
// belongs to no plug-in and would carry messages from one test into the next, so it is emptied at
// both ends.
class PluginTest : public ::testing::Test
{
protected:
    // The body runs after the member initialisers, so the plug-in already exists when the queue is
    // emptied and nothing queued during its construction is left.
    PluginTest() { Qx::Formula::PelornParser::midi.reset(); }
    // The body runs before the members are destroyed, so the queue is emptied while the plug-in,
    // unless the test dropped it, is still there.
    ~PluginTest() override { Qx::Formula::PelornParser::midi.reset(); }

    // The output's format with another rate or channel count.
    OSStatus setFormat(Float64 rate, UInt32 channels)
    {
        AudioStreamBasicDescription f = ausdk::CanonicalFormat(rate, channels);
        // Goes through the dispatcher as a host's call would, so a refusal comes back as a status:
        // not writable while initialised, or format not supported.
        return plugin->DispatchSetProperty(kAudioUnitProperty_StreamFormat, kAudioUnitScope_Output, 0, &f,
                                           sizeof f);
    }

    // The caller keeps ownership of the name and may release it as soon as this returns; the tests
    // do so and then read the plug-in's own text. A null name is allowed.
    OSStatus setHostName(CFStringRef name)
    {
        AUHostVersionIdentifier id{name, 7};
        return plugin->DispatchSetProperty(kAudioUnitProperty_AUHostIdentifier, kAudioUnitScope_Global, 0,
                                           &id, sizeof id);
    }

    // The order of these members matters. They are destroyed from the last to the first, so the
    // plug-in goes before the registration it was made from, and the directory goes last.
    QxTest::TempDir dir;
    Registration registration{kVersionWord};
    // Takes the address of registration.instance, so the registration has to be declared above it.
    // Tests may reset this pointer early to watch the teardown.
    std::unique_ptr<PelornPlugin> plugin = std::make_unique<PelornPlugin>(&registration.instance);
};

TEST_F(PluginTest, ConstructionHandsTheEngineThePlugInVersionAndRate)
{
    Qx::Pelorn* engine = plugin->getEngine();
    ASSERT_NE(engine, nullptr);
    EXPECT_DOUBLE_EQ(plugin->version, 1.709);
    EXPECT_EQ(plugin->Version(), kVersionWord);
    // The shared state holds the plug-in through its IPlugin base, so the address is converted to
    // that base before the two are compared.
    EXPECT_EQ(Qx::_global->plugin, static_cast<Qx::IPlugin*>(plugin.get()));
    EXPECT_DOUBLE_EQ(engine->song.songVersion, 1.709);
    // No host name has been given yet, and without one host time is followed.
    EXPECT_TRUE(engine->followHostTime);
    EXPECT_EQ(double(engine->sampleRate), plugin->GetSampleRate());
    EXPECT_EQ(engine->timingMode, 0);
    EXPECT_EQ(plugin->Output(0)->GetStreamFormat().channelsPerFrame, 2u);
    EXPECT_EQ(plugin->Output(0)->GetStreamFormat().formatFlags & kAudioFormatFlagIsNonInterleaved,
              kAudioFormatFlagIsNonInterleaved);
    // There is a single output element, so index 1 is already out of range and the accessor throws
    // instead of returning null.
    EXPECT_THROW(plugin->Output(1), ausdk::AUException);
}

// The global state is counted by plug-in: it is made once, shared by later instances and dropped
// with the last one.
TEST_F(PluginTest, AnUnregisteredSecondInstanceHasVersionZeroAndSharesTheGlobalState)
{
    Qx::Global* shared = Qx::_global;
    {
        // Made while the component is still registered; the third one below is made after it has
        // gone, and that is the one whose version must be zero.
        PelornPlugin second(nullptr);
        AudioComponentUnregister(registration.component);
        // The fixture's Registration unregisters again in its destructor, so the handle that was
        // just given back is cleared here.
        registration.component = nullptr;
        PelornPlugin third(nullptr);
        EXPECT_EQ(third.version, 0.0);
        EXPECT_EQ(third.Version(), 0u);
        EXPECT_EQ(Qx::_global, shared);
        // The fixture's plug-in, the second and the third make 3. Leaving the block destroys two
        // of them, which brings the count back to 1.
        EXPECT_EQ(shared->references, 3);
        // The first plug-in stays the shared one.
        EXPECT_EQ(shared->plugin, static_cast<Qx::IPlugin*>(plugin.get()));
    }
    EXPECT_EQ(shared->references, 1);
    // This gives up the last reference, and the global pointer must then be null. The saved
    // pointer is not read again after this point.
    plugin.reset();
    EXPECT_EQ(Qx::_global, nullptr);
}

// A plain TEST, not the fixture, because the fixture would construct its plug-in before the locale
// and the environment are prepared.
TEST(PluginLocale, TheConstructorTakesTheUsersCharacterClassification)
{
    QxTest::TempDir dir;
    // Copied into a string, since a later setlocale call may overwrite the text the returned
    // pointer refers to.
    const std::string before = std::setlocale(LC_CTYPE, nullptr);
    ::setenv("LC_CTYPE", "C.UTF-8", 1);
    // Starts from a locale that differs from the one in the environment, so the name read back
    // below can only have been set by the constructor.
    std::setlocale(LC_CTYPE, "C");
    auto plugin = std::make_unique<PelornPlugin>(nullptr);
    EXPECT_STREQ(std::setlocale(LC_CTYPE, nullptr), "C.UTF-8");
    ::unsetenv("LC_CTYPE");
    // The locale belongs to the whole process, so the old one is put back for the tests that
    // follow.
    std::setlocale(LC_CTYPE, before.c_str());
}

// The number of channels is judged at initialisation and not when the format is set: four and zero
// channels are both accepted as a format, and DoInitialize then refuses them.
TEST_F(PluginTest, InitialiseTakesOneOrTwoOutputChannels)
{
    const AUChannelInfo* configurations = nullptr;
    ASSERT_EQ(plugin->SupportedNumChannels(&configurations), 2u);
    EXPECT_EQ(configurations[0].inChannels, 0);
    EXPECT_EQ(configurations[0].outChannels, 1);
    EXPECT_EQ(configurations[1].inChannels, 0);
    EXPECT_EQ(configurations[1].outChannels, 2);

    const struct
    {
        UInt32 channels;
        OSStatus status;
    } cases[] = {
        {1, noErr}, {2, noErr}, {4, kAudioUnitErr_FormatNotSupported}, {0, kAudioUnitErr_FormatNotSupported}};
    for (const auto& c : cases) {
        ASSERT_EQ(setFormat(44100.0, c.channels), noErr) << c.channels;
        EXPECT_EQ(plugin->DoInitialize(), c.status) << c.channels;
        EXPECT_EQ(plugin->IsInitialized(), c.status == noErr) << c.channels;
        // The format is fixed while initialised.
        UInt32 size = 0;
        // Starts as true, so in the cases that initialise, the query has to write false itself for
        // the check to hold.
        bool writable = true;
        ASSERT_EQ(plugin->DispatchGetPropertyInfo(kAudioUnitProperty_StreamFormat, kAudioUnitScope_Output, 0,
                                                  &size, &writable),
                  noErr);
        EXPECT_EQ(writable, c.status != noErr);
        // The same call shows both sides: refused after a successful initialisation, accepted
        // after a failed one because the plug-in never became initialised.
        EXPECT_EQ(setFormat(48000.0, 2), c.status == noErr ? kAudioUnitErr_PropertyNotWritable : noErr);
        // Ends the initialised state. Without it the format would stay locked, and setFormat at
        // the top of the next round would fail.
        plugin->DoCleanup();
    }
}

TEST_F(PluginTest, ANewRateReachesTheEngineOnlyWhenItDiffers)
{
    Qx::Pelorn& engine = *plugin->getEngine();
    Qx::Global& shared = **engine.global;
    ASSERT_EQ(setFormat(48000.0, 2), noErr);
    EXPECT_EQ(engine.sampleRate, 48000.0f);
    EXPECT_EQ(plugin->GetSampleRate(), 48000.0);
    // The increment goes down as the rate goes up: 44100 / 1024 is about 43.066, and divided by
    // 48000 that gives about 0.000897.
    EXPECT_NEAR(shared.tuning[0].increment[0], 44100.0 / 1024.0 / 48000.0, 1e-9);
    EXPECT_EQ(Faust::Context::SAMPLE_RATE, 48000);

    // Another channel count at the same rate changes the format but not the engine's rate.
    Faust::Context::SAMPLE_RATE = 1;
    // The 1 planted in Faust's rate is a marker. Had the engine's rate been set again, it would
    // have been overwritten with 48000, so finding it intact shows that only the channel count was
    // taken.
    ASSERT_EQ(setFormat(48000.0, 1), noErr);
    EXPECT_EQ(plugin->Output(0)->GetStreamFormat().channelsPerFrame, 1u);
    EXPECT_EQ(Faust::Context::SAMPLE_RATE, 1) << "setSampleRate was called for the same rate";

    // The rate can also come through its own property, without a whole format, and must reach the
    // engine in the same way.
    Float64 rate = 96000.0;
    ASSERT_EQ(plugin->DispatchSetProperty(kAudioUnitProperty_SampleRate, kAudioUnitScope_Output, 0, &rate,
                                          sizeof rate),
              noErr);
    EXPECT_EQ(engine.sampleRate, 96000.0f);
    // Formats that are not 32-bit float non-interleaved, or not a usable rate, are refused.
    for (Float64 bad : {0.0, -1.0, std::nan("")})
        EXPECT_EQ(setFormat(bad, 2), kAudioUnitErr_FormatNotSupported) << bad;
    // Only the one flag is cleared in an otherwise acceptable format, so the refusal can have no
    // other cause than the interleaving.
    AudioStreamBasicDescription interleaved = ausdk::CanonicalFormat(44100.0, 2);
    interleaved.formatFlags &= ~kAudioFormatFlagIsNonInterleaved;
    EXPECT_EQ(plugin->DispatchSetProperty(kAudioUnitProperty_StreamFormat, kAudioUnitScope_Output, 0,
                                          &interleaved, sizeof interleaved),
              kAudioUnitErr_FormatNotSupported);
    // None of the refused formats may leave a trace: the engine still has the 96000 set before
    // them.
    EXPECT_EQ(engine.sampleRate, 96000.0f);
}

TEST_F(PluginTest, PrivatePropertiesGiveThePlugInAndTheHostVersionWord)
{
    void* first = nullptr;
    void* second = nullptr;
    // The value is a pointer, 8 bytes on a 64-bit system. The same variable is passed to each of
    // the following calls, so it has to stay at 8 after each of them.
    UInt32 size = 8;
    ASSERT_EQ(
        plugin->DispatchGetProperty(PelornPlugin::kPropertyPlugin, kAudioUnitScope_Global, 0, &first, &size),
        noErr);
    EXPECT_EQ(size, 8u);
    // The element is ignored.
    ASSERT_EQ(
        plugin->DispatchGetProperty(PelornPlugin::kPropertyPlugin, kAudioUnitScope_Global, 3, &second, &size),
        noErr);
    EXPECT_EQ(first, second);
    // A cast from void* adjusts nothing, so the property must hand out the address of the IPlugin
    // base. The address of the whole plug-in object could differ from it and would break this
    // call.
    EXPECT_EQ(static_cast<Qx::IPlugin*>(first)->getEngine(), plugin->getEngine());

    // The property gives the address of the word and not its value, so a caller reads through the
    // pointer. On a fresh plug-in the word is 0.
    uint32_t* word = nullptr;
    ASSERT_EQ(plugin->DispatchGetProperty(PelornPlugin::kPropertyHostVersion, kAudioUnitScope_Global, 0,
                                          &word, &size),
              noErr);
    ASSERT_NE(word, nullptr);
    EXPECT_EQ(*word, 0u);

    // Too little room, and no room at all, are refused without writing.
    UInt32 small = 4;
    EXPECT_EQ(
        plugin->DispatchGetProperty(PelornPlugin::kPropertyPlugin, kAudioUnitScope_Global, 0, &first, &small),
        kAudioUnitErr_InvalidPropertyValue);
    EXPECT_EQ(
        plugin->DispatchGetProperty(PelornPlugin::kPropertyPlugin, kAudioUnitScope_Global, 0, nullptr, &size),
        kAudioUnitErr_InvalidPropertyValue);
    EXPECT_EQ(plugin->DispatchGetProperty(PelornPlugin::kPropertyPlugin, kAudioUnitScope_Global, 0, &first,
                                          nullptr),
              kAudioUnitErr_InvalidPropertyValue);
}

TEST_F(PluginTest, TheSongsLengthAndTheTimeOfEachOrderEntry)
{
    // Entries of 16, 32 and 8 rows at 120 BPM and four rows a beat: 2, 4 and 1 seconds.
    Qx::Pelorn& e = *plugin->getEngine();
    e.song.rowsPerQuarter = 4;
    e.song.tempo = 120.0;
    const int lengths[] = {16, 32, 8};
    // The order is emptied first, then entry i is pointed at pattern i on layer 0, so each entry
    // lasts as long as its pattern.
    e.song.order.reset();
    for (int i = 0; i < 3; ++i) {
        e.song.patterns[i].clear(lengths[i]);
        e.song.order.entries[i].layer[0] = i;
    }
    // The entries were written directly, so the order's length is brought up to date before the
    // song is prepared from it; the properties are read only after both steps.
    e.song.order.updateLength();
    e.prepareSong(false, nullptr, true);

    // No valid answer is negative, so -5 shows up if a call reports success without writing.
    Float64 values[2] = {-5, -5};
    const auto get = [&](AudioUnitPropertyID id, UInt32 element) {
        // The song's length is one Float64, 8 bytes. An order entry's start is two, seconds and
        // then quarters, 16 bytes.
        UInt32 size = id == PelornPlugin::kPropertySongLength ? sizeof(Float64) : sizeof values;
        return plugin->DispatchGetProperty(id, kAudioUnitScope_Global, element, values, &size);
    };
    ASSERT_EQ(get(PelornPlugin::kPropertySongLength, 0), noErr);
    EXPECT_DOUBLE_EQ(values[0], 7.0);
    // The entry number travels as the property's element. Entry 2 starts after 16 + 32 = 48 rows,
    // which is 12 quarters or 6 seconds. Entry 3 is the first past the end, and 0xFFFFFFFF would
    // be -1 if it were read as signed.
    const struct
    {
        UInt32 entry;
        OSStatus status;
        Float64 seconds, quarters;
    } cases[] = {{0, noErr, 0.0, 0.0},
                 {1, noErr, 2.0, 4.0},
                 {2, noErr, 6.0, 12.0},
                 {3, kAudioUnitErr_InvalidElement, 0, 0},
                 {256, kAudioUnitErr_InvalidElement, 0, 0},
                 {0xFFFFFFFF, kAudioUnitErr_InvalidElement, 0, 0}};
    for (const auto& c : cases) {
        values[0] = values[1] = -5;
        EXPECT_EQ(get(PelornPlugin::kPropertyOrderStart, c.entry), c.status) << c.entry;
        if (c.status != noErr) continue;
        EXPECT_DOUBLE_EQ(values[0], c.seconds) << c.entry;
        EXPECT_DOUBLE_EQ(values[1], c.quarters) << c.entry;
    }
}

TEST_F(PluginTest, TheHostNameDecidesWhetherHostTimeIsFollowed)
{
    // The name is compared exactly: a change of case or one trailing space makes it another host,
    // and only the first spelling turns host time off.
    const struct
    {
        const char* name;
        bool hostTime;
    } cases[] = {
        {"Palundo Host", false}, {"palundo host", true}, {"Some DAW", true}, {"Palundo Host ", true}};
    for (const auto& c : cases) {
        CFStringRef name = CFStringCreateWithCString(kCFAllocatorDefault, c.name, kCFStringEncodingUTF8);
        EXPECT_EQ(setHostName(name), noErr);
        // Released before the checks, so the plug-in has to have kept its own copy of the text.
        CFRelease(name);
        EXPECT_EQ(plugin->hasHostTime(), c.hostTime) << c.name;
        // The engine was made before any name was known; the name given later decides.
        EXPECT_EQ(plugin->getEngine()->followHostTime, c.hostTime) << c.name;
        EXPECT_TRUE(plugin->isHostProduct(c.name));
    }
    // A null name changes nothing; a name that might not fit in 1023 bytes is ignored whole.
    EXPECT_EQ(setHostName(nullptr), noErr);
    // The name from the last round of the loop is still there, trailing space included.
    EXPECT_STREQ(plugin->hostProduct, "Palundo Host ");
    // The room needed is reckoned at three bytes for each UTF-16 unit: 341 × 3 = 1023 just fits,
    // 342 × 3 = 1026 does not. The 342 letters would take only 342 bytes, yet they are ignored all
    // the same.
    const std::string fits(341, 'a'), tooLong(342, 'b');
    for (const std::string* name : {&fits, &tooLong}) {
        CFStringRef s = CFStringCreateWithCString(kCFAllocatorDefault, name->c_str(), kCFStringEncodingUTF8);
        EXPECT_EQ(setHostName(s), noErr);
        CFRelease(s);
    }
    EXPECT_EQ(plugin->hostProduct, fits);
    // Three bytes per UTF-16 unit count, not the bytes the text really takes.
    const std::string euros = [] {
        // A euro sign is one UTF-16 unit and three UTF-8 bytes, so for this text the estimate and
        // the real size agree at 1026 bytes.
        std::string s;
        for (int i = 0; i < 342; ++i)
            s += "\xE2\x82\xAC";
        return s;
    }();
    CFStringRef s = CFStringCreateWithCString(kCFAllocatorDefault, euros.c_str(), kCFStringEncodingUTF8);
    EXPECT_EQ(setHostName(s), noErr);
    CFRelease(s);
    EXPECT_EQ(plugin->hostProduct, fits);

    // The record must be whole.
    AUHostVersionIdentifier id{nullptr, 0};
    // A whole record with a null name was accepted above, so here it is the size of 4 that causes
    // the refusal.
    EXPECT_EQ(
        plugin->DispatchSetProperty(kAudioUnitProperty_AUHostIdentifier, kAudioUnitScope_Global, 0, &id, 4),
        kAudioUnitErr_InvalidPropertyValue);
    EXPECT_EQ(plugin->DispatchSetProperty(kAudioUnitProperty_AUHostIdentifier, kAudioUnitScope_Global, 0,
                                          nullptr, sizeof id),
              kAudioUnitErr_InvalidPropertyValue);
}

// The editor's transport requests reach the host through the record it set, and are refused
// without one, for a position that is not a number, or when the host says no.
TEST_F(PluginTest, TransportRequestsGoThroughTheHostsRecord)
{
    using Request = Qx::IPlugin::TransportRequest;
    EXPECT_FALSE(plugin->requestTransport(Request::Start, 0.0)) << "no record: the editor plays by itself";
    struct Host
    {
        // A static function, so it can serve as a plain callback; the host's object comes back
        // through the first argument, as it was given in the record.
        static OSStatus request(void* self, UInt32 what, Float64 beat)
        {
            auto& h = *static_cast<Host*>(self);
            // Noted before the answer is chosen, so a request the host turns down still counts as
            // asked.
            h.seen.push_back({what, beat});
            return h.accepts ? noErr : -1;
        }
        bool accepts = true;
        std::vector<std::pair<UInt32, double>> seen;
    } host;
    const HostTransportRequestInfo record{&host, &Host::request};
    // Eight bytes cover only the first of the record's two pointers and would leave the callback
    // out.
    EXPECT_EQ(plugin->DispatchSetProperty(PelornPlugin::kPropertyTransportRequests, kAudioUnitScope_Global, 0,
                                          &record, 8),
              kAudioUnitErr_InvalidPropertyValue)
        << "a cut record";
    ASSERT_EQ(plugin->DispatchSetProperty(PelornPlugin::kPropertyTransportRequests, kAudioUnitScope_Global, 0,
                                          &record, sizeof record),
              noErr);
    const double kNaN = std::numeric_limits<double>::quiet_NaN();
    // asked says whether the host's callback is reached, answer what the editor is told. A Locate
    // to -1 and a Start at NaN stop inside the plug-in, while a Start at -1 does go to the host,
    // which refuses it in that row.
    const struct
    {
        Request request;
        double quarters;
        bool accepts;
        bool asked;
        bool answer;
    } cases[] = {
        {Request::Start, 2.5, true, true, true},    {Request::Stop, 0.0, true, true, true},
        {Request::Locate, 4.0, true, true, true},   {Request::Locate, -1.0, true, false, false},
        {Request::Start, kNaN, true, false, false}, {Request::Start, -1.0, false, true, false},
    };
    for (const auto& c : cases) {
        host.accepts = c.accepts;
        host.seen.clear();
        EXPECT_EQ(plugin->requestTransport(c.request, c.quarters), c.answer)
            << int(c.request) << " " << c.quarters;
        // An ASSERT, because the lines below index the first element.
        ASSERT_EQ(host.seen.size(), c.asked ? 1u : 0u) << int(c.request);
        if (c.asked) {
            // The request's enum value is itself the number the host receives, so the two must not
            // drift apart.
            EXPECT_EQ(host.seen[0].first, UInt32(c.request));
            EXPECT_EQ(host.seen[0].second, c.quarters);
        }
    }
    // An empty record has no callback and returns the plug-in to the state before any was set. It
    // also makes the plug-in let go of the local host object, which the fixture's plug-in
    // outlives.
    const HostTransportRequestInfo none{};
    EXPECT_EQ(plugin->DispatchSetProperty(PelornPlugin::kPropertyTransportRequests, kAudioUnitScope_Global, 0,
                                          &none, sizeof none),
              noErr);
    EXPECT_FALSE(plugin->requestTransport(Request::Stop, 0.0)) << "a host withdraws its record";
}

// The host names the file the editor opens at its next tick; a path that would be cut short,
// or anything but a string, is refused and leaves the request as it was.
TEST_F(PluginTest, TheOpenRequestTakesAWholePathOnly)
{
    // The property's data is the CF reference itself, so its address is passed. With a null value
    // the data pointer is still valid and only the reference inside it is null.
    auto set = [&](CFTypeRef value) {
        return plugin->DispatchSetProperty(PelornPlugin::kPropertyOpenRequest, kAudioUnitScope_Global, 0,
                                           &value, sizeof value);
    };
    auto text = [](const std::string& s) {
        return CFStringCreateWithCString(kCFAllocatorDefault, s.c_str(), kCFStringEncodingUTF8);
    };
    // The two escapes are one letter in UTF-8, so the path has to come back byte for byte. The
    // second escape ends where it does because the s after it is no hex digit.
    CFStringRef path = text("/home/someone/M\xc3\xbcsik/song.kv");
    EXPECT_EQ(set(path), noErr);
    CFRelease(path);
    EXPECT_STREQ(plugin->getOpenRequest(), "/home/someone/M\xc3\xbcsik/song.kv");

    // The slash and kOpenRequestSize - 2 letters make kOpenRequestSize - 1 bytes, which leaves
    // exactly one for the terminating zero. One letter more, in tooLong, takes that last byte.
    CFStringRef longest = text("/" + std::string(Qx::IPlugin::kOpenRequestSize - 2, 'a'));
    CFStringRef tooLong = text("/" + std::string(Qx::IPlugin::kOpenRequestSize - 1, 'a'));
    // A real CF object that is not a string: the plug-in has to check the type before it reads any
    // text.
    CFDataRef data = CFDataCreate(kCFAllocatorDefault, reinterpret_cast<const uint8_t*>("x"), 1);
    EXPECT_EQ(set(tooLong), kAudioUnitErr_InvalidPropertyValue);
    EXPECT_EQ(set(data), kAudioUnitErr_InvalidPropertyValue);
    EXPECT_EQ(set(nullptr), kAudioUnitErr_InvalidPropertyValue);
    // After three refusals the first path is still in place. The longest path is set only
    // afterwards, since it would replace the one being checked here.
    EXPECT_STREQ(plugin->getOpenRequest(), "/home/someone/M\xc3\xbcsik/song.kv");
    EXPECT_EQ(set(longest), noErr);
    EXPECT_EQ(std::strlen(plugin->getOpenRequest()), size_t(Qx::IPlugin::kOpenRequestSize - 1));
    CFRelease(longest);
    CFRelease(tooLong);
    CFRelease(data);
}

TEST_F(PluginTest, UnknownPropertiesScopesAndTheRefusedPointersGiveInvalidProperty)
{
    char data[64] = {};
    UInt32 size = sizeof data;
    bool writable = false;
    // get and set name the directions that must be refused for that property and scope. A false
    // leaves a direction untested here, mostly because it is a supported one.
    const struct
    {
        AudioUnitPropertyID id;
        AudioUnitScope scope;
        bool get;
        bool set;
    } cases[] = {
        {kAudioUnitProperty_AUHostIdentifier, kAudioUnitScope_Global, true, false},
        {kAudioUnitProperty_CocoaUI, kAudioUnitScope_Global, false, true},
        {PelornPlugin::kPropertyPlugin, kAudioUnitScope_Global, false, true},
        {PelornPlugin::kPropertyEditor, kAudioUnitScope_Global, true, true},
        {PelornPlugin::kPropertyHostVersion, kAudioUnitScope_Global, false, true},
        {PelornPlugin::kPropertyHostCommands, kAudioUnitScope_Global, true, true},
        {PelornPlugin::kPropertyPlugin, kAudioUnitScope_Output, true, true},
        {kAudioUnitProperty_AUHostIdentifier, kAudioUnitScope_Input, true, true},
        {PelornPlugin::kPropertySongLength, kAudioUnitScope_Global, false, true},
        {PelornPlugin::kPropertyOrderStart, kAudioUnitScope_Global, false, true},
        {PelornPlugin::kPropertyTransportRequests, kAudioUnitScope_Global, true, false},
        {PelornPlugin::kPropertyOpenRequest, kAudioUnitScope_Global, true, false},
        {PelornPlugin::kPropertySongSummary, kAudioUnitScope_Global, false, true},
        {PelornPlugin::kPropertyLoadWarning, kAudioUnitScope_Global, false, true},
        {PelornPlugin::kPropertyProcessEnding, kAudioUnitScope_Global, true, false},
        {PelornPlugin::kPropertyProcessEnding, kAudioUnitScope_Output, true, true},
        {64012, kAudioUnitScope_Global, true, true},
        {12345, kAudioUnitScope_Global, true, true},
    };
    for (const auto& c : cases) {
        if (c.get) {
            EXPECT_EQ(plugin->DispatchGetPropertyInfo(c.id, c.scope, 0, &size, &writable),
                      kAudioUnitErr_InvalidProperty)
                << c.id;
            // The info call takes the same variable as its output, so the room is stated afresh
            // before the read.
            size = sizeof data;
            EXPECT_EQ(plugin->DispatchGetProperty(c.id, c.scope, 0, data, &size),
                      kAudioUnitErr_InvalidProperty)
                << c.id;
            // Called directly as well, so the method itself has to refuse and cannot lean on the
            // dispatcher's checks.
            EXPECT_EQ(plugin->GetProperty(c.id, c.scope, 0, data), kAudioUnitErr_InvalidProperty) << c.id;
        }
        if (c.set) {
            // The host's pointer is what 64001 and 64003 would have kept.
            EXPECT_EQ(plugin->DispatchSetProperty(c.id, c.scope, 0, data, 8), kAudioUnitErr_InvalidProperty)
                << c.id;
        }
    }
    // The refused set calls each passed a pointer to the local buffer; all three pointers must
    // still be null, or the plug-in would be holding an address on this test's stack.
    EXPECT_EQ(plugin->editor, nullptr);
    EXPECT_EQ(plugin->getEngine()->editor, nullptr);
    EXPECT_EQ(plugin->hostCommands, nullptr);
    // A command the plug-in does not handle still returns a pointer that can be read, and it reads
    // false.
    EXPECT_FALSE(*plugin->host(static_cast<Qx::IHost::Command>(3), 0, 0.0f));
}

// A host that ends its process without the component's teardown says so first: the
// text-command server stops then and takes its socket file with it.
TEST_F(PluginTest, ProcessEndingStopsTheTextCommandServerAndRemovesItsSocket)
{
    Qx::Pelorn& e = *plugin->getEngine();
    // The socket file exists only once the server listens, so the test waits for that before it
    // looks for the file.
    ASSERT_TRUE(e.live.server.waitListening(5000));
    std::string socket;
    ASSERT_TRUE(Pipe::socketPath("QuorvalenLive", socket));
    struct stat st;
    ASSERT_EQ(::stat(socket.c_str(), &st), 0);
    // The property carries no value, so null data with a size of zero is a complete call.
    EXPECT_EQ(plugin->DispatchSetProperty(PelornPlugin::kPropertyProcessEnding, kAudioUnitScope_Global, 0,
                                          nullptr, 0),
              noErr);
    EXPECT_NE(::stat(socket.c_str(), &st), 0) << "the socket file outlives the server";
    EXPECT_FALSE(Pipe::Send("ping", 0, "QuorvalenLive"));
}

TEST_F(PluginTest, TheViewPropertyNamesTheEditorBundleInsideTheComponentsBundle)
{
    AudioUnitCocoaViewInfo info{};
    UInt32 size = sizeof info;
    // The size is both input and output, so it is restored to the full structure before each call.
    auto get = [&] {
        size = sizeof info;
        return plugin->DispatchGetProperty(kAudioUnitProperty_CocoaUI, kAudioUnitScope_Global, 0, &info,
                                           &size);
    };
    EXPECT_EQ(get(), fnfErr) << "no bundle registered";

    const std::string bundle = dir.file("Test.component");
    // Registers only the path. The directories are made afterwards one level at a time, since
    // mkdir does not create missing parents.
    ASSERT_TRUE(QxBundleRegister(Qx::System::kBundleIdentifier, bundle.c_str()));
    ::mkdir(bundle.c_str(), 0755);
    ::mkdir((bundle + "/Contents").c_str(), 0755);
    ::mkdir((bundle + "/Contents/Resources").c_str(), 0755);
    EXPECT_EQ(get(), fnfErr) << "no view bundle among the resources";

    const std::string view = bundle + "/Contents/Resources/Lumivex.bundle";
    ::mkdir(view.c_str(), 0755);
    ASSERT_EQ(get(), noErr);
    // Two pointers of 8 bytes each: the bundle's URL and the name of one view class.
    EXPECT_EQ(size, 16u);
    char path[1024];
    ASSERT_TRUE(CFURLGetFileSystemRepresentation(info.cocoaAUViewBundleLocation, true,
                                                 reinterpret_cast<uint8_t*>(path), sizeof path));
    EXPECT_EQ(path, view);
    EXPECT_STREQ(CFStringGetCStringPtr(info.cocoaAUViewClass[0], kCFStringEncodingUTF8), "Lumivex");
    // Both are the caller's: one reference each.
    EXPECT_EQ(CFGetRetainCount(info.cocoaAUViewBundleLocation), 1);
    EXPECT_EQ(CFGetRetainCount(info.cocoaAUViewClass[0]), 1);
    CFRelease(info.cocoaAUViewBundleLocation);
    CFRelease(info.cocoaAUViewClass[0]);
    // The bundle registry outlives the test, and the first check above expects to find nothing
    // registered, so the entry is taken out again.
    QxBundleUnregister(Qx::System::kBundleIdentifier);
}

TEST_F(PluginTest, TheOneParameter)
{
    AudioUnitParameterInfo info{};
    ASSERT_EQ(plugin->GetParameterInfo(kAudioUnitScope_Global, 0, info), noErr);
    EXPECT_STREQ(info.name, "Parameter One");
    EXPECT_STREQ(CFStringGetCStringPtr(info.cfNameString, kCFStringEncodingUTF8), "Parameter One");
    EXPECT_EQ(info.unit, kAudioUnitParameterUnit_LinearGain);
    EXPECT_EQ(info.minValue, 0.0f);
    EXPECT_EQ(info.maxValue, 1.0f);
    EXPECT_EQ(info.defaultValue, 0.5f);
    EXPECT_TRUE(info.flags & kAudioUnitParameterFlag_IsReadable);
    EXPECT_TRUE(info.flags & kAudioUnitParameterFlag_IsWritable);

    // Starts at a value other than the default, so the 0.5 read below has to come from the
    // plug-in.
    AudioUnitParameterValue value = 0.0f;
    ASSERT_EQ(plugin->GetParameter(0, kAudioUnitScope_Global, 0, value), noErr);
    EXPECT_EQ(value, 0.5f);
    ASSERT_EQ(plugin->SetParameter(0, kAudioUnitScope_Global, 0, 0.25f, 0), noErr);
    ASSERT_EQ(plugin->GetParameter(0, kAudioUnitScope_Global, 0, value), noErr);
    EXPECT_EQ(value, 0.25f);

    // The parameter exists only as number 0 in the global scope; changing either the number or the
    // scope must be refused by all three calls.
    const struct
    {
        AudioUnitScope scope;
        AudioUnitParameterID id;
    } bad[] = {{kAudioUnitScope_Global, 1}, {kAudioUnitScope_Output, 0}, {kAudioUnitScope_Input, 0}};
    for (const auto& b : bad) {
        EXPECT_EQ(plugin->GetParameterInfo(b.scope, b.id, info), kAudioUnitErr_InvalidParameter);
        EXPECT_EQ(plugin->GetParameter(b.id, b.scope, 0, value), kAudioUnitErr_InvalidParameter);
        EXPECT_EQ(plugin->SetParameter(b.id, b.scope, 0, 1.0f, 0), kAudioUnitErr_InvalidParameter);
    }
    // A null destination merely asks whether the values have names, and here they have none.
    EXPECT_EQ(plugin->GetParameterValueStrings(kAudioUnitScope_Global, 0, nullptr),
              kAudioUnitErr_InvalidProperty);
    EXPECT_FALSE(plugin->CanScheduleParameters());
}

TEST_F(PluginTest, TheStateDictionaryCarriesTheComponentAndTheParameter)
{
    plugin->SetParameter(0, kAudioUnitScope_Global, 0, 0.75f, 0);
    CFPropertyListRef state = nullptr;
    UInt32 size = sizeof state;
    ASSERT_EQ(
        plugin->DispatchGetProperty(kAudioUnitProperty_ClassInfo, kAudioUnitScope_Global, 0, &state, &size),
        noErr);
    // The same object under another type, not a second reference, so the single release of state
    // at the end covers both.
    auto dictionary = static_cast<CFDictionaryRef>(state);
    int32_t subtype = 0;
    ASSERT_TRUE(CFNumberGetValue(
        static_cast<CFNumberRef>(CFDictionaryGetValue(dictionary, CFStringMakeConstant("subtype"))),
        kCFNumberSInt32Type, &subtype));
    EXPECT_EQ(OSType(subtype), PelornPlugin::kSubtype);

    // The parameter keeps its current value whatever the state held.
    plugin->SetParameter(0, kAudioUnitScope_Global, 0, 0.1f, 0);
    ASSERT_EQ(plugin->DispatchSetProperty(kAudioUnitProperty_ClassInfo, kAudioUnitScope_Global, 0, &state,
                                          sizeof state),
              noErr);
    AudioUnitParameterValue value = 0.0f;
    plugin->GetParameter(0, kAudioUnitScope_Global, 0, value);
    EXPECT_EQ(value, 0.1f);

    // Another component's state, another version, or no dictionary at all is refused.
    CFMutableDictionaryRef other = CFDictionaryCreateMutableCopy(kCFAllocatorDefault, 0, dictionary);
    // Only the version entry is replaced; the rest is a copy of a state that was just accepted, so
    // the version alone must cause the refusal.
    int32_t wrong = 1;
    CFNumberRef number = CFNumberCreate(kCFAllocatorDefault, kCFNumberSInt32Type, &wrong);
    CFDictionarySetValue(other, CFStringMakeConstant("version"), number);
    // The dictionary keeps its own reference to the number, so this one can go at once.
    CFRelease(number);
    CFPropertyListRef candidates[] = {other, CFStringMakeConstant("not a dictionary"), nullptr};
    for (CFPropertyListRef candidate : candidates)
        EXPECT_EQ(plugin->DispatchSetProperty(kAudioUnitProperty_ClassInfo, kAudioUnitScope_Global, 0,
                                              &candidate, sizeof candidate),
                  kAudioUnitErr_InvalidPropertyValue);
    CFRelease(other);
    // The state read from the property belongs to the caller, who has to release it.
    CFRelease(state);
}

// ---- host commands and the editor -------------------------------------------------------------

class TestMainFrame : public Qx::VSTMainFrame
{
public:
    explicit TestMainFrame(Platform::Cocoa::View* v) : view(v) {}
    Platform::Cocoa::View* window() const override { return view; }
    Platform::Cocoa::View* view;
};

// Counts its deletions and whether the engine was still there.
class CountingEditor : public Qx::PelornEditor
{
public:
    // Binds the editor in both directions: it knows the engine, and both the engine and the
    // plug-in know it. The two references must outlive the editor, as its destructor writes
    // through them.
    CountingEditor(PelornPlugin& p, int& deleted, bool& engineAlive)
        : PelornEditor(&p), deleted(deleted), engineAlive(engineAlive)
    {
        engine = p.getEngine();
        engine->editor = this;
        p.setEditor(this);
    }
    ~CountingEditor() override
    {
        ++deleted;
        // This body runs before the base class's destructor, so engine and plugin still hold what
        // they held in life. With a null engine the test stops there and the plug-in pointer is
        // not followed.
        engineAlive = engine && static_cast<PelornPlugin*>(plugin)->getEngine() == engine;
    }
    int& deleted;
    bool& engineAlive;
};

TEST_F(PluginTest, HostCommandsTurnTheEditorViewFullScreen)
{
    // The flag is static and shared by all plug-ins, which is why the test puts it back to false
    // before it goes on.
    PelornPlugin::isMaximised = true;
    bool* flag = plugin->host(Qx::IHost::kQueryFullscreen, 0, 0.0f);
    EXPECT_EQ(flag, &PelornPlugin::isMaximised);
    EXPECT_TRUE(*flag) << "without an editor the flag keeps its value";
    PelornPlugin::isMaximised = false;

    int deleted = 0;
    bool engineAlive = false;
    auto* editor = new CountingEditor(*plugin, deleted, engineAlive);
    EXPECT_EQ(plugin->host(Qx::IHost::kToggleFullscreen, 0, 0.0f), &PelornPlugin::isMaximised);
    EXPECT_FALSE(PelornPlugin::isMaximised) << "no main frame yet";

    EditorView view;
    Platform::Cocoa::View plain;
    // The frame has a window, but not an EditorView. The toggle must notice that, answer false and
    // leave the plain view alone.
    TestMainFrame notTheEditorView(&plain);
    editor->mainFrame = &notTheEditorView;
    EXPECT_FALSE(*plugin->host(Qx::IHost::kToggleFullscreen, 0, 0.0f));
    EXPECT_FALSE(plain.isInFullScreenMode());

    TestMainFrame frame(&view);
    editor->mainFrame = &frame;
    // The first toggle turns full screen on, the query reports it without changing it, and the
    // second toggle turns it off again.
    EXPECT_TRUE(*plugin->host(Qx::IHost::kToggleFullscreen, 0, 0.0f));
    EXPECT_TRUE(view.isFullscreen());
    EXPECT_TRUE(*plugin->host(Qx::IHost::kQueryFullscreen, 0, 0.0f));
    EXPECT_FALSE(*plugin->host(Qx::IHost::kToggleFullscreen, 0, 0.0f));
    EXPECT_FALSE(view.isFullscreen());

    // Numbers without an action of their own: the answer is still a readable flag, so a caller can
    // dereference it without a null check.
    for (int command : {3, 5, 7, 8, 9}) {
        bool* answer = plugin->host(static_cast<Qx::IHost::Command>(command), 0, 0.0f);
        ASSERT_NE(answer, nullptr);
        EXPECT_FALSE(*answer) << command;
    }
    // The frame lives on this stack, so it is detached before the editor's teardown could reach
    // it.
    editor->mainFrame = nullptr;
    delete editor;
    EXPECT_EQ(deleted, 1);
}

TEST_F(PluginTest, AnEditorStillBoundGoesWithThePlugInBeforeTheEngine)
{
    int deleted = 0;
    bool engineAlive = false;
    // Nothing here keeps the pointer: a bound editor belongs to the plug-in, which must delete it
    // exactly once, and while getEngine still returns the engine.
    new CountingEditor(*plugin, deleted, engineAlive);
    plugin.reset();
    EXPECT_EQ(deleted, 1);
    EXPECT_TRUE(engineAlive);
}

TEST_F(PluginTest, AnEditorDeletedByItsViewUnbindsItself)
{
    int deleted = 0;
    bool engineAlive = false;
    auto* editor = new CountingEditor(*plugin, deleted, engineAlive);
    delete editor; // as the host view does
    // Deleting the editor cleared both pointers to it, so the plug-in's own teardown finds nothing
    // to delete and the count below stays at 1.
    EXPECT_EQ(plugin->editor, nullptr);
    EXPECT_EQ(plugin->getEngine()->editor, nullptr);
    plugin.reset();
    EXPECT_EQ(deleted, 1);

    // Unbinding forgets without deleting.
    Registration again(kVersionWord);
    // This plug-in refers to a local registration, so it must be gone before that goes out of
    // scope; the reset in the block below sees to it.
    plugin = std::make_unique<PelornPlugin>(&again.instance);
    {
        // Still named by the engine, it loses its engine with the plug-in but stays alive.
        CountingEditor kept(*plugin, deleted, engineAlive);
        // Needed because this editor lives on the stack: a plug-in still bound to it would delete
        // it on teardown. The engine's pointer is left as it is, and through it the editor's
        // engine is cleared.
        plugin->setEditor(nullptr);
        plugin.reset();
        EXPECT_EQ(deleted, 1);
        EXPECT_EQ(kept.engine, nullptr);
        // The plug-in is gone, so the pointer to it is cleared before the editor's destructor runs
        // at the end of the block.
        kept.plugin = nullptr;
    }
    EXPECT_EQ(deleted, 2);
}

// ---- MIDI and SysEx ---------------------------------------------------------------------------

TEST_F(PluginTest, AHostMIDIEventReachesTheEngineWholeAndTheFormulas)
{
    Qx::Pelorn& engine = *plugin->getEngine();
    engine.midiRecord = 1;
    // Not initialised: events still arrive.
    ASSERT_FALSE(plugin->IsInitialized());
    EXPECT_EQ(plugin->MIDIEvent(0x90, 60, 100, 100), noErr);
    ASSERT_EQ(engine.recorded.count, 1);
    const Qx::VstMidiEvent& e = engine.recorded.events[0];
    EXPECT_EQ(e.type, 1);
    EXPECT_EQ(e.byteSize, 32);
    EXPECT_EQ(e.deltaFrames, 100);
    EXPECT_EQ(e.flags, 0);
    // 60 is 0x3C and 100 is 0x64; the fourth byte, which the message does not use, must be zero.
    const uint8_t bytes[4] = {0x90, 0x3C, 0x64, 0x00};
    EXPECT_EQ(std::memcmp(e.midiData, bytes, 4), 0);
    const auto in = formulaInput();
    ASSERT_EQ(in.size(), 1u);
    EXPECT_EQ(in[0].bytes, Qx::MIDIMessage::pack(0x90, 60, 100));
    EXPECT_EQ(in[0].device, 0);
    // The sample offset of 100 is kept in the engine's event but does not reach the formulas,
    // whose message has offset 0.
    EXPECT_EQ(in[0].offset, 0);

    // The engine's rules hold for system messages: a SysEx start ends the list, a clock tick is
    // recorded but not queued.
    engine.midiRecord = 0;
    // Removes the note queued above, so an empty list after the two system messages really means
    // that neither was queued.
    Qx::Formula::PelornParser::midi.reset();
    EXPECT_EQ(plugin->MIDIEvent(0xF0, 1, 2, 0), noErr);
    EXPECT_EQ(plugin->MIDIEvent(0xF6, 0, 0, 0), noErr);
    EXPECT_TRUE(formulaInput().empty());
    // The note made 1, and just one of the two system messages adds to it.
    EXPECT_EQ(engine.recorded.count, 2);
}

TEST_F(PluginTest, TheControllerDumpBecomesThirtyOneControllerChanges)
{
    std::array<uint8_t, 40> dump;
    // Each byte holds its own index, so a delivered value shows which byte of the dump it came
    // from. The two header bytes are put in afterwards.
    for (size_t i = 0; i < dump.size(); ++i)
        dump[i] = uint8_t(i);
    dump[0] = 0xF0;
    dump[1] = 0x7D;
    // Pairs of controller and byte index. Byte 2 goes to controller 1, bytes 3 to 17 to the
    // controller of the same number, bytes 18 to 27 to every third one from 3 × 7 = 21 to 3 × 16 =
    // 48, and the last five to a fixed list: 1 + 15 + 10 + 5 = 31. Byte 39 is not delivered.
    std::vector<std::pair<int, int>> expected = {{1, 2}};
    for (int c = 3; c <= 17; ++c)
        expected.push_back({c, c});
    for (int b = 18; b <= 27; ++b)
        expected.push_back({3 * (b - 11), b});
    for (auto p : {std::pair{52, 34}, {59, 35}, {58, 36}, {65, 37}, {64, 38}})
        expected.push_back(p);
    // Reads the queue and then empties it, so each call returns only what arrived since the one
    // before.
    auto delivered = [] {
        std::vector<std::pair<int, int>> got;
        for (const Qx::MIDIMessage& m : formulaInput()) {
            EXPECT_EQ(m.status(), 0xB0);
            got.push_back({m.data1(), m.data2()});
        }
        Qx::Formula::PelornParser::midi.reset();
        return got;
    };

    // The status reports that the plug-in is not initialised, yet the controllers are delivered
    // all the same; a caller cannot take this error to mean that nothing happened.
    EXPECT_EQ(plugin->SysEx(dump.data(), 40), kAudioUnitErr_Uninitialized);
    EXPECT_EQ(delivered(), expected);
    ASSERT_EQ(plugin->DoInitialize(), noErr);
    {
        // Only the two calls a host makes are inside the scope. Collecting the result builds
        // vectors and so has to wait until the block has ended.
        QxTest::NoAllocScope scope("SysEx and MIDIEvent");
        EXPECT_EQ(plugin->SysEx(dump.data(), 40), noErr);
        EXPECT_EQ(plugin->MIDIEvent(0xB0, 7, 1, 0), noErr);
    }
    // Both calls add to the same queue in the order they were made, so the single controller
    // follows the 31 from the dump.
    expected.push_back({7, 1});
    EXPECT_EQ(delivered(), expected);

    // Anything else delivers nothing.
    std::vector<uint8_t> big(10000, 0x7D);
    // One byte short, no data, lengths of 0 and 1, and a buffer whose first byte is not 0xF0. Each
    // returns noErr, so a host is not told that a message was ignored.
    const struct
    {
        const uint8_t* data;
        UInt32 length;
    } others[] = {{dump.data(), 39}, {nullptr, 40},    {dump.data(), 0},
                  {dump.data(), 1},  {big.data(), 41}, {big.data(), 10000}};
    for (const auto& o : others) {
        EXPECT_EQ(plugin->SysEx(o.data, o.length), noErr) << o.length;
        EXPECT_TRUE(delivered().empty()) << o.length;
    }
    // The length and the first byte are right again and only the second differs, so this byte too
    // must match before anything is delivered.
    dump[1] = 0x7E;
    EXPECT_EQ(plugin->SysEx(dump.data(), 40), noErr);
    EXPECT_TRUE(delivered().empty());
}

} // namespace
