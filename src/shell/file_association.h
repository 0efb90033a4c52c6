// The per-user association of ".vik" files with the program: a shared-mime-info package for
// the type application/x-vesk-quillpad and a desktop entry that opens such files with the
// program, both under the user's XDG data folder, and the default-application line that
// `xdg-mime default` adds to the user's mimeapps.list. UI thread (runs helper tools
// synchronously).
#pragma once

#include <QString>

namespace qp {

inline constexpr char kVikMimeType[] = "application/x-vesk-quillpad";
inline constexpr char kVikTypeComment[] = "Vesk Quillpad Database File";
inline constexpr char kDesktopFileName[] = "vesk-quillpad.desktop";

class TFileAssociation {
 public:
  // `dataHome` is the user's XDG data folder (XDG_DATA_HOME, usually ~/.local/share),
  // `configHome` the XDG config folder that holds mimeapps.list (usually ~/.config).
  explicit TFileAssociation(QString dataHome, QString configHome = QString());
  static TFileAssociation ForCurrentUser();

  QString MimePackagePath() const;
  QString DesktopEntryPath() const;

  // Writes both files and refreshes the user's MIME and desktop databases when their tools are
  // installed. `iconPath` may be empty. False when a file cannot be written; `error` then says
  // why in one line.
  bool Register(const QString& programFile, const QString& iconPath,
                QString* error = nullptr) const;
  // Removes both files and our default-application entries from mimeapps.list; missing files
  // are not an error. False, with the reason in `error`, when something cannot be removed.
  bool Unregister(QString* error = nullptr) const;
  QString MimeAppsListPath() const;
  // Both files exist and name our type.
  bool IsPresent() const;

  // The desktop entry's Exec value for the program file (quoted and escaped as the desktop
  // entry rules ask), followed by " %f".
  static QString ExecLine(const QString& programFile);

 private:
  void RefreshDatabases(bool makeDefault) const;

  bool RemoveMimeAppsEntries(QString* error) const;

  QString FDataHome;
  QString FConfigHome;
};

}  // namespace qp
