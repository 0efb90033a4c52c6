/*
 * Runs copy-table. ParseCopyArgs reads three positionals and the options, and CopyTableCommand
 * reads any "-" passwords from standard input before calling Copy. Copy opens the source, opens or
 * creates the destination and lets the engine's CopyTable write the table. Each failure the user
 * can act on is thrown as a TCopyFailure naming a file and caught once in CopyTableCommand, which
 * prints it and returns exit 1. A destination created by this run is deleted again when the copy
 * throws.
 */
#include "copy_table_command.h"

#include <unistd.h>

#include <filesystem>
#include <iostream>
#include <optional>

#include "cli_options.h"
#include "engine/base/exception.h"
#include "engine/base/native_errors.h"
#include "engine/chain/database_check.h"
#include "engine/interface/database.h"
#include "engine/interface/table.h"

namespace qp::cli {

namespace {

using namespace vdb;

const char kCopyUsage[] =
    "usage: quillpad-cli copy-table SRC TABLE DST [--password P|-] [--dest-password P|-]\n"
    "                               [--as NAME] [--overwrite]\n"
    "DST is created with SRC's settings when it does not exist; its password is --dest-password,\n"
    "else SRC's. Each - is read as one line of standard input, --password first.\n";

struct TCopyArgs {
  std::string Source;
  std::string Table;
  std::string Dest;
  // Optional so that an absent password differs from an empty one: this decides how a password
  // error is worded and which password a new destination gets.
  std::optional<std::string> Password;
  std::optional<std::string> DestPassword;
  std::string As;
  bool Overwrite = false;
};

std::optional<TCopyArgs> ParseCopyArgs(const std::vector<std::string>& args, std::string* problem) {
  TCopyArgs parsed;
  std::vector<std::string> files;
  for (size_t i = 1; i < args.size(); ++i) {
    const std::string& a = args[i];
    // --overwrite is the only flag; the other known options take the next argument as their value,
    // and a repeated one keeps the last.
    if (a == "--overwrite") {
      parsed.Overwrite = true;
    } else if (a == "--password" || a == "--dest-password" || a == "--as") {
      if (i + 1 >= args.size()) {
        *problem = a + " needs a value";
        return std::nullopt;
      }
      const std::string& value = args[++i];
      if (a == "--password")
        parsed.Password = value;
      else if (a == "--dest-password")
        parsed.DestPassword = value;
      else
        parsed.As = value;
    } else if (a.rfind("--", 0) == 0) {
      *problem = "unknown option " + a;
      return std::nullopt;
    } else {
      files.push_back(a);
    }
  }
  if (files.size() != 3) {
    *problem = "copy-table needs a source file, a table name and a destination file";
    return std::nullopt;
  }
  parsed.Source = files[0];
  parsed.Table = files[1];
  parsed.Dest = files[2];
  if (parsed.As.empty()) parsed.As = parsed.Table;
  return parsed;
}

std::string Shown(const std::string& text) { return ForDisplay(text); }

// A failure the user can act on, as one line.
struct TCopyFailure {
  std::string File;
  std::string Text;
};

// Both password error codes give one wording that depends on whether a password was passed; other
// errors keep the engine's text, made printable.
std::string FailureText(const EVDBException& e, bool passwordGiven) {
  if (e.NativeError() == errors::kIncorrectPassword || e.NativeError() == errors::kPasswordInvalid)
    return passwordGiven ? "wrong password" : "the file is encrypted; give its password";
  return Shown(e.Text());
}

// Opens `db` on `file`; a file that is foreign, cut short or left needing repair is refused.
void OpenChecked(TVDBDatabase& db, const std::string& file, bool passwordGiven) {
  TVDBFileSystem* fs = TVDBFileSystem::Default();
  const std::string unusable = ProbeDatabaseFile(fs, file);
  if (!unusable.empty()) throw TCopyFailure{file, Shown(unusable)};
  bool needsRepair = false;
  db.SetSilentMode(false);
  // Records that the open asked for a repair and declines it, so a damaged file is refused rather
  // than changed by this command.
  db.OnNeedRepair = [&needsRepair](TVDBDatabase&, bool& repair) {
    needsRepair = true;
    repair = false;
  };
  try {
    db.Open();
  } catch (const EVDBException& e) {
    throw TCopyFailure{file, FailureText(e, passwordGiven)};
  }
  if (needsRepair) {
    db.Close();
    throw TCopyFailure{file, "the file is damaged or was not closed properly; repair it first"};
  }
}

bool SameFile(const std::string& a, const std::string& b) {
  std::error_code error;
  // The error_code overload does not throw; a path that cannot be examined compares as not
  // equivalent.
  return std::filesystem::equivalent(a, b, error);
}

int Copy(const TCopyArgs& args, const std::string& password, const std::string& destPassword,
         bool destPasswordGiven, bool passwordGiven, std::ostream& out, std::ostream& err) {
  TVDBFileSystem* fs = TVDBFileSystem::Default();
  for (const std::string* file : {&args.Source}) {
    if (!fs->FileExists(*file)) throw TCopyFailure{*file, "no such file"};
  }
  const bool destExists = fs->FileExists(args.Dest);
  const bool sameFile = destExists && SameFile(args.Source, args.Dest);
  // UpperObjectName makes the comparison case-insensitive, so copying T onto t in one file is
  // refused too.
  if (sameFile && UpperObjectName(args.As) == UpperObjectName(args.Table))
    throw TCopyFailure{args.Dest, "a table cannot be copied onto itself; give another --as NAME"};

  TVDBDatabase source;
  source.SetDatabaseName("CopySource");
  source.SetDatabaseFileName(args.Source);
  source.SetPassword(password);
  // Only read, unless the copy goes into the same file.
  source.SetReadOnly(!sameFile);
  OpenChecked(source, args.Source, passwordGiven);
  if (!source.TableExists(args.Table))
    throw TCopyFailure{args.Source, "no table '" + Shown(args.Table) + "'"};

  // Without --dest-password, an existing destination is opened with an empty password and a new
  // one gets the source's password; within one file the source's password is always used.
  std::string destPass = destPasswordGiven ? destPassword : destExists ? "" : source.Password();
  if (sameFile) destPass = source.Password();
  TVDBDatabase dest;
  dest.SetDatabaseName("CopyDest");
  dest.SetDatabaseFileName(args.Dest);
  dest.SetPassword(destPass);
  bool created = false;
  if (!destExists) {
    // A new destination takes the source's cipher, page size, extent and connection limit.
    dest.SetCryptoAlgorithm(source.CryptoAlgorithm());
    dest.SetPageSize(source.PageSize());
    dest.SetPageCountInExtent(source.PageCountInExtent());
    dest.SetMaxConnections(source.MaxConnections());
    try {
      dest.CreateDatabase();
    } catch (const EVDBException& e) {
      // Passed as given, so a password error here reads "wrong password" rather than asking for
      // one.
      throw TCopyFailure{args.Dest, FailureText(e, true)};
    }
    created = true;
  }
  // Open for the whole copy: the copy's own connection is then not the file's only one, and its
  // open leaves the scratch table of this copy alone.
  if (!sameFile) OpenChecked(dest, args.Dest, destPasswordGiven || created);
  // A destination created just now has no table to replace; within one file the source connection
  // is asked, otherwise the destination's.
  const bool replace =
      !created && (sameFile ? source.TableExists(args.As) : dest.TableExists(args.As));
  if (replace && !args.Overwrite)
    throw TCopyFailure{args.Dest,
                       "a table '" + Shown(args.As) + "' exists; give --overwrite to replace it"};

  // CopyTable fills a scratch table and gives it the name only once it is complete, putting a
  // replaced table aside until then: a crash never leaves a half-filled table under the name
  // (the next open deletes the scratch table or puts the aside table back).
  TVDBTable table;
  table.SetDatabase(&source);
  table.SetTableName(args.Table);
  // Progress goes only to a real terminal on standard error, redrawn only when the whole percent
  // changes.
  const bool terminal = &err == &std::cerr && ::isatty(STDERR_FILENO);
  int shown = -1;
  table.OnCopyProgress = [&](TVDBTable&, double percent, bool&) {
    if (!terminal || static_cast<int>(percent) == shown) return;
    shown = static_cast<int>(percent);
    err << "\rCopying " << Shown(args.Table) << ": " << shown << "%" << std::flush;
  };
  std::string log;
  bool go = true;
  try {
    table.CopyTable(args.As, log, 100, 0, true, replace, false, destPass, args.Dest, go);
    // Forty spaces blank the progress line, and the cursor returns to its start.
    if (terminal) err << "\r" << std::string(40, ' ') << "\r" << std::flush;
  } catch (const EVDBException& e) {
    if (terminal) err << "\n";
    source.Close();
    dest.Close();
    // Only a file this run created is deleted, so a failed copy leaves no new destination; a
    // failure while deleting is swallowed so that the copy's own error is reported.
    if (created) {
      try {
        dest.DeleteDatabase();
      } catch (const EVDBException&) {
      }
    }
    throw TCopyFailure{args.Dest, FailureText(e, destPasswordGiven)};
  }
  TVDBTable result;
  // Opened on the connection that holds the copy, to report its record count.
  result.SetDatabase(sameFile ? &source : &dest);
  result.SetTableName(args.As);
  result.Open();
  out << "Copied table " << Shown(args.Table) << " of " << args.Source << " into " << Shown(args.As)
      << " of " << args.Dest << ": " << result.RecordCount() << " records\n";
  return kExitOk;
}

}  // namespace

int CopyTableCommand(const std::vector<std::string>& args, std::istream& in, std::ostream& out,
                     std::ostream& err) {
  std::string problem;
  const std::optional<TCopyArgs> parsed = ParseCopyArgs(args, &problem);
  if (!parsed) {
    err << "quillpad-cli: " << problem << "\n" << kCopyUsage;
    return kExitUsage;
  }
  // Read in this fixed order whatever the argument order, so with both given as "-" the first line
  // of standard input is the source password and the second the destination's.
  const std::string password = parsed->Password ? ReadPassword(*parsed->Password, in) : "";
  const std::string destPassword =
      parsed->DestPassword ? ReadPassword(*parsed->DestPassword, in) : "";
  try {
    return Copy(*parsed, password, destPassword, parsed->DestPassword.has_value(),
                parsed->Password.has_value(), out, err);
  } catch (const TCopyFailure& failure) {
    err << "quillpad-cli: " << failure.File << ": " << failure.Text << "\n";
    return kExitFailure;
  } catch (const std::exception& e) {
    err << "quillpad-cli: " << Shown(e.what()) << "\n";
    return kExitFailure;
  }
}

}  // namespace qp::cli
