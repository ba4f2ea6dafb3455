// The screen: the host's standard output, written a line at a time.
#pragma once

#include <ostream>
#include <string>
#include <string_view>

namespace zandrel {

// Bytes are kept until a line ends (or many have gathered), then written out, so an
// interrupted run still shows every finished line. A screen that is gone (a closed pipe)
// does not end the run: SIGPIPE is ignored for the process, so the report file is still
// written whole. Output that the host refuses is dropped; the first refusal for another
// reason than a closed pipe is told on `errors` in one line ("zandrel: write error: REASON").
class Console {
 public:
  Console(int fd, std::ostream& errors);
  ~Console() { Flush(); }
  Console(const Console&) = delete;
  Console& operator=(const Console&) = delete;

  void Write(std::string_view text) {
    pending_.append(text);
    if (pending_.size() >= kMaxPending) Flush();
  }
  void LineEnd() {
    pending_.push_back('\n');
    Flush();
  }
  void Flush();

  // Whether a write failed for another reason than a closed pipe.
  bool Failed() const { return failed_; }

 private:
  static constexpr std::size_t kMaxPending = 1 << 16;
  const int fd_;
  std::ostream& errors_;
  std::string pending_;
  bool failed_ = false;
};

}  // namespace zandrel
