/*
 * Reads and writes settings by section and key through two stores that share the typed readers of
 * TSettingsStore. The ini-backed store keeps every value as text. The native per-user QSettings
 * store puts the main section's keys at the top level and other sections under a group. Readers go
 * through ReadRaw and fall back to the caller's default on a missing or unparsable value. Dates
 * are ISO text in the ini store but an 8-byte little-endian double day count in the native one.
 */
#include "shell/settings_store.h"

#include <QFile>
#include <QtEndian>
#include <cmath>
#include <cstring>

namespace qp {

namespace {

// Day 0 of the day counts: the next day is day 1, and 1900-01-01 is day 2.
const QDate kDayZero(1899, 12, 30);
constexpr char kOrganisation[] = "Vesk Software";
constexpr char kApplication[] = "Quillpad";

}  // namespace

double DateToDayCount(const QDate& date) { return double(kDayZero.daysTo(date)); }

QDate DayCountToDate(double days) {
  // Rejects NaN, infinities and counts beyond three million days either way. floor keeps the day
  // of a fractional count, so -0.5 gives 1899-12-29 and 2.75 gives 1900-01-01.
  if (!std::isfinite(days) || std::fabs(days) > 3.0e6) return {};
  return kDayZero.addDays(qint64(std::floor(days)));
}

QString TSettingsStore::ReadString(const QString& section, const QString& key,
                                   const QString& def) const {
  const auto raw = ReadRaw(section, key);
  // Missing values, and values that cannot convert to a string, give the default.
  if (!raw || !raw->canConvert<QString>()) return def;
  return raw->toString();
}

int TSettingsStore::ReadInteger(const QString& section, const QString& key, int def) const {
  const auto raw = ReadRaw(section, key);
  if (!raw) return def;
  bool ok = false;
  // Colours are 32-bit values: accept both their signed and their unsigned decimal forms.
  const qlonglong value = raw->toString().trimmed().toLongLong(&ok);
  // The accepted range is -2147483648 to 4294967295. After the quint32 cast, 4294967295 becomes
  // int -1, the same as -1; anything outside the range, or non-numeric text, gives the default.
  if (!ok || value < INT32_MIN || value > qlonglong(UINT32_MAX)) return def;
  return int(quint32(value));
}

bool TSettingsStore::ReadBool(const QString& section, const QString& key, bool def) const {
  // Any nonzero integer is true; a missing or unreadable value yields def through the integer
  // default.
  return ReadInteger(section, key, def ? 1 : 0) != 0;
}

// ---- ini file ----

std::optional<QVariant> TIniSettingsStore::ReadRaw(const QString& section,
                                                   const QString& key) const {
  if (auto v = FIni.Value(section, key)) return QVariant(*v);
  return std::nullopt;
}

bool TIniSettingsStore::ValueExists(const QString& section, const QString& key) const {
  return FIni.Value(section, key).has_value();
}

QStringList TIniSettingsStore::Keys(const QString& section) const { return FIni.Keys(section); }

void TIniSettingsStore::EraseSection(const QString& section) { FIni.EraseSection(section); }

QDate TIniSettingsStore::ReadDate(const QString& section, const QString& key,
                                  const QDate& def) const {
  const auto v = FIni.Value(section, key);
  if (!v) return def;
  // Only ISO YYYY-MM-DD text parses; anything else gives the default.
  const QDate date = QDate::fromString(v->trimmed(), Qt::ISODate);
  return date.isValid() ? date : def;
}

void TIniSettingsStore::WriteString(const QString& section, const QString& key,
                                    const QString& value) {
  FIni.SetValue(section, key, value);
}

void TIniSettingsStore::WriteInteger(const QString& section, const QString& key, int value) {
  // Stored as decimal text, which ReadInteger parses back.
  FIni.SetValue(section, key, QString::number(value));
}

void TIniSettingsStore::WriteDate(const QString& section, const QString& key, const QDate& value) {
  FIni.SetValue(section, key, value.toString(Qt::ISODate));
}

// ---- native store ----

TNativeSettingsStore::TNativeSettingsStore()
    : FSettings(std::make_unique<QSettings>(QSettings::NativeFormat, QSettings::UserScope,
                                            kOrganisation, kApplication)) {}

bool TNativeSettingsStore::Exists() const { return !FSettings->allKeys().isEmpty(); }

void TNativeSettingsStore::DeleteAll() {
  // Clears through a fresh QSettings object for the same scope and names, then deletes its backing
  // file when that is a real file.
  QSettings settings(QSettings::NativeFormat, QSettings::UserScope, kOrganisation, kApplication);
  settings.clear();
  settings.sync();
  const QString file = settings.fileName();
  if (!file.isEmpty() && QFile::exists(file)) QFile::remove(file);
}

bool TNativeSettingsStore::Sync() {
  FSettings->sync();
  return FSettings->status() == QSettings::NoError;
}

QString TNativeSettingsStore::Path(const QString& section, const QString& key) {
  // Example: key X of the main section is stored as X, and key X of section S as S/X.
  return section == QLatin1String(kMainSection) ? key : section + '/' + key;
}

std::optional<QVariant> TNativeSettingsStore::ReadRaw(const QString& section,
                                                      const QString& key) const {
  const QString path = Path(section, key);
  if (!FSettings->contains(path)) return std::nullopt;
  return FSettings->value(path);
}

bool TNativeSettingsStore::ValueExists(const QString& section, const QString& key) const {
  return FSettings->contains(Path(section, key));
}

QStringList TNativeSettingsStore::Keys(const QString& section) const {
  // childKeys skips groups, so the other sections never show up as main-section keys.
  if (section == QLatin1String(kMainSection)) return FSettings->childKeys();
  FSettings->beginGroup(section);
  const QStringList keys = FSettings->childKeys();
  FSettings->endGroup();
  return keys;
}

void TNativeSettingsStore::EraseSection(const QString& section) {
  if (section == QLatin1String(kMainSection)) {
    // Removes only top-level keys and leaves the groups of the other sections in place.
    for (const QString& key : FSettings->childKeys()) FSettings->remove(key);
  } else {
    FSettings->remove(section);
  }
}

QDate TNativeSettingsStore::ReadDate(const QString& section, const QString& key,
                                     const QDate& def) const {
  const auto raw = ReadRaw(section, key);
  if (!raw) return def;
  const QByteArray bytes = raw->toByteArray();
  // Anything other than exactly 8 bytes gives the default.
  if (bytes.size() != 8) return def;
  const quint64 bits = qFromLittleEndian<quint64>(bytes.constData());
  double days = 0;
  std::memcpy(&days, &bits, sizeof days);
  const QDate date = DayCountToDate(days);
  return date.isValid() ? date : def;
}

void TNativeSettingsStore::WriteString(const QString& section, const QString& key,
                                       const QString& value) {
  FSettings->setValue(Path(section, key), value);
}

void TNativeSettingsStore::WriteInteger(const QString& section, const QString& key, int value) {
  FSettings->setValue(Path(section, key), value);
}

void TNativeSettingsStore::WriteDate(const QString& section, const QString& key,
                                     const QDate& value) {
  // Example: 1900-01-01 is stored as the double 2.0 in little-endian byte order, which ReadDate
  // reads back.
  const double days = DateToDayCount(value);
  quint64 bits = 0;
  std::memcpy(&bits, &days, sizeof bits);
  QByteArray bytes(8, '\0');
  qToLittleEndian<quint64>(bits, bytes.data());
  FSettings->setValue(Path(section, key), bytes);
}

}  // namespace qp
