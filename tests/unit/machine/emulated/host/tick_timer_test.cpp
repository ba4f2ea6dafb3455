// The timer's schedule (ticks one period apart, a stall counted once, a restart after the
// process was stopped) and the timer itself on the host's clock.
#include "machine/emulated/host/tick_timer.h"

#include <signal.h>

#include <chrono>
#include <cstdint>
#include <thread>

#include <gtest/gtest.h>

namespace zandrel {
namespace {

using namespace std::chrono_literals;
using Clock = TickSchedule::Clock;

// How many ticks a look at `after` (from the start) takes, one TakeDue at a time.
int TicksAt(TickSchedule& schedule, Clock::time_point start, Clock::duration after) {
  int ticks = 0;
  while (schedule.TakeDue(start + after)) ++ticks;
  return ticks;
}

TEST(TickScheduleTest, OneTickAPeriodAndAStallCountsOnce) {
  const Clock::time_point start{};
  TickSchedule schedule;
  schedule.Start(start, 100ms);
  EXPECT_EQ(TicksAt(schedule, start, 99ms), 0);
  EXPECT_EQ(TicksAt(schedule, start, 100ms), 1);
  EXPECT_EQ(TicksAt(schedule, start, 150ms), 0);
  // A look late by less than a period keeps the beat: the next tick is still due at 300 ms.
  EXPECT_EQ(TicksAt(schedule, start, 260ms), 1);
  EXPECT_EQ(TicksAt(schedule, start, 299ms), 0);
  EXPECT_EQ(TicksAt(schedule, start, 300ms), 1);
  // Fifteen periods without a look: one tick, and the next a period after the look.
  EXPECT_EQ(TicksAt(schedule, start, 1800ms), 1);
  EXPECT_EQ(TicksAt(schedule, start, 1899ms), 0);
  EXPECT_EQ(TicksAt(schedule, start, 1900ms), 1);
  // A restart drops what is due; the next tick falls due a period later.
  schedule.Restart(start + 2500ms);
  EXPECT_EQ(TicksAt(schedule, start, 2599ms), 0);
  EXPECT_EQ(TicksAt(schedule, start, 2600ms), 1);
}

// Takes ticks for `wait`; the number taken.
int TakeFor(TickTimer& timer, Clock::duration wait) {
  int ticks = 0;
  const Clock::time_point end = Clock::now() + wait;
  while (Clock::now() < end) {
    if (timer.TakeTick()) ++ticks;
  }
  return ticks;
}

TEST(TickTimerTest, ContinuingAfterAStopDropsTheTicksThatFellDue) {
  TickTimer timer(20ms);
  timer.Enable();
  std::this_thread::sleep_for(110ms);  // five ticks due, none taken
  raise(SIGCONT);
  EXPECT_EQ(TakeFor(timer, 10ms), 0);
  EXPECT_GE(TakeFor(timer, 60ms), 1);  // the ticks go on
  timer.Disable();
  std::this_thread::sleep_for(50ms);
  EXPECT_EQ(TakeFor(timer, 10ms), 0);
}

TEST(TickTimerTest, DueTicksAreTakenOneByOne) {
  TickTimer timer(10ms);
  const Clock::time_point start = Clock::now();
  timer.Enable();
  std::this_thread::sleep_for(35ms);
  int taken = 0;
  while (timer.TakeTick()) ++taken;
  // No more than fell due by the end, however far a busy host let the sleep run over.
  const std::int64_t due = (Clock::now() - start) / 10ms;
  EXPECT_GE(taken, 1);
  EXPECT_LE(taken, due);
}

}  // namespace
}  // namespace zandrel
