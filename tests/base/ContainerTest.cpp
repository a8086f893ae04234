/*
 * Checks three containers through small hand-built examples. The array has a capacity fixed at
 * construction and copies its elements by value, and the point path can be emptied without giving
 * up its storage. The tree tests matter most for ownership: a parent deletes its children, a
 * deleted child takes itself out of its parent's list, and a node can change parents without being
 * freed twice.
 */
#include "base/ITypes.h"
#include "base/PathType.h"
#include "base/Tree.h"

#include <gtest/gtest.h>

#include <string>

TEST(Array, FixedCapacityCopiesElementByElement)
{
    Qx::Array<std::string> a(3), b(3);
    EXPECT_EQ(a.size(), 3);
    a[0] = "one";
    a[2] = std::string(40, 'x');
    b = a;
    EXPECT_EQ(b[0], "one");
    EXPECT_EQ(b[2], a[2]);
    a[0] = "changed";
    EXPECT_EQ(b[0], "one");

    Qx::Array<double> d(4);
    d[1] = 3.5;
    d.zero();
    for (double v : d)
        EXPECT_EQ(v, 0.0);
}

TEST(ArrayDeathTest, AssigningDifferentCapacitiesIsCaught)
{
#ifdef NDEBUG
    GTEST_SKIP() << "assertions are compiled out";
#else
    Qx::Array<int> small(2), large(5);
    EXPECT_DEATH(small = large, "Capacity == in.Capacity");
#endif
}

TEST(PathType, ClearKeepsStorage)
{
    Qx::PathType<Qx::PointF> path;
    path.add(Qx::PointF{1.5f, 2.5f});
    // The integer pair is converted to the path's point type, so 3, 4 reads back as 3.0f, 4.0f.
    path.add<int>(3, 4);
    ASSERT_EQ(path.size(), 2);
    EXPECT_EQ(path[1], (Qx::PointF{3.0f, 4.0f}));
    auto capacity = path.getPoints().capacity();
    Qx::IPath& base = path;
    base.clear();
    EXPECT_EQ(base.size(), 0);
    EXPECT_EQ(path.getPoints().capacity(), capacity);
}

namespace {
using Node = TreeType<TreeNode>;

TreeNode data(int id, const char* label)
{
    TreeNode n;
    n.id = {0, id};
    n.label = label;
    return n;
}

std::string labels(const Node& node)
{
    std::string s;
    for (const Node* c : node.GetChildren())
        s += c->label;
    return s;
}
} // namespace

TEST(Tree, CountsLeavesOrAllDescendants)
{
    Node root(data(0, "root"), nullptr);
    Node* inner = root.AddChild(data(1, "inner"));
    inner->AddChild(data(2, "a"));
    inner->AddChild(data(3, "b"));
    // Without inner nodes just the leaves a and b count, giving 2; with them inner is added,
    // giving 3. The root itself is left out of both.
    EXPECT_EQ(root.GetDescendents(false), 2);
    EXPECT_EQ(root.GetDescendents(true), 3);
    EXPECT_EQ(inner->GetParent(), &root);
}

TEST(Tree, DestroyingAChildUnlinksItAndKeepsTheOrder)
{
    Node root(data(0, "root"), nullptr);
    for (const char* l : {"a", "b", "c", "d"})
        root.AddChild(data(1, l));
    Node* c = root.GetChildren()[2];
    c->AddChild(data(2, "c1"));
    // The list closes up after this, so c moves from index 2 to 1; the pointer fetched earlier
    // still names the same node.
    delete root.GetChildren()[1];
    EXPECT_EQ(labels(root), "acd");
    delete c;
    EXPECT_EQ(labels(root), "ad");
    EXPECT_EQ(root.GetDescendents(true), 2);
}

TEST(Tree, AttachingMovesANodeBetweenParents)
{
    Node root(data(0, "root"), nullptr);
    Node* left = root.AddChild(data(1, "L"));
    Node* right = root.AddChild(data(2, "R"));
    Node* leaf = left->AddChild(data(3, "x"));
    right->AttachChild(leaf);
    EXPECT_TRUE(left->GetChildren().empty());
    EXPECT_EQ(labels(*right), "x");
    EXPECT_EQ(leaf->GetParent(), right);
    // Destroying root frees each node exactly once (ASan would report a double delete).
}
