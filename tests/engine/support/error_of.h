// Helpers for tests of engine errors: ErrorOf returns the text an action raises, ExpectError
// checks the native number and the whole message.
#pragma once

#include <gtest/gtest.h>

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

// Expects `f` to raise an engine exception with exactly this native error number and whole
// message (the text with its " - Native error: " suffix).
template <typename F>
void ExpectError(F&& f, int nativeError, const std::string& message) {
  try {
    f();
    ADD_FAILURE() << "no error, expected " << nativeError;
  } catch (const EVDBException& e) {
    EXPECT_EQ(e.NativeError(), nativeError);
    EXPECT_EQ(std::string(e.what()), message);
  }
}

}  // namespace vdb::test
