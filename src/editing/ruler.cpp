/*
 * Draws a ruler over the attached editor's text area and lets the user drag the current
 * paragraph's indents. The text's left edge comes from the viewport's offset in the ruler plus the
 * document margin minus the horizontal scroll, so the scale and handles line up with the text. The
 * handles read and write the block format at the editor's cursor.
 */
#include "editing/ruler.h"

#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QScrollBar>
#include <QTextBlock>
#include <QTextEdit>
#include <cmath>

namespace qp {

namespace {

constexpr int kHeight = 24;
constexpr int kHandleHalf = 5;

// Major tick every `major` units, with `minor` subdivisions, readable at 96 pixels per inch.
struct TScale {
  double Major;
  int Minor;
};
// Pixels and any unknown unit fall to the default: a labelled tick every 100 pixels with ten
// steps.
TScale ScaleOf(int units) {
  switch (units) {
    case kInches:
      return {1, 8};
    case kCentimetres:
      return {1, 2};
    case kMillimetres:
      return {10, 2};
    case kPicas:
      return {6, 6};
    case kPoints:
      return {72, 8};
    default:
      return {100, 10};
  }
}

}  // namespace

double PixelsPerUnit(int units) {
  switch (units) {
    case kInches:
      return 96.0;
    case kCentimetres:
      return 96.0 / 2.54;
    case kMillimetres:
      return 96.0 / 25.4;
    case kPicas:
      return 16.0;
    case kPoints:
      return 96.0 / 72.0;
    default:
      return 1.0;
  }
}

TRuler::TRuler(QWidget* parent) : QWidget(parent) {
  setObjectName(QStringLiteral("RVRuler1"));
  // Tracking lets mouseMoveEvent set the arrow or resize cursor even without a pressed button.
  setMouseTracking(true);
  setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
  FFace = palette().color(QPalette::Button);
}

QSize TRuler::sizeHint() const { return {200, kHeight}; }

void TRuler::AttachEditor(QTextEdit* editor) {
  if (FEditor) FEditor->disconnect(this);
  FEditor = editor;
  if (!editor) return;
  connect(editor, &QTextEdit::cursorPositionChanged, this, qOverload<>(&QWidget::update));
  connect(editor->horizontalScrollBar(), &QScrollBar::valueChanged, this,
          qOverload<>(&QWidget::update));
  update();
}

void TRuler::ChangeUnits(int units) {
  // kPixels lies inside this range; only values outside 0 to 5 leave the unit as it was.
  if (units < kInches || units > kPoints) return;
  FUnits = units;
  update();
}

void TRuler::SetFaceColor(const QColor& color) {
  FFace = color.isValid() ? color : palette().color(QPalette::Button);
  update();
}

qreal TRuler::LeftIndent() const {
  return FEditor ? FEditor->textCursor().blockFormat().leftMargin() : 0;
}
qreal TRuler::FirstLineIndent() const {
  return FEditor ? FEditor->textCursor().blockFormat().textIndent() : 0;
}
qreal TRuler::RightIndent() const {
  return FEditor ? FEditor->textCursor().blockFormat().rightMargin() : 0;
}

int TRuler::TextLeft() const {
  if (!FEditor) return 0;
  const QPoint viewport = FEditor->viewport()->mapTo(window(), QPoint(0, 0));
  const QPoint self = mapTo(window(), QPoint(0, 0));
  const int margin = int(FEditor->document()->documentMargin());
  return viewport.x() - self.x() + margin - FEditor->horizontalScrollBar()->value();
}

int TRuler::TextWidth() const {
  if (!FEditor) return width();
  const qreal docWidth = FEditor->document()->textWidth();
  // A document with no fixed text width wraps at the viewport, so the viewport's width is used;
  // both margins come off, never going below 0.
  const int width = docWidth > 0 ? int(docWidth) : FEditor->viewport()->width();
  return std::max(0, width - 2 * int(FEditor->document()->documentMargin()));
}

int TRuler::HandleX(THandle handle) const {
  switch (handle) {
    case kLeftIndent:
      return TextLeft() + int(LeftIndent());
    case kFirstLineIndent:
      return TextLeft() + int(LeftIndent() + FirstLineIndent());
    case kRightIndent:
      return TextLeft() + TextWidth() - int(RightIndent());
    default:
      return -1;
  }
}

void TRuler::SetIndent(THandle handle, qreal pixels) {
  // A read-only editor keeps its indents; dragging then changes nothing.
  if (!FEditor || FEditor->isReadOnly()) return;
  QTextCursor cursor = FEditor->textCursor();
  // An empty format with one property set, merged below, changes only that indent of the
  // paragraphs the cursor covers.
  QTextBlockFormat format;
  const qreal width = TextWidth();
  switch (handle) {
    case kLeftIndent:
      format.setLeftMargin(std::clamp<qreal>(pixels, 0, width));
      break;
    case kFirstLineIndent:
      // The first line may move left by at most the left indent, so it never starts before the
      // text's left edge: with a left indent of 20 it ranges from -20 to width - 20.
      format.setTextIndent(std::clamp<qreal>(pixels, -LeftIndent(), width - LeftIndent()));
      break;
    case kRightIndent:
      format.setRightMargin(std::clamp<qreal>(pixels, 0, width));
      break;
    default:
      return;
  }
  cursor.mergeBlockFormat(format);
  update();
}

TRuler::THandle TRuler::HandleAt(const QPoint& pos) const {
  // The first-line handle hangs from the top, the left and right handles stand at the bottom.
  const bool top = pos.y() < height() / 2;
  // The top half finds only the first-line handle; below it, the left handle is tried before the
  // right, so it wins where the two overlap.
  if (top && std::abs(pos.x() - HandleX(kFirstLineIndent)) <= kHandleHalf) return kFirstLineIndent;
  if (!top && std::abs(pos.x() - HandleX(kLeftIndent)) <= kHandleHalf) return kLeftIndent;
  if (!top && std::abs(pos.x() - HandleX(kRightIndent)) <= kHandleHalf) return kRightIndent;
  return kNoHandle;
}

void TRuler::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.fillRect(rect(), FFace);
  const int left = TextLeft();
  const int textWidth = TextWidth();
  // Dark faces get light ink and a lighter text band; light faces get dark ink and a white band.
  const QColor ink = FFace.lightness() < 128 ? QColor(230, 230, 230) : QColor(40, 40, 40);
  p.fillRect(QRect(left, 4, textWidth, height() - 8),
             FFace.lightness() < 128 ? FFace.lighter(140) : QColor(255, 255, 255));
  p.setPen(ink);
  const TScale scale = ScaleOf(FUnits);
  const double majorPixels = scale.Major * PixelsPerUnit(FUnits);
  const double step = majorPixels / scale.Minor;
  QFont font = p.font();
  font.setPixelSize(9);
  p.setFont(font);
  // Centimetres give a major step of 37.8 pixels and a minor step of 18.9; every multiple of Minor
  // is a labelled major position, and the left edge (n 0) stays unlabelled.
  for (int i = 0; i * step <= textWidth; ++i) {
    const int x = left + int(std::lround(i * step));
    if (i % scale.Minor == 0) {
      const int n = i / scale.Minor;
      if (n > 0)
        p.drawText(QRect(x - 20, 4, 40, height() - 8), Qt::AlignCenter,
                   QString::number(n * scale.Major));
    } else {
      // Ticks at half a major step are longer: in inches i = 4 gets 4 pixels and i = 1 gets 2;
      // with 2 minor steps every tick is long.
      const int tick = i % (scale.Minor / 2 == 0 ? 1 : scale.Minor / 2) == 0 ? 4 : 2;
      p.drawLine(x, height() / 2 - tick, x, height() / 2 + tick);
    }
  }
  p.setRenderHint(QPainter::Antialiasing);
  p.setBrush(FFace.darker(130));
  const auto triangle = [&](int x, bool down) {
    QPainterPath path;
    // Downward handles start at the top edge with their tip 7 pixels below; the others rise from
    // the bottom edge.
    const int y = down ? 0 : height();
    const int tip = down ? kHandleHalf + 2 : height() - kHandleHalf - 2;
    path.moveTo(x - kHandleHalf, y);
    path.lineTo(x + kHandleHalf, y);
    path.lineTo(x, tip);
    path.closeSubpath();
    p.drawPath(path);
  };
  triangle(HandleX(kFirstLineIndent), true);
  triangle(HandleX(kLeftIndent), false);
  triangle(HandleX(kRightIndent), false);
}

void TRuler::mousePressEvent(QMouseEvent* event) {
  FDragging = event->button() == Qt::LeftButton ? HandleAt(event->position().toPoint()) : kNoHandle;
}

void TRuler::mouseMoveEvent(QMouseEvent* event) {
  const int x = event->position().toPoint().x();
  if (FDragging == kNoHandle) {
    setCursor(HandleAt(event->position().toPoint()) == kNoHandle ? Qt::ArrowCursor
                                                                 : Qt::SizeHorCursor);
    return;
  }
  switch (FDragging) {
    case kLeftIndent:
      // Each handle turns the pointer's x into its indent: with the text at 10, a width of 500 and
      // x at 460, the right indent becomes 10 + 500 - 460 = 50.
      SetIndent(kLeftIndent, x - TextLeft());
      break;
    case kFirstLineIndent:
      SetIndent(kFirstLineIndent, x - TextLeft() - LeftIndent());
      break;
    case kRightIndent:
      SetIndent(kRightIndent, TextLeft() + TextWidth() - x);
      break;
    default:
      break;
  }
}

void TRuler::mouseReleaseEvent(QMouseEvent*) { FDragging = kNoHandle; }

}  // namespace qp
