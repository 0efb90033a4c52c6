// The status bar (`StatusBar`): the caret's line and column counted through table cells, the
// typing mode, five state icons and the notebook's file name, elided in the middle. Line and
// column follow the editor's caret: a caret move schedules one update for the next pass of the
// event loop, and an update in progress ignores further moves (no re-entry). `TBusyScope` marks a
// long operation: busy icon, wait cursor and a disabled window, undone on every way out.
// UI thread only.
#pragma once

#include <QLabel>
#include <QPointer>
#include <QStatusBar>

class QMenu;
class QTextEdit;
class QToolButton;

namespace qp {

// A label that shows its text shortened with an ellipsis in the middle when it does not fit.
class TElidedLabel : public QLabel {
  Q_OBJECT

 public:
  explicit TElidedLabel(QWidget* parent = nullptr);
  void SetFullText(const QString& text);
  QString FullText() const { return FFullText; }

 protected:
  void resizeEvent(QResizeEvent* event) override;

 private:
  void Elide();
  QString FFullText;
};

class TStatusBar : public QStatusBar {
  Q_OBJECT

 public:
  TStatusBar(const QString& programDir, QWidget* parent = nullptr);

  // The editor whose caret the bar follows; Ins typed into it toggles the typing mode.
  void AttachEditor(QTextEdit* editor);
  void SetLanguage(int language);

  void SetReadOnly(bool on);
  void SetAttachments(bool on);
  void SetMultiUser(bool on);
  void SetPortable(bool on);
  // Counted: the busy icon shows until every SetBusy(true) is matched by SetBusy(false).
  void SetBusy(bool on);
  // The notebook's file name or a progress text.
  void SetLabelText(const QString& text);

  // Insert/overwrite typing mode of the editor; not stored.
  void ToggleOverwrite();
  // Updates line and column now.
  void UpdatePosition();
  // Fills the line item's menu with the word, paragraph and character counts.
  void FillCounts();

  QToolButton* LineNoStatusBarItem() const { return FLineItem; }
  QLabel* ColumnStatusBarItem() const { return FColumnItem; }
  QToolButton* InsertStatusBarItem() const { return FInsertItem; }
  QLabel* ReadOnlyItem() const { return FReadOnlyItem; }
  QLabel* BusyItem() const { return FBusyItem; }
  QToolButton* AttachItem() const { return FAttachItem; }
  QLabel* MultiUserItem() const { return FMultiUserItem; }
  QLabel* PortableItem() const { return FPortableItem; }
  TElidedLabel* StatusBarLabel() const { return FLabel; }
  QMenu* CountsMenu() const { return FCountsMenu; }
  int UpdateCount() const { return FUpdates; }

 signals:
  // A click on the attachments icon: show the attachment panel.
  void AttachClicked();

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void ScheduleUpdate();
  void ShowMode();
  QLabel* NewIcon(const QString& programDir, const char* name, const char* icon);

  QPointer<QTextEdit> FEditor;
  QPointer<QObject> FEditorObject;
  int FLanguage = 0;
  int FBusy = 0;
  int FUpdates = 0;
  bool FScheduled = false;
  bool FUpdating = false;
  int FLine = 1, FLineCount = 1, FColumn = 1;

  QToolButton* FLineItem;
  QMenu* FCountsMenu;
  QLabel* FColumnItem;
  QToolButton* FInsertItem;
  QLabel* FReadOnlyItem;
  QLabel* FBusyItem;
  QToolButton* FAttachItem;
  QLabel* FMultiUserItem;
  QLabel* FPortableItem;
  TElidedLabel* FLabel;
};

// A long operation in progress: the busy icon, the wait cursor and a disabled window from
// construction to destruction, whichever way the scope is left (exceptions included).
class TBusyScope {
 public:
  TBusyScope(QWidget* window, TStatusBar* bar);
  ~TBusyScope();
  TBusyScope(const TBusyScope&) = delete;
  TBusyScope& operator=(const TBusyScope&) = delete;

 private:
  QPointer<QWidget> FWindow;
  QPointer<TStatusBar> FBar;
  bool FWasEnabled;
};

}  // namespace qp
