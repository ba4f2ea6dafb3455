// A periodic tick from the host's monotonic clock.
#include "machine/tick_timer.h"

namespace zandrel {

TickTimer::TickTimer(std::chrono::milliseconds period) : period_(period) {}

TickTimer::~TickTimer() {
  {
    const std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  changed_.notify_one();
  if (counter_.joinable()) counter_.join();
}

void TickTimer::Enable() {
  {
    const std::lock_guard lock(mutex_);
    if (enabled_) return;
    enabled_ = true;
    next_due_ = Clock::now() + period_;
  }
  if (!counter_.joinable()) counter_ = std::thread([this] { CountTicks(); });
  changed_.notify_one();
}

void TickTimer::Disable() {
  const std::lock_guard lock(mutex_);
  enabled_ = false;
  // Under the lock, so the helper cannot add a tick after this.
  due_.store(0, std::memory_order_relaxed);
}

void TickTimer::CountTicks() {
  std::unique_lock lock(mutex_);
  while (!stopping_) {
    if (!enabled_) {
      changed_.wait(lock);
      continue;
    }
    const Clock::time_point now = Clock::now();
    if (now < next_due_) {
      changed_.wait_until(lock, next_due_);
      continue;
    }
    // A late wake-up (a stopped or busy host) still yields every tick that fell due.
    while (next_due_ <= now) {
      due_.fetch_add(1, std::memory_order_relaxed);
      next_due_ += period_;
    }
  }
}

}  // namespace zandrel
