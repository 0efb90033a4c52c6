/*
 * TCurrentSection ties the editor to the section selected in the notebook tree. A selection change
 * first leaves the shown section, saving its text or just its caret position, and then loads the
 * new section or shows no document. Saves go through SavePoint, which packs caret, text and
 * notebook state into one TSavePoint for Documents().Save. The methods share FTag (the shown
 * section's tag, 0 for none), FNoSave, FDamaged and FEditorOn. A single-shot idle timer, restarted
 * by keys and content changes, calls IdleSave after a pause.
 */
#include "editing/current_section.h"

#include <QAction>
#include <QEvent>
#include <QTextDocument>
#include <QTimer>
#include <algorithm>

#include "document/byte_io.h"
#include "document/document_stream.h"
#include "editing/rich_view_edit.h"
#include "store/info_messages.h"
#include "store/navigation_history.h"
#include "store/notebook.h"
#include "store/section_document.h"
#include "store/section_tree.h"

namespace qp {

namespace {

constexpr int kMsgSpellingFinished = 8;

// Hooks in FHooks are optional callables; an unset hook makes the call do nothing.
template <typename... A, typename F>
void Call(const F& hook, A... args) {
  if (hook) hook(args...);
}

}  // namespace

// Restarts the idle timer on every key the editor takes, so that the idle save point waits
// for a pause in typing and caret movement alike.
class TCurrentSection::TActivityFilter : public QObject {
 public:
  explicit TActivityFilter(TCurrentSection& section) : FSection(section) {}

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() == QEvent::KeyPress || event->type() == QEvent::InputMethod)
      FSection.RestartIdleTimer();
    // The base filter returns false, so the editor still receives every key.
    return QObject::eventFilter(watched, event);
  }

 private:
  TCurrentSection& FSection;
};

TCurrentSection::TCurrentSection(TNotebook& notebook, TRichViewEdit& editor)
    : FNotebook(notebook),
      FEditor(editor),
      FHistory(std::make_unique<TNavigationHistory>()),
      FIdleTimer(std::make_unique<QTimer>()),
      FActivity(std::make_unique<TActivityFilter>(*this)) {
  // Single-shot, so each pause in activity triggers at most one idle save.
  FIdleTimer->setSingleShot(true);
  FIdleTimer->setInterval(FAutoSaveSeconds * 1000);
  QObject::connect(FIdleTimer.get(), &QTimer::timeout, FIdleTimer.get(), [this] { IdleSave(); });
  // contentsChanged also covers edits that arrive without a key press.
  QObject::connect(FEditor.document(), &QTextDocument::contentsChanged, FIdleTimer.get(),
                   [this] { RestartIdleTimer(); });
  // The filter is removed in the destructor because FActivity is destroyed along with this object.
  FEditor.installEventFilter(FActivity.get());
}

TCurrentSection::~TCurrentSection() { FEditor.removeEventFilter(FActivity.get()); }

TNavigationHistory& TCurrentSection::History() { return *FHistory; }

void TCurrentSection::SetAutoSaveSeconds(int seconds) {
  // Clamped to 0..86400 s. For example, 100000 becomes 86400, which is 86,400,000 ms and still
  // fits in an int. Zero turns idle saving off.
  FAutoSaveSeconds = std::clamp(seconds, 0, 24 * 60 * 60);
  FIdleTimer->setInterval(FAutoSaveSeconds * 1000);
  if (FAutoSaveSeconds == 0) FIdleTimer->stop();
}

void TCurrentSection::RestartIdleTimer() {
  // The timer runs only while there is unsaved text that may be written, so each change pushes the
  // save back by the full interval.
  if (FAutoSaveSeconds > 0 && FEditor.Modified() && Writable()) FIdleTimer->start();
}

void TCurrentSection::AddDocumentCommand(QAction* action, TDocumentCommandRule rule) {
  if (!action) return;
  FCommands.push_back({action, rule});
  // The new action gets its enabled state at once and again on every later refresh.
  RefreshCommands();
}

int32_t TCurrentSection::CurrentIdx() const {
  // Gives 0 when no section is shown or when the shown section's tag is no longer in the tree.
  return FTag > 0 ? FNotebook.Tree().IdxOfTag(FTag) : 0;
}

bool TCurrentSection::Writable() const {
  return FTag > 0 && !FNoSave && !FDamaged && FNotebook.IsOpen() && !FNotebook.ReadOnlyMode();
}

// ---- The selection handler

