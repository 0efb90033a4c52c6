#pragma once
// The characters HTML and XML writers spell as entities wherever text or an attribute value
// goes: & < > ". Any thread.

#include <QString>

namespace qp {

// Appends the entity for c and returns true, or returns false for any other character.
inline bool AppendEntity(QString& out, QChar c) {
  switch (c.unicode()) {
    case '&':
      out += QLatin1String("&amp;");
      return true;
    case '<':
      out += QLatin1String("&lt;");
      return true;
    case '>':
      out += QLatin1String("&gt;");
      return true;
    case '"':
      out += QLatin1String("&quot;");
      return true;
    default:
      return false;
  }
}

}  // namespace qp
