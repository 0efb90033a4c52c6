// TVeskQuillpad's section tree: clearing and loading it, the tree commands of the toolbar, the
// Tree menu, the pop-up and the keys, and their enabling. The store's section tree does the
// writing (one transaction per operation) and the model follows it; this file decides what is
// focused, asks before deleting and starts the in-place editor.
#include <QAction>
#include <QDockWidget>
#include <QMenu>
#include <QMessageBox>

#include "document/windows_color.h"
#include "editing/current_section.h"
#include "editing/rich_view_edit.h"
#include "shell/bar_toggles.h"
#include "shell/bars.h"
#include "shell/built_in_texts.h"
#include "shell/commands.h"
#include "shell/main_window.h"
#include "shell/section_tree_view.h"
#include "shell/status_bar.h"
#include "shell/tree_popup.h"
#include "store/info_messages.h"
#include "store/notebook.h"
#include "store/section_tree.h"
#include "store/section_tree_model.h"

namespace qp {

namespace {

// The info message number that LoadTree hides once a notebook's tree has loaded.
constexpr int kNoNotebookMessage = 1;

// The Tree menu's commands that need a focused section (the toolbar shares them).
constexpr const char* kSectionCommands[] = {"Delete", "Down", "Up", "Opts", "AddChild", "Add"};

// Runs a hook only when one is set, so any FTreeHooks entry may be left empty.
void Call(const std::function<void()>& hook) {
  if (hook) hook();
}

// No is the default button, so pressing Enter answers No; the result is true only for Yes.
bool AskYesNo(QWidget* parent, const QString& text) {
  return QMessageBox::warning(parent, QStringLiteral("Vesk Quillpad"), text,
                              QMessageBox::Yes | QMessageBox::No,
                              QMessageBox::No) == QMessageBox::Yes;
}

}  // namespace

// Must run before CreateTreeCommands, which connects to FTree, its selection model and FTreePopup.
// The custom context-menu policy is what makes the view emit customContextMenuRequested.
// FQuestionBox is the function DeleteSection calls to confirm, and it can be replaced.
void TVeskQuillpad::CreateTree() {
  FTreeModel = std::make_unique<TSectionTreeModel>(*FNotebook);
  FTree = new TSectionTreeView;
  FTree->setModel(FTreeModel.get());
  FTree->setContextMenuPolicy(Qt::CustomContextMenu);
  FTreePopup = std::make_unique<TTreePopup>(this);
  FQuestionBox = AskYesNo;
}

void TVeskQuillpad::CreateTreeCommands() {
  TCommands& c = *FCommands;
  // The toolbar actions and the pop-up items below end in the same AddSection, DeleteSection and
  // MoveSection calls, so their checks hold for both.
  connect(c["Add"], &QAction::triggered, this, [this] { AddSection(false); });
  connect(c["AddChild"], &QAction::triggered, this, [this] { AddSection(true); });
  connect(c["Delete"], &QAction::triggered, this, &TVeskQuillpad::DeleteSection);
  connect(c["Up"], &QAction::triggered, this, [this] { MoveSection(true); });
  connect(c["Down"], &QAction::triggered, this, [this] { MoveSection(false); });
  TTreePopup& p = *FTreePopup;
  // Maps each pop-up item name to a command; each lambda captures its own command by value.
  const struct {
    const char* Item;
    TTreeCommand Command;
  } kPopupCommands[] = {{"PopupAdd", TTreeCommand::Add},
                        {"PopupAddChild", TTreeCommand::AddChild},
                        {"PopupDelete", TTreeCommand::Delete},
                        {"PopupUp", TTreeCommand::MoveUp},
                        {"PopupDown", TTreeCommand::MoveDown},
                        {"PopupRename", TTreeCommand::Rename},
                        {"PopupExpand", TTreeCommand::ExpandAll},
                        {"PopupCollapse", TTreeCommand::CollapseAll},
                        {"PopupProperties", TTreeCommand::Properties}};
  for (const auto& item : kPopupCommands)
    connect(p.Item(item.Item), &QAction::triggered, this,
            [this, command = item.Command] { RunTreeCommand(command); });
  // Each time the pop-up's Database submenu opens, FillDatabaseMenu rebuilds the main Database
  // menu, and the submenu then gets the same QAction objects, so their enabled and checked states
  // stay in step.
  connect(p.DatabaseMenu(), &QMenu::aboutToShow, this, [this] {
    FillDatabaseMenu();
    FTreePopup->DatabaseMenu()->clear();
    FTreePopup->DatabaseMenu()->addActions(FBars->DatabaseMenu()->actions());
  });
  connect(FTree, &TSectionTreeView::CommandRequested, this, &TVeskQuillpad::RunTreeCommand);
  connect(FTree, &QWidget::customContextMenuRequested, this, &TVeskQuillpad::ShowTreePopup);
  connect(FTree, &TSectionTreeView::SectionExpandedChanged, this,
          [this](const QModelIndex& index, bool expanded) {
            // The root (idx 0) is never written, and in read-only mode expanding or collapsing
            // changes only the view, not the row.
            const int idx = FTreeModel->IdxOf(index);
            if (idx > 0 && !FNotebook->ReadOnlyMode()) SectionTree().SetExpanded(idx, expanded);
          });
  connect(FTree, &TSectionTreeView::SectionRenamed, this,
          [this] { Call(FTreeHooks.RefillAttachments); });
  // Enabling always follows the current item. The selection handler is skipped while the view is
  // loading, so the focus changes LoadTree makes do not reach it; LoadTree runs it once itself.
  connect(FTree->selectionModel(), &QItemSelectionModel::currentChanged, this, [this] {
    UpdateTreeCommands();
    if (!FTree->Loading()) RunSelectionHandler(true);
  });
}

void TVeskQuillpad::ApplyTreeSettings() {
  TTreeViewOptions o;
  o.DragDrop = FSettings.DragDrop;
  o.RowSelect = FSettings.RowSelect;
  o.InsDelEnter = FSettings.InsDelEnter;
  o.DoubleClick = FSettings.DoubleClick;
  o.Color = WindowsColor(FSettings.TreeColor);
  o.TrackColor = WindowsColor(FSettings.TreeTrackColor);
  o.SelColor = WindowsColor(FSettings.TreeSelColor);
  o.SelFontColor = WindowsColor(FSettings.TreeSelFntColor);
  FTree->ApplyOptions(o);
  SectionTree().SetNewSectionName(Text(kTextNewNode));
  TSectionStyle style;
  style.FName = FSettings.TreeFontName;
  style.FSize = FSettings.TreeFontSize;
  // Only the low four bits of the stored font style are kept: 0x13 gives 0x3.
  style.FStyle = static_cast<uint8_t>(FSettings.TreeFontStyle & 0xF);
  style.FColor = static_cast<int32_t>(FSettings.TreeFontColor);
  FTreeModel->SetDefaultStyle(style);
  FTreePopup->SetLanguage(FSettings.Language);
}

TSectionTree& TVeskQuillpad::SectionTree() const { return FNotebook->Tree(); }

// Gives -1 when nothing is current, 0 for the root and a positive row number for a section. The
// other methods test for these three cases.
int TVeskQuillpad::FocusedIdx() const {
  const QModelIndex current = FTree->currentIndex();
  return current.isValid() ? FTreeModel->IdxOf(current) : -1;
}

void TVeskQuillpad::FocusSection(int idx) {
  const QModelIndex index = FTreeModel->IndexOfIdx(idx);
  if (!index.isValid()) return;
  // Setting the current index fires currentChanged, so enabling is updated, and the selection
  // handler runs unless the view is loading.
  FTree->setCurrentIndex(index);
  FTree->scrollTo(index);
}

void TVeskQuillpad::RunSelectionHandler(bool recordHistory) {
  if (FTreeHooks.SelectionChanged) FTreeHooks.SelectionChanged(recordHistory);
}

// ---- Clearing and loading

// The store has emptied its tree (and so the model) before it calls this.
void TVeskQuillpad::ClearTree() {
  // Runs both on its own and at the start of LoadTree. The tree is enabled only while a notebook
  // is open. Close, Add and AddChild are turned off here, but UpdateTreeCommands at the end turns
  // AddChild back on when the root is focused in an open notebook that is not read-only.
  Call(FTreeHooks.ResetHistory);
  Call(FTreeHooks.ResetEditor);
  FEditor->setVisible(false);
  const bool open = FNotebook->IsOpen();
  FTree->setEnabled(open);
  const QModelIndex root = FTree->RootIndex();
  FTree->expand(root);
  FTree->setCurrentIndex(root);
  SetNotebookCommandsEnabled(false);
  for (const char* name : {"Close", "Add", "AddChild"}) FCommands->Find(name)->setEnabled(false);
  FStatusBar->SetAttachments(false);
  Call(FTreeHooks.RemoveNotebookIcons);
  Call(FTreeHooks.ClearAttachments);
  UpdateCaption();
  UpdateTreeCommands();
}

// The store has read the rows into its tree (message 2 shown or hidden; rows that break the
// table's rules made the notebook read-only with message 13) and applied the config row's
// read-only mark before it calls this.
void TVeskQuillpad::LoadTree() {
  // The view is disabled and marked as loading, so the focus changes made by ClearTree and by the
  // expanding below run no selection handler.
  if (!FNotebook->IsOpen()) return;
  FTree->setEnabled(false);
  FTree->SetLoading(true);
  ClearTree();
  Call(FTreeHooks.LoadNotebookIcons);
  // ClearTree has just turned the notebook commands off, so they are turned back on only after it.
  SetNotebookCommandsEnabled(true);
  FTree->SetReadOnly(FNotebook->ReadOnlyMode());
  // The items open as their rows say; the root always.
  const QModelIndex root = FTree->RootIndex();
  FTree->expand(root);
  // Section rows are numbered 1 to RowCount; each row's Exp flag decides whether it opens.
  for (int idx = 1; idx <= SectionTree().RowCount(); ++idx)
    if (SectionTree().Row(idx).Exp) FTree->expand(FTreeModel->IndexOfIdx(idx));
  FTree->SetLoading(false);
  FTree->setEnabled(true);
  UpdateCaption();

  // The config row: the read-only mark was applied by the store; the focused row and the
  // tree's width are restored here.
  const TConfigState config = FNotebook->ReadConfig();
  FTree->SetLoading(true);
  // The stored row is focused only if it is present, positive and still a section; otherwise the
  // root is focused. The loading flag keeps FocusSection from running the handler, and the handler
  // then runs once with false, so opening a notebook records no history step.
  if (config.Present && config.RecNo > 0 && SectionTree().IsSection(config.RecNo))
    FocusSection(config.RecNo);
  else
    FTree->setCurrentIndex(root);
  FTree->SetLoading(false);
  RunSelectionHandler(false);
  if (config.Present && config.Splitter > 0)
    resizeDocks({FTreeBar}, {config.Splitter}, Qt::Horizontal);
  FTree->setEnabled(true);
  if (isVisible() && FTreeBar->isVisible()) FTree->setFocus();

  // When nothing is focused, FocusedIdx gives -1, and history starts at 0 instead.
  if (FTreeHooks.StartHistory) FTreeHooks.StartHistory(std::max(FocusedIdx(), 0));
  Call(FTreeHooks.BackupOnOpen);
  HideInfoMsg(kNoNotebookMessage);
  // Comes last so that the read-only state overrides the enabling done above; UpdateTreeCommands
  // then returns early in read-only mode.
  ShowReadOnlyState(FNotebook->ReadOnlyMode());
  UpdateTreeCommands();
}

// ---- Enabling

void TVeskQuillpad::UpdateTreeCommands() {
  // In read-only mode the Tree menu stays as read-only mode left it.
  if (FNotebook->ReadOnlyMode()) return;
  const int idx = FocusedIdx();
  // For example, with the root focused (idx 0) in an open notebook, every section command goes off
  // and AddChild comes back on, since the root can only take children. Opts stays off in every
  // case.
  const bool section = idx > 0 && FTree->isEnabled() && FNotebook->IsOpen();
  for (const char* name : kSectionCommands) FCommands->Find(name)->setEnabled(section);
  if (idx == 0 && FNotebook->IsOpen()) FCommands->Find("AddChild")->setEnabled(true);
  // Section properties arrive with their dialog.
  FCommands->Find("Opts")->setEnabled(false);
}

void TVeskQuillpad::ShowTreePopup(const QPoint& pos) {
  const QModelIndex at = FTree->indexAt(pos);
  // A right-click on an item focuses it first; a right-click on empty space leaves the focus where
  // it is.
  if (at.isValid()) FTree->setCurrentIndex(at);
  const int idx = FocusedIdx();
  TTreePopupState state;
  state.TreeEnabled = FTree->isEnabled();
  state.HasFocus = idx >= 0;
  state.RootFocused = idx == 0;
  state.Writable = FNotebook->IsOpen() && !FNotebook->ReadOnlyMode();
  FTreePopup->UpdateState(state);
  FTreePopup->Menu()->popup(FTree->viewport()->mapToGlobal(pos));
}

// ---- Commands

void TVeskQuillpad::RunTreeCommand(TTreeCommand command) {
  switch (command) {
    case TTreeCommand::Add:
      AddSection(false);
      break;
    case TTreeCommand::AddChild:
      AddSection(true);
      break;
    case TTreeCommand::Delete:
      DeleteSection();
      break;
    case TTreeCommand::MoveUp:
      MoveSection(true);
      break;
    case TTreeCommand::MoveDown:
      MoveSection(false);
      break;
    case TTreeCommand::Rename:
      RenameSection();
      break;
    case TTreeCommand::ExpandAll:
      // Expand and collapse act on the subtree of the current item.
      FTree->ExpandSubtree(FTree->currentIndex());
      break;
    case TTreeCommand::CollapseAll:
      FTree->CollapseSubtree(FTree->currentIndex());
      break;
    case TTreeCommand::Properties:
      // The section properties dialog arrives later; until then the command does nothing.
      break;
    case TTreeCommand::FocusEditor:
      // The editor gets focus only when it can take input.
      if (FEditor->isEnabled() && FEditor->isVisible()) FEditor->setFocus();
      break;
  }
}

void TVeskQuillpad::AddSection(bool child) {
  HideInfoMsg(kMsgNoSections);
  const int idx = FocusedIdx();
  // There must be an open, writable notebook and a focused item. A sibling of the root is refused,
  // because the root has none; a child of the root is allowed. The no-sections message is hidden
  // even when the add is refused.
  if (FNotebook->ReadOnlyMode() || !FNotebook->IsOpen() || idx < 0 || (!child && idx == 0)) return;
  FToggles->SetShown(kTreePanelTag, true);
  // A failed save leaves the notebook read-only, and the add below then writes nothing.
  FCurrent->SaveBeforeAdd();
  const TTreeResult result =
      SectionTree().AddSection(idx, child ? TAddKind::Child : TAddKind::Sibling);
  if (!result.Ok()) return;
  // Only with RenameNew set is the current section told of the add, the new row focused and its
  // in-place editor started.
  if (!FSettings.RenameNew) return;
  FCurrent->SectionAdded();
  FocusSection(result.Idx);
  FTree->StartRename(FTreeModel->IndexOfIdx(result.Idx));
}

void TVeskQuillpad::DeleteSection() {
  const int idx = FocusedIdx();
  // The root (0) and the case with nothing focused (-1) cannot be deleted.
  if (idx <= 0 || FNotebook->ReadOnlyMode() || !FNotebook->IsOpen()) return;
  QString question = Text(kTextDeleteQuestion);
  // Line breaks in the question become "\n", so that "a\r\nb" gives "a\nb".
  question.replace("\r\n", "\n").replace("\n\r", "\n");
  if (!FQuestionBox || !FQuestionBox(this, question)) return;
  std::vector<int32_t> tags;
  // Tags are collected before deleting, because the rows are gone afterwards. The section's
  // subtree is the run of rows from idx to SubtreeEnd(idx): idx 3 with end 5 collects rows 3, 4
  // and 5.
  for (int32_t i = idx; i <= SectionTree().SubtreeEnd(idx); ++i)
    tags.push_back(SectionTree().Row(i).Tag);
  if (SectionTree().DeleteSection(idx).Ok()) FCurrent->SectionsDeleted(tags);
  // Enabling and the selection handler are refreshed whether or not the delete succeeded.
  UpdateTreeCommands();
  RunSelectionHandler(true);
}

void TVeskQuillpad::MoveSection(bool up) {
  const int idx = FocusedIdx();
  if (idx <= 0 || FNotebook->ReadOnlyMode() || !FNotebook->IsOpen()) return;
  const TTreeResult result =
      up ? SectionTree().MoveSectionUp(idx) : SectionTree().MoveSectionDown(idx);
  // The focus follows the moved row to its new number given in the result.
  if (result.Ok()) FocusSection(result.Idx);
}

void TVeskQuillpad::RenameSection() {
  const int idx = FocusedIdx();
  // Unlike the other commands, there is no open-notebook check here; the root and an empty focus
  // are refused.
  if (idx <= 0 || FNotebook->ReadOnlyMode()) return;
  FTree->StartRename(FTreeModel->IndexOfIdx(idx));
}

}  // namespace qp
