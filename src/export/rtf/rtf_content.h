// What the RTF reader collects before it touches a QTextDocument: paragraphs with their runs,
// tables as rows of cells with the cell boundaries RTF gives, lists, pictures and document
// properties. The builder turns it into a document in one pass, working out each table's grid
// and merges and applying the limits of the native stream (nesting depth, cells per table and
// per document), so the result always saves and loads again. Plain data, one thread.
#pragma once

#include <QByteArray>
#include <QColor>
#include <QString>
#include <QStringList>
#include <QTextDocument>
#include <QTextFormat>
#include <memory>
#include <optional>
#include <vector>

#include "document/document_page.h"

namespace qp::rtf {

struct TRunItem {
  QString Text;  // pictures are U+FFFC with an image format
  QTextCharFormat Format;
};

struct TParagraph {
  QTextBlockFormat Format;
  std::vector<TRunItem> Runs;
  int List = -1;  // index into TDocumentContent::Lists
};

struct TTableNode;

struct TContentItem {
  TParagraph Paragraph;               // when Table is null
  std::unique_ptr<TTableNode> Table;  // a table item
};

struct TContent {
  std::vector<TContentItem> Items;
};

struct TCellDef {
  int Right = 0;  // right boundary in twips
  bool HorizontalFirst = false, HorizontalMerged = false;
  bool VerticalFirst = false, VerticalMerged = false;
  QColor Background;
  Qt::Alignment VerticalAlign;  // 0, AlignTop, AlignVCenter or AlignBottom
};

struct TRowDef {
  std::vector<TCellDef> Cells;
  int BorderTwips = -1;  // widest border of the row's cells, -1 for none
  int GapTwips = -1;     // \trgaph: half the space between cells, the cell padding
  QColor BorderColor;
  Qt::Alignment Align;  // of the table: 0, AlignLeft, AlignHCenter or AlignRight
};

struct TCellNode {
  TContent Content;
};

struct TRowNode {
  std::vector<TCellNode> Cells;
  TRowDef Def;
};

struct TTableNode {
  std::vector<TRowNode> Rows;
};

struct TListDef {
  QTextListFormat::Style Style = QTextListFormat::ListDisc;
  int Indent = 1;
};

struct TPictureItem {
  QString Name;
  QByteArray Bytes;
};

struct TDocumentContent {
  TContent Body;
  std::vector<TListDef> Lists;
  std::vector<TPictureItem> Pictures;
  QString Title;
  QColor PageColor;
  std::optional<TPageSetup> Page;
};

// Replaces the document's content with the collected one. Losses forced by the limits are
// added to warnings.
void BuildDocument(const TDocumentContent& content, QTextDocument& document, QStringList& warnings);

}  // namespace qp::rtf
