// The HTML reader: decoding, the picture resolver (local, data:, remote with the download
// queue, replacement when a download arrives), the page colour, and that Qt opens nothing
// by itself.
#include "export/html/html_reader.h"

#include <gtest/gtest.h>

#include <QAbstractTextDocumentLayout>
#include <QBuffer>
#include <QDir>
#include <QImage>
#include <QTextBlock>
#include <QTextFrame>
#include <QTextTable>

#include "document/document_facts.h"
#include "document/document_page.h"
#include "sample_documents.h"
#include "support/export_test_support.h"

namespace qp {
namespace {

// One picture found in the document: the image format's name and the bytes the document holds as
// an image resource under that name.
struct TImageUse {
  QString Name;
  QByteArray Bytes;
};

// Walks every block in document order, table cells included, and every fragment within each block,
// collecting image fragments in the order they appear; the tests index the result by that order,
// so expected positions follow the order of the img tags.
std::vector<TImageUse> Images(const QTextDocument& document) {
  std::vector<TImageUse> images;
  for (QTextBlock block = document.begin(); block.isValid(); block = block.next())
    for (auto it = block.begin(); !it.atEnd(); ++it) {
      const QTextCharFormat format = it.fragment().charFormat();
      if (!format.isImageFormat()) continue;
      const QString name = format.toImageFormat().name();
      images.push_back(
          {name, document.resource(QTextDocument::ImageResource, QUrl(name)).toByteArray()});
    }
  return images;
}

QTextTable* FirstTable(QTextFrame* frame) {
  for (QTextFrame* child : frame->childFrames())
    if (auto* table = qobject_cast<QTextTable*>(child)) return table;
  return nullptr;
}

// Decodes picture bytes and converts them to RGB32, so two pictures compare equal by their pixels
// even when their stored formats differ.
QImage Decoded(const QByteArray& bytes) {
  QImage image;
  image.loadFromData(bytes);
  return image.convertToFormat(QImage::Format_RGB32);
}

TEST(HtmlReader, DecodesByMarkCharsetOrUtf8) {
  const QString words = QStringLiteral("Привет, café");
  struct TCase {
    const char* Name;
    QByteArray Bytes;
  };
  // The meta tag names windows-1251; the page built from it is read after the loop, and its body
  // bytes decode correctly only if the reader follows that charset.
  const QByteArray body =
      "<html><head><meta http-equiv=\"Content-Type\" content=\"text/html; "
      "charset=windows-1251\"></head><body>";
  // A UTF-16 little-endian page: the FF FE mark, then each character's low byte before its high
  // byte, as the loop below writes them.
  QByteArray utf16("\xFF\xFE", 2);
  const QString html16 = QStringLiteral("<p>") + words + QStringLiteral("</p>");
  for (const QChar c : html16)
    utf16.append(char(c.unicode() & 0xFF)).append(char(c.unicode() >> 8));
  const QByteArray fragment = "<html><body><!--StartFragment--><p>" + words.toUtf8() +
                              "</p><!--EndFragment--></body></html>";
  // The five header lines are 13, 22, 20, 26 and 24 bytes long, 105 in all, so StartHTML 105
  // points at the first byte of the fragment page appended below.
  QByteArray clipboard =
      "Version:0.9\r\nStartHTML:0000000105\r\nEndHTML:0000000000\r\nStartFragment:"
      "0000000000\r\nEndFragment:0000000000\r\n";
  // Offsets count from the start of the whole buffer: the header's 105 bytes plus the position
  // inside the fragment page, so start is 105 + 32 = 137, the "<p>" after the StartFragment
  // marker.
  const qsizetype start = clipboard.size() + fragment.indexOf("<p>");
  const qsizetype end = clipboard.size() + fragment.indexOf("<!--End");
  // Numbers are padded to ten digits, the width of the zeros they replace, so the header keeps its
  // length and the offsets computed above stay right.
  clipboard.replace(
      "StartFragment:0000000000",
      QStringLiteral("StartFragment:%1").arg(start, 10, 10, QLatin1Char('0')).toLatin1());
  clipboard.replace("EndFragment:0000000000",
                    QStringLiteral("EndFragment:%1").arg(end, 10, 10, QLatin1Char('0')).toLatin1());
  clipboard += fragment;
  // Every case must decode to the same words: without a mark the bytes are taken as UTF-8, a mark
  // picks UTF-8 or UTF-16, and the clipboard offsets or the bare markers cut the page down to the
  // fragment, so the "not copied" paragraphs must not reach the plain text.
  const TCase cases[] = {
      {"utf-8 without any mark", "<p>" + words.toUtf8() + "</p>"},
      {"utf-8 mark", "\xEF\xBB\xBF<p>" + words.toUtf8() + "</p>"},
      {"utf-16 mark", utf16},
      {"clipboard fragment", clipboard},
      {"fragment markers only", "<html><body><p>not copied</p><!--StartFragment--><p>" +
                                    words.toUtf8() +
                                    "</p><!--EndFragment--><p>not copied</p></body></html>"},
  };
  for (const TCase& c : cases) {
    const TReadResult read = THtmlReader().Read(c.Bytes);
    ASSERT_TRUE(read.Ok()) << c.Name;
    EXPECT_EQ(PlainText(*read.Document), words) << c.Name;
  }
  // A meta charset of 1251: the bytes of "Привет" in that code page.
  const TReadResult cyrillic = THtmlReader().Read(body + "\xCF\xF0\xE8\xE2\xE5\xF2</body></html>");
  ASSERT_TRUE(cyrillic.Ok());
  EXPECT_EQ(PlainText(*cyrillic.Document), QStringLiteral("Привет"));
}

TEST(HtmlReader, LinkTargetsLoseLineEndsAndBookmarksStay) {
  // The href holds a CR LF and an encoded line feed; all three are dropped from the target, the
  // empty named anchor becomes a bookmark, and neither produces a warning.
  const TReadResult read = THtmlReader().Read(
      "<p><a name=\"mark\"></a><a href=\"https://example.org/a\r\nb&#10;c\">link</a></p>");
  ASSERT_TRUE(read.Ok());
  EXPECT_EQ(LinkTargets(*read.Document), QStringList{QStringLiteral("https://example.org/abc")});
  EXPECT_EQ(BookmarkNames(*read.Document), QStringList{QStringLiteral("mark")});
  EXPECT_TRUE(read.Warnings.isEmpty());
}

class HtmlPictures : public ::testing::Test {
 protected:
  // A PNG beside the page for a relative src that resolves against BaseFolder, and a GIF in a
  // subfolder for a src given as an absolute path.
  void SetUp() override {
    test::WriteFileBytes(FDir.filePath(QStringLiteral("local.png")),
                         test::PictureBytes(test::TPictureKind::Png));
    QDir(FDir.path()).mkdir(QStringLiteral("sub"));
    test::WriteFileBytes(FDir.filePath(QStringLiteral("sub/abs.gif")),
                         test::PictureBytes(test::TPictureKind::Gif));
    FOptions.Pictures.BaseFolder = FDir.path();
    // Records each queued download as "url WxH", so a test can check the order, the sizes and how
    // many places were queued.
    FOptions.Pictures.QueueImageDownload = [this](const QString& url, int width, int height) {
      FQueued.append(QStringLiteral("%1 %2x%3").arg(url).arg(width).arg(height));
    };
  }