void TCurrentSection::Tree1AfterSelectionChange(int32_t focusedIdx, bool recordHistory) {
  // Guards against the re-entrant call caused by LeaveShown's FocusSection hook.
  if (FRestoring) return;  // the tree is being put back on a section that could not be left
  // Counted so that Navigate can tell whether its focus change already ran this handler.
  ++FLoads;
  // Moving back or forward must not add entries to the history.
  if (FNavigating) recordHistory = false;
  // A notebook whose file vanished is closed (message 14); closing clears the tree.
  if (FNotebook.Connected() && !FNotebook.FileStillPresent()) {
    FNotebook.CheckDatabaseLost();
    return;
  }
  // False means the shown section could not be saved and stays selected, so nothing else loads.
  if (!LeaveShown()) return;
  if (!FNotebook.Connected()) {  // the leave found the file gone and closed the notebook
    ShowNoDocument(-1);
    return;
  }
  // Only a row that is a section loads a document; index 0 and other rows show none.
  if (focusedIdx > 0 && FNotebook.IsOpen() && FNotebook.Tree().IsSection(focusedIdx))
    LoadSection(focusedIdx, recordHistory);
  else
    ShowNoDocument(focusedIdx);
}

bool TCurrentSection::LeaveShown() {
  FIdleTimer->stop();
  // In these cases there is nothing that may be written, so leaving is always allowed.
  if (FNoSave || FTag <= 0 || FDamaged || !FNotebook.IsOpen() || FNotebook.ReadOnlyMode())
    return true;
  // The shown section was deleted: its text went with it.
  if (FNotebook.Tree().IdxOfTag(FTag) == 0) return true;
  if (!FEditor.Modified()) {
    // A plain switch: the position is kept and written with the next commit.
    if (!FCaretStoreSuppressed) StoreCaretAndScroll();
    return true;
  }
  // Saves the text (and the caret unless suppressed) without the notebook state. Both Saved and
  // Nothing allow the switch.
  if (SavePoint(!FCaretStoreSuppressed, false, true) != TSaveResult::Failed) return true;
  if (!FNotebook.Connected()) return true;  // lost: the notebook is closed, nothing to keep
  // The text could not be written: the section stays selected with its text, read-only.
  const int32_t idx = CurrentIdx();
  // While the tree is put back on this section, the handler it triggers returns at once.
  FRestoring = true;
  Call(FHooks.FocusSection, idx);
  FRestoring = false;
  // Read-only, so edits that cannot be written do not keep growing.
  FEditor.SetReadOnlyMode(true);
  RefreshCommands();
  return false;
}

void TCurrentSection::LoadSection(int32_t idx, bool recordHistory) {
  const TSectionRow& row = FNotebook.Tree().Row(idx);
  const int32_t tag = row.Tag;
  const bool readOnly = FNotebook.ReadOnlyMode();
  Call(FHooks.AddCommandsEnabled, !readOnly, !readOnly);

  // Writable() is false while FNoSave is set, so change signals during the load cannot start a
  // save of a half-built document.
  FNoSave = true;  // until the document is in the editor
  FTag = tag;
  const TDocumentRead read = FNotebook.Documents().ReadDocument(tag);
  TStreamLoadResult loaded;
  // Empty data is not parsed; the editor is reset to its defaults further down.
  if (read.Ok() && !read.Data.isEmpty()) loaded = FEditor.LoadFromStream(read.Data);
  // Only bytes that were read but failed to decode mark the stored document damaged; a failed read
  // does not.
  if (read.Ok() && !loaded.Ok) FNotebook.Documents().MarkDamaged(tag);
  if (!read.Ok() || !loaded.Ok) {
    // Nothing of the damaged document is shown and nothing is ever written over it.
    FDamaged = true;
    FEditor.Clear();
    // Not modified, so UnsavedText stays false for the cleared editor.
    FEditor.SetModified(false);
    FEditor.SetReadOnlyMode(true);
    ShowDocumentEditor(true);
    Call(FHooks.AttachmentMarker, false);
    Call(FHooks.ShowAttachments, 0, false);
    // The damaged section still enters the history, so back and forward can reach it.
    if (recordHistory) FHistory->Record(tag);
    UpdateHistoryButtons();
    FNotebook.CheckDatabaseLost();  // message 13, or 14 and closing when the file is gone
    return;
  }
  FDamaged = false;
  FEditor.SetReadOnlyMode(readOnly);
  if (read.Data.isEmpty()) ResetEditorToDefaults();
  ShowDocumentEditor(true);
  Call(FHooks.StartLiveSpelling);
  FEditor.SetVerticalScroll(read.SP);
  FEditor.SetCaretPosition(read.CP);
  // Cleared after loading and positioning, so the load itself does not count as an edit.
  FEditor.SetModified(false);
  Call(FHooks.AttachmentMarker, read.Att);
  if (recordHistory) FHistory->Record(tag);
  UpdateHistoryButtons();
  Call(FHooks.ShowAttachments, tag, read.Att);
  // Saving is allowed only once the whole document and its position are in place.
  FNoSave = false;
  RefreshCommands();
  Call(FHooks.RefreshIndicators);
  Call(FHooks.HideMessage, kMsgSpellingFinished);
  Call(FHooks.FocusTree);
}

