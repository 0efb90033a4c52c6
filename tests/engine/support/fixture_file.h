// Reads a file of tests/engine/fixtures (inputs the fuzzers found) whole; fails the test when
// it is missing.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace vdb::test {

inline std::vector<uint8_t> FixtureBytes(const std::string& name) {
  const std::string path = std::string(QP_ENGINE_FIXTURES) + "/" + name;
  std::ifstream in(path, std::ios::binary);
  EXPECT_TRUE(in.good()) << "missing fixture " << path;
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

}  // namespace vdb::test
