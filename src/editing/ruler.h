// The editor's ruler (`RVRuler1`): a scale over the text width in the chosen measuring unit and
// the current paragraph's left, first-line and right indents as handles that can be dragged. The
// unit only changes what the ruler shows: documents keep their measures in pixels, so changing
// the unit converts nothing and leaves the document unmodified. GUI thread only.
#pragma once

#include <QColor>
#include <QPointer>
#include <QWidget>

class QTextEdit;

namespace qp {

// Measuring units of the Units setting.
enum TUnits {
  kInches = 0,
  kCentimetres = 1,
  kMillimetres = 2,
  kPicas = 3,
  kPixels = 4,
  kPoints = 5
};

// Pixels (at 96 per inch) in one unit.
double PixelsPerUnit(int units);

class TRuler : public QWidget {
  Q_OBJECT

 public:
  enum THandle { kNoHandle, kLeftIndent, kFirstLineIndent, kRightIndent };

  explicit TRuler(QWidget* parent = nullptr);

  void AttachEditor(QTextEdit* editor);
  // 0–5; other values are ignored.
  void ChangeUnits(int units);
  int Units() const { return FUnits; }
  // The colour of the ruler's face.
  void SetFaceColor(const QColor& color);
  QColor FaceColor() const { return FFace; }

  // The current paragraph's indents in pixels: left, first line (relative to left), right.
  qreal LeftIndent() const;
  qreal FirstLineIndent() const;
  qreal RightIndent() const;
  // The x position of a handle in the ruler's coordinates.
  int HandleX(THandle handle) const;
  // Sets one indent of the current paragraph (pixels, as a drag would).
  void SetIndent(THandle handle, qreal pixels);

  QSize sizeHint() const override;

 protected:
  void paintEvent(QPaintEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;

 private:
  int TextLeft() const;   // x of the text's left edge
  int TextWidth() const;  // width of the text area
  THandle HandleAt(const QPoint& pos) const;

  QPointer<QTextEdit> FEditor;
  int FUnits = kPixels;
  QColor FFace;
  THandle FDragging = kNoHandle;
};

}  // namespace qp
