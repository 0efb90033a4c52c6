#pragma once
// A zip package in memory, written with libzip: named parts added in order, then the archive's
// bytes. Used for the Word document package. One thread at a time.

#include <QByteArray>
#include <QString>
#include <utility>
#include <vector>

namespace qp {

class TZipPackage {
 public:
  void Add(const QString& name, QByteArray bytes) { FParts.emplace_back(name, std::move(bytes)); }
  // The archive, or empty bytes with *error set.
  QByteArray Bytes(QString* error) const;

 private:
  std::vector<std::pair<QString, QByteArray>> FParts;
};

}  // namespace qp
