#include "opened_notebook.h"

#include <unistd.h>

#include <ostream>

#include "cli_options.h"
#include "engine/base/exception.h"
#include "engine/base/native_errors.h"
#include "engine/chain/database_check.h"
#include "engine/interface/database.h"
#include "store/info_messages.h"

namespace qp::cli {

namespace {

// Whether every connection slot of `file` is held by other programs: the store's opening only
// says that it failed, so the command asks the engine once more for the reason.
bool EverySlotHeld(const std::string& file, const std::string& password) {
  vdb::TVDBDatabase database;
  database.SetDatabaseName("SlotProbe");
  database.SetSilentMode(true);
  database.SetDatabaseFileName(file);
  database.SetPasswordText(password);
  database.SetMultiUser(true);
  database.SetReadOnly(true);
  try {
    database.Open();
  } catch (const vdb::EVDBException& e) {
    return e.NativeError() == vdb::errors::kMaxConnectionsExceeded;
  } catch (const std::exception&) {
    return false;
  }
  database.Close();
  return false;
}

}  // namespace

TOpenedNotebook::TOpenedNotebook(std::string file) : FFile(std::move(file)) {
  TNotebookEvents& events = FNotebook.Events();
  events.ShowMessage = [this](int number) { FShown.insert(number); };
  // The engine asks again only when the password it was given is wrong: the command has no
  // other one to offer.
  events.Password = [this](vdb::TVDBDatabase&) {
    ++FPasswordAsked;
    return false;
  };
}

TOpenedNotebook::~TOpenedNotebook() { FNotebook.CloseForExit(); }

std::unique_ptr<TOpenedNotebook> TOpenedNotebook::Open(const std::string& file,
                                                       const std::string& password,
                                                       TOpenFor purpose, std::ostream& err) {
  const auto fail = [&](const std::string& why) {
    err << "quillpad-cli: " << file << ": " << why << "\n";
    return nullptr;
  };
  vdb::TVDBFileSystem* fs = vdb::TVDBFileSystem::Default();
  if (!fs->FileExists(file)) return fail("no such file");
  try {
    // A foreign or cut-short file gets one plain sentence, not the read error its open gives.
    const std::string unusable = vdb::ProbeDatabaseFile(fs, file);
    if (!unusable.empty()) return fail(unusable);
  } catch (const std::exception& e) {
    return fail(std::string("cannot be read: ") + ForDisplay(e.what()));
  }
  std::unique_ptr<TOpenedNotebook> opened(new TOpenedNotebook(file));
  TNotebook& notebook = opened->FNotebook;
  notebook.Database1().SetDatabaseFileName(file);
  notebook.Database1().SetPasswordText(password);
  // Reading opens the engine's file read-only: no upgrade, no new table, no recovery write.
  if (purpose == TOpenFor::Reading) notebook.Database1().SetReadOnly(true);
  if (!notebook.OpenBase()) {
    if (opened->FPasswordAsked > 0) {
      return fail(password.empty() ? "the notebook is encrypted; give its password with --password"
                                   : "wrong password");
    }
    if (EverySlotHeld(file, password))
      return fail("the notebook is open in another program; close it there first" +
                  std::string(purpose == TOpenFor::Writing ? "; nothing was changed" : ""));
    return fail("cannot open the notebook (damaged, or not a notebook); quillpad-cli check " +
                file + " says more");
  }
  if (purpose == TOpenFor::Writing) {
    const std::string reason = opened->ReadOnlyReason();
    if (!reason.empty()) return fail(reason + "; nothing was changed");
  }
  return opened;
}

std::string TOpenedNotebook::ReadOnlyReason() {
  if (FNotebook.Database1().ReadOnly()) {
    // The engine opens a file read-only when it cannot write it, or when another program holds
    // it for writing.
    if (::access(FFile.c_str(), W_OK) != 0) return "the file is read-only";
    return "the notebook is open in another program; close it there first";
  }
  if (Shown(kMsgCorruption)) {
    return "the notebook is damaged; run quillpad-cli repair " + FFile + " first";
  }
  if (FNotebook.ReadOnlyMode()) {
    return FNotebook.ReadConfig().ReadOnly ? "the notebook is marked read-only"
                                           : "the notebook is read-only";
  }
  return {};
}

std::string TOpenedNotebook::WriteProblem() const {
  if (Shown(kMsgFileLost)) return "the notebook file is gone (deleted or replaced while open)";
  return "the write failed and was undone; the file may be damaged: quillpad-cli check " + FFile +
         " says more";
}

}  // namespace qp::cli
