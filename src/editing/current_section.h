// TCurrentSection: the section whose document the editor shows, and everything that moves a
// document between the editor and the notebook: the selection handler (load on every selection,
// write a modified document on leaving), the save points (Ctrl+S, deactivation, exit, adding a
// section, the notebook's open/close/new/recent, and the idle save point after AutoSaveSeconds
// without a key or an edit), caret and scroll per section, the Back/Forward history and the
// switching of the document commands. It needs only the notebook, its section tree and the
// editor; what belongs to the window (messages, focus, bars, later panels) comes in as hooks.
//
// Invariants:
//   1. The shown section is named by its `Tag`, never by its position: tree operations that move
//      rows never make a document land in another section's row.
//   2. While the no-save flag is set, nothing of the editor is written anywhere. It is set
//      whenever the editor stops holding the focused section's document (root or nothing
//      focused, a section added or deleted, a failed or refused load) and cleared only by a
//      successful load.
//   3. A write that fails keeps the document in the editor (and the section selected); the
//      notebook goes read-only with message 10, so nothing is lost silently.
//   4. A damaged `Data` is never overwritten by this object: its section shows message 13 and an
//      empty read-only editor with the no-save flag kept.
// UI thread only.
#pragma once

#include <QString>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "editing/editor_defaults.h"

class QAction;
class QObject;
class QTimer;

namespace qp {

enum class TDocumentStatus;
class TNotebook;
class TNavigationHistory;
class TRichViewEdit;

// What the window does for the current section. Every member may be empty: without a window
// (tools, tests) the section works with none of them.
struct TCurrentSectionHooks {
  // Information-bar messages by number (10 write failed, 13 damaged, 14 file lost, 8 spelling
  // finished).
  std::function<void(int number)> ShowMessage;
  std::function<void(int number)> HideMessage;
  // Shows or hides the editor (and the ruler when "Ruler" is checked).
  std::function<void(bool on)> ShowEditor;
  // Focuses the tree item at `idx` and scrolls it into view (Back/Forward). The window's
  // selection signal may call Tree1AfterSelectionChange from inside; the section handles both.
  std::function<void(int32_t idx)> FocusSection;
  // Gives the tree the focus when the window and the tree panel are visible (after a load).
  std::function<void()> FocusTree;
  // Gives the editor the focus when it is visible (after Back/Forward).
  std::function<void()> FocusEditor;
  // "Add" and the add-child commands: (add sibling, add child) enabled.
  std::function<void(bool add, bool addChild)> AddCommandsEnabled;
  // Back and Forward enabled.
  std::function<void(bool back, bool forward)> HistoryButtons;
  // After each load: the font, paragraph and caret indicators of the bars and the status bar.
  std::function<void()> RefreshIndicators;
  // The status-bar attachment marker.
  std::function<void(bool shown)> AttachmentMarker;
  // Attachments of the section loaded (`hasAttachments` from `Att`), or none (tag 0).
  std::function<void(int32_t tag, bool hasAttachments)> ShowAttachments;
  // Live spelling started on the loaded document.
  std::function<void()> StartLiveSpelling;
  // The defaults applied to an empty document: the font-name, size and quick-style boxes.
  std::function<void(const TEditorDefaults& defaults)> DefaultsApplied;
  // The width of the tree's docking area (`Splitter` of the notebook state).
  std::function<int()> SplitterWidth;
  // Whether a printer is installed (print, preview and page setup).
  std::function<bool()> PrinterInstalled;
  // The busy flag of tree moves and the exit sequence (the deactivation saves nothing then).
  std::function<bool()> Busy;
};

// How a command of the document group follows ShowDocumentEditor.
enum class TDocumentCommandRule {
  Document,   // on with a shown document, off in read-only mode
  Printer,    // as Document, and only when a printer is installed
  Never,      // stays off (no player for videos)
  Writable,   // a notebook connected and writable ("Compact", "Repair")
  Connected,  // a notebook connected ("Backup")
};

// What a save point did.
enum class TSaveResult {
  Nothing,  // nothing to write: no document, read-only, no-save flag, or not modified (idle)
  Saved,    // written and committed
  Failed,   // the write failed: message 10 (read-only) or 14 (file gone); text still in editor
};

class TCurrentSection {
 public:
  TCurrentSection(TNotebook& notebook, TRichViewEdit& editor);
  ~TCurrentSection();
  TCurrentSection(const TCurrentSection&) = delete;
  TCurrentSection& operator=(const TCurrentSection&) = delete;

  TCurrentSectionHooks& Hooks() { return FHooks; }

  // Editor defaults (EditorFontName, EditorFontSize, DefTextColor, EditorDefColor).
  void SetEditorDefaults(const TEditorDefaults& defaults) { FDefaults = defaults; }
  const TEditorDefaults& EditorDefaults() const { return FDefaults; }
  // Seconds without a key or an edit before a modified document is written; 0 = off.
  void SetAutoSaveSeconds(int seconds);
  int AutoSaveSeconds() const { return FAutoSaveSeconds; }

