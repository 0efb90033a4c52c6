/*
 * Turns the argument list into a TCommandLine by joining it into one string and cutting that
 * string down step by step. "/?" is tested on the first raw argument alone. Either association
 * switch ends the parse at once. The four start switches are then found as whole words, removed
 * and recorded as flags. What remains, cut at the first unknown switch and at quotes, becomes the
 * notebook path. The helpers treat a switch as a word bounded by spaces or the string's ends.
 */
#include "shell/command_line.h"

#include <initializer_list>
#include <utility>

namespace qp {

namespace {

// A position at or past the end counts as a word end, so a switch that closes the string still
// matches.
bool IsWordEnd(const QString& s, qsizetype pos) { return pos >= s.size() || s[pos] == ' '; }

// Position of the first whole-word occurrence of `word` (case-insensitive), or -1.
qsizetype FindSwitch(const QString& s, QLatin1String word) {
  qsizetype from = 0;
  while (true) {
    const qsizetype pos = s.indexOf(word, from, Qt::CaseInsensitive);
    if (pos < 0) return -1;
    // A hit inside a longer word fails the boundary test, such as "/RO" in "/ROOT" or in "x/ro".
    // The search then resumes one character further on, so a later whole-word occurrence is still
    // found.
    if ((pos == 0 || s[pos - 1] == ' ') && IsWordEnd(s, pos + word.size())) return pos;
    from = pos + 1;
  }
}

// The first word that starts with "/" and contains no other "/": an unrecognised switch.
qsizetype FindUnknownSwitch(const QString& s) {
  for (qsizetype pos = 0; pos < s.size(); ++pos) {
    // Only a "/" at the start or right after a space can begin a word. The folder separators
    // inside a path are preceded by other characters and are skipped.
    if (s[pos] != '/' || (pos > 0 && s[pos - 1] != ' ')) continue;
    qsizetype end = s.indexOf(' ', pos);
    if (end < 0) end = s.size();
    // The word's text after its leading "/" up to the next space is checked. "/x" holds no further
    // "/" and counts as a switch, while "/home/a.vik" holds one and is read as a path.
    if (s.mid(pos + 1, end - pos - 1).indexOf('/') < 0) return pos;
  }
  return -1;
}

// Stops once only `keep` characters remain. With keep 1, a string of spaces alone is left as a
// single space, not emptied.
void RemoveLeadingSpaces(QString& s, qsizetype keep) {
  while (s.size() > keep && s.startsWith(' ')) s.remove(0, 1);
}

}  // namespace

TCommandLine ParseCommandLine(const QStringList& arguments) {
  TCommandLine cl;
  // The test needs an exact, case-sensitive match on the first argument only, taken before
  // joining. Every other field keeps its default.
  if (!arguments.isEmpty() && arguments.first() == QLatin1String("/?")) {
    cl.Help = true;
    return cl;
  }

  // Joining lets an unquoted name split by the shell come back whole, e.g. {"my", "notes.vik"}
  // becomes "my notes.vik".
  QString s = arguments.join(' ');
  RemoveLeadingSpaces(s, 1);

  // Association switches count anywhere in the line and end the parse, so start switches and any
  // path are ignored. If both are given, Register wins because it is tested first.
  if (FindSwitch(s, QLatin1String("/REGISTERVIK")) >= 0) {
    cl.Association = TAssociationRequest::Register;
    return cl;
  }
  if (FindSwitch(s, QLatin1String("/UNREGISTERVIK")) >= 0) {
    cl.Association = TAssociationRequest::Unregister;
    return cl;
  }

  // A pointer to member lets one loop set the matching flag for each switch.
  const struct {
    QLatin1String Word;
    bool TCommandLine::*Flag;
  } kSwitches[] = {
      {QLatin1String("/STARTUP"), &TCommandLine::Startup},
      {QLatin1String("/RO"), &TCommandLine::ReadOnly},
      {QLatin1String("/NODB"), &TCommandLine::NoNotebook},
      {QLatin1String("/REPAIR"), &TCommandLine::Repair},
  };
  // Only the first whole-word occurrence of each switch is removed, and the spaces around it stay.
  // A repeated switch stays in the string and is later cut as an unknown switch. For example, "/ro
  // a.vik /ro" becomes "a.vik /ro", is cut to "a.vik " and then trimmed to "a.vik".
  for (const auto& sw : kSwitches) {
    const qsizetype pos = FindSwitch(s, sw.Word);
    if (pos < 0) continue;
    s.remove(pos, sw.Word.size());
    cl.*sw.Flag = true;
  }

  // E.g. "/startup mybase.vik" becomes " mybase.vik" after removal and "mybase.vik" here.
  RemoveLeadingSpaces(s, 0);
  if (s.isEmpty()) return cl;
  const qsizetype unknown = FindUnknownSwitch(s);
  // Everything from an unknown switch on is dropped, e.g. "a.vik /x" becomes "a.vik ".
  if (unknown >= 0) s.truncate(unknown);
  const qsizetype quote = s.indexOf('"');
  // A leading quote yields the text up to the closing quote, or the rest of the line if there is
  // none. A quote anywhere else cuts the name before it, e.g. "a\"b" gives "a".
  if (quote == 0) {
    s.remove(0, 1);
    const qsizetype closing = s.indexOf('"');
    if (closing >= 0) s.truncate(closing);
  } else if (quote > 0) {
    s.truncate(quote);
  }
  // Spaces left behind by removed switches are not part of the name.
  while (s.endsWith(' ')) s.chop(1);
  cl.NotebookPath = s;
  return cl;
}

// Each row is "   switch - text". The -15 width left-aligns the switch, padding it with spaces to
// 15 characters; the longest switch, "/unregistervik", has 14.
QString UsageText() {
  // Switch, then its description, in columns that line up in a fixed-width font.
  const auto rows = [](const std::initializer_list<std::pair<const char*, const char*>>& list) {
    QStringList lines;
    for (const auto& [sw, text] : list)
      lines << QString("   %1 - %2").arg(QString::fromUtf8(sw), -15).arg(QString::fromUtf8(text));
    return lines;
  };
  QStringList lines = {
      "Usage: quillpad [/?] [/startup] [/nodb] [/ro] [/repair] [filename.vik]",
      "       quillpad /registervik | /unregistervik",
      "",
  };
  lines << rows({
      {"/?", "display this command-line help"},
      {"/startup", "load program to notification area (the desktop session's autostart uses it)"},
      {"/nodb", "ignore last opened database and load program without any one"},
      {"/ro", "load filename.vik database in read only mode"},
      {"/repair", "repair and load filename.vik database"},
      {"filename.vik", "open database from the given file (use \" \" to pass name with spaces)"},
      {"/registervik", "open .vik files with this program (for the current user)"},
      {"/unregistervik", "remove that association"},
  });
  lines << ""
        << "Example: quillpad /startup mybase.vik"
        << ""
        << ""
        << QString::fromUtf8(
               "Используйте: quillpad [/?] [/startup] [/nodb] [/ro] [/repair] [filename.vik]")
        << "             quillpad /registervik | /unregistervik"
        << "";
  lines << rows({
      {"/?", "показать данную подсказку"},
      {"/startup",
       "загрузить программу в область уведомлений (так её запускает автозапуск сеанса)"},
      {"/nodb", "загрузить программу без базы данных (игнорировать последнюю открытую базу)"},
      {"/ro", "открыть базу данных filename.vik в режиме \"только для чтения\""},
      {"/repair", "ремонтировать и загрузить базу данных из файла filename.vik"},
      {"filename.vik",
       "открыть базу данных из указанного файла (используйте \" \" для имени с пробелами)"},
      {"/registervik", "открывать файлы .vik этой программой (для текущего пользователя)"},
      {"/unregistervik", "отменить эту связь"},
  });
  lines << "" << QString::fromUtf8("Например: quillpad /startup \"my base.vik\"");
  return lines.join('\n');
}

}  // namespace qp
