// Standard error as the host's channel beside the report: its lines, and on a terminal the
// progress drawn in place.
#pragma once

#include <chrono>
#include <cstddef>
#include <functional>
#include <ostream>
#include <string_view>

#include "machine/machine.h"

namespace zandrel {

// Lines go to `errors` whole, flushed. On a terminal a progress is drawn after a carriage
// return, at most once a `pace`, kept to one column less than the terminal's width (a text as
// wide as the terminal would leave the cursor past its last column, where the next character
// wraps to a line that a carriage return cannot take back), with blanks over the end of a
// longer one before; what it shows is told to ProgressShown, for an erasure by a signal.
class StandardErrorChannel final : public HostChannel {
 public:
  using Clock = std::chrono::steady_clock;
  // `columns` gives the terminal's width, 0 when it is not known (then a progress is drawn
  // whole).
  StandardErrorChannel(std::ostream& errors, bool terminal, Clock::duration pace,
                       std::function<Clock::time_point()> now = Clock::now,
                       std::function<std::size_t()> columns = {});

  void Line(std::string_view text) override;
  bool ProgressDue() override;
  std::size_t Columns() override;
  void Progress(std::string_view text) override;

  // Erases the progress drawn, if any.
  void Clear();

 private:
  std::ostream& errors_;
  const bool terminal_;
  const Clock::duration pace_;
  const std::function<Clock::time_point()> now_;
  const std::function<std::size_t()> columns_;
  Clock::time_point drawn_;  // when a progress was last drawn or erased, or the channel made
  std::size_t shown_ = 0;    // the length of the progress on the terminal; 0: none
};

}  // namespace zandrel
