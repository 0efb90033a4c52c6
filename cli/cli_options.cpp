/*
 * Argument helpers shared by the commands. ParseCommandLine splits a command word, one file and
 * --name value pairs, and the other functions turn option values into numbers, a cipher index or a
 * password. ForDisplay makes engine text printable. No state is kept between calls.
 */
#include "cli_options.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <istream>

#include "engine/base/code_page.h"

namespace qp::cli {

namespace {

// The cast to unsigned char keeps tolower defined for bytes above 0x7F.
std::string Lower(std::string text) {
  std::transform(text.begin(), text.end(), text.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return text;
}

}  // namespace

std::optional<TCommandLine> ParseCommandLine(const std::vector<std::string>& args,
                                             const std::vector<std::string>& allowed,
                                             std::string* error) {
  TCommandLine line;
  if (args.empty()) {
    *error = "no command given";
    return std::nullopt;
  }
  line.Command = args[0];
  for (size_t i = 1; i < args.size(); ++i) {
    const std::string& arg = args[i];
    // A lone "--" is not an option here and becomes the file; a repeated option overwrites its
    // earlier value.
    if (arg.size() > 2 && arg.compare(0, 2, "--") == 0) {
      const std::string name = arg.substr(2);
      if (std::find(allowed.begin(), allowed.end(), name) == allowed.end()) {
        *error = "unknown option " + arg;
        return std::nullopt;
      }
      if (i + 1 >= args.size()) {
        *error = "option " + arg + " needs a value";
        return std::nullopt;
      }
      line.Options[name] = args[++i];
    } else if (line.File.empty()) {
      line.File = arg;
    } else {
      *error = "unexpected argument '" + arg + "'";
      return std::nullopt;
    }
  }
  if (line.File.empty()) {
    *error = "no file given";
    return std::nullopt;
  }
  return line;
}

std::optional<long> ParseNumber(const std::string& text, long low, long high) {
  // A leading digit is required because strtol would also accept " 5", "+5" or "-5"; "12x" fails
  // on *end, and overflow fails through errno.
  if (text.empty() || !std::isdigit(static_cast<unsigned char>(text[0]))) return std::nullopt;
  char* end = nullptr;
  errno = 0;
  const long value = std::strtol(text.c_str(), &end, 10);
  if (errno != 0 || *end != '\0' || value < low || value > high) return std::nullopt;
  return value;
}

std::optional<int> ParseCipher(const std::string& name) {
  static const char* const shortNames[] = {"aes128",   "aes256",     "des",        "3des",
                                           "blowfish", "twofish128", "twofish256", "square"};
  static const char* const engineNames[] = {"crarijndael_128", "crarijndael_256", "crades_single",
                                            "crades_triple",   "crablowfish",     "cratwofish_128",
                                            "cratwofish_256",  "crasquare"};
  const std::string wanted = Lower(name);
  // The tables are parallel and the index is the cipher number: "AES256" and "craRijndael_256"
  // both give 1.
  for (int i = 0; i < 8; ++i) {
    if (wanted == shortNames[i] || wanted == engineNames[i]) return i;
  }
  return std::nullopt;
}

std::string ForDisplay(const std::string& text) {
  std::string shown = vdb::FromSystemCodePage(text);
  for (char& c : shown) {
    const auto byte = static_cast<unsigned char>(c);
    // Bytes from 0x80 up are kept, so multibyte UTF-8 characters survive while control characters
    // such as ESC never reach the terminal.
    if (byte < 0x20 || byte == 0x7F) c = '?';
  }
  return shown;
}

std::string ReadPassword(const std::string& value, std::istream& in) {
  if (value != "-") return value;
  std::string text;
  std::getline(in, text);
  // Drops the carriage return of a CRLF line; at end of input the password is empty.
  if (!text.empty() && text.back() == '\r') text.pop_back();
  return text;
}

std::string PasswordOption(const TCommandLine& line, std::istream& in) {
  const auto it = line.Options.find("password");
  return it == line.Options.end() ? "" : ReadPassword(it->second, in);
}

}  // namespace qp::cli
