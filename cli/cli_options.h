// Command-line parsing for quillpad-cli: a command word, one file name and --name value
// options. Pure functions; any thread.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <vector>

namespace qp::cli {

struct TCommandLine {
  std::string Command;
  std::string File;
  std::map<std::string, std::string> Options;  // without the leading "--"
};

// Parses `args` (without the program name). Options must be among `allowed`; every option
// takes a value. Returns an error text instead of raising.
std::optional<TCommandLine> ParseCommandLine(const std::vector<std::string>& args,
                                             const std::vector<std::string>& allowed,
                                             std::string* error);

// A whole decimal number within [low, high]; nothing when the text is anything else.
std::optional<long> ParseNumber(const std::string& text, long low, long high);

// The page cipher named by `name` (aes128, aes256, des, 3des, blowfish, twofish128,
// twofish256, square, or the engine's names such as craRijndael_128), case-insensitive.
std::optional<int> ParseCipher(const std::string& name);

// Engine texts carry table names and file bytes in the 8-bit code page; the terminal gets UTF-8
// without control characters.
std::string ForDisplay(const std::string& text);

}  // namespace qp::cli
