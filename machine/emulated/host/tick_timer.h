// A periodic tick from the host's monotonic clock, counted by a helper thread.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <thread>

namespace zandrel {

// When the ticks of a timer fall due: one every period from a start. Time that the process
// did not run is not disk time: a look at the clock that comes a whole period or more after
// a due tick (the process or its machine was stalled) finds that one tick, not all that would
// have fallen due, and Restart drops what fell due while the process was stopped.
class TickSchedule {
 public:
  using Clock = std::chrono::steady_clock;

  // The first tick falls due one period after `at`.
  void Start(Clock::time_point at, Clock::duration period) {
    period_ = period;
    next_ = at + period;
  }
  // The next tick falls due one period after `now`; none before it.
  void Restart(Clock::time_point now) { next_ = now + period_; }
  // Takes one tick that fell due by `now`: true when there was one.
  bool TakeDue(Clock::time_point now) {
    if (now < next_) return false;
    next_ = now - next_ >= period_ ? now + period_ : next_ + period_;
    return true;
  }
  Clock::time_point Next() const { return next_; }

 private:
  Clock::duration period_{};
  Clock::time_point next_{};
};

// While enabled, one tick falls due every period after enabling; the owner takes them one
// by one. Enabling, disabling and taking cost no system call and no lock (the program arms
// the timer around every port-level command), and taking costs one atomic load when nothing
// is due, so it can be asked at every status read of a port. Enable, Disable and TakeTick
// belong to one thread, the owner's. On SIGCONT (the process was stopped and goes on) the
// ticks that fell due are dropped, as disabling does. When no helper thread can be started,
// the owner reads the clock itself at each look, more slowly but to the same effect.
class TickTimer {
 public:
  using Clock = TickSchedule::Clock;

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
    if (!MayHaveTick()) [[likely]] return false;
    return TakeChangedTick();
  }

  // False when TakeTick would surely take nothing: the helper's count has not moved. Without
  // a helper, seen_ holds a count that never comes, so every look goes on to the clock.
  bool MayHaveTick() const { return due_.load(std::memory_order_relaxed) != seen_; }

 private:
  void CountTicks();  // the helper thread
  // TakeTick once the helper's count has moved since it was last used up, or with no helper.
  bool TakeChangedTick();
  bool Enabled() const { return (generation_ & 1) != 0; }

  const Clock::duration period_;

  // Owner's side. The generation counts enables and disables: odd while enabled.
  std::uint32_t generation_ = 0;
  std::uint32_t taken_ = 0;      // ticks taken since enabling
  std::uint64_t seen_ = 0;       // the helper's last count whose ticks are all taken or dropped
  std::uint32_t continues_ = 0;  // SIGCONTs whose due ticks are dropped
  bool own_clock_ = false;       // no helper: the owner's schedule counts
  TickSchedule schedule_;        // the owner's, without a helper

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
