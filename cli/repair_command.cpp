#include "repair_command.h"

#include <unistd.h>

#include <cstdio>
#include <iostream>

#include "cli_options.h"
#include "engine/base/code_page.h"
#include "engine/base/exception.h"
#include "engine/base/native_errors.h"
#include "engine/chain/database_check.h"
#include "engine/maintenance/repair_database.h"

namespace qp::cli {
namespace {

constexpr int kExitLosses = 3;

// Engine texts are 8-bit code page text; the terminal gets UTF-8 without control characters
// (line ends of the log are kept as plain newlines).
std::string Shown(const std::string& text) {
  std::string shown = vdb::FromSystemCodePage(text);
  std::string clean;
  for (size_t i = 0; i < shown.size(); ++i) {
    const auto byte = static_cast<unsigned char>(shown[i]);
    if (shown[i] == '\r' && i + 1 < shown.size() && shown[i + 1] == '\n') continue;
    if (shown[i] == '\n') {
      clean += '\n';
      continue;
    }
    clean += byte < 0x20 || byte == 0x7F ? '?' : shown[i];
  }
  return clean;
}

}  // namespace

int Repair(const TCommandLine& line, const std::string& password, std::ostream& out,
           std::ostream& err) {
  vdb::TVDBFileSystem* fs = vdb::TVDBFileSystem::Default();
  if (!fs->FileExists(line.File)) {
    err << "quillpad-cli: " << line.File << ": no such file\n";
    return kExitFailure;
  }
  vdb::TVDBRepairRequest request;
  request.FileSystem = fs;
  request.FileName = line.File;
  request.Password = vdb::ToSystemCodePage(password);
  const bool terminal = &err == &std::cerr && ::isatty(STDERR_FILENO) == 1;
  if (terminal) {
    request.Progress = [&err](double percent) {
      err << "\rRepairing... " << static_cast<int>(percent) << "%" << std::flush;
      return true;
    };
  }
  std::string log;
  try {
    // A foreign file gets one plain sentence, not the read error its open gives; a cut-short
    // one is what repair is for.
    const std::string unusable = vdb::ProbeDatabaseFile(fs, line.File);
    if (!unusable.empty() && unusable.rfind("not a", 0) == 0) {
      err << "quillpad-cli: " << line.File << ": " << unusable << "\n";
      return kExitFailure;
    }
    vdb::RepairDatabaseFile(request, log);
  } catch (const vdb::EVDBException& e) {
    if (terminal) err << "\n";
    err << "quillpad-cli: cannot repair " << line.File << ": " << Shown(e.Text()) << "\n";
    if (e.NativeError() == vdb::errors::kIncorrectPassword && password.empty())
      err << "quillpad-cli: the file is encrypted; give its password with --password\n";
    return kExitFailure;
  }
  if (terminal) err << "\n";
  if (log.empty()) {
    out << "Repaired " << line.File << ": nothing was lost.\n";
    return kExitOk;
  }
  out << "Repaired " << line.File << " with losses:\n" << Shown(log);
  return kExitLosses;
}

}  // namespace qp::cli
