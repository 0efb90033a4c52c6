/*
 * Defines the fixed table of commands, each with an object name, English and Russian captions, an
 * icon name, a default shortcut and two flags. It builds one QAction per row and three combo-box
 * widget actions, all owned by one widget. TCommands creates the actions in table order and then
 * the combos, but leaves their captions empty until SetLanguage is called. Icons come from the
 * program's own set for names starting with "@", from the desktop theme otherwise, and fall back
 * to a drawn initials icon. ParseShortcut checks shortcut text the user types.
 */
#include "shell/commands.h"

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QIcon>
#include <QPainter>
#include <QPixmap>
#include <QStyle>

#include "shell/built_in_texts.h"
#include "shell/program_icons.h"

namespace qp {

namespace {

// The longest trimmed shortcut text ParseShortcut accepts. Longer text is refused before Qt tries
// to parse it.
constexpr int kMaxShortcutText = 64;

// clang-format off
const QList<TCommandInfo> kCommands = {
    // File
    {"New", "&New Database...", "&Новая база данных...", "@notebook-new", "Ctrl+N", false, true},
    {"Open", "&Open Database...", "&Открыть базу данных...", "@notebook-open", "Ctrl+O", false, true},
    {"RecentOpen", "Open...", "Открыть...", "@notebook-open", "", false, true},
    {"Close", "&Close Database", "&Закрыть базу данных", "document-close"},
    // File, Database: enabled while a notebook is open
    {"DatabaseProps", "Properties...", "Свойства...", "document-properties"},
    {"Compact", "&Compact Database", "&Сжать базу данных", "zoom-fit-best"},
    {"Repair", "&Repair Database", "&Восстановить базу данных", "system-run"},
    {"Backup", "&Backup Database", "&Резервная копия", "document-save-as"},
    {"ReadOnly", "Read &Only", "Только для &чтения", "@readonly", "", true},
    {"Print", "&Print...", "&Печать...", "document-print", "Ctrl+P"},
    {"Preview", "Print Pre&view...", "Предварительный &просмотр...", "document-print-preview"},
    {"PageSetup", "Page Set&up...", "Параметры &страницы...", "document-page-setup"},
    {"Password", "Pass&word...", "Па&роль...", "dialog-password"},
    {"Exit", "E&xit", "В&ыход", "application-exit", "Ctrl+Q", false, true},
    // Edit
    {"Undo", "&Undo", "&Отменить", "edit-undo", "Ctrl+Z"},
    {"Redo", "&Redo", "&Вернуть", "edit-redo", "Ctrl+Y"},
    {"Cut", "Cu&t", "&Вырезать", "edit-cut", "Ctrl+X"},
    {"Copy", "&Copy", "&Копировать", "edit-copy", "Ctrl+C"},
    {"Paste", "&Paste", "Вст&авить", "edit-paste", "Ctrl+V"},
    {"Find", "&Find...", "&Найти...", "edit-find", "Ctrl+F"},
    {"FindNext", "Find &Next", "Найти &далее", "go-down-search", "F3"},
    {"Replace", "&Replace...", "&Заменить...", "edit-find-replace", "Ctrl+H"},
    {"CheckSpelling", "Check &Spelling", "&Орфография", "tools-check-spelling", "F7"},
    // Insert
    {"InsertPicture", "&Picture...", "&Рисунок...", "insert-image"},
    {"InsertTableItem1", "&Table", "&Таблица", "insert-table"},
    {"InsertLink", "&Link...", "&Ссылка...", "insert-link", "Ctrl+K"},
    {"InsertSymbol", "S&ymbol...", "С&имвол...", "insert-text"},
    {"InsertLine", "&Horizontal Line", "&Горизонтальная линия", "format-justify-fill"},
    {"InsertPageBreak", "Page &Break", "&Разрыв страницы", "insert-page-break"},
    {"InsertDateTime", "&Date and Time", "&Дата и время", "x-office-calendar"},
    {"InsFile", "&File...", "&Файл...", "document-import"},
    // Format
    {"Bold", "&Bold", "&Полужирный", "format-text-bold", "Ctrl+B", true},
    {"Italic", "&Italic", "&Курсив", "format-text-italic", "Ctrl+I", true},
    {"Underline", "&Underline", "П&одчёркнутый", "format-text-underline", "Ctrl+U", true},
    {"StrikeOut", "&Strike Out", "&Зачёркнутый", "format-text-strikethrough", "", true},
    {"AlignLeft", "Align &Left", "По &левому краю", "format-justify-left", "Ctrl+L", true},
    {"AlignCenter", "&Center", "По &центру", "format-justify-center", "Ctrl+E", true},
    {"AlignRight", "Align &Right", "По &правому краю", "format-justify-right", "Ctrl+R", true},
    {"AlignJustify", "&Justify", "По &ширине", "format-justify-fill", "Ctrl+J", true},
    {"Bullets", "B&ullets", "&Маркеры", "format-list-unordered", "", true},
    {"Numbering", "&Numbering", "&Нумерация", "format-list-ordered", "", true},
    {"IndentDec", "&Decrease Indent", "&Уменьшить отступ", "format-indent-less"},
    {"IndentInc", "&Increase Indent", "У&величить отступ", "format-indent-more"},
    {"FontColor", "Font Color", "Цвет шрифта", "format-text-color"},
    {"FontBgColor", "FontBgColor", "Цвет фона текста", "format-fill-color"},
    {"Background", "Background", "Фон абзаца", "color-fill"},
    {"EditorBackground", "EditorBackground", "Фон документа", "preferences-desktop-wallpaper"},
    // Table
    {"TableInsertRowAbove", "Insert Row &Above", "Вставить строку &выше", "edit-table-insert-row-above"},
    {"TableInsertRowBelow", "Insert Row &Below", "Вставить строку &ниже", "edit-table-insert-row-below"},
    {"TableInsertColLeft", "Insert Column &Left", "Вставить столбец с&лева", "edit-table-insert-column-left"},
    {"TableInsertColRight", "Insert Column &Right", "Вставить столбец с&права", "edit-table-insert-column-right"},
    {"TableDeleteRows", "Delete R&ows", "Удалить с&троки", "edit-table-delete-row"},
    {"TableDeleteCols", "Delete Colu&mns", "Удалить стол&бцы", "edit-table-delete-column"},
    {"TableMerge", "&Merge Cells", "&Объединить ячейки", "edit-table-cell-merge"},
    {"TableSplit", "Split Cells...", "Разбить ячейки...", "edit-table-cell-split"},
    {"TableSelect", "&Select Table", "В&ыделить таблицу", "edit-select-all"},
    {"BorderAll", "All Borders", "Все границы", "@border-all"},
    {"BorderNone", "No Borders", "Без границ", "@border-none"},
    {"BorderOutside", "Outside Borders", "Внешние границы", "@border-outside"},
    {"BorderInside", "Inside Borders", "Внутренние границы", "@border-inside"},
    {"BorderLeft", "Left Border", "Левая граница", "@border-left"},
    {"BorderTop", "Top Border", "Верхняя граница", "@border-top"},
    {"BorderRight", "Right Border", "Правая граница", "@border-right"},
    {"BorderBottom", "Bottom Border", "Нижняя граница", "@border-bottom"},
    // Tree
    {"Add", "&Add Node", "&Добавить узел", "@node-add", "Ctrl+Ins"},
    {"AddChild", "Add &Child Node", "Добавить &подузел", "@node-add-child", "Ctrl+Shift+Ins"},
    {"Delete", "&Delete Node", "&Удалить узел", "edit-delete", "Ctrl+Del"},
    {"Up", "Move &Up", "Переместить &вверх", "go-up", "Ctrl+Shift+Up"},
    {"Down", "Move D&own", "Переместить в&низ", "go-down", "Ctrl+Shift+Down"},
    {"Opts", "&Properties...", "&Свойства...", "document-properties"},
    {"Back", "&Back", "&Назад", "go-previous", "Alt+Left"},
    {"Forward", "&Forward", "&Вперёд", "go-next", "Alt+Right"},
    // Window
    {"Transparent", "&Transparent", "&Прозрачность", "@transparent", "", true, true},
    {"StayOnTop", "Stay On &Top", "&Поверх всех окон", "@stay-on-top", "", true, true},
    {"Preferences", "Pre&ferences...", "&Настройки...", "preferences-system"},
    {"About", "&About Vesk Quillpad", "&О программе Vesk Quillpad", "help-about", "", false, true},
    // View, Toolbars: toggles by tag, then the three closing items
    {"ToolbarToggle1", "Font", "Шрифт", "", "", true, true},
    {"ToolbarToggle2", "Paragraph", "Абзац", "", "", true, true},
    {"ToolbarToggle3", "Colors", "Цвета", "", "", true, true},
    {"ToolbarToggle4", "Edit", "Правка", "", "", true, true},
    {"ToolbarToggle5", "Insert", "Вставка", "", "", true, true},
    {"ToolbarToggle6", "Table cells", "Ячейки таблицы", "", "", true, true},
    {"ToolbarToggle7", "Table borders", "Границы таблицы", "", "", true, true},
    {"ToolbarToggle8", "System", "Система", "", "", true, true},
    {"ToolbarToggle9", "Tree", "Дерево", "", "", true, true},
    {"ToolbarToggle10", "Menu", "Меню", "", "Ctrl+M", true, true},
    {"ToolbarToggle11", "Status bar", "Строка состояния", "", "", true, true},
    {"ToolbarToggle12", "Ruler", "Линейка", "", "", true, true},
    {"ToolbarToggle13", "Calculator", "Калькулятор", "", "", true},
    {"ToolbarToggle14", "Attachments", "Вложения", "", "", true},
    {"ToolbarToggle15", "Calendar", "Календарь", "", "", true},
    {"ToolbarToggle16", "Tree", "Дерево", "", "", true, true},
    {"ToolbarToggle17", "Tools", "Инструменты", "", "", true, true},
    {"ShowAll", "Show all", "Показать все", "", "", false, true},
    {"LockToolbars", "Lock", "Закрепить", "", "", true, true},
    {"Customize", "Customize...", "Настроить...", "configure-toolbars", "", false, true},
    // Twins of toggles 12, 11, 14, 15, 16 on the "Tools" bar
    {"Ruler", "Ruler", "Линейка", "@ruler", "", true, true},
    {"Status", "Status", "Состояние", "@status", "", true, true},
    {"Att", "Att", "Влож", "@attach", "", true},
    {"Cal", "Cal", "Кал", "x-office-calendar", "", true},
    {"Tree", "Tree", "Дерево", "@tree", "", true, true},
};
// clang-format on

// A small square with the command's initials, for a command whose icon cannot be found.
QIcon InitialsIcon(const QString& command) {
  // Takes up to the first two capitals of the name, e.g. "FindNext" gives "FN" and "InsFile" gives
  // "IF". A name without capitals uses its first character upper-cased, and an empty name draws no
  // text.
  QString initials;
  for (QChar c : command)
    if (c.isUpper() && initials.size() < 2) initials += c;
  if (initials.isEmpty()) initials = command.left(1).toUpper();
  QIcon icon;
  // Three sizes go into one QIcon, so each bar gets the pixmap closest to its icon size.
  for (int size : {16, 24, 32}) {
    QPixmap pixmap(size, size);
    pixmap.fill(Qt::transparent);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QColor(70, 84, 104));
    p.setBrush(QColor(226, 232, 240));
    // The 0.5 offset puts the one-pixel pen on pixel centres, which keeps the outline sharp. The
    // corner radius is a sixth of the side, e.g. 4 px at 24.
    p.drawRoundedRect(QRectF(0.5, 0.5, size - 1, size - 1), size / 6.0, size / 6.0);
    QFont font;
    // Two letters need a smaller font to fit. With integer division, 16 px gives 7 px for two
    // letters and 10 px for one, and 32 px gives 14 and 20.
    font.setPixelSize(initials.size() > 1 ? size * 7 / 16 : size * 10 / 16);
    font.setBold(true);
    p.setFont(font);
    p.drawText(QRect(0, 0, size, size), Qt::AlignCenter, initials);
    // Painting is finished before the pixmap is added to the icon.
    p.end();
    icon.addPixmap(pixmap);
  }
  return icon;
}

// An empty icon name, as on the toolbar toggle rows, gives a null icon with no initials fallback.
// A "@" name is looked up without its "@" among the program icons, and any other name in the
// theme. A null result from either falls back to initials drawn from the command name.
QIcon CommandIcon(const QString& programDir, const TCommandInfo& command) {
  const QString name = QString::fromLatin1(command.Icon);
  if (name.isEmpty()) return {};
  QIcon icon;
  if (name.startsWith('@')) {
    icon = ProgramIcon(programDir, name.mid(1));
  } else {
    icon = QIcon::fromTheme(name);
  }
  return icon.isNull() ? InitialsIcon(command.Name) : icon;
}

}  // namespace

