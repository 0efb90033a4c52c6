#include "export/html/html_reader.h"

#include <QRegularExpression>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextFrame>
#include <QTextTable>
#include <QUrl>

#include "document/document_page.h"
#include "export/common/read_limits.h"
#include "export/html/html_sanitizer.h"
#include "export/text/code_pages.h"
#include "export/text/text_format.h"

namespace qp {

namespace {

// A document that never loads a resource by itself: everything it shows was added to it.
class TClosedDocument : public QTextDocument {
 protected:
  QVariant loadResource(int, const QUrl&) override { return {}; }
};

// The clipboard's "HTML Format": a header of offsets, then the page; only the fragment counts.
QByteArray ClipboardFragment(const QByteArray& bytes) {
  if (!bytes.startsWith("Version:")) return bytes;
  const auto offset = [&](const char* key) -> qsizetype {
    const qsizetype at = bytes.indexOf(key);
    if (at < 0) return -1;
    qsizetype i = at + qstrlen(key);
    qsizetype value = 0;
    int digits = 0;
    while (i < bytes.size() && bytes[i] >= '0' && bytes[i] <= '9' && digits < 10)
      value = value * 10 + (bytes[i++] - '0'), ++digits;
    return digits ? value : -1;
  };
  const qsizetype start = offset("StartFragment:"), end = offset("EndFragment:");
  if (start >= 0 && end >= start && end <= bytes.size()) return bytes.mid(start, end - start);
  const qsizetype html = offset("StartHTML:");
  if (html >= 0 && html <= bytes.size()) return bytes.mid(html);
  return bytes;
}

QString CharsetOf(const QByteArray& head) {
  static const QRegularExpression kCharset(
      QStringLiteral("<meta[^>]*charset\\s*=\\s*[\"']?\\s*([A-Za-z0-9_:.-]+)"),
      QRegularExpression::CaseInsensitiveOption);
  const auto match = kCharset.match(QString::fromLatin1(head));
  return match.hasMatch() ? match.captured(1).toLower() : QString();
}

// Qt's importer starts an empty paragraph after a table and then one more for the page's next
// paragraph; the empty one is dropped. (A paragraph meant to be empty carries a placeholder
// character at this point, see below.)
void DropBlocksAfterTables(QTextDocument& document) {
  QTextCursor cursor(&document);
  for (QTextBlock block = document.begin(); block.isValid();) {
    const QTextBlock next = block.next();
    const QTextBlock previous = block.previous();
    if (block.length() == 1 && next.isValid() && previous.isValid() &&
        qobject_cast<QTextTable*>(document.frameAt(previous.position())) != nullptr &&
        document.frameAt(block.position()) == document.frameAt(next.position()) &&
        !block.textList() &&
        !block.blockFormat().hasProperty(QTextFormat::BlockTrailingHorizontalRulerWidth)) {
      cursor.setPosition(block.position());
      cursor.deleteChar();
    }
    block = next;
  }
}

// Pages mark an empty paragraph with a lone non-breaking space or line break, so that browsers
// give it height; such a paragraph is read as empty.
void ClearPlaceholderParagraphs(QTextDocument& document) {
  QTextCursor cursor(&document);
  for (QTextBlock block = document.begin(); block.isValid(); block = block.next()) {
    if (block.length() != 2) continue;
    const QChar c = block.text().at(0);
    if (c != QChar::Nbsp && c != QChar::LineSeparator) continue;
    cursor.setPosition(block.position());
    cursor.deleteChar();
  }
}

}  // namespace

QString THtmlReader::Decode(const QByteArray& input, QStringList* warnings) {
  if (input.startsWith("\xEF\xBB\xBF")) return QString::fromUtf8(input.mid(3));
  if (LooksLikeUtf16(input)) {
    QString text = DecodeText(input, {TTextEncoding::Unicode, 0}, warnings);
    if (text.startsWith(QLatin1String("Version:"))) {
      const QByteArray fragment = ClipboardFragment(text.toUtf8());
      return QString::fromUtf8(fragment);
    }
    return text;
  }
  const QByteArray bytes = ClipboardFragment(input);
  const QString charset = CharsetOf(bytes.left(4096));
  if (charset.isEmpty() || charset == QLatin1String("utf-8") || charset == QLatin1String("utf8"))
    return QString::fromUtf8(bytes);
  static const QHash<QString, int> kCodePages = {
      {QStringLiteral("windows-1251"), 1251}, {QStringLiteral("cp1251"), 1251},
      {QStringLiteral("windows-1252"), 1252}, {QStringLiteral("cp1252"), 1252},
      {QStringLiteral("cp866"), 866},         {QStringLiteral("ibm866"), 866},
      {QStringLiteral("cp437"), 437},         {QStringLiteral("ibm437"), 437}};
  if (kCodePages.contains(charset)) return DecodeCodePage(bytes, kCodePages.value(charset));
  if (charset == QLatin1String("iso-8859-1") || charset == QLatin1String("latin1") ||
      charset == QLatin1String("us-ascii"))
    return DecodeCodePage(bytes, 1252);
  if (warnings)
    warnings->append(
        QStringLiteral("The page's character set %1 is not known; it was read as UTF-8.")
            .arg(charset));
  return QString::fromUtf8(bytes);
}

TReadResult THtmlReader::Read(const QByteArray& bytes) const {
  TReadResult result;
  if (!CheckInputSize(bytes, result)) return result;
  QString text = Decode(bytes, &result.Warnings);
  // Clipboard HTML marks the copied part with comments; only that part is read.
  const qsizetype start = text.indexOf(QLatin1String("<!--StartFragment-->"));
  const qsizetype end = text.indexOf(QLatin1String("<!--EndFragment-->"));
  if (start >= 0 && end > start) text = text.mid(start + 20, end - start - 20);
  THtmlSanitized page = SanitizeHtml(text);
  // Whitespace after the page's last element would be read as a trailing space.
  while (!page.Html.isEmpty() && page.Html.back().isSpace()) page.Html.chop(1);
  result.Warnings += page.Warnings;
  result.Partial = page.Cut;

  auto document = std::make_unique<TClosedDocument>();
  document->setUndoRedoEnabled(false);
  document->setHtml(page.Html);
  const QColor bodyColor = document->rootFrame()->frameFormat().background().color();
  if (document->rootFrame()->frameFormat().background().style() != Qt::NoBrush)
    SetPageColor(*document, bodyColor);
  DropBlocksAfterTables(*document);
  ClearPlaceholderParagraphs(*document);
  ResolvePictures(*document, FOptions.Pictures, &result.Warnings);
  document->setUndoRedoEnabled(true);
  result.Document = std::move(document);
  FinishRead(result);
  return result;
}

}  // namespace qp
