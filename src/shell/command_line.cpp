#include "shell/command_line.h"

namespace qp {

namespace {

bool IsWordEnd(const QString& s, qsizetype pos) { return pos >= s.size() || s[pos] == ' '; }

// Position of the first whole-word occurrence of `word` (case-insensitive), or -1.
qsizetype FindSwitch(const QString& s, QLatin1String word) {
  qsizetype from = 0;
  while (true) {
    const qsizetype pos = s.indexOf(word, from, Qt::CaseInsensitive);
    if (pos < 0) return -1;
    if ((pos == 0 || s[pos - 1] == ' ') && IsWordEnd(s, pos + word.size())) return pos;
    from = pos + 1;
  }
}

// The first word that starts with "/" and contains no other "/": an unrecognised switch.
qsizetype FindUnknownSwitch(const QString& s) {
  for (qsizetype pos = 0; pos < s.size(); ++pos) {
    if (s[pos] != '/' || (pos > 0 && s[pos - 1] != ' ')) continue;
    qsizetype end = s.indexOf(' ', pos);
    if (end < 0) end = s.size();
    if (s.mid(pos + 1, end - pos - 1).indexOf('/') < 0) return pos;
  }
  return -1;
}

void RemoveLeadingSpaces(QString& s, qsizetype keep) {
  while (s.size() > keep && s.startsWith(' ')) s.remove(0, 1);
}

}  // namespace

TCommandLine ParseCommandLine(const QStringList& arguments) {
  TCommandLine cl;
  if (!arguments.isEmpty() && arguments.first() == QLatin1String("/?")) {
    cl.Help = true;
    return cl;
  }

  QString s = arguments.join(' ');
  RemoveLeadingSpaces(s, 1);

  if (FindSwitch(s, QLatin1String("/REGISTERVIK")) >= 0) {
    cl.Association = TAssociationRequest::Register;
    return cl;
  }
  if (FindSwitch(s, QLatin1String("/UNREGISTERVIK")) >= 0) {
    cl.Association = TAssociationRequest::Unregister;
    return cl;
  }

  const struct {
    QLatin1String Word;
    bool TCommandLine::*Flag;
  } kSwitches[] = {
      {QLatin1String("/STARTUP"), &TCommandLine::Startup},
      {QLatin1String("/RO"), &TCommandLine::ReadOnly},
      {QLatin1String("/NODB"), &TCommandLine::NoNotebook},
      {QLatin1String("/REPAIR"), &TCommandLine::Repair},
  };
  for (const auto& sw : kSwitches) {
    const qsizetype pos = FindSwitch(s, sw.Word);
    if (pos < 0) continue;
    s.remove(pos, sw.Word.size());
    cl.*sw.Flag = true;
  }

  RemoveLeadingSpaces(s, 0);
  if (s.isEmpty()) return cl;
  const qsizetype unknown = FindUnknownSwitch(s);
  if (unknown >= 0) s.truncate(unknown);
  const qsizetype quote = s.indexOf('"');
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

QString UsageText() {
  const QStringList lines = {
      "Usage: Quillpad.exe [/?][/startup][/nodb][/ro][/repair][filename.vik]",
      "",
      "   /?\t\t- display this command-line help",
      "   /startup\t- load program to notification area (usually on Windows startup)",
      "   /nodb\t\t- ignore last opened database and load program without any one",
      "   /ro\t\t- load filename.vik database in read only mode",
      "   /repair\t\t- repair and load filename.vik database",
      "   filename.vik\t- open database from the given file (use \" \" to pass name with spaces)",
      "",
      "Example: Quillpad.exe /startup mybase.vik",
      "",
      "",
      "Используйте: Quillpad.exe [/?][/startup][/nodb][/ro][/repair][filename.vik]",
      "",
      "   /?\t\t- показать данную подсказку",
      "   /startup\t- загрузить программу на панель уведомлений (обычно при старте с Windows)",
      "   /nodb\t\t- загрузить программу без базы данных (игнорировать последнюю открытую базу)",
      "   /ro\t\t- открыть базу данных filename.vik в режиме \"только для чтения\"",
      "   /repair\t\t- ремонтировать и загрузить базу данных из файла filename.vik",
      "   filename.vik\t- открыть базу данных из указанного файла (используйте \" \" для имени с "
      "пробелами)",
      "",
      "Например: Quillpad.exe /startup \"my base.vik\"",
  };
  return lines.join("\r\n");
}

}  // namespace qp
