// A notebook opened for one command of quillpad-cli, the way the window opens it (OpenBase:
// the engine's recovery of an interrupted commit, the layout upgrades of an older notebook, the
// side tables created when missing, the tree loaded), or for reading only, with the engine's
// file opened read-only so that nothing at all is written. What goes wrong is said in one line
// on the error stream: a missing, foreign or cut-short file, a wrong or missing password, a
// file that cannot be opened, and, for writing, a notebook that is read-only (a read-only file,
// one open in another program, one marked read-only, or one whose table is damaged). One
// thread.
#pragma once

#include <iosfwd>
#include <memory>
#include <set>
#include <string>

#include "store/notebook.h"

namespace qp::cli {

enum class TOpenFor { Reading, Writing };

class TOpenedNotebook {
 public:
  // Opens `file` with `password` (UTF-8; empty: none). Returns nothing after writing the
  // reason to `err`.
  static std::unique_ptr<TOpenedNotebook> Open(const std::string& file, const std::string& password,
                                               TOpenFor purpose, std::ostream& err);
  ~TOpenedNotebook();
  TOpenedNotebook(const TOpenedNotebook&) = delete;
  TOpenedNotebook& operator=(const TOpenedNotebook&) = delete;

  TNotebook& Notebook() { return FNotebook; }
  const std::string& File() const { return FFile; }
  // Whether info message `number` was shown since the notebook was opened.
  bool Shown(int number) const { return FShown.count(number) != 0; }
  // Why the last change failed, for one line after "cannot ...: " (the notebook reported
  // message 13 or 14 through its lost-file check).
  std::string WriteProblem() const;

 private:
  explicit TOpenedNotebook(std::string file);
  // Why a notebook opened for writing is read-only; empty when it is not.
  std::string ReadOnlyReason();

  std::string FFile;
  TNotebook FNotebook;
  std::set<int> FShown;
  int FPasswordAsked = 0;
};

}  // namespace qp::cli
