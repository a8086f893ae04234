/*
 * Checks who owns and who clears the state behind formulas: graphics chains that delete their
 * nodes, a context that init and resetHead empty, and actions that keep their own command text.
 * Deletions are observed through a counter raised in a test object's destructor, so a test sets it
 * to zero before the deletions it wants to count.
 */
#include "formula/FormulaContext.h"
#include "formula/Graphics.h"
#include "formula/FormulaValue.h"
#include "formula/PelornParser.h"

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
        // The mark under fadingOut is not part of the count, yet it goes with the list: 2 counted
        // here, 3 destroyed once the scope ends.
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
    // The queue is emptied by moving the read index up, not by going back to 0: after three queued
    // actions it stands at 3.
    EXPECT_EQ(c->actionRead, 3u);
    EXPECT_EQ(c->actions[0].kind, Qx::Formula::Action::None);
    EXPECT_EQ(c->commands.write, 0);
    EXPECT_EQ(gDestroyed, 1);
    EXPECT_EQ(c->graphics.size(), 0);
    EXPECT_TRUE(c->recording);
    // The bytes are compared because == is false for a NaN even against itself, and because one
    // NaN pattern must be told from another.
    EXPECT_EQ(std::memcmp(&c->jump, &Qx::Formula::NaN::none, sizeof(double)), 0);
    EXPECT_EQ(c->score.flags[261], 1);
    EXPECT_EQ(c->dependencyCount, 9u); // dependency records survive init
}

// A row's reset clears only the string slots in use; text made by the row's formulas, and text
// that a nested evaluation's head brought back past a lower count, must all be gone after it.
TEST(FormulaContext, AResetLeavesNoStringText)
{
    using Qx::Formula::Context;
    auto c = std::make_unique<Context>();
    // MakeString writes into the context that m points at, so the test installs its own and keeps
    // the former pointer to put back at the end.
    Context* before = Qx::Formula::PelornParser::m;
    Qx::Formula::PelornParser::m = c.get();
    for (const char* text : {"first", "second", "third"})
        Qx::Formula::PelornParser::MakeString(text, "");
    ASSERT_EQ(c->stringCount, 3);
    ASSERT_STREQ(c->strings[2], "third");
    auto head = std::make_unique<Context::Head>(c->saveHead());
    c->resetHead();
    for (int slot = 0; slot < 3; ++slot)
        EXPECT_EQ(c->strings[slot][0], 0) << "made, slot " << slot;

    // With a count of 1 the restored head has text in slots 1 and 2 that lies past its count, so a
    // reset that cleared just the counted slots would leave "second" and "third" behind.
    head->stringCount = 1;
    c->restoreHead(*head);
    ASSERT_STREQ(c->strings[2], "third");
    c->resetHead();
    EXPECT_EQ(c->stringCount, 0);
    for (int slot = 0; slot < 3; ++slot)
        EXPECT_EQ(c->strings[slot][0], 0) << "given back, slot " << slot;
    Qx::Formula::PelornParser::m = before;
}

TEST(FormulaContext, ActionsOwnTheirPayload)
{
    Qx::Formula::Action a(std::string("File/Save"));
    Qx::Formula::Action b;
    b = a;
    // Clearing the source after the assignment shows that b has a copy: with a shared buffer its
    // text would be gone too.
    a.clear();
    EXPECT_EQ(a.kind, Qx::Formula::Action::None);
    ASSERT_NE(b.command(), nullptr);
    EXPECT_EQ(std::string(b.command()), "File/Save");
    // A path longer than a string slot is cut to 255 characters.
    EXPECT_EQ(std::string(Qx::Formula::Action(std::string(400, 'x')).command()).size(), 255u);
}

} // namespace
