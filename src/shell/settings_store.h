// The two places the program settings can live: the ini file "Quillpad.ini" and the user's
// native settings store (QSettings, organisation "Vesk Software", application "Quillpad").
// Both answer the same typed reads and writes so that loading and saving are written once.
// UI thread only.
#pragma once

#include <QDate>
#include <QSettings>
#include <QString>
#include <QVariant>
#include <memory>
#include <optional>

#include "shell/ini_file.h"

namespace qp {

// Section whose keys lie at the top level of the native store.
inline constexpr char kMainSection[] = "Main";

class TSettingsStore {
 public:
  virtual ~TSettingsStore() = default;

  virtual bool ValueExists(const QString& section, const QString& key) const = 0;
  // The keys of a section in store order.
  virtual QStringList Keys(const QString& section) const = 0;
  virtual void EraseSection(const QString& section) = 0;

  // Missing values and values that cannot be read as the type asked for give the default.
  QString ReadString(const QString& section, const QString& key, const QString& def) const;
  int ReadInteger(const QString& section, const QString& key, int def) const;
  bool ReadBool(const QString& section, const QString& key, bool def) const;
  virtual QDate ReadDate(const QString& section, const QString& key, const QDate& def) const = 0;

  virtual void WriteString(const QString& section, const QString& key, const QString& value) = 0;
  virtual void WriteInteger(const QString& section, const QString& key, int value) = 0;
  void WriteBool(const QString& section, const QString& key, bool value) {
    WriteInteger(section, key, value ? 1 : 0);
  }
  virtual void WriteDate(const QString& section, const QString& key, const QDate& value) = 0;

 protected:
  virtual std::optional<QVariant> ReadRaw(const QString& section, const QString& key) const = 0;
};

// Settings kept in an ini file: everything is text; booleans "1"/"0", integers in decimal, dates
// as yyyy-MM-dd (readable whatever the user's locale is).
class TIniSettingsStore final : public TSettingsStore {
 public:
  TIniSettingsStore() = default;
  explicit TIniSettingsStore(TIniFile ini) : FIni(std::move(ini)) {}

  const TIniFile& Ini() const { return FIni; }

  bool ValueExists(const QString& section, const QString& key) const override;
  QStringList Keys(const QString& section) const override;
  void EraseSection(const QString& section) override;
  QDate ReadDate(const QString& section, const QString& key, const QDate& def) const override;
  void WriteString(const QString& section, const QString& key, const QString& value) override;
  void WriteInteger(const QString& section, const QString& key, int value) override;
  void WriteDate(const QString& section, const QString& key, const QDate& value) override;

 protected:
  std::optional<QVariant> ReadRaw(const QString& section, const QString& key) const override;

 private:
  TIniFile FIni;
};

// Settings kept in the user's native store: "Main" keys at the top level, every other section
// as a group; integers as numbers, dates as 8 bytes holding an IEEE double day count since
// 30 December 1899.
class TNativeSettingsStore final : public TSettingsStore {
 public:
  TNativeSettingsStore();
  TNativeSettingsStore(const TNativeSettingsStore&) = delete;
  TNativeSettingsStore& operator=(const TNativeSettingsStore&) = delete;

  // Whether the store holds any value at all.
  bool Exists() const;
  // Removes every value of the store and its backing file.
  static void DeleteAll();
  bool Sync();

  bool ValueExists(const QString& section, const QString& key) const override;
  QStringList Keys(const QString& section) const override;
  void EraseSection(const QString& section) override;
  QDate ReadDate(const QString& section, const QString& key, const QDate& def) const override;
  void WriteString(const QString& section, const QString& key, const QString& value) override;
  void WriteInteger(const QString& section, const QString& key, int value) override;
  void WriteDate(const QString& section, const QString& key, const QDate& value) override;

 protected:
  std::optional<QVariant> ReadRaw(const QString& section, const QString& key) const override;

 private:
  static QString Path(const QString& section, const QString& key);
  std::unique_ptr<QSettings> FSettings;
};

// Windows date value helpers: whole days since 30 December 1899.
double DateToDayCount(const QDate& date);
QDate DayCountToDate(double days);

}  // namespace qp
