/*
 * Exercises the object that engines, the editor and the formula state share: its fresh state, its
 * bindings and the pointers it keeps to the rendering engine. A holder passes the address of its
 * own pointer to bind, which adds a reference when creation is allowed and merely adopts the
 * object when it is not. Each counted bind is paired with a release, and the last release sets
 * both Qx::_global and the holder's variable to null. Many tests work on one shared instance, so
 * they put back the counts and pointers they change.
 */
#include "engine/Global.h"
#include "tests/engine/EngineFixture.h"
#include "tests/engine/SharedGlobal.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <thread>
#include <vector>

namespace {

TEST(Global, NewObjectIsFreshAndUnused)
{
    // An object of its own: engines of other tests use the program's shared one.
    auto object = std::make_unique<Qx::Global>();
    Qx::Global& g = *object;
    EXPECT_EQ(g.references, 1);
    EXPECT_STREQ(g.name, "QUORVALEN");
    EXPECT_EQ(g.framePool.getUsed(), 0);
    EXPECT_EQ(g.notePool.getUsed(), 0);
    EXPECT_EQ(g.groupPool.getUsed(), 0);
    EXPECT_EQ(g.notePool.used, 0);
    EXPECT_TRUE(g.hasPools());
    EXPECT_EQ(g.plugin, nullptr);
    EXPECT_EQ(g.song, nullptr);
    EXPECT_EQ(g.fonts, nullptr);
    EXPECT_TRUE(g.timeMap.empty());
    EXPECT_EQ(g.log.getStatus(), "Initialising...");
    // A new object's log is not empty: the status text above is already its first entry.
    EXPECT_EQ(g.log.getCount(), 1);
    EXPECT_FALSE(g.concert);
    EXPECT_EQ(g.activityCount, 0);
    EXPECT_EQ(g.errors.size(), 0u);
}

TEST(Global, HoldsTheLiveChannelsBusesAndFormulaState)
{
    Qx::Global& g = QxTest::sharedGlobal();
    for (int i = 0; i < 64; ++i)
        EXPECT_EQ(g.channels[i].index, i);
    // The entry after the 64 numbered channels keeps index 0, so its index does not tell its place
    // in the array.
    EXPECT_EQ(g.channels[64].index, 0);

    ASSERT_EQ(g.graphs.size(), 3u);
    for (auto& series : g.graphs)
        EXPECT_EQ(series.size(), 0);

    EXPECT_EQ(g.parserProfile, &g.profile.parser);
    EXPECT_EQ(g.formula.profile, g.parserProfile);
    EXPECT_EQ(g.formula.cell.channel, -1);
    EXPECT_EQ(g.formula.cursor.channel, -1);
    EXPECT_EQ(g.formula.zoom, -1.0f);
    // The static lookup has no object argument, so it must find its way to the channels of this
    // same instance.
    EXPECT_EQ(Qx::Formula::Context::channel(7), &g.channels[7]);

    for (const Qx::Buffer& b : g.busBuffers)
        EXPECT_EQ(b.data[0], 0.0f);
    EXPECT_FALSE(g.distortion.on);
    EXPECT_FALSE(g.reverb.on);
}

// Every binding points the three send buses at the bound object's buffers in pairs.
TEST(Global, BindingPointsTheSendBusesAtTheObject)
{
    Qx::Global& g = QxTest::sharedGlobal();
    Qx::Global* holder = &g;
    // Passing false adopts the object without adding a reference, so no release is due at the end
    // of the test.
    Qx::Global::bind(&holder, false);
    struct Case
    {
        const Qx::Buffers& bus;
        int first;
    };
    // The number is the index of a bus's first buffer. With two channels each, the buses take
    // buffers 1 and 2, 3 and 4, and 5 and 6, and none of them uses buffer 0.
    const Case cases[] = {{Qx::DistortionS::_bus, 1}, {Qx::DelayS::_bus, 3}, {Qx::ReverbS::_bus, 5}};
    for (const Case& c : cases) {
        EXPECT_EQ(c.bus.frames, 16384u);
        EXPECT_EQ(c.bus.channels, 2u);
        EXPECT_EQ(c.bus.buffers, &g.busBuffers[c.first]);
    }
    EXPECT_EQ(g.distortion.bus, &Qx::DistortionS::_bus);
    EXPECT_EQ(g.delay.bus, &Qx::DelayS::_bus);
    EXPECT_EQ(g.reverb.bus, &Qx::ReverbS::_bus);
    EXPECT_EQ(Qx::ReverbS::reverbs, &g.reverbs[0]);
}

TEST(Global, NotifyGoesToTheLog)
{
    Qx::Global& g = QxTest::sharedGlobal();
    Qx::Listener& listener = g;
    listener.notify("Playback engine reset.", Qx::Listener::Message, 0.0f);
    EXPECT_EQ(g.log.getStatus(), "Playback engine reset.");
    EXPECT_EQ(g.log.getNewest(0), "Playback engine reset.");
}

TEST(Global, AttachRecordsTheRenderingEngine)
{
    Qx::Global& g = QxTest::sharedGlobal();
    // These addresses point at nothing and are only stored and compared, so no real plugin, song
    // or hub is needed.
    auto* plugin = reinterpret_cast<Qx::IPlugin*>(0x10);
    auto* song = reinterpret_cast<Qx::PelornModule*>(0x20);
    auto* midi = reinterpret_cast<Qx::MIDI::IO*>(0x30);
    EXPECT_EQ(g.attach(plugin, song, midi), song);
    EXPECT_EQ(g.plugin, plugin);
    EXPECT_EQ(g.song, song);
    EXPECT_EQ(g.midi, midi);
    // The shared object lives on after this test, so the invented addresses must not stay in it.
    g.attach(nullptr, nullptr, nullptr);
}

using GlobalAttach = QxTest::EngineFixture;

TEST_F(GlobalAttach, AnEngineGivesItsPluginSongAndHub)
{
    Qx::Global& g = *Qx::_global;
    engine->plugin = reinterpret_cast<Qx::IPlugin*>(0x10);
    EXPECT_EQ(g.attach(engine.get()), &engine->song);
    EXPECT_EQ(g.plugin, engine->plugin);
    EXPECT_EQ(g.midi, &engine->midi);
    // The invented plugin address is removed from the engine first, and the second attach then
    // carries the null into the shared object.
    engine->plugin = nullptr;
    g.attach(engine.get());
}

// The shared object outlives an engine that other holders keep it for: a formula head that
// names any part of an engine goes with that engine, and only with that one.
TEST_F(GlobalAttach, AnEngineThatGoesTakesTheFormulaHeadNamingItAlong)
{
    Qx::Formula::Context& formula = Qx::_global->formula;
    using Part = void (*)(Qx::Formula::Context&, Qx::Pelorn&);
    // Each entry stores a different address inside an engine. The last pattern lies far from the
    // song's start, so comparing the song's own address alone would not recognise it.
    const Part parts[] = {
        [](Qx::Formula::Context& f, Qx::Pelorn& e) { f.song = &e.song; },
        [](Qx::Formula::Context& f, Qx::Pelorn& e) {
            f.pattern = &e.song.patterns[Qx::Pelorn::kPatterns - 1];
        },
        [](Qx::Formula::Context& f, Qx::Pelorn& e) { f.contexts = &e.playbacks; },
    };
    for (Part names : parts) {
        // The other engine is built before the head is filled, so just its destruction lies
        // between writing channel 5 and checking it.
        auto other = std::make_unique<Qx::Pelorn>();
        names(formula, *engine);
        formula.cell.channel = 5;
        other.reset();
        EXPECT_EQ(formula.cell.channel, 5) << "another engine's head stays";

        other = std::make_unique<Qx::Pelorn>();
        names(formula, *other);
        other.reset();
        // A round sets just one of the three pointers, but the whole head has to be reset, the
        // cell's channel included.
        EXPECT_EQ(formula.song, nullptr);
        EXPECT_EQ(formula.pattern, nullptr);
        EXPECT_EQ(formula.contexts, nullptr);
        EXPECT_EQ(formula.cell.channel, -1);
    }
}

// Without memory for its pools the object still works, says why through its log and refuses
// every voice instead of handing out dangling ones.
TEST(Global, WithoutPoolMemoryItRefusesVoicesAndSaysSo)
{
    // Failure is switched on for the constructor alone, so that allocations made afterwards, here
    // and in other tests, work again.
    Qx::Memory::failBlockAllocations(true);
    auto g = std::make_unique<Qx::Global>();
    Qx::Memory::failBlockAllocations(false);
    EXPECT_FALSE(g->hasPools());
    EXPECT_NE(g->log.getStatus().find("ERROR: "), std::string::npos);
    EXPECT_EQ(g->notePool.allocate(), nullptr);
    EXPECT_EQ(g->groupPool.allocate(), nullptr);
    EXPECT_EQ(g->framePool.allocate(), nullptr);

    Qx::Global* saved = Qx::_global;
    // The list draws on the pools of the object in Qx::_global, so the one without pools is
    // installed there while push_back runs, and the saved pointer returns before g is destroyed.
    Qx::_global = g.get();
    Qx::Notes list;
    Qx::NoteGroup group;
    EXPECT_FALSE(list.push_back(group));
    EXPECT_TRUE(list.empty());
    Qx::_global = saved;
}

// Engines and the editor share one object by reference count; the last release clears
// both the deliverable's pointer and the holder's variable.
TEST(Global, BindingSharesAndTheLastReleaseClears)
{
    // With a null pointer there is nothing to adopt, so the first bind has to build an object and
    // count its holder as 1.
    Qx::_global = nullptr;
    Qx::Global** reference = &Qx::_global;

    Qx::Global* first = Qx::Global::bind(reference, true);
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(Qx::_global, first);
    EXPECT_EQ(first->references, 1);

    Qx::Global* second = Qx::Global::bind(reference, true);
    EXPECT_EQ(second, first);
    EXPECT_EQ(first->references, 2);

    // The editor's deliverable has a pointer of its own and reaches the object through
    // the engine's reference.
    Qx::Global* component = first;
    Qx::Global* editor = Qx::Global::bind(&component, true);
    EXPECT_EQ(editor, first);
    EXPECT_EQ(first->references, 3);

    // Two of the three references go here. The count falls from 3 to 1, so neither pointer may be
    // cleared yet.
    Qx::Global::release(&component);
    Qx::Global::release(&component);
    EXPECT_EQ(Qx::_global, first);
    EXPECT_EQ(component, first);

    // Voices, frames and groups still out when the last holder goes are destroyed with
    // their pools (the address sanitizer sees any double free or leak).
    Qx::NoteGroup proto;
    proto.notes[0] = first->notePool.allocate();
    proto.notes[1] = first->notePool.allocate();
    ASSERT_TRUE(proto.notes[1]->addFrame(proto.notes[1]->frame));
    ASSERT_TRUE(proto.notes[1]->addFrame(proto.notes[1]->frame));
    Qx::Notes list;
    ASSERT_TRUE(list.push_back(proto));
    ASSERT_TRUE(list.push_back(proto));
    EXPECT_EQ(first->groupPool.getUsed(), 2);
    EXPECT_EQ(first->framePool.getUsed(), 4);
    proto.notes[0] = proto.notes[1] = nullptr; // left to the pools

    // This third release matches the third bind and takes the count from 1 to 0.
    Qx::Global::release(&component);
    EXPECT_EQ(Qx::_global, nullptr);
    EXPECT_EQ(component, nullptr);
}

TEST(Global, BindingAtCountZeroBuildsANewObject)
{
    Qx::Global& shared = QxTest::sharedGlobal();
    Qx::Global* stale = &shared;
    // A count of 0 makes bind treat the object as gone although the pointer to it is not null. The
    // count returns to 1 straight after the call.
    shared.references = 0;
    Qx::Global* fresh = Qx::Global::bind(&stale, true);
    shared.references = 1;
    ASSERT_NE(fresh, nullptr);
    EXPECT_NE(fresh, &shared);
    EXPECT_EQ(fresh->references, 1);
    EXPECT_EQ(stale, &shared); // the holder's variable is not written when building
    // The variable still holds the shared object's address, not the fresh one's, and the release
    // must clear it together with Qx::_global.
    Qx::Global::release(&stale);
    EXPECT_EQ(Qx::_global, nullptr);
    EXPECT_EQ(stale, nullptr);
}

TEST(Global, ThreadsBindingAndReleasingAtOnceKeepTheCount)
{
    Qx::Global& shared = QxTest::sharedGlobal();
    Qx::Global* const start = &shared;
    Qx::_global = start;
    // The reference held before the threads start keeps the count above zero throughout, so no
    // release in the loops is the last one. With 8 threads holding at most one extra reference
    // each, the count may rise by 8 and must come back to this value.
    const int32_t references = shared.references;
    std::vector<std::thread> hosts;
    for (int t = 0; t < 8; ++t)
        hosts.emplace_back([start] {
            for (int i = 0; i < 10000; ++i) {
                // A release may write to the holder's variable, so each pass has a local one and
                // the threads contend just for the object and Qx::_global.
                Qx::Global* instance = start;
                Qx::Global::bind(&instance, true);
                Qx::Global::release(&instance);
            }
        });
    for (auto& h : hosts)
        h.join();
    EXPECT_EQ(shared.references, references);
    EXPECT_EQ(Qx::_global, start);
}

TEST(Global, BindingWithoutCreateOnlyAdopts)
{
    Qx::Global& shared = QxTest::sharedGlobal();
    Qx::Global* holder = &shared;
    // Clearing the pointer first shows that bind sets it again from the holder.
    Qx::_global = nullptr;
    EXPECT_EQ(Qx::Global::bind(&holder, false), &shared);
    EXPECT_EQ(Qx::_global, &shared);
    EXPECT_EQ(shared.references, 1);
    // An empty holder gives null even though Qx::_global is set at this point, and no object is
    // built.
    Qx::Global* none = nullptr;
    EXPECT_EQ(Qx::Global::bind(&none, false), nullptr);
}

} // namespace