void TCurrentSection::ShowNoDocument(int32_t focusedIdx) {
  ShowDocumentEditor(false);
  const bool writable = FNotebook.IsOpen() && !FNotebook.ReadOnlyMode();
  // The second flag is true only when nothing is focused and the notebook is writable.
  Call(FHooks.AddCommandsEnabled, false, focusedIdx == 0 && writable);
  Call(FHooks.AttachmentMarker, false);
  Call(FHooks.ShowAttachments, 0, false);
  FNoSave = true;
  FTag = 0;
  FDamaged = false;
  UpdateHistoryButtons();
}

// ---- Writing

TSaveResult TCurrentSection::UpdateCurrentRecord() { return SavePoint(false, false, true); }

TSaveResult TCurrentSection::StoreCaretAndScroll() {
  if (!Writable()) return TSaveResult::Nothing;
  // The position is only kept here; any later SavePoint commits it, because HasKeptPositions makes
  // that save go ahead.
  FNotebook.Documents().KeepPosition(FTag, FEditor.CaretPosition(), FEditor.VerticalScroll());
  return TSaveResult::Saved;
}

TSaveResult TCurrentSection::StoreNotebookState() { return SavePoint(false, true, false); }

// caret, state and document choose what goes into the point. Caret and text are taken only from a
// writable section, while the notebook state is taken even when no section is shown.
TSaveResult TCurrentSection::SavePoint(bool caret, bool state, bool document) {
  if (!FNotebook.IsOpen() || FNotebook.ReadOnlyMode()) return TSaveResult::Nothing;
  TSavePoint point;
  const bool section = Writable();
  if (section && (caret || document)) {
    point.Tag = FTag;
    if (caret) point.Position = TCaretScroll{FEditor.CaretPosition(), FEditor.VerticalScroll()};
    if (document) {
      try {
        point.Data = FEditor.SaveToStream();
      } catch (const stream::TStreamError&) {
        // The text was not encoded, so the editor stays modified.
        FNotebook.HandleWriteError();
        return TSaveResult::Failed;
      }
    }
  }
  if (state)
    point.State = TNotebookState{CurrentIdx(), FHooks.SplitterWidth ? FHooks.SplitterWidth() : 0};
  // Nothing to write and no kept positions: Save is not called at all.
  if (!point.Data && !point.Position && !point.State && !FNotebook.Documents().HasKeptPositions())
    return TSaveResult::Nothing;
  const TDocumentResult result = FNotebook.Documents().Save(point);
  if (result.Ok()) {
    // Cleared only when text was written, so a save of state or caret alone leaves the text
    // counted as unsaved.
    if (point.Data) FEditor.SetModified(false);
    return TSaveResult::Saved;
  }
  return ReportWriteFailure(result.Status);
}

TSaveResult TCurrentSection::ReportWriteFailure(TDocumentStatus status) {
  // Statuses where writing is not allowed or not wanted give Nothing. Lost and read or write
  // failures give Failed.
  switch (status) {
    case TDocumentStatus::Ok:
    case TDocumentStatus::NotOpen:
    case TDocumentStatus::ReadOnly:
    case TDocumentStatus::NoSection:  // deleted: its text went with it
    case TDocumentStatus::Damaged:    // never written over
      return TSaveResult::Nothing;
    case TDocumentStatus::Lost:
      FNotebook.CheckDatabaseLost();  // message 14 and closing
      return TSaveResult::Failed;
    case TDocumentStatus::ReadFailed:
    case TDocumentStatus::WriteFailed:
      break;
  }
  // Message 10 and read-only mode when the file is there; message 14 and closing when not.
  FNotebook.HandleWriteError();
  return TSaveResult::Failed;
}

TSaveResult TCurrentSection::SaveNow() { return SavePoint(true, true, true); }

TSaveResult TCurrentSection::Deactivated() {
  // No save is attempted during notebook maintenance or while the Busy hook reports an operation.
  if (FNotebook.Maintenance() || (FHooks.Busy && FHooks.Busy())) return TSaveResult::Nothing;
  return SavePoint(true, false, true);
}

TSaveResult TCurrentSection::SaveForExit() { return SavePoint(true, true, true); }

TSaveResult TCurrentSection::SaveBeforeAdd() { return SavePoint(true, false, true); }

