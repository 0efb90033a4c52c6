#include "shell/info_bar.h"

#include <QDesktopServices>
#include <QMouseEvent>

#include "shell/built_in_texts.h"

namespace qp {

namespace {

constexpr int kSlideStepMs = 50;
constexpr int kSlidePixels = 2;
constexpr int kOpenHeight = 20;

}  // namespace

namespace {

// The label asks for no width of its own: the bar gives it all of its width, and the text wraps
// within it. Its height is set by the slide.
class TInfoLabel : public QLabel {
 public:
  using QLabel::QLabel;
  QSize sizeHint() const override { return {1, QLabel::sizeHint().height()}; }
  QSize minimumSizeHint() const override { return {1, QLabel::minimumSizeHint().height()}; }
};

}  // namespace

TInfoBar::TInfoBar(QWidget* parent) : QToolBar(parent), FLabel(new TInfoLabel(this)) {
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
  // A long message must never widen the window; it wraps onto a further line instead.
  FLabel->setWordWrap(true);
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
  if (number == kReplaceCountMessage) {
    QString text = TBuiltInTexts::Text(kTextReplaceCount, FLanguage);
    const qsizetype d = text.indexOf(QLatin1String("%d"));
    if (d >= 0) text.replace(d, 2, QString::number(FCount));
    const qsizetype e = text.indexOf(QLatin1String("%s"));
    if (e >= 0) text.replace(e, 2, ReplacementEnding(FCount, FLanguage));
    return text;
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
    setToolTip(MessageText(number));
    FMessage = number;
  }
  FHeight = kSlidePixels;
  FLabel->setFixedHeight(FHeight);
  show();
  FTimer.start();
}

void TInfoBar::ShowReplaceCount(int count) {
  if (FClosing) return;
  FCount = count;
  ShowInfoMsg(kReplaceCountMessage);
}

int TInfoBar::OpenHeight() const {
  const int width = FLabel->width() > 1 ? FLabel->width() : std::max(1, this->width() - 10);
  return std::max(kOpenHeight, FLabel->heightForWidth(width));
}

void TInfoBar::resizeEvent(QResizeEvent* event) {
  QToolBar::resizeEvent(event);
  // A narrower window wraps the text onto more lines; a fully open bar follows at once.
  if (!FTimer.isActive() && FHeight >= kOpenHeight && FHeight != OpenHeight()) {
    FHeight = OpenHeight();
    FLabel->setFixedHeight(FHeight);
  }
}

void TInfoBar::HideInfoMsg(int number) {
  if (number != 0 && number != FMessage) return;
  FTimer.stop();
  hide();
}

void TInfoBar::SlideStep() {
  const int open = OpenHeight();  // at least one line
  // One line opens in 2-pixel steps; a wrapped message in as many steps (about half a second).
  FHeight += std::max(kSlidePixels,
                      (open + kOpenHeight / kSlidePixels - 1) / (kOpenHeight / kSlidePixels));
  if (FHeight >= open) {
    FHeight = open;
    FTimer.stop();
  }
  FLabel->setFixedHeight(FHeight);
}

void TInfoBar::mouseReleaseEvent(QMouseEvent* event) {
  if (FMessage == kNewVersionMessage && event->button() == Qt::LeftButton) {
    emit NewVersionClicked();
    QDesktopServices::openUrl(kMakerPage);
  }
  HideInfoMsg(0);
  event->accept();
}

}  // namespace qp
