/*
 * Copies HTML text into a new string in one pass, repairing markup as it goes. Run finds each '<',
 * leaves out comments, escapes a '<' that starts no tag, finds where the tag ends outside quoted
 * values and passes the tag to Tag. Tag reads the element name and, through OpenElement and
 * CloseElement, keeps a stack of open element names and a matching stack of open tables. The row
 * and column counts of those tables decide when cells stop being taken. A dropped start or end tag
 * is just not copied, so the text around it stays. Each warning message is recorded once.
 */
#include "export/html/html_sanitizer.h"

#include <QRegularExpression>
#include <algorithm>
#include <vector>

#include "document/stream_format.h"

namespace qp {

namespace {

// "!doctype" is in the list so that a declaration is copied through without being pushed. Void
// names never go on the stack, and Tag drops their end tags.
bool IsVoid(QStringView name) {
  static const QStringList kVoid = {
      QStringLiteral("br"),    QStringLiteral("img"),      QStringLiteral("hr"),
      QStringLiteral("meta"),  QStringLiteral("link"),     QStringLiteral("input"),
      QStringLiteral("col"),   QStringLiteral("area"),     QStringLiteral("base"),
      QStringLiteral("param"), QStringLiteral("basefont"), QStringLiteral("frame"),
      QStringLiteral("embed"), QStringLiteral("wbr"),      QStringLiteral("source"),
      QStringLiteral("track"), QStringLiteral("!doctype")};
  return kVoid.contains(name);
}

bool IsTablePart(QStringView name) {
  return name == u"tr" || name == u"td" || name == u"th" || name == u"thead" || name == u"tbody" ||
         name == u"tfoot" || name == u"caption" || name == u"col" || name == u"colgroup";
}

bool IsCell(QStringView name) { return name == u"td" || name == u"th"; }

// After the start tag of one of these, Run copies everything up to the matching end tag without
// reading it, so a '<' inside a script or title makes no tag.
bool IsRaw(QStringView name) {
  return name == u"script" || name == u"style" || name == u"textarea" || name == u"title";
}

// Counts for one open, kept table. Rows counts tr start tags, and becomes 1 once a cell arrives
// before any row. RowColumns is the sum of colspans in the current row, Columns is the widest row
// so far, and Full makes the table refuse further cells and parts.
struct TTable {
  qint64 Rows = 0;
  qint64 RowColumns = 0;
  qint64 Columns = 0;
  bool Full = false;
};

class TSanitizer {
 public:
  explicit TSanitizer(QStringView in) : FIn(in) { FOut.reserve(in.size() + 64); }

  THtmlSanitized Run();

 private:
  void Tag(qsizetype start, qsizetype end);
  bool OpenElement(const QString& name);  // false: drop the tag
  bool CloseElement(const QString& name);
  QString ClampSpans(QStringView tag, int* colspan);
  void Warn(const QString& text) {
    if (!FResult.Warnings.contains(text)) FResult.Warnings.append(text);
  }

