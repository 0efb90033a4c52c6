/*
 * Runs the customization dialog for the main window's bars and commands. The tabs are built once
 * and filled again on each show: showEvent sets the texts in the current language, fills the three
 * lists and turns customizing on. Customizing lets the customizable bars take drops and installs
 * this dialog as event filter on them and on their buttons; hideEvent turns it off. A drag carries
 * either a command name from the command list or "bar\nindex" for a button. Drops on a bar go to
 * DropOnBar, and drops on the command list or off every bar go to DropOffBar. Bar content changes
 * go through TMainBars, while shortcuts are set on the commands' QActions directly.
 */
#include "shell/toolbar_customizer.h"

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QDrag>
#include <QDragEnterEvent>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeySequenceEdit>
#include <QLabel>
#include <QListWidget>
#include <QMessageBox>
#include <QMimeData>
#include <QPushButton>
#include <QTabWidget>
#include <QToolBar>
#include <QTreeWidget>
#include <QVBoxLayout>

#include "shell/bar_toggles.h"
#include "shell/bars.h"
#include "shell/built_in_texts.h"
#include "shell/commands.h"
#include "shell/title_bar.h"

namespace qp {

namespace {

// Item data role holding a command name in the command and shortcut lists, and a toggle tag in the
// bar list.
constexpr int kNameRole = Qt::UserRole;

// Commands that take no shortcut of their own: the table grid (it opens a picker) and the
// paragraph background (a colour choice).
const QStringList kNoShortcut = {"InsertTableItem1", "Background", "StylesCombo", "FontCombo",
                                 "FontSizeCombo"};

// Caption without mnemonic marks: each & not followed by another & is removed, so "Save && &Close"
// becomes "Save & Close".
QString PlainText(const QAction* action) {
  QString text = action->text();
  text.remove(QRegularExpression("&(?!&)"));
  return text;
}

// The commands list: drags out command names and takes bar items dropped on it (removing them).
class TCommandListWidget : public QListWidget {
 public:
  // Dragged items are copied, so a command stays in the list and can be placed on several bars.
  explicit TCommandListWidget(TToolbarCustomizer* owner) : QListWidget(owner), FOwner(owner) {
    setDragEnabled(true);
    setAcceptDrops(true);
    setDragDropMode(QAbstractItemView::DragDrop);
    setDefaultDropAction(Qt::CopyAction);
  }

 protected:
  QStringList mimeTypes() const override { return {kCommandMime}; }
  QMimeData* mimeData(const QList<QListWidgetItem*>& items) const override {
    // Only the first selected item's command name is carried.
    if (items.isEmpty()) return nullptr;
    auto* mime = new QMimeData;
    mime->setData(kCommandMime, items.first()->data(kNameRole).toString().toUtf8());
    return mime;
  }
  void dragEnterEvent(QDragEnterEvent* event) override {
    // Only bar items are accepted, so commands cannot be reordered inside the list. A button
    // dropped here is removed from its bar.
    if (event->mimeData()->hasFormat(kBarItemMime)) event->acceptProposedAction();
  }
  void dragMoveEvent(QDragMoveEvent* event) override {
    if (event->mimeData()->hasFormat(kBarItemMime)) event->acceptProposedAction();
  }
  void dropEvent(QDropEvent* event) override {
    if (FOwner->DropOffBar(event->mimeData())) event->acceptProposedAction();
  }

