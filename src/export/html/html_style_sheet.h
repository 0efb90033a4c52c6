#pragma once
// The style sheet of the HTML writer: one class per distinct character or paragraph look. A
// writer in the embedded mode fills a sheet of its own and puts it in the page's head; several
// pages written in the external mode share one sheet, which the caller then saves as one file
// (the "styles.css" of an exported site). One thread at a time.

#include <QHash>
#include <QString>
#include <QStringList>

namespace qp {

class THtmlStyleSheet {
 public:
  // The class for a CSS declaration list ("font-weight:bold;color:#ff0000"); the same
  // declarations always give the same class. prefix is "c" for text and "p" for paragraphs.
  QString ClassFor(const QString& declarations, QChar prefix);

  // The rules, one line each, in the order the classes were made.
  QString Text() const;
  bool IsEmpty() const { return FRules.isEmpty(); }

 private:
  QHash<QString, QString> FClasses;  // prefix + declarations -> class name
  QStringList FRules;
  QHash<QChar, int> FCounts;  // classes made per prefix
};

}  // namespace qp
