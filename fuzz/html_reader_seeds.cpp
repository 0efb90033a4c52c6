// Writes HTML pages into the folder given as the only argument, as a starting corpus for the
// HTML reader fuzzer: our own pages in both style modes, and small pages of tables, lists,
// pictures and charsets.
#include <QFile>
#include <QGuiApplication>

#include "export/html/html_writer.h"
#include "sample_documents.h"

int main(int argc, char** argv) {
  qputenv("QT_QPA_PLATFORM", "offscreen");
  QGuiApplication app(argc, argv);
  // Exits with 2, without a usage message, unless exactly one folder is given.
  if (argc != 2) return 2;
  const QString folder = QString::fromLocal8Bit(argv[1]);
  const auto write = [&](const QString& name, const QByteArray& bytes) {
    QFile file(folder + "/" + name);
    // True only when the file opens and the whole array is written; a short write counts as
    // failure.
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
  };
  qp::THtmlWriteOptions options;
  // Each picture becomes an inline base64 data URI, so the seed pages carry their pictures and
  // need no files beside them. The second argument is ignored.
  options.PictureSink = [](const qp::THtmlPicture& picture, QString*) {
    return QStringLiteral("data:image/png;base64,") + QString::fromLatin1(picture.Bytes.toBase64());
  };
  const QByteArray rich = qp::THtmlWriter(options).Write(*qp::test::RichSampleDocument());
  // Reuses the same options and sample with the simplified style mode, so rich.htm and simple.htm
  // hold one document in both modes.
  options.StyleMode = qp::THtmlStyleMode::Simplified;
  const QByteArray simple = qp::THtmlWriter(options).Write(*qp::test::RichSampleDocument());
  // The && chain stops at the first failed write, and every later seed is then skipped.
  bool ok =
      write("rich.htm", rich) && write("simple.htm", simple) &&
      write("table.htm",
            "<table border=1><tr><td colspan=2 rowspan=2 background=x.png>a<td>b<tr><td>"
            "<table><tr><td>c</table></table>") &&
      write(
          "lists.htm",
          "<ul><li>a<ol type=i><li>b</ol><li>c</ul><hr><p style=\"page-break-before:always\">d") &&
      write("charset.htm",
            "<meta http-equiv=Content-Type content=\"text/html; charset=windows-1251\"><body "
            "bgcolor=red>\xCF\xF0") &&
      write("clipboard.htm",
            "Version:0.9\r\nStartHTML:0000000097\r\nEndHTML:0000000130\r\nStartFragment:"
            "0000000109\r\n"
            "EndFragment:0000000118\r\n<html><body><b>fragment</b></body></html>") &&
      write("remote.htm",
            "<img src=\"https://example.org/a.png\" width=10 height=0><img "
            "src=\"data:image/gif;base64,R0lGODlh\">");
  // Exits with 0 when every seed was written and 1 otherwise.
  return ok ? 0 : 1;
}