// The table in declaration order, which is also the order the actions are created in.
const QList<TCommandInfo>& CommandTable() { return kCommands; }

// A linear, case-sensitive match on the object name. The pointer refers into the static table, and
// the combo names give null because they have no rows.
const TCommandInfo* FindCommandInfo(const QString& name) {
  for (const TCommandInfo& c : kCommands)
    if (name == QLatin1String(c.Name)) return &c;
  return nullptr;
}

// The width is kept so each combo the action creates gets it as its minimum.
TComboAction::TComboAction(const QString& name, int width, QObject* parent)
    : QWidgetAction(parent), FWidth(width) {
  setObjectName(name);
}

// Qt calls this for each container the action is placed in, so every bar gets its own combo. The
// combo carries the action's object name so it can be found by that name.
QWidget* TComboAction::createWidget(QWidget* parent) {
  auto* combo = new QComboBox(parent);
  combo->setObjectName(objectName());
  combo->setMinimumWidth(FWidth);
  combo->setEnabled(false);  // filled and enabled by the styles and fonts of the editor
  return combo;
}

// Each action is parented to `owner` and goes away with it. Its enabled state comes from the row's
// Works flag, and its text stays empty until SetLanguage runs. FActions maps each name to its
// action, and FOrder keeps all the table rows first and then the three combos.
TCommands::TCommands(QWidget* owner, const QString& programDir) {
  for (const TCommandInfo& c : kCommands) {
    auto* action = new QAction(CommandIcon(programDir, c), QString(), owner);
    action->setObjectName(c.Name);
    action->setCheckable(c.Checkable);
    // PortableText reads names such as "Ctrl+Ins" the same way in every locale. An empty string
    // gives an empty sequence, so the command has no shortcut.
    action->setShortcut(QKeySequence::fromString(c.Shortcut, QKeySequence::PortableText));
    action->setEnabled(c.Works);
    // Text beside the icon only for the few commands that name themselves best in words.
    action->setPriority(QAction::LowPriority);
    owner->addAction(action);  // shortcuts work while the menu is hidden
    FActions.insert(c.Name, action);
    FOrder << action;
  }
  // All three names are table rows, so value() finds an action for each of them here.
  for (const char* name : {"Find", "Replace", "Customize"})
    FActions.value(name)->setPriority(QAction::NormalPriority);
  // Minimum combo widths in pixels.
  const struct {
    const char* Name;
    int Width;
  } kCombos[] = {{"StylesCombo", 110}, {"FontCombo", 140}, {"FontSizeCombo", 50}};
  for (const auto& c : kCombos) {
    auto* action = new TComboAction(c.Name, c.Width, owner);
    FActions.insert(c.Name, action);
    FOrder << action;
  }
}

