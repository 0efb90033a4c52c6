// The per-user association of ".vik" files with the program: a shared-mime-info package for
// the type application/x-vesk-quillpad and a desktop entry that opens such files with the
// program, both under the user's XDG data folder. UI thread (runs helper tools synchronously).
#pragma once

#include <QString>

namespace qp {

inline constexpr char kVikMimeType[] = "application/x-vesk-quillpad";
inline constexpr char kVikTypeComment[] = "Vesk Quillpad Database File";
inline constexpr char kDesktopFileName[] = "vesk-quillpad.desktop";

class TFileAssociation {
 public:
  // `dataHome` is the user's XDG data folder (XDG_DATA_HOME, usually ~/.local/share).
  explicit TFileAssociation(QString dataHome);
  static TFileAssociation ForCurrentUser();

  QString MimePackagePath() const;
  QString DesktopEntryPath() const;

  // Writes both files and refreshes the user's MIME and desktop databases when their tools are
  // installed. `iconPath` may be empty. False when a file cannot be written.
  bool Register(const QString& programFile, const QString& iconPath) const;
  // Removes both files; missing files are not an error. False when a file cannot be removed.
  bool Unregister() const;
  // Both files exist and name our type.
  bool IsPresent() const;

  // The desktop entry's Exec value for the program file (quoted and escaped as the desktop
  // entry rules ask), followed by " %f".
  static QString ExecLine(const QString& programFile);

 private:
  void RefreshDatabases(bool makeDefault) const;

  QString FDataHome;
};

}  // namespace qp
