/*
 * Implements the progress dialog: a centred caption above a bar with no text, shown non-modally.
 * The expected sequence is Start, then any number of SetPosition calls, then Finish. Start and
 * SetPosition each process pending events, excluding user input, so the window repaints while the
 * operation keeps the UI thread busy. Close requests and Escape are refused.
 */
#include "shell/progress_window.h"

#include <QApplication>
#include <QCloseEvent>
#include <QKeyEvent>
#include <QLabel>
#include <QProgressBar>
#include <QVBoxLayout>

namespace qp {

TProgress::TProgress(QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint) {
  setObjectName("TProgress");
  setWindowTitle("Vesk Quillpad");
  setWindowModality(Qt::NonModal);
  auto* layout = new QVBoxLayout(this);
  FLabel = new QLabel;
  FLabel->setObjectName("ProgressCaption");
  FLabel->setAlignment(Qt::AlignCenter);
  FBar = new QProgressBar;
  FBar->setTextVisible(false);
  layout->addWidget(FLabel);
  layout->addWidget(FBar);
  setMinimumWidth(320);
}

void TProgress::Start(const QString& caption) {
  FLabel->setText(caption);
  FBar->setRange(0, 100);
  FBar->setValue(0);
  show();
  raise();
  // The operation runs on this thread: let the window paint before it starts.
  QApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
}

void TProgress::SetPosition(int position, int maximum) {
  if (maximum <= 0) {
    // An equal minimum and maximum of 0 makes QProgressBar show its busy animation instead of a
    // fill.
    FBar->setRange(0, 0);
  } else {
    FBar->setRange(0, maximum);
    // Out-of-range positions are pinned to the range: position 150 with maximum 100 shows a full
    // bar.
    FBar->setValue(std::clamp(position, 0, maximum));
  }
  QApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
}

void TProgress::Finish() { hide(); }

QString TProgress::Caption() const { return FLabel->text(); }
int TProgress::Position() const { return FBar->value(); }

void TProgress::closeEvent(QCloseEvent* event) {
  // Only the operation ends the window.
  event->ignore();
}

void TProgress::keyPressEvent(QKeyEvent* event) {
  if (event->key() == Qt::Key_Escape) return;  // no cancelling half way through a rebuild
  QDialog::keyPressEvent(event);
}

}  // namespace qp