  QStringView FIn;
  QString FOut;
  THtmlSanitized FResult;
  // Open element names, innermost last. FTables holds one entry for each "table" on this stack,
  // and FSkippedTables counts the tables dropped for depth that are still open.
  std::vector<QString> FStack;
  std::vector<TTable> FTables;
  int FSkippedTables = 0;
  // Sum of colspans over every table in the text, not per table.
  qint64 FDocumentCells = 0;
};

// Rewrites each colspan or rowspan number in the tag to lie in 1..kMaxSpan and reports the colspan
// through colspan, which is 1 when there is none. Example: <td colspan="500" rowspan=-2> becomes
// <td colspan="100" rowspan=1> with *colspan 100.
QString TSanitizer::ClampSpans(QStringView tag, int* colspan) {
  static const QRegularExpression kSpan(
      QStringLiteral("\\b(colspan|rowspan)(\\s*=\\s*[\"']?)\\s*([+-]?\\d+)"),
      QRegularExpression::CaseInsensitiveOption);
  QString text = tag.toString();
  *colspan = 1;
  // A tag without "span" anywhere skips the regular expression.
  if (!text.contains(QLatin1String("span"), Qt::CaseInsensitive)) return text;
  QString out;
  qsizetype last = 0;
  auto it = kSpan.globalMatch(text);
  while (it.hasNext()) {
    const auto match = it.next();
    const QString digits = match.captured(3);
    bool ok = false;
    // More than nine digits count as over the limit without being parsed, so toLongLong cannot
    // overflow.
    qint64 value = digits.size() > 9 ? kMaxSpan + 1 : digits.toLongLong(&ok);
    if (digits.size() <= 9 && !ok) value = 1;
    const qint64 clamped = std::clamp<qint64>(value, 1, kMaxSpan);
    if (clamped != value) Warn(QStringLiteral("Table spans beyond %1 were reduced.").arg(kMaxSpan));
    if (match.captured(1).compare(QLatin1String("colspan"), Qt::CaseInsensitive) == 0)
      *colspan = static_cast<int>(clamped);
    out += QStringView(text).mid(last, match.capturedStart(3) - last);
    out += QString::number(clamped);
    last = match.capturedEnd(3);
  }
  out += QStringView(text).mid(last);
  return out;
}

// A table is dropped when an outer table was already dropped or kMaxTableDepth tables are open.
// Each such table raises FSkippedTables until its end tag, while the elements inside it still
// pass.
bool TSanitizer::OpenElement(const QString& name) {
  if (name == u"table") {
    if (FSkippedTables > 0 || static_cast<int>(FTables.size()) >= kMaxTableDepth) {
      ++FSkippedTables;
      Warn(QStringLiteral("Tables nested more than %1 deep were flattened.").arg(kMaxTableDepth));
      return false;
    }
  } else if (IsTablePart(name)) {
    // A table part outside any kept table is dropped: in this branch the returned expression is
    // always false.
    if (FSkippedTables > 0 || FTables.empty()) return FSkippedTables == 0 && !FTables.empty();
    TTable& table = FTables.back();
    if (table.Full) return false;
    if (name == u"tr") {
      table.Rows += 1;
      table.RowColumns = 0;
    }
  }
  // Elements that end their open namesake (paragraphs, items, cells, rows).
  if (!FStack.empty()) {
    const QString& top = FStack.back();
    // Example: with [..., tr, td] open, a new "tr" closes the td here and then the old tr below.
    // Only the stack changes; no end tag is written.
    if ((name == u"p" && top == u"p") || (name == u"li" && top == u"li") ||
        (IsCell(name) && IsCell(top)) || (name == u"tr" && (IsCell(top) || top == u"tr")))
      CloseElement(top);
    if (name == u"tr" && !FStack.empty() && FStack.back() == u"tr") CloseElement(FStack.back());
  }
  // The depth limit is checked after the implied closes. A start tag that is too deep is dropped
  // while its text is kept.
  if (static_cast<int>(FStack.size()) >= kMaxElementDepth) {
    Warn(QStringLiteral("Elements nested more than %1 deep were flattened.").arg(kMaxElementDepth));
    return false;
  }
  FStack.push_back(name);
  if (name == u"table") FTables.emplace_back();
  return true;
}

// Example: with [div, table, tr, td, b] open, closing "tr" finds it at reverse index 2, so keep =
// 5 - 2 - 1 = 2 and b, td and tr are popped. This leaves [div, table].
bool TSanitizer::CloseElement(const QString& name) {
  if (name == u"table" && FSkippedTables > 0) {
    --FSkippedTables;
    return false;
  }
  if (IsTablePart(name) && FSkippedTables > 0) return false;
  // Close up to the nearest open element of that name; a stray end tag is dropped.
  const auto found = std::find(FStack.rbegin(), FStack.rend(), name);
  if (found == FStack.rend()) return false;
  const auto keep = FStack.size() - static_cast<size_t>(found - FStack.rbegin()) - 1;
  while (FStack.size() > keep) {
    // Keeps FTables in step as table entries leave the stack.
    if (FStack.back() == u"table") FTables.pop_back();
    FStack.pop_back();
  }
  return true;
}

// Copies, drops or rewrites one whole tag. Start tags go through OpenElement, and a tag ending in
// "/>" is closed on the stack at once.
void TSanitizer::Tag(qsizetype start, qsizetype end) {
  // start at '<', end one past '>'.
  const QStringView tag = FIn.mid(start, end - start);
  qsizetype i = 1;
  const bool closing = i < tag.size() && tag[i] == QLatin1Char('/');
  if (closing) ++i;
  const qsizetype nameStart = i;
  while (i < tag.size() && (tag[i].isLetterOrNumber() || tag[i] == QLatin1Char('!'))) ++i;
  const QString name = tag.mid(nameStart, i - nameStart).toString().toLower();
  // With no name (as in "<?xml ...>" or "</ >"), the tag is copied unchanged and the stack is left
  // alone.
  if (name.isEmpty()) {
    FOut += tag;
    return;
  }
  if (closing) {
    // An end tag is copied only if it closed an open element.
    if (!IsVoid(name) && CloseElement(name)) FOut += tag;
    return;
  }
  if (IsVoid(name)) {
    // A col outside a kept table is dropped like the other table parts.
    if (name == u"col" && (FSkippedTables > 0 || FTables.empty())) return;
    FOut += tag;
    return;
  }
  const bool selfClosing = tag.size() >= 2 && tag[tag.size() - 2] == QLatin1Char('/');
  // Cells of a kept table that is not full get clamped spans and are counted. A cell of a full
  // table falls to OpenElement, which drops it.
  if (IsCell(name) && FSkippedTables == 0 && !FTables.empty() && !FTables.back().Full) {
    int colspan = 1;
    const QString clamped = ClampSpans(tag, &colspan);
    TTable& table = FTables.back();
    if (table.Rows == 0) table.Rows = 1;
    table.RowColumns += colspan;
    table.Columns = std::max(table.Columns, table.RowColumns);
    FDocumentCells += colspan;
    // A table stops at half the stream's per-table cell limit, counted as Rows × Columns, and the
    // whole text stops at half kMaxDocumentCells. The cell that crosses the limit is itself
    // dropped.
    if (table.Rows * table.Columns > static_cast<qint64>(stream::kMaxTableCells) / 2 ||
        FDocumentCells > static_cast<qint64>(stream::kMaxDocumentCells) / 2) {
      table.Full = true;
      Warn(QStringLiteral("A table too large for a note was cut short."));
      return;
    }
    if (!OpenElement(name)) return;
    FOut += clamped;
    if (selfClosing) CloseElement(name);
    return;
  }
  if (!OpenElement(name)) return;
  FOut += tag;
  if (selfClosing) CloseElement(name);
}

// Any text after the last tag is copied as it stands. A comment or tag cut off by the end of the
// text sets Cut and loses the rest.
THtmlSanitized TSanitizer::Run() {
  const qsizetype n = FIn.size();
  qsizetype i = 0;
  while (i < n) {
    const qsizetype lt = FIn.indexOf(QLatin1Char('<'), i);
    if (lt < 0) {
      FOut += FIn.mid(i);
      break;
    }
    FOut += FIn.mid(i, lt - i);
    if (FIn.mid(lt).startsWith(QLatin1String("<!--"))) {
      const qsizetype close = FIn.indexOf(QLatin1String("-->"), lt + 4);
      if (close < 0) {
        FResult.Cut = true;
        break;
      }
      i = close + 3;  // comments are left out
      continue;
    }
    const bool letter =
        lt + 1 < n && (FIn[lt + 1].isLetter() || FIn[lt + 1] == QLatin1Char('/') ||
                       FIn[lt + 1] == QLatin1Char('!') || FIn[lt + 1] == QLatin1Char('?'));
    if (!letter) {
      FOut += QLatin1String("&lt;");
      i = lt + 1;
      continue;
    }
    // Find the end of the tag, past quoted attribute values.
    qsizetype j = lt + 1;
    QChar quote;
    while (j < n) {
      const QChar c = FIn[j];
      if (!quote.isNull()) {
        if (c == quote) quote = QChar();
      } else if (c == QLatin1Char('"') || c == QLatin1Char('\'')) {
        // A quote opens only after '=' or whitespace. The apostrophe in title=it's therefore opens
        // nothing, and the '>' after it still ends the tag.
        if (FIn[j - 1] == QLatin1Char('=') || FIn[j - 1].isSpace()) quote = c;
      } else if (c == QLatin1Char('>')) {
        break;
      }
      ++j;
    }
    if (j >= n) {
      FResult.Cut = true;
      break;
    }
    Tag(lt, j + 1);
    i = j + 1;
    // Raw text elements run to their end tag.
    if (!FStack.empty() && IsRaw(FStack.back())) {
      const QString end = QStringLiteral("</") + FStack.back();
      const qsizetype close = FIn.indexOf(end, i, Qt::CaseInsensitive);
      const qsizetype stop = close < 0 ? n : close;
      FOut += FIn.mid(i, stop - i);
      i = stop;
      if (close < 0) FResult.Cut = true;
    }
  }
  if (FResult.Cut) Warn(QStringLiteral("The page ends in the middle of a tag; the rest was lost."));
  FResult.Html = std::move(FOut);
  return std::move(FResult);
}

}  // namespace

THtmlSanitized SanitizeHtml(QStringView html) { return TSanitizer(html).Run(); }

}  // namespace qp
