/*
 * Tests BackgroundFill with a job whose chunk i commits i*10 rows, i*5 selected and an amount of
 * i*100. The held tests switch HoldNewFills on only around construction, because the flag is read
 * once in the constructor and must not carry over into later tests.
 */
#include "core/background_fill.h"

#include <gtest/gtest.h>

namespace duvo {
namespace {

// A job of `chunks` checkpoints of ten rows each; `stop_at` throws a job error there.
BackgroundFill::Job Chunks(int chunks, int stop_at = -1) {
  return [=](BackgroundFill::Control& control) {
    for (int i = 1; i <= chunks; ++i) {
      if (i == stop_at) throw std::runtime_error("disk full");
      control.Committed({i * 10, i * 5, i * 100});
    }
  };
}

TEST(BackgroundFillTest, RunsToTheEndAndReportsTheLastChunk) {
  BackgroundFill fill(Chunks(4));
  fill.Wait();
  EXPECT_TRUE(fill.Finished());
  EXPECT_FALSE(fill.WasCancelled());
  EXPECT_EQ(fill.progress().rows, 40);
  EXPECT_EQ(fill.progress().amount, 400);
}

TEST(BackgroundFillTest, AHeldFillStopsAtEachCheckpointUntilStepped) {
  BackgroundFill::HoldNewFills(true);
  BackgroundFill fill(Chunks(3));
  BackgroundFill::HoldNewFills(false);
  ASSERT_TRUE(fill.WaitUntilHeld());
  // The first checkpoint publishes 10 rows before blocking, so only chunk one is visible.
  EXPECT_EQ(fill.progress().rows, 10);
  EXPECT_FALSE(fill.Finished());
  fill.Step();
  ASSERT_TRUE(fill.WaitUntilHeld());
  EXPECT_EQ(fill.progress().rows, 20);
  fill.Step(true);
  fill.Wait();
  EXPECT_EQ(fill.progress().rows, 30);
}

TEST(BackgroundFillTest, CancellingAHeldFillEndsItWithoutAnError) {
  BackgroundFill::HoldNewFills(true);
  BackgroundFill fill(Chunks(3));
  BackgroundFill::HoldNewFills(false);
  ASSERT_TRUE(fill.WaitUntilHeld());
  fill.Cancel();
  EXPECT_NO_THROW(fill.Wait());
  EXPECT_TRUE(fill.WasCancelled());
  // Cancel wakes the first checkpoint, which throws after the wait, so progress stays at 10 rows.
  EXPECT_EQ(fill.progress().rows, 10);
}

TEST(BackgroundFillTest, DestroyingAHeldFillStopsIt) {
  BackgroundFill::HoldNewFills(true);
  auto fill = std::make_unique<BackgroundFill>(Chunks(1000));
  BackgroundFill::HoldNewFills(false);
  ASSERT_TRUE(fill->WaitUntilHeld());
  // The destructor cancels, waking the first checkpoint, so the other 999 chunks never run.
  fill.reset();  // must not hang
}

TEST(BackgroundFillTest, AJobErrorIsRethrownToTheWaiter) {
  BackgroundFill fill(Chunks(4, 3));
  EXPECT_THROW(fill.Wait(), std::runtime_error);
  // With stop_at 3 the job throws before the third Committed, so the last published chunk is the
  // second: 2*10 = 20 rows.
  EXPECT_EQ(fill.progress().rows, 20);
  EXPECT_FALSE(fill.WasCancelled());
}

}  // namespace
}  // namespace duvo
