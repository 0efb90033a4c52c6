// Command-line parsing for quillpad-cli: a command word, one file name and --name value
// options. Pure functions; any thread.
#pragma once

#include <iosfwd>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace qp::cli {

// Exit codes every command shares: done, failed (files unchanged), wrong usage.
constexpr int kExitOk = 0;
constexpr int kExitFailure = 1;
constexpr int kExitUsage = 2;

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

// A password option's text, or for "-" the next line of `in` (so that it need not appear in
// the process list).
std::string ReadPassword(const std::string& value, std::istream& in);

// The --password option: its text, or for "-" the first line of `in` (so that it need not
// appear in the process list); empty when the option is absent.
std::string PasswordOption(const TCommandLine& line, std::istream& in);

// Engine text (8-bit system code page: table names, file bytes) for the terminal: UTF-8 with
// control characters replaced by '?'.
std::string ForDisplay(const std::string& text);

}  // namespace qp::cli