  // The document command group. Commands that arrive later join with their rule.
  void AddDocumentCommand(QAction* action, TDocumentCommandRule rule);

  // State.
  int32_t FocusedTag() const { return FTag; }  // 0: the root or nothing
  // The current row: the shown section's position now (0 when none).
  int32_t CurrentIdx() const;
  bool NoSave() const { return FNoSave; }
  void SetNoSave() { FNoSave = true; }
  // Set by the search across sections while it walks: leaving skips storing the caret.
  void SetCaretStoreSuppressed(bool on) { FCaretStoreSuppressed = on; }
  bool CaretStoreSuppressed() const { return FCaretStoreSuppressed; }
  // The shown section's `Data` could not be read: the editor is empty and read-only.
  bool Damaged() const { return FDamaged; }
  TNavigationHistory& History();

  // The selection handler. `focusedIdx`: the focused item (-1 nothing, 0 root). Loads the
  // section even when it is the one shown. `recordHistory` false while loading the tree and
  // for Back/Forward.
  void Tree1AfterSelectionChange(int32_t focusedIdx, bool recordHistory = true);

  // Writes `Data` of the shown section from the editor, modified or not.
  TSaveResult UpdateCurrentRecord();
  // Keeps `CP` and `SP` of the shown section; written with the next commit.
  TSaveResult StoreCaretAndScroll();
  // The notebook state (`RecNo`, `Modified`, `Splitter`), written with the next commit.
  TSaveResult StoreNotebookState();
  void ResetEditorToDefaults();
  void ShowDocumentEditor(bool on);
  bool DocumentEditorShown() const { return FEditorOn; }
  // Applies the command group's rules again (read-only mode entered or left, a printer added).
  void RefreshCommands();
  // The editor holds text of the shown section that no save point has written yet.
  bool UnsavedText() const;

  // Save points. Each writes in one transaction and one commit.
  // Ctrl+S: caret and scroll, the document, the notebook state.
  TSaveResult SaveNow();
  // The program lost the foreground: caret and scroll, the document. Nothing while busy or
  // while maintenance runs.
  TSaveResult Deactivated();
  // The exit sequence's step 3: as Ctrl+S.
  TSaveResult SaveForExit();
  // Before "Add"/"Add child": the document, caret and scroll.
  TSaveResult SaveBeforeAdd();
  // Before the notebook is left, repaired or compacted (open, close, new, recent).
  TSaveResult SaveBeforeLeaving();
  // The idle save point: as Ctrl+S when the document is modified; the caret, undo stack and
  // selection stay as they are.
  TSaveResult IdleSave();

  // After a section was added (focus moves to it) or deleted: the editor no longer holds the
  // focused document until the next load.
  void SectionAdded();
  // `tags`: the deleted section and its descendants; their history entries are dropped.
  void SectionsDeleted(const std::vector<int32_t>& tags);
  // The tree was emptied or reloaded: history reset, editor reset, no document.
  void Clear();
  // LoadTree: the history starts at the focused position (0 for none).
  void StartHistory(int32_t idx);

  // Back and Forward of the history; UpdateHistoryButtons applies their enabling.
  bool CanGoBack() const;
  bool CanGoForward() const;
  void Back();
  void Forward();
  void UpdateHistoryButtons();

 private:
  class TActivityFilter;

  // Leaving the shown section; false when a write failed and the section stays.
  bool LeaveShown();
  // Loading the section at `idx`.
  void LoadSection(int32_t idx, bool recordHistory);
  void ShowNoDocument(int32_t focusedIdx);
  // One transaction with caret and scroll, the notebook state and the document, as asked.
  TSaveResult SavePoint(bool caret, bool state, bool document);
  TSaveResult ReportWriteFailure(TDocumentStatus status);
  bool Writable() const;
  void Navigate(int32_t tag);
  void RestartIdleTimer();

  TNotebook& FNotebook;
  TRichViewEdit& FEditor;
  TCurrentSectionHooks FHooks;
  TEditorDefaults FDefaults;
  std::unique_ptr<TNavigationHistory> FHistory;
  std::unique_ptr<QTimer> FIdleTimer;
  std::unique_ptr<TActivityFilter> FActivity;
  int FAutoSaveSeconds = 5;

  struct TGroupedCommand {
    QAction* Action;
    TDocumentCommandRule Rule;
  };
  std::vector<TGroupedCommand> FCommands;

  int32_t FTag = 0;
  bool FNoSave = true;
  bool FCaretStoreSuppressed = false;
  bool FDamaged = false;
  bool FEditorOn = false;
  // Back/Forward is focusing an item: the selection it causes records no history.
  bool FNavigating = false;
  // The tree is being put back on a section whose text could not be written.
  bool FRestoring = false;
  int FLoads = 0;
};

}  // namespace qp
