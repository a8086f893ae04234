#include "engine/Global.h"
#include "tests/engine/SharedGlobal.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

TEST(Global, NewObjectIsFreshAndUnused)
{
    Qx::Global& g = QxTest::sharedGlobal();
    EXPECT_EQ(g.references, 1);
    EXPECT_STREQ(g.name, "QUORVALEN");
    EXPECT_EQ(g.framePool.getUsed(), 0);
    EXPECT_EQ(g.notePool.getUsed(), 0);
    EXPECT_EQ(g.groupPool.getUsed(), 0);
    EXPECT_TRUE(g.hasPools());
    EXPECT_EQ(g.plugin, nullptr);
    EXPECT_EQ(g.song, nullptr);
    EXPECT_EQ(g.fonts, nullptr);
    EXPECT_TRUE(g.timeMap.empty());
}

// Engines and the editor share one object by reference count; the last release clears
// both the deliverable's pointer and the holder's variable.
TEST(Global, BindingSharesAndTheLastReleaseClears)
{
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

    Qx::Global::release(&component);
    Qx::Global::release(&component);
    EXPECT_EQ(Qx::_global, first);
    EXPECT_EQ(component, first);
    Qx::Global::release(&component);
    EXPECT_EQ(Qx::_global, nullptr);
    EXPECT_EQ(component, nullptr);
}

TEST(Global, BindingAtCountZeroBuildsANewObject)
{
    Qx::Global& shared = QxTest::sharedGlobal();
    Qx::Global* stale = &shared;
    shared.references = 0;
    Qx::Global* fresh = Qx::Global::bind(&stale, true);
    shared.references = 1;
    ASSERT_NE(fresh, nullptr);
    EXPECT_NE(fresh, &shared);
    EXPECT_EQ(fresh->references, 1);
    EXPECT_EQ(stale, &shared); // the holder's variable is not written when building
    Qx::Global::release(&stale);
    EXPECT_EQ(Qx::_global, nullptr);
    EXPECT_EQ(stale, nullptr);
}

TEST(Global, BindingWithoutCreateOnlyAdopts)
{
    Qx::Global& shared = QxTest::sharedGlobal();
    Qx::Global* holder = &shared;
    Qx::_global = nullptr;
    EXPECT_EQ(Qx::Global::bind(&holder, false), &shared);
    EXPECT_EQ(Qx::_global, &shared);
    EXPECT_EQ(shared.references, 1);
    Qx::Global* none = nullptr;
    EXPECT_EQ(Qx::Global::bind(&none, false), nullptr);
}

} // namespace
