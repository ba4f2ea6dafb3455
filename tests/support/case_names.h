// Names each case of a parameterized test by its row in the table ("row0", "row1", ...), so
// that its name is the same in every build (gtest would otherwise print the case's bytes,
// pointers and padding among them).
#pragma once

#include <string>

#include <gtest/gtest.h>

namespace zandrel::test {

struct RowName {
  template <class Case>
  std::string operator()(const testing::TestParamInfo<Case>& info) const {
    return "row" + std::to_string(info.index);
  }
};

}  // namespace zandrel::test
