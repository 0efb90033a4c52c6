/*
 * Gathers the same comparable facts (words, bold and italic words, links, anchors, pictures and
 * table grids) from two sources: pandoc's JSON tree and a QTextDocument. TPandocWalker walks the
 * JSON recursively. It joins the characters of adjacent Str nodes into a pending word and flushes
 * it at spaces and at the edge of every other node. Nesting counters decide whether a flushed word
 * is also bold or italic. Both sides describe each table as rows of "[ RxC ... ]" cell spans and
 * list tables in the order they start, nested ones after their parent, so the two lists can be
 * compared as strings.
 */
#include "pandoc_facts.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QTextBlock>
#include <QTextFrame>
#include <QTextTable>

#include "document/document_facts.h"

namespace qp::test {
namespace {

QStringList Split(const QString& text) {
  // U+2028 and U+FFFC split words like whitespace, so a line break or an embedded object ends a
  // word; SkipEmptyParts drops the empty pieces at the ends.
  static const QRegularExpression space(QStringLiteral("[\\s\\x{2028}\\x{fffc}]+"));
  return text.split(space, Qt::SkipEmptyParts);
}

class TPandocWalker {
 public:
  TDocumentFacts Facts;

  // Arrays are visited in order; scalars outside the handled nodes, such as bare strings, add
  // nothing.
  void Value(const QJsonValue& value) {
    if (value.isArray()) {
      for (const QJsonValue& item : value.toArray()) Value(item);
      return;
    }
    if (!value.isObject()) return;
    const QJsonObject object = value.toObject();
    const QString type = object.value("t").toString();
    const QJsonValue c = object.value("c");
    if (type == "Str") {
      FWord += c.toString();
      return;
    }
    if (type == "Space" || type == "SoftBreak" || type == "LineBreak") {
      EndWord();
      return;
    }
    // Counters rather than flags keep a word bold after an inner Strong inside an outer Strong
    // closes. The flush before the increment keeps earlier text out of the style.
    if (type == "Strong" || type == "Emph") {
      int& depth = type == "Strong" ? FBold : FItalic;
      EndWord();
      ++depth;
      Value(c);
      EndWord();
      --depth;
      return;
    }
    // c is [attr, inlines, target] with target [url, title], so the url is recorded.
    if (type == "Link" || type == "Image") {
      const QJsonArray parts = c.toArray();
      Anchor(parts.at(0));
      EndWord();
      if (type == "Link") Value(parts.at(1));  // a picture's alternative text is no text
      EndWord();
      (type == "Link" ? Facts.Links : Facts.Pictures) << parts.at(2).toArray().at(0).toString();
      return;
    }
    // A Header's c starts with its level, so its attr sits at index 1.
    if (type == "Span" || type == "Div" || type == "Header") {
      const QJsonArray parts = c.toArray();
      const int attr = type == "Header" ? 1 : 0;
      Anchor(parts.at(attr));
      EndWord();
      Value(parts.at(attr + 1));
      EndWord();
      return;
    }
    // The slot is reserved before the rows are walked, so a nested table met inside a cell appends
    // after it and the outer table keeps its place.
    if (type == "Table") {
      const QJsonArray parts = c.toArray();
      QString grid;
      const qsizetype slot = Facts.Grids.size();  // tables in the order they start
      Facts.Grids.append(QString());
      Rows(parts.at(3).toArray().at(1), grid);                // head rows
      for (const QJsonValue& body : parts.at(4).toArray()) {  // bodies
        Rows(body.toArray().at(2), grid);
        Rows(body.toArray().at(3), grid);
      }
      Rows(parts.at(5).toArray().at(1), grid);  // foot rows
      Facts.Grids[slot] = grid.trimmed();
      return;
    }
    // Any other node ends a word on both sides, so two paragraphs "a" and "b" give the words a and
    // b, not ab.
    EndWord();
    Value(c);
    EndWord();
  }

