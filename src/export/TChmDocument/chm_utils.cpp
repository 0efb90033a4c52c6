/*
 * Converts text to the bytes of a Windows code page for the compiled help writer, and turns "\"
 * into "/" in paths. EncoderName maps a code page number to the name QStringEncoder knows.
 * CodePageAvailable and ToCodePage both go through it, so a page can be written exactly when that
 * name gives a valid encoder.
 */
#include "export/TChmDocument/chm_utils.h"

#include <QLocale>
#include <QStringEncoder>

namespace qp::ChmUtils {

namespace {

QByteArray EncoderName(int codePage) {
  switch (codePage) {
    case 932:
      return "Shift_JIS";
    case 936:
      return "GBK";
    case 949:
      return "EUC-KR";
    case 950:
      return "Big5";
    case 874:
      return "windows-874";
    case 65001:
      return "UTF-8";
    default:
      // Every other page is named "windows-<n>"; for example, 1251 becomes "windows-1251".
      return "windows-" + QByteArray::number(codePage);
  }
}

}  // namespace

QString SlashPath(const QString& path) {
  return QString(path).replace(QLatin1Char('\\'), QLatin1Char('/'));
}

int SystemCodePage() { return QLocale::system().language() == QLocale::Russian ? 1251 : 1252; }

bool CodePageAvailable(int codePage) {
  // Zero and negative numbers are refused before any name is built, so "windows-0" is never tried.
  return codePage > 0 && QStringEncoder(EncoderName(codePage).constData()).isValid();
}

QByteArray ToCodePage(const QString& text, int codePage) {
  const QByteArray name = EncoderName(codePage);
  QStringEncoder whole(name.constData());
  QByteArray bytes = whole.encode(text);
  if (!whole.hasError()) return bytes;
  // Some characters are missing: encode one code point at a time and put "?" for those.
  bytes.clear();
  for (qsizetype i = 0; i < text.size(); ++i) {
    // A surrogate pair is encoded as one unit, so a character outside the BMP that the page lacks
    // gives one "?", not two. A lone surrogate is taken alone, fails and becomes "?".
    const qsizetype n =
        (text[i].isHighSurrogate() && i + 1 < text.size() && text[i + 1].isLowSurrogate()) ? 2 : 1;
    // A fresh encoder for each piece keeps one failure from marking the pieces after it as errors.
    QStringEncoder one(name.constData());
    const QByteArray part = one.encode(QStringView(text).mid(i, n));
    bytes.append(one.hasError() ? QByteArray("?") : part);
    i += n - 1;
  }
  return bytes;
}

bool WriteText(QIODevice& stream, const QString& text, int codePage) {
  const QByteArray bytes = ToCodePage(text, codePage);
  // A failed write returns -1 and a short write returns fewer bytes; both give false.
  return stream.write(bytes) == bytes.size();
}

}  // namespace qp::ChmUtils
