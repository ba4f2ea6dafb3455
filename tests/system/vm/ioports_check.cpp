// What ZANDREL_IDE=host's check before every command costs, run in the test's guest: the
// check itself (/proc/ioports read through the kept descriptor, then parsed for the primary
// channel) COUNT times. Prints the mean in microseconds. Touches no port.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "machine/passthrough/real_ide_controller.h"

int main(int argc, char** argv) {
  const long count = argc > 1 ? std::strtol(argv[1], nullptr, 10) : 1000;
  if (count <= 0) return 2;
  const zandrel::RealIdeController::IoportsReader read = zandrel::ProcIoportsReader();
  std::string text;
  volatile std::size_t answered = 0;  // kept, so the parse is not optimised away
  const auto start = std::chrono::steady_clock::now();
  for (long i = 0; i < count; ++i) {
    if (const auto error = read(text)) {
      std::fprintf(stderr, "ioports-check: %s\n", error->c_str());
      return 1;
    }
    answered = answered + zandrel::ChannelRefusal(text, 0x1F0).value_or("").size();
  }
  const std::chrono::duration<double, std::micro> spent = std::chrono::steady_clock::now() - start;
  std::printf("%.1f\n", spent.count() / static_cast<double>(count));
  return 0;
}
