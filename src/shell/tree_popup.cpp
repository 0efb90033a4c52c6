/*
 * Builds the section tree's pop-up menu from a fixed item table, keeps each action in a hash under
 * its object name, and later switches the items' enabling, visibility and texts. The constructor
 * fills the menu and the hash in table order. UpdateState and SetLanguage find items by name in
 * that hash, so every name they use must appear in kItems, or QHash::value yields a null action.
 * The Database submenu comes after a final separator and is shown only while the root is focused.
 */
#include "shell/tree_popup.h"

#include <QAction>
#include <QMenu>

#include "shell/built_in_texts.h"

namespace qp {

namespace {

// One menu entry: the object name that serves as the hash key, and its text in each built-in
// language. An entry whose fields are all null stands for a separator.
struct TPopupItem {
  const char* Name;
  const char* English;
  const char* Russian;
};

// The items in menu order; nullptr names a separator.
constexpr TPopupItem kItems[] = {
    {"PopupAdd", "Add", "Добавить"},
    {"PopupAddChild", "Add child", "Добавить подраздел"},
    {"PopupDelete", "Delete", "Удалить"},
    {nullptr, nullptr, nullptr},
    {"PopupUp", "Move Up", "Переместить вверх"},
    {"PopupDown", "Move Down", "Переместить вниз"},
    {nullptr, nullptr, nullptr},
    {"PopupRename", "Rename", "Переименовать"},
    {"PopupExpand", "Expand", "Развернуть"},
    {"PopupCollapse", "Collapse", "Свернуть"},
    {nullptr, nullptr, nullptr},
    {"PopupProperties", "Properties", "Свойства"},
    {"PopupSaveAs", "Save as", "Сохранить как"},
};

// Enabled with a section focused in a writable notebook.
constexpr const char* kSectionItems[] = {"PopupDown",       "PopupUp",     "PopupAdd",
                                         "PopupProperties", "PopupDelete", "PopupAddChild",
                                         "PopupRename"};

}  // namespace

TTreePopup::TTreePopup(QWidget* parent) : FMenu(new QMenu(parent)) {
  FMenu->setObjectName("TreePopup");
  for (const TPopupItem& item : kItems) {
    if (!item.Name) {
      FMenu->addSeparator();
      continue;
    }
    // The menu starts in English. SetLanguage replaces these texts later.
    QAction* action = FMenu->addAction(QString::fromUtf8(item.English));
    action->setObjectName(item.Name);
    FItems.insert(item.Name, action);
  }
  FMenu->addSeparator();
  FDatabase = FMenu->addMenu(QStringLiteral("Database"));
  FDatabase->setObjectName("PopupDatabase");
  FDatabase->menuAction()->setObjectName("PopupDatabaseItem");
  // Save as starts hidden. UpdateState shows it only for a focused, non-root section of a writable
  // notebook when exporting exists.
  FItems.value("PopupSaveAs")->setVisible(false);
}

void TTreePopup::UpdateState(const TTreePopupState& s) {
  // Later lines override this one, so the order of steps matters. Example: with the root focused
  // in a writable notebook, section is false, so every item in kSectionItems is disabled, and then
  // Add child alone is enabled again.
  const bool section = s.HasFocus && !s.RootFocused && s.Writable;
  for (const char* name : kSectionItems) FItems.value(name)->setEnabled(section);
  // A child can be added to the root of a writable notebook.
  if (s.HasFocus && s.RootFocused && s.Writable) FItems.value("PopupAddChild")->setEnabled(true);
  // Section properties arrive with their dialog.
  if (!s.CanProperties) FItems.value("PopupProperties")->setEnabled(false);
  FItems.value("PopupSaveAs")->setVisible(section && s.CanSaveAs);
  FItems.value("PopupSaveAs")->setEnabled(section && s.CanSaveAs);
  // Expand and Collapse ignore writability, so they stay usable in a read-only notebook as long as
  // something is focused in an enabled tree.
  const bool expandable = s.TreeEnabled && s.HasFocus;
  FItems.value("PopupExpand")->setEnabled(expandable);
  FItems.value("PopupCollapse")->setEnabled(expandable);
  FDatabase->menuAction()->setVisible(s.HasFocus && s.RootFocused);
}

// Separators have no name and no action, so they are skipped. The submenu title is set on its own
// because it is not in kItems.
void TTreePopup::SetLanguage(int language) {
  for (const TPopupItem& item : kItems)
    if (item.Name)
      FItems.value(item.Name)->setText(
          QString::fromUtf8(language == kRussian ? item.Russian : item.English));
  FDatabase->setTitle(language == kRussian ? QString::fromUtf8("База данных")
                                           : QStringLiteral("Database"));
}

}  // namespace qp
