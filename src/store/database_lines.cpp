// The notebook information of the "Database" submenu: one label and value per line, each read
// on its own so that one failing line leaves the others.
#include <QDateTime>
#include <QLocale>
#include <memory>

#include "engine/compress/compression.h"
#include "store/notebook.h"
#include "store/quietly.h"

namespace qp {

// Puts a space before each group of three digits, counted from the right. Example: 1234567 has 7
// digits, and spaces go before indices 1 and 4, where 6 and 3 digits remain, giving "1 234 567".
QString GroupedDigits(uint64_t value) {
  const QString digits = QString::number(value);
  QString out;
  for (qsizetype i = 0; i < digits.size(); ++i) {
    if (i > 0 && (digits.size() - i) % 3 == 0) out += QLatin1Char(' ');
    out += digits[i];
  }
  return out;
}

QString CipherDisplayName(int cipher) {
  static const char* const kNames[] = {
      "Rijndael (AES), 128 bit", "Rijndael (AES), 256 bit", "Single DES",       "Triple DES",
      "Blowfish, 448 bit",       "Twofish, 128 bit",        "Twofish, 256 bit", "Square"};
  // Any number outside the table, negative ones included, shows as None.
  if (cipher < 0 || cipher >= static_cast<int>(std::size(kNames))) return QStringLiteral("None");
  return QString::fromLatin1(kNames[cipher]);
}

std::vector<TDatabaseLine> TNotebook::DatabaseLines() {
  std::vector<TDatabaseLine> lines;
  auto add = [&](TDatabaseLineId id, const char* label, const QString& value) {
    lines.push_back({id, QString::fromLatin1(label), value});
  };
  // Writes a table's record count into value. It returns false when the table is closed or reading
  // throws, and value is then left untouched.
  auto count = [](vdb::TVDBTable& table, QString& value) {
    return Quietly([&] {
      if (!table.Active()) throw std::runtime_error("closed");
      value = QString::number(table.RecordCount());
    });
  };

  QString nodes;
  if (!count(*FData, nodes)) {
    nodes = QStringLiteral("???");
    if (FDatabase->Connected()) CheckDatabaseLost();
  }
  add(TDatabaseLineId::Nodes, "Nodes:", nodes);

  QString compression = QStringLiteral("???");
  Quietly([&] {
    vdb::TVDBField& data = FData->FieldByName("Data");
    const int mode =
        data.BLOBCompressionAlgorithm() == vdb::acaBZIP ? data.BLOBCompressionMode() : 0;
    compression = QString::number(mode);
  });
  add(TDatabaseLineId::Compression, "Compression:", compression);

  QString attachments, icons;
  if (!count(*FAttach, attachments)) attachments = QStringLiteral("0");
  if (!count(*FIcons, icons)) icons = QStringLiteral("0");
  add(TDatabaseLineId::Attachments, "Attachments:", attachments);
  add(TDatabaseLineId::Icons, "Icons:", icons);

  QString size = QStringLiteral("0");
  Quietly([&] {
    std::unique_ptr<vdb::TVDBFile> file;
    // The file is opened separately, read-only and with no sharing denied. A nonzero result from
    // OpenFile or GetSize leaves the size at 0.
    if (FFileSystem->OpenFile(FDatabase->DatabaseFileName(), vdb::amReadOnly, vdb::smShareDenyNone,
                              false, &file) != 0)
      return;
    uint64_t bytes = 0;
    if (file->GetSize(&bytes) == 0) size = GroupedDigits(bytes);
  });
  add(TDatabaseLineId::Filesize, "Filesize:", size);

  QString modified = QStringLiteral("-");
  const TConfigState config = ReadConfig();
  if (config.Present && config.HasModified) {
    const QDateTime base(QDate(1899, 12, 30), QTime(0, 0));
    // Modified counts days from the base moment, fractions included. Multiplying by 86400000 turns
    // it into milliseconds, and adding 0.5 rounds. Example: 1.5 gives 129600000 ms, one day and
    // twelve hours after the base.
    const QDateTime when = base.addMSecs(static_cast<qint64>(config.Modified * 86400000.0 + 0.5));
    modified = QLocale::system().toString(when, QLocale::ShortFormat);
  }
  add(TDatabaseLineId::LastModified, "Last modified:", modified);

  add(TDatabaseLineId::MaximumUsers,
      "Maximum users:", QString::number(FDatabase->MaxConnections()));
  // The cipher name appears only when a connected database has a non-empty password. Otherwise
  // None is shown, whatever cipher is configured.
  const bool encrypted = FDatabase->Connected() && !FDatabase->Password().empty();
  add(TDatabaseLineId::Encryption, "Encryption:",
      encrypted ? CipherDisplayName(FDatabase->CryptoAlgorithm()) : QStringLiteral("None"));
  return lines;
}

}  // namespace qp
