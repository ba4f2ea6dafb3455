// The one way the emulated PC tells a setting, or a disk, that it cannot use.
#pragma once

#include <ostream>
#include <string_view>

namespace zandrel {

// Writes one line on `errors`: "zandrel: SUBJECT: REASON; OUTCOME", or without "; OUTCOME"
// when `outcome` is empty. SUBJECT is NAME=VALUE for a variable ("host disk PATH" for a disk
// that no variable names). Control bytes of the subject and the reason are written as \xNN,
// so that the line stays one line.
void Complain(std::ostream& errors, std::string_view subject, std::string_view reason,
              std::string_view outcome);

}  // namespace zandrel
