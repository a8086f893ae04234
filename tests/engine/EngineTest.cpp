// The engine object: construction, binding to the shared object, destruction.
#include "component/IPlugin.h"
#include "engine/Pelorn.h"
#include "live/Pipe.h"
#include "tests/engine/EngineSupport.h"

#include <gtest/gtest.h>

#include <memory>

using Qx::Pelorn;

using EngineConstruction = QxTest::EngineTest;

TEST_F(EngineConstruction, FirstAndSecondEngineShareOneObject)
{
    auto first = std::make_unique<Pelorn>();
    ASSERT_TRUE(first->isBound());
    EXPECT_EQ(first->global, &Qx::_global);
    ASSERT_NE(Qx::_global, nullptr);
    EXPECT_EQ(Qx::_global->references, 1);
    Qx::Global* shared = Qx::_global;

    auto second = std::make_unique<Pelorn>();
    EXPECT_EQ(Qx::_global, shared);
    EXPECT_EQ(Qx::_global->references, 2);

    EXPECT_EQ(first->playMode, 1);
    EXPECT_EQ(first->sampleRate, 0.0f);
    EXPECT_TRUE(first->followHostTime);
    EXPECT_EQ(first->songTimeline.capacity, 100000);
    for (int p = 0; p < Pelorn::kPatterns; ++p)
        ASSERT_EQ(first->patternTimeline(p).capacity, 500) << p;
    // The marker fills the object's last 16 bytes and holds the scheduler's constant.
    EXPECT_TRUE(first->hasEndMarker());
    EXPECT_EQ(reinterpret_cast<const char*>(first.get()) + sizeof(Pelorn) - 16, first->endMarker);
    EXPECT_EQ(std::string(first->endMarker), std::string(Pelorn::kEndMarker));

    EXPECT_EQ(Qx::IPlugin::getVersion(), 0.0);
    EXPECT_EQ(Qx::IPlugin::getPath(), nullptr);
    EXPECT_EQ(Qx::IPlugin::getFilename(), nullptr);

    ASSERT_TRUE(first->live.server.waitListening(5000) || second->live.server.waitListening(5000));
    second.reset();
    EXPECT_EQ(Qx::_global, shared);
    EXPECT_EQ(Qx::_global->references, 1);
    first.reset();
    EXPECT_EQ(Qx::_global, nullptr);
    EXPECT_EQ(Qx::_state, nullptr);
    EXPECT_FALSE(Pipe::Send("ping", 0, "QuorvalenLive"));
}
