#include "formula/FormulaContext.h"
#include "formula/Graphics.h"
#include "formula/FormulaValue.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>

namespace {

int gDestroyed = 0;

struct Mark : Qx::Graphics::Object
{
    ~Mark() override { ++gDestroyed; }
    void draw(Qx::IDrawContext&) override {}
};

TEST(GraphicsObjects, NewListIsEmptyAndShown)
{
    Qx::Graphics::Objects list;
    EXPECT_EQ(list.next, nullptr);
    EXPECT_EQ(list.fadingOut, nullptr);
    EXPECT_EQ(list.stage, Qx::Fade::Shown);
    EXPECT_STREQ(list.getLockName(), "Graphics");
    EXPECT_EQ(list.originX, 0);
    EXPECT_FALSE(list.isAnimated());
}

TEST(GraphicsObjects, TheListOwnsItsChainAndItsFadingGeneration)
{
    gDestroyed = 0;
    {
        Qx::Graphics::Objects list;
        list.next = new Mark;
        list.next->next = new Mark;
        list.fadingOut = new Qx::Graphics::Objects;
        list.fadingOut->next = new Mark;
        EXPECT_EQ(list.count(), 2);
    }
    EXPECT_EQ(gDestroyed, 3);

    gDestroyed = 0;
    Qx::Graphics::Objects list;
    list.next = new Mark;
    list.reset();
    EXPECT_EQ(gDestroyed, 1);
    EXPECT_EQ(list.next, nullptr);
}

TEST(FormulaContext, InitEmptiesQueuesAndRequests)
{
    auto c = std::make_unique<Qx::Formula::Context>();
    c->stringCount = 3;
    std::strcpy(c->strings[2], "abc");
    c->variables[25] = 4.0;
    c->zoom = 2.0f;
    c->cursor.channel = 5;
    c->window.row = 10;
    c->commands.write = 7;
    c->dependencyCount = 9;
    for (int i = 0; i < 3; ++i) {
        c->actions[c->actionWrite] = Qx::Formula::Action(std::string("Edit/Copy"));
        c->actionWrite = (c->actionWrite + 1) % Qx::Formula::Context::kActions;
        ++c->actionCount;
    }
    gDestroyed = 0;
    c->graphics.push(new Mark);

    c->init();
    EXPECT_EQ(c->stringCount, 0);
    EXPECT_EQ(c->strings[2][0], 0);
    EXPECT_EQ(c->variables[25], 0.0);
    EXPECT_EQ(c->zoom, -1.0f);
    EXPECT_EQ(c->cursor.channel, -1);
    EXPECT_EQ(c->window.channel, -1);
    EXPECT_EQ(c->window.row, -1);
    EXPECT_EQ(c->cell.channel, -1);
    EXPECT_EQ(c->actionCount, 0u);
    EXPECT_EQ(c->actionRead, 3u);
    EXPECT_EQ(c->actions[0].kind, Qx::Formula::Action::None);
    EXPECT_EQ(c->commands.write, 0);
    EXPECT_EQ(gDestroyed, 1);
    EXPECT_EQ(c->graphics.size(), 0);
    EXPECT_TRUE(c->recording);
    EXPECT_EQ(std::memcmp(&c->jump, &Qx::Formula::NaN::none, sizeof(double)), 0);
    EXPECT_EQ(c->score.flags[261], 1);
    EXPECT_EQ(c->dependencyCount, 9u); // dependency records survive init
}

TEST(FormulaContext, ActionsOwnTheirPayload)
{
    Qx::Formula::Action a(std::string("File/Save"));
    Qx::Formula::Action b;
    b = a;
    a.clear();
    EXPECT_EQ(a.kind, Qx::Formula::Action::None);
    ASSERT_NE(b.command(), nullptr);
    EXPECT_EQ(std::string(b.command()), "File/Save");
    // A path longer than a string slot is cut to 255 characters.
    EXPECT_EQ(std::string(Qx::Formula::Action(std::string(400, 'x')).command()).size(), 255u);
}

} // namespace
