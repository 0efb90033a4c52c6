// The base of the quillpad-cli tests: a temporary folder for each test and the commands run
// in-process with their exit code, output and error output.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "cli_commands.h"

namespace qp::cli {

class TCliFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string pattern = std::filesystem::temp_directory_path() / "quillpad-cli-XXXXXX";
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
    FDir = pattern;
  }
  void TearDown() override { std::filesystem::remove_all(FDir); }

  struct TResult {
    int Code;
    std::string Out;
    std::string Err;
  };
  TResult Run(const std::vector<std::string>& args, const std::string& input = "") {
    std::istringstream in(input);
    std::ostringstream out;
    std::ostringstream err;
    const int code = RunCommand(args, in, out, err);
    return {code, out.str(), err.str()};
  }

  std::filesystem::path FDir;
};

}  // namespace qp::cli
