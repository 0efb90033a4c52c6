#include "shell/built_in_texts.h"

#include <QHash>

namespace qp {

namespace {

struct TTextRow {
  int Key;
  const char* English;
  const char* Russian;
};

// Keys from 90001 belong to texts of the program that no language file key names.
constexpr TTextRow kTexts[] = {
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
    {1028, "There were %d replacement%s made", "Выполнено замен: %d%s"},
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
    {90019, "Problem downloading image", "Не удалось загрузить изображение"},
    {90020, "There was an error trying to attach file", "Ошибка при прикреплении файла"},
    {90025, "Database already opened in another instance",
     "База данных уже открыта в другой копии программы"},
};

constexpr int kInfoKeys[kInfoMessageCount + 1] = {
    0,    1012, 1013, 1011, 1027, 1028, 1018,  1029,  1041, 1043, 1046, 1047, 1030,
    1054, 1055, 1072, 1073, 1074, 1078, 90019, 90020, 1004, 1102, 1103, 1104, 90025};

QHash<int, QString>& FileTexts() {
  static QHash<int, QString> texts;
  return texts;
}

}  // namespace

QString TBuiltInTexts::Text(int key, int language) {
  if (language == kLanguageFile && key < 90000) return FileTexts().value(key);
  for (const TTextRow& row : kTexts) {
    if (row.Key != key) continue;
    return QString::fromUtf8(language == kRussian ? row.Russian : row.English);
  }
  return {};
}

void TBuiltInTexts::SetFileText(int key, const QString& text) { FileTexts().insert(key, text); }

void TBuiltInTexts::ClearFileTexts() { FileTexts().clear(); }

int InfoMessageKey(int number) {
  return number >= 1 && number <= kInfoMessageCount ? kInfoKeys[number] : 0;
}

}  // namespace qp
