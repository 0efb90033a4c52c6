#pragma once
// The page of a PDF export: one of 19 paper sizes (points, portrait; landscape swaps them), the
// orientation, and margins in millimetres. Drawing units are pixels of resolution R (the
// screen's pixels per inch): a page is its size in points x R / 72 units, a margin
// round(mm x R x 5 / 127) units, and the content box between the margins is never smaller than
// 50 x 50 units. Any thread.

#include <QRect>
#include <QSize>
#include <QString>
#include <array>

namespace qp {

struct TPdfPaper {
  const char* Name;
  int Width;   // points, portrait
  int Height;  // points, portrait
};

inline constexpr std::array<TPdfPaper, 19> kPdfPapers = {{
    {"Letter", 612, 792},       {"A4", 595, 842},
    {"A3", 842, 1190},          {"Legal", 612, 1008},
    {"B5", 516, 728},           {"C5", 459, 649},
    {"8x11", 595, 792},         {"B4", 728, 1031},
    {"A5", 419, 595},           {"Folio", 612, 936},
    {"Executive", 522, 756},    {"Envelope B4", 728, 1031},
    {"Envelope B5", 499, 708},  {"Envelope C6", 323, 459},
    {"Envelope DL", 312, 623},  {"Envelope Monarch", 279, 540},
    {"Envelope #9", 279, 639},  {"Envelope #10", 297, 684},
    {"Envelope #11", 324, 747},
}};
inline constexpr int kDefaultPdfPaper = 1;  // A4
inline constexpr int kMinContentSide = 50;

class TPdfPageLayout {
 public:
  int Paper = kDefaultPdfPaper;  // index into kPdfPapers
  bool Landscape = false;
  int MarginLeftMm = 10, MarginRightMm = 10, MarginTopMm = 10, MarginBottomMm = 20;
  int Resolution = 96;  // R, drawing units per inch

  // The paper's index by name without regard to case, or -1.
  static int PaperIndex(const QString& name);

  QSize PagePoints() const;                // orientation applied
  QSize PageUnits() const;                 // points x R / 72
  int MarginUnits(int millimetres) const;  // round(mm x R x 5 / 127)
  // The content box in drawing units: its top-left is (left, top) margin.
  QRect ContentBox() const;
};

}  // namespace qp
