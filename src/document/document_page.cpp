/*
 * Reads and writes the document-wide look through the root frame's format. Each setter copies the
 * current root format, changes its own properties and sets the format back, so properties it
 * doesn't touch are kept. The page colour is the format's background brush. The background picture
 * is an image resource under one fixed name, together with its placement. The page setup is stored
 * as plain integer and double properties under this program's own ids.
 */
#include "document/document_page.h"

#include <QBrush>
#include <QTextFrame>
#include <QUrl>

namespace qp {
namespace {

const QString kBackgroundName = QStringLiteral("qp-background");

QTextFrameFormat RootFormat(const QTextDocument& document) {
  return document.rootFrame()->frameFormat();
}

void SetRootFormat(QTextDocument& document, const QTextFrameFormat& format) {
  document.rootFrame()->setFrameFormat(format);
}

}  // namespace

QColor PageColor(const QTextDocument& document) {
  const QBrush brush = RootFormat(document).background();
  // A format without a background reports Qt::NoBrush, which maps to an invalid colour, the same
  // value SetPageColor takes to clear it.
  return brush.style() == Qt::NoBrush ? QColor() : brush.color();
}

void SetPageColor(QTextDocument& document, const QColor& color) {
  QTextFrameFormat format = RootFormat(document);
  if (color.isValid())
    format.setBackground(color);
  else
    format.clearBackground();
  SetRootFormat(document, format);
}

QString BackgroundPictureName(const QTextDocument& document) {
  // Empty when no picture is set, since stringProperty gives an empty string for a missing
  // property.
  return RootFormat(document).stringProperty(QTextFormat::BackgroundImageUrl);
}

QByteArray BackgroundPicture(const QTextDocument& document) {
  const QString name = BackgroundPictureName(document);
  if (name.isEmpty()) return {};
  return document.resource(QTextDocument::ImageResource, QUrl(name)).toByteArray();
}

TBackgroundPlacement BackgroundPlacement(const QTextDocument& document) {
  const int value = RootFormat(document).intProperty(dpBackgroundPlacement);
  // Stored values outside the enumeration, for example from a damaged stream, read as None.
  if (value < 0 || value > static_cast<int>(TBackgroundPlacement::BottomRight))
    return TBackgroundPlacement::None;
  return static_cast<TBackgroundPlacement>(value);
}

void SetBackgroundPicture(QTextDocument& document, const QByteArray& bytes,
                          TBackgroundPlacement placement) {
  QTextFrameFormat format = RootFormat(document);
  if (bytes.isEmpty()) {
    format.clearProperty(QTextFormat::BackgroundImageUrl);
    format.clearProperty(dpBackgroundPlacement);
  } else {
    // Every picture goes under the same resource name, so setting a new one replaces the old
    // resource rather than adding another.
    document.addResource(QTextDocument::ImageResource, QUrl(kBackgroundName), bytes);
    format.setProperty(QTextFormat::BackgroundImageUrl, kBackgroundName);
    format.setProperty(dpBackgroundPlacement, static_cast<int>(placement));
  }
  SetRootFormat(document, format);
}

TPageSetup PageSetup(const QTextDocument& document) {
  const QTextFrameFormat format = RootFormat(document);
  TPageSetup setup;
  // Properties that are absent keep the TPageSetup defaults; any stored orientation other than
  // landscape reads as portrait.
  if (format.hasProperty(dpPageOrientation))
    setup.Orientation = format.intProperty(dpPageOrientation) == QPageLayout::Landscape
                            ? QPageLayout::Landscape
                            : QPageLayout::Portrait;
  if (format.hasProperty(dpPaperSize)) {
    const int id = format.intProperty(dpPaperSize);
    // Ids outside the QPageSize enumeration are ignored and the default A4 stays.
    if (id >= 0 && id <= QPageSize::LastPageSize) setup.PaperSize = QPageSize::PageSizeId(id);
  }
  // SetPageSetup writes all four margins together, so the presence of the left one stands for all
  // of them.
  if (format.hasProperty(dpPrintMarginLeft))
    setup.MarginsMm = QMarginsF(
        format.doubleProperty(dpPrintMarginLeft), format.doubleProperty(dpPrintMarginTop),
        format.doubleProperty(dpPrintMarginRight), format.doubleProperty(dpPrintMarginBottom));
  return setup;
}

void SetPageSetup(QTextDocument& document, const TPageSetup& setup) {
  QTextFrameFormat format = RootFormat(document);
  format.setProperty(dpPageOrientation, static_cast<int>(setup.Orientation));
  format.setProperty(dpPaperSize, static_cast<int>(setup.PaperSize));
  format.setProperty(dpPrintMarginLeft, setup.MarginsMm.left());
  format.setProperty(dpPrintMarginTop, setup.MarginsMm.top());
  format.setProperty(dpPrintMarginRight, setup.MarginsMm.right());
  format.setProperty(dpPrintMarginBottom, setup.MarginsMm.bottom());
  SetRootFormat(document, format);
}

// Qt keeps a single document margin, used on all four sides.
void SetTextMargins(QTextDocument& document, qreal margin) { document.setDocumentMargin(margin); }

}  // namespace qp
