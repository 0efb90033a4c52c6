#include "shell/info_bar.h"

#include <QMouseEvent>

#include "shell/built_in_texts.h"

namespace qp {

namespace {

constexpr int kSlideStepMs = 50;
constexpr int kSlidePixels = 2;
constexpr int kOpenHeight = 20;

}  // namespace

TInfoBar::TInfoBar(QWidget* parent) : QToolBar(parent), FLabel(new QLabel(this)) {
  setObjectName("Infobar");
  setWindowTitle("Infobar");
  setMovable(false);
  setFloatable(false);
  setAllowedAreas(Qt::BottomToolBarArea);
  toggleViewAction()->setVisible(false);
  setContextMenuPolicy(Qt::PreventContextMenu);
  // Light yellow (Windows colour 0x80FFFF), blue bold 15-pixel text.
  setStyleSheet(
      "QToolBar#Infobar { background: #FFFF80; border: none; border-top: 1px solid #D8D480;"
      " padding: 1px 4px; }");
  QFont font("Tahoma");
  font.setPixelSize(15);
  font.setBold(true);
  FLabel->setFont(font);
  FLabel->setStyleSheet("color: #0000FF; background: transparent;");
  FLabel->setObjectName("InfobarLabel1");
  FLabel->setCursor(Qt::PointingHandCursor);
  FLabel->setAttribute(Qt::WA_TransparentForMouseEvents);
  // A long message must never widen the window; it is cut at the window's edge instead.
  FLabel->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
  FLabel->setMinimumWidth(1);
  addWidget(FLabel);
  FTimer.setInterval(kSlideStepMs);
  connect(&FTimer, &QTimer::timeout, this, &TInfoBar::SlideStep);
  hide();
}

QString TInfoBar::MessageText(int number) const {
  if (number == kNewVersionMessage) {
    return " " + TBuiltInTexts::Text(kTextNewVersion, FLanguage) + " " + FNewVersion + " (" +
           TBuiltInTexts::Text(kTextMoreInfo, FLanguage) + ")";
  }
  return TBuiltInTexts::Text(InfoMessageKey(number), FLanguage);
}

void TInfoBar::ShowInfoMsg(int number) {
  if (FClosing) return;
  if (number == 0) {
    if (isHidden()) return;
    number = FMessage;
  }
  if (number >= 1 && number <= kInfoMessageCount) {
    FLabel->setText(" " + MessageText(number));
    // The bar is cut at the window's edge; the whole message stays readable on hover.
    setToolTip(MessageText(number));
    FMessage = number;
  }
  FHeight = kSlidePixels;
  FLabel->setFixedHeight(FHeight);
  show();
  FTimer.start();
}

void TInfoBar::HideInfoMsg(int number) {
  if (number != 0 && number != FMessage) return;
  FTimer.stop();
  hide();
}

void TInfoBar::SlideStep() {
  FHeight += kSlidePixels;
  FLabel->setFixedHeight(FHeight);
  if (FHeight >= kOpenHeight) FTimer.stop();
}

void TInfoBar::mouseReleaseEvent(QMouseEvent* event) {
  if (FMessage == kNewVersionMessage && event->button() == Qt::LeftButton) emit NewVersionClicked();
  HideInfoMsg(0);
  event->accept();
}

}  // namespace qp
