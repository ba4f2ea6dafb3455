// The one line that tells a setting or a disk that cannot be used.
#include "machine/emulated/settings/complaint.h"

#include "base/characters.h"

namespace zandrel {

void Complain(std::ostream& errors, std::string_view subject, std::string_view reason,
              std::string_view outcome) {
  errors << "zandrel: " << Printable(subject) << ": " << Printable(reason);
  if (!outcome.empty()) errors << "; " << outcome;
  errors << '\n';
}

}  // namespace zandrel
