/*
 * Builds, once, a table of the known document formats. Each entry pairs a name and extensions with
 * optional lambdas that test a file's head, read bytes into a document, or write a document to a
 * path. Most writers render to bytes and return SaveBytes' result. Table order matters:
 * DetectFormat tries signatures in this order before falling back to FormatForPath, and
 * FormatForPath returns the first entry listing an extension, so an earlier entry wins a shared
 * extension.
 */
#include "export/format_table.h"

#include <QFileInfo>

#include "document/document_stream.h"
#include "export/common/save_bytes.h"
#include "export/docx/docx_writer.h"
#include "export/html/html_reader.h"
#include "export/html/html_writer.h"
#include "export/html/mht_writer.h"
#include "export/pdf/pdf_document_writer.h"
#include "export/rtf/rtf_reader.h"
#include "export/rtf/rtf_writer.h"
#include "export/text/code_pages.h"
#include "export/xml/xml_document_format.h"

namespace qp {

namespace {

// Skips a UTF-8 byte-order mark and leading whitespace, then keeps at most 512 bytes in lower case
// so the HTML test matches tags in any case; a head of "  <HTML>" gives "<html>".
QByteArray SkipMarkAndSpace(const QByteArray& head) {
  qsizetype i = head.startsWith("\xEF\xBB\xBF") ? 3 : 0;
  while (i < head.size() && QChar::isSpace(static_cast<unsigned char>(head[i]))) ++i;
  return head.mid(i, 512).toLower();
}

// Shared by both HTML entries, which differ only in style mode; a writer error returns before
// anything is saved.
QString WriteHtml(const QTextDocument& document, const QString& path, const TFormatOptions& options,
                  THtmlStyleMode mode) {
  THtmlWriteOptions html;
  html.Title = options.Title;
  html.StyleMode = mode;
  html.LinkWriter = options.LinkWriter;
  html.PictureSink = DefaultPictureFiles(path);
  THtmlWriter writer(html);
  const QByteArray bytes = writer.Write(document);
  if (!writer.Error().isEmpty()) return writer.Error();
  return SaveBytes(path, bytes);
}

// Text is written as asked; without a choice as UTF-8, the text files of Linux.
TTextEncoding WriteEncoding(TTextEncoding encoding) {
  return encoding == TTextEncoding::Auto || encoding == TTextEncoding::Oem ? TTextEncoding::Utf8
                                                                           : encoding;
}

// Entries are pushed in the order that detection and extension lookup search; the trailing empty
// braces leave Unavailable empty for every entry.
std::vector<TDocumentFormat> MakeFormats() {
  std::vector<TDocumentFormat> formats;

  formats.push_back(
      {QStringLiteral("rtf"),
       {QStringLiteral("rtf")},
       [](const QByteArray& head) { return head.startsWith("{\\rtf"); },
       [](const QByteArray& bytes, const TFormatOptions&) { return TRtfReader().Read(bytes); },
       [](const QTextDocument& document, const QString& path, const TFormatOptions& options) {
         TRtfWriteOptions rtf;
         rtf.CodePage = options.CodePage != 0 ? options.CodePage : AnsiCodePage();
         rtf.LinkWriter = options.LinkWriter;
         return SaveBytes(path, TRtfWriter(rtf).Write(document));
       },
       {}});

  formats.push_back(
      {QStringLiteral("docx"),
       {QStringLiteral("docx")},
       [](const QByteArray& head) {
         // A ZIP header alone would match any ZIP archive, so the package's content-types entry
         // must also appear in the head; the entry has no reader, so a caller must check Reader
         // after detecting docx.
         return head.startsWith("PK\x03\x04") && head.contains("[Content_Types].xml");
       },
       {},
       [](const QTextDocument& document, const QString& path, const TFormatOptions& options) {
         TDocxWriteOptions docx;
         docx.Title = options.Title;
         docx.LinkWriter = options.LinkWriter;
         const TDocxResult result = TDocxWriter(docx).Write(document);
         return result.Error.isEmpty() ? SaveBytes(path, result.Bytes) : result.Error;
       },
       {}});

  const TFormatReader readHtml = [](const QByteArray& bytes, const TFormatOptions& options) {
    THtmlReadOptions html;
    html.Pictures.BaseFolder = options.BaseFolder;
    return THtmlReader(html).Read(bytes);
  };
  formats.push_back(
      {QStringLiteral("html"),
       {QStringLiteral("htm"), QStringLiteral("html"), QStringLiteral("shtml"),
        QStringLiteral("xhtml")},
       [](const QByteArray& head) {
         // Matches a doctype, an html tag, or the lower-cased "Version:0.9" header of clipboard
         // HTML.
         const QByteArray start = SkipMarkAndSpace(head);
         return start.startsWith("<!doctype html") || start.startsWith("<html") ||
                start.startsWith("version:0.9");
       },
       readHtml,
       [](const QTextDocument& document, const QString& path, const TFormatOptions& options) {
         return WriteHtml(document, path, options, THtmlStyleMode::Embedded);
       },
       {}});
  // Has no signature, and "html", which comes first, already claims its extensions, so neither
  // DetectFormat nor FormatForPath returns it; only FindFormat reaches it by name.
  formats.push_back(
      {QStringLiteral("html-simple"),
       {QStringLiteral("htm"), QStringLiteral("html")},
       {},
       readHtml,
       [](const QTextDocument& document, const QString& path, const TFormatOptions& options) {
         return WriteHtml(document, path, options, THtmlStyleMode::Simplified);
       },
       {}});

  formats.push_back(
      {QStringLiteral("mht"),
       {QStringLiteral("mht"), QStringLiteral("mhtml")},
       [](const QByteArray& head) { return head.startsWith("From: <Created by Vesk Quillpad>"); },
       {},
       [](const QTextDocument& document, const QString& path, const TFormatOptions& options) {
         return ExportMht(document, path, options.Title, options.LinkWriter);
       },
       {}});

  formats.push_back(
      {QStringLiteral("txt"),
       {QStringLiteral("txt"), QStringLiteral("text")},
       {},
       [](const QByteArray& bytes, const TFormatOptions& options) {
         // Reading passes Auto and Oem through unchanged; only writing maps them through
         // WriteEncoding.
         return ReadText(bytes, {options.Encoding, options.CodePage});
       },
       [](const QTextDocument& document, const QString& path, const TFormatOptions& options) {
         return SaveBytes(
             path, WriteText(document, {WriteEncoding(options.Encoding), options.CodePage, 80}));
       },
       {}});

  formats.push_back(
      {QStringLiteral("xml"),
       {QStringLiteral("xml")},
       [](const QByteArray& head) { return LooksLikeXmlDocument(head); },
       [](const QByteArray& bytes, const TFormatOptions&) { return ReadXmlDocument(bytes); },
       [](const QTextDocument& document, const QString& path, const TFormatOptions&) {
         return SaveBytes(path, WriteXmlDocument(document));
       },
       {}});

  formats.push_back(
      {QStringLiteral("pdf"),
       {QStringLiteral("pdf")},
       [](const QByteArray& head) { return head.startsWith("%PDF-"); },
       {},
       [](const QTextDocument& document, const QString& path, const TFormatOptions& options) {
         // Begin, AddDocument and End must run in that order; a failure in Begin or End returns
         // the writer's error.
         TPdfDocumentWriter writer{TPdfPageLayout()};
         if (!writer.Begin(path, options.Title)) return writer.Error();
         writer.AddDocument(document);
         return writer.End() ? QString() : writer.Error();
       },
       {}});

  formats.push_back({QStringLiteral("native"),
                     {QStringLiteral("vqds")},
                     [](const QByteArray& head) { return TDocumentStream::LooksLikeStream(head); },
                     [](const QByteArray& bytes, const TFormatOptions&) {
                       // The fresh document is handed over only on success; on failure the result
                       // carries just the error and a null Document.
                       TReadResult result;
                       auto document = std::make_unique<QTextDocument>();
                       const TStreamLoadResult loaded = TDocumentStream::Load(bytes, *document);
                       if (!loaded)
                         result.Error = loaded.Error;
                       else
                         result.Document = std::move(document);
                       return result;
                     },
                     [](const QTextDocument& document, const QString& path, const TFormatOptions&) {
                       return SaveBytes(path, TDocumentStream::Save(document));
                     },
                     {}});
  return formats;
}

}  // namespace

const std::vector<TDocumentFormat>& DocumentFormats() {
  // A function-local static is initialised once, so every call returns the same table and returned
  // pointers stay valid.
  static const std::vector<TDocumentFormat> formats = MakeFormats();
  return formats;
}

const TDocumentFormat* FindFormat(const QString& name) {
  for (const TDocumentFormat& format : DocumentFormats())
    if (format.Name.compare(name, Qt::CaseInsensitive) == 0) return &format;
  return nullptr;
}

const TDocumentFormat* DetectFormat(const QByteArray& head, const QString& path) {
  for (const TDocumentFormat& format : DocumentFormats())
    if (format.Signature && format.Signature(head)) return &format;
  return FormatForPath(path);
}

const TDocumentFormat* FormatForPath(const QString& path) {
  // suffix takes the text after the last dot, so "a.tar.gz" gives "gz" and a name without a dot
  // gives "", which no entry lists; lower-casing lets "Page.HTM" find "html".
  const QString extension = QFileInfo(path).suffix().toLower();
  for (const TDocumentFormat& format : DocumentFormats())
    if (format.Extensions.contains(extension)) return &format;
  return nullptr;
}

}  // namespace qp
