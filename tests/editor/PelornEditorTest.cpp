// The editor's update hands the formula drawings over to the drawn list of the shared object.
#include "editor/PelornEditor.h"
#include "engine/Global.h"
#include "formula/Graphics.h"

#include <gtest/gtest.h>

#include <memory>

namespace G = Qx::Graphics;

namespace {

TEST(PelornEditor, ProcessParserMovesThePendingDrawings)
{
    auto global = std::make_unique<Qx::Global>();
    Qx::Global* const saved = Qx::_global;
    Qx::_global = global.get();
    Qx::PelornEditor editor(nullptr);
    G::Position a;
    global->formula.graphics.push(G::make<G::Box>(a, a));
    global->formula.graphics.push(G::make<G::Command>(G::Command::Clear, 0.0));
    global->formula.graphics.push(G::make<G::Fill>(a, a));
    editor.processParser();
    EXPECT_EQ(global->formula.graphics.size(), 0);
    ASSERT_EQ(global->graphics.count(), 1);
    EXPECT_NE(dynamic_cast<G::Fill*>(global->graphics.next), nullptr);

    Qx::_global = nullptr;
    editor.processParser(); // no shared object: nothing to do
    Qx::_global = saved;
}

} // namespace
