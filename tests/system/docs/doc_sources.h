// What the tests that check the documents against the code read: `zandrel --help`, the files
// of the source tree, and a part of a text between two marks.
#pragma once

#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>

namespace zandrel {

// The file at `path` from the top of the sources; "" when it cannot be read.
inline std::string SourceText(const std::string& path) {
  std::ifstream file(std::string(ZANDREL_SOURCE_FOLDER) + "/" + path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
}

// The text from the first `from` on (after it) up to the next `to`; empty if either is missing.
inline std::string Between(const std::string& text, const std::string& from, const std::string& to,
                           std::size_t start = 0) {
  const std::size_t begin = text.find(from, start);
  if (begin == std::string::npos) return "";
  const std::size_t end = text.find(to, begin + from.size());
  if (end == std::string::npos) return "";
  return text.substr(begin + from.size(), end - begin - from.size());
}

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
