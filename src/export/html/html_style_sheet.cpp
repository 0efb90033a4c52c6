/*
 * Gives each distinct prefix plus declaration list one class, named by prefix and a counter per
 * prefix, and keeps its rule. Example: "color:#ff0000" with 'c' first gives "c1" and ".c1 {
 * color:#ff0000 }", a repeat returns "c1" again, and the first 'p' class is "p1".
 */
#include "export/html/html_style_sheet.h"

namespace qp {

QString THtmlStyleSheet::ClassFor(const QString& declarations, QChar prefix) {
  const QString key = prefix + declarations;
  auto it = FClasses.constFind(key);
  if (it != FClasses.constEnd()) return it.value();
  const QString name = prefix + QString::number(++FCounts[prefix]);
  FClasses.insert(key, name);
  FRules.append(QStringLiteral(".%1 { %2 }").arg(name, declarations));
  return name;
}

QString THtmlStyleSheet::Text() const {
  QString text;
  for (const QString& rule : FRules) {
    text += rule;
    text += QLatin1Char('\n');
  }
  return text;
}

}  // namespace qp
