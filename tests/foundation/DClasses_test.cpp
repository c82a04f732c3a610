/*
 * Checks that the integer and string stacks pop in reverse order, keep duplicates, and give 0 or
 * an empty string instead of failing when empty. A small descendant shows that the public Pop
 * reaches an overridden DoPop.
 */
#include "foundation/DClasses.h"

#include <gtest/gtest.h>

using namespace tunelog;

TEST(TIntStack, PopsInReverseOrderAndGivesZeroWhenEmpty)
{
    TIntStack s;
    EXPECT_EQ(s.Pop(), 0);
    EXPECT_EQ(s.Peek(), 0);
    EXPECT_EQ(s.Count(), 0);
    // Push hands back the value just pushed, not the new count; the next check of 3 fits both.
    EXPECT_EQ(s.Push(1), 1);
    s.Push(2);
    EXPECT_EQ(s.Push(3), 3);
    EXPECT_EQ(s.Peek(), 3);
    EXPECT_EQ(s.Count(), 3);
    EXPECT_EQ(s.Pop(), 3);
    EXPECT_EQ(s.Pop(), 2);
    EXPECT_EQ(s.Pop(), 1);
    EXPECT_EQ(s.Pop(), 0);
    EXPECT_EQ(s.Count(), 0);
}

TEST(TIntStack, AtLeastAndClear)
{
    TIntStack s;
    // A count of zero or less is met even by an empty stack.
    for (int n : {0, -1, -100})
        EXPECT_TRUE(s.AtLeast(n)) << n;
    EXPECT_FALSE(s.AtLeast(1));
    s.Push(7);
    s.Push(7);
    EXPECT_TRUE(s.AtLeast(2));
    EXPECT_FALSE(s.AtLeast(3));
    s.Clear();
    EXPECT_EQ(s.Count(), 0);
    EXPECT_EQ(s.Peek(), 0);
}

TEST(TStringStack, DuplicatesPopOneAtATimeAndEmptyGivesEmptyString)
{
    TStringStack s;
    EXPECT_EQ(s.Pop(), QString());
    EXPECT_EQ(s.Count(), 0);
    s.Push(QStringLiteral("Arial"));
    s.Push(QStringLiteral("Courier"));
    EXPECT_EQ(s.Push(QStringLiteral("Courier")), QStringLiteral("Courier"));
    EXPECT_EQ(s.Pop(), QStringLiteral("Courier"));
    EXPECT_EQ(s.Peek(), QStringLiteral("Courier"));
    EXPECT_EQ(s.Pop(), QStringLiteral("Courier"));
    EXPECT_EQ(s.Pop(), QStringLiteral("Arial"));
    EXPECT_EQ(s.Pop(), QString());
    EXPECT_TRUE(s.AtLeast(0));
    EXPECT_TRUE(s.AtLeast(-1));
}

namespace {
// A descendant that changes what popping does; the public calls must go through the slots.
class NonShrinkingStack : public TIntStack {
protected:
    // Peeks without removing, so the value stays on the stack.
    qint32 DoPop() override { return DoPeek() * 10; }
};
} // namespace

TEST(TIntStack, PublicOperationsGoThroughTheVirtualSlots)
{
    NonShrinkingStack s;
    s.Push(4);
    // 4 * 10 = 40 can only come from the override.
    EXPECT_EQ(s.Pop(), 40);
    EXPECT_EQ(s.Count(), 1);
}
