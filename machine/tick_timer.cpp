// A periodic tick from the host's monotonic clock.
#include "machine/tick_timer.h"

namespace zandrel {

TickTimer::TickTimer(std::chrono::milliseconds period) : period_(period) {}

TickTimer::~TickTimer() {
  {
    const std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  stop_.notify_one();
  if (counter_.joinable()) counter_.join();
}

void TickTimer::Enable() {
  if ((generation_ & 1) != 0) return;
  ++generation_;
  taken_ = 0;
  enabled_at_.store(Clock::now().time_since_epoch().count(), std::memory_order_relaxed);
  published_generation_.store(generation_, std::memory_order_release);
  if (!counter_.joinable()) counter_ = std::thread([this] { CountTicks(); });
}

void TickTimer::Disable() {
  if ((generation_ & 1) == 0) return;
  ++generation_;
  published_generation_.store(generation_, std::memory_order_release);
}

bool TickTimer::TakeChangedTick(std::uint64_t due) {
  const std::uint32_t ticks = static_cast<std::uint32_t>(due);
  if ((due >> 32) == generation_ && ticks > taken_) {
    ++taken_;
    if (taken_ == ticks) seen_ = due;
    return true;
  }
  seen_ = due;  // a count of an earlier generation, or one already used up
  return false;
}

// The helper never sleeps past the next tick of the generation it saw, nor longer than a
// period, so a later enable (whose ticks fall due later still) is never overslept: it
// needs no wake-up call, and the owner no system call.
void TickTimer::CountTicks() {
  std::unique_lock lock(mutex_);
  while (!stopping_) {
    const std::uint32_t generation = published_generation_.load(std::memory_order_acquire);
    const Clock::time_point now = Clock::now();
    Clock::time_point wake = now + period_;
    if ((generation & 1) != 0) {
      const Clock::time_point at{Clock::duration{enabled_at_.load(std::memory_order_relaxed)}};
      // A late wake-up (a stopped or busy host) still yields every tick that fell due.
      const auto ticks = static_cast<std::uint64_t>((now - at) / period_);
      if (ticks > 0) {
        due_.store(std::uint64_t{generation} << 32 | (ticks & 0xFFFFFFFFu),
                   std::memory_order_relaxed);
      }
      wake = at + period_ * static_cast<Clock::rep>(ticks + 1);
    }
    stop_.wait_until(lock, wake, [this] { return stopping_; });
  }
}

}  // namespace zandrel
