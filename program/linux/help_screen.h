// The Linux program's own two words, --help and --version: the texts they print.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace zandrel {

// The text to print when the whole command line (`arguments`, after the program name) is
// one of --help (-h) and --version (-V); nothing otherwise, and the run goes on as designed.
std::optional<std::string> InformationScreen(const std::vector<std::string>& arguments);

// Takes the word --json out of `arguments`, wherever it stands: true when it was there (the
// run then prints its document instead of the screen).
bool TakeJsonOption(std::vector<std::string>& arguments);

}  // namespace zandrel
