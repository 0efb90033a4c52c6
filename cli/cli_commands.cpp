/*
 * Entry point of quillpad-cli: RunCommand picks the handler by the first argument. Commands with
 * their own parsers (convert, tables, dump, chm-pack, copy-table, new, info, the tree commands,
 * compact, rebuild) receive the whole argument list. The remaining three (create, check, repair)
 * go through ParseCommandLine with a per-command option list. Create writes a new database file
 * from validated sizes and a cipher. Check probes the file, opens it, then runs the structure,
 * table and commit-journal checks in turn into one report. Exit codes are kExitOk, kExitFailure or
 * kExitUsage.
 */
#include "cli_commands.h"

#include <unistd.h>

#include <iostream>

#include "chm_pack_command.h"
#include "cli_convert.h"
#include "cli_options.h"
#include "copy_table_command.h"
#include "engine/base/code_page.h"
#include "engine/base/exception.h"
#include "engine/base/native_errors.h"
#include "engine/chain/database_check.h"
#include "engine/chain/database_structure.h"
#include "engine/chain/journal_check.h"
#include "engine/crypto/page_crypt.h"
#include "engine/file/disk_page_manager.h"
#include "engine/format.h"
#include "engine/table/table_check.h"
#include "maintenance_command.h"
#include "notebook_commands.h"
#include "repair_command.h"
#include "table_commands.h"
#include "tree_commands.h"

