// The plain decimal text of a number, with the place of its sign kept.
#pragma once

#include <cstdint>
#include <string>

namespace zandrel {

// A blank then the digits for 0 and above, "-" then the digits below 0: 63 gives " 63".
inline std::string NumberText(std::int64_t value) {
  return (value >= 0 ? " " : "") + std::to_string(value);
}

}  // namespace zandrel
