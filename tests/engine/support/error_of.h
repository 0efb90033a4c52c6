// ErrorOf: runs an action and returns the text of the engine exception it raises, so tests can
// compare the exact message a failure reports.
#pragma once

#include <string>

#include "engine/base/exception.h"

namespace vdb::test {

// Returns "" when `action` raises nothing; other exception types pass through to the test.
template <typename Action>
std::string ErrorOf(Action action) {
  try {
    action();
  } catch (const EVDBException& e) {
    return e.Text();
  }
  return "";
}

}  // namespace vdb::test