namespace qp::cli {

namespace {

using vdb::EVDBException;

const char kUsage[] =
    "usage: quillpad-cli create FILE [--password P] [--cipher NAME] [--page-size N] [--extent N]\n"
    "                           [--max-connections N]\n"
    "       quillpad-cli check FILE [--password P]\n"
    "       quillpad-cli new NOTEBOOK [--password P] [--cipher NAME]\n"
    "       quillpad-cli info NOTEBOOK [--password P]\n"
    "       quillpad-cli repair FILE [--password P]\n"
    "       quillpad-cli tables FILE [--password P]\n"
    "       quillpad-cli dump FILE TABLE [--password P] [--format csv|json] [--index NAME]\n"
    "       quillpad-cli convert IN OUT [--from F] [--to rtf|docx|html|html-simple|mht|txt|xml|\n"
    "                           pdf|native] [--encoding ansi|unicode|utf8|oem|auto] [--code-page "
    "N]\n"
    "       quillpad-cli compact FILE [--password P]\n"
    "       quillpad-cli rebuild FILE [--page-size N] [--extent N] [--max-connections N]\n"
    "                           [--cipher NAME|none] [--password P] [--new-password P]\n"
    "                           [--compression none|zlib:N|bzip2:N]\n"
    "       quillpad-cli chm-pack DIR OUT.chm [--title T] [--default-page PAGE]\n"
    "                           [--contents FILE.hhc] [--index FILE.hhk]\n"
    "       quillpad-cli copy-table SRC TABLE DST [--password P|-] [--dest-password P|-]\n"
    "                           [--as NAME] [--overwrite]\n";

const char kUsageNotes[] =
    "A password of - is read from standard input. Ciphers: aes128 (default), aes256, des, 3des,\n"
    "blowfish, twofish128, twofish256, square.\n";

// Every usage error prints the problem, then the full usage including the tree commands, and
// returns kExitUsage.
int Usage(std::ostream& err, const std::string& problem) {
  err << "quillpad-cli: " << problem << "\n" << kUsage << kTreeUsage << kUsageNotes;
  return kExitUsage;
}

int Create(const TCommandLine& line, std::istream& in, std::ostream& out, std::ostream& err) {
  // Defaults hold when an option is absent; the cipher only matters when a password is given.
  int cipher = vdb::craRijndael_128;
  long pageSize = vdb::format::kDefaultPageSize;
  long extent = vdb::format::kDefaultPageCountInExtent;
  long connections = vdb::kDefaultMaxConnections;
  if (auto it = line.Options.find("cipher"); it != line.Options.end()) {
    const auto parsed = ParseCipher(it->second);
    if (!parsed) return Usage(err, "unknown cipher '" + it->second + "'");
    cipher = *parsed;
  }
  struct {
    const char* name;
    long* value;
    long low;
    long high;
  } numbers[] = {
      {"page-size", &pageSize, 512, 65535},
      {"extent", &extent, 1, 65535},
      {"max-connections", &connections, 1, 1000000},
  };
  // Each given number must parse within its row's bounds. For example, "--page-size 256" is below
  // 512 and is rejected with the 512..65535 range.
  for (const auto& number : numbers) {
    const auto it = line.Options.find(number.name);
    if (it == line.Options.end()) continue;
    const auto parsed = ParseNumber(it->second, number.low, number.high);
    if (!parsed) {
      return Usage(err, "--" + std::string(number.name) + " needs a whole number from " +
                            std::to_string(number.low) + " to " + std::to_string(number.high));
    }
    *number.value = *parsed;
  }
  vdb::TVDBFileSystem* fs = vdb::TVDBFileSystem::Default();
  // Refuses an existing path rather than overwriting it.
  if (fs->FileExists(line.File)) {
    err << "quillpad-cli: " << line.File << " already exists; remove it first\n";
    return kExitFailure;
  }
  // Read only after every option is valid, so a "-" password does not consume standard input on a
  // usage error.
  const std::string password = PasswordOption(line, in);
  try {
    vdb::TVDBDiskPageManager pm;
    // The casts cannot truncate: page size and extent are capped at 65535 and connections at
    // 1,000,000 by the bounds above.
    vdb::CreateDatabaseFile(
        pm, line.File,
        vdb::TVDBPassword::FromText(password, static_cast<vdb::TVDBCryptoAlgorithm>(cipher)),
        static_cast<uint16_t>(extent), static_cast<uint16_t>(pageSize),
        static_cast<int32_t>(connections));
  } catch (const EVDBException& e) {
    err << "quillpad-cli: cannot create " << line.File << ": " << ForDisplay(e.what()) << "\n";
    return kExitFailure;
  }
  out << "Created " << line.File << ": page size " << pageSize << ", " << extent
      << " pages per extent, " << connections << " connection slots, encryption "
      << (password.empty() ? "none" : vdb::CipherName(cipher)) << "\n";
  return kExitOk;
}

int Check(const TCommandLine& line, std::istream& in, std::ostream& out, std::ostream& err) {
  vdb::TVDBFileSystem* fs = vdb::TVDBFileSystem::Default();
  if (!fs->FileExists(line.File)) {
    err << "quillpad-cli: " << line.File << ": no such file\n";
    return kExitFailure;
  }
  const std::string password = PasswordOption(line, in);
  vdb::TVDBDiskPageManager pm;
  vdb::TVDBCheckReport report;
  try {
    // A foreign or cut-short file gets one plain sentence, not the read error its open gives.
    const std::string unusable = vdb::ProbeDatabaseFile(fs, line.File);
    if (!unusable.empty()) {
      err << "quillpad-cli: " << line.File << ": " << unusable << "\n";
      return kExitFailure;
    }
    bool readOnly = true;
    bool repairNeeded = false;
    bool multiUser = false;
    // Check takes no --cipher and always builds the password with craRijndael_128.
    pm.OpenDatabase(line.File, vdb::TVDBPassword::FromText(password, vdb::craRijndael_128),
                    readOnly, repairNeeded, false, multiUser);
    // The report starts from the structure check; the table and journal checks add to the same
    // report.
    report = vdb::CheckDatabaseStructure(pm);
    vdb::CheckTables(pm, report);
    vdb::CheckCommitJournal(pm, report);
    pm.CloseDatabase();
  } catch (const EVDBException& e) {
    err << "quillpad-cli: cannot check " << line.File << ": " << ForDisplay(e.Text()) << "\n";
    // The hint is added only when the password was wrong and none was given.
    if (e.NativeError() == vdb::errors::kIncorrectPassword && password.empty()) {
      err << "quillpad-cli: the file is encrypted; give its password with --password\n";
    }
    return kExitFailure;
  }
  out << line.File << "\n";
  for (const std::string& info : report.Info) out << "  " << ForDisplay(info) << "\n";
  for (const std::string& note : report.Notes) out << "  NOTE: " << ForDisplay(note) << "\n";
  for (const std::string& fault : report.Faults) out << "  FAULT: " << ForDisplay(fault) << "\n";
  if (report.Consistent()) {
    out << "Consistent.\n";
    return kExitOk;
  }
  // Exit 1 with a fault count, singular for exactly one.
  out << report.Faults.size() << (report.Faults.size() == 1 ? " fault" : " faults") << " found.\n";
  return kExitFailure;
}

}  // namespace

int RunCommand(const std::vector<std::string>& args, std::istream& in, std::ostream& out,
               std::ostream& err) {
  // With no arguments, usage goes to `err` with kExitUsage; an explicit help request goes to `out`
  // with kExitOk.
  if (args.empty() || args[0] == "--help" || args[0] == "-h") {
    (args.empty() ? err : out) << kUsage << kTreeUsage << kUsageNotes;
    return args.empty() ? kExitUsage : kExitOk;
  }
  if (args[0] == "convert") return Convert(args, out, err);
  if (args[0] == "tables" || args[0] == "dump") return RunTableCommand(args, in, out, err);
  if (args[0] == "chm-pack") return ChmPack(args, out, err);
  if (args[0] == "copy-table") return CopyTableCommand(args, in, out, err);
  if (args[0] == "new" || args[0] == "info") return RunNotebookCommand(args, in, out, err);
  if (IsTreeCommand(args[0])) return RunTreeCommand(args, in, out, err);
  if (args[0] == "compact" || args[0] == "rebuild") {
    // The progress line is drawn in place only on a terminal.
    const bool terminal = &err == &std::cerr && ::isatty(STDERR_FILENO) == 1;
    return args[0] == "compact" ? RunCompactCommand(args, in, out, err, terminal)
                                : RunRebuildCommand(args, in, out, err, terminal);
  }
  std::vector<std::string> allowed;
  if (args[0] == "create") {
    allowed = {"password", "cipher", "page-size", "extent", "max-connections"};
  } else if (args[0] == "check" || args[0] == "repair") {
    allowed = {"password"};
  } else {
    return Usage(err, "unknown command '" + args[0] + "'");
  }
  std::string problem;
  const auto line = ParseCommandLine(args, allowed, &problem);
  if (!line) return Usage(err, problem);
  // Repair gets its password read here, from the option or from standard input for "-".
  if (line->Command == "repair") return Repair(*line, PasswordOption(*line, in), out, err);
  return line->Command == "create" ? Create(*line, in, out, err) : Check(*line, in, out, err);
}

}  // namespace qp::cli
