/*
 * Builds a rich-text document from a seed, driven by a seeded TRandom and a TEnglishText fed by
 * it. BuildDocument hands the seed and an empty QTextDocument to a TDocumentWriter. Its Write sets
 * a level-1 title heading, then keeps appending randomly chosen headings, lists, at most one table
 * and paragraphs until the document's character count reaches the target. Every new block goes
 * through NewBlock, and all text is inserted through one cursor kept at the end, using four
 * character formats built once in the constructor. DocumentStream builds such a document and
 * serializes it with TDocumentStream::Save.
 */
#include "generated_document.h"

#include <QTextCursor>
#include <QTextList>
#include <QTextTable>

#include "document/document_stream.h"
#include "english_text.h"

namespace qp::gen {

namespace {

class TDocumentWriter {
 public:
  TDocumentWriter(uint64_t seed, QTextDocument& document)
      : FRandom(seed), FText(FRandom), FDocument(document), FCursor(&document) {
    FBold.setFontWeight(QFont::Bold);
    FItalic.setFontItalic(true);
    FLink.setAnchor(true);
    FLink.setFontUnderline(true);
    FLink.setForeground(QColor(0, 0, 255));
  }

  QString Write(int textBytes) {
    const QString title = FText.Title(FRandom.Between(2, 5));
    Heading(1, title, /*first=*/true);
    bool tableWritten = false;
    // The check runs only between whole blocks, so the result usually ends somewhat past
    // textBytes.
    while (FDocument.characterCount() < textBytes) {
      // Values 0–9 give a heading (10%), 10–16 a list (7%), and 17–18 the table the first time
      // (2%). Once the table exists, 17 and 18 fall through to a paragraph like everything else.
      const int kind = static_cast<int>(FRandom.Below(100));
      if (kind < 10) {
        Heading(FRandom.Between(2, 3), FText.Title(FRandom.Between(2, 6)), false);
      } else if (kind < 17) {
        List();
      } else if (kind < 19 && !tableWritten) {
        Table();
        tableWritten = true;
      } else {
        Paragraph();
      }
    }
    return title;
  }

 private:
  // An empty document already has one block, so the first call only formats it; inserting would
  // leave an empty block on top. Later blocks start with FPlain so the previous run's format does
  // not carry over.
  void NewBlock(const QTextBlockFormat& format, bool first) {
    if (first)
      FCursor.setBlockFormat(format);
    else
      FCursor.insertBlock(format, FPlain);
  }

  void Heading(int level, const QString& text, bool first) {
    QTextBlockFormat block;
    block.setHeadingLevel(level);
    block.setTopMargin(level == 1 ? 12 : 8);
    block.setBottomMargin(4);
    NewBlock(block, first);
    QTextCharFormat format;
    format.setFontWeight(QFont::Bold);
    format.setFontPointSize(level == 1 ? 18 : level == 2 ? 14 : 12);
    FCursor.insertText(text, format);
  }

  // Sentences with bold and italic runs of one to three words, and now and then a link.
  void Runs(int sentences) {
    QString plain;
    for (int s = 0; s < sentences; ++s) {
      if (s > 0) plain += u' ';
      const QString sentence = FText.Sentence();
      const QStringList words = sentence.split(u' ');
      for (qsizetype w = 0; w < words.size(); ++w) {
        if (w > 0) plain += u' ';
        const int pick = static_cast<int>(FRandom.Below(100));
        // A word starts a formatted run with an 8% chance (pick 0–7), but never when it is the
        // sentence's last word.
        if (pick >= 8 || w + 1 >= words.size()) {
          plain += words[w];
          continue;
        }
        // The run is cut so it never reaches the last word: with 6 words and w = 3, count is at
        // most 6 - 1 - 3 = 2. It is always at least 1 because the check above keeps w + 1 below
        // the word count.
        const qsizetype count = std::min<qsizetype>(FRandom.Between(1, 3), words.size() - 1 - w);
        const QString run = words.mid(w, count).join(u' ');
        // Leaves w on the run's last word, so the loop's ++w skips past the run and words[w] below
        // names that last word.
        w += count - 1;
        // Pending plain text is flushed first so it stays in order before the run.
        if (!plain.isEmpty()) FCursor.insertText(plain, FPlain);
        plain.clear();
        // A pick of 0 makes a link (1%), 1–4 bold, and 5–7 italic.
        if (pick < 1) {
          QTextCharFormat link = FLink;
          link.setAnchorHref(QStringLiteral("https://www.example.org/") + words[w]);
          FCursor.insertText(run, link);
        } else {
          FCursor.insertText(run, pick < 5 ? FBold : FItalic);
        }
      }
    }
    if (!plain.isEmpty()) FCursor.insertText(plain, FPlain);
  }

  void Paragraph() {
    QTextBlockFormat block;
    block.setBottomMargin(6);
    NewBlock(block, false);
    Runs(FRandom.Between(3, 7));
  }

  void List() {
    NewBlock(QTextBlockFormat(), false);
    QTextListFormat format;
    format.setStyle(FRandom.Chance(60) ? QTextListFormat::ListDisc : QTextListFormat::ListDecimal);
    format.setIndent(1);
    // createList makes the current block the first item; insertBlock() reuses the current block
    // format, which carries the list, so every item joins the same list.
    FCursor.createList(format);
    const int items = FRandom.Between(3, 6);
    for (int i = 0; i < items; ++i) {
      if (i > 0) FCursor.insertBlock();
      Runs(1);
    }
  }

  void Table() {
    NewBlock(QTextBlockFormat(), false);
    const int rows = FRandom.Between(3, 5);
    const int columns = FRandom.Between(2, 4);
    QTextTableFormat format;
    format.setBorder(1);
    format.setCellPadding(3);
    QTextTable* table = FCursor.insertTable(rows, columns, format);
    for (int r = 0; r < rows; ++r)
      for (int c = 0; c < columns; ++c) {
        // A separate cursor per cell leaves FCursor untouched; row 0 holds one-word bold titles as
        // a header.
        QTextCursor cell = table->cellAt(r, c).firstCursorPosition();
        cell.insertText(r == 0 ? FText.Title(1) : FText.Words(FRandom.Between(1, 4)),
                        r == 0 ? FBold : FPlain);
      }
    // insertTable leaves the cursor in the first cell; moving to End puts the next block after the
    // table.
    FCursor.movePosition(QTextCursor::End);
  }

  TRandom FRandom;
  TEnglishText FText;
  QTextDocument& FDocument;
  QTextCursor FCursor;
  QTextCharFormat FPlain, FBold, FItalic, FLink;
};

}  // namespace

QString BuildDocument(uint64_t seed, QTextDocument& document, int textBytes) {
  return TDocumentWriter(seed, document).Write(textBytes);
}

QByteArray DocumentStream(uint64_t seed, int textBytes, QString* title) {
  QTextDocument document;
  const QString name = BuildDocument(seed, document, textBytes);
  if (title) *title = name;
  return TDocumentStream::Save(document);
}

}  // namespace qp::gen
