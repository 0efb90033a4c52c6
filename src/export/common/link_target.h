#pragma once
// Link targets as the editor keeps them: never with CR or LF characters. Every reader of
// another format passes the targets it reads through EncodeTarget. Any thread.

#include <QString>

namespace qp {

inline QString EncodeTarget(QString target) {
  target.remove(QLatin1Char('\r'));
  target.remove(QLatin1Char('\n'));
  return target;
}

}  // namespace qp
