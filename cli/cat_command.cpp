/*
 * Prints one section's document as plain text or as self-contained HTML. CatSection loads the
 * section's stored document into a QTextDocument through the notebook's documents; if that fails
 * it writes one line to `err` and nothing to `out`. For HTML, HtmlWithInlinePictures first
 * rewrites picture names in place. It rewrites the image fragments in every block, then walks the
 * frame tree for frame and table-cell background pictures. Both passes share one TInlinePictures,
 * which maps each name to its "data:" address once and caches it.
 */
#include "cat_command.h"

#include <QBuffer>
#include <QGuiApplication>
#include <QHash>
#include <QMimeDatabase>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextFrame>
#include <QTextTable>
#include <ostream>

#include "cli_convert.h"
#include "cli_options.h"
#include "document/document_facts.h"
#include "opened_notebook.h"
#include "store/section_document.h"

namespace qp::cli {

namespace {

// Picture names of the document mapped to their "data:" addresses; a name without bytes in the
// document stays as it is.
class TInlinePictures {
 public:
  explicit TInlinePictures(const QTextDocument& document) : FDocument(document) {}

  // Returns `name` unchanged when it is empty, is already a "data:" address, or has no bytes in
  // the document. The result is cached in every case, failures included, so each name is looked up
  // in the document only once. Callers tell "nothing to inline" apart by comparing the result with
  // the name.
  QString Address(const QString& name) {
    if (name.isEmpty() || name.startsWith(QLatin1String("data:"), Qt::CaseInsensitive)) return name;
    const auto known = FAddresses.constFind(name);
    if (known != FAddresses.constEnd()) return *known;
    const QVariant resource = FDocument.resource(QTextDocument::ImageResource, QUrl(name));
    QByteArray bytes;
    // A raw byte resource is used as it is; an image resource is encoded as PNG; anything else
    // leaves `bytes` empty.
    if (resource.typeId() == QMetaType::QByteArray) {
      bytes = resource.toByteArray();
    } else if (resource.canConvert<QImage>()) {
      QBuffer buffer(&bytes);
      buffer.open(QIODevice::WriteOnly);
      resource.value<QImage>().save(&buffer, "PNG");
    }
    QString address = name;
    if (!bytes.isEmpty()) {
      // The MIME type comes from sniffing the bytes, not from the name, so a PNG produced above is
      // labelled image/png.
      const QString mime = QMimeDatabase().mimeTypeForData(bytes).name();
      address = QStringLiteral("data:") + mime + QStringLiteral(";base64,") +
                QString::fromLatin1(bytes.toBase64());
    }
    FAddresses.insert(name, address);
    return address;
  }

 private:
  const QTextDocument& FDocument;
  QHash<QString, QString> FAddresses;
};

template <typename TFormat>
bool InlineBackground(TFormat& format, TInlinePictures& pictures) {
  const QString name = format.stringProperty(QTextFormat::BackgroundImageUrl);
  const QString address = pictures.Address(name);
  // Returning false when nothing changed lets callers skip writing the format back.
  if (address == name) return false;
  format.setProperty(QTextFormat::BackgroundImageUrl, address);
  return true;
}

void InlineFrames(QTextFrame* frame, TInlinePictures& pictures) {
  QTextFrameFormat format = frame->frameFormat();
  if (InlineBackground(format, pictures)) frame->setFrameFormat(format);
  if (auto* table = qobject_cast<QTextTable*>(frame)) {
    for (int r = 0; r < table->rows(); ++r)
      for (int c = 0; c < table->columns(); ++c) {
        QTextTableCell cell = table->cellAt(r, c);
        // cellAt returns the spanning cell for every position it covers. With a 2x2 span at (0,0),
        // the positions (0,1), (1,0) and (1,1) all return the (0,0) cell, so only the top-left
        // position handles it.
        if (cell.row() != r || cell.column() != c) continue;  // spanned: seen at its top left
        QTextCharFormat cellFormat = cell.format();
        if (InlineBackground(cellFormat, pictures)) cell.setFormat(cellFormat);
      }
  }
  // Recursion reaches tables and frames nested at any depth.
  for (QTextFrame* child : frame->childFrames()) InlineFrames(child, pictures);
}

}  // namespace

QString HtmlWithInlinePictures(QTextDocument& document) {
  TInlinePictures pictures(document);
  // Pictures in the text, table cells included (blocks run through every cell).
  for (QTextBlock block = document.begin(); block.isValid(); block = block.next()) {
    // Each image fragment is selected exactly, from its start to start plus length, and its char
    // format is replaced by the renamed image format.
    for (auto it = block.begin(); !it.atEnd(); ++it) {
      const QTextFragment fragment = it.fragment();
      if (!fragment.charFormat().isImageFormat()) continue;
      QTextImageFormat image = fragment.charFormat().toImageFormat();
      const QString address = pictures.Address(image.name());
      if (address == image.name()) continue;
      image.setName(address);
      QTextCursor cursor(&document);
      cursor.setPosition(fragment.position());
      cursor.setPosition(fragment.position() + fragment.length(), QTextCursor::KeepAnchor);
      cursor.setCharFormat(image);
    }
  }
  InlineFrames(document.rootFrame(), pictures);
  return document.toHtml();
}

int CatSection(TOpenedNotebook& opened, int32_t tag, TCatFormat format, std::ostream& out,
               std::ostream& err) {
  // The returned value is kept in a local for the whole call, around loading and converting the
  // document.
  const auto application = EnsureGuiApplication();
  QTextDocument document;
  const TDocumentRead read = opened.Notebook().Documents().LoadDocument(tag, document);
  if (!read.Ok()) {
    // The reason is chosen in this order: a Lost status means the file is gone; otherwise an empty
    // error text means the document is damaged; otherwise the error text itself is shown.
    err << "quillpad-cli: " << opened.File() << ": section #" << tag << " cannot be read: "
        << (read.Status == TDocumentStatus::Lost ? std::string("the notebook file is gone")
            : read.Error.isEmpty()               ? std::string("its document is damaged")
                                                 : read.Error.toStdString())
        << "\n";
    return kExitFailure;
  }
  const QString text =
      format == TCatFormat::Html ? HtmlWithInlinePictures(document) : PlainText(document);
  // Output is written only after a successful load and conversion, then flushed.
  out << text.toStdString();
  out.flush();
  return kExitOk;
}

}  // namespace qp::cli
