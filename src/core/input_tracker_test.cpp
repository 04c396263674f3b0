#include "core/input_tracker.h"

#include <gtest/gtest.h>

namespace duvo {
namespace {

TEST(InputTrackerTest, TypingBackTheLoadedValueIsNoChange) {
  TInputTracker t;
  t.SetBase("CEUNAME", "王小明");
  t.SetBase("CHKADMIN", "True");
  EXPECT_FALSE(t.IsModified());
  t.SetCurrent("CEUNAME", "王大明");
  EXPECT_TRUE(t.IsModified());
  t.SetCurrent("CEUNAME", "王小明");
  EXPECT_FALSE(t.IsModified());
  t.SetCurrent("CHKADMIN", "False");
  EXPECT_TRUE(t.IsModified());
  EXPECT_FALSE(t.CurrentAsBool("CHKADMIN"));
  EXPECT_EQ(t.BaseValue("CHKADMIN"), "True");
  t.AcceptAll();
  EXPECT_FALSE(t.IsModified());
  // A control first met when it is left is registered with its value as base.
  t.SetCurrent("NEWFIELD", "x");
  EXPECT_FALSE(t.IsModified());
}

TEST(NearIndexTest, ExactPrefixElseNextElseLast) {
  const std::vector<std::string> items = {"A0100   王小明", "A0200   陳美玲", "B0100   北辰食品"};
  EXPECT_EQ(NearIndexFromLB(items, "A02", 0, 8), 1);
  EXPECT_EQ(NearIndexFromLB(items, "a02", 0, 8), 1);
  EXPECT_EQ(NearIndexFromLB(items, "A015", 0, 8), 1);  // nothing equal: the next one
  EXPECT_EQ(NearIndexFromLB(items, "Z", 0, 8), 2);
  EXPECT_EQ(NearIndexFromLB(items, "陳", 8, 3), 1);     // by the name part
  EXPECT_EQ(NearIndexFromLB({}, "A", 0, 3), -1);
}

}  // namespace
}  // namespace duvo
