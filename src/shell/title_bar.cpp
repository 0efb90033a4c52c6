/*
 * Draws a caption bar for a frameless window and supplies the moving, resizing and button
 * behaviour a missing frame would give. The bar is a child of the window and filters the window's
 * own events. Title, icon and state changes refresh the caption, the icon and the maximize button,
 * and presses and moves near the borders become system resizes and size cursors. Presses on the
 * bar itself start a system move, and a double click toggles maximized. Border resizing and size
 * cursors act only once Install has set the frameless flag.
 */
#include "shell/title_bar.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QStyle>
#include <QToolButton>
#include <QWindow>

namespace qp {

namespace {

// Width in pixels, counted inward from each window edge, in which a press resizes.
constexpr int kResizeBorder = 5;

QToolButton* NewButton(const char* name, QStyle::StandardPixmap icon, QWidget* parent) {
  auto* button = new QToolButton(parent);
  button->setObjectName(name);
  button->setAutoRaise(true);
  // No focus, so clicking a caption button leaves keyboard focus in the window's content.
  button->setFocusPolicy(Qt::NoFocus);
  button->setIcon(parent->style()->standardIcon(icon));
  return button;
}

}  // namespace

TTitleBar::TTitleBar(QWidget* window) : QWidget(window), FWindow(window) {
  setObjectName("TitleBar1");
  setAttribute(Qt::WA_StyledBackground);  // the skin paints its background
  FIcon = new QLabel(this);
  FIcon->setObjectName("TitleBarIcon");
  FCaption = new QLabel(this);
  FCaption->setObjectName("TitleBarCaption");
  FMinimize = NewButton("TitleBarMinimize", QStyle::SP_TitleBarMinButton, this);
  FMaximize = NewButton("TitleBarMaximize", QStyle::SP_TitleBarMaxButton, this);
  FClose = NewButton("TitleBarClose", QStyle::SP_TitleBarCloseButton, this);
  auto* layout = new QHBoxLayout(this);
  layout->setContentsMargins(6, 2, 2, 2);
  layout->setSpacing(4);
  layout->addWidget(FIcon);
  layout->addWidget(FCaption, 1);
  layout->addWidget(FMinimize);
  layout->addWidget(FMaximize);
  layout->addWidget(FClose);
  connect(FMinimize, &QToolButton::clicked, FWindow, &QWidget::showMinimized);
  connect(FMaximize, &QToolButton::clicked, this, &TTitleBar::ToggleMaximized);
  connect(FClose, &QToolButton::clicked, FWindow, &QWidget::close);
  // Filtering the window lets the bar see title, icon and state changes and mouse events on the
  // borders. Refresh then copies the current state once.
  FWindow->installEventFilter(this);
  Refresh();
}

void TTitleBar::Install() {
  FWindow->setWindowFlag(Qt::FramelessWindowHint, true);
  // Mouse tracking delivers MouseMove without a pressed button, which the filter needs to change
  // the cursor over the borders.
  FWindow->setMouseTracking(true);
  // A thin border of the window itself stays free of children so that it can be grabbed.
  FWindow->setContentsMargins(kResizeBorder - 2, 0, kResizeBorder - 2, kResizeBorder - 2);
}

QString TTitleBar::Caption() const { return FCaption->text(); }

void TTitleBar::ToggleMaximized() {
  if (FWindow->isMaximized())
    FWindow->showNormal();
  else
    FWindow->showMaximized();
}

void TTitleBar::Refresh() {
  FCaption->setText(FWindow->windowTitle());
  FIcon->setPixmap(FWindow->windowIcon().pixmap(16, 16));
  // While maximized the button shows the restore icon, so it is reset on each WindowStateChange.
  FMaximize->setIcon(style()->standardIcon(FWindow->isMaximized() ? QStyle::SP_TitleBarNormalButton
                                                                  : QStyle::SP_TitleBarMaxButton));
}

// `pos` is in window coordinates. In an 800 by 600 window, (2, 598) gives LeftEdge|BottomEdge and
// (400, 300) gives no edge.
Qt::Edges TTitleBar::EdgesAt(const QPoint& pos) const {
  Qt::Edges edges;
  // A maximized window is never resized, so it gets no edge and no size cursor.
  if (FWindow->isMaximized()) return edges;
  if (pos.x() < kResizeBorder) edges |= Qt::LeftEdge;
  if (pos.x() >= FWindow->width() - kResizeBorder) edges |= Qt::RightEdge;
  if (pos.y() < kResizeBorder) edges |= Qt::TopEdge;
  if (pos.y() >= FWindow->height() - kResizeBorder) edges |= Qt::BottomEdge;
  return edges;
}

bool TTitleBar::eventFilter(QObject* watched, QEvent* event) {
  if (watched != FWindow) return QWidget::eventFilter(watched, event);
  switch (event->type()) {
    case QEvent::WindowTitleChange:
    case QEvent::WindowIconChange:
    case QEvent::WindowStateChange:
      Refresh();
      break;
    case QEvent::MouseButtonPress: {
      // The borders of a frameless window resize it.
      auto* mouse = static_cast<QMouseEvent*>(event);
      const Qt::Edges edges = EdgesAt(mouse->position().toPoint());
      // Only a left press on an edge resizes, and only while the window is frameless and has a
      // native handle. Returning true keeps the window from handling the press as well.
      if (mouse->button() == Qt::LeftButton && edges && FWindow->windowHandle() &&
          (FWindow->windowFlags() & Qt::FramelessWindowHint)) {
        FWindow->windowHandle()->startSystemResize(edges);
        return true;
      }
      break;
    }
    case QEvent::MouseMove: {
      if (!(FWindow->windowFlags() & Qt::FramelessWindowHint)) break;
      const Qt::Edges edges = EdgesAt(static_cast<QMouseEvent*>(event)->position().toPoint());
      // Two edges meeting form a corner and take a diagonal cursor. A lone left or right edge
      // takes the horizontal cursor, and a lone top or bottom edge the vertical one.
      if (edges == (Qt::LeftEdge | Qt::TopEdge) || edges == (Qt::RightEdge | Qt::BottomEdge))
        FWindow->setCursor(Qt::SizeFDiagCursor);
      else if (edges == (Qt::RightEdge | Qt::TopEdge) || edges == (Qt::LeftEdge | Qt::BottomEdge))
        FWindow->setCursor(Qt::SizeBDiagCursor);
      else if (edges & (Qt::LeftEdge | Qt::RightEdge))
        FWindow->setCursor(Qt::SizeHorCursor);
      else if (edges)
        FWindow->setCursor(Qt::SizeVerCursor);
      else
        FWindow->unsetCursor();
      break;
    }
    default:
      break;
  }
  return QWidget::eventFilter(watched, event);
}

void TTitleBar::mousePressEvent(QMouseEvent* event) {
  // The window system drags the window. Without a native handle the press goes to QWidget as
  // usual.
  if (event->button() == Qt::LeftButton && FWindow->windowHandle()) {
    FWindow->windowHandle()->startSystemMove();
    event->accept();
    return;
  }
  QWidget::mousePressEvent(event);
}

void TTitleBar::mouseDoubleClickEvent(QMouseEvent* event) {
  if (event->button() == Qt::LeftButton) ToggleMaximized();
  // Accepted for every button, so a double click on the bar never reaches the window.
  event->accept();
}

}  // namespace qp
