/*
 * Parses the arguments of the chm-pack command and hands the folder, the target and the four
 * optional settings to PackFolderToChm. Arguments after the command word are split into positional
 * values and "--name value" options checked against a fixed list. Exactly two positional values
 * are required. Only EChmError is turned into a one-line message with exit code 1.
 */
#include "chm_pack_command.h"

#include <QString>
#include <algorithm>
#include <iostream>
#include <map>

#include "cli_options.h"
#include "export/TChmDocument/chm_error.h"
#include "export/TChmDocument/chm_pack.h"

namespace qp::cli {

namespace {

const char kChmPackUsage[] =
    "usage: quillpad-cli chm-pack DIR OUT.chm [--title T] [--default-page PAGE]\n"
    "                             [--contents FILE.hhc] [--index FILE.hhk]\n"
    "Packs every file under DIR into a compiled help file; PAGE, FILE.hhc and FILE.hhk are\n"
    "paths relative to DIR.\n";

int Usage(std::ostream& err, const std::string& problem) {
  err << "quillpad-cli: " << problem << "\n" << kChmPackUsage;
  return kExitUsage;
}

}  // namespace

int ChmPack(const std::vector<std::string>& args, std::ostream& out, std::ostream& err) {
  std::vector<std::string> positional;
  std::map<std::string, std::string> options;
  const std::vector<std::string> allowed = {"title", "default-page", "contents", "index"};
  // Starts at 1 because args[0] is the command word.
  for (size_t i = 1; i < args.size(); ++i) {
    const std::string& arg = args[i];
    // Help wins wherever it appears, even after other arguments or in the middle of a bad option
    // list.
    if (arg == "--help" || arg == "-h") {
      out << kChmPackUsage;
      return kExitOk;
    }
    // A bare "--" is only two characters long, so it falls through and becomes a positional value.
    if (arg.size() > 2 && arg.compare(0, 2, "--") == 0) {
      const std::string name = arg.substr(2);
      if (std::find(allowed.begin(), allowed.end(), name) == allowed.end()) {
        return Usage(err, "unknown option " + arg);
      }
      if (i + 1 >= args.size()) return Usage(err, "option " + arg + " needs a value");
      // The value is consumed by advancing `i`; a repeated option keeps its last value.
      options[name] = args[++i];
    } else {
      positional.push_back(arg);
    }
  }
  if (positional.size() != 2) return Usage(err, "chm-pack needs a folder and a target file");
  // An option not given yields an empty QString, which is passed on as it is.
  auto option = [&](const char* name) {
    const auto it = options.find(name);
    return it == options.end() ? QString() : QString::fromStdString(it->second);
  };
  qp::TChmPackOptions pack;
  pack.Title = option("title");
  pack.DefaultPage = option("default-page");
  pack.Contents = option("contents");
  pack.Index = option("index");
  try {
    const int count = qp::PackFolderToChm(QString::fromStdString(positional[0]),
                                          QString::fromStdString(positional[1]), pack);
    // Uses the singular "file" only for a count of exactly 1.
    out << "Packed " << count << (count == 1 ? " file" : " files") << " into " << positional[1]
        << "\n";
  } catch (const qp::EChmError& e) {
    err << "quillpad-cli: " << e.Message().toStdString() << "\n";
    return kExitFailure;
  }
  return kExitOk;
}

}  // namespace qp::cli
