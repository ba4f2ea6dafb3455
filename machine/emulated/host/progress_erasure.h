// The progress line erased from the terminal when SIGINT or SIGTERM ends the run.
#pragma once

#include <cstddef>

namespace zandrel {

// For SIGINT and SIGTERM whose action is the default one (an ignored signal stays ignored, as
// a shell leaves it for a job in the background), installs a handler that blanks the progress
// on `fd` as ProgressShown last told it, with write(2) alone, and then lets the signal end the
// process as it would have.
void EraseProgressOnTermination(int fd);

// What the progress line on that terminal holds now: its length; 0 when nothing is shown.
// Safe to call whether the handler is installed or not.
void ProgressShown(std::size_t length);

}  // namespace zandrel