TSaveResult TCurrentSection::SaveBeforeLeaving() { return SavePoint(true, true, true); }

TSaveResult TCurrentSection::IdleSave() {
  if (!FEditor.Modified() || !Writable()) return TSaveResult::Nothing;
  if (FNotebook.Maintenance() || (FHooks.Busy && FHooks.Busy())) {
    // Restarts the timer so the save is tried again after the operation.
    FIdleTimer->start();  // try again after the operation
    return TSaveResult::Nothing;
  }
  return SavePoint(true, true, true);
}

bool TCurrentSection::UnsavedText() const {
  // Unlike Writable, this ignores whether the notebook is open or read-only.
  return FTag > 0 && !FNoSave && !FDamaged && FEditor.Modified();
}

// ---- The editor and the commands

void TCurrentSection::ResetEditorToDefaults() {
  FEditor.ResetEditorToDefaults(FDefaults);
  Call(FHooks.DefaultsApplied, FDefaults);
}

void TCurrentSection::ShowDocumentEditor(bool on) {
  FEditorOn = on;
  Call(FHooks.ShowEditor, on);
  RefreshCommands();
}

void TCurrentSection::RefreshCommands() {
  const bool connected = FNotebook.Connected();
  const bool writable = connected && FNotebook.IsOpen() && !FNotebook.ReadOnlyMode();
  // Document commands also need the editor not to be read-only, which LeaveShown sets after a
  // failed save.
  const bool document = FEditorOn && writable && !FDamaged && !FEditor.ReadOnlyMode();
  const bool printer = FHooks.PrinterInstalled && FHooks.PrinterInstalled();
  for (const TGroupedCommand& c : FCommands) {
    bool enabled = false;
    switch (c.Rule) {
      case TDocumentCommandRule::Document:
        enabled = document;
        break;
      case TDocumentCommandRule::Printer:
        enabled = document && printer;
        break;
      case TDocumentCommandRule::Never:
        enabled = false;
        break;
      case TDocumentCommandRule::Writable:
        enabled = writable;
        break;
      case TDocumentCommandRule::Connected:
        enabled = connected;
        break;
    }
    c.Action->setEnabled(enabled);
  }
  UpdateHistoryButtons();
}

// ---- Adding, deleting, clearing

void TCurrentSection::SectionAdded() { FNoSave = true; }

void TCurrentSection::SectionsDeleted(const std::vector<int32_t>& tags) {
  FHistory->SectionsDeleted(tags);
  // When the shown section is among the deleted ones, it is no longer shown and is never written.
  if (std::find(tags.begin(), tags.end(), FTag) != tags.end()) {
    FNoSave = true;
    FTag = 0;
  }
  UpdateHistoryButtons();
}

void TCurrentSection::Clear() {
  FIdleTimer->stop();
  FHistory->Reset();
  ResetEditorToDefaults();
  FTag = 0;
  FNoSave = true;
  FDamaged = false;
  ShowDocumentEditor(false);
}

void TCurrentSection::StartHistory(int32_t idx) {
  const bool section = idx > 0 && FNotebook.Tree().IsSection(idx);
  // Starts a fresh history from the section at idx, or from nothing when idx is not a section.
  FHistory->Reset(section ? FNotebook.Tree().Row(idx).Tag : 0);
  UpdateHistoryButtons();
}

// ---- History

bool TCurrentSection::CanGoBack() const {
  return FEditorOn && FNotebook.IsOpen() && FHistory->CanGoBack();
}

bool TCurrentSection::CanGoForward() const {
  return FEditorOn && FNotebook.IsOpen() && FHistory->CanGoForward();
}

void TCurrentSection::UpdateHistoryButtons() {
  Call(FHooks.HistoryButtons, CanGoBack(), CanGoForward());
}

void TCurrentSection::Back() {
  if (!CanGoBack()) return;
  Navigate(FHistory->Back());
}

void TCurrentSection::Forward() {
  if (!CanGoForward()) return;
  Navigate(FHistory->Forward());
}

void TCurrentSection::Navigate(int32_t tag) {
  // Tag 0 or a tag missing from the tree gives index 0, which shows no document.
  const int32_t idx = tag > 0 ? FNotebook.Tree().IdxOfTag(tag) : 0;
  const int before = FLoads;
  FNavigating = true;
  Call(FHooks.FocusSection, idx);
  FNavigating = false;
  // The focus did not change (or there is no tree): the handler runs here.
  if (FLoads == before) Tree1AfterSelectionChange(idx, false);
  Call(FHooks.FocusEditor);
  UpdateHistoryButtons();
}

}  // namespace qp
