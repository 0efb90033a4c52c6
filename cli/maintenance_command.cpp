/*
 * Rebuilds a notebook file in place for the maintenance commands. RunRebuild checks that the file
 * exists and is a notebook, and opens and closes it once. It then hands the file to
 * RebuildDatabaseComponent with a progress callback and the caller's settings. Engine errors
 * become one line through Explain. TProgressLine keeps one rewritten percentage line on a terminal
 * and erases it when the work ends.
 */
#include "maintenance_command.h"

#include <cerrno>
#include <cmath>
#include <iostream>

#include "cli_options.h"
#include "engine/base/code_page.h"
#include "engine/base/native_errors.h"
#include "engine/chain/database_check.h"
#include "engine/maintenance/database_rebuild.h"

namespace qp::cli::maintenance {
namespace {

bool Mentions(const std::string& text, const char* what) {
  return text.find(what) != std::string::npos;
}

// One line for what went wrong, in the user's words where the cause is known.
std::string Explain(const vdb::EVDBException& e, bool passwordGiven) {
  const std::string text = e.Text();
  switch (e.NativeError()) {
    case vdb::errors::kIncorrectPassword:
      return passwordGiven ? "wrong password"
                           : "the file is encrypted; give its password with --password";
    case vdb::errors::kNotEnoughFreeSpace:
      return "not enough free disk space for the rebuilt copy";
    case vdb::errors::kRebuildFileInUse:
      return "the file is in use";
    default:
      break;
  }
  if (Mentions(text, "locked") || Mentions(text, "in use") ||
      Mentions(text, "Device or resource busy"))
    return "the file is in use by another program";
  if (Mentions(text, "No space left")) return "the disk is full: " + ForDisplay(text);
  return "the file is damaged or cannot be read (" + ForDisplay(text) +
         "); try quillpad-cli repair";
}

class TProgressLine {
 public:
  TProgressLine(std::ostream& err, bool terminal, std::string verb)
      : FErr(err), FTerminal(terminal), FVerb(std::move(verb)) {}
  ~TProgressLine() { Finish(); }
  void SetTable(const std::string& table) { FTable = table; }
  void Show(double percent) {
    if (!FTerminal) return;
    // Rounded to a whole percent and redrawn only when that changes; "\r" with the erase-line
    // escape rewrites the same terminal line.
    const int shown = static_cast<int>(std::lround(percent));
    if (shown == FLast) return;
    FLast = shown;
    FErr << "\r\033[K" << FVerb << " " << shown << "% " << ForDisplay(FTable) << std::flush;
  }
  void Finish() {
    // Erases only if something was drawn; resetting FLast makes a second call, such as the
    // destructor's, do nothing.
    if (FTerminal && FLast >= 0) FErr << "\r\033[K" << std::flush;
    FLast = -1;
  }

 private:
  std::ostream& FErr;
  bool FTerminal;
  std::string FVerb;
  std::string FTable;
  int FLast = -1;
};

}  // namespace

int RunRebuild(const std::string& file, const std::string& password, std::ostream& out,
               std::ostream& err, bool terminal, const std::string& verb,
               const std::function<void(vdb::TVDBRebuildOptions&)>& settings) {
  vdb::TVDBFileSystem* fs = vdb::TVDBFileSystem::Default();
  const std::string prefix = "quillpad-cli: " + file + ": ";
  if (!fs->FileExists(file)) {
    err << prefix << "no such file\n";
    return kExitFailure;
  }
  const std::string foreign = vdb::ProbeDatabaseFile(fs, file);
  if (!foreign.empty()) {
    err << prefix << ForDisplay(foreign) << "\n";
    return kExitFailure;
  }
  vdb::TVDBDatabase db;
  db.SetDatabaseName("quillpad-cli");
  db.SetDatabaseFileName(file);
  db.SetPasswordText(password);
  db.SetSilentMode(true);
  db.SetFileWaits(3, 50, -1);
  TProgressLine progress(err, terminal, verb + " " + file);
  std::string log;
  bool done = false;
  try {
    // The file must open as it is before anything is written.
    db.Open();
    db.Close();
    done = vdb::RebuildDatabaseComponent(
        db, {{}, [&](vdb::TVDBDatabase&, double percent, bool&) { progress.Show(percent); }, {}},
        file, false, log, [&](vdb::TVDBRebuildOptions& options) {
          options.TableStarted = [&](const std::string& table) { progress.SetTable(table); };
          if (settings) settings(options);
        });
  } catch (const vdb::EVDBException& e) {
    progress.Finish();
    // An empty password counts as not given, which chooses the wording of a password error.
    err << prefix << Explain(e, !password.empty()) << "\n";
    return kExitFailure;
  } catch (const std::exception& e) {
    progress.Finish();
    err << prefix << ForDisplay(e.what()) << "\n";
    return kExitFailure;
  }
  progress.Finish();
  // A rebuild that returns false without throwing gives its reason in the log.
  if (!done) {
    err << prefix << "not rebuilt: " << ForDisplay(log) << "\n";
    return kExitFailure;
  }
  out << verb << " " << file << ": done\n";
  return kExitOk;
}

}  // namespace qp::cli::maintenance
