// The information bar: a one-line bar at the bottom of the main window that reports conditions
// by message number (1–25) instead of message boxes. It slides open in 2-pixel steps every
// 50 ms and hides on a click or Esc (the window passes Esc on). A message wider than the window
// wraps onto further lines. A left click on the new-version notice (21) opens the maker's page.
// UI thread only.
#pragma once

#include <QLabel>
#include <QTimer>
#include <QToolBar>
#include <QUrl>

namespace qp {

// The maker's page opened from the new-version notice.
inline const QUrl kMakerPage{QStringLiteral("https://www.vesksoftware.com/quillpad/")};

class TInfoBar : public QToolBar {
  Q_OBJECT

 public:
  explicit TInfoBar(QWidget* parent = nullptr);

  // Number 0 re-shows the current message in the current language (after a language change)
  // and does nothing while the bar is hidden; numbers outside 1–25 keep the old caption.
  void ShowInfoMsg(int number);
  // Message 5 with the number of replacements made.
  void ShowReplaceCount(int count);
  // Number 0 hides whatever is shown; n hides the bar only while message n is shown.
  void HideInfoMsg(int number);

  void SetLanguage(int language) { FLanguage = language; }
  void SetNewVersionText(const QString& text) { FNewVersion = text; }
  // Once the exit sequence has begun no message is shown.
  void SetClosing(bool closing) { FClosing = closing; }

  int CurrentMessage() const { return FMessage; }
  QString Caption() const { return FLabel->text(); }
  int LabelHeight() const { return FHeight; }
  // The height the label slides to: one line (20 pixels), more when the text wraps.
  int OpenHeight() const;
  bool IsSliding() const { return FTimer.isActive(); }

 signals:
  // Left click on message 21 (the new version notice).
  void NewVersionClicked();

 protected:
  void mouseReleaseEvent(QMouseEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;

 private:
  QString MessageText(int number) const;
  void SlideStep();

  QLabel* FLabel;
  QTimer FTimer;  // Timer4 of the slide-in
  int FMessage = 0;
  int FCount = 0;  // the replacement count of message 5
  int FHeight = 0;
  int FLanguage = 0;
  bool FClosing = false;
  QString FNewVersion;
};

}  // namespace qp
