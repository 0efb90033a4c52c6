/*
 * Serves the program's own message texts by numeric key, from a fixed table with English and
 * Russian rows and from a process-wide hash of texts loaded from a language file. Text() answers
 * from the hash for language-file keys below 90000, and otherwise scans the table. SetFileText and
 * ClearFileTexts fill and empty that hash, so a language file's texts have to be set before Text
 * is asked for them in kLanguageFile. ReplacementEnding gives the plural suffix for the
 * replacement-count message, and InfoMessageKey turns an information-bar message number into a
 * table key.
 */
#include "shell/built_in_texts.h"

#include <QHash>
#include <cstdlib>

namespace qp {

namespace {

// One message row: its key and its English and Russian texts. Both texts point at UTF-8 string
// literals, which live for the whole run.
struct TTextRow {
  int Key;
  const char* English;
  const char* Russian;
};

// Keys from 90001 belong to texts of the program that no language file key names.
constexpr TTextRow kTexts[] = {
    {1001, "New Node", "Новый раздел"},
    {1002,
     "Are you sure you want to delete selected node and all subnodes ?\r\nAll data from these "
     "nodes will be lost !",
     "Вы уверены, что хотите удалить выбранный раздел и все его подразделы?\r\nВсе данные этих "
     "разделов будут потеряны!"},
    {1004, "A new version of Vesk Quillpad is available -",
     "Доступна новая версия Vesk Quillpad -"},
    {1005, "Left click here to get more information...",
     "Щёлкните здесь левой кнопкой мыши, чтобы узнать подробности..."},
    {1011, "Press Ctrl+M to show main menu again.",
     "Нажмите Ctrl+M, чтобы снова показать главное меню."},
    {1012,
     "You don't have an opened database. Please create a new one or open it from the File menu.",
     "У вас нет открытой базы данных. Создайте новую или откройте существующую через меню Файл."},
    {1013, "Your database doesn't have any nodes. To create a node select menu Tree - Add Node.",
     "В вашей базе данных нет ни одного узла. Чтобы создать узел, выберите меню Дерево - Добавить "
     "узел."},
    {1018,
     "Error opening database. May be file is corrupted or opened in another copy of Vesk Quillpad.",
     "Ошибка открытия базы данных. Возможно, файл повреждён или открыт в другой копии Vesk "
     "Quillpad."},
    {1027, "Search string not found", "Строка поиска не найдена"},
    {1028, "There were %d replacement%s made", "Всего было выполнено %d замен%s"},
    {1029, "There was an error processing calculator expression.",
     "Ошибка при вычислении выражения калькулятора."},
    {1030, "There was an error saving database to another file!",
     "Ошибка при сохранении базы данных в другой файл!"},
    {1041, "The spelling check is complete", "Проверка орфографии завершена"},
    {1043, "The hotkeys combination you selected cannot be assigned",
     "Выбранное сочетание клавиш не может быть назначено"},
    {1046, "Error writing database - going to read only mode",
     "Ошибка записи в базу данных - переход в режим только для чтения"},
    {1047, "The file you're trying to open does not exist.",
     "Файл, который вы пытаетесь открыть, не существует."},
    {1054,
     "The program has found a corruption in your database! Use File -> Database -> Repair database "
     "to fix it.",
     "Программа обнаружила повреждение вашей базы данных! Чтобы исправить его, выберите Файл -> "
     "База данных -> Восстановить базу данных."},
    {1055, "Your database file can not be found! Please check it and open again.",
     "Файл вашей базы данных не найден! Проверьте его и откройте снова."},
    {1072, "There was an I/O error. Unable to write a file.",
     "Ошибка ввода-вывода. Не удалось записать файл."},
    {1073, "Cannot move node to one of its subnodes",
     "Нельзя переместить узел в один из его подузлов"},
    {1074, "There was an error while trying to import file", "Ошибка при импорте файла"},
    {1078, "Some errors in your database were found and fixed",
     "В вашей базе данных были найдены и исправлены ошибки"},
    {1102, "Database restructure failed. Please check disk for errors.",
     "Не удалось перестроить базу данных. Проверьте диск на наличие ошибок."},
    {1103, "Error occured when trying to insert flash video (class not registered)",
     "Ошибка при вставке flash-видео (класс не зарегистрирован)"},
    {1104, "Error occured when trying to import image", "Ошибка при импорте изображения"},
    {1020, "Line %d of %d", "Строка %d из %d"},
    {1021, "Column", "Столбец"},
    {1022, "Overwrite", "Замена"},
    {1023, "Insert", "Вставка"},
    {1098, "Words:", "Слов:"},
    {1099, "Paragraphs:", "Абзацев:"},
    {1100, "Characters:", "Символов:"},
    // The toolbar customizer, in the order it assigns its captions.
    {20001, "Toolbar Customization", "Настройка панелей инструментов"},
    {20002, "Toolbars", "Панели"},
    {20003, "Commands", "Команды"},
    {20004, "Shortcuts", "Сочетания клавиш"},
    {20005, "Change", "Изменить"},
    {20006,
     "To add command buttons, drag and drop commands onto a toolbar. To remove command buttons, "
     "drag them off the toolbar and drop them on the commands list.",
     "Чтобы добавить кнопку, перетащите команду на панель инструментов. Чтобы убрать кнопку, "
     "перетащите её с панели в список команд."},
    {20007, "options", "параметры"},
    {20008, "Icons + Selective Text", "Значки и выборочный текст"},
    {20009, "Icons", "Значки"},
    {20010, "Icons + Text", "Значки и текст"},
    {20011, "Text", "Текст"},
    {20012, "Large images", "Крупные значки"},
    {20013, "Small images", "Мелкие значки"},
    {20014, "Text Options:", "Параметры текста:"},
    {20015, "Icon Options:", "Параметры значков:"},
    {20016, "Visible", "Видимость"},
    {20017, "skins", "обложки"},
    {20018, "Close", "Закрыть"},
    {20019, "Default Options", "По умолчанию"},
    {20020,
     "The shortcut is already being used by the \"%s\" command. Do you want to reassign it to "
     "the \"%s\" command?",
     "Это сочетание клавиш уже назначено команде \"%s\". Назначить его команде \"%s\"?"},
    {20021, "Change Shortcut", "Изменение сочетания клавиш"},
    {20022, "[ Separator ]", "[ Разделитель ]"},
    {20023, "[ Blank Separator ]", "[ Пустой разделитель ]"},
    // Status bar hints.
    {90101, "Database in read only mode", "База данных в режиме только для чтения"},
    {90102, "Program busy", "Программа занята"},
    {90103, "Attachments available", "Есть вложения"},
    {90104, "Database opened by another user", "База данных открыта другим пользователем"},
    {90105, "Portable mode", "Переносной режим"},
    {90019, "Problem downloading image", "Не удалось загрузить изображение"},
    {90020, "There was an error trying to attach file", "Ошибка при прикреплении файла"},
    {90025, "Database already opened in another instance",
     "База данных уже открыта в другой копии программы"},
    // Opening, creating and keeping notebooks.
    {90110, "Vesk Quillpad files (*.vik)", "Файлы Vesk Quillpad (*.vik)"},
    {90111, "Create Vesk Quillpad Database", "Создание базы данных Vesk Quillpad"},
    {90112, "Open Vesk Quillpad database", "Открытие базы данных Vesk Quillpad"},
    {90113, "None", "Нет"},
    {90114, "Clear this List", "Очистить список"},
    {90115, "Open...", "Открыть..."},
    {90116, "Properties...", "Свойства..."},
    {90117, "Nodes:", "Узлов:"},
    {90118, "Compression:", "Сжатие:"},
    {90119, "Attachments:", "Вложений:"},
    {90120, "Icons:", "Значков:"},
    {90121, "Filesize:", "Размер файла:"},
    {90122, "Last modified:", "Последнее изменение:"},
    {90123, "Maximum users:", "Пользователей не более:"},
    {90124, "Encryption:", "Шифрование:"},
    {90125, "...repairing database...", "...восстановление базы данных..."},
    {90126, "...compacting database...", "...сжатие базы данных..."},
    {90127,
     "Database engine was corrupted with a bad database file.\r\nThe program will be closed. "
     "Please restart it.",
     "Ядро базы данных повреждено неверным файлом базы данных.\r\nПрограмма будет закрыта. "
     "Перезапустите её."},
    {90128, "Repair failed", "Восстановление не удалось"},
    {90129, "...updating database format...", "...обновление формата базы данных..."},
    {90130, "...refreshing data...", "...обновление данных..."},
    {90131, "The current section could not be saved. Exit anyway?",
     "Текущий раздел не удалось сохранить. Всё равно выйти?"},
};

// Indexed directly by information-bar message number. Element 0 is a filler, so numbers 1 to 25
// need no offset and the array holds 26 entries. For example, number 5 (kReplaceCountMessage)
// gives 1028, the replacement-count text, and number 21 (kNewVersionMessage) gives 1004, the
// new-version text.
constexpr int kInfoKeys[kInfoMessageCount + 1] = {
    0,    1012, 1013, 1011, 1027, 1028, 1018,  1029,  1041, 1043, 1046, 1047, 1030,
    1054, 1055, 1072, 1073, 1074, 1078, 90019, 90020, 1004, 1102, 1103, 1104, 90025};

// A function-local static, so the hash is built on first use and not during static initialisation.
// Every call shares this one hash, and nothing locks it, which is why the header limits it to the
// UI thread.
QHash<int, QString>& FileTexts() {
  static QHash<int, QString> texts;
  return texts;
}

}  // namespace

// For kLanguageFile with a key below 90000, the language-file slot always wins. A key with no slot
// yields "" rather than falling back to English. Every other case scans the table in order and
// returns the first row with a matching key. Any language other than kRussian gets the English
// text, and that includes kLanguageFile for keys from 90000. For example, Text(90101,
// kLanguageFile) returns "Database in read only mode".
QString TBuiltInTexts::Text(int key, int language) {
  if (language == kLanguageFile && key < 90000) return FileTexts().value(key);
  for (const TTextRow& row : kTexts) {
    if (row.Key != key) continue;
    // The literals hold Cyrillic as UTF-8 bytes, so they must be decoded with fromUtf8 and not as
    // Latin-1.
    return QString::fromUtf8(language == kRussian ? row.Russian : row.English);
  }
  // No row carries the key.
  return {};
}

// insert() replaces any earlier text for the same key, so loading a second language file over the
// first overwrites the matching keys. Keys absent from the new file keep their old text unless
// ClearFileTexts runs first.
void TBuiltInTexts::SetFileText(int key, const QString& text) { FileTexts().insert(key, text); }

void TBuiltInTexts::ClearFileTexts() { FileTexts().clear(); }

// Every language other than kRussian takes the English rule, language files included. The %
// operator keeps the sign of a negative count, so std::abs brings the remainder back into 0..99.
// For example, -23 gives lastTwo 23 and last 3, so the ending is "ы".
QString ReplacementEnding(int count, int language) {
  if (language != kRussian) return count == 1 ? QString() : QStringLiteral("s");
  const int lastTwo = std::abs(count % 100);
  const int last = lastTwo % 10;
  // The teens are tested before the last digit, so they take no ending even though their last
  // digit is 1 to 4. For example, 12 gives "" and 112 gives "", while 21 gives "а" and 3 gives
  // "ы". Counts ending in 0 or 5 to 9 also get "".
  if (lastTwo >= 11 && lastTwo <= 14) return {};
  if (last == 1) return QString::fromUtf8("а");
  if (last >= 2 && last <= 4) return QString::fromUtf8("ы");
  return {};
}

// Numbers outside 1..kInfoMessageCount give 0, the same value the filler at index 0 holds. Callers
// therefore cannot tell an out-of-range number from a message without a key.
int InfoMessageKey(int number) {
  return number >= 1 && number <= kInfoMessageCount ? kInfoKeys[number] : 0;
}

}  // namespace qp
