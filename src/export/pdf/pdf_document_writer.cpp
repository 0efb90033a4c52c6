/*
 * Draws documents into a PDF held in memory. Begin sets up a buffer, a QPdfWriter at the layout's
 * resolution and a painter. AddDocument clones each document, lays it out at the content box size
 * and paints one box-high slice per PDF page. End finishes the painter and saves the buffered
 * bytes. FPageUsed decides whether the next document starts on a fresh page.
 */
#include "export/pdf/pdf_document_writer.h"

#include <QAbstractTextDocumentLayout>
#include <QPageLayout>
#include <QTextFrame>

#include "document/document_page.h"
#include "export/common/save_bytes.h"

namespace qp {

// A painter still active on the writer, for example when End was never called, is ended before it
// is destroyed.
TPdfDocumentWriter::~TPdfDocumentWriter() {
  if (FPainter && FPainter->isActive()) FPainter->end();
}

bool TPdfDocumentWriter::Begin(const QString& path, const QString& title) {
  FPath = path;
  FBuffer = std::make_unique<QBuffer>(&FBytes);
  FBuffer->open(QIODevice::WriteOnly);
  FWriter = std::make_unique<QPdfWriter>(FBuffer.get());
  FWriter->setCreator(QStringLiteral("Vesk Quillpad"));
  FWriter->setTitle(title);
  // With this resolution, painter coordinates match PageUnits and ContentBox, e.g. 793 x 1123 for
  // A4 portrait at 96.
  FWriter->setResolution(FLayout.Resolution);
  const QSize points = FLayout.PagePoints();
  // The page size is given in portrait with the orientation beside it, so viewers see a
  // landscape page as rotated paper of the same kind.
  const QPageSize size(
      QSizeF(std::min(points.width(), points.height()), std::max(points.width(), points.height())),
      QPageSize::Point, QString(), QPageSize::ExactMatch);
  const QPageLayout layout(size, FLayout.Landscape ? QPageLayout::Landscape : QPageLayout::Portrait,
                           QMarginsF(0, 0, 0, 0), QPageLayout::Point);
  if (!FWriter->setPageLayout(layout)) {
    FError = QStringLiteral("The page size cannot be used.");
    return false;
  }
  FPainter = std::make_unique<QPainter>();
  if (!FPainter->begin(FWriter.get())) {
    FError = QStringLiteral("The PDF writer could not start.");
    return false;
  }
  FPageCount = 1;
  FPageUsed = false;
  return true;
}

void TPdfDocumentWriter::NewPage() {
  if (!FPainter || !FPainter->isActive()) return;
  FWriter->newPage();
  ++FPageCount;
  FPageUsed = true;
}

int TPdfDocumentWriter::AddDocument(const QTextDocument& document) {
  if (!FPainter || !FPainter->isActive()) return -1;
  std::unique_ptr<QTextDocument> copy(document.clone());
  copy->documentLayout()->setPaintDevice(FWriter.get());
  copy->setDocumentMargin(0);
  const QRect box = FLayout.ContentBox();
  copy->setPageSize(QSizeF(box.width(), box.height()));
  // An empty document still takes one page.
  const int pages = std::max(1, copy->pageCount());
  const QColor pageColor = PageColor(document);
  // The first document lands on the page Begin opened; a later one, or one after NewPage, starts
  // on a fresh page.
  if (FPageUsed) NewPage();
  const int first = FPageCount - 1;
  for (int page = 0; page < pages; ++page) {
    if (page > 0) NewPage();
    FPageUsed = true;
    // The whole page, margins included, is filled before the text is drawn, so the colour lies
    // beneath it.
    if (pageColor.isValid())
      FPainter->fillRect(QRect(QPoint(0, 0), FLayout.PageUnits()), pageColor);
    FPainter->save();
    // Shifting up by page x height brings that slice into the box: with box top 38 and height
    // 1009, page 2 shifts by 38 - 2018.
    FPainter->translate(box.left(), box.top() - page * box.height());
    const QRectF clip(0, page * box.height(), box.width(), box.height());
    FPainter->setClipRect(clip);
    QAbstractTextDocumentLayout::PaintContext context;
    // The layout draws every block that touches the clip; a block that starts exactly at the
    // next page's top belongs to that page only.
    context.clip = clip.adjusted(0, 0, 0, -0.01);
    context.palette.setColor(QPalette::Text, Qt::black);
    copy->documentLayout()->draw(FPainter.get(), context);
    FPainter->restore();
  }
  return first;
}

bool TPdfDocumentWriter::End() {
  if (!FPainter || !FPainter->end()) {
    FError = QStringLiteral("The PDF file could not be finished.");
    return false;
  }
  // The writer is released before its buffer closes; the bytes reach the file only through
  // SaveBytes, whose empty result means success.
  FWriter.reset();
  FBuffer->close();
  FError = SaveBytes(FPath, FBytes);
  return FError.isEmpty();
}

}  // namespace qp
