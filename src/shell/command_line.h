// The program's command line: the help request, the two file-association switches, the start
// switches and the notebook to open. Parsing is pure (no file system access). Any thread.
#pragma once

#include <QString>
#include <QStringList>

namespace qp {

enum class TAssociationRequest { None, Register, Unregister };

struct TCommandLine {
  bool Help = false;  // "/?" as the first argument
  TAssociationRequest Association = TAssociationRequest::None;
  bool Startup = false;     // "/startup"
  bool ReadOnly = false;    // "/ro"
  bool NoNotebook = false;  // "/nodb"
  bool Repair = false;      // "/repair"
  QString NotebookPath;     // as given (relative names are resolved by the caller)
};

// `arguments` excludes the program name. The arguments are joined with single spaces (so an
// unquoted name with spaces survives), switches are found without regard to case and removed,
// and what is left up to an unknown switch is the notebook name. A switch counts only as a
// whole word (at the start or after a space, ending at a space or the end): on this system "/"
// also separates the folders of a path, so "/home/robin/notes.vik" holds no "/ro" switch and a
// word like "/x" is an unknown switch only when it has no further "/".
TCommandLine ParseCommandLine(const QStringList& arguments);

// The usage message: an English and a Russian half with the switches and their descriptions in
// aligned columns, lines joined by line feeds.
QString UsageText();

}  // namespace qp