  void EndWord() {
    if (FWord.isEmpty()) return;
    Facts.Words << FWord;
    if (FBold) Facts.BoldWords << FWord;
    if (FItalic) Facts.ItalicWords << FWord;
    FWord.clear();
  }

 private:
  void Anchor(const QJsonValue& attr) {
    const QString id = attr.toArray().at(0).toString();
    if (!id.isEmpty()) Facts.Anchors << id;
  }

  // Each row is [attr, cells] and each cell is [attr, alignment, rowSpan, colSpan, blocks]; a row
  // with spans (2,1) and (1,2) gives "[ 2x1 1x2 ]", and rows join with no separator.
  void Rows(const QJsonValue& rows, QString& grid) {
    for (const QJsonValue& row : rows.toArray()) {
      grid += '[';
      for (const QJsonValue& cell : row.toArray().at(1).toArray()) {
        const QJsonArray parts = cell.toArray();
        grid += QStringLiteral(" %1x%2").arg(parts.at(2).toInt()).arg(parts.at(3).toInt());
        EndWord();
        Value(parts.at(4));
        EndWord();
      }
      grid += " ]";
    }
  }

  QString FWord;
  int FBold = 0, FItalic = 0;
};

// Walks depth first and appends a table before descending into it, which gives the same order as
// the walker.
void OurGrids(const QTextFrame* frame, QStringList& grids) {
  for (QTextFrame* child : frame->childFrames()) {
    if (auto* table = qobject_cast<QTextTable*>(child)) {
      QString grid;
      for (int r = 0; r < table->rows(); ++r) {
        grid += '[';
        for (int c = 0; c < table->columns(); ++c) {
          const QTextTableCell cell = table->cellAt(r, c);
          // cellAt returns the merged cell for every covered position, so a span is written only
          // at its top-left: a 2x1 cell at (1,0) is skipped at (2,0).
          if (cell.row() == r && cell.column() == c)
            grid += QStringLiteral(" %1x%2").arg(cell.rowSpan()).arg(cell.columnSpan());
        }
        grid += " ]";
      }
      grids << grid;
    }
    OurGrids(child, grids);
  }
}

}  // namespace

TDocumentFacts PandocFacts(const QByteArray& json, bool* ok) {
  QJsonParseError error;
  const QJsonDocument document = QJsonDocument::fromJson(json, &error);
  // On a parse error the document is empty, so no blocks are walked and the facts come back empty.
  if (ok) *ok = error.error == QJsonParseError::NoError;
  TPandocWalker walker;
  walker.Value(document.object().value("blocks"));
  // Flushes the word still pending after the last node.
  walker.EndWord();
  return walker.Facts;
}

TDocumentFacts DocumentFacts(const QTextDocument& document) {
  TDocumentFacts facts;
  facts.Words = Split(PlainText(document));
  facts.Links = LinkTargets(document);
  facts.Anchors = BookmarkNames(document);
  for (QTextBlock block = document.begin(); block.isValid(); block = block.next()) {
    QString bold, italic;
    for (auto it = block.begin(); !it.atEnd(); ++it) {
      const QTextCharFormat f = it.fragment().charFormat();
      if (f.isImageFormat()) {
        facts.Pictures << f.toImageFormat().name();
        continue;
      }
      // A fragment outside the style adds a space, so adjacent styled fragments such as "bo" and
      // "ld" form one word and an unstyled run splits them; image fragments add nothing to either
      // string.
      bold += f.fontWeight() >= QFont::DemiBold ? it.fragment().text() : QStringLiteral(" ");
      italic += f.fontItalic() ? it.fragment().text() : QStringLiteral(" ");
    }
    facts.BoldWords << Split(bold);
    facts.ItalicWords << Split(italic);
  }
  OurGrids(document.rootFrame(), facts.Grids);
  return facts;
}

}  // namespace qp::test
