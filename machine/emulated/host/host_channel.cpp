// Standard error as the host's channel.
#include "machine/emulated/host/host_channel.h"

#include <algorithm>
#include <cstdint>
#include <string>
#include <utility>

#include "machine/emulated/host/progress_erasure.h"

namespace zandrel {

StandardErrorChannel::StandardErrorChannel(std::ostream& errors, bool terminal,
                                           Clock::duration pace,
                                           std::function<Clock::time_point()> now,
                                           std::function<std::size_t()> columns)
    : errors_(errors),
      terminal_(terminal),
      pace_(pace),
      now_(std::move(now)),
      columns_(std::move(columns)),
      drawn_(now_()) {}

void StandardErrorChannel::Line(std::string_view text) {
  Clear();
  errors_ << text << '\n' << std::flush;
}

bool StandardErrorChannel::ProgressDue() { return terminal_ && now_() - drawn_ >= pace_; }

std::size_t StandardErrorChannel::Columns() { return columns_ ? columns_() : 0; }

void StandardErrorChannel::Progress(std::string_view text) {
  drawn_ = now_();
  if (!terminal_) return;
  const std::size_t columns = Columns();
  const std::size_t room = columns == 0 ? SIZE_MAX : columns - 1;
  if (text.empty() || text.size() > room) {
    Clear();
    return;
  }
  std::string line(text);
  // Blanks over the end of a longer text drawn before, as far as the line reaches.
  const std::size_t blanks_to = std::min(shown_, room);
  if (blanks_to > line.size()) line.append(blanks_to - line.size(), ' ');
  shown_ = line.size();
  ProgressShown(shown_);
  errors_ << '\r' << line << std::flush;
}

void StandardErrorChannel::Clear() {
  if (shown_ == 0) return;
  errors_ << '\r' << std::string(shown_, ' ') << '\r' << std::flush;
  shown_ = 0;
  ProgressShown(0);
}

}  // namespace zandrel
