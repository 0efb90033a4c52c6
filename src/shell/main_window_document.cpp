// TVeskQuillpad's binding of the current section: the editor, the bars and the tree are handed
// to TCurrentSection as hooks; the window's events (selection, Ctrl+S, losing the foreground,
// the browser and mouse back/forward buttons, adding and deleting sections, leaving the
// notebook, exiting) call its save points.
#include <QAction>
#include <QApplication>
#include <QDockWidget>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QStyle>

#include "document/windows_color.h"
#include "editing/current_section.h"
#include "editing/rich_view_edit.h"
#include "shell/built_in_texts.h"
#include "shell/commands.h"
#include "shell/main_window.h"
#include "shell/section_tree_view.h"
#include "shell/status_bar.h"
#include "store/notebook.h"

namespace qp {

namespace {

// The commands a shown document switches, with their rule. Only commands whose feature works
// join the group; the others stay off until their feature arrives.
const struct {
  // The command's name, looked up both in the command info and in the window's commands.
  const char* Name;
  // Passed with the command to AddDocumentCommand; the current section applies it.
  TDocumentCommandRule Rule;
} kDocumentCommands[] = {
    {"Undo", TDocumentCommandRule::Document},
    {"Redo", TDocumentCommandRule::Document},
    {"Cut", TDocumentCommandRule::Document},
    {"Copy", TDocumentCommandRule::Document},
    {"Paste", TDocumentCommandRule::Document},
    {"Find", TDocumentCommandRule::Document},
    {"FindNext", TDocumentCommandRule::Document},
    {"Replace", TDocumentCommandRule::Document},
    {"CheckSpelling", TDocumentCommandRule::Document},
    {"InsertPicture", TDocumentCommandRule::Document},
    {"InsertTableItem1", TDocumentCommandRule::Document},
    {"InsertLink", TDocumentCommandRule::Document},
    {"InsertSymbol", TDocumentCommandRule::Document},
    {"InsertLine", TDocumentCommandRule::Document},
    {"InsertPageBreak", TDocumentCommandRule::Document},
    {"InsertDateTime", TDocumentCommandRule::Document},
    {"InsFile", TDocumentCommandRule::Document},
    {"Bold", TDocumentCommandRule::Document},
    {"Italic", TDocumentCommandRule::Document},
    {"Underline", TDocumentCommandRule::Document},
    {"StrikeOut", TDocumentCommandRule::Document},
    {"AlignLeft", TDocumentCommandRule::Document},
    {"AlignCenter", TDocumentCommandRule::Document},
    {"AlignRight", TDocumentCommandRule::Document},
    {"AlignJustify", TDocumentCommandRule::Document},
    {"Bullets", TDocumentCommandRule::Document},
    {"Numbering", TDocumentCommandRule::Document},
    {"IndentDec", TDocumentCommandRule::Document},
    {"IndentInc", TDocumentCommandRule::Document},
    {"FontColor", TDocumentCommandRule::Document},
    {"FontBgColor", TDocumentCommandRule::Document},
    {"Background", TDocumentCommandRule::Document},
    {"EditorBackground", TDocumentCommandRule::Document},
    {"TableInsertRowAbove", TDocumentCommandRule::Document},
    {"TableInsertRowBelow", TDocumentCommandRule::Document},
    {"TableInsertColLeft", TDocumentCommandRule::Document},
    {"TableInsertColRight", TDocumentCommandRule::Document},
    {"TableDeleteRows", TDocumentCommandRule::Document},
    {"TableDeleteCols", TDocumentCommandRule::Document},
    {"TableMerge", TDocumentCommandRule::Document},
    {"TableSplit", TDocumentCommandRule::Document},
    {"TableSelect", TDocumentCommandRule::Document},
    {"Print", TDocumentCommandRule::Printer},
    {"Preview", TDocumentCommandRule::Printer},
    {"PageSetup", TDocumentCommandRule::Printer},
    {"Backup", TDocumentCommandRule::Connected},
};

// Maintenance works already, though its table entry is switched by the notebook commands.
const char* const kWritableCommands[] = {"Compact", "Repair"};

}  // namespace

// Must run after CreatePanels and CreateActions, because it dereferences FEditor at once and looks
// up commands below. The hooks are closures over this that TCurrentSection calls later.
void TVeskQuillpad::CreateCurrentSection() {
  FCurrent = std::make_unique<TCurrentSection>(*FNotebook, *FEditor);
  TCurrentSectionHooks& h = FCurrent->Hooks();
  h.ShowMessage = [this](int number) { ShowInfoMsg(number); };
  h.HideMessage = [this](int number) { HideInfoMsg(number); };
  h.ShowEditor = [this](bool on) { FEditor->setVisible(on); };
  h.FocusSection = [this](int32_t idx) { FocusSection(idx); };
  h.FocusTree = [this] {
    // The tree takes focus only when the window and dock are visible and the tree is enabled.
    // closeEvent disables the tree, so nothing refocuses it during exit.
    if (isVisible() && FTreeBar->isVisible() && FTree->isEnabled() && !FTree->hasFocus())
      FTree->setFocus();
  };
  h.FocusEditor = [this] {
    if (FEditor->isVisible()) FEditor->setFocus();
  };
  h.HistoryButtons = [this](bool back, bool forward) {
    FCommands->Find("Back")->setEnabled(back);
    FCommands->Find("Forward")->setEnabled(forward);
  };
  h.RefreshIndicators = [this] {
    FStatusBar->UpdatePosition();
    FStatusBar->FillCounts();
  };
  h.AttachmentMarker = [this](bool shown) { FStatusBar->SetAttachments(shown); };
  h.SplitterWidth = [this] { return FTreeBar->width(); };
  // Reports busy for the whole exit sequence and while a busy scope exists.
  h.Busy = [this] { return FExitDone || FBusy != nullptr; };

  // A command with no info entry, or whose info says it does not work, is never added, so the
  // current section never enables it.
  for (const auto& c : kDocumentCommands) {
    const TCommandInfo* info = FindCommandInfo(c.Name);
    if (info && info->Works) FCurrent->AddDocumentCommand(FCommands->Find(c.Name), c.Rule);
  }
  // Compact and Repair are added without the Works check, under the Writable rule.
  for (const char* name : kWritableCommands)
    FCurrent->AddDocumentCommand(FCommands->Find(name), TDocumentCommandRule::Writable);

  FTreeHooks.ResetHistory = [] {};  // the editor's reset below empties the history too
  FTreeHooks.ResetEditor = [this] { FCurrent->Clear(); };
  // FocusedIdx gives -1 when nothing is focused and 0 for the root.
  FTreeHooks.SelectionChanged = [this](bool recordHistory) {
    FCurrent->Tree1AfterSelectionChange(FocusedIdx(), recordHistory);
  };
  FTreeHooks.StartHistory = [this](int position) { FCurrent->StartHistory(position); };

  TCommands& c = *FCommands;
  connect(c["Back"], &QAction::triggered, this, [this] { FCurrent->Back(); });
  connect(c["Forward"], &QAction::triggered, this, [this] { FCurrent->Forward(); });
  // Together with ApplicationStateChanged, this saves the section when the program loses the
  // foreground.
  connect(qApp, &QGuiApplication::applicationStateChanged, this,
          &TVeskQuillpad::ApplicationStateChanged);
  // An application-wide filter lets Ctrl+S and the back/forward keys work from any widget. The
  // destructor removes it.
  qApp->installEventFilter(this);
}

void TVeskQuillpad::ApplyDocumentSettings() {
  TEditorDefaults d;
  d.FontName = FSettings.EditorFontName;
  d.FontSize = FSettings.EditorFontSize;
  // Documents keep their colours under every skin: system colours are read from the style's
  // own palette, not from the skin's.
  const QPalette desktop = QApplication::style()->standardPalette();
  d.TextColor = WindowsColor(FSettings.DefTextColor, desktop);
  const QColor page = WindowsColor(FSettings.EditorDefColor, desktop);
  // An invalid page colour falls back to white; the text colour is used as WindowsColor returns
  // it.
  d.PageColor = page.isValid() ? page : QColor(Qt::white);
  FCurrent->SetEditorDefaults(d);
  FCurrent->SetAutoSaveSeconds(FSettings.AutoSaveSeconds);
}

void TVeskQuillpad::SaveCurrentState() { FCurrent->SaveBeforeLeaving(); }

void TVeskQuillpad::SaveShortcut() {
  // Ctrl+S does nothing without an open notebook or in read-only mode.
  if (!FNotebook->IsOpen() || FNotebook->ReadOnlyMode()) return;
  FCurrent->SaveNow();
}

void TVeskQuillpad::ApplicationStateChanged(Qt::ApplicationState state) {
  const bool active = state == Qt::ApplicationActive;
  const bool wasActive = FApplicationActive;
  FApplicationActive = active;
  // Only the change from active to inactive saves. For Active then Inactive the section is saved;
  // a second Inactive finds wasActive false and does nothing.
  if (active || !wasActive) return;
  if (FNotebook->IsOpen() && !FNotebook->ReadOnlyMode()) FCurrent->Deactivated();
}

bool TVeskQuillpad::SaveForExit() {
  // Without a connection there is nothing to save, and the exit goes on.
  if (!FNotebook->Connected()) return true;
  bool saved = true;
  // A Failed result stops the exit. Any other result lets it go on.
  if (!FNotebook->ReadOnlyMode())
    saved = FCurrent->SaveForExit() != TSaveResult::Failed;
  else
    saved = !FCurrent->UnsavedText();  // text a failed write left in the editor
  if (saved) return true;
  // Yes lets the exit go on. An empty question box counts as No, so the close is ignored.
  return FQuestionBox && FQuestionBox(this, Text(kTextExitUnsaved));
}

bool TVeskQuillpad::eventFilter(QObject* watched, QEvent* event) {
  const QEvent::Type type = event->type();
  if (type != QEvent::KeyPress && type != QEvent::MouseButtonPress)
    return QMainWindow::eventFilter(watched, event);
  auto* widget = qobject_cast<QWidget*>(watched);
  // Events for widgets in other top-level windows, such as dialogs, go to the base class
  // unchanged.
  if (!widget || widget->window() != this) return QMainWindow::eventFilter(watched, event);
  int direction = 0;  // -1 back, 1 forward
  if (type == QEvent::KeyPress) {
    const auto* key = static_cast<QKeyEvent*>(event);
    // KeypadModifier is masked out, so only Ctrl alone matches: Ctrl+Shift+S falls through.
    // Returning true keeps the key from reaching the editor.
    if (key->key() == Qt::Key_S &&
        (key->modifiers() & ~Qt::KeypadModifier) == Qt::ControlModifier) {
      SaveShortcut();
      return true;
    }
    // The browser Back and Forward keys map to the same directions as the mouse buttons below.
    if (key->key() == Qt::Key_Back) direction = -1;
    if (key->key() == Qt::Key_Forward) direction = 1;
  } else {
    const auto* mouse = static_cast<QMouseEvent*>(event);
    if (mouse->button() == Qt::BackButton) direction = -1;
    if (mouse->button() == Qt::ForwardButton) direction = 1;
  }
  // Any other key or button passes on to the base class.
  if (direction == 0) return QMainWindow::eventFilter(watched, event);
  // The keys are taken even when the command is off.
  QAction* command = FCommands->Find(direction < 0 ? "Back" : "Forward");
  if (command->isEnabled()) command->trigger();
  return true;
}

}  // namespace qp