 private:
  TToolbarCustomizer* FOwner;
};

// Position in a bar's content at which a drop at `pos` inserts.
int DropIndex(QToolBar* bar, const QPoint& pos) {
  // The result is an index into bar->actions(): the first action whose visible widget has its
  // centre beyond `pos` along the bar's direction. With buttons centred at x = 10, 30 and 50, a
  // drop at x = 35 gives 2 and one at x = 60 gives 3. Actions without a visible widget are skipped
  // but still counted.
  const QList<QAction*> actions = bar->actions();
  const bool vertical = bar->orientation() == Qt::Vertical;
  for (int i = 0; i < actions.size(); ++i) {
    const QWidget* w = bar->widgetForAction(actions[i]);
    if (!w || !w->isVisible()) continue;
    const QPoint centre = w->geometry().center();
    if (vertical ? pos.y() < centre.y() : pos.x() < centre.x()) return i;
  }
  return int(actions.size());
}

// "bar\nindex" of a dragged bar item.
bool ParseBarItem(const QMimeData* mime, QString* bar, int* index) {
  // "A\n3" gives bar "A" and index 3. Anything other than exactly two parts, or an index that is
  // not a number, fails.
  const QStringList parts = QString::fromUtf8(mime->data(kBarItemMime)).split('\n');
  if (parts.size() != 2) return false;
  bool ok = false;
  *index = parts[1].toInt(&ok);
  *bar = parts[0];
  return ok;
}

}  // namespace

TToolbarCustomizer::TToolbarCustomizer(TMainBars& bars, TCommands& commands, TBarToggles& toggles,
                                       QWidget* parent)
    : QDialog(parent), FBars(bars), FCommands(commands), FToggles(toggles) {
  setObjectName("TToolbarCustomizer");
  // The default asks with a message box; SetAsker replaces it.
  FAsk = [this](const QString& title, const QString& text) {
    return QMessageBox::question(this, title, text) == QMessageBox::Yes;
  };
  FTabs = new QTabWidget(this);
  FTabs->setObjectName("CustomizerTabs");
  // Tab captions stay empty until ApplyTexts sets them on show.
  FTabs->addTab(CreateToolbarsTab(), {});
  FTabs->addTab(CreateCommandsTab(), {});
  FTabs->addTab(CreateShortcutsTab(), {});
  FClose = new QPushButton(this);
  FClose->setObjectName("CloseButton");
  FClose->setIcon(style()->standardIcon(QStyle::SP_DialogCloseButton));
  FDefaults = new QPushButton(this);
  FDefaults->setObjectName("DefaultOptionsButton");
  FDefaults->setIcon(style()->standardIcon(QStyle::SP_DialogResetButton));
  connect(FClose, &QPushButton::clicked, this, &QDialog::accept);
  connect(FDefaults, &QPushButton::clicked, this, &TToolbarCustomizer::DefaultOptions);
  auto* buttons = new QHBoxLayout;
  buttons->addWidget(FDefaults);
  buttons->addStretch(1);
  buttons->addWidget(FClose);
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(FTabs);
  layout->addLayout(buttons);
  FTabs->tabBar()->setExpanding(false);  // tabs as wide as their text
}

void TToolbarCustomizer::SetSkinnedHeader(bool on) {
  // Adds the caption only once. A false argument, or a title bar already present, changes nothing.
  if (!on || findChild<TTitleBar*>()) return;
  auto* bar = new TTitleBar(this);
  // Index 0 puts the caption above the tabs.
  static_cast<QVBoxLayout*>(layout())->insertWidget(0, bar);
  bar->Install();
}

QString TToolbarCustomizer::Text(int key) const { return TBuiltInTexts::Text(key, FLanguage); }

QWidget* TToolbarCustomizer::CreateToolbarsTab() {
  auto* page = new QWidget;
  FVisibleLabel = new QLabel;
  FBarList = new QListWidget;
  FBarList->setObjectName("BarList");
  // itemChanged fires when a check box is toggled and shows or hides that bar or panel.
  // FillBarList blocks it, so filling the list toggles nothing.
  connect(FBarList, &QListWidget::itemChanged, this, [this](QListWidgetItem* item) {
    FToggles.SetShown(item->data(kNameRole).toInt(), item->checkState() == Qt::Checked);
  });
  connect(FBarList, &QListWidget::currentRowChanged, this, &TToolbarCustomizer::BarSelected);
  FOptionsGroup = new QGroupBox;
  FTextLabel = new QLabel;
  FTextOptions = new QComboBox;
  FTextOptions->setObjectName("TextOptions");
  FIconLabel = new QLabel;
  FIconOptions = new QComboBox;
  FIconOptions->setObjectName("IconOptions");
  // The text option belongs to the selected bar, named by its target's object name. The icon
  // option below applies to all bars.
  connect(FTextOptions, &QComboBox::activated, this, [this](int option) {
    QListWidgetItem* item = FBarList->currentItem();
    if (!item) return;
    if (QWidget* target = FToggles.Target(item->data(kNameRole).toInt()))
      FBars.SetTextOption(target->objectName(), option);
  });
  connect(FIconOptions, &QComboBox::activated, this,
          [this](int option) { FBars.SetIconOption(option); });
  auto* options = new QVBoxLayout(FOptionsGroup);
  options->addWidget(FTextLabel);
  options->addWidget(FTextOptions);
  options->addWidget(FIconLabel);
  options->addWidget(FIconOptions);
  options->addStretch(1);
  FSkinsGroup = new QGroupBox;
  FSkinList = new QListWidget;
  FSkinList->setObjectName("SkinList");
  connect(FSkinList, &QListWidget::itemClicked, this,
          [this](QListWidgetItem* item) { emit SkinChosen(item->text()); });
  auto* skins = new QVBoxLayout(FSkinsGroup);
  skins->addWidget(FSkinList);
  auto* left = new QVBoxLayout;
  left->addWidget(FVisibleLabel);
  left->addWidget(FBarList);
  auto* right = new QVBoxLayout;
  right->addWidget(FOptionsGroup);
  right->addWidget(FSkinsGroup);
  auto* layout = new QHBoxLayout(page);
  layout->addLayout(left, 1);
  layout->addLayout(right, 1);
  return page;
}

QWidget* TToolbarCustomizer::CreateCommandsTab() {
  auto* page = new QWidget;
  FHint = new QLabel;
  FHint->setWordWrap(true);
  FCommandList = new TCommandListWidget(this);
  FCommandList->setObjectName("CommandList");
  auto* layout = new QVBoxLayout(page);
  layout->addWidget(FHint);
  layout->addWidget(FCommandList);
  return page;
}

QWidget* TToolbarCustomizer::CreateShortcutsTab() {
  auto* page = new QWidget;
  FShortcutList = new QTreeWidget;
  FShortcutList->setObjectName("ShortcutList");
  FShortcutList->setColumnCount(2);
  FShortcutList->setHeaderHidden(true);
  FShortcutList->setRootIsDecorated(false);
  FShortcutEdit = new QKeySequenceEdit;
  FShortcutEdit->setObjectName("ShortcutEdit");
  FChange = new QPushButton;
  FChange->setObjectName("ChangeButton");
  connect(FShortcutList, &QTreeWidget::currentItemChanged, this, [this](QTreeWidgetItem* item) {
    if (!item) return;
    if (QAction* a = FCommands.Find(item->data(0, kNameRole).toString()))
      FShortcutEdit->setKeySequence(a->shortcut());
  });
  connect(FChange, &QPushButton::clicked, this, [this] {
    if (QTreeWidgetItem* item = FShortcutList->currentItem())
      ChangeShortcut(item->data(0, kNameRole).toString(), FShortcutEdit->keySequence());
  });
  auto* row = new QHBoxLayout;
  row->addWidget(FShortcutEdit, 1);
  row->addWidget(FChange);
  auto* layout = new QVBoxLayout(page);
  layout->addWidget(FShortcutList);
  layout->addLayout(row);
  return page;
}

void TToolbarCustomizer::SetSkins(const QStringList& names, const QString& current) {
  FSkinList->clear();
  FSkinList->addItems(names);
  // MatchFixedString compares case-insensitively. With no match, no skin is selected.
  const auto found = FSkinList->findItems(current, Qt::MatchFixedString);
  if (!found.isEmpty()) FSkinList->setCurrentItem(found.first());
}

// Runs on each show, before FillBarList. Clearing the combos resets their indexes: the icon one is
// set back here and the text one later by BarSelected.
void TToolbarCustomizer::ApplyTexts() {
  setWindowTitle(Text(20001));
  FTabs->setTabText(0, Text(20002));
  FTabs->setTabText(1, Text(20003));
  FTabs->setTabText(2, Text(20004));
  FChange->setText(Text(20005));
  FHint->setText(Text(20006));
  FOptionsGroup->setTitle(' ' + Text(20007) + ' ');
  FTextOptions->clear();
  for (int key = 20008; key <= 20011; ++key) FTextOptions->addItem(Text(key));
  FIconOptions->clear();
  for (int key = 20012; key <= 20013; ++key) FIconOptions->addItem(Text(key));
  FIconOptions->setCurrentIndex(FBars.IconOption());
  FTextLabel->setText(Text(20014));
  FIconLabel->setText(Text(20015));
  FVisibleLabel->setText(Text(20016));
  FSkinsGroup->setTitle(' ' + Text(20017) + ' ');
  FClose->setText(Text(20018));
  FDefaults->setText(Text(20019));
}

void TToolbarCustomizer::FillBarList() {
  const QSignalBlocker block(FBarList);
  // Keeps the selected row across refills; -1 before any selection becomes row 0.
  const int row = std::max(0, FBarList->currentRow());
  FBarList->clear();
  for (int tag = 1; tag <= kToggleCount; ++tag) {
    QAction* toggle = FToggles.Toggle(tag);
    auto* item = new QListWidgetItem(PlainText(toggle), FBarList);
    item->setData(kNameRole, tag);
    // A disabled toggle's bar can still be selected for its options, but not shown or hidden.
    item->setFlags(toggle->isEnabled()
                       ? Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsUserCheckable
                       : Qt::ItemIsSelectable);
    item->setCheckState(FToggles.IsShown(tag) ? Qt::Checked : Qt::Unchecked);
  }
  // The blocker also swallows currentRowChanged, so BarSelected is called explicitly.
  FBarList->setCurrentRow(row);
  BarSelected();
}

void TToolbarCustomizer::BarSelected() {
  QListWidgetItem* item = FBarList->currentItem();
  QWidget* target = item ? FToggles.Target(item->data(kNameRole).toInt()) : nullptr;
  // Only customizable bars have text options. For any other bar the combo is disabled and keeps
  // its index.
  const bool customizable = target && CustomizableBarNames().contains(target->objectName());
  FTextOptions->setEnabled(customizable);
  if (customizable) FTextOptions->setCurrentIndex(FBars.TextOption(target->objectName()));
}

void TToolbarCustomizer::FillCommandList() {
  FCommandList->clear();
  // The two separator kinds come first and carry their special names instead of a command's.
  auto* separator = new QListWidgetItem(Text(20022), FCommandList);
  separator->setData(kNameRole, QString(kSeparatorItem));
  auto* blank = new QListWidgetItem(Text(20023), FCommandList);
  blank->setData(kNameRole, QString(kBlankSeparatorItem));
  for (QAction* a : FCommands.All()) {
    const QString name = a->objectName();
    // These commands are left out, so they cannot be dragged onto a bar.
    if (name.startsWith("ToolbarToggle") || name == "ShowAll" || name == "LockToolbars") continue;
    auto* item = new QListWidgetItem(a->icon(), PlainText(a), FCommandList);
    item->setData(kNameRole, name);
  }
}

QStringList TToolbarCustomizer::ShortcutCommands() const {
  QStringList names;
  for (QAction* a : FCommands.All())
    if (!kNoShortcut.contains(a->objectName())) names << a->objectName();
  return names;
}

void TToolbarCustomizer::FillShortcutList() {
  FShortcutList->clear();
  for (const QString& name : ShortcutCommands()) {
    QAction* a = FCommands.Find(name);
    auto* item = new QTreeWidgetItem(
        FShortcutList, {PlainText(a), a->shortcut().toString(QKeySequence::NativeText)});
    item->setData(0, kNameRole, name);
  }
  FShortcutList->header()->setSectionResizeMode(0, QHeaderView::Stretch);
}

bool TToolbarCustomizer::ChangeShortcut(const QString& name, const QKeySequence& sequence) {
  QAction* action = FCommands.Find(name);
  // False for an unknown name, a name outside ShortcutCommands, or the sequence the command
  // already has.
  if (!action || !ShortcutCommands().contains(name) || action->shortcut() == sequence) return false;
  // An empty sequence clears the shortcut without asking.
  if (!sequence.isEmpty()) {
    for (QAction* other : FCommands.All()) {
      // Each other command holding the same sequence is asked about in turn. On yes, that command
      // loses the shortcut.
      if (other == action || other->shortcut() != sequence) continue;
      QString question = Text(20020);
      // The first %s gets the command that holds the keys, and the second the command that is to
      // get them.
      const qsizetype first = question.indexOf(QLatin1String("%s"));
      if (first >= 0) question.replace(first, 2, PlainText(other));
      const qsizetype second = question.indexOf(QLatin1String("%s"));
      if (second >= 0) question.replace(second, 2, PlainText(action));
      if (!FAsk(Text(20021), question)) return false;
      other->setShortcut(QKeySequence());
    }
  }
  action->setShortcut(sequence);
  // The list is rebuilt only while the dialog is shown; showEvent rebuilds it anyway.
  if (isVisible()) FillShortcutList();
  return true;
}

void TToolbarCustomizer::DefaultOptions() {
  FBars.RestoreDefaults();
  // Every command gets its default shortcut back, including those the shortcut list leaves out.
  for (QAction* a : FCommands.All()) a->setShortcut(FCommands.DefaultShortcut(a->objectName()));
  if (isVisible()) {
    FillShortcutList();
    FIconOptions->setCurrentIndex(FBars.IconOption());
    BarSelected();
    SetCustomizing(true);  // the bars' buttons are new
  }
}

bool TToolbarCustomizer::DropOnBar(QToolBar* bar, const QMimeData* mime, const QPoint& pos) {
  const QString barName = bar->objectName();
  int index = DropIndex(bar, pos);
  bool done = false;
  if (mime->hasFormat(kCommandMime)) {
    done = FBars.InsertItem(barName, QString::fromUtf8(mime->data(kCommandMime)), index);
  } else if (mime->hasFormat(kBarItemMime)) {
    QString source;
    int from = 0;
    if (!ParseBarItem(mime, &source, &from)) return false;
    // A copy of the source bar's items, so items[from] still names the moved item after
    // RemoveItem.
    const QStringList items = FBars.Items(source);
    if (from < 0 || from >= items.size()) return false;
    // Within one bar, the item leaves its old place first, so a later target shifts down by one.
    // In [a, b, c, d], dragging a (from 0) before d gives index 3, then 2. After removal the bar
    // is [b, c, d], and insertion gives [b, c, a, d].
    if (source == barName && from < index) --index;
    FBars.RemoveItem(source, from);
    done = FBars.InsertItem(barName, items[from], index);
  }
  // Reinstalls the filters on the bar's buttons while the dialog is shown.
  if (done && isVisible()) SetCustomizing(true);
  return done;
}

bool TToolbarCustomizer::DropOffBar(const QMimeData* mime) {
  QString source;
  int from = 0;
  // Command drags carry no source bar and are refused.
  if (!mime->hasFormat(kBarItemMime) || !ParseBarItem(mime, &source, &from)) return false;
  return FBars.RemoveItem(source, from);
}

void TToolbarCustomizer::SetCustomizing(bool on) {
  // The filter on a bar handles drags and drops, and the filter on each button turns presses into
  // drags.
  for (QToolBar* bar : FBars.CustomizableBars()) {
    bar->setAcceptDrops(on);
    if (on)
      bar->installEventFilter(this);
    else
      bar->removeEventFilter(this);
    for (QAction* a : bar->actions()) {
      QWidget* button = bar->widgetForAction(a);
      if (!button) continue;
      if (on)
        button->installEventFilter(this);
      else
        button->removeEventFilter(this);
    }
  }
}

void TToolbarCustomizer::StartButtonDrag(QToolBar* bar, QWidget* button) {
  int index = -1;
  const QList<QAction*> actions = bar->actions();
  // The last action whose widget is this button gives the index. If none is found, no drag starts.
  for (int i = 0; i < actions.size(); ++i)
    if (bar->widgetForAction(actions[i]) == button) index = i;
  if (index < 0) return;
  auto* mime = new QMimeData;
  mime->setData(kBarItemMime, (bar->objectName() + '\n' + QString::number(index)).toUtf8());
  auto* drag = new QDrag(button);
  drag->setMimeData(mime);
  drag->setPixmap(button->grab());
  // Dropped nowhere (off every bar): the button goes.
  const QByteArray data = mime->data(kBarItemMime);
  // IgnoreAction means no target accepted the drop. The bytes were copied before exec because the
  // drag is parented to the button, and a drop that rebuilds the bar can delete both.
  if (drag->exec(Qt::MoveAction) == Qt::IgnoreAction) {
    QMimeData copy;
    copy.setData(kBarItemMime, data);
    DropOffBar(&copy);
    SetCustomizing(true);
  }
}

bool TToolbarCustomizer::eventFilter(QObject* watched, QEvent* event) {
  // Returning true for drag and drop events keeps the bar's own handling out.
  if (auto* bar = qobject_cast<QToolBar*>(watched)) {
    switch (event->type()) {
      case QEvent::DragEnter:
      case QEvent::DragMove: {
        auto* drag = static_cast<QDragMoveEvent*>(event);
        // Accepting in both DragEnter and DragMove keeps the drop allowed while the pointer moves
        // across the bar.
        if (drag->mimeData()->hasFormat(kCommandMime) || drag->mimeData()->hasFormat(kBarItemMime))
          drag->acceptProposedAction();
        return true;
      }
      case QEvent::Drop: {
        auto* drop = static_cast<QDropEvent*>(event);
        // The drop position is in bar coordinates, as DropOnBar and DropIndex expect.
        if (DropOnBar(bar, drop->mimeData(), drop->position().toPoint()))
          drop->acceptProposedAction();
        return true;
      }
      default:
        return QDialog::eventFilter(watched, event);
    }
  }
  auto* button = qobject_cast<QWidget*>(watched);
  // Any other watched widget is treated as a button only if its parent is a toolbar.
  auto* bar = button ? qobject_cast<QToolBar*>(button->parentWidget()) : nullptr;
  if (!bar) return QDialog::eventFilter(watched, event);
  // While customizing, bar buttons are dragged rather than pressed.
  switch (event->type()) {
    case QEvent::MouseButtonPress:
      FPressed = button;
      // The press is swallowed so the button's command does not run; only its position is kept.
      FPressPos = static_cast<QMouseEvent*>(event)->position().toPoint();
      return true;
    case QEvent::MouseMove:
      // The drag starts once the pointer is the platform's drag distance from the press, measured
      // as a Manhattan length. FPressed is cleared first, so one press starts at most one drag.
      if (FPressed == button &&
          (static_cast<QMouseEvent*>(event)->position().toPoint() - FPressPos).manhattanLength() >=
              QApplication::startDragDistance()) {
        FPressed = nullptr;
        StartButtonDrag(bar, button);
      }
      return true;
    case QEvent::MouseButtonRelease:
    case QEvent::MouseButtonDblClick:
      // Release and double click are swallowed too, so a press without a drag never triggers the
      // command.
      FPressed = nullptr;
      return true;
    default:
      return QDialog::eventFilter(watched, event);
  }
}

void TToolbarCustomizer::showEvent(QShowEvent* event) {
  ApplyTexts();
  FillBarList();
  FillCommandList();
  FillShortcutList();
  SetCustomizing(true);
  QDialog::showEvent(event);
  // After the base show, the dialog is enlarged to its size hint plus a fixed margin.
  resize(sizeHint() + QSize(25, 30));
}

void TToolbarCustomizer::hideEvent(QHideEvent* event) {
  // Without the filters, the bars' buttons work normally again and the bars refuse drops.
  SetCustomizing(false);
  QDialog::hideEvent(event);
}

}  // namespace qp
