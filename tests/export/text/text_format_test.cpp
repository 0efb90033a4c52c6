// Text files: the writers' bytes for each mode, and a table of (input bytes, mode) -> text for
// the readers, autodetection of UTF-8 and UTF-16 and the OEM control-byte replacement included.
#include "export/text/text_format.h"

#include <gtest/gtest.h>

#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextTable>

#include "document/document_facts.h"
#include "support/export_test_support.h"

namespace qp {
namespace {

// Builds a document that goes through each writer path. It has non-ASCII letters and a line
// separator inside one paragraph, a paragraph followed by a full-width horizontal rule, an empty
// paragraph, a one-row, two-cell table, and text after the table.
std::unique_ptr<QTextDocument> TableAndLineDocument() {
  auto document = std::make_unique<QTextDocument>();
  QTextCursor cursor(document.get());
  cursor.insertText(QStringLiteral("Hé € Ж") + QChar(QChar::LineSeparator) +
                    QStringLiteral("next"));
  QTextBlockFormat ruled;
  ruled.setProperty(QTextFormat::BlockTrailingHorizontalRulerWidth,
                    QTextLength(QTextLength::PercentageLength, 100));
  cursor.insertBlock(ruled);
  cursor.insertText(QStringLiteral("above line"));
  cursor.insertBlock(QTextBlockFormat());
  QTextTable* table = cursor.insertTable(1, 2);
  table->cellAt(0, 0).firstCursorPosition().insertText(QStringLiteral("a1"));
  table->cellAt(0, 1).firstCursorPosition().insertText(QStringLiteral("b1"));
  // lastPosition is inside the last cell. One past it is the paragraph Qt keeps after a table, so
  // "end" lands outside the table.
  cursor.setPosition(table->lastPosition() + 1);
  cursor.insertText(QStringLiteral("end"));
  return document;
}

TEST(TextWriter, ModesGiveTheirBytes) {
  const auto document = TableAndLineDocument();
  // The rule is written as a line of dashes as wide as the width option (80 here), followed by a
  // blank line for the empty paragraph. Each table cell becomes its own line, and every line, the
  // last included, ends in CR LF.
  const QString line80(80, QLatin1Char('-'));
  const QString text = QStringLiteral("Hé € Ж\r\nnext\r\nabove line\r\n") + line80 +
                       QStringLiteral("\r\n\r\na1\r\nb1\r\nend\r\n");
  // The empty paragraph before the table is Qt's: a table always follows a paragraph.
  TTextWriteOptions ansi{TTextEncoding::Ansi, 1252, 80};
  // Code page 1252 has no byte for Ж, so it is written as '?'.
  EXPECT_EQ(WriteText(*document, ansi), QByteArray("H\xE9 \x80 ?\r\nnext\r\nabove line\r\n") +
                                            line80.toLatin1() + "\r\n\r\na1\r\nb1\r\nend\r\n");
  TTextWriteOptions cyrillic{TTextEncoding::Ansi, 1251, 80};
  // In code page 1251 it is é that becomes '?' instead, so the code page decides which characters
  // have bytes.
  EXPECT_TRUE(WriteText(*document, cyrillic).startsWith("H? \x88 \xC6\r\n"));
  // Builds the expected Unicode output by hand: the little-endian byte order mark, then each
  // UTF-16 unit with its low byte first. This works because every character of the text fits in
  // one unit.
  QByteArray unicode("\xFF\xFE", 2);
  for (const QChar c : text)
    unicode.append(char(c.unicode() & 0xFF)).append(char(c.unicode() >> 8));
  EXPECT_EQ(WriteText(*document, {TTextEncoding::Unicode, 0, 80}), unicode);
  EXPECT_EQ(WriteText(*document, {TTextEncoding::Utf8, 0, 80}), text.toUtf8());
  // An empty document gives no bytes at all in ANSI mode, not even a line end.
  EXPECT_EQ(WriteText(QTextDocument(), ansi), QByteArray());
}

// Each case reads bytes with one mode and code page and compares the plain text. CR LF and a lone
// CR both come out as a newline, and a trailing line end adds no empty line ("plain\rtext\n" gives
// "plain\ntext").
TEST(TextReader, InputAndModeGiveText) {
  const QString ru = QStringLiteral("Привет");
  struct TCase {
    const char* Name;
    QByteArray Bytes;
    TTextEncoding Encoding;
    int CodePage;
    QString Text;
  };
  const TCase cases[] = {
      {"ansi 1252", "caf\xE9\r\nx", TTextEncoding::Ansi, 1252, QStringLiteral("café\nx")},
      {"ansi 1251", "\xCF\xF0\xE8\xE2\xE5\xF2", TTextEncoding::Ansi, 1251, ru},
      {"unicode with mark", QByteArray("\xFF\xFE\x41\x00\x1F\x04", 6), TTextEncoding::Unicode, 0,
       QStringLiteral("AП")},
      {"unicode big-endian mark", QByteArray("\xFE\xFF\x00\x41\x04\x1F", 6), TTextEncoding::Unicode,
       0, QStringLiteral("AП")},
      {"unicode without mark is little-endian", QByteArray("\x41\x00\x42\x00", 4),
       TTextEncoding::Unicode, 0, QStringLiteral("AB")},
      {"utf-8", ru.toUtf8(), TTextEncoding::Utf8, 0, ru},
      // Autodetect: UTF-8 before the code page (the mend), UTF-16 by mark or shape.
      {"auto utf-8 without mark", ru.toUtf8() + "\nline", TTextEncoding::Auto, 1252,
       ru + QStringLiteral("\nline")},
      {"auto utf-8 mark",
       "\xEF\xBB\xBF"
       "abc",
       TTextEncoding::Auto, 1252, QStringLiteral("abc")},
      {"auto utf-16 shape", QByteArray("h\0i\0\r\0\n\0", 8), TTextEncoding::Auto, 1252,
       QStringLiteral("hi")},
      {"auto utf-16 mark",
       QByteArray("\xFF\xFE"
                  "A\0",
                  4),
       TTextEncoding::Auto, 1252, QStringLiteral("A")},
      {"auto invalid utf-8 is the code page", "caf\xE9 \xC3", TTextEncoding::Auto, 1252,
       QStringLiteral("café Ã")},
      {"auto ascii", "plain\rtext\n", TTextEncoding::Auto, 1252, QStringLiteral("plain\ntext")},
      {"oem 866", "\x8F\xE0\xA8\xA2\xA5\xE2", TTextEncoding::Oem, 866, ru},
      {"oem 437 control bytes", QByteArray("a\x01\tb\x1B\x7F\x00\xB0", 8), TTextEncoding::Oem, 437,
       QStringLiteral("a\uFFFD\tb\uFFFD\uFFFD\uFFFD\u2591")},
  };
  for (const TCase& c : cases) {
    const TReadResult read = ReadText(c.Bytes, {c.Encoding, c.CodePage});
    // ASSERT ends the test at the first case that cannot be read and names it; EXPECT records a
    // wrong text and goes on to the next case.
    ASSERT_TRUE(read.Ok()) << c.Name;
    EXPECT_EQ(read.Document->toPlainText(), c.Text) << c.Name;
  }
}

// After the mark come "A\0" and a lone "B". The odd last byte cannot form a UTF-16 unit, so only
// "A" is kept. The read still succeeds, but it is marked Partial with exactly one warning.
TEST(TextReader, CutUnicodeTextIsPartial) {
  const TReadResult read = ReadText(QByteArray("\xFF\xFE"
                                               "A\0B",
                                               5),
                                    {TTextEncoding::Unicode, 0});
  ASSERT_TRUE(read.Ok());
  EXPECT_EQ(read.Document->toPlainText(), QStringLiteral("A"));
  EXPECT_TRUE(read.Partial);
  EXPECT_EQ(read.Warnings.size(), 1);
}

TEST(TextReader, WrittenTextReadsBack) {
  const auto document = TableAndLineDocument();
  // Output in Unicode and in UTF-8 must each be recognised by autodetection, even though code page
  // 1252 is given as the fallback.
  for (const TTextEncoding encoding : {TTextEncoding::Unicode, TTextEncoding::Utf8}) {
    const TReadResult read =
        ReadText(WriteText(*document, {encoding, 0, 80}), {TTextEncoding::Auto, 1252});
    ASSERT_TRUE(read.Ok());
    // Only the start, up to the ruled paragraph, is compared.
    EXPECT_TRUE(
        read.Document->toPlainText().startsWith(QStringLiteral("Hé € Ж\nnext\nabove line\n")));
  }
}

}  // namespace
}  // namespace qp
