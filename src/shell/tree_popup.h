// TTreePopup: the section tree's pop-up menu ("Add", "Add child", "Delete", "Move Up",
// "Move Down", "Rename", "Expand", "Collapse", "Properties", "Save as" and the "Database"
// submenu), with its own texts in both built-in languages. The window connects the items to its
// tree commands and calls UpdateState before the menu shows. UI thread only.
#pragma once

#include <QHash>
#include <QString>

class QAction;
class QMenu;
class QWidget;

namespace qp {

// What the enabling of the pop-up depends on.
struct TTreePopupState {
  bool TreeEnabled = false;
  bool HasFocus = false;  // some item is focused
  bool RootFocused = false;
  bool Writable = false;       // a notebook is open and not read-only
  bool CanSaveAs = false;      // exporting a section exists
  bool CanProperties = false;  // the section properties dialog exists
};

class TTreePopup {
 public:
  explicit TTreePopup(QWidget* parent);
  TTreePopup(const TTreePopup&) = delete;
  TTreePopup& operator=(const TTreePopup&) = delete;

  QMenu* Menu() const { return FMenu; }
  // The "Database" submenu; the window fills it as it opens.
  QMenu* DatabaseMenu() const { return FDatabase; }
  // Items by object name: "PopupAdd", "PopupAddChild", "PopupDelete", "PopupUp", "PopupDown",
  // "PopupRename", "PopupExpand", "PopupCollapse", "PopupProperties", "PopupSaveAs".
  QAction* Item(const QString& name) const { return FItems.value(name); }

  void UpdateState(const TTreePopupState& state);
  void SetLanguage(int language);

 private:
  QMenu* FMenu;
  QMenu* FDatabase;
  QHash<QString, QAction*> FItems;
};

}  // namespace qp
