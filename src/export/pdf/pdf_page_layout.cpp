/*
 * Turns the chosen paper and margins into drawing units. Points scale by R / 72 and millimetres by
 * R x 5 / 127, both rounded by MulDiv, and ContentBox subtracts the margins from the page.
 */
#include "export/pdf/pdf_page_layout.h"

#include <algorithm>

namespace qp {

namespace {

// a x b / c rounded to nearest, in integers (as a multiply-then-divide).
int MulDiv(long long a, long long b, long long c) {
  const long long product = a * b;
  // Rounds half away from zero: 842 x 96 = 80832, plus 36, divided by 72 gives 1123.
  return static_cast<int>(product >= 0 ? (product + c / 2) / c : -((-product + c / 2) / c));
}

}  // namespace

int TPdfPageLayout::PaperIndex(const QString& name) {
  for (size_t i = 0; i < kPdfPapers.size(); ++i)
    if (name.compare(QLatin1String(kPdfPapers[i].Name), Qt::CaseInsensitive) == 0)
      return static_cast<int>(i);
  return -1;
}

QSize TPdfPageLayout::PagePoints() const {
  // An out-of-range Paper is clamped, so -1 reads as Letter and 25 as the last entry.
  const TPdfPaper& paper = kPdfPapers[std::clamp(Paper, 0, int(kPdfPapers.size()) - 1)];
  return Landscape ? QSize(paper.Height, paper.Width) : QSize(paper.Width, paper.Height);
}

QSize TPdfPageLayout::PageUnits() const {
  const QSize points = PagePoints();
  return QSize(MulDiv(points.width(), Resolution, 72), MulDiv(points.height(), Resolution, 72));
}

int TPdfPageLayout::MarginUnits(int millimetres) const {
  return MulDiv(millimetres, static_cast<long long>(Resolution) * 5, 127);
}

QRect TPdfPageLayout::ContentBox() const {
  const QSize page = PageUnits();
  const int left = MarginUnits(MarginLeftMm), top = MarginUnits(MarginTopMm);
  // For A4 portrait at R 96 with the default margins, the box is 717 x 1009 at (38, 38).
  const int width = std::max(kMinContentSide, page.width() - left - MarginUnits(MarginRightMm));
  const int height = std::max(kMinContentSide, page.height() - top - MarginUnits(MarginBottomMm));
  return QRect(left, top, width, height);
}

}  // namespace qp
