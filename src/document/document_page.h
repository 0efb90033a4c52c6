// Document-wide look kept in the root frame's format, so that it travels in the document
// stream with everything else: the page colour, the background picture and its placement, and
// the page setup used for printing. Call from the thread that owns the document.
#pragma once

#include <QByteArray>
#include <QColor>
#include <QMarginsF>
#include <QPageLayout>
#include <QPageSize>
#include <QTextDocument>
#include <QTextFormat>

namespace qp {

// Root frame properties of our own.
enum TDocumentProperty {
  dpBackgroundPlacement = QTextFormat::UserProperty + 0x100,
  dpPageOrientation,
  dpPaperSize,
  dpPrintMarginLeft,  // millimetres
  dpPrintMarginTop,
  dpPrintMarginRight,
  dpPrintMarginBottom,
};

enum class TBackgroundPlacement {
  None = 0,
  Tiled,
  Centered,
  Stretched,
  TopLeft,
  TopRight,
  BottomLeft,
  BottomRight
};

// The page colour; an invalid colour when the document has none of its own.
QColor PageColor(const QTextDocument& document);
void SetPageColor(QTextDocument& document, const QColor& color);

// The background picture is a document resource named in the root frame format.
QString BackgroundPictureName(const QTextDocument& document);
QByteArray BackgroundPicture(const QTextDocument& document);
TBackgroundPlacement BackgroundPlacement(const QTextDocument& document);
// Empty bytes remove the picture.
void SetBackgroundPicture(QTextDocument& document, const QByteArray& bytes,
                          TBackgroundPlacement placement);

struct TPageSetup {
  QPageLayout::Orientation Orientation = QPageLayout::Portrait;
  QPageSize::PageSizeId PaperSize = QPageSize::A4;
  QMarginsF MarginsMm{20, 20, 20, 20};
  bool operator==(const TPageSetup&) const = default;
};
TPageSetup PageSetup(const QTextDocument& document);
void SetPageSetup(QTextDocument& document, const TPageSetup& setup);

// Margins around the text in pixels (left, top, right, bottom).
void SetTextMargins(QTextDocument& document, qreal margin);

}  // namespace qp
