// Document -> RTF -> document, one small document per feature. Every case compares what RTF
// holds in general (plain text, link targets, bookmark names, the formats of every run, table
// grids with their spans, picture bytes) with the original, checks that the result saves and
// loads through the native stream, and then checks its own feature.
#include <gtest/gtest.h>

#include <QBuffer>
#include <QImage>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextFrame>
#include <QTextList>
#include <QTextTable>
#include <QUrl>
#include <functional>

#include "document/document_facts.h"
#include "document/document_page.h"
#include "rtf_test_support.h"
#include "sample_documents.h"

namespace qp {
namespace {

using test::PictureBytes;
using test::TPictureKind;

// Each run's text and the formats RTF keeps, in document order.
QStringList Runs(const QTextDocument& document) {
  QStringList runs;
  for (QTextBlock block = document.begin(); block.isValid(); block = block.next())
    for (auto it = block.begin(); !it.atEnd(); ++it) {
      // Only the first font family is compared; with no families set, value(0) gives an empty
      // string.
      const QTextCharFormat f = it.fragment().charFormat();
      const QStringList families = f.fontFamilies().toStringList();
      // The text comes first and the format key after it, so the joining below can split on the
      // first '|'. Bold is reduced to weight ≥ DemiBold, and a colour is empty when its brush is
      // NoBrush, so an unset colour differs from an explicit one.
      runs << QStringLiteral("%1|%2|%3|b%4|i%5|u%6|s%7|fg%8|bg%9|v%10|h%11|n%12")
                  .arg(it.fragment().text(), families.value(0))
                  .arg(f.fontPointSize())
                  .arg(f.fontWeight() >= QFont::DemiBold)
                  .arg(f.fontItalic())
                  .arg(int(f.underlineStyle()))
                  .arg(f.fontStrikeOut())
                  .arg(f.foreground().style() == Qt::NoBrush ? QString()
                                                             : f.foreground().color().name())
                  .arg(f.background().style() == Qt::NoBrush ? QString()
                                                             : f.background().color().name())
                  // RTF has no vertical alignment of pictures
                  .arg(f.isImageFormat() ? 0 : int(f.verticalAlignment()))
                  .arg(f.anchorHref(), f.anchorNames().join(','));
    }
  // Adjacent runs of equal format may be split or joined differently; join them.
  QStringList joined;
  // Only consecutive entries are joined, and the list runs across all blocks, so equal runs at the
  // end of one paragraph and the start of the next also merge. Example: "ab|Serif|12|…" followed
  // by "c|Serif|12|…" becomes "abc|Serif|12|…".
  for (const QString& run : runs) {
    // section('|', 1) returns everything from the second field to the end, which is the whole
    // format key without the text.
    const QString key = run.section('|', 1);
    if (!joined.isEmpty() && joined.last().section('|', 1) == key)
      joined.last() = joined.last().section('|', 0, 0) + run.section('|', 0, 0) + '|' + key;
    else
      joined << run;
  }
  return joined;
}

// Walks the frames depth-first, so each table's entry comes before the tables nested in its cells.
// A table gives "RxC:" and then one " r,c/rowSpan x colSpan" for each cell at its top-left
// position. Covered positions are skipped because cellAt returns the spanning cell, whose row or
// column differs. Example: the spans table below gives "4x4: 0,0/1x1 0,1/1x3 1,0/3x1 1,1/1x1
// 1,2/2x2 2,1/1x1 3,1/1x1 3,2/1x1 3,3/1x1".
void Grids(const QTextFrame* frame, QStringList& out) {
  for (QTextFrame* child : frame->childFrames()) {
    if (auto* table = qobject_cast<QTextTable*>(child)) {
      QString grid = QStringLiteral("%1x%2:").arg(table->rows()).arg(table->columns());
      for (int r = 0; r < table->rows(); ++r)
        for (int c = 0; c < table->columns(); ++c) {
          const QTextTableCell cell = table->cellAt(r, c);
          if (cell.row() == r && cell.column() == c)
            grid += QStringLiteral(" %1,%2/%3x%4")
                        .arg(r)
                        .arg(c)
                        .arg(cell.rowSpan())
                        .arg(cell.columnSpan());
        }
      out << grid;
    }
    // The walk recurses into every child frame, not only tables, so tables inside other frames or
    // inside cells are found too.
    Grids(child, out);
  }
}

QStringList Grids(const QTextDocument& document) {
  QStringList out;
  Grids(document.rootFrame(), out);
  return out;
}

// Collects the resource bytes named by each image fragment, in document order. The writer's
// picture handling is checked by comparing these lists.
QList<QByteArray> PictureData(const QTextDocument& document) {
  QList<QByteArray> pictures;
  for (QTextBlock block = document.begin(); block.isValid(); block = block.next())
    for (auto it = block.begin(); !it.atEnd(); ++it)
      if (it.fragment().charFormat().isImageFormat())
        pictures << document
                        .resource(QTextDocument::ImageResource,
                                  QUrl(it.fragment().charFormat().toImageFormat().name()))
                        .toByteArray();
  return pictures;
}

// cursor.charFormat() gives the format of the character before the cursor, so moving to position +
// 1 reads the character at position. Example: FormatAt(d, 0) reads the "s" of "styled".
QTextCharFormat FormatAt(const QTextDocument& document, int position) {
  QTextCursor cursor(const_cast<QTextDocument*>(&document));
  cursor.setPosition(position + 1);
  return cursor.charFormat();
}

// Always appends at the end of the last block, with the given format; the default is an empty
// format, which gives a plain run.
void Append(QTextDocument& d, const QString& text, const QTextCharFormat& f = {}) {
  QTextCursor c(&d);
  c.movePosition(QTextCursor::End);
  c.insertText(text, f);
}

// Searches only the root frame's direct children, so it finds no table nested in a cell and
// returns null when none exists.
QTextTable* FirstTable(const QTextDocument& document) {
  for (QTextFrame* frame : document.rootFrame()->childFrames())
    if (auto* table = qobject_cast<QTextTable*>(frame)) return table;
  return nullptr;
}

// One round-trip feature. Build fills an empty document and Check runs extra assertions on the
// copy read back. Options are passed to the writer, and SamePictureBytes says whether picture
// bytes must match exactly.
struct TCase {
  TCase(std::string name, std::function<void(QTextDocument&)> build,
        std::function<void(const QTextDocument&)> check)
      : Name(std::move(name)), Build(std::move(build)), Check(std::move(check)) {}
  // Used as the test name suffix, so it must be unique and made of letters and digits only.
  std::string Name;
  std::function<void(QTextDocument&)> Build;
  std::function<void(const QTextDocument&)> Check;
  // Left default by the constructor; cases that need other writer settings set fields after
  // building the TCase.
  TRtfWriteOptions Options;
  // False when the writer converts a picture to another format, so only pixels can match.
  bool SamePictureBytes = true;
};

// Lets gtest print a parameter by its name instead of dumping the object's bytes.
void PrintTo(const TCase& c, std::ostream* out) { *out << c.Name; }

// Order matters: PicturesAsBinary copies whichever case was pushed just before it.
std::vector<TCase> Cases() {
  std::vector<TCase> cases;
  cases.push_back({"PlainTextLineBreakTab",
                   [](QTextDocument& d) {
                     d.setPlainText(QString("one\ttab\ntwo") + QChar(0x2028) + "three {x} \\ y");
                   },
                   [](const QTextDocument& d) {
                     EXPECT_EQ(d.blockCount(), 2);
                     EXPECT_EQ(d.findBlockByNumber(1).text(),
                               QString("two") + QChar(0x2028) + "three {x} \\ y");
                   }});
  // "a\n\n\nb\n" gives the blocks "a", "", "", "b" and "" (the trailing newline makes the fifth),
  // so empty paragraphs must not be dropped.
  cases.push_back({"EmptyParagraphsKept", [](QTextDocument& d) { d.setPlainText("a\n\n\nb\n"); },
                   [](const QTextDocument& d) { EXPECT_EQ(d.blockCount(), 5); }});
  cases.push_back({"RunFormats",
                   [](QTextDocument& d) {
                     QTextCharFormat f;
                     f.setFontFamilies({"DejaVu Serif"});
                     f.setFontPointSize(17.5);
                     f.setFontWeight(QFont::Bold);
                     f.setFontItalic(true);
                     f.setUnderlineStyle(QTextCharFormat::WaveUnderline);
                     f.setFontStrikeOut(true);
                     Append(d, "styled", f);
                     QTextCharFormat g;
                     g.setForeground(QColor(200, 10, 20));
                     g.setBackground(QColor(250, 250, 0));
                     Append(d, " coloured", g);
                     QTextCharFormat sup;
                     sup.setVerticalAlignment(QTextCharFormat::AlignSuperScript);
                     Append(d, "2", sup);
                     QTextCharFormat sub;
                     sub.setVerticalAlignment(QTextCharFormat::AlignSubScript);
                     sub.setFontUnderline(true);
                     Append(d, "i", sub);
                   },
                   [](const QTextDocument& d) {
                     // Runs only checks that the copy equals the original; these lines pin the
                     // absolute size and family, which must survive exactly.
                     EXPECT_DOUBLE_EQ(FormatAt(d, 0).fontPointSize(), 17.5);
                     EXPECT_EQ(FormatAt(d, 0).fontFamilies().toStringList(),
                               QStringList{"DejaVu Serif"});
                   }});
  // Six cases, named like "Unicode1251Duplicate", write the same text under three code pages, with
  // and without the 8-bit duplicate. The text includes a surrogate pair forming one character
  // outside the BMP. The shared plain-text and run comparison is the whole test, so Check is
  // empty.
  for (int codePage : {1252, 1251, 932}) {
    for (bool duplicate : {true, false}) {
      TCase unicode{"Unicode" + std::to_string(codePage) + (duplicate ? "Duplicate" : "Plain"),
                    [](QTextDocument& d) {
                      Append(d, QString::fromUtf8("café Привет 日本語 € ") + QChar(0xD83D) +
                                    QChar(0xDE00) + QString::fromUtf8(" ŝ"));
                    },
                    [](const QTextDocument&) {}};
      unicode.Options.CodePage = codePage;
      unicode.Options.DuplicateUnicode = duplicate;
      cases.push_back(unicode);
    }
  }
  // Builds five blocks: centred, justified, heading, an empty block carrying a horizontal rule,
  // and "after".
  cases.push_back({"ParagraphFormats",
                   [](QTextDocument& d) {
                     QTextCursor c(&d);
                     QTextBlockFormat f;
                     f.setAlignment(Qt::AlignHCenter);
                     f.setLeftMargin(30);
                     f.setRightMargin(12);
                     f.setTextIndent(-10);
                     f.setTopMargin(6);
                     f.setBottomMargin(8);
                     // The proportional height 150 means 150% line spacing; the fixed height 20
                     // below is an absolute line height.
                     f.setLineHeight(150, QTextBlockFormat::ProportionalHeight);
                     f.setTabPositions({QTextOption::Tab(100, QTextOption::RightTab),
                                        QTextOption::Tab(200, QTextOption::CenterTab)});
                     f.setBackground(QColor(0, 0, 250));
                     c.setBlockFormat(f);
                     c.insertText("centred");
                     QTextBlockFormat g;
                     g.setAlignment(Qt::AlignJustify);
                     g.setLineHeight(20, QTextBlockFormat::FixedHeight);
                     g.setPageBreakPolicy(QTextFormat::PageBreak_AlwaysBefore);
                     c.insertBlock(g);
                     c.insertText("justified");
                     QTextBlockFormat h;
                     h.setPageBreakPolicy(QTextFormat::PageBreak_AlwaysAfter);
                     h.setHeadingLevel(2);
                     c.insertBlock(h);
                     c.insertText("heading");
                     QTextBlockFormat rule;
                     rule.setProperty(QTextFormat::BlockTrailingHorizontalRulerWidth,
                                      QTextLength(QTextLength::PercentageLength, 100));
                     c.insertBlock(rule);
                     // A fresh empty format keeps the rule property off the last block; the check
                     // on block 4 verifies that the reader does not carry it forward either.
                     c.insertBlock(QTextBlockFormat());
                     c.insertText("after");
                   },
                   [](const QTextDocument& d) {
                     ASSERT_EQ(d.blockCount(), 5);
                     const QTextBlockFormat f = d.findBlockByNumber(0).blockFormat();
                     // Masked so that any vertical or other alignment bits in the read-back value
                     // do not affect the comparison.
                     EXPECT_EQ(f.alignment() & Qt::AlignHorizontal_Mask, Qt::AlignHCenter);
                     EXPECT_DOUBLE_EQ(f.leftMargin(), 30);
                     EXPECT_DOUBLE_EQ(f.rightMargin(), 12);
                     EXPECT_DOUBLE_EQ(f.textIndent(), -10);
                     EXPECT_DOUBLE_EQ(f.topMargin(), 6);
                     EXPECT_DOUBLE_EQ(f.bottomMargin(), 8);
                     EXPECT_EQ(f.lineHeightType(), QTextBlockFormat::ProportionalHeight);
                     EXPECT_DOUBLE_EQ(f.lineHeight(), 150);
                     ASSERT_EQ(f.tabPositions().size(), 2);
                     EXPECT_EQ(f.tabPositions()[0].type, QTextOption::RightTab);
                     EXPECT_DOUBLE_EQ(f.tabPositions()[1].position, 200);
                     EXPECT_EQ(f.background().color(), QColor(0, 0, 250));
                     const QTextBlockFormat g = d.findBlockByNumber(1).blockFormat();
                     EXPECT_EQ(g.alignment() & Qt::AlignHorizontal_Mask, Qt::AlignJustify);
                     EXPECT_EQ(g.lineHeightType(), QTextBlockFormat::FixedHeight);
                     EXPECT_DOUBLE_EQ(g.lineHeight(), 20);
                     EXPECT_EQ(g.pageBreakPolicy(), QTextFormat::PageBreak_AlwaysBefore);
                     const QTextBlockFormat h = d.findBlockByNumber(2).blockFormat();
                     EXPECT_EQ(h.pageBreakPolicy(), QTextFormat::PageBreak_AlwaysAfter);
                     EXPECT_EQ(h.headingLevel(), 2);
                     EXPECT_TRUE(d.findBlockByNumber(3).blockFormat().hasProperty(
                         QTextFormat::BlockTrailingHorizontalRulerWidth));
                     EXPECT_FALSE(d.findBlockByNumber(4).blockFormat().hasProperty(
                         QTextFormat::BlockTrailingHorizontalRulerWidth));
                   }});
  // Blocks: 0 "intro" outside any list, 1–2 in the square list, 3–4 in the roman list, 5 "outro"
  // outside again, six in all. Each insertList starts a new block.
  cases.push_back({"Lists",
                   [](QTextDocument& d) {
                     QTextCursor c(&d);
                     c.insertText("intro");
                     QTextListFormat bullets;
                     bullets.setStyle(QTextListFormat::ListSquare);
                     c.insertList(bullets);
                     c.insertText("square one");
                     c.insertBlock();
                     c.insertText("square two");
                     QTextListFormat numbers;
                     numbers.setStyle(QTextListFormat::ListLowerRoman);
                     numbers.setIndent(2);
                     c.insertList(numbers);
                     c.insertText("roman one");
                     c.insertBlock();
                     c.insertText("roman two");
                     c.insertBlock(QTextBlockFormat());
                     c.insertText("outro");
                   },
                   [](const QTextDocument& d) {
                     ASSERT_EQ(d.blockCount(), 6);
                     EXPECT_EQ(d.findBlockByNumber(0).textList(), nullptr);
                     QTextList* squares = d.findBlockByNumber(1).textList();
                     ASSERT_NE(squares, nullptr);
                     EXPECT_EQ(squares->format().style(), QTextListFormat::ListSquare);
                     EXPECT_EQ(squares->count(), 2);
                     QTextList* roman = d.findBlockByNumber(3).textList();
                     ASSERT_NE(roman, nullptr);
                     EXPECT_EQ(roman->format().style(), QTextListFormat::ListLowerRoman);
                     EXPECT_EQ(roman->format().indent(), 2);
                     // Block 4 is the roman list's second item, so its label is "ii.". This checks
                     // that numbering continues within the list.
                     EXPECT_EQ(roman->itemText(d.findBlockByNumber(4)), "ii.");
                     EXPECT_EQ(d.findBlockByNumber(5).textList(), nullptr);
                   }});
  {
    // A LinkWriter rewrites targets while writing, so the copy's targets differ from the
    // original's. The test then skips both the link and the run comparison, since runs include
    // anchorHref.
    TCase links{"LinksBookmarksAndHook",
                [](QTextDocument& d) {
                  QTextCharFormat mark;
                  mark.setAnchor(true);
                  mark.setAnchorNames({"Top"});
                  Append(d, "top", mark);
                  Append(d, " then ");
                  QTextCharFormat web;
                  web.setAnchor(true);
                  web.setAnchorHref("https://example.org/a?b=\"c\"");
                  Append(d, "web", web);
                  // The same target continues with bold added, so one link spans a format change;
                  // the check still expects this target once.
                  web.setFontWeight(QFont::Bold);
                  Append(d, " bold web", web);
                  QTextCharFormat local;
                  local.setAnchor(true);
                  local.setAnchorHref("#Top");
                  Append(d, " back", local);
                  QTextCharFormat note;
                  note.setAnchor(true);
                  note.setAnchorHref("local://42");
                  Append(d, " note", note);
                },
                [](const QTextDocument& d) {
                  EXPECT_EQ(LinkTargets(d), (QStringList{"https://example.org/a?b=%22c%22", "#Top",
                                                         "page-42.html"}));
                  EXPECT_EQ(BookmarkNames(d), QStringList{"Top"});
                }};
    links.Options.LinkWriter = [](const QString& target) {
      return target.startsWith("local://") ? "page-" + target.mid(8) + ".html" : target;
    };
    cases.push_back(links);
  }
  cases.push_back({"TableSpansWidthsShadingBorders",
                   [](QTextDocument& d) {
                     QTextCursor c(&d);
                     c.insertText("before");
                     QTextTableFormat format;
                     format.setBorder(2);
                     format.setCellPadding(5);
                     format.setColumnWidthConstraints({QTextLength(QTextLength::FixedLength, 100),
                                                       QTextLength(QTextLength::FixedLength, 50),
                                                       QTextLength(QTextLength::FixedLength, 70),
                                                       QTextLength(QTextLength::FixedLength, 30)});
                     QTextTable* t = c.insertTable(4, 4, format);
                     // mergeCells takes (row, column, rows, columns): row 0 spans columns 1–3,
                     // column 0 spans rows 1–3, and a 2×2 block starts at (1,2).
                     t->mergeCells(0, 1, 1, 3);
                     t->mergeCells(1, 0, 3, 1);
                     t->mergeCells(1, 2, 2, 2);
                     t->cellAt(0, 0).firstCursorPosition().insertText("a");
                     t->cellAt(0, 1).firstCursorPosition().insertText("wide");
                     t->cellAt(1, 0).firstCursorPosition().insertText("tall");
                     t->cellAt(1, 2).firstCursorPosition().insertText("block");
                     // Cell (3,3) gets two paragraphs, so its span from first to last position is
                     // 3: "x", the separator, "y".
                     QTextCursor two = t->cellAt(3, 3).firstCursorPosition();
                     two.insertText("x");
                     two.insertBlock();
                     two.insertText("y");
                     QTextTableCellFormat shaded;
                     shaded.setBackground(QColor(10, 120, 240));
                     shaded.setVerticalAlignment(QTextCharFormat::AlignMiddle);
                     // Only cell (3,1) gets shading and middle alignment; the check reads it back
                     // from that cell alone.
                     t->cellAt(3, 1).setFormat(shaded);
                   },
                   [](const QTextDocument& d) {
                     QTextTable* t = FirstTable(d);
                     ASSERT_NE(t, nullptr);
                     const QList<QTextLength> widths = t->format().columnWidthConstraints();
                     ASSERT_EQ(widths.size(), 4);
                     EXPECT_DOUBLE_EQ(widths[0].rawValue(), 100);
                     EXPECT_DOUBLE_EQ(widths[3].rawValue(), 30);
                     EXPECT_DOUBLE_EQ(t->format().border(), 2);
                     EXPECT_DOUBLE_EQ(t->format().cellPadding(), 5);
                     const QTextTableCellFormat shaded =
                         t->cellAt(3, 1).format().toTableCellFormat();
                     EXPECT_EQ(shaded.background().color(), QColor(10, 120, 240));
                     EXPECT_EQ(shaded.verticalAlignment(), QTextCharFormat::AlignMiddle);
                     EXPECT_EQ(t->cellAt(3, 3).lastPosition() - t->cellAt(3, 3).firstPosition(), 3);
                   }});
  // Three tables: a 2×2 outer table, a 2×3 inner one in cell (0,1) after the word "outer" with its
  // first column merged over both rows, and a 1×1 table inside the inner cell (1,2). Grids must
  // list all three.
  cases.push_back({"NestedTables",
                   [](QTextDocument& d) {
                     QTextCursor c(&d);
                     QTextTable* outer = c.insertTable(2, 2);
                     QTextCursor in = outer->cellAt(0, 1).firstCursorPosition();
                     in.insertText("outer");
                     QTextTable* inner = in.insertTable(2, 3);
                     inner->mergeCells(0, 0, 2, 1);
                     QTextCursor deep = inner->cellAt(1, 2).firstCursorPosition();
                     deep.insertText("inner");
                     QTextTable* deepest = deep.insertTable(1, 1);
                     deepest->cellAt(0, 0).firstCursorPosition().insertText("deepest");
                     outer->cellAt(1, 0).firstCursorPosition().insertText("below");
                   },
                   [](const QTextDocument& d) { EXPECT_EQ(Grids(d).size(), 3); }});
  cases.push_back({"PicturesKeptAndConverted",
                   [](QTextDocument& d) {
                     Append(d, "pictures ");
                     // characterCount() includes the final paragraph separator, so
                     // characterCount() - 1 is the end of the text. "pictures " has 9 characters,
                     // so the PNG lands at 9 and the linked JPEG at 10.
                     test::InsertPicture(d, d.characterCount() - 1, "p.png",
                                         PictureBytes(TPictureKind::Png), 12, 8);
                     test::InsertPicture(d, d.characterCount() - 1, "j.jpg",
                                         PictureBytes(TPictureKind::Jpeg), 30, 20,
                                         "https://example.org/hot");
                   },
                   [](const QTextDocument& d) {
                     // Position 10 is the JPEG, so its width and height must come back as 30 × 20.
                     const QTextImageFormat hot = FormatAt(d, 10).toImageFormat();
                     EXPECT_TRUE(hot.isImageFormat());
                     EXPECT_DOUBLE_EQ(hot.width(), 30);
                     EXPECT_DOUBLE_EQ(hot.height(), 20);
                   }});
  {
    // Copies the pictures case just pushed, keeping its build and check, and only switches
    // pictures to binary form.
    TCase binary = cases.back();
    binary.Name = "PicturesAsBinary";
    binary.Options.BinaryPictures = true;
    cases.push_back(binary);
  }
  {
    // The writer stores the GIF as PNG, so its bytes change. The check therefore looks for the PNG
    // signature and compares pixels after converting to the original's pixel format.
    TCase gif{"GifBecomesPng",
              [](QTextDocument& d) {
                test::InsertPicture(d, 0, "g.gif", PictureBytes(TPictureKind::Gif), 5, 5);
              },
              [](const QTextDocument& d) {
                const QList<QByteArray> pictures = PictureData(d);
                ASSERT_EQ(pictures.size(), 1);
                EXPECT_TRUE(pictures[0].startsWith("\x89PNG"));
                const QImage original = QImage::fromData(PictureBytes(TPictureKind::Gif));
                EXPECT_EQ(QImage::fromData(pictures[0]).convertToFormat(original.format()),
                          original);
              }};
    gif.SamePictureBytes = false;
    cases.push_back(gif);
  }
  cases.push_back(
      {"PageSetupColourTitle",
       [](QTextDocument& d) {
         Append(d, "page");
         TPageSetup setup;
         setup.PaperSize = QPageSize::Letter;
         setup.Orientation = QPageLayout::Landscape;
         // QMarginsF takes (left, top, right, bottom) in millimetres. The checks allow 0.05 mm
         // because the values go through RTF's own units.
         setup.MarginsMm = QMarginsF(10, 15, 20, 25);
         SetPageSetup(d, setup);
         SetPageColor(d, QColor(250, 240, 200));
         d.setMetaInformation(QTextDocument::DocumentTitle, QString::fromUtf8("Заметки"));
       },
       [](const QTextDocument& d) {
         const TPageSetup setup = PageSetup(d);
         EXPECT_EQ(setup.PaperSize, QPageSize::Letter);
         EXPECT_EQ(setup.Orientation, QPageLayout::Landscape);
         EXPECT_NEAR(setup.MarginsMm.left(), 10, 0.05);
         EXPECT_NEAR(setup.MarginsMm.bottom(), 25, 0.05);
         EXPECT_EQ(PageColor(d), QColor(250, 240, 200));
         EXPECT_EQ(d.metaInformation(QTextDocument::DocumentTitle), QString::fromUtf8("Заметки"));
       }});
  return cases;
}

class RtfRoundTrip : public ::testing::TestWithParam<TCase> {};

// With sameLinks false, both the link targets and the runs are skipped, since each run carries its
// link target. An empty StreamProblem means the copy also saves and loads through the native
// stream.
void ExpectSameHolds(const QTextDocument& original, const QTextDocument& copy, bool sameLinks,
                     bool samePictures) {
  EXPECT_EQ(PlainText(copy), PlainText(original));
  EXPECT_EQ(BookmarkNames(copy), BookmarkNames(original));
  if (sameLinks) {
    EXPECT_EQ(LinkTargets(copy), LinkTargets(original));
    EXPECT_EQ(Runs(copy), Runs(original));
  }
  EXPECT_EQ(Grids(copy), Grids(original));
  if (samePictures) {
    EXPECT_EQ(PictureData(copy), PictureData(original));
  }
  EXPECT_EQ(test::StreamProblem(copy), QString());
}

TEST_P(RtfRoundTrip, KeepsWhatRtfHolds) {
  QTextDocument original;
  GetParam().Build(original);
  const auto copy = test::RtfRoundTrip(original, GetParam().Options);
  // An empty std::function converts to false, so links and runs are compared only when no
  // LinkWriter is set.
  ExpectSameHolds(original, *copy, !GetParam().Options.LinkWriter, GetParam().SamePictureBytes);
  GetParam().Check(*copy);
}

// The sample's page colour and its disc list on block 2 are checked beyond the shared comparison.
// The last line writes the copy and a second round trip of it, and requires identical RTF bytes.
TEST(RtfRoundTripSample, RichSampleKeepsEverythingRtfHolds) {
  const auto original = test::RichSampleDocument();
  const auto copy = test::RtfRoundTrip(*original);
  ExpectSameHolds(*original, *copy, true, true);
  EXPECT_EQ(PageColor(*copy), QColor(250, 240, 200));
  ASSERT_NE(copy->findBlockByNumber(2).textList(), nullptr);
  EXPECT_EQ(copy->findBlockByNumber(2).textList()->format().style(), QTextListFormat::ListDisc);
  // A second trip gives the same RTF: nothing drifts.
  EXPECT_EQ(TRtfWriter().Write(*test::RtfRoundTrip(*copy)), TRtfWriter().Write(*copy));
}

// Test names come from TCase::Name, giving names like
// Features/RtfRoundTrip.KeepsWhatRtfHolds/Lists.
INSTANTIATE_TEST_SUITE_P(Features, RtfRoundTrip, ::testing::ValuesIn(Cases()),
                         [](const auto& info) { return info.param.Name; });

TEST(RtfWriter, CodePageAndFallbacks) {
  QTextDocument d;
  d.setPlainText(QString::fromUtf8("Жук é"));
  TRtfWriteOptions cyrillic;
  cyrillic.CodePage = 1251;
  const QByteArray both = TRtfWriter(cyrillic).Write(d);
  EXPECT_TRUE(both.contains("\\ansicpg1251"));
  EXPECT_TRUE(both.contains("\\u1046\\'c6")) << both.toStdString();  // Ж, and its 1251 byte
  EXPECT_TRUE(both.contains("\\u233?")) << both.toStdString();       // é is not in 1251
  cyrillic.DuplicateUnicode = false;
  const QByteArray eight = TRtfWriter(cyrillic).Write(d);
  EXPECT_TRUE(eight.contains("\\'c6\\'f3\\'ea")) << eight.toStdString();
  EXPECT_FALSE(eight.contains("\\u1046"));
  TRtfWriteOptions japanese;
  japanese.CodePage = 932;
  d.setPlainText(QString::fromUtf8("日"));
  EXPECT_TRUE(TRtfWriter(japanese).Write(d).contains("\\uc2\\u26085\\'93\\'fa"));
}

}  // namespace
}  // namespace qp
