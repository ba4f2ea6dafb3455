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
// by one. Enabling, disabling and taking cost no system call and no lock (the program arms
// the timer around every port-level command), and taking costs one atomic load when nothing
// is due, so it can be asked at every status read of a port. Enable, Disable and TakeTick
// belong to one thread, the owner's.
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
    const std::uint64_t due = due_.load(std::memory_order_relaxed);
    if (due == seen_) [[likely]] return false;
    return TakeChangedTick(due);
  }

  // False when TakeTick would surely take nothing: the helper's count has not moved.
  bool MayHaveTick() const { return due_.load(std::memory_order_relaxed) != seen_; }

 private:
  void CountTicks();  // the helper thread
  // TakeTick once the helper's count has moved since it was last used up.
  bool TakeChangedTick(std::uint64_t due);

  const Clock::duration period_;

  // Owner's side. The generation counts enables and disables: odd while enabled.
  std::uint32_t generation_ = 0;
  std::uint32_t taken_ = 0;  // ticks taken since enabling
  std::uint64_t seen_ = 0;   // the helper's last count whose ticks are all taken or dropped

  // Shared with the helper, which tags each count with the generation it was made for, so
  // a count made before a disable or a new enable is never taken.
  std::atomic<std::uint32_t> published_generation_{0};
  std::atomic<Clock::rep> enabled_at_{0};     // when the running generation was enabled
  std::atomic<std::uint64_t> due_{0};         // generation << 32 | ticks due since enabling

  std::mutex mutex_;  // only for the helper's sleep and its stop
  std::condition_variable stop_;
  bool stopping_ = false;
  std::thread counter_;  // started by the first Enable
};

}  // namespace zandrel
