/*
 * Shows the desktop's file dialog set up from a TFileChoice and returns the first selected path,
 * or an empty string on cancel. WithVikExtension then fixes the extension of a chosen name.
 */
#include "shell/file_choice.h"

#include <QFileDialog>
#include <QFileInfo>

namespace qp {

QString ChooseNotebookFile(QWidget* parent, const TFileChoice& choice) {
  QFileDialog dialog(parent, choice.Title, QString(), choice.Filter);
  dialog.setAcceptMode(choice.Save ? QFileDialog::AcceptSave : QFileDialog::AcceptOpen);
  dialog.setFileMode(choice.Save ? QFileDialog::AnyFile : QFileDialog::ExistingFile);
  dialog.setDefaultSuffix("vik");
  dialog.selectFile(choice.ProposedName);
  if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return {};
  return dialog.selectedFiles().constFirst();
}

QString WithVikExtension(const QString& chosen) {
  const QString name = QFileInfo(chosen).fileName();
  const int dot = name.lastIndexOf('.');
  // Only the file name is examined, so dots in folder names do not count. The comparison is
  // case-sensitive: "a.VIK" becomes "a.VIK.vik".
  if (dot >= 0 && name.mid(dot) == QLatin1String(".vik")) return chosen;
  return chosen + ".vik";
}

}  // namespace qp
