/*
 * Builds a MIME web archive in memory. WriteMht runs the HTML writer with a picture sink that
 * collects each picture in a local list instead of writing files, and returns a "cid:" address for
 * it. It then wraps the page and the collected pictures as base64 parts between boundary lines.
 * ExportMht saves the bytes only when no error came back.
 */
#include "export/html/mht_writer.h"

#include "export/common/save_bytes.h"
#include "export/html/html_writer.h"

namespace qp {

namespace {

constexpr char kBoundary[] = "----=_BOUNDARY_LINE_";

// MIME type of a kept picture kind; empty for kinds an archive cannot hold.
QString MimeType(TPictureKind kind) {
  switch (kind) {
    case TPictureKind::Jpeg:
      return QStringLiteral("image/jpeg");
    case TPictureKind::Bmp:
      return QStringLiteral("image/bmp");
    case TPictureKind::Icon:
      return QStringLiteral("image/x-icon");
    case TPictureKind::Wmf:
    case TPictureKind::Emf:
      return QStringLiteral("application/octet-stream");
    case TPictureKind::Png:
      return QStringLiteral("image/png");
    case TPictureKind::Gif:
      return QStringLiteral("image/gif");
    default:
      return {};
  }
}

void AppendBase64Lines(QByteArray& out, const QByteArray& bytes) {
  // 57 input bytes encode to exactly 76 base64 characters (57 / 3 x 4), so each full line is 76
  // long; the last chunk may be shorter, and empty bytes add no line.
  for (qsizetype at = 0; at < bytes.size(); at += 57) {
    out += bytes.mid(at, 57).toBase64();
    out += "\r\n";
  }
}

}  // namespace

TMhtResult WriteMht(const QTextDocument& document, const QString& title,
                    const TLinkWriter& linkWriter) {
  std::vector<THTMLImageItem> HTMLImages;
  THtmlWriteOptions options;
  options.Title = title;
  options.LinkWriter = linkWriter;
  // KeepKind and the sink use the same MimeType test, so a kind is kept as it is only when the
  // archive can label its part.
  options.KeepKind = [](TPictureKind kind) { return !MimeType(kind).isEmpty(); };
  options.PictureSink = [&HTMLImages](const THtmlPicture& picture, QString* error) -> QString {
    const QString type = MimeType(picture.Kind);
    if (type.isEmpty()) {
      *error = QStringLiteral("Unknown graphic format");
      return {};
    }
    THTMLImageItem item;
    item.Stream = picture.Bytes;
    // Number 3 with extension "png" gives "image3.png"; the same name is the part's Content-ID, so
    // the page's "cid:image3.png" finds the part.
    item.Name = QString::asprintf("image%d.%s", picture.Number, qPrintable(picture.Extension));
    item.ContentType = type;
    HTMLImages.push_back(item);
    return QStringLiteral("cid:") + item.Name;
  };
  THtmlWriter writer(options);
  const QByteArray html = writer.Write(document);
  // A sink error stops here and returns empty bytes with that error, before any header is built.
  if (!writer.Error().isEmpty()) return {{}, writer.Error()};

  QByteArray out;
  // Only a reserve: base64 grows the page by 4/3 and 1024 bytes cover the headers, so a 3000-byte
  // page reserves 5024.
  out.reserve(html.size() * 4 / 3 + 1024);
  out += "From: <Created by Vesk Quillpad>\r\n";
  out += "Subject: " + title.toUtf8() + "\r\n";
  out += "MIME-Version: 1.0\r\n";
  out += "Content-Type: multipart/alternative;\r\n";
  out += QByteArray("\tboundary=\"") + kBoundary + "\"\r\n";
  out += "X-Unsent: 1\r\n\r\nThis is a multi-part message in MIME format.\r\n\r\n";
  out += QByteArray("--") + kBoundary + "\r\n";
  out += "Content-Type: text/html;\r\n\tcharset=\"utf-8\"\r\n";
  out += "Content-Transfer-Encoding: base64\r\n\r\n";
  AppendBase64Lines(out, html);
  for (const THTMLImageItem& item : HTMLImages) {
    out += QByteArray("\r\n--") + kBoundary + "\r\n";
    out += "Content-Type: " + item.ContentType.toLatin1() + "\r\n";
    out += "\tName=\"" + item.Name.toUtf8() + "\"\r\n";
    out += "Content-Transfer-Encoding: base64\r\n";
    out += "Content-ID: <" + item.Name.toUtf8() + ">\r\n\r\n";
    AppendBase64Lines(out, item.Stream);
  }
  // The final marker carries a trailing "--", which closes the multipart body that each part
  // opened with "--" and the marker.
  out += QByteArray("\r\n--") + kBoundary + "--\r\n";
  return {out, {}};
}

QString ExportMht(const QTextDocument& document, const QString& path, const QString& title,
                  const TLinkWriter& linkWriter) {
  const TMhtResult result = WriteMht(document, title, linkWriter);
  if (!result.Error.isEmpty()) return result.Error;
  return SaveBytes(path, result.Bytes);
}

}  // namespace qp
