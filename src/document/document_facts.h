// Facts about a document that the store, the search, the export and the status bar need:
// bookmark names, link targets, plain text, word/paragraph/character counts, the caret's line
// and column counted through table cells, and the clean-up of unused formats.
// Blocks are visited in document order, which goes row by row through every table cell.
// Call from the thread that owns the document.
#pragma once

#include <QString>
#include <QStringList>
#include <QTextDocument>

namespace qp {

// Bookmark names (anchor names) in document order; a name spread over adjacent runs counts once.
QStringList BookmarkNames(const QTextDocument& document);

// Position of the first bookmark whose name matches without regard to case, else -1.
int FindBookmark(const QTextDocument& document, const QString& name);

// Link targets (anchor hrefs of text and pictures) in document order, one per link.
QStringList LinkTargets(const QTextDocument& document);

// The text without pictures; paragraphs, line breaks and table cells end with a newline.
QString PlainText(const QTextDocument& document);

struct TDocumentCounts {
  int Words = 0;
  int Paragraphs = 0;  // every block, the blocks of table cells included
  int Characters = 0;  // every character of every block, one per picture or line break
  bool operator==(const TDocumentCounts&) const = default;
};
TDocumentCounts CountDocument(const QTextDocument& document);

struct TLinePosition {
  int Line = 1;       // 1-based number of the displayed line holding the position
  int LineCount = 1;  // displayed lines of the whole document
  int Column = 1;     // 1-based column of the position in its displayed line
  bool operator==(const TLinePosition&) const = default;
};
// Lays the document out if needed; the lines are those of its current text width.
TLinePosition LinePosition(const QTextDocument& document, int position);

// Rebuilds the document so that it holds only the formats some part of it uses. Clears the
// undo history.
void DropUnusedFormats(QTextDocument& document);

}  // namespace qp
