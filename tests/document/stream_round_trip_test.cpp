// Round trips through the document stream: one small document per feature. Each case checks the
// feature with Qt's own accessors after loading, then that the whole document (every format,
// list, cell and picture) equals the original, and that saving again gives the same bytes.
#include <gtest/gtest.h>

#include <QFont>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextFrame>
#include <QTextList>
#include <QTextTable>
#include <QUrl>
#include <functional>

#include "document/document_capture.h"
#include "document/document_page.h"
#include "document/document_stream.h"
#include "document/stream_codec.h"
#include "sample_documents.h"

namespace qp {
namespace {

using test::PictureBytes;
using test::TPictureKind;

// One row of the parameterised suite: Build fills an empty document and Check inspects the copy
// read back from the stream. Name becomes the gtest case name through the generator at the
// instantiation, so each name must be unique and use only letters, digits or underscores.
struct TRoundTripCase {
  std::string Name;
  std::function<void(QTextDocument&)> Build;
  std::function<void(const QTextDocument&)> Check;
};

// Returns the format of the character at `position`. QTextCursor::charFormat reports the character
// before the cursor, so the cursor is placed one past it. For example, FormatAt(d, 1) on "H2x"
// sets the cursor to 2 and yields the subscript format of "2".
QTextCharFormat FormatAt(const QTextDocument& document, int position) {
  // QTextCursor needs a non-const document, but this cursor only moves and reads; it never edits.
  QTextCursor cursor(const_cast<QTextDocument*>(&document));
  cursor.setPosition(position + 1);
  return cursor.charFormat();
}

// Looks only at direct children of the root frame, so a table inside another frame or table is not
// found. The first table in document order wins, and nullptr means there is none, which callers
// assert against.
QTextTable* FirstTable(const QTextDocument& document) {
  for (QTextFrame* frame : document.rootFrame()->childFrames())
    if (auto* table = qobject_cast<QTextTable*>(frame)) return table;
  return nullptr;
}

// Reads, as raw bytes, whatever the document returns for an image resource of that name. The
// picture cases compare this with the bytes that were inserted, and the disk test expects it to be
// empty.
QByteArray ResourceBytes(const QTextDocument& document, const QString& name) {
  return document.resource(QTextDocument::ImageResource, QUrl(name)).toByteArray();
}

// Appends at the end with an explicit format, so consecutive calls lay out runs left to right.
// Each run starts at the summed length of the text before it.
void InsertText(QTextDocument& d, const QString& text, const QTextCharFormat& f) {
  QTextCursor c(&d);
  c.movePosition(QTextCursor::End);
  c.insertText(text, f);
}

// Built once when the suite is instantiated; each case exercises one feature in a fresh document.
std::vector<TRoundTripCase> Cases() {
  std::vector<TRoundTripCase> cases;
  cases.push_back(
      {"PlainTextWithLineBreak",
       [](QTextDocument& d) { d.setPlainText(QString("one\ntwo") + QChar(0x2028) + "three"); },
       [](const QTextDocument& d) {
         // "\n" starts a new block, while U+2028 is a line separator that stays inside a block. So
         // "one" and "two…three" make two blocks, and the separator must survive inside block 1.
         EXPECT_EQ(d.blockCount(), 2);
         EXPECT_EQ(d.findBlockByNumber(1).text(), QString("two") + QChar(0x2028) + "three");
       }});
  cases.push_back({"FontStyles",
                   [](QTextDocument& d) {
                     QTextCharFormat f;
                     f.setFontFamilies({"DejaVu Serif"});
                     // A fractional size checks that the stream keeps 17.5 exactly rather than a
                     // whole point size.
                     f.setFontPointSize(17.5);
                     f.setFontWeight(QFont::Bold);
                     f.setFontItalic(true);
                     f.setFontUnderline(true);
                     f.setFontStrikeOut(true);
                     f.setFontOverline(true);
                     InsertText(d, "styled", f);
                   },
                   [](const QTextDocument& d) {
                     const QTextCharFormat f = FormatAt(d, 0);
                     EXPECT_EQ(f.fontFamilies().toStringList(), QStringList{"DejaVu Serif"});
                     EXPECT_DOUBLE_EQ(f.fontPointSize(), 17.5);
                     EXPECT_EQ(f.fontWeight(), QFont::Bold);
                     EXPECT_TRUE(f.fontItalic() && f.fontUnderline() && f.fontStrikeOut() &&
                                 f.fontOverline());
                   }});
  cases.push_back({"SubscriptAndSuperscript",
                   [](QTextDocument& d) {
                     QTextCharFormat sub, sup;
                     sub.setVerticalAlignment(QTextCharFormat::AlignSubScript);
                     sup.setVerticalAlignment(QTextCharFormat::AlignSuperScript);
                     // The runs land at 0 ("H", plain), 1 ("2", subscript) and 2 ("x",
                     // superscript), which are the positions the check reads.
                     InsertText(d, "H", QTextCharFormat());
                     InsertText(d, "2", sub);
                     InsertText(d, "x", sup);
                   },
                   [](const QTextDocument& d) {
                     EXPECT_EQ(FormatAt(d, 1).verticalAlignment(), QTextCharFormat::AlignSubScript);
                     EXPECT_EQ(FormatAt(d, 2).verticalAlignment(),
                               QTextCharFormat::AlignSuperScript);
                   }});
  cases.push_back({"TextAndBackgroundColours",
                   [](QTextDocument& d) {
                     QTextCharFormat f;
                     f.setForeground(QColor(200, 10, 20));
                     // A half-transparent background. QColor equality includes alpha, so the check
                     // below fails if the alpha channel is lost.
                     f.setBackground(QColor(1, 2, 250, 128));
                     InsertText(d, "colour", f);
                   },
                   [](const QTextDocument& d) {
                     EXPECT_EQ(FormatAt(d, 0).foreground().color(), QColor(200, 10, 20));
                     EXPECT_EQ(FormatAt(d, 0).background().color(), QColor(1, 2, 250, 128));
                   }});
  cases.push_back({"LinkAndBookmark",
                   [](QTextDocument& d) {
                     QTextCharFormat link, mark;
                     link.setAnchor(true);
                     // The href carries a scheme, a fragment and a space. The bookmark "here"
                     // starts at position 2, right after "go". Both strings must come back
                     // verbatim.
                     link.setAnchorHref("local://5#Part two");
                     mark.setAnchor(true);
                     mark.setAnchorNames({"Part two"});
                     InsertText(d, "go", link);
                     InsertText(d, "here", mark);
                   },
                   [](const QTextDocument& d) {
                     EXPECT_EQ(FormatAt(d, 0).anchorHref(), "local://5#Part two");
                     EXPECT_EQ(FormatAt(d, 2).anchorNames(), QStringList{"Part two"});
                   }});
  cases.push_back({"ParagraphFormats",
                   [](QTextDocument& d) {
                     QTextCursor c(&d);
                     QTextBlockFormat b;
                     b.setAlignment(Qt::AlignRight);
                     b.setLeftMargin(30);
                     b.setRightMargin(12);
                     b.setTextIndent(-10);
                     b.setTopMargin(5);
                     b.setBottomMargin(7);
                     // A proportional height is a percentage. Only the value 150 is checked below,
                     // not the height type.
                     b.setLineHeight(150, QTextBlockFormat::ProportionalHeight);
                     b.setBackground(QColor(Qt::yellow));
                     b.setTabPositions({QTextOption::Tab(80, QTextOption::RightTab)});
                     // The format is set on the still-empty first block before any text is typed,
                     // so d.begin() in the check is the block holding "aligned".
                     c.setBlockFormat(b);
                     c.insertText("aligned");
                   },
                   [](const QTextDocument& d) {
                     const QTextBlockFormat b = d.begin().blockFormat();
                     EXPECT_EQ(b.alignment(), Qt::AlignRight);
                     EXPECT_DOUBLE_EQ(b.leftMargin(), 30);
                     EXPECT_DOUBLE_EQ(b.textIndent(), -10);
                     EXPECT_DOUBLE_EQ(b.bottomMargin(), 7);
                     EXPECT_DOUBLE_EQ(b.lineHeight(), 150);
                     EXPECT_EQ(b.background().color(), QColor(Qt::yellow));
                     ASSERT_EQ(b.tabPositions().size(), 1);
                     EXPECT_EQ(b.tabPositions()[0].type, QTextOption::RightTab);
                   }});
  cases.push_back({"PageBreakAndHorizontalLine",
                   [](QTextDocument& d) {
                     QTextCursor c(&d);
                     c.insertText("before");
                     QTextBlockFormat brk;
                     // insertBlock applies brk to the new block. So "new page" is block 1 and
                     // carries the page break, while "before" keeps the default format.
                     brk.setPageBreakPolicy(QTextFormat::PageBreak_AlwaysBefore);
                     c.insertBlock(brk);
                     c.insertText("new page");
                     QTextBlockFormat line;
                     // The ruler width is set as a raw property. Only the empty block 2 created
                     // next carries it, and the check tests only that the property exists.
                     line.setProperty(QTextFormat::BlockTrailingHorizontalRulerWidth,
                                      QTextLength(QTextLength::PercentageLength, 100));
                     c.insertBlock(line);
                   },
                   [](const QTextDocument& d) {
                     EXPECT_EQ(d.findBlockByNumber(1).blockFormat().pageBreakPolicy(),
                               QTextFormat::PageBreak_AlwaysBefore);
                     EXPECT_TRUE(d.findBlockByNumber(2).blockFormat().hasProperty(
                         QTextFormat::BlockTrailingHorizontalRulerWidth));
                   }});
  // Block layout: block 0 "intro" is outside any list; blocks 1 "one" and 2 "two" are in the roman
  // list; block 3 "square" is in a second list. Block 4 is created from block 3 and would stay in
  // the square list, but list->add moves it back into the roman list. That is why the roman list
  // counts 3 items and block 4 shares it.
  cases.push_back({"ListsWithStyles",
                   [](QTextDocument& d) {
                     QTextCursor c(&d);
                     c.insertText("intro");
                     QTextListFormat numbers;
                     numbers.setStyle(QTextListFormat::ListUpperRoman);
                     numbers.setNumberPrefix("(");
                     numbers.setNumberSuffix(")");
                     numbers.setIndent(2);
                     c.insertBlock();
                     QTextList* list = c.createList(numbers);
                     c.insertText("one");
                     c.insertBlock();
                     c.insertText("two");
                     QTextListFormat bullets;
                     bullets.setStyle(QTextListFormat::ListSquare);
                     c.insertBlock();
                     c.createList(bullets);
                     c.insertText("square");
                     c.insertBlock();
                     list->add(c.block());
                     c.insertText("three");
                   },
                   [](const QTextDocument& d) {
                     QTextList* roman = d.findBlockByNumber(1).textList();
                     ASSERT_NE(roman, nullptr);
                     EXPECT_EQ(roman->format().style(), QTextListFormat::ListUpperRoman);
                     EXPECT_EQ(roman->format().numberPrefix(), "(");
                     EXPECT_EQ(roman->count(), 3);
                     EXPECT_EQ(d.findBlockByNumber(4).textList(), roman);
                     EXPECT_EQ(d.findBlockByNumber(3).textList()->format().style(),
                               QTextListFormat::ListSquare);
                     EXPECT_EQ(d.findBlockByNumber(0).textList(), nullptr);
                   }});
  cases.push_back({"ListItemsAroundTable",
                   [](QTextDocument& d) {
                     QTextCursor c(&d);
                     QTextListFormat numbers;
                     numbers.setStyle(QTextListFormat::ListDecimal);
                     // createList turns the first, still-empty block into item 1 before any text
                     // goes in.
                     QTextList* list = c.createList(numbers);
                     c.insertText("item before table");
                     QTextTable* t = c.insertTable(1, 2);
                     t->cellAt(0, 0).firstCursorPosition().insertText("cell");
                     // lastPosition is the last position inside the table, so one past it is the
                     // block right after the table.
                     c.setPosition(t->lastPosition() + 1);
                     // That block may carry list membership from the block the cursor came from,
                     // so it is removed only if it has a list. The reset below clears any leftover
                     // format, such as an indent, which the check expects to be 0.
                     if (c.block().textList()) c.block().textList()->remove(c.block());
                     c.setBlockFormat(QTextBlockFormat());
                     c.insertText("plain after table");
                     c.insertBlock();
                     // After the plain paragraph, the new last block rejoins the first list. The
                     // list then has two items, separated by the table and the plain block.
                     list->add(c.block());
                     c.insertText("item continues");
                   },
                   [](const QTextDocument& d) {
                     const QTextBlock first = d.begin();
                     ASSERT_NE(first.textList(), nullptr);
                     // Searched by text because the table's cell blocks sit between the first
                     // block and this one, so its block number is not fixed.
                     QTextBlock after;
                     for (QTextBlock b = d.begin(); b.isValid(); b = b.next())
                       if (b.text() == "plain after table") after = b;
                     ASSERT_TRUE(after.isValid());
                     EXPECT_EQ(after.textList(), nullptr);
                     EXPECT_DOUBLE_EQ(after.blockFormat().indent(), 0);
                     EXPECT_EQ(d.lastBlock().textList(), first.textList());
                     EXPECT_EQ(first.textList()->count(), 2);
                   }});
  cases.push_back({"TableWithSpansFormatsAndWidths",
                   [](QTextDocument& d) {
                     QTextCursor c(&d);
                     QTextTableFormat tf;
                     // Three width constraints: fixed 100, 30 percent, and a default-constructed
                     // QTextLength, which is variable.
                     tf.setBorder(2);
                     tf.setBorderStyle(QTextFrameFormat::BorderStyle_Dashed);
                     tf.setCellPadding(3);
                     tf.setColumnWidthConstraints({QTextLength(QTextLength::FixedLength, 100),
                                                   QTextLength(QTextLength::PercentageLength, 30),
                                                   QTextLength()});
                     QTextTable* t = c.insertTable(3, 3, tf);
                     // Merging from (0,1) over 2 rows and 2 columns covers (0,1), (0,2), (1,1) and
                     // (1,2). Hence cellAt(1, 2) reports row 0, the top row of the merged cell it
                     // belongs to.
                     t->mergeCells(0, 1, 2, 2);
                     QTextTableCellFormat cf;
                     cf.setBackground(QColor(Qt::cyan));
                     cf.setTopPadding(9);
                     cf.setLeftBorder(4);
                     cf.setLeftBorderBrush(QColor(Qt::red));
                     // The format goes on the merged cell and is read back through cellAt(0, 1).
                     t->cellAt(0, 1).setFormat(cf);
                     t->cellAt(0, 1).firstCursorPosition().insertText("span");
                     t->cellAt(2, 0).firstCursorPosition().insertText("bottom");
                   },
                   [](const QTextDocument& d) {
                     QTextTable* t = FirstTable(d);
                     ASSERT_NE(t, nullptr);
                     EXPECT_EQ(t->rows(), 3);
                     EXPECT_EQ(t->cellAt(1, 2).row(), 0);
                     EXPECT_EQ(t->cellAt(0, 1).rowSpan(), 2);
                     EXPECT_EQ(t->cellAt(0, 1).columnSpan(), 2);
                     EXPECT_EQ(t->format().columnWidthConstraints().size(), 3);
                     EXPECT_DOUBLE_EQ(t->format().border(), 2);
                     const auto cf = t->cellAt(0, 1).format().toTableCellFormat();
                     EXPECT_EQ(cf.background().color(), QColor(Qt::cyan));
                     EXPECT_DOUBLE_EQ(cf.topPadding(), 9);
                     EXPECT_EQ(cf.leftBorderBrush().color(), QColor(Qt::red));
                     QTextCursor c(t->cellAt(2, 0).firstCursorPosition());
                     EXPECT_EQ(c.block().text(), "bottom");
                   }});
  cases.push_back({"NestedTables",
                   [](QTextDocument& d) {
                     QTextCursor c(&d);
                     // Each pass inserts a 1x2 table at the cursor, labels cell (0,1) and moves
                     // into cell (0,0), so the next table nests inside it. The result is four
                     // tables, one per level.
                     for (int depth = 0; depth < 4; ++depth) {
                       QTextTable* t = c.insertTable(1, 2);
                       t->cellAt(0, 1).firstCursorPosition().insertText(
                           QString("depth %1").arg(depth));
                       c = t->cellAt(0, 0).firstCursorPosition();
                     }
                     c.insertText("innermost");
                   },
                   [](const QTextDocument& d) {
                     // Follows the first child frame at each level. Cells are not frames, so each
                     // step goes one table deeper, and the number of steps is the nesting depth.
                     const QTextFrame* frame = d.rootFrame();
                     int depth = 0;
                     while (!frame->childFrames().isEmpty()) {
                       frame = frame->childFrames().first();
                       ++depth;
                     }
                     EXPECT_EQ(depth, 4);
                     EXPECT_TRUE(d.toPlainText().contains("innermost"));
                   }});
  // One case per picture kind, named "PicturePng", "PictureJpeg" and so on. The lambdas use
  // init-captures because a structured binding cannot be captured directly before C++20.
  for (auto [kind, name] : {std::pair{TPictureKind::Png, "Png"},
                            {TPictureKind::Jpeg, "Jpeg"},
                            {TPictureKind::Gif, "Gif"},
                            {TPictureKind::Bmp, "Bmp"},
                            {TPictureKind::Svg, "Svg"}}) {
    cases.push_back({std::string("Picture") + name,
                     [kind = kind](QTextDocument& d) {
                       InsertText(d, "see ", QTextCharFormat());
                       // Position 4 is right after the four characters of "see ", which is where
                       // FormatAt(d, 4) reads the picture.
                       test::InsertPicture(d, 4, "picture", PictureBytes(kind), 33, 21);
                     },
                     [kind = kind](const QTextDocument& d) {
                       const QTextImageFormat f = FormatAt(d, 4).toImageFormat();
                       EXPECT_EQ(f.name(), "picture");
                       EXPECT_DOUBLE_EQ(f.width(), 33);
                       EXPECT_DOUBLE_EQ(f.height(), 21);
                       EXPECT_EQ(f.verticalAlignment(), QTextCharFormat::AlignMiddle);
                       // Equality here means the picture bytes must come back byte for byte, not
                       // merely as an equivalent image.
                       EXPECT_EQ(ResourceBytes(d, "picture"), PictureBytes(kind));
                     }});
  }
  // A picture that is also a link: the same character must keep both its image format and its
  // href.
  cases.push_back({"HotPicture",
                   [](QTextDocument& d) {
                     test::InsertPicture(d, 0, "hot", PictureBytes(TPictureKind::Png), 6, 4,
                                         "http://example.com/x");
                   },
                   [](const QTextDocument& d) {
                     EXPECT_EQ(FormatAt(d, 0).anchorHref(), "http://example.com/x");
                     EXPECT_TRUE(FormatAt(d, 0).isImageFormat());
                   }});
  // Document-wide settings rather than formatted text: the page colour, a background picture and
  // its placement.
  cases.push_back({"PageColourAndBackgroundPicture",
                   [](QTextDocument& d) {
                     d.setPlainText("text");
                     SetPageColor(d, QColor(240, 230, 210));
                     SetBackgroundPicture(d, PictureBytes(TPictureKind::Bmp),
                                          TBackgroundPlacement::Centered);
                   },
                   [](const QTextDocument& d) {
                     EXPECT_EQ(PageColor(d), QColor(240, 230, 210));
                     EXPECT_EQ(BackgroundPicture(d), PictureBytes(TPictureKind::Bmp));
                     EXPECT_EQ(BackgroundPlacement(d), TBackgroundPlacement::Centered);
                   }});
  cases.push_back({"MarginsAndPageLayout",
                   [](QTextDocument& d) {
                     d.setPlainText("text");
                     // The value given to SetTextMargins is read back through documentMargin in
                     // the check.
                     SetTextMargins(d, 3);
                     d.setPageSize(QSizeF(500, 700));
                     d.setIndentWidth(25);
                     d.setDefaultFont(QFont("DejaVu Sans Mono", 15));
                     d.setMetaInformation(QTextDocument::DocumentTitle, "Plan");
                     SetPageSetup(d, {QPageLayout::Landscape, QPageSize::Letter, {10, 11, 12, 13}});
                   },
                   [](const QTextDocument& d) {
                     EXPECT_DOUBLE_EQ(d.documentMargin(), 3);
                     EXPECT_EQ(d.pageSize(), QSizeF(500, 700));
                     EXPECT_DOUBLE_EQ(d.indentWidth(), 25);
                     EXPECT_EQ(d.defaultFont().family(), "DejaVu Sans Mono");
                     EXPECT_EQ(d.defaultFont().pointSize(), 15);
                     EXPECT_EQ(d.metaInformation(QTextDocument::DocumentTitle), "Plan");
                     // The parentheses around the braced TPageSetup stop its commas from splitting
                     // the macro arguments.
                     EXPECT_EQ(
                         PageSetup(d),
                         (TPageSetup{QPageLayout::Landscape, QPageSize::Letter, {10, 11, 12, 13}}));
                   }});
  cases.push_back({"PlainFrame",
                   [](QTextDocument& d) {
                     QTextCursor c(&d);
                     c.insertText("outside");
                     QTextFrameFormat ff;
                     ff.setBorder(1);
                     ff.setPadding(6);
                     // insertFrame adds a child of the root frame after "outside". The cursor is
                     // moved into the frame before typing, so "inside" lands there.
                     QTextFrame* frame = c.insertFrame(ff);
                     c = frame->firstCursorPosition();
                     c.insertText("inside");
                   },
                   [](const QTextDocument& d) {
                     ASSERT_EQ(d.rootFrame()->childFrames().size(), 1);
                     const QTextFrame* frame = d.rootFrame()->childFrames().first();
                     EXPECT_DOUBLE_EQ(frame->frameFormat().padding(), 6);
                     EXPECT_EQ(frame->firstCursorPosition().block().text(), "inside");
                   }});
  cases.push_back({"RichSample",
                   [](QTextDocument& d) {
                     auto sample = test::RichSampleDocument();
                     // The build step itself saves and loads a sample document, so this case round
                     // trips a document that has already passed through the stream once.
                     TDocumentStream::Load(TDocumentStream::Save(*sample), d);
                   },
                   [](const QTextDocument& d) { EXPECT_TRUE(d.toPlainText().contains("deep")); }});
  return cases;
}

// Carries no state; it exists only so TEST_P can receive a TRoundTripCase through GetParam.
class StreamRoundTrip : public ::testing::TestWithParam<TRoundTripCase> {};

// The steps run in order: build, save, load, check the feature, then compare plain text, the
// captured models of both documents, and the bytes of a second save. The last comparison holds
// only if saving is deterministic, so that equal documents give equal bytes.
TEST_P(StreamRoundTrip, KeepsFeatureAndWholeDocumentAndBytes) {
  const TRoundTripCase& c = GetParam();
  QTextDocument original;
  c.Build(original);
  const QByteArray bytes = TDocumentStream::Save(original);

  QTextDocument loaded;
  const TStreamLoadResult result = TDocumentStream::Load(bytes, loaded);
  // Stops here if the load fails, printing the loader's message, so Check never runs on a failed
  // load.
  ASSERT_TRUE(result.Ok) << result.Error.toStdString();
  c.Check(loaded);
  EXPECT_EQ(loaded.toPlainText(), original.toPlainText());
  // The captured models cover properties Check does not look at. The comparison yields only a
  // bool, so a failure here shows no diff.
  EXPECT_TRUE(stream::CaptureDocument(loaded) == stream::CaptureDocument(original));
  EXPECT_EQ(TDocumentStream::Save(loaded), bytes);
}

// Cases() is called once here, and the generator names each instance after its
// TRoundTripCase::Name.
INSTANTIATE_TEST_SUITE_P(Features, StreamRoundTrip, ::testing::ValuesIn(Cases()),
                         [](const auto& info) { return info.param.Name; });

// Loading an empty byte array is not an error. It clears the text, restores the margin of a fresh
// QTextDocument and leaves no page colour, which shows as an invalid QColor.
TEST(DocumentStream, EmptyValueIsAnEmptyDocument) {
  QTextDocument document;
  document.setPlainText("old text");
  document.setDocumentMargin(17);
  SetPageColor(document, Qt::red);
  ASSERT_TRUE(TDocumentStream::Load(QByteArray(), document).Ok);
  EXPECT_TRUE(document.isEmpty());
  EXPECT_DOUBLE_EQ(document.documentMargin(), QTextDocument().documentMargin());
  EXPECT_FALSE(PageColor(document).isValid());
}

TEST(DocumentStream, EqualRunsShareOneFormat) {
  QTextDocument document;
  QTextCursor cursor(&document);
  QTextCharFormat red;
  red.setForeground(QColor(Qt::red));
  // 500 pairs of runs alternate between two character formats, 1000 runs in all.
  for (int i = 0; i < 500; ++i) {
    cursor.insertText("red", red);
    cursor.insertText(" plain ", QTextCharFormat());
  }
  const auto model = stream::CaptureDocument(document);
  // The model stores distinct formats, not one per run: across 1000 runs the count must stay at 6
  // or fewer.
  EXPECT_LE(model.Formats.size(), 6u);
  // About 13 bytes of text per pair plus two short run headers, no repeated format bodies.
  EXPECT_LT(TDocumentStream::Save(document).size(), 500 * 20);
}

TEST(DocumentStream, PictureWithoutBytesNeverReadsFromDisk) {
  // A picture whose name is a readable file must not pull that file into the document.
  QTextDocument original;
  QTextCursor cursor(&original);
  QTextImageFormat format;
  format.setName("/etc/hostname");
  cursor.insertImage(format);
  // Save, decode to a model and drop its pictures. The re-encoded stream still names
  // "/etc/hostname" as an image but carries no bytes for it.
  stream::TDocumentModel model = stream::DecodeModel(TDocumentStream::Save(original));
  model.Pictures.clear();
  const QByteArray bytes = stream::EncodeModel(model);
  QTextDocument loaded;
  ASSERT_TRUE(TDocumentStream::Load(bytes, loaded).Ok);
  // The loaded document must report no bytes for that name, showing nothing came from the file of
  // the same name.
  EXPECT_TRUE(ResourceBytes(loaded, "/etc/hostname").isEmpty());
}

TEST(DocumentStream, FailedLoadLeavesDocumentUntouched) {
  QTextDocument document;
  document.setPlainText("keep me");
  QByteArray bytes = TDocumentStream::Save(document);
  // Dropping the last three bytes leaves a truncated stream that Load must reject.
  bytes.chop(3);
  // The same document is both the source and the target, so a failed load must report an error and
  // still keep "keep me".
  const TStreamLoadResult result = TDocumentStream::Load(bytes, document);
  EXPECT_FALSE(result.Ok);
  EXPECT_FALSE(result.Error.isEmpty());
  EXPECT_EQ(document.toPlainText(), "keep me");
}

}  // namespace
}  // namespace qp
