// A test that cannot make its check on this host: skipped, or failed where every check must
// run (ZANDREL_TESTS_REQUIRED=1, which .ci/run sets, as it installs all the tests need).
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <string_view>

namespace zandrel::test {

inline bool ChecksRequired() {
  const char* value = std::getenv("ZANDREL_TESTS_REQUIRED");
  return value != nullptr && std::string_view(value) == "1";
}

}  // namespace zandrel::test

// Ends the test as skipped for `message` (streamed, as a gtest message is), or as failed where
// checks are required; like GTEST_SKIP, it returns from the test.
#define ZANDREL_SKIP_UNLESS_REQUIRED(message)                                        \
  do {                                                                               \
    if (::zandrel::test::ChecksRequired()) {                                         \
      GTEST_FAIL() << "the check cannot run, and ZANDREL_TESTS_REQUIRED=1: " << message; \
    }                                                                                \
    GTEST_SKIP() << message;                                                         \
  } while (false)
