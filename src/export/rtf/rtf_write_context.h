// What the RTF writer collects while it writes the body and puts in front of it: the font,
// colour and list tables and the heading styles used, plus the text escaping of one code page
// and the picture writing. One object per written document, one thread.
#pragma once

#include <QByteArray>
#include <QColor>
#include <QHash>
#include <QStringList>
#include <QTextDocument>
#include <QTextFormat>
#include <QTextList>
#include <set>

#include "export/rtf/rtf_code_page.h"
#include "export/rtf/rtf_writer.h"

namespace qp::rtf {

class TWriteContext {
 public:
  TWriteContext(const TRtfWriteOptions& options, const QTextDocument& document);

  int Font(const QString& family);
  int Color(const QColor& color);   // 1-based index into the colour table
  int List(const QTextList* list);  // \ls number
  void UseHeading(int level) { FHeadings.insert(level); }

  // Escaped text, Unicode as \uN with the code page's bytes as fallback.
  void Text(QByteArray& out, QStringView text);
  // A \pict group of the picture the image format names; nothing when it has no readable data.
  void Picture(QByteArray& out, const QTextImageFormat& format);

  // Everything between "{\rtf1" and the body.
  QByteArray Header() const;

  const TRtfWriteOptions& Options() const { return FOptions; }
  const QTextDocument& Document() const { return FDocument; }

 private:
  const TRtfWriteOptions& FOptions;
  const QTextDocument& FDocument;
  TCodePage FCodePage;
  QStringList FFonts;
  QList<QColor> FColors;
  QList<const QTextList*> FLists;
  std::set<int> FHeadings;
};

// Appends a control word with a number ("\fs24").
inline void Word(QByteArray& out, const char* word, long long value) {
  out += '\\';
  out += word;
  out += QByteArray::number(value);
}

}  // namespace qp::rtf