  QTemporaryDir FDir;
  THtmlReadOptions FOptions;
  QStringList FQueued;
};

TEST_F(HtmlPictures, LocalDataAndRemotePicturesGoThroughTheResolver) {
  const QByteArray jpeg = test::PictureBytes(test::TPictureKind::Jpeg);
  // Six pictures in order: relative file, absolute file, data: URL, remote with a size, missing
  // local file with a zero height, and the same remote address again without a size.
  const QByteArray html =
      "<p><img src=\"local.png\">"
      "<img src=\"" +
      FDir.filePath(QStringLiteral("sub/abs.gif")).toUtf8() +
      "\">"
      "<img src=\"data:image/jpeg;base64," +
      jpeg.toBase64() +
      "\">"
      "<img src=\"https://example.org/a.png\" width=\"30\" height=\"20\">"
      "<img src=\"missing.png\" width=\"10\" height=\"0\">"
      "<img src=\"https://example.org/a.png\"></p>";
  const TReadResult read = THtmlReader(FOptions).Read(html);
  ASSERT_TRUE(read.Ok()) << read.Error.toStdString();
  const auto images = Images(*read.Document);
  // Each img tag yields one image fragment, the missing and the remote ones included.
  ASSERT_EQ(images.size(), 6u);
  EXPECT_EQ(images[0].Bytes, test::PictureBytes(test::TPictureKind::Png));
  EXPECT_EQ(images[1].Bytes, test::PictureBytes(test::TPictureKind::Gif));
  EXPECT_EQ(images[2].Bytes, jpeg);
  EXPECT_EQ(images[2].Name, QStringLiteral("data-image1"));  // short name, not the address
  // Until its download arrives, the remote picture is a pending placeholder at the tag's 30 by 20.
  EXPECT_EQ(Decoded(images[3].Bytes), Decoded(PendingPicture(30, 20)));
  EXPECT_EQ(Decoded(images[3].Bytes).size(), QSize(30, 20));
  // The missing file gives the broken placeholder; the tag says width 10 and height 0, yet the
  // expected size is 10 by 50, so the zero height is not kept.
  EXPECT_EQ(Decoded(images[4].Bytes), Decoded(BrokenPicture(10, 50)));
  // Pending and broken placeholders of one size differ, so the two checks above cannot pass by
  // matching the wrong kind.
  EXPECT_NE(Decoded(PendingPicture(10, 50)), Decoded(BrokenPicture(10, 50)));
  // One address twice: two entries in the queue, one per place.
  EXPECT_EQ(FQueued, (QStringList{QStringLiteral("https://example.org/a.png 30x20"),
                                  QStringLiteral("https://example.org/a.png 0x0")}));
  // The missing file also leaves a warning that mentions the red X.
  EXPECT_TRUE(read.Warnings.join(' ').contains(QLatin1String("red X")));

  // Already downloaded: taken from the batch's pictures, nothing queued.
  TDownloadedImages downloaded{{QStringLiteral("https://example.org/a.png"), jpeg}};
  // With the address present in DownloadedImages, the reader takes its bytes from there instead of
  // making a placeholder, and the queue hook is never called.
  FOptions.Pictures.DownloadedImages = &downloaded;
  FQueued.clear();
  const TReadResult again = THtmlReader(FOptions).Read("<img src=\"https://example.org/a.png\">");
  ASSERT_TRUE(again.Ok());
  EXPECT_EQ(Images(*again.Document).at(0).Bytes, jpeg);
  EXPECT_TRUE(FQueued.isEmpty());
}

TEST_F(HtmlPictures, ReplaceDownloadedPictureFillsEveryPlaceAndNestedCellBackgrounds) {
  // The second img spells scheme and host in capitals, and the inner table's cell names the same
  // address as its background; all three count as places of one address.
  const QByteArray html =
      "<p><img src=\"http://x.org/p.gif\" width=\"5\" height=\"5\">"
      "<img src=\"HTTP://X.ORG/p.gif\"></p>"
      "<table><tr><td><table><tr><td background=\"http://x.org/p.gif\">in</td></tr></table>"
      "</td></tr></table>";
  const TReadResult read = THtmlReader(FOptions).Read(html);
  ASSERT_TRUE(read.Ok());
  // One queue entry per place: the two pictures and the cell background.
  EXPECT_EQ(FQueued.size(), 3);
  const QByteArray gif = test::PictureBytes(test::TPictureKind::Gif);
  // Returns the number of places replaced, 3 here, after which every image fragment holds the GIF
  // bytes.
  EXPECT_EQ(ReplaceDownloadedPicture(*read.Document, QStringLiteral("http://x.org/p.gif"), gif), 3);
  for (const TImageUse& image : Images(*read.Document)) EXPECT_EQ(image.Bytes, gif);
  // FirstTable looks only at a frame's direct child frames, so the nested table is found by asking
  // the outer table in turn.
  QTextTable* outer = FirstTable(read.Document->rootFrame());
  ASSERT_NE(outer, nullptr);
  QTextTable* inner = FirstTable(outer);
  ASSERT_NE(inner, nullptr);
  // The cell keeps the address as its background property, and the GIF is stored as the document
  // resource under that address.
  const QString background =
      inner->cellAt(0, 0).format().stringProperty(QTextFormat::BackgroundImageUrl);
  EXPECT_EQ(background, QStringLiteral("http://x.org/p.gif"));
  EXPECT_EQ(read.Document->resource(QTextDocument::ImageResource, QUrl(background)).toByteArray(),
            gif);
}

TEST_F(HtmlPictures, QtOpensNoFileByItself) {
  // A style sheet and a picture beside the page; neither may be read unless through the
  // resolver, and the resolver is told to read no local files.
  test::WriteFileBytes(FDir.filePath(QStringLiteral("red.css")), "p { color: #ff0000 }");
  // With LocalFiles off the resolver must not read local.png either, so its pixels could only
  // appear if Qt loaded the file itself.
  FOptions.Pictures.LocalFiles = false;
  const QByteArray html = "<html><head><link rel=\"stylesheet\" type=\"text/css\" href=\"" +
                          FDir.filePath(QStringLiteral("red.css")).toUtf8() +
                          "\"></head><body bgcolor=\"#102030\"><p>text<img src=\"" +
                          FDir.filePath(QStringLiteral("local.png")).toUtf8() +
                          "\"></p></body></html>";
  const TReadResult read = THtmlReader(FOptions).Read(html);
  ASSERT_TRUE(read.Ok());
  const QTextBlock block = read.Document->firstBlock();
  // Red text would mean the linked style sheet had been loaded.
  EXPECT_NE(block.begin().fragment().charFormat().foreground().color(), QColor(255, 0, 0));
  const auto images = Images(*read.Document);
  ASSERT_EQ(images.size(), 1u);
  // The picture holds other bytes than the PNG on disk.
  EXPECT_NE(images[0].Bytes, test::PictureBytes(test::TPictureKind::Png));
  // Laying the document out asks for nothing new either: the picture is the red X.
  read.Document->setTextWidth(300);
  // Forcing a layout gives the document a chance to load resources it was not given; the picture
  // must still match the broken placeholder, at 0 by 0 since the tag gives no size.
  read.Document->documentLayout()->documentSize();
  EXPECT_EQ(Decoded(images[0].Bytes), Decoded(BrokenPicture(0, 0)));
  // The body's background is the page colour.
  EXPECT_EQ(PageColor(*read.Document), QColor(0x10, 0x20, 0x30));
}

}  // namespace
}  // namespace qp
