// The program's own window caption (`TitleBar1`), used when SkinnedHeader is on: the window is
// frameless and this bar draws the icon, the caption and the minimise, maximise and close
// buttons in the skin's colours. Dragging it moves the window and its edges resize it through
// the window system (QWindow::startSystemMove/startSystemResize); a double click maximises or
// restores. UI thread only.
#pragma once

#include <QWidget>

class QLabel;
class QToolButton;

namespace qp {

class TTitleBar : public QWidget {
  Q_OBJECT

 public:
  explicit TTitleBar(QWidget* window);

  // Makes `window` frameless with this bar at its top edge and its borders resizable.
  void Install();
  QString Caption() const;
  void ToggleMaximized();

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseDoubleClickEvent(QMouseEvent* event) override;

 private:
  void Refresh();
  Qt::Edges EdgesAt(const QPoint& pos) const;

  QWidget* FWindow;
  QLabel* FIcon;
  QLabel* FCaption;
  QToolButton* FMinimize;
  QToolButton* FMaximize;
  QToolButton* FClose;
};

}  // namespace qp
