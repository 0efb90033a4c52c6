// quillpad-cli rebuild FILE [--page-size N] [--extent N] [--max-connections N]
//     [--cipher NAME|none] [--password P|-] [--new-password P|-]
//     [--compression none|zlib:N|bzip2:N]
// Rebuilds the notebook in place with new settings; what is not given stays as the file has
// it. --cipher none or an empty --new-password leaves the file unencrypted; a cipher for a file
// without a password needs --new-password. --compression recompresses every BLOB field's
// values. Two "-" read two lines of standard input: the password, then the new one.
#include <iostream>
#include <optional>

#include "cli_options.h"
#include "engine/compress/compression.h"
#include "maintenance_command.h"

namespace qp::cli {
namespace {

const char kRebuildUsage[] =
    "usage: quillpad-cli rebuild FILE [--page-size N] [--extent N] [--max-connections N]\n"
    "                    [--cipher NAME|none] [--password P|-] [--new-password P|-]\n"
    "                    [--compression none|zlib:N|bzip2:N]\n";

int RebuildUsage(std::ostream& err, const std::string& problem) {
  err << "quillpad-cli: " << problem << "\n" << kRebuildUsage;
  return kExitUsage;
}

// Algorithm and level chosen by --compression; the default, acaNone with mode 0, is what "none"
// gives.
struct TCompression {
  uint8_t Algorithm = vdb::acaNone;
  uint8_t Mode = 0;
};

// "none", "zlib:N" or "bzip2:N" with N from 1 to 9.
std::optional<TCompression> ParseCompression(const std::string& text) {
  // Any text but "none" must be NAME:LEVEL, e.g. "bzip2:9" splits at the colon into "bzip2" and 9;
  // "zlib" alone or "zlib:0" is refused.
  if (text == "none") return TCompression{};
  const size_t colon = text.find(':');
  if (colon == std::string::npos) return std::nullopt;
  const std::string name = text.substr(0, colon);
  // The level is checked before the name, so an unknown name with a good level reaches the final
  // refusal.
  const auto level = ParseNumber(text.substr(colon + 1), 1, 9);
  if (!level) return std::nullopt;
  if (name == "zlib") return TCompression{vdb::acaZLIB, static_cast<uint8_t>(*level)};
  if (name == "bzip2") return TCompression{vdb::acaBZIP, static_cast<uint8_t>(*level)};
  return std::nullopt;
}

}  // namespace

int RunRebuildCommand(const std::vector<std::string>& args, std::istream& in, std::ostream& out,
                      std::ostream& err, bool terminal) {
  std::string problem;
  const auto line = ParseCommandLine(args,
                                     {"page-size", "extent", "max-connections", "cipher",
                                      "password", "new-password", "compression"},
                                     &problem);
  if (!line) return RebuildUsage(err, problem);
  // Returns the option's text, or null when it was not given; the pointer points into line.
  const auto option = [&](const char* name) -> const std::string* {
    const auto it = line->Options.find(name);
    return it == line->Options.end() ? nullptr : &it->second;
  };
  // Each number option with its inclusive range; Value stays empty when the option is absent, so
  // the file keeps its own setting. The settings lambda reads these by index, so their order
  // matters.
  struct {
    const char* Name;
    long Low;
    long High;
    std::optional<long> Value;
  } numbers[] = {
      {"page-size", 512, 65535, {}}, {"extent", 1, 65535, {}}, {"max-connections", 1, 1000000, {}}};
  for (auto& number : numbers) {
    if (const std::string* text = option(number.Name)) {
      // E.g. --page-size 256 lies below 512 and ends in a usage error before the file is opened.
      number.Value = ParseNumber(*text, number.Low, number.High);
      if (!number.Value) {
        return RebuildUsage(err, "--" + std::string(number.Name) + " needs a whole number from " +
                                     std::to_string(number.Low) + " to " +
                                     std::to_string(number.High));
      }
    }
  }
  // cipher holds a named algorithm; noCipher records "none", which clears the password instead of
  // choosing an algorithm.
  std::optional<int> cipher;
  bool noCipher = false;
  if (const std::string* text = option("cipher")) {
    if (*text == "none") {
      noCipher = true;
    } else {
      cipher = ParseCipher(*text);
      if (!cipher) return RebuildUsage(err, "unknown cipher '" + *text + "'");
    }
  }
  std::optional<TCompression> compression;
  if (const std::string* text = option("compression")) {
    compression = ParseCompression(*text);
    if (!compression) return RebuildUsage(err, "--compression needs none, zlib:1..9 or bzip2:1..9");
  }
  // Read before the new password, so with two "-" options the first line of input is the password
  // and the second the new one.
  const std::string password = option("password") ? ReadPassword(*option("password"), in) : "";
  std::optional<std::string> newPassword;
  // An empty new password is kept apart from an absent one: absent keeps the file's password.
  if (const std::string* text = option("new-password")) newPassword = ReadPassword(*text, in);
  // Both checks use the options alone, so they fail as usage errors before the file is touched; an
  // empty --new-password with --cipher none passes.
  if (noCipher && newPassword && !newPassword->empty())
    return RebuildUsage(err, "--cipher none leaves the file unencrypted: give no --new-password");
  // A new cipher needs some password: the current one from --password or a new one.
  if (cipher && !newPassword && password.empty())
    return RebuildUsage(err, "a cipher needs a password: give --new-password");

  // RunRebuild calls this once options hold the file's own settings, so anything not set here
  // keeps the file's value.
  const auto settings = [&](vdb::TVDBRebuildOptions& options) {
    if (numbers[0].Value) options.PageSize = static_cast<int32_t>(*numbers[0].Value);
    if (numbers[1].Value) options.PageCountInExtent = static_cast<int32_t>(*numbers[1].Value);
    if (numbers[2].Value) options.MaxConnections = static_cast<int32_t>(*numbers[2].Value);
    // The new password keeps the file's algorithm; a --cipher given too is applied next and
    // replaces it.
    if (newPassword)
      options.Password =
          vdb::TVDBPassword::FromText(*newPassword, options.Password.CryptoAlgorithm);
    if (cipher) options.Password.CryptoAlgorithm = static_cast<vdb::TVDBCryptoAlgorithm>(*cipher);
    // Applied last, so --cipher none drops any password set before it.
    if (noCipher) options.Password.Password.clear();
    if (compression) {
      const TCompression c = *compression;
      // Every BLOB field handed to this gets the chosen algorithm and level; other fields keep
      // theirs. c is captured by value, not by reference to this command's locals.
      options.AdjustFields = [c](const std::string&, vdb::TVDBFieldDefs& fields) {
        for (int i = 0; i < fields.Count(); ++i) {
          if (!fields[i].IsBlob()) continue;
          fields[i].BLOBCompressionAlgorithm = c.Algorithm;
          fields[i].BLOBCompressionMode = c.Mode;
        }
      };
    }
  };
  // The verb names the work in RunRebuild's progress and messages.
  return maintenance::RunRebuild(line->File, password, out, err, terminal, "Rebuilding", settings);
}

}  // namespace qp::cli