// Reads the table, not the action, so it returns the default even after the user has reassigned
// the shortcut. Names without a table row, the combos included, give an empty sequence.
QKeySequence TCommands::DefaultShortcut(const QString& name) const {
  const TCommandInfo* info = FindCommandInfo(name);
  return info ? QKeySequence::fromString(info->Shortcut, QKeySequence::PortableText)
              : QKeySequence();
}

// Every language other than kRussian gets the English caption, kLanguageFile included, because
// these captions never come from the language-file texts.
void TCommands::SetLanguage(int language) {
  for (const TCommandInfo& c : kCommands) {
    // Every table row got an action in the constructor, so the lookup never returns null here.
    QAction* action = FActions.value(c.Name);
    action->setText(QString::fromUtf8(language == kRussian ? c.Russian : c.English));
  }
  const struct {
    const char* Name;
    const char* English;
    const char* Russian;
  } kComboTexts[] = {{"StylesCombo", "Style", "Стиль"},
                     {"FontCombo", "Font", "Шрифт"},
                     {"FontSizeCombo", "Font Size", "Размер шрифта"}};
  for (const auto& c : kComboTexts)
    FActions.value(c.Name)->setText(
        QString::fromUtf8(language == kRussian ? c.Russian : c.English));
}

// Empty or all-space text means "no shortcut", so `out` is cleared and the result is true. Any
// refusal returns false and leaves `out` untouched. The text must fit kMaxShortcutText, parse to a
// non-empty sequence whose keys are all known, and print back to the same text ignoring case. For
// example, "ctrl+n" prints back as "Ctrl+N" and is accepted.
bool ParseShortcut(const QString& text, QKeySequence* out) {
  const QString trimmed = text.trimmed();
  if (trimmed.isEmpty()) {
    *out = QKeySequence();
    return true;
  }
  if (trimmed.size() > kMaxShortcutText) return false;
  const QKeySequence seq = QKeySequence::fromString(trimmed, QKeySequence::PortableText);
  if (seq.isEmpty()) return false;
  // A key that failed to parse, or an empty key slot, makes the whole text invalid even when the
  // other keys parsed.
  for (int i = 0; i < seq.count(); ++i)
    if (seq[i].key() == Qt::Key_unknown || seq[i].key() == 0) return false;
  // Qt parses leniently; a text it does not write back the same way is not a shortcut.
  if (seq.toString(QKeySequence::PortableText).compare(trimmed, Qt::CaseInsensitive) != 0)
    return false;
  *out = seq;
  return true;
}

}  // namespace qp
