// Parameter listeners: notifications on the run loop, the sender left out, repeated changes
// delivered once, disposal, and calls made to fail.
#include "platform/audiounit/ParameterListener.h"
#include "platform/cocoa/RunLoop.h"

#include <gtest/gtest.h>

#include <functional>
#include <vector>

namespace {

using Platform::AudioUnit::Call;
using Platform::Cocoa::RunLoop;

// A unit with one settable parameter.
struct FakeUnit
{
    // Static because get and set ignore their first argument and have no instance to work on. All
    // tests therefore share it, and the fixture's constructor puts it back to 0.
    static inline float value = 0;
    static OSStatus get(void*, AudioUnitParameterID, AudioUnitScope, AudioUnitElement,
                        AudioUnitParameterValue* v)
    {
        *v = value;
        return noErr;
    }
    static OSStatus set(void*, AudioUnitParameterID, AudioUnitScope, AudioUnitElement,
                        AudioUnitParameterValue v, UInt32)
    {
        value = v;
        return noErr;
    }
    // Hands out the methods by selector, as a component's lookup does, and null for a selector the
    // fake does not implement. The casts erase the signatures, so get and set must keep exactly
    // the parameters that callers of those selectors pass.
    static AudioComponentMethod lookup(SInt16 selector)
    {
        if (selector == kAudioUnitGetParameterSelect) return reinterpret_cast<AudioComponentMethod>(&get);
        if (selector == kAudioUnitSetParameterSelect) return reinterpret_cast<AudioComponentMethod>(&set);
        return nullptr;
    }
};

// One delivered notification. The object is the pointer the interest was added with, which tells
// two interests apart.
struct Heard
{
    void* object;
    float value;
};

// The refCon is the vector given to make(), so that vector has to be alive whenever the run loop
// is drained.
void record(void* refCon, void* object, const AudioUnitParameter*, AudioUnitParameterValue value)
{
    static_cast<std::vector<Heard>*>(refCon)->push_back({object, value});
}

class ParameterListenerTest : public ::testing::Test
{
protected:
    ParameterListenerTest()
    {
        RunLoop::main().reset();
        FakeUnit::value = 0;
    }
    // Failures are cleared first, since one still armed for ListenerDispose would make the
    // disposals below fail and leave listeners behind for the next test, whose listener count
    // would then be off.
    ~ParameterListenerTest() override
    {
        Platform::AudioUnit::clearFailures();
        for (AUParameterListenerRef l : made)
            AUListenerDispose(l);
        RunLoop::main().reset();
    }

    // The fixture disposes whatever is listed in made. A test that disposes a listener itself must
    // also take it off that list.
    AUParameterListenerRef make(std::vector<Heard>& heard)
    {
        AUParameterListenerRef l = nullptr;
        EXPECT_EQ(AUListenerCreate(&record, &heard, &RunLoop::main(), "default", 0.1f, &l), noErr);
        made.push_back(l);
        return l;
    }

