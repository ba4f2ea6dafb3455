// What `zandrel --help` prints, for the tests that check the documents against it.
#pragma once

#include <cstdio>
#include <string>

namespace zandrel {

inline std::string HelpText() {
  const std::string command =
      "env -i ZANDREL_DISK1=/nonexistent/disk.img '" + std::string(ZANDREL_BINARY) + "' --help";
  std::string text;
  if (FILE* pipe = popen(command.c_str(), "r")) {
    char buffer[4096];
    for (std::size_t n; (n = fread(buffer, 1, sizeof buffer, pipe)) > 0;) text.append(buffer, n);
    pclose(pipe);
  }
  return text;
}

}  // namespace zandrel
