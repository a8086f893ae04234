#pragma once
// A temporary user folder with the engine's shared state detached from whatever other tests of
// the program left bound, and the engines built in it.
#include "engine/Pelorn.h"
#include "tests/support/TempDir.h"

#include <gtest/gtest.h>

namespace QxTest {

class EngineTest : public ::testing::Test
{
protected:
    EngineTest() : saved(Qx::_global) { Qx::_global = nullptr; }
    ~EngineTest() override { Qx::_global = saved; }

    TempDir dir;

private:
    Qx::Global* saved;
};

} // namespace QxTest
