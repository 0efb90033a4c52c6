#pragma once
// A pass over HTML text before Qt's importer sees it, so that hostile markup costs bounded time
// and memory and gives a document within the limits of a note: elements nest at most
// kMaxElementDepth deep (deeper start tags are dropped, their text kept), tables at most
// kMaxTableDepth, spans are clamped, and a table or a document stops taking cells at the
// stream's cell limits. A tag cut off by the end of the text is dropped. Any thread.

#include <QString>
#include <QStringList>

#include "document/stream_format.h"

namespace qp {

inline constexpr int kMaxElementDepth = 256;
// Qt's importer may wrap tables in frames of its own; two levels are kept for them.
inline constexpr int kMaxTableDepth = stream::kMaxNestingDepth - 2;
inline constexpr int kMaxSpan = 100;

struct THtmlSanitized {
  QString Html;
  QStringList Warnings;  // one per kind of repair
  bool Cut = false;      // the text ended inside a tag or comment
};

THtmlSanitized SanitizeHtml(QStringView html);

}  // namespace qp
