/*
 * Tests that the date can be fixed through DUVO_TODAY, that date-time stamps survive a round trip
 * through text, and that the AppState database paths and today's strings follow the settings. The
 * environment test changes the process environment and unsets the variable at its end.
 */
#include "core/clock.h"

#include <gtest/gtest.h>

#include <cstdlib>

#include "core/app_state.h"

namespace duvo {
namespace {

TEST(ClockTest, FixedDateFromEnvironment) {
  setenv(kTodayVariable, "20201231", 1);
  std::string error;
  auto clock = MakeProgramClock(&error);
  ASSERT_TRUE(clock);
  EXPECT_EQ(clock->TodayAD(), "20201231");
  // 2020 - 1911 = 109, so the ROC form is "1091231".
  EXPECT_EQ(clock->TodayROC(), "1091231");

  setenv(kTodayVariable, "20210229", 1);
  // 2021 is not a leap year, so 0229 is not a real date. The result is nullptr and a message that
  // names the variable.
  EXPECT_FALSE(MakeProgramClock(&error));
  EXPECT_NE(error.find("DUVO_TODAY"), std::string::npos);
  unsetenv(kTodayVariable);
  // With the variable removed, the real system clock is built again without error.
  EXPECT_TRUE(MakeProgramClock(&error));
}

TEST(ClockTest, DateTimeTextRoundTrip) {
  const LocalDateTime t{2026, 1, 5, 9, 3, 7, 0};
  EXPECT_EQ(ShortDateText(t), "2026/1/5");
  EXPECT_EQ(DateTimeText(t), "2026/1/5 09:03:07");
  auto back = ParseDateTimeText("2026/1/5 09:03:07");
  ASSERT_TRUE(back);
  EXPECT_EQ(back->day, 5);
  EXPECT_EQ(back->second, 7);
  EXPECT_FALSE(ParseDateTimeText("2026/2/30 09:03:07"));
  EXPECT_FALSE(ParseDateTimeText(""));
}

TEST(AppStateTest, PathsFollowTheCompany) {
  AppState state;
  state.SetAppDir("/srv/duvo");
  EXPECT_EQ(state.PublicDbPath, "/srv/duvo/Public.db");
  EXPECT_EQ(state.DataDbPath, "/srv/duvo/Data.db");
  state.CompanyID = "01";
  EXPECT_EQ(state.CompanyDbPath(), "/srv/duvo/Data01.db");
  FixedClock clock(Date{2011, 1, 1});
  state.RefreshToday(clock);
  EXPECT_EQ(state.TodayAD, "20110101");
  // 2011 - 1911 = 100 gives the three-digit ROC year "100".
  EXPECT_EQ(state.TodayROC, "1000101");
}

}  // namespace
}  // namespace duvo
