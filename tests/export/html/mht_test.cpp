// The web archive: its exact bytes for a small page, what Python's email parser finds in it,
// and the refusal of a picture kind the archive has no MIME type for.
#include <gtest/gtest.h>

#include <QCryptographicHash>
#include <QFileInfo>
#include <QTextCursor>
#include <QTextDocument>

#include "export/html/mht_writer.h"
#include "sample_documents.h"
#include "support/export_test_support.h"

namespace qp {
namespace {

// Text followed by a GIF named "a" and a PNG named "b"; the tests below expect them in the archive
// as image1.gif and image2.png, in that order.
std::unique_ptr<QTextDocument> TwoPictureDocument() {
  auto document = std::make_unique<QTextDocument>();
  document->setDefaultFont(QFont(QStringLiteral("DejaVu Sans"), 10));
  QTextCursor(document.get()).insertText(QStringLiteral("Pictures: "));
  test::InsertPicture(*document, 10, QStringLiteral("a"),
                      test::PictureBytes(test::TPictureKind::Gif), 1, 1);
  test::InsertPicture(*document, 11, QStringLiteral("b"),
                      test::PictureBytes(test::TPictureKind::Png), 6, 4);
  return document;
}

TEST(Mht, GoldenBytes) {
  const auto document = TwoPictureDocument();
  // WriteMht builds the archive in memory; the result carries the bytes and an Error text that is
  // empty on success.
  const TMhtResult result = WriteMht(*document, QStringLiteral("Notes"));
  ASSERT_TRUE(result.Error.isEmpty());
  const QByteArray golden =
      test::ReadFileBytes(QStringLiteral(QP_EXPORT_FIXTURES "/html/two_pictures.mht"));
  // A missing or empty fixture fails here instead of letting two empty arrays compare equal.
  ASSERT_FALSE(golden.isEmpty());
  EXPECT_EQ(result.Bytes, golden);
  // The fixed frame of the archive, line by line.
  EXPECT_TRUE(result.Bytes.startsWith(
      "From: <Created by Vesk Quillpad>\r\nSubject: Notes\r\nMIME-Version: 1.0\r\n"
      "Content-Type: multipart/alternative;\r\n\tboundary=\"----=_BOUNDARY_LINE_\"\r\n"
      "X-Unsent: 1\r\n\r\nThis is a multi-part message in MIME format.\r\n\r\n"
      "------=_BOUNDARY_LINE_\r\nContent-Type: text/html;\r\n\tcharset=\"utf-8\"\r\n"
      "Content-Transfer-Encoding: base64\r\n\r\n"));
  // The archive closes with the boundary line followed by two dashes.
  EXPECT_TRUE(result.Bytes.endsWith("\r\n\r\n------=_BOUNDARY_LINE_--\r\n"));
  // Splitting on LF leaves each CR at the end of its line, so 77 allows 76 characters of text plus
  // the CR.
  for (const QByteArray& line : result.Bytes.split('\n')) EXPECT_LE(line.size(), 77);
  // Once every CR LF pair is removed no LF may remain, so every line ends with CR LF.
  EXPECT_FALSE(QByteArray(result.Bytes).replace("\r\n", "").contains('\n'));
}

TEST(Mht, PythonEmailFindsThePageAndEveryPicture) {
  if (!test::HaveProgram(QStringLiteral("python3"))) GTEST_SKIP() << "python3 is not installed";
  const auto document = TwoPictureDocument();
  QTemporaryDir dir;
  const QString path = dir.filePath(QStringLiteral("page.mht"));
  // ExportMht writes the file and returns an empty string on success; the Cyrillic subject checks
  // that a non-ASCII title does not stop the export.
  ASSERT_EQ(ExportMht(*document, path, QStringLiteral("Заметки")), QString());
  // The script skips container parts, decodes each leaf's transfer encoding, checks that the page
  // refers to both pictures by cid and holds its text, and prints each picture's type, Content-ID
  // and SHA-256.
  const char* script = R"(
import email, hashlib, sys
from email import policy
message = email.message_from_binary_file(open(sys.argv[1], 'rb'), policy=policy.compat32)
for part in message.walk():
    if part.is_multipart():
        continue
    data = part.get_payload(decode=True)
    cid = part.get('Content-ID', '')
    if part.get_content_type() == 'text/html':
        print('html', 'cid:image1.gif' in data.decode('utf-8'), 'cid:image2.png' in data.decode('utf-8'),
              'Pictures' in data.decode('utf-8'))
    else:
        # The picture's type line is followed by its name on a folded line without a ';'.
        print(part.get_content_type().split()[0], cid, hashlib.sha256(data).hexdigest())
)";
  const test::TProcessResult run = test::RunProgram(
      QStringLiteral("python3"), {QStringLiteral("-c"), QString::fromLatin1(script), path});
  ASSERT_EQ(run.ExitCode, 0) << run.Err.toStdString();
  const auto sha = [](const QByteArray& bytes) {
    return QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex();
  };
  // One line for the page, then one per picture in archive order; each hash is taken from the
  // source bytes, so the pictures must come through the encoding unchanged.
  const QByteArray expected = "html True True True\nimage/gif <image1.gif> " +
                              sha(test::PictureBytes(test::TPictureKind::Gif)) +
                              "\nimage/png <image2.png> " +
                              sha(test::PictureBytes(test::TPictureKind::Png)) + "\n";
  EXPECT_EQ(run.Out, expected);
}

TEST(Mht, KindsWithoutMimeTypeStopTheExportBeforeTheFileExists) {
  QTextDocument document;
  test::InsertPicture(document, 0, QStringLiteral("x"), QByteArray("not a picture at all"), 5, 5);
  QTemporaryDir dir;
  const QString path = dir.filePath(QStringLiteral("page.mht"));
  // Bytes that are no known picture stop the export with this message, and nothing is created at
  // path.
  EXPECT_EQ(ExportMht(document, path, QStringLiteral("t")),
            QStringLiteral("Unknown graphic format"));
  EXPECT_FALSE(QFileInfo::exists(path));
  // A BMP is kept with its own type; an SVG is drawn and stored as JPEG.
  QTextDocument kinds;
  test::InsertPicture(kinds, 0, QStringLiteral("b"), test::PictureBytes(test::TPictureKind::Bmp), 6,
                      4);
  test::InsertPicture(kinds, 1, QStringLiteral("s"), test::PictureBytes(test::TPictureKind::Svg), 8,
                      6);
  const TMhtResult result = WriteMht(kinds, QStringLiteral("t"));
  ASSERT_TRUE(result.Error.isEmpty());
  // Each picture's type line is followed by a tab-folded Name parameter carrying its number and
  // the extension of the kind actually stored.
  EXPECT_TRUE(result.Bytes.contains("Content-Type: image/bmp\r\n\tName=\"image1.bmp\""));
  EXPECT_TRUE(result.Bytes.contains("Content-Type: image/jpeg\r\n\tName=\"image2.jpg\""));
}

}  // namespace
}  // namespace qp
