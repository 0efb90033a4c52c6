// TProgress: the small window that shows what a long notebook operation (repair, compaction,
// format upgrade) is doing while the main window is disabled: a caption and a bar. It has no
// buttons; the operation ends it. UI thread only.
#pragma once

#include <QDialog>

class QLabel;
class QProgressBar;

namespace qp {

class TProgress : public QDialog {
  Q_OBJECT

 public:
  explicit TProgress(QWidget* parent = nullptr);

  // Shows the window with `caption` and an empty bar, and paints it at once.
  void Start(const QString& caption);
  // Moves the bar; a maximum of 0 or less shows a busy bar.
  void SetPosition(int position, int maximum);
  void Finish();

  QString Caption() const;
  int Position() const;

 protected:
  void closeEvent(QCloseEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;

 private:
  QLabel* FLabel;
  QProgressBar* FBar;
};

}  // namespace qp