    // Only the lookup is filled in, so getting and setting the parameter reach FakeUnit through
    // it.
    AudioComponentPlugInInterface unit{nullptr, nullptr, &FakeUnit::lookup, nullptr, nullptr, nullptr};
    AudioUnitParameter parameter{&unit, 0, kAudioUnitScope_Global, 0};
    std::vector<AUParameterListenerRef> made;
};

TEST_F(ParameterListenerTest, OthersHearTheLatestValueOnceOnTheRunLoopAndTheSenderNothing)
{
    std::vector<Heard> a, b;
    AUParameterListenerRef la = make(a), lb = make(b);
    int objectA = 0, objectB = 0;
    ASSERT_EQ(AUListenerAddParameter(la, &objectA, &parameter), noErr);
    ASSERT_EQ(AUListenerAddParameter(lb, &objectB, &parameter), noErr);

    // The listener and object passed here name the sender, whose own interest is skipped. Both
    // sets happen before the loop is drained, so b gets one entry, with 0.75, and none for 0.25.
    EXPECT_EQ(AUParameterSet(la, &objectA, &parameter, 0.25f, 0), noErr);
    EXPECT_EQ(AUParameterSet(la, &objectA, &parameter, 0.75f, 0), noErr);
    // The unit takes the new value during the call itself; the notifications alone are deferred.
    EXPECT_EQ(FakeUnit::value, 0.75f);
    EXPECT_TRUE(b.empty()) << "notifications wait for the run loop";
    RunLoop::main().drain();
    EXPECT_TRUE(a.empty());
    ASSERT_EQ(b.size(), 1u);
    EXPECT_EQ(b[0].object, &objectB);
    EXPECT_EQ(b[0].value, 0.75f);

    // A notification without a sender reaches everyone.
    EXPECT_EQ(AUParameterListenerNotify(nullptr, nullptr, &parameter), noErr);
    RunLoop::main().drain();
    EXPECT_EQ(a.size(), 1u);
    EXPECT_EQ(b.size(), 2u);
}

TEST_F(ParameterListenerTest, RemovedInterestsAndDisposedListenersHearNothingAlreadyQueued)
{
    std::vector<Heard> a, b;
    AUParameterListenerRef la = make(a), lb = make(b);
    ASSERT_EQ(AUListenerAddParameter(la, nullptr, &parameter), noErr);
    ASSERT_EQ(AUListenerAddParameter(lb, nullptr, &parameter), noErr);
    EXPECT_EQ(AUParameterListenerNotify(nullptr, nullptr, &parameter), noErr);
    // The order is the point of the test: the notification is already queued when one interest is
    // removed and the other listener disposed, and neither may be called by the later drain.
    EXPECT_EQ(AUListenerRemoveParameter(la, nullptr, &parameter), noErr);
    EXPECT_EQ(AUListenerDispose(lb), noErr);
    // lb was made last, so this drops it from the list and keeps the destructor from disposing it
    // twice.
    made.pop_back();
    RunLoop::main().drain();
    EXPECT_TRUE(a.empty());
    EXPECT_TRUE(b.empty());
    // The listener is still known here and just the interest is missing, hence a different status
    // from the one for a disposed listener.
    EXPECT_EQ(AUListenerRemoveParameter(la, nullptr, &parameter), kAudioUnitErr_InvalidParameter);
    EXPECT_EQ(AUListenerDispose(lb), kAudio_ParamError) << "a disposed listener is unknown";
}

TEST_F(ParameterListenerTest, AFailingCallAnswersItsStatusAndChangesNothing)
{
    std::vector<Heard> heard;
    AUParameterListenerRef l = make(heard);
    ASSERT_EQ(AUListenerAddParameter(l, nullptr, &parameter), noErr);
    constexpr OSStatus kFail = -1234;
    // Pairs each call that can be made to fail with a run of it that would otherwise succeed, so
    // the status seen can come only from the armed failure.
    const struct
    {
        Call call;
        std::function<OSStatus()> run;
    } cases[] = {
        {Call::ListenerCreate,
         [&] {
             AUParameterListenerRef out = nullptr;
             return AUListenerCreate(&record, &heard, &RunLoop::main(), "default", 0.1f, &out);
         }},
        {Call::ListenerAddParameter, [&] { return AUListenerAddParameter(l, &heard, &parameter); }},
        {Call::ListenerRemoveParameter, [&] { return AUListenerRemoveParameter(l, nullptr, &parameter); }},
        {Call::ListenerDispose, [&] { return AUListenerDispose(l); }},
        {Call::GetParameter,
         [&] {
             float v = 0;
             return AudioUnitGetParameter(&unit, 0, kAudioUnitScope_Global, 0, &v);
         }},
        {Call::ParameterSet, [&] { return AUParameterSet(nullptr, nullptr, &parameter, 0.5f, 0); }},
        {Call::ListenerNotify, [&] { return AUParameterListenerNotify(nullptr, nullptr, &parameter); }},
    };
    for (const auto& c : cases) {
        Platform::AudioUnit::failCall(c.call, kFail);
        EXPECT_EQ(c.run(), kFail) << int(c.call);
        // Disarmed after each case so that a failure cannot spill into the next call or into the
        // checks after the loop.
        Platform::AudioUnit::clearFailures();
    }
    // The failed create added no listener and the failed dispose removed none, leaving the one
    // from make(). The failed set never got its 0.5 to the unit.
    EXPECT_EQ(Platform::AudioUnit::listenerCount(), 1);
    EXPECT_EQ(FakeUnit::value, 0.0f);
    RunLoop::main().drain();
    EXPECT_TRUE(heard.empty());
    // This removal would answer an error if the failed one in the table had taken the interest
    // away.
    EXPECT_EQ(AUListenerRemoveParameter(l, nullptr, &parameter), noErr) << "the interest stayed";
}

} // namespace
