/*
 * Checks two lookups: help topics by file name, with null for an unknown or null name, and the
 * menu index, which answers 0 for command 19 in front but -1 for command 20 behind it.
 */
#include "editor/CommandMenu.h"
#include "editor/HelpTopics.h"

#include <gtest/gtest.h>

TEST(TextRoutines, HelpTopics)
{
    const Qx::Topic* t = Qx::FindTopic("KEYS_pe_2.htm");
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(t->number, 1);
    EXPECT_EQ(t->next, 2);
    EXPECT_EQ(Qx::FindTopic("Keys_PE_4.htm"), nullptr);
    EXPECT_EQ(Qx::FindTopic(nullptr), nullptr);
}

TEST(TextRoutines, MenuIndexLooksAtTheFirstItem)
{
    Qx::menuItems.clear();
    EXPECT_EQ(Qx::getMenuIndex(Qx::PELORN_COMMAND(19)), -1);
    Qx::menuItems = {{19, ""}, {20, ""}};
    EXPECT_EQ(Qx::getMenuIndex(Qx::PELORN_COMMAND(19)), 0);
    EXPECT_EQ(Qx::getMenuIndex(Qx::PELORN_COMMAND(20)), -1);
    Qx::menuItems.clear();
}
