// A periodic tick from the host's monotonic clock.
#include "machine/emulated/host/tick_timer.h"

#include <signal.h>

#include <exception>

namespace zandrel {
namespace {

// SIGCONTs received: a stopped process that goes on has not waited on its disk meanwhile.
std::atomic<std::uint32_t> continues{0};
static_assert(std::atomic<std::uint32_t>::is_always_lock_free);

void CountContinue(int) { continues.fetch_add(1, std::memory_order_relaxed); }

// Once for the process, and only where nobody else has taken SIGCONT.
void WatchContinues() {
  static std::once_flag once;
  std::call_once(once, [] {
    struct sigaction current {};
    if (sigaction(SIGCONT, nullptr, &current) != 0 || current.sa_handler != SIG_DFL) return;
    struct sigaction watch {};
    watch.sa_handler = CountContinue;
    watch.sa_flags = SA_RESTART;
    sigemptyset(&watch.sa_mask);
    sigaction(SIGCONT, &watch, nullptr);
  });
}

std::uint32_t Continues() { return continues.load(std::memory_order_relaxed); }

}  // namespace

TickTimer::TickTimer(std::chrono::milliseconds period) : period_(period) { WatchContinues(); }

TickTimer::~TickTimer() {
  {
    const std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  stop_.notify_one();
  if (counter_.joinable()) counter_.join();
}

void TickTimer::Enable() {
  if (Enabled()) return;
  ++generation_;
  taken_ = 0;
  continues_ = Continues();
  const Clock::time_point now = Clock::now();
  schedule_.Start(now, period_);
  enabled_at_.store(now.time_since_epoch().count(), std::memory_order_relaxed);
  published_generation_.store(generation_, std::memory_order_release);
  if (counter_.joinable() || own_clock_) return;
  try {
    counter_ = std::thread([this] { CountTicks(); });
  } catch (const std::exception&) {
    own_clock_ = true;  // no thread to be had: the owner looks at the clock itself
    seen_ = ~std::uint64_t{0};  // due_ stays 0 without the helper
  }
}

void TickTimer::Disable() {
  if (!Enabled()) return;
  ++generation_;
  published_generation_.store(generation_, std::memory_order_release);
}

bool TickTimer::TakeChangedTick() {
  if (!Enabled()) return false;
  const std::uint32_t continued = Continues();
  if (own_clock_) {
    if (continued != continues_) {
      continues_ = continued;
      schedule_.Restart(Clock::now());
      return false;
    }
    return schedule_.TakeDue(Clock::now());
  }
  const std::uint64_t due = due_.load(std::memory_order_relaxed);
  const std::uint32_t ticks = static_cast<std::uint32_t>(due);
  if ((due >> 32) != generation_ || ticks <= taken_) {
    seen_ = due;  // a count of an earlier generation, or one already used up
    return false;
  }
  if (continued != continues_) {
    // Stopped and continued: what fell due meanwhile is dropped, as disabling does.
    continues_ = continued;
    taken_ = ticks;
    seen_ = due;
    return false;
  }
  ++taken_;
  if (taken_ == ticks) seen_ = due;
  return true;
}

// The helper never sleeps past the next tick of the generation it saw, nor longer than a
// period, so a later enable (whose ticks fall due later still) is never overslept: it
// needs no wake-up call, and the owner no system call.
void TickTimer::CountTicks() {
  std::unique_lock lock(mutex_);
  std::uint32_t counted_generation = 0;
  std::uint32_t ticks = 0;
  std::uint32_t continued = 0;
  TickSchedule schedule;
  while (!stopping_) {
    const std::uint32_t generation = published_generation_.load(std::memory_order_acquire);
    const Clock::time_point now = Clock::now();
    Clock::time_point wake = now + period_;
    if ((generation & 1) != 0) {
      if (generation != counted_generation) {
        counted_generation = generation;
        ticks = 0;
        continued = Continues();
        const Clock::time_point at{Clock::duration{enabled_at_.load(std::memory_order_relaxed)}};
        schedule.Start(at, period_);
      }
      if (Continues() != continued) {
        continued = Continues();
        schedule.Restart(now);
      } else if (schedule.TakeDue(now)) {
        ++ticks;
        due_.store(std::uint64_t{generation} << 32 | ticks, std::memory_order_relaxed);
      }
      wake = schedule.Next();
    }
    stop_.wait_until(lock, wake, [this] { return stopping_; });
  }
}

}  // namespace zandrel
