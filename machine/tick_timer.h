// A periodic tick from the host's monotonic clock, counted by a helper thread.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <thread>

namespace zandrel {

// While enabled, one tick falls due every period after enabling; the owner takes them one
// by one. Taking costs one atomic load when nothing is due, so it can be asked at every
// status read of a port. Enable, Disable and TakeTick belong to one thread, the owner's.
class TickTimer {
 public:
  using Clock = std::chrono::steady_clock;

  explicit TickTimer(std::chrono::milliseconds period);
  ~TickTimer();
  TickTimer(const TickTimer&) = delete;
  TickTimer& operator=(const TickTimer&) = delete;

  // Starts the ticks: the first falls due one period from now. An enabled timer stays as
  // it is.
  void Enable();

  // Stops the ticks and drops every tick that is due but not taken.
  void Disable();

  // Takes one due tick: true when there was one.
  bool TakeTick() {
    std::uint32_t due = due_.load(std::memory_order_relaxed);
    while (due != 0) {
      if (due_.compare_exchange_weak(due, due - 1, std::memory_order_relaxed)) return true;
    }
    return false;
  }

 private:
  void CountTicks();  // the helper thread

  const Clock::duration period_;
  std::atomic<std::uint32_t> due_{0};  // ticks due and not yet taken; 0 while disabled

  std::mutex mutex_;  // guards the members below; due_ only grows while it is held
  std::condition_variable changed_;
  bool enabled_ = false;
  bool stopping_ = false;
  Clock::time_point next_due_;  // while enabled: when the next tick falls due
  std::thread counter_;         // started by the first Enable
};

}  // namespace zandrel
