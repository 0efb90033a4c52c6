/*
 * Builds the status bar under the editor: a line and line-count button with a counts menu, a
 * column label, an insert/overwrite toggle, icon indicators and an elided message label.
 * AttachEditor ties the bar to one QTextEdit; caret and text changes schedule a single queued
 * position update. An event filter on the editor handles the Insert key and typing in overwrite
 * mode before a line separator. Texts come from TBuiltInTexts in the language set by SetLanguage,
 * and TBusyScope marks a stretch of work with the busy icon, a wait cursor and a disabled window.
 */
#include "shell/status_bar.h"

#include <QApplication>
#include <QKeyEvent>
#include <QMenu>
#include <QTextBlock>
#include <QTextEdit>
#include <QToolButton>

#include "document/document_facts.h"
#include "shell/built_in_texts.h"
#include "shell/program_icons.h"

namespace qp {

namespace {

// Fills a %d-placeholder text from left to right.
QString FillNumbers(QString text, std::initializer_list<int> numbers) {
  for (int n : numbers) {
    const qsizetype at = text.indexOf(QLatin1String("%d"));
    if (at < 0) break;
    text.replace(at, 2, QString::number(n));
  }
  return text;
}

}  // namespace

TElidedLabel::TElidedLabel(QWidget* parent) : QLabel(parent) {
  setTextFormat(Qt::PlainText);
  // The Ignored horizontal policy lets the layout shrink the label below its text width, and Elide
  // then shortens the text to the room given.
  setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
  setMinimumWidth(20);
}

void TElidedLabel::SetFullText(const QString& text) {
  FFullText = text;
  setToolTip(text);
  Elide();
}

void TElidedLabel::resizeEvent(QResizeEvent* event) {
  QLabel::resizeEvent(event);
  Elide();
}

void TElidedLabel::Elide() {
  const int room = contentsRect().width();
  // Before the first layout the width can be 0, so the full text is shown until a resize elides
  // it.
  setText(room > 0 ? fontMetrics().elidedText(FFullText, Qt::ElideMiddle, room) : FFullText);
}

TStatusBar::TStatusBar(const QString& programDir, QWidget* parent) : QStatusBar(parent) {
  setObjectName("StatusBar");
  setSizeGripEnabled(true);
  // Separators between the items, in the palette's (and so the skin's) line colour.
  setStyleSheet("QStatusBar::item { border: none; border-right: 1px solid palette(mid); }");
  FLineItem = new QToolButton;
  FLineItem->setObjectName("LineNoStatusBarItem");
  FLineItem->setAutoRaise(true);
  FLineItem->setPopupMode(QToolButton::InstantPopup);
  FCountsMenu = new QMenu(FLineItem);
  FCountsMenu->setObjectName("CountsMenu");
  FLineItem->setMenu(FCountsMenu);
  connect(FCountsMenu, &QMenu::aboutToShow, this, &TStatusBar::FillCounts);
  FColumnItem = new QLabel;
  FColumnItem->setObjectName("ColumnStatusBarItem");
  FInsertItem = new QToolButton;
  FInsertItem->setObjectName("InsertStatusBarItem");
  FInsertItem->setAutoRaise(true);
  connect(FInsertItem, &QToolButton::clicked, this, &TStatusBar::ToggleOverwrite);
  FReadOnlyItem = NewIcon(programDir, "ReadOnlyItem", "readonly");
  FBusyItem = NewIcon(programDir, "BusyItem", "busy");
  FAttachItem = new QToolButton;
  FAttachItem->setObjectName("AttachItem");
  FAttachItem->setAutoRaise(true);
  FAttachItem->setIcon(ProgramIcon(programDir, "attach"));
  FAttachItem->setIconSize(QSize(16, 16));
  FAttachItem->setVisible(false);
  connect(FAttachItem, &QToolButton::clicked, this, &TStatusBar::AttachClicked);
  FMultiUserItem = NewIcon(programDir, "MultiUserItem", "multiuser");
  FPortableItem = NewIcon(programDir, "PortableItem", "portable");
  FLabel = new TElidedLabel;
  FLabel->setObjectName("StatusBarLabel");

  // Left to right, each item framed apart from its neighbours.
  QWidget* items[] = {FLineItem, FColumnItem, FInsertItem,    FReadOnlyItem,
                      FBusyItem, FAttachItem, FMultiUserItem, FPortableItem};
  for (QWidget* item : items) addWidget(item);
  addWidget(FLabel, 1);
  // Language 0 fills every text and tooltip once, so no item is blank before the first SetLanguage
  // call.
  SetLanguage(0);
}

QLabel* TStatusBar::NewIcon(const QString& programDir, const char* name, const char* icon) {
  auto* label = new QLabel;
  label->setObjectName(name);
  label->setPixmap(ProgramIcon(programDir, icon).pixmap(16, 16));
  label->setVisible(false);
  return label;
}

void TStatusBar::AttachEditor(QTextEdit* editor) {
  // The previous editor's connections to this bar and the filter are removed, so an editor that is
  // no longer attached stops moving the numbers.
  if (FEditor) {
    FEditor->disconnect(this);
    FEditor->removeEventFilter(this);
  }
  FEditor = editor;
  // The editor is stored a second time as the object that eventFilter compares against.
  FEditorObject = editor;
  if (!editor) return;
  editor->installEventFilter(this);
  connect(editor, &QTextEdit::cursorPositionChanged, this, &TStatusBar::ScheduleUpdate);
  connect(editor, &QTextEdit::textChanged, this, &TStatusBar::ScheduleUpdate);
  ShowMode();
  UpdatePosition();
}

void TStatusBar::SetLanguage(int language) {
  FLanguage = language;
  FReadOnlyItem->setToolTip(TBuiltInTexts::Text(kTextReadOnlyHint, language));
  FBusyItem->setToolTip(TBuiltInTexts::Text(kTextBusyHint, language));
  FAttachItem->setToolTip(TBuiltInTexts::Text(kTextAttachHint, language));
  FMultiUserItem->setToolTip(TBuiltInTexts::Text(kTextMultiUserHint, language));
  FPortableItem->setToolTip(TBuiltInTexts::Text(kTextPortableHint, language));
  FLineItem->setText(FillNumbers(TBuiltInTexts::Text(kTextLineOf, language), {FLine, FLineCount}));
  FColumnItem->setText(TBuiltInTexts::Text(kTextColumn, language) + ' ' + QString::number(FColumn));
  ShowMode();
}

void TStatusBar::SetReadOnly(bool on) { FReadOnlyItem->setVisible(on); }
void TStatusBar::SetAttachments(bool on) { FAttachItem->setVisible(on); }
void TStatusBar::SetMultiUser(bool on) { FMultiUserItem->setVisible(on); }
void TStatusBar::SetPortable(bool on) { FPortableItem->setVisible(on); }

void TStatusBar::SetBusy(bool on) {
  // A counter rather than a flag: nested TBusyScopes keep the icon until the last one ends, and it
  // never drops below zero; on, on, off leaves 1 and the icon shown.
  FBusy = std::max(0, FBusy + (on ? 1 : -1));
  FBusyItem->setVisible(FBusy > 0);
}

void TStatusBar::SetLabelText(const QString& text) { FLabel->SetFullText(text); }

void TStatusBar::ToggleOverwrite() {
  if (!FEditor) return;
  FEditor->setOverwriteMode(!FEditor->overwriteMode());
  ShowMode();
}

void TStatusBar::ShowMode() {
  const bool overwrite = FEditor && FEditor->overwriteMode();
  FInsertItem->setText(TBuiltInTexts::Text(overwrite ? kTextOverwrite : kTextInsert, FLanguage));
}

void TStatusBar::ScheduleUpdate() {
  // Several changes in one event-loop pass, such as a paste firing both textChanged and
  // cursorPositionChanged, collapse into one queued UpdatePosition.
  if (FUpdating || FScheduled) return;
  FScheduled = true;
  QMetaObject::invokeMethod(
      this, [this] { UpdatePosition(); }, Qt::QueuedConnection);
}

void TStatusBar::UpdatePosition() {
  // Cleared first, so a change made while this runs can schedule the next update.
  FScheduled = false;
  if (FUpdating || !FEditor) return;
  FUpdating = true;  // a caret move caused by the update itself is not followed
  ++FUpdates;
  const TLinePosition pos = LinePosition(*FEditor->document(), FEditor->textCursor().position());
  FLine = pos.Line;
  FLineCount = pos.LineCount;
  FColumn = pos.Column;
  FLineItem->setText(FillNumbers(TBuiltInTexts::Text(kTextLineOf, FLanguage), {FLine, FLineCount}));
  FColumnItem->setText(TBuiltInTexts::Text(kTextColumn, FLanguage) + ' ' +
                       QString::number(FColumn));
  FUpdating = false;
}

void TStatusBar::FillCounts() {
  FCountsMenu->clear();
  // With no editor attached, every row of the menu shows 0.
  const TDocumentCounts counts = FEditor ? CountDocument(*FEditor->document()) : TDocumentCounts{};
  const std::pair<int, int> rows[] = {{kTextWords, counts.Words},
                                      {kTextParagraphs, counts.Paragraphs},
                                      {kTextCharacters, counts.Characters}};
  for (const auto& [key, value] : rows)
    FCountsMenu->addAction(TBuiltInTexts::Text(key, FLanguage) + '\t' + QString::number(value));
}

bool TStatusBar::eventFilter(QObject* watched, QEvent* event) {
  // Compared as objects: the editor may be half destroyed when its last events arrive.
  if (event->type() != QEvent::KeyPress || watched != FEditorObject)
    return QStatusBar::eventFilter(watched, event);
  auto* key = static_cast<QKeyEvent*>(event);
  // Only a bare Insert toggles the mode; with modifiers, for example Shift+Insert, the key goes on
  // to the editor.
  if (key->key() == Qt::Key_Insert && key->modifiers() == Qt::NoModifier) {
    ToggleOverwrite();
    return true;
  }
  // Overwriting stops at the end of a line: before a line break nothing is replaced.
  if (FEditor->overwriteMode() && !key->text().isEmpty() && key->text().at(0).unicode() >= 32 &&
      !(key->modifiers() & (Qt::ControlModifier | Qt::AltModifier)) && !FEditor->isReadOnly()) {
    QTextCursor cursor = FEditor->textCursor();
    // When the next character is a QChar::LineSeparator and nothing is selected, the typed text is
    // inserted in front of it and the key consumed, so the break stays.
    if (!cursor.hasSelection() && !cursor.atBlockEnd() &&
        FEditor->document()->characterAt(cursor.position()) == QChar::LineSeparator) {
      cursor.insertText(key->text());
      FEditor->setTextCursor(cursor);
      return true;
    }
  }
  return QStatusBar::eventFilter(watched, event);
}

TBusyScope::TBusyScope(QWidget* window, TStatusBar* bar)
    : FWindow(window), FBar(bar), FWasEnabled(window && window->isEnabled()) {
  if (FBar) FBar->SetBusy(true);
  // Each constructor pushes one override cursor and each destructor pops one, so nested scopes
  // stay balanced.
  QApplication::setOverrideCursor(Qt::WaitCursor);
  if (FWindow) FWindow->setEnabled(false);
}

TBusyScope::~TBusyScope() {
  if (FWindow) FWindow->setEnabled(FWasEnabled);
  QApplication::restoreOverrideCursor();
  if (FBar) FBar->SetBusy(false);
}

}  // namespace qp
